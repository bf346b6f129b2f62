// A data folder belongs to one store, whose servers alone sweep it of leftovers: a server of
// another store refuses to start on it and removes nothing, a folder made before owner files is
// taken only when its blobs are the store's, and import-sqlite hands a folder over once its
// copy is made.
#include "server/store/data_folder.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <set>

#include "protocol/md5.h"
#include "server/store/open_store.h"
#include "server/store/postgres_database.h"
#include "server/store/sqlite_database.h"
#include "server_test_fixture.h"
#include "store_test_fixture.h"
#include "support/child_process.h"
#include "support/file_bytes.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::set<std::string> BlobsIn(const std::string& dataFolder) {
    std::set<std::string> blobs;
    for (const auto& entry : fs::directory_iterator(fs::path(dataFolder) / "blobs")) {
        if (entry.path().extension() == ".blob") blobs.insert(entry.path().filename());
    }
    return blobs;
}

// As if every blob had been left by a crash two hours ago: old enough for any sweep.
void AgeBlobs(const std::string& dataFolder) {
    const timeval old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    for (const auto& blob : BlobsIn(dataFolder)) {
        ASSERT_EQ(::utimes((fs::path(dataFolder) / "blobs" / blob).c_str(), old), 0) << blob;
    }
}

// vlm-server serving `dataFolder` (on `database` when given), which is expected to refuse to
// start: its exit status, and its standard error in `err`.
int Serve(const std::string& dataFolder, const std::optional<std::string>& database,
          std::string& err) {
    std::vector<std::string> args{"--data", dataFolder, "--listen",   "127.0.0.1",
                                  "--port", "0",        "--web-port", "0"};
    if (database) args.insert(args.end(), {"--database", *database});
    ChildProcess server(ServerProcess::Program(), args, {}, "");
    const int status = server.Wait(30s);
    err = server.Err();
    return status;
}

std::optional<std::string> NewTestDatabase() {
    std::optional<std::string> database;
    TakeTestDatabase(StoreKind::kPostgres, database);
    return database;
}

// The one fault this guards against: a server of one store on another store's folder took the
// other's blobs for its own leftovers and removed them (a PostgreSQL server those older than an
// hour, an SQLite server every one at its start). Each row has the owner serve a stored file
// from the folder, aged as old leftovers are, while a server of the other kind starts there.
TEST(DataFolderOwnerTest, AServerOnAnotherStoresFolderRefusesToStartAndRemovesNothing) {
    const auto database = NewTestDatabase();
    if (::testing::Test::IsSkipped()) return;
    struct Case {
        const char* what;
        std::optional<std::string> owner, intruder;  // their databases; none for SQLite
        const char* says;
    } const cases[] = {
        {"PostgreSQL on the SQLite store's folder", std::nullopt, database,
         "holds the SQLite store of a vlm-server without --database"},
        {"SQLite on the PostgreSQL store's folder", database, std::nullopt,
         "belongs to a PostgreSQL store"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root("vlm-owner");
        ServerProcessOptions options = ServerTest::StandardOptions();
        options.database = c.owner;
        const ServerProcess owner(options, root.Folder("data"));
        const std::string content = PatternBytes(5000, 3);
        const int64_t docs = owner.FolderId(kLogin, "Docs").value_or(0);
        ASSERT_EQ(ServerTest::ExchangeWith(owner, ServerTest::PutRequest("a.bin", content, docs))
                      .Field(kConclusionHeader),
                  "OK");
        AgeBlobs(owner.dataFolder());
        const auto blobs = BlobsIn(owner.dataFolder());

        std::string err;
        EXPECT_EQ(Serve(owner.dataFolder(), c.intruder, err), 1) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(BlobsIn(owner.dataFolder()), blobs);
        EXPECT_TRUE(owner.StoredFile(kLogin, "Docs", "a.bin") == content) << "the file is lost";
        if (!c.intruder) {
            EXPECT_FALSE(fs::exists(fs::path(owner.dataFolder()) / "vlm-server.db"))
                << "the SQLite server made its database before it refused";
        }
    }
}

// A data folder and the database of a store of the test's kind, not opened yet.
class DataFolderTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override { TakeTestDatabase(GetParam(), database_); }

    std::unique_ptr<server::ServerStore> Open() const {
        return server::OpenStore(folder_.path(), database_);
    }
    // The store's database as today's code made it, before it recorded the data folder's owner.
    void MakeOld() const {
        std::unique_ptr<server::SqlDatabase> db;
        if (database_) {
            db = std::make_unique<server::PostgresDatabase>(*database_);
        } else {
            db = std::make_unique<server::SqliteDatabase>(folder_ / "vlm-server.db",
                                                          folder_ / "vlm-server.claims");
        }
        db->Execute("DROP TABLE store_identity; DROP TABLE blob_prefixes");
        fs::remove(folder_ / server::kOwnerFile);
    }

    TempFolder folder_{"vlm-folder"};
    std::optional<std::string> database_;
};
VLM_ON_BOTH_STORES(DataFolderTest);

// A store made the old way keeps working: its folder is taken (every blob in it is the store's),
// and its servers' prefixes are learnt from the blobs its files name, so that the sweep still
// removes their leftovers.
TEST_P(DataFolderTest, AStoreMadeBeforeOwnerFilesIsTakenAndStillSweptOfItsOwnLeftovers) {
    if (IsSkipped()) return;
    std::string kept, leftover;
    {
        auto store = Open();
        store->PutAccount("alice", "pw", 1000, false);
        const int64_t docs =
            store->EnsureChildFolder("alice", 0, "Docs", server::FolderAccess::kOwn).folder.id;
        kept = store->Blobs().Create().name;
        server::SpaceReservation none;
        store->CommitFile(docs, "kept.bin", kept, 0, Md5Of("", 0), none);
        leftover = store->Blobs().Create().name;
    }
    MakeOld();

    auto store = Open();
    const std::string owner = ReadFileBytes(folder_ / server::kOwnerFile);
    EXPECT_NE(owner.find("identity=" + store->Identity() + "\n"), std::string::npos) << owner;
    EXPECT_EQ(store->RemoveUnreferencedBlobs(0s), 1);
    EXPECT_EQ(BlobsIn(folder_.path()), std::set<std::string>{kept});
    EXPECT_EQ(Open()->Identity(), store->Identity()) << "made once";
}

// A folder without an owner file whose blobs no file of the store names and none of its servers
// made may be another store's: it is refused, and nothing is made or removed there.
TEST_P(DataFolderTest, AFolderWithBlobsTheStoreDoesNotKnowIsRefused) {
    if (IsSkipped()) return;
    const std::string foreign = "0123456789abcdef0123456789abcdef.blob";
    WriteFileBytes(folder_ / ("blobs/" + foreign), "someone's bytes");
    try {
        Open();
        ADD_FAILURE() << "the folder was taken";
    } catch (const server::StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("holds 1 blob "), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find(foreign), std::string::npos) << error.what();
    }
    EXPECT_EQ(BlobsIn(folder_.path()), std::set<std::string>{foreign});
    EXPECT_FALSE(fs::exists(folder_ / server::kOwnerFile));
    EXPECT_FALSE(fs::exists(folder_ / "vlm-server.db"));
}

// Two PostgreSQL databases are two stores: the second one's servers refuse the first one's
// folder, even with no blob in it yet.
TEST(DataFolderOwnerTest, AnotherPostgresStoresFolderIsRefused) {
    const auto first = NewTestDatabase();
    if (::testing::Test::IsSkipped()) return;
    const auto second = NewTestDatabase();
    TempFolder folder("vlm-folder");
    const auto identity = server::OpenStore(folder.path(), first)->Identity();
    try {
        server::OpenStore(folder.path(), second);
        ADD_FAILURE() << "the folder was taken";
    } catch (const server::StorageError& error) {
        EXPECT_NE(
            std::string(error.what())
                .find("belongs to a PostgreSQL store (identity " + identity + "), not to this one"),
            std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace vlm::test

// The bytes an account holds, and the file names a folder holds, are kept in their rows by the
// transactions that change the files, so that no request counts rows for them: on both stores
// each figure equals the count of the files after every kind of change, after a server killed
// mid-upload, and after the upgrade of a store made before the figures; `vlm-server check` finds
// a difference and `--repair` sets it right.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "platform/path_util.h"
#include "protocol/md5.h"
#include "server/service/upload_receiver.h"
#include "server/store/data_folder.h"
#include "server/store/open_store.h"
#include "server/store/postgres_database.h"
#include "server/store/server_store.h"
#include "server/store/sqlite_database.h"
#include "server_test_fixture.h"
#include "store_test_fixture.h"
#include "support/wait_for.h"

namespace vlm::test {
namespace {

using server::FileState;
using server::FolderAccess;
using server::UploadSpace;

// A connection of the test's own to the store's database.
std::unique_ptr<server::SqlDatabase> Connect(const std::string& dataFolder,
                                             const std::optional<std::string>& database) {
    // A database string means the PostgreSQL store; without one, the SQLite file in the data
    // folder is opened.
    if (database) return std::make_unique<server::PostgresDatabase>(*database);
    return std::make_unique<server::SqliteDatabase>(
        JoinPath(dataFolder, server::kSqliteDatabaseFile), "");
}

// What the account's files and partial copies hold, summed as every request once did.
int64_t SumOfFiles(server::SqlDatabase& db, const std::string& login) {
    // The join through folders sums every folder of the login, and the files table holds partial
    // copies as rows too, so both count. COALESCE gives 0 for an account with no rows, where SUM
    // alone yields NULL.
    auto query = db.Prepare(
        "SELECT COALESCE(SUM(files.size), 0) FROM files JOIN folders ON files.folder_id = "
        "folders.id WHERE folders.login = ?");
    query.Bind(1, login).Step();
    return query.Int(0);
}

// DISTINCT counts a name once even when a stored file and its partial copy share it, as the steps
// below expect.
int64_t NamesOfFiles(server::SqlDatabase& db, int64_t folderId) {
    auto query = db.Prepare("SELECT COUNT(DISTINCT name) FROM files WHERE folder_id = ?");
    query.Bind(1, folderId).Step();
    return query.Int(0);
}

// Sums only the .blob files in the blobs folder: the bytes on disk, whether or not a commit
// records them.
int64_t BlobBytes(const std::string& dataFolder) {
    int64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(JoinPath(dataFolder, "blobs"))) {
        if (entry.path().extension() == ".blob") bytes += static_cast<int64_t>(entry.file_size());
    }
    return bytes;
}

// Reads accounts.used directly, the figure the store keeps, without going through the store.
int64_t Recorded(server::SqlDatabase& db, const std::string& login) {
    auto query = db.Prepare("SELECT used FROM accounts WHERE login = ?");
    query.Bind(1, login).Step();
    return query.Int(0);
}

// Gives alice and bob each a quota and a Docs folder; folders_ maps each login to that folder's id
// for the helpers.
class BytesUsedTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Nothing more is set up once the base setup has skipped the test.
        if (IsSkipped()) return;
        for (const char* login : {"alice", "bob"}) {
            store_->PutAccount(login, "pw", kQuota, false);
            folders_[login] =
                store_->EnsureChildFolder(login, 0, "Docs", FolderAccess::kOwn).folder.id;
        }
    }

    // Follows an upload's order: hold the name, find the stored file and the partial copy, reserve
    // space from the new length and both existing sizes, then build the receiver. A resume also
    // hands over the partial copy to continue.
    std::unique_ptr<server::UploadReceiver> Start(server::ServerStore& store,
                                                  const std::string& login, const std::string& name,
                                                  int64_t length, bool resume) {
        const int64_t folder = folders_.at(login);
        // The wait is zero because the steps run one after another, so the name is expected to be
        // free at once.
        auto hold = store.Claims().HoldName(folder, name, std::chrono::milliseconds(0));
        EXPECT_TRUE(hold.has_value()) << name;
        const auto stored = store.FindFile(folder, name, FileState::kStored);
        const auto partial = store.FindFile(folder, name, FileState::kPartial);
        auto reservation = store.ReserveSpace(
            login, kQuota,
            UploadSpace{length, stored ? stored->size : 0, partial ? partial->size : 0, resume});
        EXPECT_TRUE(reservation.has_value()) << name;
        if (resume) {
            return std::make_unique<server::UploadReceiver>(store, std::move(*hold),
                                                            std::move(*reservation), *partial);
        }
        return std::make_unique<server::UploadReceiver>(store, std::move(*hold),
                                                        std::move(*reservation));
    }
    // An upload of `length` bytes of which `sent` arrive (all: it completes; fewer: it is cut and
    // keeps them); `resume` continues the partial copy of the name.
    void Upload(const std::string& login, const std::string& name, int64_t length, int64_t sent,
                bool resume = false, char fill = 'u') {
        auto receiver = Start(*store_, login, name, length, resume);
        const std::string bytes(static_cast<size_t>(sent), fill);
        receiver->Append(bytes.data(), bytes.size());
        // When every byte is sent, the file is completed; fewer bytes are kept as a partial copy,
        // and zero bytes keep nothing, as the "cut that keeps nothing" step checks.
        if (sent == length) {
            receiver->Complete();
        } else {
            receiver->KeepPartial();
        }
    }
    void ExpirePartial(const std::string& login, const std::string& name) {
        const auto partial = store_->FindFile(folders_.at(login), name, FileState::kPartial);
        ASSERT_TRUE(partial.has_value()) << name;
        // The time passed is one past the copy's last change, and the call must report that it
        // removed the copy.
        EXPECT_TRUE(store_->RemovePartialCopy(partial->id, partial->changedAt + 1));
    }

    // 1 << 20 is 1048576 bytes, far above the at most 6000 bytes the steps hold, so no reservation
    // is refused.
    static constexpr int64_t kQuota = 1 << 20;
    std::map<std::string, int64_t> folders_;
};
VLM_ON_BOTH_STORES(BytesUsedTest);

TEST_P(BytesUsedTest, TheFiguresEqualTheCountsOfTheFilesAfterEveryChange) {
    auto db = Connect(folder_.path(), database_);
    // Worked figures: a 1000-byte stored file plus a 1500-byte cut copy make 2500. The resume's
    // 2500 bytes complete a 4000-byte file and free the copy, leaving 4000. The cut b.bin adds
    // 2000 (6000, two names), and a fresh start keeps 500 instead (4500). The empty cut adds
    // nothing, and expiring b.bin's copy drops 500 and its name (4000, one name).
    struct Step {
        const char* what;
        std::function<void()> act;
        int64_t alice;  // the bytes the step leaves
        int64_t names;  // the names it leaves in alice's folder
    } const steps[] = {
        {"a new file", [&] { Upload("alice", "a.bin", 3000, 3000); }, 3000, 1},
        {"another account's file", [&] { Upload("bob", "a.bin", 700, 700); }, 3000, 1},
        {"a larger replacement", [&] { Upload("alice", "a.bin", 5000, 5000); }, 5000, 1},
        {"a smaller replacement", [&] { Upload("alice", "a.bin", 1000, 1000); }, 1000, 1},
        {"a cut replacement keeps its copy beside the file",
         [&] { Upload("alice", "a.bin", 4000, 1500); }, 2500, 1},
        {"its resume completes it, freeing the file and the copy",
         [&] { Upload("alice", "a.bin", 2500, 2500, true); }, 4000, 1},
        {"a cut new file", [&] { Upload("alice", "b.bin", 6000, 2000); }, 6000, 2},
        {"a fresh start over its copy replaces the copy",
         [&] { Upload("alice", "b.bin", 6000, 500); }, 4500, 2},
        {"a cut that keeps nothing", [&] { Upload("alice", "c.bin", 100, 0); }, 4500, 2},
        {"a partial copy expired", [&] { ExpirePartial("alice", "b.bin"); }, 4000, 1},
        {"a cut replacement of other bytes",
         [&] { Upload("alice", "a.bin", 3000, 1000, false, 'v'); }, 5000, 1},
        {"its copy expired beside the stored file", [&] { ExpirePartial("alice", "a.bin"); }, 4000,
         1},
        {"a replacement of an identical file", [&] { Upload("alice", "a.bin", 4000, 4000); }, 4000,
         1},
        {"a new file completed at once", [&] { Upload("alice", "d.bin", 10, 10); }, 4010, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // The raw sum and the store's figure must both equal the expected bytes.
        EXPECT_EQ(SumOfFiles(*db, "alice"), step.alice);
        EXPECT_EQ(store_->BytesUsed("alice"), step.alice);
        // Bob's figure is checked on every step, so a change to alice's files that touched bob's
        // row would show.
        EXPECT_EQ(store_->BytesUsed("bob"), SumOfFiles(*db, "bob"));
        EXPECT_EQ(NamesOfFiles(*db, folders_["alice"]), step.names);
        EXPECT_EQ(store_->CountFileNames(folders_["alice"]), step.names);
        EXPECT_EQ(store_->CountFileNames(folders_["bob"]), NamesOfFiles(*db, folders_["bob"]));
        // The store's own check must find nothing after each step as well.
        EXPECT_TRUE(store_->CheckFigures(false).differences.empty());
    }
}

// The check finds every account and folder that differs, across more of them than one
// statement reads, and the repair sets each right without touching the others.
TEST_P(BytesUsedTest, TheCheckFindsEachDifferenceAndTheRepairSetsItRight) {
    // Adds 150 accounts, each with quota 1 and a Docs folder.
    for (int i = 0; i < 150; ++i) {
        const std::string login = "user" + std::to_string(i);
        store_->PutAccount(login, "pw", 1, false);
        store_->EnsureChildFolder(login, 0, "Docs", FolderAccess::kOwn);
    }
    Upload("alice", "a.bin", 3000, 3000);
    // An empty folder made after the upload, whose name count is spoilt below.
    const int64_t late =
        store_->EnsureChildFolder("user149", 0, "Late", FolderAccess::kOwn).folder.id;
    auto db = Connect(folder_.path(), database_);
    // user7 and user140 hold nothing but are set to 5; alice holds 3000 but is set to 0.
    for (const auto& [login, used] : {std::pair{"user7", 5}, {"user140", 5}, {"alice", 0}}) {
        db->Prepare("UPDATE accounts SET used = ? WHERE login = ?")
            .Bind(1, used)
            .Bind(2, login)
            .Run();
    }
    db->Prepare("UPDATE folders SET names = 4 WHERE id = ?").Bind(1, late).Run();

    const auto found = store_->CheckFigures(false);
    // 152 accounts are the 150 added plus alice and bob; 153 folders are their 152 Docs folders
    // plus Late.
    EXPECT_EQ(found.accounts, 152);
    EXPECT_EQ(found.folders, 153);
    // Three accounts and one folder differ. The expected order lists accounts by login in byte
    // order, so user140 comes before user7, and the folder comes after them.
    ASSERT_EQ(found.differences.size(), 4u);
    EXPECT_EQ(server::DescribeDifference(found.differences[0]),
              "account alice: 0 bytes recorded as used, its files and partial copies hold 3000");
    EXPECT_EQ(found.differences[1].login, "user140");
    EXPECT_EQ(found.differences[2].login, "user7");
    EXPECT_EQ(server::DescribeDifference(found.differences[3]),
              "folder " + std::to_string(late) +
                  " of account user149: 4 file names recorded, it holds 0");
    EXPECT_EQ(Recorded(*db, "alice"), 0) << "a check alone changes nothing";

    // The repair reports the same four differences it set right, and a second check finds none.
    EXPECT_EQ(store_->CheckFigures(true).differences.size(), 4u);
    EXPECT_TRUE(store_->CheckFigures(false).differences.empty());
    EXPECT_EQ(store_->BytesUsed("alice"), 3000);
    EXPECT_EQ(store_->BytesUsed("user7"), 0);
    EXPECT_EQ(store_->CountFileNames(late), 0);
    EXPECT_EQ(store_->CountFileNames(folders_["alice"]), 1);
}

// A store made before accounts kept their bytes and folders their file names, as that version's
// statements made it: the upgrade fills every figure from the files and partial copies.
class BytesUsedUpgradeTest : public ::testing::TestWithParam<StoreKind> {};
VLM_ON_BOTH_STORES(BytesUsedUpgradeTest);

TEST_P(BytesUsedUpgradeTest, AnOlderStoreGetsTheFiguresFilledAtTheUpgrade) {
    std::optional<std::string> database;
    TakeTestDatabase(GetParam(), database);
    if (IsSkipped()) return;
    TempFolder folder("vlm-upgrade");
    // Without a database string the store is SQLite, which decides the column types and the
    // identity syntax below.
    const bool sqlite = !database;
    {
        auto db = Connect(folder.path(), database);
        const std::string bytes = sqlite ? "BLOB" : "BYTEA";
        const std::string number = sqlite ? "INTEGER" : "BIGINT";
        const std::string id = sqlite ? "id INTEGER PRIMARY KEY AUTOINCREMENT"
                                      : "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
        // The tables as they were before the figures: accounts has no used column and folders no
        // names column.
        db->Execute(("CREATE TABLE accounts(login " + bytes + " PRIMARY KEY, password_md5 " +
                     bytes + " NOT NULL, quota " + number + " NOT NULL)")
                        .c_str());
        db->Execute(("CREATE TABLE folders(" + id + ", login " + bytes +
                     " NOT NULL REFERENCES accounts(login), parent_id " + number +
                     " NOT NULL, name " + bytes +
                     " NOT NULL, access INTEGER NOT NULL, UNIQUE(login, parent_id, name))")
                        .c_str());
        db->Execute(("CREATE TABLE files(" + id + ", folder_id " + number +
                     " NOT NULL REFERENCES folders(id), name " + bytes +
                     " NOT NULL, partial INTEGER NOT NULL, size " + number + " NOT NULL, md5 " +
                     bytes + " NOT NULL, blob " + bytes + " NOT NULL UNIQUE, changed_at " + number +
                     " NOT NULL DEFAULT 0, UNIQUE(folder_id, name, partial))")
                        .c_str());
        // Alice holds 3000 + 1200 + 500 = 4700 bytes across Docs and Work, the partial copy
        // included; bob holds 700; carol holds nothing.
        struct File {
            const char* login;
            const char* folder;
            const char* name;
            int partial;
            int64_t size;
        } const files[] = {
            {"alice", "Docs", "a.bin", 0, 3000},
            {"alice", "Docs", "a.bin", 1, 1200},
            {"alice", "Work", "b.bin", 0, 500},
            {"bob", "Docs", "a.bin", 0, 700},
        };
        for (const char* login : {"alice", "bob", "carol"}) {
            db->Prepare("INSERT INTO accounts(login, password_md5, quota) VALUES(?, ?, 100000)")
                .Bind(1, login)
                .Bind(2, std::string(16, 'm'))
                .Run();
        }
        // Numbers each blob name, because the blob column is UNIQUE.
        int blob = 0;
        for (const auto& file : files) {
            // For a folder that already exists, ON CONFLICT DO NOTHING returns no row (as for
            // alice's second Docs file), so the id is looked up instead.
            auto folderId = db->Prepare(
                "INSERT INTO folders(login, parent_id, name, access) VALUES(?, 0, ?, 0) "
                "ON CONFLICT DO NOTHING RETURNING id");
            folderId.Bind(1, file.login).Bind(2, file.folder);
            if (!folderId.Step()) {
                folderId = db->Prepare("SELECT id FROM folders WHERE login = ? AND name = ?");
                folderId.Bind(1, file.login).Bind(2, file.folder).Step();
            }
            const int64_t folderOfFile = folderId.Int(0);
            folderId.Run();
            db->Prepare(
                  "INSERT INTO files(folder_id, name, partial, size, md5, blob) "
                  "VALUES(?, ?, ?, ?, ?, ?)")
                .Bind(1, folderOfFile)
                .Bind(2, file.name)
                .Bind(3, file.partial)
                .Bind(4, file.size)
                .Bind(5, std::string(16, 'd'))
                .Bind(6, "0123456789abcdef-" + std::to_string(++blob) + ".blob")
                .Run();
        }
    }
    // Opening the older store upgrades it and fills the figures.
    const auto store = server::OpenStore(folder.path(), database);
    EXPECT_EQ(store->BytesUsed("alice"), 4700);
    EXPECT_EQ(store->BytesUsed("bob"), 700);
    EXPECT_EQ(store->BytesUsed("carol"), 0);
    // Docs counts a.bin once although it has a stored file and a partial copy. Carol's Empty
    // folder does not exist yet, so it is created with 0 names, while the other three are found.
    for (const auto& [login, name, names] : {std::tuple{"alice", "Docs", 1},
                                             {"alice", "Work", 1},
                                             {"bob", "Docs", 1},
                                             {"carol", "Empty", 0}}) {
        SCOPED_TRACE(std::string(login) + " " + name);
        const auto made = store->EnsureChildFolder(login, 0, name, FolderAccess::kOwn);
        EXPECT_EQ(made.created, names == 0);
        EXPECT_EQ(store->CountFileNames(made.folder.id), names);
    }
    EXPECT_TRUE(store->CheckFigures(false).differences.empty());
}

// A server killed while a blob is written, before the commit that would make it a file (after
// one that recorded part of it as the partial copy): the figure is still the sum, the check
// says so, and the next upload keeps it so. A difference made by hand is named in the log of
// the next start, and the check command finds and repairs it.
class BytesUsedServerTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        TakeTestDatabase(GetParam(), database_);
        if (IsSkipped()) return;
        // 64 << 20 is 67108864 bytes, room for the 4 MiB upload beside the 100000-byte file.
        ServerProcessOptions options = ServerTest::StandardOptions(64 << 20);
        options.database = database_;
        node_.emplace(options);
        docs_ = node_->FolderId(kLogin, "Docs").value_or(0);
    }
    std::unique_ptr<server::SqlDatabase> Database() const {
        return Connect(node_->dataFolder(), database_);
    }
    std::string Put(const std::string& name, const std::string& content) const {
        return ServerTest::ExchangeWith(*node_, ServerTest::PutRequest(name, content, docs_))
            .Field(kConclusionHeader)
            .value_or("");
    }

    std::optional<std::string> database_;
    std::optional<ServerProcess> node_;
    int64_t docs_ = 0;
};
VLM_ON_BOTH_STORES(BytesUsedServerTest);

TEST_P(BytesUsedServerTest, AServerKilledBetweenABlobsWriteAndItsCommitKeepsTheFigure) {
    // A file is stored first, so the figure the crash must keep does not start at zero.
    ASSERT_EQ(Put("kept.bin", std::string(100000, 'k')), "OK");
    const std::string content(4 << 20, 'n');
    const std::string request = ServerTest::PutRequest("killed.bin", content, docs_);
    {
        RawHttpConnection connection(node_->uploadPort());
        // The head is everything before the content, which ends the request.
        const size_t head = request.size() - content.size();
        ASSERT_TRUE(connection.Send(request.substr(0, head + (1 << 20))));
        // The bytes that arrive once the receiver's interval is over are recorded as the
        // partial copy; those after them are in the blob only.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        ASSERT_TRUE(connection.Send(request.substr(head + (1 << 20), 1 << 20)));
        ASSERT_TRUE(WaitFor(
            [&] { return node_->PartialCopySize(kLogin, "Docs", "killed.bin").value_or(0) > 0; }));
        // The third MiB is sent after the partial copy was recorded, so these bytes reach the blob
        // only.
        ASSERT_TRUE(connection.Send(request.substr(head + (2 << 20), 1 << 20)));
        // Waits until the blobs hold the 100000-byte file plus the 3145728 bytes (3 MiB) sent for
        // the new one, so the crash comes with all of them on disk.
        ASSERT_TRUE(WaitFor([&] { return BlobBytes(node_->dataFolder()) >= 100000 + (3 << 20); }));
        node_->Crash();
    }
    node_->Restart();
    // The size the last recorded partial copy had; the bytes written after it are counted nowhere.
    const int64_t partial = node_->PartialCopySize(kLogin, "Docs", "killed.bin").value_or(0);
    {
        auto db = Database();
        // The figure counts the stored file and the recorded partial copy, not the blob bytes the
        // crash left unrecorded.
        EXPECT_EQ(Recorded(*db, kLogin), 100000 + partial);
        EXPECT_EQ(SumOfFiles(*db, kLogin), 100000 + partial);
    }
    // Exit status 0 means the check found no difference.
    EXPECT_EQ(node_->RunCommand({"check"}), 0) << node_->Log();
    ASSERT_EQ(Put("killed.bin", content), "OK");
    auto db = Database();
    // 100000 + 4194304 = 4294304: the completed file took the place of the partial copy, which no
    // longer counts.
    EXPECT_EQ(Recorded(*db, kLogin), 100000 + (4 << 20));
    EXPECT_EQ(SumOfFiles(*db, kLogin), Recorded(*db, kLogin));
}

TEST_P(BytesUsedServerTest, ADifferenceIsLoggedAtTheStartAndTheCheckRepairsIt) {
    ASSERT_EQ(Put("a.bin", std::string(2000, 'a')), "OK");
    // Spoils the figure by hand, setting 5 where the file holds 2000.
    Database()
        ->Prepare("UPDATE accounts SET used = 5 WHERE login = ?")
        .Bind(1, std::string(kLogin))
        .Run();
    // A stop and a restart, so the check made at start sees the spoilt figure.
    node_->Stop();
    node_->Restart();
    const std::string named = std::string("account ") + kLogin +
                              ": 5 bytes recorded as used, its files and partial copies hold 2000";
    EXPECT_TRUE(WaitFor([&] { return node_->Log().find(named) != std::string::npos; }))
        << node_->Log();
    // The check exits 1 while a difference exists. The repair exits 1 too, reporting what it set
    // right, and only after it does a check exit 0.
    EXPECT_EQ(node_->RunCommand({"check"}), 1);
    EXPECT_EQ(node_->RunCommand({"check", "--repair"}), 1);
    EXPECT_EQ(node_->RunCommand({"check"}), 0);
    EXPECT_EQ(Recorded(*Database(), kLogin), 2000);
}

}  // namespace
}  // namespace vlm::test

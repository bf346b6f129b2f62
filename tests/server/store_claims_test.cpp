// The claims of uploads in progress live in the database, so that servers sharing it respect each
// other's: two stores on one database and data folder stand for two servers. Run on SQLite and
// on PostgreSQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "protocol/md5.h"
#include "server/service/upload_receiver.h"
#include "server/store/postgres_database.h"
#include "store_test_fixture.h"
#include "support/wait_for.h"

namespace vlm::test {
namespace {

using namespace std::chrono_literals;
using server::FileState;
using server::FolderAccess;
using server::UploadSpace;

class StoreClaimsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) return;
        other_ = OpenAgain();
        store_->PutAccount("alice", "pw", 10000, false);
        docs_ = store_->EnsureChildFolder("alice", 0, "Docs", FolderAccess::kOwn).folder.id;
    }

    std::unique_ptr<server::ServerStore> other_;  // the second server
    int64_t docs_ = 0;
};
VLM_ON_BOTH_STORES(StoreClaimsTest);

TEST_P(StoreClaimsTest, ANameHeldOnOneServerWaitsOnTheOther) {
    auto hold = store_->Claims().HoldName(docs_, "a.bin", 0ms);
    ASSERT_TRUE(hold.has_value());
    EXPECT_FALSE(other_->Claims().HoldName(docs_, "a.bin", 100ms).has_value());
    EXPECT_FALSE(other_->Claims().WaitUntilNameFree(docs_, "a.bin", 100ms));
    EXPECT_TRUE(other_->Claims().HoldName(docs_, "b.bin", 0ms).has_value())
        << "another name is free";

    // Released while the other server waits: it takes the name.
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        hold.reset();
    });
    const auto taken = other_->Claims().HoldName(docs_, "a.bin", 10s);
    release.join();
    EXPECT_TRUE(taken.has_value());
    EXPECT_FALSE(store_->Claims().WaitUntilNameFree(docs_, "a.bin", 0ms));
}

// Uploads on two servers of one account share its quota.
TEST_P(StoreClaimsTest, ReservationsOnOneServerCountOnTheOther) {
    auto first = store_->ReserveSpace("alice", 10000, UploadSpace{6000});
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(other_->ReserveSpace("alice", 10000, UploadSpace{4001}).has_value());
    auto second = other_->ReserveSpace("alice", 10000, UploadSpace{4000});
    EXPECT_TRUE(second.has_value());
    first->Release();
    EXPECT_TRUE(other_->ReserveSpace("alice", 10000, UploadSpace{6000}).has_value());
}

// Servers that add the demo account and its folders at once add each once.
TEST_P(StoreClaimsTest, AccountsAndFoldersMadeAtOnceAreMadeOnce) {
    std::vector<std::unique_ptr<server::ServerStore>> servers;
    for (int i = 0; i < 4; ++i) servers.push_back(OpenAgain());
    std::vector<int> added(servers.size()), created(servers.size());
    std::vector<int64_t> ids(servers.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < servers.size(); ++i) {
        threads.emplace_back([&, i] {
            added[i] = servers[i]->PutAccount("demo", "demo", 1000, false);
            const auto child =
                servers[i]->EnsureChildFolder("demo", 0, "My Files", FolderAccess::kOwn);
            created[i] = child.created;
            ids[i] = child.folder.id;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::count(added.begin(), added.end(), 1), 1);
    EXPECT_EQ(std::count(created.begin(), created.end(), 1), 1);
    EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()).size(), 1u);
    EXPECT_EQ(store_->FolderTree("demo").size(), 1u);
}

// Each server names its blobs apart, and the sweep of leftovers spares young blobs, which
// another server may be writing, and every blob a file refers to.
TEST_P(StoreClaimsTest, TheSweepRemovesOnlyOldBlobsNoFileRefersTo) {
    const auto mine = store_->Blobs().Create();
    const auto theirs = other_->Blobs().Create();
    EXPECT_NE(mine.name.substr(0, 16), theirs.name.substr(0, 16));
    auto kept = store_->Blobs().Create();
    server::SpaceReservation none;
    store_->CommitFile(docs_, "kept.bin", kept.name, 0, Md5Of("", 0), none);

    EXPECT_EQ(store_->RemoveUnreferencedBlobs(std::chrono::hours(1)), 0);
    EXPECT_TRUE(std::filesystem::exists(store_->Blobs().PathOf(theirs.name)));
    EXPECT_EQ(store_->RemoveUnreferencedBlobs(0s), 2);
    EXPECT_FALSE(std::filesystem::exists(store_->Blobs().PathOf(mine.name)));
    EXPECT_TRUE(std::filesystem::exists(store_->Blobs().PathOf(kept.name)));
}

// A partial copy whose name an upload holds on another server is not removed as old.
TEST_P(StoreClaimsTest, APartialCopyBeingResumedElsewhereIsNotRemoved) {
    {
        server::UploadReceiver receiver(*store_, *store_->Claims().HoldName(docs_, "p.bin", 0ms),
                                        *store_->ReserveSpace("alice", 10000, UploadSpace{100}));
        receiver.Append(std::string(50, 'p').data(), 50);
        receiver.KeepPartial();
    }
    const auto partial = store_->FindFile(docs_, "p.bin", FileState::kPartial);
    ASSERT_TRUE(partial.has_value());
    const int64_t later = partial->changedAt + 1000;
    {
        const auto hold = other_->Claims().HoldName(docs_, "p.bin", 0ms);
        ASSERT_TRUE(hold.has_value());
        EXPECT_FALSE(store_->RemovePartialCopy(partial->id, later));
    }
    EXPECT_TRUE(store_->RemovePartialCopy(partial->id, later));
    EXPECT_FALSE(store_->FindFile(docs_, "p.bin", FileState::kPartial).has_value());
}

// Another server's transaction, on a connection of its own, beside the store's on PostgreSQL,
// which aborts one of two transactions that wait for each other.
class StoreConflictTest : public StoreClaimsTest {
protected:
    void SetUp() override {
        StoreClaimsTest::SetUp();
        if (IsSkipped()) return;
        theirs_.emplace(*database_);
        // In a deadlock PostgreSQL aborts the transaction whose deadlock check runs first: the
        // other transaction checks only long after the store's, so that the store's is the
        // one aborted, as the tests below expect, whatever the timing.
        theirs_->Execute("SET deadlock_timeout = '1min'");
        watcher_.emplace(*database_);
    }
    // Whether a transaction on this test's database waits for a lock (the cluster serves other
    // tests too).
    bool SomeoneWaits() {
        return watcher_
            ->Prepare(
                "SELECT 1 FROM pg_locks JOIN pg_stat_activity USING (pid) WHERE NOT granted AND "
                "datname = current_database()")
            .Step();
    }

    std::optional<server::PostgresDatabase> theirs_;
    std::optional<server::PostgresDatabase> watcher_;
};
INSTANTIATE_TEST_SUITE_P(Stores, StoreConflictTest, ::testing::Values(StoreKind::kPostgres),
                         StoreKindName);

// The other transaction locks the stored file, then the account that the store's commit of a
// new version locked before it came to the file: a deadlock, in which PostgreSQL aborts the
// transaction that waited first, the store's. The commit runs again once the other is done and
// stores the file once: the old blob removed, the new one kept, the reservation settled.
TEST_P(StoreConflictTest, ACommitAbortedByADeadlockIsRunAgain) {
    server::SpaceReservation none;
    const auto old = store_->Blobs().Create();
    store_->CommitFile(docs_, "a.bin", old.name, 0, Md5Of("", 0), none);
    auto reservation = store_->ReserveSpace("alice", 10000, UploadSpace{10000});
    ASSERT_TRUE(reservation.has_value());
    const auto blob = store_->Blobs().Create();
    ASSERT_EQ(::write(blob.fd.Get(), "new", 3), 3);

    server::Transaction transaction(*theirs_);
    theirs_->Prepare("SELECT 1 FROM files WHERE folder_id = ? AND name = ? FOR UPDATE")
        .Bind(1, docs_)
        .Bind(2, "a.bin")
        .Run();
    std::string failure;
    std::thread commit([&] {
        try {
            store_->CommitFile(docs_, "a.bin", blob.name, 3, Md5Of("new", 3), *reservation);
        } catch (const server::StorageError& error) {
            failure = error.what();
        }
    });
    const bool storeWaited = WaitFor([&] { return SomeoneWaits(); });
    if (storeWaited) {
        theirs_->Prepare("SELECT 1 FROM accounts WHERE login = ? FOR UPDATE")
            .Bind(1, "alice")
            .Run();
    }
    transaction.Commit();
    commit.join();
    ASSERT_TRUE(storeWaited);

    EXPECT_EQ(failure, "");
    const auto stored = store_->FindFile(docs_, "a.bin", FileState::kStored);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->blob, blob.name);
    EXPECT_EQ(store_->ListStoredFiles(docs_).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(store_->Blobs().PathOf(blob.name)));
    EXPECT_FALSE(std::filesystem::exists(store_->Blobs().PathOf(old.name)));
    EXPECT_TRUE(other_->ReserveSpace("alice", 10000, UploadSpace{9997}).has_value())
        << "the reservation is settled";
}

// A server that starts (or an admin command that opens the store) beside servers that write
// takes no lock on their tables: such a lock, taken table after table in the middle of their
// transactions, deadlocked with them.
TEST_P(StoreConflictTest, OpeningTheStoreWaitsForNoWritingServer) {
    server::Transaction transaction(*theirs_);
    for (const char* table : {"files", "account_log", "reservations"}) {
        theirs_->Execute((std::string("LOCK TABLE ") + table + " IN ROW EXCLUSIVE MODE").c_str());
    }
    auto opened = std::async(std::launch::async, [&] { return OpenAgain(); });
    EXPECT_TRUE(WaitFor(
        [&] { return opened.wait_for(0s) == std::future_status::ready || SomeoneWaits(); }));
    EXPECT_EQ(opened.wait_for(0s), std::future_status::ready) << "it waits for the writer";
    transaction.Commit();
    EXPECT_NE(opened.get(), nullptr);
}

}  // namespace
}  // namespace vlm::test

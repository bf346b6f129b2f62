// The claims of uploads in progress live in the database, so that servers sharing it respect each
// other's: two stores on one database and data folder stand for two servers. Run on SQLite and
// on PostgreSQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "protocol/md5.h"
#include "server/service/upload_receiver.h"
#include "store_test_fixture.h"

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
    auto hold = store_->HoldName(docs_, "a.bin", 0ms);
    ASSERT_TRUE(hold.has_value());
    EXPECT_FALSE(other_->HoldName(docs_, "a.bin", 100ms).has_value());
    EXPECT_FALSE(other_->WaitUntilNameFree(docs_, "a.bin", 100ms));
    EXPECT_TRUE(other_->HoldName(docs_, "b.bin", 0ms).has_value()) << "another name is free";

    // Released while the other server waits: it takes the name.
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        hold.reset();
    });
    const auto taken = other_->HoldName(docs_, "a.bin", 10s);
    release.join();
    EXPECT_TRUE(taken.has_value());
    EXPECT_FALSE(store_->WaitUntilNameFree(docs_, "a.bin", 0ms));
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
        server::UploadReceiver receiver(*store_, *store_->HoldName(docs_, "p.bin", 0ms),
                                        *store_->ReserveSpace("alice", 10000, UploadSpace{100}));
        receiver.Append(std::string(50, 'p').data(), 50);
        receiver.KeepPartial();
    }
    const auto partial = store_->FindFile(docs_, "p.bin", FileState::kPartial);
    ASSERT_TRUE(partial.has_value());
    const int64_t later = partial->changedAt + 1000;
    {
        const auto hold = other_->HoldName(docs_, "p.bin", 0ms);
        ASSERT_TRUE(hold.has_value());
        EXPECT_FALSE(store_->RemovePartialCopy(partial->id, later));
    }
    EXPECT_TRUE(store_->RemovePartialCopy(partial->id, later));
    EXPECT_FALSE(store_->FindFile(docs_, "p.bin", FileState::kPartial).has_value());
}

}  // namespace
}  // namespace vlm::test

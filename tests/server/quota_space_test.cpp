// The quota's arithmetic and the partial copy a cut upload may keep, on the store itself: any
// figure the database can hold, a digest cut at the quota's edge whatever the chunks, and a
// quota lowered while an upload runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <vector>

#include "protocol/md5.h"
#include "server/service/upload_receiver.h"
#include "server/store/server_store.h"
#include "store_test_fixture.h"

namespace vlm::server {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(QuotaArithmeticTest, TheHoldFitsTheQuotaWhateverTheFigures) {
    struct Case {
        const char* what;
        int64_t quota, used, held;
        UploadSpace upload;
        std::optional<int64_t> hold;
    } const cases[] = {
        {"a new file that fits", 10000, 3000, 1000, {6000}, 6000},
        {"a new file one byte over", 10000, 3000, 1001, {6000}, std::nullopt},
        {"a replacement holds the room its cut copy may need", 10000, 9000, 0, {9000, 9000}, 1000},
        {"a smaller replacement with no room", 10000, 10000, 0, {5000, 6000}, 0},
        {"a larger replacement", 10000, 9000, 0, {9500, 9000}, 1000},
        {"a resume that completes a replacement", 10000, 10000, 0, {8000, 9000, 1000, true}, 0},
        {"a fresh upload over an old copy", 10000, 10000, 0, {3000, 0, 3000}, 0},
        {"the largest quota, nothing used", kMax, 0, 0, {kMax}, kMax},
        {"a huge used figure", 10000, kMax - 10, 100, {100}, std::nullopt},
        {"used and held both huge", kMax, kMax, kMax, {1}, std::nullopt},
        {"a huge file replaced on an overfull account", 0, kMax, kMax, {0, kMax}, std::nullopt},
        {"a huge stored file freed", kMax, kMax, 0, {kMax, kMax, kMax}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SpaceToHold(QuotaRoom(c.quota, c.used, c.held), c.upload), c.hold);
    }
}

class PartialLimitTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) return;
        store_->PutAccount("alice", "pw", 10000, false);
        docs_ = store_->EnsureChildFolder("alice", 0, "Docs", FolderAccess::kOwn).folder.id;
    }

    NameHold Hold(const std::string& name) {
        auto hold = store_->Claims().HoldName(docs_, name, std::chrono::milliseconds(0));
        EXPECT_TRUE(hold.has_value()) << name;
        return std::move(*hold);
    }
    SpaceReservation Reserve(const UploadSpace& upload) {
        auto reservation = store_->ReserveSpace("alice", 10000, upload);
        EXPECT_TRUE(reservation.has_value());
        return reservation ? std::move(*reservation) : SpaceReservation{};
    }
    // An upload of `bytes` into `name`, in these chunks, then cut.
    void Cut(UploadReceiver& receiver, const std::string& bytes,
             const std::vector<size_t>& chunks) {
        size_t at = 0;
        for (const size_t chunk : chunks) {
            receiver.Append(bytes.data() + at, chunk);
            at += chunk;
        }
        receiver.KeepPartial();
    }
    std::optional<StoredFile> Partial(const std::string& name) {
        return store_->FindFile(docs_, name, FileState::kPartial);
    }
    // A stored file of `bytes`; its size in the database is `size` when given.
    void Store(const std::string& name, const std::string& bytes,
               std::optional<int64_t> size = std::nullopt) {
        auto blob = store_->Blobs().Create();
        ASSERT_EQ(::write(blob.fd.Get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
        SpaceReservation none;
        store_->CommitFile(docs_, name, blob.name,
                           size.value_or(static_cast<int64_t>(bytes.size())),
                           Md5Of(bytes.data(), bytes.size()), none);
    }
    int64_t BlobBytes(const StoredFile& file) {
        return static_cast<int64_t>(std::filesystem::file_size(store_->Blobs().PathOf(file.blob)));
    }

    int64_t docs_ = 0;
};
VLM_ON_BOTH_STORES(PartialLimitTest);

// 9000 bytes stored of a 10000-byte quota: a replacement cut after 6000 bytes keeps the first
// 1000, with their digest, wherever the chunks fall.
TEST_P(PartialLimitTest, ACutReplacementKeepsTheBytesUpToTheRoomWithTheirDigest) {
    Store("a.bin", std::string(9000, 's'));
    const std::string bytes(6000, 'r');
    const Md5Digest firstThousand = Md5Of(bytes.data(), 1000);
    const std::vector<std::vector<size_t>> chunkings = {
        {6000}, {1000, 5000}, {999, 1, 5000}, {999, 2, 4999}, {1, 998, 1, 1, 4999}};
    for (const auto& chunks : chunkings) {
        SCOPED_TRACE(::testing::PrintToString(chunks));
        {
            UploadReceiver receiver(*store_, Hold("a.bin"), Reserve({9000, 9000}));
            Cut(receiver, bytes, chunks);
        }
        const auto partial = Partial("a.bin");
        ASSERT_TRUE(partial.has_value());
        EXPECT_EQ(partial->size, 1000);
        EXPECT_EQ(partial->md5, firstThousand);
        EXPECT_EQ(BlobBytes(*partial), 1000);
        EXPECT_EQ(store_->BytesUsed("alice"), 10000);
    }
}

TEST_P(PartialLimitTest, AHugeUsedFigureLeavesNoRoom) {
    Store("huge.bin", "", kMax - 5);
    EXPECT_FALSE(store_->ReserveSpace("alice", 10000, UploadSpace{100}).has_value());
    EXPECT_FALSE(store_->ReserveSpace("alice", kMax, UploadSpace{100}).has_value());
}

// The quota is checked again in the transaction that keeps the copy: one lowered while the
// upload ran keeps no more bytes than it has room for.
TEST_P(PartialLimitTest, AQuotaLoweredDuringTheUploadKeepsNoCopyBeyondIt) {
    const std::string bytes(4000, 'n');
    {
        UploadReceiver receiver(*store_, Hold("new.bin"), Reserve({6000}));
        store_->PutAccount("alice", "pw", 1000, true);
        Cut(receiver, bytes, {4000});
    }
    EXPECT_FALSE(Partial("new.bin").has_value());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "blobs"),
                            std::filesystem::directory_iterator()),
              0);

    // A resumed copy stays as it was, in the database and on disk.
    store_->PutAccount("alice", "pw", 10000, true);
    {
        UploadReceiver receiver(*store_, Hold("resumed.bin"), Reserve({4000}));
        Cut(receiver, bytes, {2000});
    }
    const auto before = Partial("resumed.bin");
    ASSERT_TRUE(before.has_value());
    {
        UploadReceiver receiver(*store_, Hold("resumed.bin"), Reserve({2000, 0, 2000, true}),
                                *before);
        store_->PutAccount("alice", "pw", 1000, true);
        Cut(receiver, bytes, {1500});
    }
    const auto after = Partial("resumed.bin");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->size, 2000);
    EXPECT_EQ(after->md5, before->md5);
    EXPECT_EQ(BlobBytes(*after), 2000);
}

}  // namespace
}  // namespace vlm::server

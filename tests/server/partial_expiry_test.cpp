// Partial copies nobody resumes expire after their age in days, by an injected clock: the
// server's hourly expiry and the partials admin command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/clock.h"
#include "protocol/md5.h"
#include "server/admin_commands.h"
#include "server/http/test_switches.h"
#include "server/service/upload_receiver.h"
#include "server/service/upload_server.h"
#include "server/store/server_store.h"
#include "store_test_fixture.h"

namespace vlm::server {
namespace {

namespace fs = std::filesystem;

// Ages are given in days, and At() turns them into seconds with this.
constexpr int64_t kDay = 24 * 60 * 60;
constexpr int64_t kStart = 1700000000;
// Alice's quota of 1 MiB, with room for every partial copy the tests leave, at most 3000 bytes
// each, so the dereferenced reservation below is expected to succeed.
constexpr int64_t kQuota = 1 << 20;

class PartialExpiryTest : public test::StoreTest {
protected:
    // Members are built in declaration order, so clock_ already exists when useClock_ is handed
    // it.
    PartialExpiryTest() : clock_(kStart), useClock_(clock_), switches_(SwitchSettings{}) {}
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) return;
        // The upload server is built only after the base SetUp has made store_, because it takes
        // *store_.
        upload_.emplace(*store_, switches_);
        store_->PutAccount("alice", "pw", kQuota, false);
        docs_ = store_->EnsureChildFolder("alice", 0, "Docs", FolderAccess::kOwn).folder.id;
    }

    // A partial copy of `size` bytes left now, as an interrupted upload leaves it.
    void LeavePartial(const std::string& name, int64_t size) {
        // The hold and the reservation are both dereferenced, so the name must be free and the
        // size must fit in the quota.
        UploadReceiver receiver(*store_, Hold(name),
                                *store_->ReserveSpace("alice", kQuota, UploadSpace{size}));
        receiver.Append(std::string(static_cast<size_t>(size), 'p').data(),
                        static_cast<size_t>(size));
        receiver.KeepPartial();
    }
    NameHold Hold(const std::string& name) {
        // With a zero wait the hold is not waited for, so each name is held once at a time.
        return *store_->Claims().HoldName(docs_, name, std::chrono::milliseconds(0));
    }
    std::optional<StoredFile> Partial(const std::string& name) {
        return store_->FindFile(docs_, name, FileState::kPartial);
    }
    // At sets an absolute offset from kStart rather than advancing the clock, so calling At(5 *
    // kDay) twice leaves the time unchanged.
    void At(int64_t seconds) { clock_.seconds = kStart + seconds; }

    FixedClock clock_;
    ScopedClockOverride useClock_;
    TestSwitches switches_;
    std::optional<UploadServer> upload_;
    int64_t docs_ = 0;
};
VLM_ON_BOTH_STORES(PartialExpiryTest);

// The copies are left at day 0, day 3 and day 5. With a 7-day limit, old.bin goes at day 7 and
// young.bin at day 3 + 7 = 10.
TEST_P(PartialExpiryTest, ACopyExpiresOnceUnchangedForItsDaysAndAResumeRenewsIt) {
    LeavePartial("old.bin", 3000);
    // The path is taken before expiry, because the copy's row is gone afterwards.
    const std::string oldBlob = store_->Blobs().PathOf(Partial("old.bin")->blob);
    At(3 * kDay);
    LeavePartial("young.bin", 2000);
    At(5 * kDay);
    LeavePartial("resumed.bin", 1000);
    At(5 * kDay);

    struct Step {
        int64_t at;
        bool old, young;
    } const steps[] = {
        {7 * kDay - 1, true, true},
        {7 * kDay, false, true},  // unchanged for exactly 7 days
        {10 * kDay - 1, false, true},
        {10 * kDay, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        At(step.at);
        upload_->ExpirePartialCopies(7);
        EXPECT_EQ(Partial("old.bin").has_value(), step.old);
        EXPECT_EQ(Partial("young.bin").has_value(), step.young);
    }
    EXPECT_FALSE(fs::exists(oldBlob));
    // The 3000 and 2000 bytes of the expired copies are freed, which leaves only resumed.bin's
    // 1000.
    EXPECT_EQ(store_->BytesUsed("alice"), 1000);

    // An upload resuming the copy at day 11 makes it new again.
    At(11 * kDay);
    {
        const auto partial = Partial("resumed.bin");
        ASSERT_TRUE(partial.has_value());
        // The receiver is opened on the copy and dropped without appending, yet this still renews
        // it. Its age then counts from day 11: 6 days at day 17, so it is kept, and 7 days at day
        // 18, so it goes.
        UploadReceiver resume(*store_, Hold("resumed.bin"), SpaceReservation{}, *partial);
    }
    At(17 * kDay);
    upload_->ExpirePartialCopies(7);
    EXPECT_TRUE(Partial("resumed.bin").has_value());
    At(18 * kDay);
    upload_->ExpirePartialCopies(7);
    EXPECT_FALSE(Partial("resumed.bin").has_value());
}

TEST_P(PartialExpiryTest, TheAdminCommandListsThemAndRemovesTheOldOnes) {
    LeavePartial("old.bin", 3000);
    At(2 * kDay);
    LeavePartial("new.bin", 20);
    At(4 * kDay);

    ::testing::internal::CaptureStdout();
    // The default command only lists. The two change times differ by two days, as the copies were
    // left at kStart and kStart + 2 days.
    EXPECT_EQ(RunPartials(*store_, PartialsCommand{}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "alice folder 1 3000 bytes changed 2023-11-14 22:13:20 UTC old.bin\n"
              "alice folder 1 20 bytes changed 2023-11-16 22:13:20 UTC new.bin\n");

    ::testing::internal::CaptureStdout();
    // With a 3-day limit at day 4, old.bin (4 days) is removed and new.bin (2 days) is only
    // listed. Each line is kept, and the removed one carries a "removed" prefix.
    EXPECT_EQ(RunPartials(*store_, PartialsCommand{3}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "removed alice folder 1 3000 bytes changed 2023-11-14 22:13:20 UTC old.bin\n"
              "alice folder 1 20 bytes changed 2023-11-16 22:13:20 UTC new.bin\n"
              "removed 1 partial copies\n");
    EXPECT_FALSE(Partial("old.bin").has_value());
    EXPECT_TRUE(Partial("new.bin").has_value());

    ::testing::internal::CaptureStdout();
    // A 0-day limit removes every remaining copy, however young.
    RunPartials(*store_, PartialsCommand{0});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "removed alice folder 1 20 bytes changed 2023-11-16 22:13:20 UTC new.bin\n"
              "removed 1 partial copies\n");
}

// A name is the client's choice: on the administrator's terminal and in the log its control
// characters are shown escaped, so that it can't rewrite the screen.
TEST_P(PartialExpiryTest, NamesAreShownEscaped) {
    LeavePartial("\x1b]0;owned\x07\x1b[2Jevil.bin", 20);
    // At day 8 the copy is past the 7-day limit, so the expiry below removes it and logs its name.
    At(8 * kDay);
    const std::string shown = "\\x1b]0;owned\\x07\\x1b[2Jevil.bin";

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunPartials(*store_, PartialsCommand{}), 0);
    const std::string listed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(listed.find(" UTC " + shown + "\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find('\x1b'), std::string::npos);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(upload_->ExpirePartialCopies(7), 1);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("alice's " + shown + " in folder"), std::string::npos) << logged;
    EXPECT_EQ(logged.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace vlm::server

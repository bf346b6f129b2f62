// The window-free halves of the help download dialog and the startup tip, driven with the
// worker record alone: the tests play the worker by writing its fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ini_file.h"
#include "platform/profile_strings.h"
#include "support/file_bytes.h"
#include "support/played_worker.h"
#include "support/sandbox.h"
#include "ui_logic/help_file_logic.h"
#include "ui_logic/startup_tip_logic.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

using test::IsPending;
using test::Pending;
using test::PlayedWorker;

// The logic under test is driven entirely through a played worker. The tests write its status,
// progress and result and then call OnTick as the dialog's timer would.
class HelpFileLogicTest : public ::testing::Test {
protected:
    void Progress(int32_t total, int32_t done) {
        // Both fields change in one Update, so a tick never sees a new total with an old count.
        worker_.Ledger().Update([=](TransferStatus& status) {
            status.progressTotal = total;
            status.progressDone = done;
        });
    }
    void Finish(TransferResult result, const std::string& status) {
        test::Finish(worker_, result, status);
    }

    test::TempFolder folder_;
    // path_ is built from folder_, which is declared before it. logic_ comes last so that both
    // worker_ and path_ exist when it is constructed.
    const std::string path_ = folder_ / "vellumhelp-1.0.1.chm";
    PlayedWorker worker_;
    HelpFileLogic logic_{worker_, path_};
};

// A help file of 2500 bytes: three 1024-byte blocks, one step each.
TEST_F(HelpFileLogicTest, MirrorsTheDownloadOneStepPerBlockAndClosesWhenDone) {
    logic_.OnOpen();
    // With the worker idle, opening posts GetHelpFile for the dialog's path at once.
    EXPECT_TRUE(IsPending<GetHelpFile>(worker_));
    EXPECT_EQ(Pending<GetHelpFile>(worker_).path, path_);

    worker_.SetStatusText("Getting Help File");
    HelpFileTickView view = logic_.OnTick();
    EXPECT_EQ(view.status, "Getting Help File");
    // No range is reported until the worker gives a progress total.
    EXPECT_FALSE(view.newRange);
    EXPECT_FALSE(view.close);

    worker_.SetStatusText("Downloading Help File");
    Progress(3, 0);
    view = logic_.OnTick();
    EXPECT_EQ(view.status, "Downloading Help File");
    // The range is reported once, when the total first appears. Steps are increments, not counts:
    // done going 0 to 1 gives 1, no change gives 0, and 1 to 3 gives 2.
    EXPECT_EQ(view.newRange, 3);
    EXPECT_EQ(view.steps, 0);

    Progress(3, 1);
    view = logic_.OnTick();
    EXPECT_FALSE(view.newRange);
    EXPECT_EQ(view.steps, 1);
    EXPECT_EQ(logic_.OnTick().steps, 0);  // nothing new

    Progress(3, 3);
    EXPECT_EQ(logic_.OnTick().steps, 2);

    Finish(RESULT_SUCCEEDED, "Get Help File Complete");
    view = logic_.OnTick();
    EXPECT_EQ(view.status, "Get Help File Complete");
    // The finished result closes the dialog, and the final status text is still shown on that
    // tick.
    EXPECT_TRUE(view.close);
}

TEST_F(HelpFileLogicTest, AFailedDownloadClosesTheDialogToo) {
    logic_.OnOpen();
    Finish(RESULT_FAILED, "Get Help File Complete");
    EXPECT_TRUE(logic_.OnTick().close);
}

// A dialog cancelled earlier may have left the worker busy: nothing is posted until its command
// has ended.
TEST_F(HelpFileLogicTest, WaitsForACommandStillRunningBeforeItPosts) {
    // A GetVersion left pending stands in for a command from an earlier dialog that is still
    // running.
    worker_.Post(GetVersion{});
    worker_.SetStatusText("Downloading Version File");
    logic_.OnOpen();
    EXPECT_TRUE(IsPending<GetVersion>(worker_));  // nothing posted over it
    HelpFileTickView view = logic_.OnTick();
    // Until it ends, the tick shows the running command's status, not a help file status.
    EXPECT_EQ(view.status, "Downloading Version File");
    EXPECT_FALSE(view.close);

    Finish(RESULT_SUCCEEDED, "Get Help File Complete");
    // When the earlier command ends, the tick posts GetHelpFile instead of closing. The result
    // reads RESULT_BUSY again from then on.
    EXPECT_FALSE(logic_.OnTick().close);
    EXPECT_TRUE(IsPending<GetHelpFile>(worker_));
    EXPECT_EQ(Pending<GetHelpFile>(worker_).path, path_);
    EXPECT_EQ(worker_.Result(), RESULT_BUSY);
}

TEST_F(HelpFileLogicTest, DoesNotFetchAgainWhatTheEarlierDownloadDelivered) {
    // The same download is already pending. Once the file exists and it finishes, the dialog
    // closes on that result, and RESULT_SUCCEEDED shows no second fetch was posted.
    worker_.Post(GetHelpFile{path_});
    logic_.OnOpen();
    test::WriteFileBytes(path_, "help");
    Finish(RESULT_SUCCEEDED, "Get Help File Complete");
    EXPECT_TRUE(logic_.OnTick().close);
    EXPECT_EQ(worker_.Result(), RESULT_SUCCEEDED);
}

// The stored value must begin with "0" and name this version within its first 63 characters. With
// 62 spaces after the "0", the version starts at the 64th character and is not seen.
TEST(StartupTip, OnlyAnOffValueNamingThisVersionKeepsTheTipAway) {
    const struct {
        std::string stored;
        bool wanted;
    } cases[] = {
        {"", true},
        {"0,1.0.1", false},
        {"0 but 1.0.1 anywhere", false},
        {"0,1.0.0", true},  // another version's choice
        {"0,2.0.0", true},
        {"1,1.0.1", true},  // names this version but does not begin with 0
        {",0,1.0.1", true},
        {"0" + std::string(62, ' ') + "1.0.1", true},  // beyond the 63 characters ever read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(StartupTipWanted(c.stored), c.wanted);
    }
}

class StartupTipProfile : public ::testing::Test {
protected:
    test::ProfileSandbox sandbox_;
};

TEST_F(StartupTipProfile, OnlyOkWithTheBoxTickedRemembersTheChoice) {
    // LastPath is written first, to check that recording the choice keeps the profile's other
    // keys.
    ASSERT_EQ(WriteProfileString("LastPath", "/home/someone"), 0);
    EXPECT_TRUE(StartupTipLogic::IsDue());

    StartupTipLogic closedWithEsc;  // OK never pressed
    // Closing without OK and OK with the box unticked both return 0 and leave the key unset, so
    // the tip stays due.
    EXPECT_EQ(closedWithEsc.OnClosed(), 0);
    StartupTipLogic okUnticked;
    okUnticked.OnOk(false);
    EXPECT_EQ(okUnticked.OnClosed(), 0);
    EXPECT_EQ(ReadProfileString(kShowStartKey, "unset"), "unset");
    EXPECT_TRUE(StartupTipLogic::IsDue());

    StartupTipLogic okTicked;
    // Only OK with the box ticked writes "0,1.0.1" under ShowStart, in the application's section
    // of the profile.
    okTicked.OnOk(true);
    EXPECT_EQ(okTicked.OnClosed(), 0);
    IniFile profile;
    ASSERT_TRUE(profile.Load(sandbox_.ProfileFile()));
    EXPECT_EQ(profile.Get("Vellumor Upload Manager", "ShowStart"), "0,1.0.1");
    EXPECT_EQ(profile.Get("Vellumor Upload Manager", "LastPath"), "/home/someone");
    EXPECT_FALSE(StartupTipLogic::IsDue());
}

TEST_F(StartupTipProfile, AProfileThatCannotBeReadShowsTheTipAndTheFailedWriteIsReported) {
    // A folder where the profile file should be makes the read fail, so the tip is due. The write
    // of the choice then fails, and OnClosed returns nonzero.
    std::filesystem::create_directories(sandbox_.ProfileFile());  // a folder where the file goes
    EXPECT_TRUE(StartupTipLogic::IsDue());
    StartupTipLogic tip;
    tip.OnOk(true);
    EXPECT_NE(tip.OnClosed(), 0);
}

}  // namespace
}  // namespace vlm

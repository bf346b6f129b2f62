#include "ui_logic/login_logic.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/played_worker.h"
#include "ui_logic/worker_idle.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

using test::Finish;
using test::FinishWithConclusion;
using test::IsPending;
using test::Pending;
using test::PlayedWorker;

TEST(VersionNote, ShownOnlyForANewerReleaseWithANote) {
    const struct {
        int major, minor, build;
        bool hasNote, shown;
    } cases[] = {
        {1, 0, 1, true, false},  {1, 0, 0, true, false}, {1, 0, 2, true, true},
        {1, 1, 0, true, true},   {2, 0, 0, true, true},  {0, 1, 0, true, true},
        {2, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." +
                     std::to_string(c.build) + (c.hasNote ? " with a note" : " without a note"));
        const std::optional<std::string> note =
            c.hasNote ? std::optional<std::string>("new") : std::nullopt;
        EXPECT_EQ(ShouldShowVersionNote(c.major, c.minor, c.build, note), c.shown);
    }
}

TEST(LoginLogic, OkWaitsForTheVersionCheckAndCancelEmptiesTheFields) {
    PlayedWorker w;
    LoginLogic login(w);
    login.OnOpen();
    EXPECT_TRUE(IsPending<GetVersion>(w));
    EXPECT_EQ(login.Status(), kCheckingVersionStatus);
    EXPECT_FALSE(login.OnTick());
    EXPECT_TRUE(login.IsWaiting());
    CommandResult checked;
    checked.version = VersionInfo{1, 2, 0, "Version 1.2 is out"};
    Finish(w, RESULT_SUCCEEDED, "", checked);
    EXPECT_TRUE(login.OnTick());
    EXPECT_FALSE(login.OnTick());
    EXPECT_EQ(login.Status(), "");
    EXPECT_EQ(login.OnOk("me", "secret"), "Version 1.2 is out");
    EXPECT_EQ(login.LoginId(), "me");
    login.OnCancel();
    EXPECT_EQ(login.LoginId(), "");
    EXPECT_EQ(login.Password(), "");
}

// Enter before the check has ended does nothing but say why, and the end of the check says that
// the user can log in now (a failed check says so in its own words).
TEST(LoginLogic, AnOkWhileItWaitsIsAnsweredOnTheStatusLine) {
    for (const TransferResult result : {RESULT_SUCCEEDED, RESULT_FAILED}) {
        SCOPED_TRACE(result);
        PlayedWorker w;
        LoginLogic login(w);
        login.OnOpen();
        login.OnOkWhileWaiting();
        EXPECT_EQ(login.Status(), kOkWaitsStatus);
        EXPECT_FALSE(login.OnTick());
        EXPECT_TRUE(login.IsWaiting());
        Finish(w, result, "");
        EXPECT_TRUE(login.OnTick());
        EXPECT_EQ(login.Status(),
                  result == RESULT_SUCCEEDED ? kReadyAfterWaitStatus : kVersionCheckFailedStatus);
        // Once it is over, OK does its own work.
        login.OnOkWhileWaiting();
        EXPECT_NE(login.Status(), kOkWaitsStatus);
    }
}

// A failed check lets the login go on like success, but without a note: the version fields
// may still hold an earlier check's. The status says the check failed, and why.
TEST(LoginLogic, AFailedVersionCheckEndsTheWaitWithoutANote) {
    PlayedWorker w;
    CommandResult earlier;
    earlier.version = VersionInfo{2, 0, 0, "Version 2 is out"};
    Finish(w, RESULT_SUCCEEDED, "", earlier);
    LoginLogic login(w);
    login.OnOpen();
    Finish(w, RESULT_FAILED, "The server did not answer");
    EXPECT_TRUE(login.OnTick());
    EXPECT_EQ(login.Status(),
              std::string(kVersionCheckFailedStatus) + " (The server did not answer)");
    EXPECT_EQ(login.OnOk("me", "secret"), std::nullopt);
    EXPECT_EQ(login.Password(), "secret");
}

// A dialog cancelled earlier may have left the worker busy: the check is posted only once that
// command has ended, and OK waits for the check itself, not for the older command.
TEST(LoginLogic, WaitsForACommandStillRunningBeforeItPosts) {
    for (const WorkerCommand& earlier :
         {WorkerCommand(GetHelpFile{}), WorkerCommand(GetVersion{}), WorkerCommand(FolderList{})}) {
        SCOPED_TRACE(earlier.index());
        PlayedWorker w;
        w.Post(earlier);
        LoginLogic login(w);
        login.OnOpen();
        EXPECT_EQ(w.PendingCommand()->index(), earlier.index());
        EXPECT_EQ(login.Status(), kWaitingForWorkerStatus);
        EXPECT_FALSE(login.OnTick());

        Finish(w, RESULT_SUCCEEDED);  // the older command's end does not let OK go
        EXPECT_FALSE(login.OnTick());
        EXPECT_TRUE(IsPending<GetVersion>(w));
        EXPECT_EQ(w.Result(), RESULT_BUSY);
        EXPECT_EQ(login.Status(), kCheckingVersionStatus);
        EXPECT_FALSE(login.OnTick());

        Finish(w, RESULT_SUCCEEDED);
        EXPECT_TRUE(login.OnTick());
    }
}

// A cancelled dialog's version look is stopped, not left to run on the settings the window may
// change meanwhile; the next dialog's look starts uncancelled. A look that has ended is left
// alone.
TEST(LoginLogic, CancelStopsTheVersionLookStillRunning) {
    PlayedWorker w;
    LoginLogic first(w);
    first.OnOpen();
    first.OnCancel();
    EXPECT_TRUE(w.CancelRequested());

    Finish(w, RESULT_FAILED);
    LoginLogic second(w);
    second.OnOpen();
    EXPECT_TRUE(IsPending<GetVersion>(w));
    EXPECT_FALSE(w.CancelRequested());
    Finish(w, RESULT_SUCCEEDED);
    EXPECT_TRUE(second.OnTick());
    second.OnCancel();
    EXPECT_FALSE(w.CancelRequested());
}

}  // namespace
}  // namespace vlm

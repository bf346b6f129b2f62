/*
 * Tests SelectFolderLogic against a PlayedWorker whose command results the test scripts. OnOpen
 * posts a login check, unless an earlier command is still running. Each OnTick reads the worker's
 * finished command and decides the next step: post the folder list request, show the parsed tree,
 * report a refusal, or close. OnOk then either writes the chosen folder into the worker or asks
 * for the dialog to be shown again.
 */
#include "ui_logic/select_folder_logic.h"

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

// Each entry is a leading number and colon, a name, a tab, and either a folder id or the words
// NOACCESS or VIEW. Each entry ends in a NUL, and a second NUL ends the list.
const std::string kList = std::string("0:My Files\t100") + '\0' + "1:Work\t101" + '\0' +
                          "2:Old\tNOACCESS" + '\0' + "3:Older\t102" + '\0' + "1:Shared\tVIEW" +
                          '\0' + '\0';

// After the list reply, the first entry, My Files, is preselected. OK then targets its existing
// child, Work, named like the local folder's last part, with that entry's id, 101.
TEST(SelectFolderLogic, LoginThenListThenOkIntoExistingChild) {
    PlayedWorker w;
    SelectFolderLogic dlg(w, "localhost", {"/data/Work"});
    EXPECT_EQ(dlg.OnOpen(), "Local Folder: /data/Work");
    EXPECT_TRUE(IsPending<VerifyLogin>(w));

    w.SetStatusText("Verifying Login Id");
    auto view = dlg.OnTick();
    // While the login check runs, each tick relays the worker's status text and asks for no
    // action.
    EXPECT_EQ(view.status, "Verifying Login Id");
    EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);

    FinishWithConclusion(w, RESULT_SUCCEEDED, "successful login", "Login Verification Complete");
    view = dlg.OnTick();
    // A successful conclusion marks the login verified and posts the folder list request in the
    // same tick.
    EXPECT_TRUE(w.IsLoginVerified());
    EXPECT_TRUE(IsPending<FolderList>(w));
    EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);

    CommandResult listed;
    listed.resultText = kList;
    Finish(w, RESULT_SUCCEEDED, "Folder list retrieved from localhost", listed);
    view = dlg.OnTick();
    ASSERT_EQ(view.action, SelectFolderTickView::Action::kShowTree);
    ASSERT_NE(dlg.Tree(), nullptr);
    EXPECT_EQ(dlg.Selected()->name, "My Files");  // preselected
    EXPECT_EQ(dlg.DestPath(), "My Files");
    // Once the tree has been shown, a further tick reports nothing new.
    EXPECT_EQ(dlg.OnTick().action, SelectFolderTickView::Action::kNone);

    const SelectFolderOk ok = dlg.OnOk();
    EXPECT_FALSE(ok.reopen);
    EXPECT_EQ(w.Folder().folderName, "Work");
    EXPECT_EQ(w.Folder().destFolderId, "101");
}

// Plays the worker through an accepted login and a folder list reply; returns the tick's action.
SelectFolderTickView::Action AcceptLoginAndList(PlayedWorker& w, SelectFolderLogic& dlg,
                                                const std::optional<std::string>& list) {
    // The first tick turns the login conclusion into a folder list request; the second reads the
    // list reply.
    FinishWithConclusion(w, RESULT_SUCCEEDED, "Successful");
    dlg.OnTick();
    CommandResult listed;
    // A nullopt list stands for a reply that carried no text at all.
    listed.resultText = list;
    Finish(w, RESULT_SUCCEEDED, "", listed);
    return dlg.OnTick().action;
}

// Two cases end with reopen set and no folder written to the worker: the view-only Shared entry is
// selected, or the list holds nothing.
TEST(SelectFolderLogic, OkOnViewOnlyOrNothingAsksAgain) {
    for (const bool viewOnly : {true, false}) {
        PlayedWorker w;
        SelectFolderLogic dlg(w, "localhost", {"/data/Work"});
        dlg.OnOpen();
        // A single NUL is a list that ends before any entry.
        AcceptLoginAndList(w, dlg, viewOnly ? kList : std::string(1, '\0'));
        if (viewOnly) {
            const FolderNode* shared = nullptr;
            for (const auto& n : dlg.Tree()->Nodes()) {
                if (n->name == "Shared") shared = n.get();
            }
            dlg.OnSelectionChanged(shared);
            // The destination path joins the parent and child names with a backslash.
            EXPECT_EQ(dlg.DestPath(), "MyFiles\\Shared");
        }
        const SelectFolderOk ok = dlg.OnOk();
        EXPECT_TRUE(ok.reopen);
        EXPECT_TRUE(dlg.Reopen());
        EXPECT_EQ(ok.message, viewOnly ? kViewOnlyMessage : kNoDestinationMessage);
        EXPECT_FALSE(w.Folder().folderName.has_value());
    }
}

TEST(SelectFolderLogic, RefusalsAndFailures) {
    {  // refused login: message, and Retry sets reopen
        PlayedWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        // A succeeded command whose conclusion is not a success text counts as a refused login.
        // The message wraps it as "Error:  " with two spaces and a closing period.
        FinishWithConclusion(w, RESULT_SUCCEEDED, "Invalid login id or password");
        const auto view = dlg.OnTick();
        EXPECT_EQ(view.action, SelectFolderTickView::Action::kLoginRefused);
        EXPECT_EQ(view.message, "Error:  Invalid login id or password.");
        EXPECT_FALSE(w.IsLoginVerified());
        // Passing true (Retry) sets Reopen; later ticks ask for nothing more.
        dlg.OnLoginRefused(true);
        EXPECT_TRUE(dlg.Reopen());
        EXPECT_EQ(dlg.OnTick().action, SelectFolderTickView::Action::kNone);
    }
    {  // refused folder list: close without a message
        PlayedWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        FinishWithConclusion(w, RESULT_SUCCEEDED, "SUCCESSFUL");
        dlg.OnTick();
        // With the login accepted, a list command concluding "No folders" closes the dialog
        // without a message.
        FinishWithConclusion(w, RESULT_SUCCEEDED, "No folders");
        EXPECT_EQ(dlg.OnTick().action, SelectFolderTickView::Action::kCloseSilently);
    }
    {  // failed command: nothing more happens, the status stays
        PlayedWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        // A failed command gives no action, and its status text stays on show.
        Finish(w, RESULT_FAILED, "Connect to localhost failed. Retrying.");
        auto view = dlg.OnTick();
        EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);
        EXPECT_EQ(view.status, "Connect to localhost failed. Retrying.");
    }
    {  // missing list text: the parser's error becomes the status
        PlayedWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        // A reply without text still leads to the tree action. The parser's error only shows as
        // the status on the following tick.
        EXPECT_EQ(AcceptLoginAndList(w, dlg, std::nullopt),
                  SelectFolderTickView::Action::kShowTree);
        EXPECT_EQ(dlg.OnTick().status, "Invalid Folder List");
    }
}

// After a cancelled login or help download whose command still runs, the login check waits for
// it: the older command's end is never read as the check's answer (no tree, or a false refusal).
TEST(SelectFolderLogic, WaitsForACommandStillRunningBeforeItChecksTheLogin) {
    for (const WorkerCommand& earlier :
         {WorkerCommand(GetVersion{}), WorkerCommand(GetHelpFile{})}) {
        // The variant index names which earlier command this pass posted.
        SCOPED_TRACE(earlier.index());
        PlayedWorker w;
        w.Post(earlier);
        w.SetStatusText("Downloading");
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        // OnOpen leaves the earlier command in place instead of posting the login check over it.
        EXPECT_EQ(w.PendingCommand()->index(), earlier.index());
        // Until that command ends, the status says the dialog is waiting for the worker.
        EXPECT_EQ(dlg.OnTick().status, kWaitingForWorkerStatus);

        // The older command leaves no conclusion.
        Finish(w, RESULT_SUCCEEDED, "Get Version File Complete");
        // The earlier command's end is not taken as the login answer. The tick only posts
        // VerifyLogin, which puts the worker back to RESULT_BUSY.
        auto view = dlg.OnTick();
        EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);
        EXPECT_TRUE(IsPending<VerifyLogin>(w));
        EXPECT_EQ(w.Result(), RESULT_BUSY);
        EXPECT_EQ(AcceptLoginAndList(w, dlg, kList), SelectFolderTickView::Action::kShowTree);
    }
}

}  // namespace
}  // namespace vlm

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

const std::string kList = std::string("0:My Files\t100") + '\0' + "1:Work\t101" + '\0' +
                          "2:Old\tNOACCESS" + '\0' + "3:Older\t102" + '\0' + "1:Shared\tVIEW" +
                          '\0' + '\0';

TEST(SelectFolderLogic, LoginThenListThenOkIntoExistingChild) {
    CTransferWorker w;
    w.SetLocalFolder("/data/Work");
    SelectFolderLogic dlg(w, "localhost");
    EXPECT_EQ(dlg.OnOpen(), "Local Folder: /data/Work");
    EXPECT_EQ(w.command, CMD_VERIFY_LOGIN);

    w.SetStatusText("Verifying Login Id");
    auto view = dlg.OnTick();
    EXPECT_EQ(view.status, "Verifying Login Id");
    EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);

    w.file.conclusionText = "successful login";
    Finish(w, RESULT_SUCCEEDED, "Login Verification Complete");
    view = dlg.OnTick();
    EXPECT_TRUE(w.IsLoginVerified());
    EXPECT_EQ(w.command, CMD_FOLDER_LIST);
    EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);

    w.file.conclusionText.clear();
    w.resultText = kList;
    Finish(w, RESULT_SUCCEEDED, "Folder list retrieved from localhost");
    view = dlg.OnTick();
    ASSERT_EQ(view.action, SelectFolderTickView::Action::kShowTree);
    ASSERT_NE(dlg.Tree(), nullptr);
    EXPECT_EQ(dlg.Selected()->name, "My Files");  // preselected
    EXPECT_EQ(dlg.DestPath(), "My Files");
    EXPECT_EQ(dlg.OnTick().action, SelectFolderTickView::Action::kNone);

    const SelectFolderOk ok = dlg.OnOk();
    EXPECT_FALSE(ok.reopen);
    EXPECT_EQ(w.folderName, "Work");
    EXPECT_EQ(w.destFolderId, "101");
}

// Plays the worker through an accepted login and a folder list reply; returns the tick's action.
SelectFolderTickView::Action AcceptLoginAndList(CTransferWorker& w, SelectFolderLogic& dlg,
                                                const std::optional<std::string>& list) {
    w.file.conclusionText = "Successful";
    Finish(w, RESULT_SUCCEEDED);
    dlg.OnTick();
    w.file.conclusionText.clear();
    w.resultText = list;
    Finish(w, RESULT_SUCCEEDED);
    return dlg.OnTick().action;
}

TEST(SelectFolderLogic, OkOnViewOnlyOrNothingAsksAgain) {
    for (const bool viewOnly : {true, false}) {
        CTransferWorker w;
        w.SetLocalFolder("/data/Work");
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        AcceptLoginAndList(w, dlg, viewOnly ? kList : std::string(1, '\0'));
        if (viewOnly) {
            const FolderNode* shared = nullptr;
            for (const auto& n : dlg.Tree()->Nodes()) {
                if (n->name == "Shared") shared = n.get();
            }
            dlg.OnSelectionChanged(shared);
            EXPECT_EQ(dlg.DestPath(), "MyFiles\\Shared");
        }
        const SelectFolderOk ok = dlg.OnOk();
        EXPECT_TRUE(ok.reopen);
        EXPECT_TRUE(dlg.Reopen());
        EXPECT_EQ(ok.message, viewOnly ? kViewOnlyMessage : kNoDestinationMessage);
        EXPECT_FALSE(w.folderName.has_value());
    }
}

TEST(SelectFolderLogic, RefusalsAndFailures) {
    {  // refused login: message, and Retry sets reopen
        CTransferWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        w.file.conclusionText = "Invalid login id or password";
        Finish(w, RESULT_SUCCEEDED);
        const auto view = dlg.OnTick();
        EXPECT_EQ(view.action, SelectFolderTickView::Action::kLoginRefused);
        EXPECT_EQ(view.message, "Error:  Invalid login id or password.");
        EXPECT_FALSE(w.IsLoginVerified());
        dlg.OnLoginRefused(true);
        EXPECT_TRUE(dlg.Reopen());
        EXPECT_EQ(dlg.OnTick().action, SelectFolderTickView::Action::kNone);
    }
    {  // refused folder list: close without a message
        CTransferWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        w.file.conclusionText = "SUCCESSFUL";
        Finish(w, RESULT_SUCCEEDED);
        dlg.OnTick();
        w.file.conclusionText = "No folders";
        Finish(w, RESULT_SUCCEEDED);
        EXPECT_EQ(dlg.OnTick().action, SelectFolderTickView::Action::kCloseSilently);
    }
    {  // failed command: nothing more happens, the status stays
        CTransferWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        Finish(w, RESULT_FAILED, "Connect to localhost failed. Retrying.");
        auto view = dlg.OnTick();
        EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);
        EXPECT_EQ(view.status, "Connect to localhost failed. Retrying.");
    }
    {  // missing list text: the parser's error becomes the status
        CTransferWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        EXPECT_EQ(AcceptLoginAndList(w, dlg, std::nullopt),
                  SelectFolderTickView::Action::kShowTree);
        EXPECT_EQ(dlg.OnTick().status, "Invalid Folder List");
    }
}

// After a cancelled login or help download whose command still runs, the login check waits for
// it: the older command's end is never read as the check's answer (no tree, or a false refusal).
TEST(SelectFolderLogic, WaitsForACommandStillRunningBeforeItChecksTheLogin) {
    for (const TransferCommand earlier : {CMD_GET_VERSION, CMD_GET_HELP_FILE}) {
        SCOPED_TRACE(earlier);
        CTransferWorker w;
        w.command = earlier;
        w.result = RESULT_BUSY;
        w.SetStatusText("Downloading");
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        EXPECT_EQ(w.command, earlier);
        EXPECT_EQ(dlg.OnTick().status, kWaitingForWorkerStatus);

        w.file.conclusionText = "";  // what the older command leaves
        Finish(w, RESULT_SUCCEEDED, "Get Version File Complete");
        auto view = dlg.OnTick();
        EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);
        EXPECT_EQ(w.command, CMD_VERIFY_LOGIN);
        EXPECT_EQ(w.result, RESULT_BUSY);
        EXPECT_EQ(AcceptLoginAndList(w, dlg, kList), SelectFolderTickView::Action::kShowTree);
    }
}

}  // namespace
}  // namespace vlm

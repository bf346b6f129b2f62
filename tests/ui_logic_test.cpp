/*
 * These tests cover the dialog logic: the version-note rule, login, destination folder selection,
 * the upload dialog, the timestamp format and the Start Upload flow. Each test uses a
 * CTransferWorker with no thread. It writes the worker's command, result, status and data fields
 * by hand, then calls the logic's OnOpen, OnTick and OnOk. Several tests start with an older
 * command still busy on the worker. They check that the logic posts its own command only after
 * that one ends, and never reads the older command's end as its own answer. ScriptedDialogs
 * replays fixed dialog results so the Start Upload flow's order of dialogs can be checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui_logic/login_logic.h"
#include "ui_logic/results_log.h"
#include "ui_logic/select_folder_logic.h"
#include "ui_logic/selected_files.h"
#include "ui_logic/start_upload_flow.h"
#include "ui_logic/upload_logic.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

// The worker record without its thread: tests play the worker by writing its fields, exactly
// the snapshots the dialogs would see.
void Finish(CTransferWorker& w, TransferResult r, const std::string& status = "") {
    // Sets the end status and the result the way a finished command leaves them. Tests call it to
    // end both older commands and the logic's own.
    w.SetStatusText(status);
    w.result = r;
}

std::string ReadFile(const std::string& path) {
    // Read in binary so the CRLF line ends in the log are compared as written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(VersionNote, ShownOnlyForANewerReleaseWithANote) {
    const struct {
        int major, minor, build;
        bool hasNote, shown;
    } cases[] = {
        {1, 0, 1, true, false}, {1, 0, 0, true, false}, {1, 0, 2, true, true},
        {1, 1, 0, true, true},  {2, 0, 0, true, true},  {0, 1, 0, true, true},
        {2, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        // A missing note hides the note whatever the version, as the last case shows.
        const std::optional<std::string> note =
            c.hasNote ? std::optional<std::string>("new") : std::nullopt;
        EXPECT_EQ(ShouldShowVersionNote(c.major, c.minor, c.build, note), c.shown)
            << c.major << "." << c.minor << "." << c.build;
    }
}

TEST(LoginLogic, OkWaitsForTheVersionCheckAndCancelEmptiesTheFields) {
    CTransferWorker w;
    LoginLogic login(w);
    // OnOpen posts the version check at once, because the worker is idle, and shows the checking
    // status.
    login.OnOpen();
    EXPECT_EQ(w.command, CMD_GET_VERSION);
    EXPECT_EQ(login.Status(), kCheckingVersionStatus);
    EXPECT_FALSE(login.OnTick());
    EXPECT_TRUE(login.IsWaiting());
    w.versionMajor = 1;
    w.versionMinor = 2;
    w.versionBuild = 0;
    w.versionNote = "Version 1.2 is out";
    Finish(w, RESULT_SUCCEEDED);
    // OnTick reports the check's end only on the first tick that sees it; the next tick returns
    // false again.
    EXPECT_TRUE(login.OnTick());
    EXPECT_FALSE(login.OnTick());
    EXPECT_EQ(login.Status(), "");
    // OK returns the version note when there is one to show; Cancel then empties the id and
    // password fields.
    EXPECT_EQ(login.OnOk("me", "secret"), "Version 1.2 is out");
    EXPECT_EQ(login.LoginId(), "me");
    login.OnCancel();
    EXPECT_EQ(login.LoginId(), "");
    EXPECT_EQ(login.Password(), "");
}

// A failed check lets the login go on like success, but without a note: the version fields
// may still hold an earlier check's. The status says the check failed, and why.
TEST(LoginLogic, AFailedVersionCheckEndsTheWaitWithoutANote) {
    CTransferWorker w;
    w.versionMajor = 2;
    w.versionNote = "Version 2 is out";  // from an earlier check
    LoginLogic login(w);
    login.OnOpen();
    Finish(w, RESULT_FAILED, "The server did not answer");
    // A failed check still ends the wait. The status adds the worker's reason in parentheses, and
    // OK shows no note even though the version fields hold an earlier check's values.
    EXPECT_TRUE(login.OnTick());
    EXPECT_EQ(login.Status(),
              std::string(kVersionCheckFailedStatus) + " (The server did not answer)");
    EXPECT_EQ(login.OnOk("me", "secret"), std::nullopt);
    EXPECT_EQ(login.Password(), "secret");
}

// A dialog cancelled earlier may have left the worker busy: the check is posted only once that
// command has ended, and OK waits for the check itself, not for the older command.
TEST(LoginLogic, WaitsForACommandStillRunningBeforeItPosts) {
    // CMD_GET_VERSION is among the earlier commands, so the logic cannot tell its own check from
    // the older one by the command alone.
    for (const TransferCommand earlier : {CMD_GET_HELP_FILE, CMD_GET_VERSION, CMD_FOLDER_LIST}) {
        CTransferWorker w;
        w.command = earlier;
        w.result = RESULT_BUSY;
        LoginLogic login(w);
        login.OnOpen();
        // While the older command is busy, OnOpen leaves it in place and shows the waiting status.
        EXPECT_EQ(w.command, earlier);
        EXPECT_EQ(login.Status(), kWaitingForWorkerStatus);
        EXPECT_FALSE(login.OnTick());

        // That end only lets the check be posted: the command becomes CMD_GET_VERSION with result
        // RESULT_BUSY, and this tick still returns false.
        Finish(w, RESULT_SUCCEEDED);  // the older command's end does not let OK go
        EXPECT_FALSE(login.OnTick());
        EXPECT_EQ(w.command, CMD_GET_VERSION);
        EXPECT_EQ(w.result, RESULT_BUSY);
        EXPECT_EQ(login.Status(), kCheckingVersionStatus);
        EXPECT_FALSE(login.OnTick());

        Finish(w, RESULT_SUCCEEDED);
        EXPECT_TRUE(login.OnTick()) << earlier;
    }
}

// Five entries, each ending in NUL, with an extra NUL closing the list. The Shared entry carries
// VIEW, which the OK test turns into the view-only message.
const std::string kList = std::string("0:My Files\t100") + '\0' + "1:Work\t101" + '\0' +
                          "2:Old\tNOACCESS" + '\0' + "3:Older\t102" + '\0' + "1:Shared\tVIEW" +
                          '\0' + '\0';

TEST(SelectFolderLogic, LoginThenListThenOkIntoExistingChild) {
    CTransferWorker w;
    w.SetLocalFolder("/data/Work");
    SelectFolderLogic dlg(w, "localhost");
    // OnOpen returns the local folder line for the dialog and posts CMD_VERIFY_LOGIN.
    EXPECT_EQ(dlg.OnOpen(), "Local Folder: /data/Work");
    EXPECT_EQ(w.command, CMD_VERIFY_LOGIN);

    w.SetStatusText("Verifying Login Id");
    auto view = dlg.OnTick();
    EXPECT_EQ(view.status, "Verifying Login Id");
    EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);

    w.conclusionText = "successful login";
    // A success whose conclusion reads as a successful login marks the worker verified and posts
    // CMD_FOLDER_LIST on the same tick.
    Finish(w, RESULT_SUCCEEDED, "Login Verification Complete");
    view = dlg.OnTick();
    EXPECT_TRUE(w.IsLoginVerified());
    EXPECT_EQ(w.command, CMD_FOLDER_LIST);
    EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);

    w.conclusionText.clear();
    w.resultText = kList;
    Finish(w, RESULT_SUCCEEDED, "Folder list retrieved from localhost");
    view = dlg.OnTick();
    // The reply gives kShowTree once, with the first entry preselected; the next tick is kNone
    // again.
    ASSERT_EQ(view.action, SelectFolderTickView::Action::kShowTree);
    ASSERT_NE(dlg.Tree(), nullptr);
    EXPECT_EQ(dlg.Selected()->name, "My Files");  // preselected
    EXPECT_EQ(dlg.DestPath(), "My Files");
    EXPECT_EQ(dlg.OnTick().action, SelectFolderTickView::Action::kNone);

    // With My Files selected and the local folder /data/Work, OK takes the selection's existing
    // child Work and its id 101.
    const SelectFolderOk ok = dlg.OnOk();
    EXPECT_FALSE(ok.reopen);
    EXPECT_EQ(w.folderName, "Work");
    EXPECT_EQ(w.destFolderId, "101");
}

// Plays the worker through an accepted login and a folder list reply; returns the tick's action.
SelectFolderTickView::Action AcceptLoginAndList(CTransferWorker& w, SelectFolderLogic& dlg,
                                                const std::optional<std::string>& list) {
    // The conclusion is set before Finish so the tick reads it with the result.
    w.conclusionText = "Successful";
    Finish(w, RESULT_SUCCEEDED);
    dlg.OnTick();
    w.conclusionText.clear();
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
        // A single NUL is a list with no entries.
        AcceptLoginAndList(w, dlg, viewOnly ? kList : std::string(1, '\0'));
        if (viewOnly) {
            const FolderNode* shared = nullptr;
            for (const auto& n : dlg.Tree()->Nodes()) {
                if (n->name == "Shared") shared = n.get();
            }
            dlg.OnSelectionChanged(shared);
            // OK on a view-only folder, or with nothing to pick, asks for reopen with a message
            // and sets no folder name.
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
        w.conclusionText = "Invalid login id or password";
        Finish(w, RESULT_SUCCEEDED);
        const auto view = dlg.OnTick();
        EXPECT_EQ(view.action, SelectFolderTickView::Action::kLoginRefused);
        // The refusal message puts two spaces after "Error:" and a full stop after the conclusion.
        EXPECT_EQ(view.message, "Error:  Invalid login id or password.");
        EXPECT_FALSE(w.IsLoginVerified());
        // Choosing Retry on the refusal marks the dialog for reopening, and later ticks do
        // nothing.
        dlg.OnLoginRefused(true);
        EXPECT_TRUE(dlg.Reopen());
        EXPECT_EQ(dlg.OnTick().action, SelectFolderTickView::Action::kNone);
    }
    {  // refused folder list: close without a message
        CTransferWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        // A conclusion in upper case still counts as a successful login.
        w.conclusionText = "SUCCESSFUL";
        Finish(w, RESULT_SUCCEEDED);
        dlg.OnTick();
        w.conclusionText = "No folders";
        Finish(w, RESULT_SUCCEEDED);
        // A conclusion other than a list, after a verified login, closes the dialog without a
        // message.
        EXPECT_EQ(dlg.OnTick().action, SelectFolderTickView::Action::kCloseSilently);
    }
    {  // failed command: nothing more happens, the status stays
        CTransferWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        Finish(w, RESULT_FAILED, "Connect to localhost failed. Retrying.");
        auto view = dlg.OnTick();
        EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone);
        // A failed command leaves the worker's status shown and posts nothing new.
        EXPECT_EQ(view.status, "Connect to localhost failed. Retrying.");
    }
    {  // missing list text: the parser's error becomes the status
        CTransferWorker w;
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        // A missing list still shows the tree. The parser's error appears as the status on the
        // next tick.
        EXPECT_EQ(AcceptLoginAndList(w, dlg, std::nullopt),
                  SelectFolderTickView::Action::kShowTree);
        EXPECT_EQ(dlg.OnTick().status, "Invalid Folder List");
    }
}

// After a cancelled login or help download whose command still runs, the login check waits for
// it: the older command's end is never read as the check's answer (no tree, or a false refusal).
TEST(SelectFolderLogic, WaitsForACommandStillRunningBeforeItChecksTheLogin) {
    for (const TransferCommand earlier : {CMD_GET_VERSION, CMD_GET_HELP_FILE}) {
        CTransferWorker w;
        w.command = earlier;
        w.result = RESULT_BUSY;
        w.SetStatusText("Downloading");
        SelectFolderLogic dlg(w, "localhost");
        dlg.OnOpen();
        EXPECT_EQ(w.command, earlier);
        EXPECT_EQ(dlg.OnTick().status, kWaitingForWorkerStatus);

        // An empty conclusion here would read as a refusal if it were taken as the login check's
        // answer.
        w.conclusionText = "";  // what the older command leaves
        Finish(w, RESULT_SUCCEEDED, "Get Version File Complete");
        auto view = dlg.OnTick();
        EXPECT_EQ(view.action, SelectFolderTickView::Action::kNone) << earlier;
        // The older command's end only lets the login check be posted, and the action stays kNone.
        EXPECT_EQ(w.command, CMD_VERIFY_LOGIN);
        EXPECT_EQ(w.result, RESULT_BUSY);
        EXPECT_EQ(AcceptLoginAndList(w, dlg, kList), SelectFolderTickView::Action::kShowTree);
    }
}

class UploadLogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vlm-upload-XXXXXX";
        // mkdtemp replaces the XXXXXX in tmpl in place, giving each test its own folder, which
        // TearDown removes.
        dir_ = ::mkdtemp(tmpl);
        logPath_ = dir_ + "/logs/" + kResultsLogName;
        worker_.SetLocalFolder("/data/Work");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the progress fields under the worker's lock, as the worker thread would.
    void Progress(int processed, int inFolder, int total, int done, const char* name) {
        std::lock_guard<std::mutex> guard(worker_.lock);
        worker_.filesProcessed = processed;
        worker_.filesInFolder = inFolder;
        worker_.progressTotal = total;
        worker_.progressDone = done;
        worker_.currentFileName = name;
    }

    std::string dir_, logPath_;
    CTransferWorker worker_;
};

TEST_F(UploadLogicTest, TickMirrorsProgressAndTheEndWritesLogAndServerLog) {
    UploadLogic dlg(worker_, logPath_);
    dlg.OnOpen();
    EXPECT_EQ(worker_.command, CMD_UPLOAD);
    EXPECT_NE(worker_.resultsLog, nullptr);

    // Nothing processed yet: empty file name, no bar change.
    worker_.SetStatusText("Getting local file list.");
    auto view = dlg.OnTick();
    EXPECT_EQ(view.fileName, "");
    EXPECT_FALSE(view.newRange);

    // First file, 10000 bytes: five steps.
    worker_.foldersProcessed = 1;
    Progress(1, 3, 5, 0, "a.txt");
    worker_.SetStatusText("Uploading File");
    view = dlg.OnTick();
    EXPECT_EQ(view.newRange, 5);
    EXPECT_EQ(view.fileName, "a.txt");
    EXPECT_EQ(*view.summary,
              "Uploading local folder\r\n /data/Work\r\nNew files uploaded 0\r\n"
              "Existing files updated 0\r\nExisting files matched 0\r\n"
              "Uploading file 1 of 3\r\nUploading File\r\n");
    Progress(1, 3, 5, 3, "a.txt");
    EXPECT_EQ(dlg.OnTick().steps, 3);
    Progress(1, 3, 5, 5, "a.txt");
    view = dlg.OnTick();
    EXPECT_EQ(view.steps, 2);
    EXPECT_FALSE(view.summary);  // same file: the box is left alone

    // A file whose total is not known yet only resets the bar, and is looked at again.
    Progress(2, 3, 0, 0, "empty.txt");
    view = dlg.OnTick();
    EXPECT_TRUE(view.resetBar);
    EXPECT_FALSE(view.newRange);
    Progress(2, 3, 1, 0, "empty.txt");
    EXPECT_EQ(dlg.OnTick().newRange, 1);

    // The end: summary and end line in the log, closed, summary posted to the server's log.
    {
        std::lock_guard<std::mutex> guard(worker_.lock);
        worker_.newCount = 2;
        worker_.matchedCount = 1;
    }
    Finish(worker_, RESULT_SUCCEEDED, "Processing local file list complete");
    view = dlg.OnTick();
    EXPECT_FALSE(view.finished);  // waits for the server's log first
    EXPECT_EQ(view.fileName, "");
    EXPECT_EQ(worker_.command, CMD_WRITE_LOG);
    EXPECT_EQ(worker_.resultsLog, nullptr);
    EXPECT_FALSE(dlg.LogIsOpen());
    EXPECT_NE(worker_.logText->find("New files uploaded 2  Existing files updated 0"),
              std::string::npos);
    EXPECT_FALSE(dlg.OnTick().finished);
    Finish(worker_, RESULT_SUCCEEDED, "Write Log complete");
    view = dlg.OnTick();
    EXPECT_TRUE(view.finished);
    EXPECT_TRUE(view.succeeded);  // the upload's outcome, not the log's
    EXPECT_TRUE(view.resetBar);
    EXPECT_NE(view.summary->find("Write Log complete"), std::string::npos);

    const std::string log = ReadFile(logPath_);
    EXPECT_EQ(log.rfind("Start upload processing ", 0), 0u);
    // The log also gets a per-folder line built from the folder path and the files-in-folder
    // count, 3 here.
    EXPECT_NE(log.find("\nFolder /data/Work uploading 3 files\n"), std::string::npos);
    EXPECT_NE(log.find("Uploading local folder\r\n /data/Work\r\nNew files uploaded 2\r\n"
                       "Existing files updated 0\r\nExisting files matched 1\r\n"
                       "Processing local file list complete\r\nEnd upload processing "),
              std::string::npos);
}

TEST_F(UploadLogicTest, FailedUploadStillLogsAndSelectedFilesChangeTheHeading) {
    worker_.SetSelectedFiles(std::make_unique<SelectedFileNode>("a.txt"));
    UploadLogic dlg(worker_, logPath_);
    dlg.OnOpen();
    Finish(worker_, RESULT_FAILED, "Uploading File");
    auto view = dlg.OnTick();
    EXPECT_EQ(view.summary->rfind("Uploading selected files in local folder\r\n", 0), 0u);
    Finish(worker_, RESULT_SUCCEEDED, "Write Log complete");
    view = dlg.OnTick();
    EXPECT_TRUE(view.finished);
    EXPECT_FALSE(view.succeeded);
    EXPECT_NE(ReadFile(logPath_).find("End upload processing"), std::string::npos);
}

TEST_F(UploadLogicTest, WithoutALogTheUploadRunsAndNothingGoesToTheServerLog) {
    UploadLogic dlg(worker_, "/proc/no-such-folder/" + std::string(kResultsLogName));
    dlg.OnOpen();
    EXPECT_NE(dlg.LogError(), 0);
    EXPECT_EQ(worker_.command, CMD_UPLOAD);
    Finish(worker_, RESULT_SUCCEEDED, "done");
    // The command is cleared by hand after the end, so any command posted by the tick would show
    // here; it stays CMD_NONE.
    worker_.command = CMD_NONE;
    const auto view = dlg.OnTick();
    EXPECT_TRUE(view.finished);
    EXPECT_EQ(worker_.command, CMD_NONE);
}

TEST_F(UploadLogicTest, CancelClosesTheLogOnlyOnceTheWorkerHasStopped) {
    UploadLogic dlg(worker_, logPath_);
    dlg.OnOpen();
    Progress(1, 2, 4, 1, "a.txt");
    dlg.OnTick();
    EXPECT_FALSE(dlg.OnCancel());
    EXPECT_TRUE(worker_.cancelRequested);
    worker_.SetStatusText("Computing digest of a.txt");
    const UploadTickView view = dlg.OnTick();
    EXPECT_FALSE(view.closeDialog);
    ASSERT_TRUE(view.summary);
    EXPECT_NE(view.summary->find("\r\nCancelling...\r\nComputing digest of a.txt\r\n"),
              std::string::npos)
        << *view.summary;
    EXPECT_TRUE(dlg.LogIsOpen());
    // The worker writes its own line into the still-open log before it ends; the cancel line
    // follows it at close.
    EXPECT_TRUE(worker_.WriteResultsLog("Unable to open file b.txt 2\n"));  // the worker's line
    Finish(worker_, RESULT_SUCCEEDED);
    EXPECT_TRUE(dlg.OnTick().closeDialog);
    EXPECT_FALSE(dlg.LogIsOpen());
    EXPECT_EQ(worker_.resultsLog, nullptr);
    const std::string log = ReadFile(logPath_);
    EXPECT_NE(log.find("Unable to open file b.txt 2\nProcess canceled with Cancel Button\n"),
              std::string::npos);
    EXPECT_EQ(log.find("End upload processing"), std::string::npos);
}

TEST(FormatTimestamp, CalendarTextWithoutLineEnd) {
    const std::string stamp = FormatTimestamp();
    // The calendar layout of asctime without its newline is 24 characters, with a space after the
    // weekday and a colon after the hour.
    ASSERT_EQ(stamp.size(), 24u) << stamp;
    EXPECT_EQ(stamp[3], ' ');
    EXPECT_EQ(stamp[13], ':');
}

// Scripted dialogs for the Start Upload flow.
class ScriptedDialogs : public UploadDialogs {
public:
    std::deque<LoginDialogResult> logins;
    std::deque<SelectFolderDialogResult> destinations;
    // One letter per dialog shown (L, D or U), so a whole pass can be compared as a single string.
    std::string shown;  // L, D, U in the order shown
    std::vector<std::string> messages;
    // The selected files the worker held at each destination dialog.
    std::vector<std::vector<std::string>> selections;

    LoginDialogResult RunLogin(CTransferWorker&) override {
        shown += 'L';
        auto r = logins.front();
        logins.pop_front();
        return r;
    }
    SelectFolderDialogResult RunSelectFolder(CTransferWorker& w) override {
        shown += 'D';
        // The worker's selected files are recorded each time the destination dialog opens, to
        // check that every pass keeps the same files.
        selections.push_back(SelectedFileNames(w.GetSelectedFiles()));
        auto r = destinations.front();
        destinations.pop_front();
        return r;
    }
    void RunUpload(CTransferWorker&) override { shown += 'U'; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

TEST(StartUploadFlow, PassTable) {
    using O = DialogOutcome;
    // Cancel is a default result. "empty" has an OK outcome but no password, which the flow
    // answers by showing the login again.
    const LoginDialogResult ok{O::kOk, "me", "pw"}, empty{O::kOk, "me", ""}, cancel{};
    const struct {
        const char* name;
        bool verifiedBefore;
        std::deque<LoginDialogResult> logins;
        std::deque<SelectFolderDialogResult> destinations;
        const char* shown;
        bool verifiedAfter;
    } cases[] = {
        {"login, destination, upload", false, {ok}, {{O::kOk, false}}, "LDU", true},
        {"login cancel", false, {cancel}, {}, "L", false},
        {"empty field asks again", false, {empty, cancel}, {}, "LL", false},
        {"destination reopen without new login", false, {ok},
         {{O::kOk, true}, {O::kOk, false}}, "LDDU", true},
        {"destination cancel", false, {ok}, {{O::kCancel, false}}, "LD", false},
        {"refused login, retry shows the login again", false, {ok, cancel},
         {{O::kCancel, true}}, "LDL", false},
        {"refused login after a completed destination shows the destination again", false,
         {ok}, {{O::kOk, true}, {O::kCancel, true}, {O::kCancel, false}}, "LDDD", true},
        {"verified login skips the login dialog", true, {}, {{O::kOk, false}}, "DU", true},
    };
    for (const auto& c : cases) {
        CTransferWorker w;
        if (c.verifiedBefore) {
            w.SetCredentials("me", "pw");
            w.SetLoginVerified();
        }
        StartUploadFlow flow(w);
        ScriptedDialogs dialogs;
        dialogs.logins = c.logins;
        dialogs.destinations = c.destinations;
        // The selection b.txt, a.txt is passed in this order, and every destination dialog must
        // see it unchanged.
        flow.Run(dialogs, MakeSelectedFiles({"b.txt", "a.txt"}), "/data/Work");
        EXPECT_EQ(dialogs.shown, c.shown) << c.name;
        EXPECT_EQ(w.IsLoginVerified(), c.verifiedAfter) << c.name;
        EXPECT_TRUE(dialogs.messages.empty()) << c.name;
        // Every pass uploads the same files in the same order.
        for (const auto& names : dialogs.selections)
            EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "a.txt"})) << c.name;
    }
}

// Cancelling the first login leaves the earlier credentials and an empty selection on the worker.
TEST(StartUploadFlow, LoginCancelLeavesTheWorkerUntouched) {
    CTransferWorker w;
    w.SetCredentials("old", "pw");
    StartUploadFlow flow(w);
    ScriptedDialogs dialogs;
    dialogs.logins = {LoginDialogResult{}};
    flow.Run(dialogs, nullptr, "/data");
    EXPECT_EQ(w.loginId, "old");
    EXPECT_EQ(w.GetSelectedFiles(), nullptr);
}

// Without a chosen folder nothing is uploaded, whatever the process's current directory: the
// user is asked to choose one, and the worker is left as it was.
TEST(StartUploadFlow, WithoutAChosenFolderItAsksForOneAndDoesNothingElse) {
    for (const bool verified : {false, true}) {
        CTransferWorker w;
        if (verified) {
            w.SetCredentials("me", "pw");
            w.SetLoginVerified();
        }
        StartUploadFlow flow(w);
        ScriptedDialogs dialogs;
        // With no folder, not even the login dialog appears, whether or not the login was
        // verified: only the message is shown, and the worker keeps no files, no folder and no
        // command.
        flow.Run(dialogs, MakeSelectedFiles({"a.txt"}), std::nullopt);
        EXPECT_EQ(dialogs.shown, "");
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{kChooseFolderMessage});
        EXPECT_EQ(w.GetSelectedFiles(), nullptr);
        EXPECT_FALSE(w.localFolder);
        EXPECT_EQ(w.IsLoginVerified(), verified);
        EXPECT_EQ(w.command, CMD_NONE);
    }
}

}  // namespace
}  // namespace vlm

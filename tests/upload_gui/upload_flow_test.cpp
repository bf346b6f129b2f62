// Start Upload in the real main window under Xvfb, against vlm-server with its demo account:
// login, destination and upload dialogs as a user goes through them.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "dialog_script.h"
#include "gui/app/command_ids.h"
#include "gui/app/main_frame.h"
#include "gui/controls/percent_progress_ctrl.h"
#include "gui/controls/tree_ctrl_ex.h"
#include "gui/dialogs/login_dialog.h"
#include "gui/dialogs/select_folder_dialog.h"
#include "gui/dialogs/upload_dialog.h"
#include "gui/explorer/file_list_view.h"
#include "gui/explorer/file_name_text.h"
#include "gui/explorer/folder_tree_view.h"
#include "gui/wx_test_support.h"
#include "platform/fs_path.h"
#include "platform/profile_strings.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"
#include "support/server_process.h"
#include "ui_logic/drop_plan.h"
#include "ui_logic/results_log.h"
#include "ui_logic/simultaneous_transfers_logic.h"
#include "ui_logic/start_upload_flow.h"
#include "ui_logic/startup_tip_logic.h"
#include "worker/selected_files.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using namespace std::chrono_literals;
using test::Button;
using test::DialogScript;
using test::Press;
using test::Screenshot;
using test::Step;
using test::WaitForEnabled;

// Upper bound for every wait on the upload dialog's OK button, shared by FinishUpload, the look
// callbacks and the subfolder test's polling loop.
constexpr auto kUploadLimit = 60s;  // only a hang takes this long

// Collects the direct children of `parent` in the order the tree shows them. It asks for the first
// child, then follows siblings until an item is no longer valid, so a leaf or an unexpanded item
// gives an empty vector. A default TreeViewItem stands for the tree's invisible root.
std::vector<TreeViewItem> Children(const ItemTreeView& tree, TreeViewItem parent) {
    std::vector<TreeViewItem> children;
    for (auto child = tree.GetFirstChild(parent); child.IsOk();
         child = tree.GetNextSibling(child)) {
        children.push_back(child);
    }
    return children;
}

// Returns the first child whose text matches exactly, so with duplicate names the earlier one
// wins. With no match it returns a default item, whose IsOk() the callers check.
TreeViewItem ChildNamed(const ItemTreeView& tree, TreeViewItem parent, const wxString& text) {
    for (const auto& child : Children(tree, parent)) {
        if (tree.GetItemText(child) == text) return child;
    }
    return {};
}

// The children's texts in display order, as UTF-8, so a comparison with Texts also checks their
// order, e.g. {"Work", "Shared"}.
Texts ChildTexts(const ItemTreeView& tree, TreeViewItem parent) {
    Texts texts;
    for (const auto& child : Children(tree, parent)) {
        texts.push_back(tree.GetItemText(child).utf8_string());
    }
    return texts;
}

// Reads the text control with id 1016 in the destination dialog; the tests expect it to read
// "Local Folder: " followed by the local path.
wxString LocalFolderLine(CSelectFolderDlg& destination) {
    return dynamic_cast<wxTextCtrl*>(destination.FindWindow(1016))->GetValue();
}

// Types the login once the version check has let OK go, and confirms it.
Step LogIn(const std::string& id, const std::string& password, const char* screenshot = nullptr) {
    // The step runs later, when the login dialog shows up, so everything it uses is captured by
    // value. `screenshot` is captured as a pointer, so it must point at text that lasts until
    // then, such as a literal.
    return [=](wxDialog& dialog) {
        auto& login = dynamic_cast<CLoginDlg&>(dialog);
        ASSERT_TRUE(WaitForEnabled(login, wxID_OK));
        login.LoginIdField().SetValue(id);
        login.PasswordField().SetValue(password);
        if (screenshot) Screenshot(login, screenshot);
        Press(login, wxID_OK);
    };
}

// Picks the folder at `path` (item texts from the top) once the list is shown, and confirms.
Step ChooseDestination(Texts path, std::function<void(CSelectFolderDlg&)> look = {}) {
    // `path` and `look` are copied into the step, because the dialog it acts on opens after this
    // call has returned.
    return [=](wxDialog& dialog) {
        auto& destination = dynamic_cast<CSelectFolderDlg&>(dialog);
        ASSERT_TRUE(WaitForEnabled(destination, wxID_OK));
        CTreeCtrlEx& tree = destination.FolderTreeControl();
        TreeViewItem item;  // the tree's invisible root
        // Descends one level per text. For {"My Files", "Work"} it goes root → "My Files" →
        // "Work". The assertion stops the step at the first name that is missing and streams that
        // name.
        for (const auto& text : path) {
            item = ChildNamed(tree, item, text);
            ASSERT_TRUE(item.IsOk()) << text;
        }
        // The item is selected before `look` runs, so the callback sees the dialog as it will be
        // confirmed.
        tree.SelectItem(item);
        if (look) look(destination);
        Press(destination, wxID_OK);
    };
}

// Waits for the end of the upload and confirms it; `look` sees the dialog on the way.
Step FinishUpload(std::function<void(CUploadDlg&)> look = {}) {
    // `look` runs before the wait for OK. It can therefore watch the dialog while the upload is
    // still under way, as the subfolder test does by polling inside it.
    return [=](wxDialog& dialog) {
        auto& upload = dynamic_cast<CUploadDlg&>(dialog);
        if (look) look(upload);
        ASSERT_TRUE(WaitForEnabled(upload, wxID_OK, kUploadLimit));
        Press(upload, wxID_OK);
    };
}

// Server options that start vlm-server with its demo account, whose "demo" login every test here
// uses.
test::ServerProcessOptions DemoAccount() {
    test::ServerProcessOptions options;
    options.extraArgs = {"--demo"};
    return options;
}

// A private profile and data folder, vlm-server with its demo account, and a local folder
// Sample whose parent the folder tree opens at start.
class UploadFlow : public ::testing::Test {
protected:
    // The files are written before any window opens, with sizes 5000, 300000, 0 and 14 bytes. The
    // zero-length one makes the worker report "has no length" and is never stored. LastPath points
    // at the temporary folder, so the folder tree opens on Sample's parent.
    UploadFlow() {
        files_.File("Sample/report.txt", 5000);
        files_.File("Sample/photo.bin", 300000);
        files_.File("Sample/empty.txt", 0);
        files_.File("Sample/Notes/monday.txt", 14);
        EXPECT_EQ(WriteProfileString("LastPath", files_.path()), 0);
        EXPECT_EQ(WriteProfileString(kShowStartKey, kShowStartOff), 0);
    }
    // Close(true) cannot be vetoed. Pumping until no top-level window is left means the next test,
    // and the window count Drop waits for, start from nothing.
    ~UploadFlow() override {
        for (wxWindow* window : wxTopLevelWindows) window->Close(true);
        EXPECT_TRUE(test::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    // The main window, opened at the folder "LastPath" names.
    static CMainFrame& Open() {
        // Create comes before Show. EXPECT rather than ASSERT is used because the function must
        // still return a frame.
        auto* frame = new CMainFrame(test::ApplicationWorker());
        EXPECT_TRUE(frame->Create());
        frame->Show();
        EXPECT_TRUE(test::PumpUntil([frame] { return frame->IsShownOnScreen(); }));
        return *frame;
    }
    // The main window with the folder Sample chosen in its folder tree.
    CMainFrame& OpenAtSample() {
        CMainFrame& frame = Open();
        CLeftView& tree = *frame.GetFolderTree();
        // At start the selection is the LastPath folder; it is expanded so that its child Sample
        // exists in the tree before the search.
        const TreeViewItem parent = tree.GetSelection();
        tree.Expand(parent);
        const TreeViewItem sample = ChildNamed(tree, parent, "Sample");
        EXPECT_TRUE(sample.IsOk());
        tree.SelectItem(sample);
        // Choosing a folder in the tree changes the process's current directory. The wait makes
        // sure the choice has taken effect before a test starts an upload.
        EXPECT_TRUE(test::PumpUntil([this] { return fs::current_path() == sample_; }));
        return frame;
    }
    static void StartUpload(CMainFrame& frame) {
        wxCommandEvent command(wxEVT_MENU, ID_START_UPLOAD);
        // The menu command is handled inside this call, and each modal dialog it opens runs its
        // own loop. So when StartUpload returns, the whole script has played and can be checked.
        frame.ProcessWindowEvent(command);
    }
    std::optional<std::string> Stored(const std::string& folder, const std::string& name) const {
        // Gives nullopt when the server holds no such file. Folders are written with backslashes,
        // as "My Files\\Work".
        return server_.StoredFile("demo", folder, name);
    }

    // Members are built in the order declared. server_ must come before the two ScopedEnv that
    // read its addresses, and they are destroyed in reverse order, so the environment is restored
    // before the server stops.
    test::ProfileSandbox sandbox_;
    test::ServerProcess server_{DemoAccount()};
    test::ScopedEnv serverAddress_{"VELLUMOR_SERVER", server_.uploadAddress().c_str()};
    test::ScopedEnv webHost_{"VELLUMOR_WEB_HOST", server_.webAddress().c_str()};
    test::ScopedEnv domain_{"VELLUMOR_DOMAIN", "localhost"};
    test::TempFolder files_;
    // Declared after files_ so that the folder already exists when this path is formed from it.
    const fs::path sample_ = files_ / "Sample";
};

TEST_F(UploadFlow, AFolderGoesUpThroughTheThreeDialogsAndTheNextUploadSkipsTheLogin) {
    CMainFrame& frame = OpenAtSample();
    {
        DialogScript script({
            LogIn("demo", "demo", "login_dialog.png"),
            ChooseDestination({"My Files", "Work"},
                              [this](CSelectFolderDlg& destination) {
                                  CTreeCtrlEx& tree = destination.FolderTreeControl();
                                  // An empty item is the invisible root, so this finds the top
                                  // folder.
                                  const auto top = ChildNamed(tree, {}, "My Files");
                                  // Private has no access: neither it nor Deep below is shown.
                                  EXPECT_EQ(ChildTexts(tree, {}), Texts{"My Files"});
                                  EXPECT_EQ(ChildTexts(tree, top), (Texts{"Work", "Shared"}));
                                  const auto shared = ChildNamed(tree, top, "Shared");
                                  // Shared is drawn bold and red and has a LookUp entry; Work,
                                  // checked below, has none.
                                  EXPECT_TRUE(tree.IsBold(shared));
                                  ASSERT_NE(tree.LookUp(shared), nullptr);
                                  EXPECT_EQ(tree.GetItemTextColour(shared), *wxRED);
                                  EXPECT_EQ(tree.LookUp(ChildNamed(tree, top, "Work")), nullptr);
                                  EXPECT_EQ(LocalFolderLine(destination),
                                            "Local Folder: " + FileNameToText(sample_.string()));
                                  Screenshot(destination, "select_folder_dialog.png");
                              }),
            FinishUpload([](CUploadDlg& upload) {
                EXPECT_TRUE(WaitForEnabled(upload, wxID_OK, kUploadLimit));
                // At the end OK is enabled but is not the default button.
                EXPECT_NE(upload.GetDefaultItem(), &Button(upload, wxID_OK));
                Screenshot(upload, "upload_dialog_finished.png");
                EXPECT_NE(upload.SummaryBox().GetValue().Find("New files uploaded 3"), wxNOT_FOUND);
                // Once the run is over, the per-file bar is back at zero and the file name field
                // is empty.
                EXPECT_EQ(upload.ProgressBar().GetPos(), 0);
                EXPECT_EQ(upload.FileNameField().GetValue(), "");
            }),
        });
        StartUpload(frame);
        // Dialog titles are recorded in the order the dialogs opened.
        EXPECT_EQ(script.Dialogs(), (Texts{"Enter Login ID and Password",
                                           "Select Destination Folder", "Uploading Files"}));
        // The empty file's message comes from the worker thread, over the upload dialog.
        EXPECT_EQ(script.Messages(),
                  (Texts{" File empty.txt has no length", "Processing Complete"}));
    }

    // Work is not named like the local folder: the upload made Sample under it.
    EXPECT_EQ(Stored("My Files\\Work\\Sample", "report.txt"), std::string(5000, 'x'));
    EXPECT_EQ(Stored("My Files\\Work\\Sample", "photo.bin"), std::string(300000, 'x'));
    EXPECT_EQ(Stored("My Files\\Work\\Sample\\Notes", "monday.txt"), std::string(14, 'x'));
    // The zero-length file is reported but never reaches the server.
    EXPECT_FALSE(Stored("My Files\\Work\\Sample", "empty.txt"));

    const std::string log = test::ReadFileBytes(DefaultResultsLogPath());
    EXPECT_EQ(log.rfind("Start upload processing ", 0), 0u) << log;
    EXPECT_NE(log.find(" File empty.txt has no length\n"), std::string::npos) << log;
    // The summary block uses "\r\n" line ends, while other lines of the log end in "\n".
    const std::string summary = "Uploading local folder\r\n " + sample_.string() +
                                "\r\nNew files uploaded 3\r\nExisting files updated 0\r\n"
                                "Existing files matched 0\r\n";
    EXPECT_NE(log.find(summary), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nEnd upload processing "), std::string::npos) << log;
    // The server's own log for the account; its last entry carries the same count as the client's
    // summary.
    const Texts serverLog = server_.AccountLog("demo");
    ASSERT_FALSE(serverLog.empty());
    EXPECT_NE(serverLog.back().find("New files uploaded 3"), std::string::npos);

    // Once more with one file chosen in the file list: no login, and the chosen folder itself is
    // the target whatever its name.
    CDriveExplorerView& files = *frame.GetFileListView();
    // Finds report.txt by its text in the name column and selects only that row. If it is absent,
    // the assertion below fails.
    for (size_t row = 0; row < files.Model().RowCount(); ++row) {
        if (files.Model().TextAt(row, 0) == "report.txt")
            files.ReportList().ShowSelection({row}, row);
    }
    ASSERT_EQ(test::CollectedNames(files), Texts{"report.txt"});
    {
        // No login step: the login verified in the first run still holds for this frame's worker,
        // so a login dialog here would break the Dialogs() check.
        DialogScript script({ChooseDestination({"My Files", "Work"}), FinishUpload()});
        StartUpload(frame);
        EXPECT_EQ(script.Dialogs(), (Texts{"Select Destination Folder", "Uploading Files"}));
        EXPECT_EQ(script.Messages(), Texts{"Processing Complete"});
    }
    // With files selected, they land directly in the chosen folder and no Sample folder is made
    // under it.
    EXPECT_EQ(Stored("My Files\\Work", "report.txt"), std::string(5000, 'x'));
    EXPECT_NE(test::ReadFileBytes(DefaultResultsLogPath())
                  .find("Uploading selected files in local folder\r\n " + sample_.string() +
                        "\r\nNew files uploaded 1\r\n"),
              std::string::npos);
}

// Sample with two levels of subfolders, four files sent at a time, every request answered late:
// whenever the box names a file, its number and total are those of the file's own folder.
TEST_F(UploadFlow, WithSubfoldersAndSeveralTransfersTheBoxCountsWithinTheFolderItNames) {
    // The number of files the worker should count in each folder. Sample holds report.txt,
    // photo.bin, empty.txt, more0.txt and more1.txt, which makes 5. Notes holds monday.txt and
    // tuesday.txt, which makes 2. Old holds five numbered files.
    const std::map<fs::path, int> filesIn = {
        {sample_, 5}, {sample_ / "Notes", 2}, {sample_ / "Notes" / "Old", 5}};
    for (int i = 0; i < 2; ++i) files_.File("Sample/more" + std::to_string(i) + ".txt", 2000);
    files_.File("Sample/Notes/tuesday.txt", 20);
    for (int i = 0; i < 5; ++i) files_.File("Sample/Notes/Old/" + std::to_string(i) + ".txt", 900);
    // Four transfers at once and a 400 ms delay on each server reply keep several files under way
    // long enough for the polling to see each folder.
    EXPECT_EQ(WriteProfileString(kSimultaneousTransfersKey, "4"), 0);
    ASSERT_TRUE(server_.SetSwitches("delay-ms=400"));
    CMainFrame& frame = OpenAtSample();
    int named = 0;
    bool shot = false;
    DialogScript script({
        LogIn("demo", "demo"),
        ChooseDestination({"My Files", "Work"}),
        FinishUpload([&](CUploadDlg& upload) {
            // "Uploading local folder\r\n <folder>\r\n…\r\nUploading file N of M\r\n…"
            const auto look = [&] {
                const std::string box = upload.SummaryBox().GetValue().utf8_string();
                int number = 0, total = 0;
                // Ticks with no "Uploading file" line yet, or one that does not parse into two
                // numbers, are skipped and not counted.
                const size_t at = box.find("Uploading file ");
                if (at == std::string::npos ||
                    std::sscanf(box.c_str() + at, "Uploading file %d of %d", &number, &total) != 2)
                    return;
                // The folder is the text between the first "\r\n " and the next "\r\n"; the +3
                // skips CR, LF and the space. For "Uploading local folder\r\n /t/Sample\r\n…" it
                // yields "/t/Sample".
                const size_t folderStart = box.find("\r\n ") + 3;
                const std::string folder =
                    box.substr(folderStart, box.find("\r\n", folderStart) - folderStart);
                ++named;
                // The folder is turned into a path so that it compares as a key of filesIn.
                const auto known = filesIn.find(FsPath(folder));
                ASSERT_NE(known, filesIn.end()) << box;
                EXPECT_EQ(total, known->second) << box;
                EXPECT_LE(number, total) << box;
                // One screenshot is taken, the first time the box names a subfolder while the
                // in-flight line has text.
                if (!shot && folder != sample_.string() &&
                    !upload.InFlightLine().GetLabelText().empty()) {
                    shot = true;
                    Screenshot(upload, "upload_dialog_subfolders.png");
                }
            };
            // `look` runs on every poll until OK becomes enabled, i.e. until the upload has ended.
            EXPECT_TRUE(test::PumpUntil(
                [&] {
                    look();
                    return test::Button(upload, wxID_OK).IsEnabled();
                },
                kUploadLimit));
        }),
    });
    StartUpload(frame);
    // Both checks fail if no tick ever named a file, or if no subfolder was caught with files in
    // flight.
    EXPECT_GT(named, 0);
    EXPECT_TRUE(shot);
    const std::string log = test::ReadFileBytes(DefaultResultsLogPath());
    // The results log has one "Folder … uploading N files" line per folder, with N from filesIn.
    for (const auto& [folder, files] : filesIn) {
        EXPECT_NE(log.find("Folder " + folder.string() + " uploading " + std::to_string(files) +
                           " files\n"),
                  std::string::npos)
            << log;
    }
}

TEST_F(UploadFlow, ARefusedLoginOffersRetryWhichAsksForTheLoginAgain) {
    CMainFrame& frame = OpenAtSample();
    DialogScript script({
        LogIn("demo", "wrong"),
        [](wxDialog& destination) {
            // The verification ends the dialog through the Retry box, answered Retry.
            EXPECT_TRUE(test::PumpUntil([&] { return !destination.IsModal(); }));
        },
        [](wxDialog& login) {
            // The login asked for again starts with an empty login ID.
            EXPECT_EQ(dynamic_cast<CLoginDlg&>(login).LoginIdField().GetValue(), "");
            Press(login, wxID_CANCEL);
        },
    });
    StartUpload(frame);
    EXPECT_EQ(script.Dialogs(), (Texts{"Enter Login ID and Password", "Select Destination Folder",
                                       "Enter Login ID and Password"}));
    ASSERT_EQ(script.Messages().size(), 1u);
    // The one message is the server's refusal, and it begins "Error:  ".
    EXPECT_EQ(script.Messages()[0].rfind("Error:  ", 0), 0u) << script.Messages()[0];
    EXPECT_FALSE(frame.Worker().IsLoginVerified());
}

// The rows selected in the file list are what goes up, in the order the list shows them.
TEST_F(UploadFlow, TheSelectedRowsGoUpInTheOrderTheListShowsThem) {
    CMainFrame& frame = OpenAtSample();
    CDriveExplorerView& files = *frame.GetFileListView();
    // A second sort on the same column reverses it, which gives descending size.
    files.SortByColumn(kColumnSize);
    files.SortByColumn(kColumnSize);  // the largest first
    ASSERT_EQ(files.Model().TextAt(0, kColumnName), "photo.bin");
    ASSERT_EQ(files.Model().TextAt(1, kColumnName), "report.txt");
    // Rows are selected as {1, 0}, in reverse of the display. The names the worker gets must still
    // follow the list: photo.bin, then report.txt.
    files.ReportList().ShowSelection({1, 0}, 1);
    Texts atDestination;
    DialogScript script({
        LogIn("demo", "demo"),
        ChooseDestination({"My Files", "Work"},
                          [&](CSelectFolderDlg&) {
                              // Read while the destination dialog is open, since by then the
                              // worker already holds the selection.
                              atDestination = SelectedFileNames(frame.Worker().GetSelectedFiles());
                          }),
        FinishUpload(),
    });
    StartUpload(frame);
    EXPECT_EQ(atDestination, (Texts{"photo.bin", "report.txt"}));
    EXPECT_EQ(script.Messages(), Texts{"Processing Complete"});
    EXPECT_EQ(Stored("My Files\\Work", "photo.bin"), std::string(300000, 'x'));
    EXPECT_EQ(Stored("My Files\\Work", "report.txt"), std::string(5000, 'x'));
    // The rows left unselected, and the subfolder's file, are not uploaded.
    EXPECT_FALSE(Stored("My Files\\Work", "empty.txt"));
    EXPECT_FALSE(Stored("My Files\\Work\\Notes", "monday.txt"));
}

// Start Upload takes only a folder chosen in the folder tree: neither the folder the program
// was started in nor one chosen before "My Computer" was selected. It asks for one and posts
// nothing.
TEST_F(UploadFlow, WithoutAChosenFolderStartUploadAsksForOneAndUploadsNothing) {
    // An empty LastPath stands for a first start, so no folder is chosen in the tree.
    EXPECT_EQ(WriteProfileString("LastPath", ""), 0);  // the first start
    fs::current_path(sample_);                         // started from the folder Sample
    CMainFrame& frame = Open();
    CLeftView& tree = *frame.GetFolderTree();
    const TreeViewItem root = tree.GetRootItem();
    // Two ways of having no chosen folder: nothing done at all, and a drive chosen and then the
    // root selected again.
    const std::function<void()> chooseNothing[] = {
        [] {},
        [&] {
            tree.SelectItem(tree.GetFirstChild(root));  // a drive: a folder chosen
            ASSERT_TRUE(tree.Logic().ChosenFolder());
            tree.SelectItem(root);
        },
    };
    for (const auto& choose : chooseNothing) {
        choose();
        // An empty script records any dialog that opens, so Dialogs() staying empty proves that
        // none did.
        DialogScript script({});
        StartUpload(frame);
        EXPECT_EQ(script.Dialogs(), Texts{});
        EXPECT_EQ(script.Messages(), Texts{kChooseFolderMessage});
        // Nothing is posted to the worker: no command, no local folder and no selection.
        EXPECT_FALSE(frame.Worker().PendingCommand());
        EXPECT_TRUE(frame.Worker().PlanUpload().localFolder.empty());
        EXPECT_EQ(frame.Worker().GetSelectedFiles(), nullptr);
    }
    EXPECT_FALSE(Stored("My Files", "report.txt"));
}

// A drop on the window, as the file manager hands it over (on the file list); the flow it
// starts, once the drop has ended, runs until its last dialog has closed.
void Drop(CMainFrame& frame, const Texts& paths, const DialogScript& script, size_t dialogs,
          size_t messages) {
    wxArrayString names;
    for (const auto& path : paths) names.push_back(FileNameToText(path));
    FileReportList& list = frame.GetFileListView()->ReportList();
    // The drop target on the file list gets the names as the file manager would hand them, at a
    // point inside the list.
    auto* target = dynamic_cast<wxFileDropTarget*>(list.Window()->GetDropTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->OnDropFiles(10, 10, names));
    // The flow starts after the drop returns. The wait ends once the expected counts of dialogs
    // and messages are reached and only the main window is left.
    EXPECT_TRUE(test::PumpUntil([&] {
        return script.Dialogs().size() == dialogs && script.Messages().size() == messages &&
               wxTopLevelWindows.GetCount() == 1;
    }));
}

TEST_F(UploadFlow, DroppedFilesOfOneFolderGoUpAsThoseFilesSelected) {
    CMainFrame& frame = Open();
    Texts atDestination;
    DialogScript script({
        LogIn("demo", "demo"),
        ChooseDestination({"My Files", "Work"},
                          [&](CSelectFolderDlg& destination) {
                              atDestination = SelectedFileNames(frame.Worker().GetSelectedFiles());
                              EXPECT_EQ(LocalFolderLine(destination),
                                        "Local Folder: " + FileNameToText(sample_.string()));
                          }),
        [](wxDialog& dialog) {
            auto& upload = dynamic_cast<CUploadDlg&>(dialog);
            ASSERT_TRUE(WaitForEnabled(upload, wxID_OK, kUploadLimit));
            // The end says where the results log is.
            EXPECT_EQ(TextToFileName(upload.LogLocation().GetValue()), DefaultResultsLogPath());
            Press(upload, wxID_OK);
        },
    });
    // Three dialogs and one message: login, destination and upload, then the closing message.
    Drop(frame, {sample_ / "report.txt", sample_ / "photo.bin"}, script, 3, 1);
    // The files keep the order in which they were dropped.
    EXPECT_EQ(atDestination, (Texts{"report.txt", "photo.bin"}));
    EXPECT_EQ(Stored("My Files\\Work", "report.txt"), std::string(5000, 'x'));
    EXPECT_EQ(Stored("My Files\\Work", "photo.bin"), std::string(300000, 'x'));
    EXPECT_FALSE(Stored("My Files\\Work", "empty.txt"));
}

TEST_F(UploadFlow, ADroppedFolderIsTheFolderToUploadAndTheDestinationKeepsItsSize) {
    CMainFrame& frame = Open();
    const wxSize bigger(720, 560);
    {
        DialogScript script({
            LogIn("demo", "demo"),
            [&](wxDialog& destination) {
                ASSERT_TRUE(WaitForEnabled(destination, wxID_OK));
                EXPECT_EQ(frame.Worker().GetSelectedFiles(), nullptr);
                EXPECT_EQ(LocalFolderLine(dynamic_cast<CSelectFolderDlg&>(destination)),
                          "Local Folder: " + FileNameToText(sample_.string()));
                EXPECT_TRUE(destination.HasFlag(wxRESIZE_BORDER));
                destination.SetSize(bigger);
                Press(destination, wxID_CANCEL);
            },
        });
        // A trailing slash still makes the path count as a folder. No files are selected, and
        // Sample is the folder to upload.
        Drop(frame, {sample_.string() + "/"}, script, 2, 0);
    }
    // The size left on cancel is stored in the profile as width x height.
    EXPECT_EQ(ReadProfileString("DestinationDialogSize"), "720x560");
    // The next time the destination opens as large as it was left.
    DialogScript again({LogIn("demo", "demo"), [&](wxDialog& destination) {
                            EXPECT_EQ(destination.GetSize(), bigger);
                            Press(destination, wxID_CANCEL);
                        }});
    // The folder is dropped this time without a slash; the destination opens at the stored size.
    Drop(frame, {sample_}, again, 2, 0);
}

TEST_F(UploadFlow, ADropOfAnythingElseSaysWhatCanBeDropped) {
    files_.Folder("Other");
    CMainFrame& frame = Open();
    // Each case must open no dialog and give only the refusal message.
    const struct {
        const char* name;
        Texts paths;
    } cases[] = {
        {"two folders", {sample_, files_ / "Other"}},
        {"files of two folders", {sample_ / "report.txt", sample_ / "Notes/monday.txt"}},
        {"a path that is gone", {files_ / "gone.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogScript script({});
        Drop(frame, c.paths, script, 0, 1);
        EXPECT_EQ(script.Messages(), Texts{kDropRefusedMessage});
    }
    // None of the refused drops sent anything to the server.
    EXPECT_FALSE(Stored("My Files", "report.txt"));
}

}  // namespace
}  // namespace vlm

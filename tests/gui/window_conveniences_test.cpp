// The main window's conveniences under Xvfb: the user's places in the tree, a folder whose read
// does not end while the window goes on answering, and the results log viewer.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "gui/app/command_ids.h"
#include "gui/app/main_frame.h"
#include "gui/dialogs/results_log_viewer.h"
#include "gui/explorer/file_list_view.h"
#include "gui/explorer/file_name_text.h"
#include "gui/explorer/folder_tree_view.h"
#include "platform/profile_strings.h"
#include "platform/user_folders.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"
#include "ui_logic/results_log.h"
#include "ui_logic/startup_tip_logic.h"
#include "wx_test_support.h"

namespace vlm {
namespace {

using Names = std::vector<std::string>;

// A folder read that does not end until the test lets it: a hung network mount. The reading
// thread is left behind by the window and may outlive the test's objects, so what it waits on
// is shared with it.
class HeldRead {
public:
    // The state lives behind a shared pointer so that each copy of the read function keeps it
    // alive after this object is gone.
    explicit HeldRead(std::string path) : state_(std::make_shared<State>()) {
        state_->path = std::move(path);
    }
    // Releasing on destruction lets a reading thread still waiting at the end of the test run on
    // and finish.
    ~HeldRead() { Release(); }

    // The lambda captures the shared state by value. Reads of any other path go straight to
    // ReadFolderForTree, and only the held path waits for Release.
    FolderReadFunction Function() const {
        return [state = state_](const std::string& path, const std::atomic<bool>& cancelled) {
            if (path != state->path) return ReadFolderForTree(path, cancelled);
            {
                std::unique_lock<std::mutex> hold(state->lock);
                // The predicate covers spurious wakeups and a Release that came before the wait
                // began, since free stays true once set.
                state->released.wait(hold, [&] { return state->free; });
            }
            // The real read runs after the lock is dropped, so it never holds up Release.
            FolderRead read = ReadFolderForTree(path, cancelled);
            // Set only after the real read has returned, and atomic because the test thread polls
            // it through Ended.
            state->ended = true;
            return read;
        };
    }
    void Release() {
        std::lock_guard<std::mutex> hold(state_->lock);
        // Setting free under the lock before notifying means a waiter cannot check the predicate,
        // miss the change and sleep forever. A second call, as from the destructor, changes
        // nothing.
        state_->free = true;
        state_->released.notify_all();
    }
    bool Ended() const { return state_->ended; }

private:
    struct State {
        std::string path;
        std::mutex lock;
        std::condition_variable released;
        bool free = false;
        // free is guarded by lock, while ended is read without it and so is atomic.
        std::atomic<bool> ended{false};
    };
    std::shared_ptr<State> state_;
};

// A private home folder with two of the standard folders, and a private profile.
class WindowConveniences : public ::testing::Test {
protected:
    // Documents holds one file and the Invoices subfolder, and Pictures is empty. The profile gets
    // the show-start off value so the startup tip is not due over the window.
    WindowConveniences() {
        home_.File("Documents/letter.txt", 12);
        home_.File("Documents/Invoices/march.pdf", 40);
        home_.Folder("Pictures");
        WriteProfileString(kShowStartKey, kShowStartOff);
    }
    ~WindowConveniences() override {
        // Every window left open is closed, and pumping continues until all are destroyed, so the
        // next test starts with none. The expectation fails if they outlast the timeout.
        for (wxWindow* window : wxTopLevelWindows) window->Close(true);
        EXPECT_TRUE(test::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    // The frame is created with new and left to the toolkit, which destroys it once it is closed.
    // The read function can be swapped for a held one, and Open returns only after the frame is
    // shown on screen or the wait has failed.
    CMainFrame& Open(FolderReadFunction read = ReadFolderForTree) {
        auto* frame = new CMainFrame(test::ApplicationWorker());
        EXPECT_TRUE(frame->Create(IconSource::kThemeThenDrawn, std::move(read)));
        frame->Show();
        EXPECT_TRUE(test::PumpUntil([frame] { return frame->IsShownOnScreen(); }));
        return *frame;
    }
    // Labels go through TextToFileName before the comparison. When no child matches, an invalid
    // item comes back, so callers check IsOk.
    static TreeViewItem Child(CLeftView& tree, TreeViewItem parent, const std::string& text) {
        for (auto c = tree.GetFirstChild(parent); c.IsOk(); c = tree.GetNextSibling(c)) {
            if (TextToFileName(tree.GetItemText(c)) == text) return c;
        }
        return {};
    }
    static Names Tops(CLeftView& tree) {
        Names texts;
        for (auto c = tree.GetFirstChild(tree.GetRootItem()); c.IsOk();
             c = tree.GetNextSibling(c)) {
            texts.push_back(TextToFileName(tree.GetItemText(c)));
        }
        return texts;
    }
    static Names Listed(CDriveExplorerView& view) {
        Names names;
        // Only the name column is read, row by row in the model's order.
        for (size_t i = 0; i < view.Model().RowCount(); ++i)
            names.push_back(view.Model().TextAt(i, kColumnName));
        return names;
    }

    test::ProfileSandbox sandbox_;
    test::TempFolder home_{"vlm-home"};
    test::TempFolder config_{"vlm-xdg-config"};  // no user-dirs.dirs: the usual names
    // Members initialize in declaration order, so both folders exist before HOME and
    // XDG_CONFIG_HOME point at them.
    test::ScopedEnv homeEnv_{"HOME", home_.path().c_str()};
    test::ScopedEnv xdgConfig_{"XDG_CONFIG_HOME", config_.path().c_str()};
};

TEST_F(WindowConveniences, PlacesComeFirstAndAreFoldersInEveryRespect) {
    CMainFrame& frame = Open();
    CLeftView& tree = *frame.GetFolderTree();
    const Names tops = Tops(tree);
    // At least the three places and the filesystem root, which follows them.
    ASSERT_GE(tops.size(), 4u);
    EXPECT_EQ(Names(tops.begin(), tops.begin() + 3), (Names{"Home", "Documents", "Pictures"}));
    EXPECT_EQ(tops[3], "/");

    const TreeViewItem documents = Child(tree, tree.GetRootItem(), "Documents");
    // The Documents place carries its own image rather than a plain folder's.
    EXPECT_EQ(tree.GetItemImage(documents), kTreeDocuments);
    tree.SelectItem(documents);
    // Selecting starts a read of the list that runs apart from the window, so the rows are only
    // checked after IsReading turns false. letter.txt is the one row, and Invoices is not among
    // them.
    ASSERT_TRUE(test::PumpUntil([&] { return !frame.GetFileListView()->IsReading(); }));
    EXPECT_EQ(Listed(*frame.GetFileListView()), Names{"letter.txt"});
    // The chosen folder is the real path under the private home, not the place's label.
    EXPECT_EQ(tree.Logic().ChosenFolder(), home_ / "Documents");
    tree.Expand(documents);
    const TreeViewItem invoices = Child(tree, documents, "Invoices");
    ASSERT_TRUE(invoices.IsOk());
    tree.SelectItem(invoices);
    // The wait is on CurrentPath, because selecting the child goes through reads that end later.
    ASSERT_TRUE(test::PumpUntil(
        [&] { return tree.Logic().CurrentPath() == home_ / "Documents/Invoices"; }));
    EXPECT_TRUE(test::SaveScreenshot(frame, std::vector<wxWindow*>{},
                                     test::ScreenshotPath("places_in_the_tree.png")));

    // The next start opens it again, through the place.
    frame.Close(true);
    // Closing is what stores LastPath, so the profile is checked only after every window is gone.
    ASSERT_TRUE(test::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    EXPECT_EQ(ReadProfileString("LastPath"), home_ / "Documents/Invoices");
    CMainFrame& again = Open();
    CLeftView& next = *again.GetFolderTree();
    ASSERT_TRUE(
        test::PumpUntil([&] { return next.GetSelection().IsOk() && !next.Logic().AwaitsReads(); }));
    EXPECT_EQ(next.GetItemPath(next.GetSelection()), home_ / "Documents/Invoices");
    // The restored item hangs under the Documents place, not under a path reached from Home or the
    // root.
    EXPECT_EQ(next.GetItemText(next.GetItemParent(next.GetSelection())), "Documents");
    EXPECT_EQ(Listed(*again.GetFileListView()), Names{"march.pdf"});
}

TEST_F(WindowConveniences, AFolderThatDoesNotAnswerNeverHoldsUpTheWindow) {
    HeldRead held(home_ / "Pictures");
    // Only reads of Pictures are held, and every other folder reads at once.
    CMainFrame& frame = Open(held.Function());
    CLeftView& tree = *frame.GetFolderTree();
    CDriveExplorerView& files = *frame.GetFileListView();

    const TreeViewItem pictures = Child(tree, tree.GetRootItem(), "Pictures");
    tree.SelectItem(pictures);
    // The list stays in its reading state, since the held read cannot end yet.
    EXPECT_TRUE(files.IsReading());
    // Opened, it says what it is doing until its folders come.
    tree.Expand(pictures);
    ASSERT_TRUE(tree.IsExpanded(pictures));
    // While its read is held, the expanded item's only child is the "Reading…" placeholder.
    EXPECT_EQ(tree.GetItemLabel(tree.GetFirstChild(pictures)), wxString::FromUTF8("Reading\u2026"));
    EXPECT_TRUE(test::SaveScreenshot(frame, files, test::ScreenshotPath("reading_a_folder.png")));

    // The window answers: a menu command, a timer's work, another folder.
    wxCommandEvent list(wxEVT_MENU, ID_VIEW_LIST);
    // The menu command is handled at once, while the held read still waits on its thread.
    frame.ProcessWindowEvent(list);
    EXPECT_EQ(files.GetViewMode(), ListViewMode::kList);
    bool called = false;
    // CallAfter runs only from the event loop, so the flag shows the loop keeps dispatching.
    frame.CallAfter([&] { called = true; });
    EXPECT_TRUE(test::PumpUntil([&] { return called; }));
    tree.SelectItem(Child(tree, tree.GetRootItem(), "Documents"));
    // The Documents read is not held, so the newer selection finishes on its own.
    ASSERT_TRUE(test::PumpUntil([&] { return !files.IsReading(); }));
    EXPECT_EQ(Listed(files), Names{"letter.txt"});

    // When the held read ends at last and its late result is taken, the newer selection stays.
    held.Release();
    // Ended turns true on the reading thread once the real read of Pictures has returned.
    ASSERT_TRUE(test::PumpUntil([&] { return held.Ended(); }));
    tree.Expand(Child(tree, tree.GetRootItem(), "Documents"));
    // Expanding Documents and pumping gives the late Pictures result its chance to be delivered.
    // The list and chosen folder must still be Documents afterwards.
    test::PumpPending();
    EXPECT_EQ(Listed(files), Names{"letter.txt"});
    EXPECT_EQ(tree.Logic().ChosenFolder(), home_ / "Documents");
}

TEST_F(WindowConveniences, TheResultsLogViewerShowsTheEndAndOpensTheFolder) {
    // The data folder must exist before the log can be written into it, and 0 means it does.
    ASSERT_EQ(EnsureFolder(DataFolder()), 0);
    test::WriteFileBytes(
        DefaultResultsLogPath(),
        "Upload started Mon Aug 21 14:42:18 2006\nreport.txt New\nProcessing Complete\n");
    CMainFrame& frame = Open();
    wxCommandEvent view(wxEVT_MENU, ID_VIEW_RESULTS_LOG);
    frame.ProcessWindowEvent(view);
    // The viewer opens as its own window titled "Results Log" and is found by that label.
    auto* viewer = dynamic_cast<ResultsLogViewer*>(wxWindow::FindWindowByLabel("Results Log"));
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(test::PumpUntil([viewer] { return viewer->IsShownOnScreen(); }));
    EXPECT_EQ(TextToFileName(viewer->PathField().GetValue()), DefaultResultsLogPath());
    EXPECT_TRUE(viewer->LogText().GetValue().EndsWith("Processing Complete\n"));
    // The caret sits at the last position, so the end of the log is in view.
    EXPECT_EQ(viewer->LogText().GetInsertionPoint(), viewer->LogText().GetLastPosition());
    EXPECT_FALSE(viewer->LogText().IsEditable());
    // Its parts are the desktop's own controls, which tell nothing of their painting.
    EXPECT_TRUE(test::SaveScreenshot(*viewer, std::vector<wxWindow*>{},
                                     test::ScreenshotPath("results_log_viewer.png")));

    std::string opened;
    // This log's folder does not exist. The callback stands in for opening a folder: it records
    // what it was given and reports success.
    ResultsLogViewer missing(&frame, sandbox_.ProfileFile() + ".none/UploadManager-Results.txt",
                             [&](const std::string& folder) {
                                 opened = folder;
                                 return true;
                             });
    EXPECT_TRUE(
        missing.LogText().GetValue().StartsWith("No upload has written the results log yet."));
    // The click is built with the button's id and the button as its object, then processed on the
    // button, as a real click would arrive.
    wxCommandEvent click(wxEVT_BUTTON, missing.OpenFolderButton().GetId());
    click.SetEventObject(&missing.OpenFolderButton());
    missing.OpenFolderButton().ProcessWindowEvent(click);
    // The folder handed over is the log's own folder, even though it does not exist.
    EXPECT_EQ(opened, sandbox_.ProfileFile() + ".none");
}

TEST_F(WindowConveniences, TheEndOfALongUploadIsAnnouncedAndTheNoticeRaisesTheWindow) {
    CMainFrame& frame = Open();
    const std::string text = "Upload complete: 3 new, 1 updated, 7 matched";
    frame.Iconize(true);
    // The returned flag tells whether a desktop notification was shown. The notice text is kept
    // either way.
    const bool shown = frame.NotifyUploadEnd(text);
    EXPECT_EQ(frame.LastNotice(), text);
    // Without a notification service (as on this test's X server) the status bar says it.
    if (!shown) {
        EXPECT_EQ(frame.GetStatusBar()->GetStatusText(0), text);
    }
    ASSERT_NE(frame.Notice(), nullptr);
    wxCommandEvent click(wxEVT_NOTIFICATION_MESSAGE_CLICK);
    // Clicking the notice restores the iconized window.
    frame.Notice()->ProcessEvent(click);
    EXPECT_FALSE(frame.IsIconized());
}

}  // namespace
}  // namespace vlm

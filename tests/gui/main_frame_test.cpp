// The real main window under Xvfb.
#include "gui/app/main_frame.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "gui/app/command_ids.h"
#include "gui/dialogs/about_box_dialog.h"
#include "gui/explorer/file_list_view.h"
#include "gui/explorer/file_name_text.h"
#include "gui/explorer/folder_tree_view.h"
#include "platform/drives.h"
#include "platform/profile_strings.h"
#include "scroll_lock_light.h"
#include "support/sandbox.h"
#include "ui_logic/startup_tip_logic.h"
#include "ui_logic/user_places.h"
#include "wx_test_support.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Each test gets its own profile and data folder, and a folder of files to browse.
class MainWindow : public ::testing::Test {
protected:
    // Three files of 3, 20 and 1000 bytes give distinct orders by name and by size, and
    // "Sub/Deeper" gives the folder item children and a grandchild.
    MainWindow() {
        files_.File("b.txt", 20);
        files_.File("a.pdf", 1000);
        files_.File("setup.exe", 3);
        files_.Folder("Sub/Deeper");
        // The startup tip is a modal dialog with tests of its own (tests/help).
        WriteProfileString(kShowStartKey, kShowStartOff);
    }
    // The destructor body runs before the members are destroyed, so every frame is closed, and its
    // close handlers run, while the sandbox and the browsed folder still exist.
    ~MainWindow() override { CloseAll(); }

    // The frame is not deleted here; CloseAll closes it. EXPECT is used rather than ASSERT because
    // gtest's ASSERT macros only work in functions that return void.
    CMainFrame& Open() {
        auto* frame = new CMainFrame(test::ApplicationWorker());
        EXPECT_TRUE(frame->Create());
        frame->Show();
        EXPECT_TRUE(test::PumpUntil([frame] { return frame->IsShownOnScreen(); }));
        return *frame;
    }
    static void CloseAll() {
        // Close(true) closes even when a handler would veto it; pumping until the list is empty
        // lets the toolkit's deferred destruction finish before the next step.
        for (wxWindow* window : wxTopLevelWindows) window->Close(true);
        EXPECT_TRUE(test::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    // Selects and opens the tree's items along `path` the way a user clicks them, one level at a
    // time, and selects the last one.
    static TreeViewItem SelectPath(CLeftView& tree, const std::string& path) {
        // The top item with the longest matching prefix wins, e.g. with tops "/" and "/home/" and
        // path "/home/x/y", "/home/" matches 6 characters against 1 for "/", and only "x/y" is
        // then walked part by part.
        TreeViewItem item;
        size_t matched = 0;
        for (auto drive = tree.GetFirstChild(tree.GetRootItem()); drive.IsOk();
             drive = tree.GetNextSibling(drive)) {
            const std::string text = TextToFileName(tree.GetItemText(drive));
            if (text.size() > matched && path.compare(0, text.size(), text) == 0) {
                item = drive;
                matched = text.size();
            }
        }
        // Each level is selected and expanded before its children are searched, so the tree has
        // read that folder's children; a part with no matching child ends the walk with an invalid
        // item.
        for (const auto& part : fs::path(path.substr(matched))) {
            tree.SelectItem(item);
            tree.Expand(item);
            item = ChildNamed(tree, item, part.string());
            if (!item.IsOk()) return {};
        }
        // The last item is only selected, not expanded, which TheKeyboardWalksTheTree relies on.
        tree.SelectItem(item);
        return item;
    }

    // Searches direct children only, comparing names after TextToFileName, and returns an invalid
    // item when none matches.
    static TreeViewItem ChildNamed(CLeftView& tree, TreeViewItem parent, const std::string& name) {
        for (auto c = tree.GetFirstChild(parent); c.IsOk(); c = tree.GetNextSibling(c)) {
            if (TextToFileName(tree.GetItemText(c)) == name) return c;
        }
        return {};
    }
    // Names in the model's row order, which is the order the list currently shows, so tests can
    // check sorting with it.
    static Names ListedNames(CDriveExplorerView& view) {
        Names names;
        for (size_t i = 0; i < view.Model().RowCount(); ++i)
            names.push_back(view.Model().TextAt(i, kColumnName));
        return names;
    }
    // A sorted copy lets a check ignore whichever sort order the list happens to be in.
    static Names Sorted(Names names) {
        std::sort(names.begin(), names.end());
        return names;
    }
    // UpdateMenus runs the menu update handlers first, so the check marks reflect the frame's
    // current state rather than stale menu state.
    static bool Checked(CMainFrame& frame, int id) {
        frame.GetMenuBar()->UpdateMenus();
        return frame.GetMenuBar()->IsChecked(id);
    }
    // Sends the menu event straight to the frame, as choosing the menu item would, without opening
    // a menu.
    static void Command(CMainFrame& frame, int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame.ProcessWindowEvent(event);
    }

    // Members are destroyed in reverse order, so files_ goes first and sandbox_ last, putting the
    // current directory back after the browsed folder is removed.
    test::ProfileSandbox sandbox_;
    test::TempFolder files_;
};

// Goes through the application's own OnInit instead of Open, so the toolbar, status bar, tree,
// splitter and worker are checked as startup builds them.
TEST_F(MainWindow, StartsWithItsCaptionBarsAndMyComputerOpen) {
    ASSERT_TRUE(wxTheApp->CallOnInit());
    auto* frame = dynamic_cast<CMainFrame*>(wxTheApp->GetTopWindow());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(test::PumpUntil([frame] { return frame->IsShownOnScreen(); }));
    EXPECT_EQ(frame->GetTitle(), "Vellumor Upload Manager");

    wxToolBar* tools = frame->GetToolBar();
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->GetToolBitmapSize(), wxSize(40, 40));
    EXPECT_EQ(tools->GetToolPos(ID_START_UPLOAD_TOOL), 0);
    EXPECT_EQ(tools->GetToolPos(ID_APP_ABOUT), 2);
    EXPECT_EQ(tools->FindById(ID_START_UPLOAD_TOOL)->GetLabel(), "Start upload");
    EXPECT_EQ(tools->FindById(ID_START_UPLOAD_TOOL)->GetShortHelp(), "Start Upload");
    EXPECT_EQ(tools->FindById(ID_APP_ABOUT)->GetLabel(), "About");

    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->GetFieldsCount(), 4);
    EXPECT_EQ(status->GetStatusText(0), "Ready");

    CLeftView* tree = frame->GetFolderTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "My Computer");
    EXPECT_TRUE(tree->IsExpanded(tree->GetRootItem()));
    // The user's places, then the drives.
    std::vector<std::string> tops, expected;
    // The top level below the root, read in shown order and compared with the user places followed
    // by the drives.
    for (auto d = tree->GetFirstChild(tree->GetRootItem()); d.IsOk(); d = tree->GetNextSibling(d)) {
        tops.push_back(TextToFileName(tree->GetItemText(d)));
    }
    for (const auto& place : ListUserPlaces()) expected.push_back(place.label);
    for (const auto& drive : ListDrives()) expected.push_back(drive.path);
    EXPECT_EQ(tops, expected);
    // With nothing selected at startup, the file list is empty.
    EXPECT_EQ(frame->GetFileListView()->Model().RowCount(), 0u);
    EXPECT_EQ(tree->Logic().CurrentPath(), "My Computer");
    // The keyboard starts in the tree, and its first focus selects nothing.
    EXPECT_TRUE(test::PumpUntil([tree] { return tree->Window().HasFocus(); }));
    // Pumping the remaining events after focus arrives lets any selection caused by that focus
    // show up before it is checked.
    test::PumpPending();
    EXPECT_FALSE(tree->GetSelection().IsOk());

    auto* splitter = dynamic_cast<wxSplitterWindow*>(tree->Window().GetParent());
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->GetSashPosition(), 200);
    EXPECT_EQ(splitter->GetMinimumPaneSize(), 100);
    EXPECT_TRUE(Checked(*frame, ID_INCLUDE_SUBFOLDERS));
    EXPECT_TRUE(frame->Worker().PlanUpload().includeSubfolders);
    EXPECT_TRUE(frame->Worker().IsRunning());
    EXPECT_TRUE(Checked(*frame, ID_VIEW_DETAILS));
    EXPECT_TRUE(Checked(*frame, ID_VIEW_TOOLBAR));
    EXPECT_TRUE(Checked(*frame, ID_VIEW_STATUS_BAR));
}

// Selecting a folder also makes it the process's current directory and the tree's current path, so
// all of these are checked together.
TEST_F(MainWindow, SelectingAFolderFillsTheListAndEntersTheFolder) {
    CMainFrame& frame = Open();
    CLeftView& tree = *frame.GetFolderTree();
    const TreeViewItem item = SelectPath(tree, files_.path());
    ASSERT_TRUE(item.IsOk());
    EXPECT_EQ(tree.GetSelection(), item);
    EXPECT_EQ(Sorted(ListedNames(*frame.GetFileListView())),
              (Names{"a.pdf", "b.txt", "setup.exe"}));
    EXPECT_EQ(frame.GetFileListView()->ReportList().RowCount(), 3);
    EXPECT_EQ(fs::current_path(), files_.path());
    EXPECT_EQ(tree.Logic().CurrentPath(), files_.path());
    EXPECT_TRUE(tree.ItemHasChildren(item));  // "Sub" below it
}

// An opened folder is read and refilled: it stays open with its new folders, and so does an open
// folder that is selected again.
TEST_F(MainWindow, AFolderStaysOpenWhenItsFoldersAreReadAgain) {
    CMainFrame& frame = Open();
    CLeftView& tree = *frame.GetFolderTree();
    const TreeViewItem top = SelectPath(tree, files_.path());
    tree.Expand(top);
    const TreeViewItem sub = ChildNamed(tree, top, "Sub");
    ASSERT_TRUE(sub.IsOk());
    // Expanding an unselected folder reads its children; the check waits for "Deeper" to appear
    // under it.
    tree.Expand(sub);  // not selected before: read now
    EXPECT_TRUE(test::PumpUntil(
        [&] { return tree.IsExpanded(sub) && ChildNamed(tree, sub, "Deeper").IsOk(); }));
    tree.SelectItem(sub);
    // Waits until the reads started by selecting Sub have finished, so the open state is checked
    // afterwards and not before the refill.
    ASSERT_TRUE(test::PumpUntil([&] { return !tree.Logic().AwaitsReads(); }));
    EXPECT_TRUE(tree.IsExpanded(sub));
    tree.SelectItem(top);  // open already: its folders are read again
    EXPECT_TRUE(test::PumpUntil([&] {
        const TreeViewItem fresh = ChildNamed(tree, top, "Sub");
        // The new Sub is closed, where the old one was open.
        return tree.IsExpanded(top) && fresh.IsOk() && !tree.IsExpanded(fresh);
    }));
}

TEST_F(MainWindow, ClosingAFolderAroundTheSelectionSelectsTheFolder) {
    CMainFrame& frame = Open();
    CLeftView& tree = *frame.GetFolderTree();
    // TempFolder's operator/ builds the full path of Sub as a string.
    const TreeViewItem sub = SelectPath(tree, files_ / "Sub");
    ASSERT_TRUE(sub.IsOk());
    const TreeViewItem top = tree.GetItemParent(sub);
    ASSERT_TRUE(tree.IsExpanded(top));
    tree.Collapse(top);  // the selected folder goes with the closed folder's children
    // The selection moves to the closed folder, which refills the list with its three files and
    // moves the current directory back.
    ASSERT_TRUE(test::PumpUntil([&] { return tree.GetSelection() == top; }));
    EXPECT_EQ(Sorted(ListedNames(*frame.GetFileListView())),
              (Names{"a.pdf", "b.txt", "setup.exe"}));
    EXPECT_EQ(fs::current_path(), files_.path());
}

TEST_F(MainWindow, AFolderThatCannotBeReadIsNamedInTheStatusBar) {
    CMainFrame& frame = Open();
    CLeftView& tree = *frame.GetFolderTree();
    const TreeViewItem top = SelectPath(tree, files_.path());
    tree.Expand(top);
    // Removing Sub after the tree has listed it leaves an item whose folder is gone, so selecting
    // it fails to read.
    fs::remove_all(files_ / "Sub");
    tree.SelectItem(ChildNamed(tree, top, "Sub"));
    EXPECT_EQ(frame.GetStatusBar()->GetStatusText(0),
              "Cannot read " + (files_ / "Sub") + ": No such file or directory");
    // A failed read keeps the previous rows instead of clearing the list.
    EXPECT_EQ(Sorted(ListedNames(*frame.GetFileListView())),
              (Names{"a.pdf", "b.txt", "setup.exe"}));  // the rows stay
    tree.SelectItem(top);
    // Selecting a readable folder puts the first status field back to "Ready".
    EXPECT_EQ(frame.GetStatusBar()->GetStatusText(0), "Ready");
}

// Real key presses: Right opens a folder and then enters it, Up and Down move the selection (and
// the file list with it), typing a name finds a shown folder, Left goes back up and closes.
TEST_F(MainWindow, TheKeyboardWalksTheTree) {
    CMainFrame& frame = Open();
    // Raised so that the simulated key presses reach this window.
    frame.Raise();
    CLeftView& tree = *frame.GetFolderTree();
    const TreeViewItem top = SelectPath(tree, files_.path());
    // SelectPath selects the last item without opening it, so the first Right press has something
    // to open.
    ASSERT_FALSE(tree.IsExpanded(top));
    tree.Window().SetFocus();
    ASSERT_TRUE(test::PumpUntil([&] { return tree.Window().HasFocus(); }));
    // Returns an empty string when nothing is selected, so a comparison fails instead of reading
    // an invalid item.
    const auto selectedPath = [&tree] {
        return tree.GetSelection().IsOk() ? tree.GetItemPath(tree.GetSelection()) : "";
    };
    wxUIActionSimulator keyboard;
    keyboard.Char(WXK_RIGHT);
    EXPECT_TRUE(test::PumpUntil([&] { return tree.IsExpanded(top); }));
    // On an open folder, Right enters its first child, which here is Sub, its only folder.
    keyboard.Char(WXK_RIGHT);
    EXPECT_TRUE(test::PumpUntil([&] { return selectedPath() == files_ / "Sub"; }));
    EXPECT_TRUE(test::PumpUntil([&] { return fs::current_path() == files_ / "Sub"; }));
    keyboard.Char(WXK_UP);
    EXPECT_TRUE(test::PumpUntil([&] { return selectedPath() == files_.path(); }));
    // Typing the start of a shown folder's name selects it.
    keyboard.Char('s');
    EXPECT_TRUE(test::PumpUntil([&] { return selectedPath() == files_ / "Sub"; }));
    keyboard.Char(WXK_UP);
    EXPECT_TRUE(test::PumpUntil([&] { return selectedPath() == files_.path(); }));
    EXPECT_TRUE(test::PumpUntil([&] {
        return Sorted(ListedNames(*frame.GetFileListView())) ==
               Names{"a.pdf", "b.txt", "setup.exe"};
    }));
    // The first Left closes the open folder; the second, on a closed folder, moves up.
    keyboard.Char(WXK_LEFT);
    EXPECT_TRUE(test::PumpUntil([&] { return !tree.IsExpanded(top); }));
    keyboard.Char(WXK_LEFT);
    EXPECT_TRUE(test::PumpUntil([&] { return selectedPath() != files_.path(); }))
        << "Left on a closed folder goes up to its parent";
}

TEST_F(MainWindow, TheLastFolderComesBackOnTheNextStart) {
    {
        CMainFrame& frame = Open();
        ASSERT_TRUE(SelectPath(*frame.GetFolderTree(), files_ / "Sub").IsOk());
        CloseAll();
    }
    // The closed frame has written the last selected folder to the profile.
    EXPECT_EQ(ReadProfileString("LastPath"), files_ / "Sub");
    // Moving away from Sub shows that the new frame itself changes the current directory back.
    fs::current_path("/");

    CMainFrame& frame = Open();
    CLeftView& tree = *frame.GetFolderTree();
    ASSERT_TRUE(tree.GetSelection().IsOk());
    EXPECT_EQ(tree.GetItemPath(tree.GetSelection()), files_ / "Sub");
    // The restored item's parent is opened so that the selection is visible.
    EXPECT_TRUE(tree.IsExpanded(tree.GetItemParent(tree.GetSelection())));
    EXPECT_EQ(fs::current_path(), files_ / "Sub");
}

TEST_F(MainWindow, ViewCommandsMoveTheRadioMarkAndKeepTheSelection) {
    CMainFrame& frame = Open();
    SelectPath(*frame.GetFolderTree(), files_.path());
    CDriveExplorerView& view = *frame.GetFileListView();
    // Row 2 is selected, and its collected name is compared after each view switch to show that
    // the selection survives.
    view.ReportList().SetRowSelected(2, true);
    const Names selected = test::CollectedNames(view);
    ASSERT_EQ(selected.size(), 1u);

    Command(frame, ID_VIEW_LIST);
    EXPECT_TRUE(Checked(frame, ID_VIEW_LIST));
    EXPECT_FALSE(Checked(frame, ID_VIEW_DETAILS));
    EXPECT_EQ(view.GetViewMode(), ListViewMode::kList);
    // List mode shows the icon flow and hides the report list.
    EXPECT_TRUE(view.IconFlow().IsShown());
    EXPECT_FALSE(view.ReportList().Window()->IsShown());
    EXPECT_EQ(test::CollectedNames(view), selected);

    Command(frame, ID_VIEW_LARGEICON);
    EXPECT_TRUE(Checked(frame, ID_VIEW_LARGEICON));
    EXPECT_FALSE(Checked(frame, ID_VIEW_LIST));
    EXPECT_TRUE(test::SaveScreenshot(frame, view.IconFlow(),
                                     test::ScreenshotPath("main_window_large_icons.png")));

    Command(frame, ID_VIEW_DETAILS);
    EXPECT_TRUE(Checked(frame, ID_VIEW_DETAILS));
    EXPECT_TRUE(view.ReportList().Window()->IsShown());
    EXPECT_EQ(test::CollectedNames(view), selected);
}

TEST_F(MainWindow, IncludeSubfoldersTogglesTheWorkersOption) {
    CMainFrame& frame = Open();
    // Each command flips both the menu check and the worker's planned option.
    Command(frame, ID_INCLUDE_SUBFOLDERS);
    EXPECT_FALSE(Checked(frame, ID_INCLUDE_SUBFOLDERS));
    EXPECT_FALSE(frame.Worker().PlanUpload().includeSubfolders);
    Command(frame, ID_INCLUDE_SUBFOLDERS);
    EXPECT_TRUE(Checked(frame, ID_INCLUDE_SUBFOLDERS));
    EXPECT_TRUE(frame.Worker().PlanUpload().includeSubfolders);
}

// The underlined letter of a menu text ("&" before it; "&&" is a plain "&"), lower case, or 0.
wxChar Mnemonic(const wxString& label) {
    // Trace "Save && &Quit": the "&" at index 5 is followed by another "&", so i skips to 6; the
    // "&" at 8 is followed by 'Q', giving 'q'. The bound i + 1 < length ignores a trailing "&",
    // and a label with no marked letter gives 0.
    for (size_t i = 0; i + 1 < label.length(); ++i) {
        if (label[i] != '&') continue;
        if (label[i + 1] != '&') return wxTolower(label[i + 1]);
        ++i;
    }
    return 0;
}

// Alt and one letter reach every menu, one more letter every command in it.
TEST_F(MainWindow, EveryMenuAndCommandHasAnUnderlinedLetterOfItsOwn) {
    CMainFrame& frame = Open();
    const wxMenuBar& bar = *frame.GetMenuBar();
    // Menu letters are collected across the whole bar, while command letters are reset for each
    // menu, since items in different menus may share a letter.
    std::set<wxChar> menuLetters;
    for (size_t m = 0; m < bar.GetMenuCount(); ++m) {
        const wxString title = bar.GetMenuLabel(m);
        SCOPED_TRACE(title.ToStdString());
        const wxChar letter = Mnemonic(title);
        EXPECT_NE(letter, 0);
        EXPECT_TRUE(menuLetters.insert(letter).second) << "taken by another menu";
        std::set<wxChar> commandLetters;
        for (const wxMenuItem* item : bar.GetMenu(m)->GetMenuItems()) {
            // Separators have no text, so they are skipped.
            if (item->IsSeparator()) continue;
            const wxString label = item->GetItemLabel();
            SCOPED_TRACE(label.ToStdString());
            const wxChar command = Mnemonic(label);
            EXPECT_NE(command, 0);
            EXPECT_TRUE(commandLetters.insert(command).second) << "taken by another command";
        }
    }
    EXPECT_EQ(menuLetters.size(), bar.GetMenuCount());
}

TEST_F(MainWindow, TheToolAndStatusBarsCanBeHidden) {
    CMainFrame& frame = Open();
    // Each command toggles a bar, so the second pair shows both bars again.
    Command(frame, ID_VIEW_TOOLBAR);
    EXPECT_FALSE(frame.GetToolBar()->IsShown());
    EXPECT_FALSE(Checked(frame, ID_VIEW_TOOLBAR));
    Command(frame, ID_VIEW_STATUS_BAR);
    EXPECT_FALSE(frame.GetStatusBar()->IsShown());
    EXPECT_FALSE(Checked(frame, ID_VIEW_STATUS_BAR));
    Command(frame, ID_VIEW_TOOLBAR);
    Command(frame, ID_VIEW_STATUS_BAR);
    EXPECT_TRUE(frame.GetToolBar()->IsShown());
    EXPECT_TRUE(frame.GetStatusBar()->IsShown());
}

TEST_F(MainWindow, HeaderClicksSortAndTheSelectionStaysWithItsRow) {
    CMainFrame& frame = Open();
    SelectPath(*frame.GetFolderTree(), files_.path());
    CDriveExplorerView& view = *frame.GetFileListView();
    FileReportList& list = view.ReportList();
    frame.Raise();
    // A real click in the middle of the column's header.
    const auto clickHeader = [&list](int column) {
        // The click lands mid-column: the widths of the earlier columns plus half of this one,
        // e.g. earlier widths 200 and 150 and a width of 120 give x = 350 + 60 = 410; y = 8 is
        // inside the header.
        int x = list.ColumnWidth(column) / 2;
        for (int c = 0; c < column; ++c) x += list.ColumnWidth(c);
        wxUIActionSimulator mouse;
        mouse.MouseMove(list.Window()->ClientToScreen(wxPoint(x, 8)));
        mouse.MouseClick();
    };
    const auto shows = [&view](const Names& names) {
        return test::PumpUntil([&] { return ListedNames(view) == names; });
    };
    // Waits for the layout so that the column widths are real before click points are computed.
    ASSERT_TRUE(test::PumpUntil([&list] { return list.ColumnWidth(kColumnSize) > 0; }));
    clickHeader(kColumnSize);
    // The first click sorts by size in ascending order (3, 20, 1000 bytes); the second reverses
    // it.
    EXPECT_TRUE(shows({"setup.exe", "b.txt", "a.pdf"}));
    // Row 0 is setup.exe; after the reverse it is row 2, so the selection has followed its row.
    list.SetRowSelected(0, true);
    clickHeader(kColumnSize);
    EXPECT_TRUE(shows({"a.pdf", "b.txt", "setup.exe"}));
    EXPECT_EQ(test::CollectedNames(view), Names{"setup.exe"});
    EXPECT_EQ(list.SelectedPositions(), std::vector<size_t>{2});
}

TEST_F(MainWindow, SelectedRowsAreCollectedInRowOrder) {
    CMainFrame& frame = Open();
    SelectPath(*frame.GetFolderTree(), files_.path());
    CDriveExplorerView& view = *frame.GetFileListView();
    std::unique_ptr<SelectedFileNode> first;
    // With nothing selected, collecting returns false and leaves the head null.
    EXPECT_FALSE(view.CollectSelectedFiles(first));
    EXPECT_EQ(first, nullptr);

    // Rows are selected as 2 and then 0, yet row 0 comes first, so collection follows row order,
    // not selection order.
    for (const long row : {2, 0}) view.ReportList().SetRowSelected(row, true);
    ASSERT_TRUE(view.CollectSelectedFiles(first));
    const Names names = ListedNames(view);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->name, names[0]);
    EXPECT_EQ(first->next->name, names[2]);
    EXPECT_EQ(first->next->next, nullptr);
}

TEST_F(MainWindow, ColumnsShareTheListsClientWidth) {
    CMainFrame& frame = Open();
    FileReportList& list = frame.GetFileListView()->ReportList();
    const wxSize frameClient = frame.GetClientSize();
    // The difference between the frame's client width and the list's is kept, so the list ends up
    // exactly 600 px wide.
    const int extra = frameClient.x - list.Window()->GetClientSize().x;
    frame.SetClientSize(600 + extra, frameClient.y);
    // The desktop's list view gives the last column what the others leave over (the few pixels
    // of the integer divisions).
    const std::array<int, kColumnCount - 1> expected = {200, 150, 120};
    const auto widths = [&list] {
        std::array<int, kColumnCount - 1> widths{};
        for (int c = 0; c < kColumnCount - 1; ++c) widths[c] = list.ColumnWidth(c);
        return widths;
    };
    EXPECT_TRUE(test::PumpUntil([&] { return widths() == expected; }));
    EXPECT_EQ(list.Window()->GetClientSize().x, 600);
    EXPECT_EQ(widths(), expected);
    EXPECT_GE(list.ColumnWidth(kColumnDate), 120);
    // The last column gets at most the remainder, 600 - 200 - 150 - 120 = 130 px.
    EXPECT_LE(list.ColumnWidth(kColumnDate), 600 - 200 - 150 - 120);
}

// Real key presses, through the window's key table.
TEST_F(MainWindow, F6AndShiftF6MoveBetweenThePanes) {
    CMainFrame& frame = Open();
    frame.Raise();
    wxWindow* tree = &frame.GetFolderTree()->Window();
    wxWindow* files = frame.GetFileListView()->ReportList().Window();
    tree->SetFocus();
    ASSERT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == tree; }));
    // Each F6 press moves focus to the other pane and each Shift+F6 moves it back, so four presses
    // go round twice.
    const struct {
        int modifiers;
        wxWindow* focused;
    } presses[] = {
        {wxMOD_NONE, files},   // F6: the next pane
        {wxMOD_NONE, tree},    // and round again
        {wxMOD_SHIFT, files},  // Shift+F6: the previous pane
        {wxMOD_SHIFT, tree},
    };
    wxUIActionSimulator keyboard;
    for (const auto& press : presses) {
        // ASSERT, because if the simulator cannot send a key, no later press in the table can be
        // checked.
        ASSERT_TRUE(keyboard.Char(WXK_F6, press.modifiers));
        EXPECT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == press.focused; }))
            << (press.modifiers == wxMOD_SHIFT ? "Shift+F6" : "F6") << " to "
            << (press.focused == tree ? "the tree" : "the file list");
    }
}

TEST_F(MainWindow, LockIndicatorsFollowTheKeyboard) {
    CMainFrame& frame = Open();
    wxStatusBar& status = *frame.GetStatusBar();
    // Polls, because the status panes change only as events are pumped.
    const auto shows = [&status](int pane, const char* text) {
        return test::PumpUntil([&] { return status.GetStatusText(pane) == text; });
    };
    // Starts with Caps Lock off; each press toggles it, so two presses return the pane to empty.
    ASSERT_TRUE(shows(1, ""));
    wxUIActionSimulator keyboard;
    keyboard.Char(WXK_CAPITAL);
    EXPECT_TRUE(shows(1, "CAP"));
    keyboard.Char(WXK_CAPITAL);
    EXPECT_TRUE(shows(1, ""));

    keyboard.Char(WXK_NUMLOCK);
    EXPECT_TRUE(shows(2, "NUM"));
    keyboard.Char(WXK_NUMLOCK);
    EXPECT_TRUE(shows(2, ""));

    // Scroll Lock is set through the X server instead of by a key press.
    ASSERT_TRUE(test::SetScrollLockLight(true));
    EXPECT_TRUE(shows(3, "SCRL"));
    ASSERT_TRUE(test::SetScrollLockLight(false));
    EXPECT_TRUE(shows(3, ""));
}

TEST_F(MainWindow, ScreenshotOfTheWindowBrowsingAFolder) {
    for (const char* name : {"Budget 2006.xls", "Holiday.jpg", "notes.txt", "Report.doc",
                             "backup.zip", "song.mp3", "index.html", "README"}) {
        // Sizes are the name's length times 317, e.g. "README" gives 6 * 317 = 1902 bytes; every
        // file gets the same modification time.
        files_.File(name, std::string(name).size() * 317, 1'156'377'600);
    }
    files_.Folder("Photos/2006");
    CMainFrame& frame = Open();
    const TreeViewItem item = SelectPath(*frame.GetFolderTree(), files_.path());
    frame.GetFolderTree()->Expand(item);
    FileReportList& list = frame.GetFileListView()->ReportList();
    // 3 fixture files plus 8 new ones; the folders are not rows, as in the other tests.
    ASSERT_EQ(list.RowCount(), 11);
    list.SetRowSelected(1, true);
    EXPECT_TRUE(test::SaveScreenshot(frame, std::vector<wxWindow*>{},
                                     test::ScreenshotPath("main_window.png")));
}

TEST(AboutBox, ShowsTheProgramAndItsVersion) {
    // Built with no parent, so the dialog exists without a main frame.
    CAboutBoxDlg dialog(nullptr);
    EXPECT_EQ(dialog.GetTitle(), "About Vellumor Upload Manager");
    wxTextCtrl* version = nullptr;
    for (wxWindow* child : dialog.GetChildren()) {
        // Keeps the last text control among the dialog's children.
        if (auto* text = dynamic_cast<wxTextCtrl*>(child)) version = text;
    }
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->GetValue(), "Version: 1.0.1");
    EXPECT_FALSE(version->IsEditable());
}

}  // namespace
}  // namespace vlm

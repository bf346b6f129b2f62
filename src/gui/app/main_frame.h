#pragma once

#include <wx/frame.h>
#include <wx/notifmsg.h>
#include <wx/splitter.h>
#include <wx/timer.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/drive_explorer_doc.h"
#include "gui/app/gui_prompter.h"
#include "gui/app/keyboard_locks.h"
#include "gui/explorer/folder_read.h"
#include "gui/explorer/icon_set.h"
#include "gui/explorer/list_view_mode.h"
#include "ui_logic/start_upload_flow.h"
#include "worker/transfer_worker.h"

namespace vlm {

class CDriveExplorerView;
class CLeftView;
class ResultsLogViewer;

// The main window: menu, tool bar, status bar with the lock-key indicators, and the folder tree
// and file list side by side. It runs the application's transfer worker while it is open: the
// constructor starts its thread, and destroying the window stops it.
class CMainFrame : public wxFrame {
public:
    explicit CMainFrame(CTransferWorker& worker);
    ~CMainFrame() override;

    // Builds the window's bars and panes. False when any of them cannot be made. The folder tree
    // reads its folders with `readFolder`.
    bool Create(IconSource icons = IconSource::kThemeThenDrawn,
                FolderReadFunction readFolder = ReadFolderForTree);

    // Files or folders dropped on the window: Start Upload for them, or a message saying what
    // can be dropped. The flow starts once the drop itself has ended.
    void OnDropPaths(const std::vector<std::string>& paths);
    // File > View Results Log: the viewer, opened or brought to the front.
    ResultsLogViewer& ShowResultsLog();
    // The end of a long upload while the window was not active: a desktop notification; true
    // when the desktop showed it, false when the status bar says it instead.
    bool NotifyUploadEnd(const std::string& text);
    // The last notification and its text.
    wxNotificationMessage* Notice() const { return notice_.get(); }
    const std::string& LastNotice() const { return lastNotice_; }

    // The right pane, when it is a file list.
    CDriveExplorerView* GetFileListView() const;
    CLeftView* GetFolderTree() const { return tree_.get(); }

    CTransferWorker& Worker() { return worker_; }
    bool IncludeSubfolders() const { return m_bIncludeSubfolders; }

private:
    bool CreateBars();
    bool CreatePanes(IconSource icons, FolderReadFunction readFolder);
    void OnSplitterSize(wxSizeEvent& event);
    void BindCommands();
    void AcceptDrops();
    void UpdateLockIndicators();
    void MoveFocusToPane(bool next);
    void OnStartUpload();
    void RunUploadFlow(std::unique_ptr<SelectedFileNode> selectedFiles,
                       const std::optional<std::string>& folder);

    wxSplitterWindow* splitter_ = nullptr;  // child windows, owned by the frame
    std::unique_ptr<CLeftView> tree_;       // its control is the splitter's left pane
    wxStatusBar* statusBar_ = nullptr;
    wxToolBar* toolBar_ = nullptr;
    bool m_bIncludeSubfolders = true;  // on at every start, never saved
    // The site's proxy setting, which the user's choice in Options > Proxy overrides.
    std::string siteProxy_;
    // The application's; its thread runs while the window is open.
    CTransferWorker& worker_;
    // Asks the worker's questions; the thread is stopped before it goes.
    GuiPrompter prompter_{[this] { return worker_.CancelRequested(); }};
    // Start Upload; keeps the last login entered for the rest of the run.
    StartUploadFlow uploadFlow_{worker_};

    CDriveExplorerDoc document_;
    KeyboardLockReader lockReader_;
    std::optional<LockKeyStates> shownLocks_;
    wxTimer lockTimer_;
    ResultsLogViewer* logViewer_ = nullptr;  // a top-level window of its own while open
    std::unique_ptr<wxNotificationMessage> notice_;
    std::string lastNotice_;
};

}  // namespace vlm

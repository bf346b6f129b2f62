#include "gui/app/main_frame.h"

#include <wx/accel.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <array>
#include <utility>

#include "gui/app/command_ids.h"
#include "gui/app/modal_upload_dialogs.h"
#include "gui/app/program_art.h"
#include "gui/controls/native_access.h"
#include "gui/dialogs/about_box_dialog.h"
#include "gui/dialogs/proxy_dialog.h"
#include "gui/dialogs/results_log_viewer.h"
#include "gui/dialogs/simultaneous_transfers_dialog.h"
#include "gui/dialogs/speed_limit_dialog.h"
#include "gui/dialogs/startup_tip_dialog.h"
#include "gui/explorer/file_list_view.h"
#include "gui/explorer/file_name_text.h"
#include "gui/explorer/folder_tree_view.h"
#include "gui/help/show_help_topic.h"
#include "platform/deployment_settings.h"
#include "platform/drives.h"
#include "platform/profile_strings.h"
#include "platform/user_folders.h"
#include "ui_logic/drop_plan.h"
#include "ui_logic/help_file_location.h"
#include "ui_logic/results_log.h"
#include "ui_logic/user_places.h"
#include "worker/selected_files.h"

namespace vlm {
namespace {

constexpr int kTreeWidth = 200;
constexpr int kMinimumPaneWidth = 100;
constexpr int kLockPollMilliseconds = 250;

enum StatusPane { kMessagePane = 0, kCapsPane, kNumPane, kScrollPane, kPaneCount };

constexpr std::array<std::pair<CommandId, ListViewMode>, 4> kViewModeCommands = {{
    {ID_VIEW_SMALLICON, ListViewMode::kSmallIcon},
    {ID_VIEW_LARGEICON, ListViewMode::kIcon},
    {ID_VIEW_DETAILS, ListViewMode::kReport},
    {ID_VIEW_LIST, ListViewMode::kList},
}};

// Files and folders dragged from the file manager, as its URI list, onto one of the window's
// parts (each part of the window takes drops for itself).
class PathDrop final : public wxFileDropTarget {
public:
    explicit PathDrop(CMainFrame& frame) : frame_(frame) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::string> paths;
        for (const auto& name : names) paths.push_back(TextToFileName(name));
        frame_.OnDropPaths(paths);
        return true;
    }

private:
    CMainFrame& frame_;
};

// The tool bar without its tips while an upload's dialogs are open: the tip of the button that
// started it would stay over the window until they close.
class ToolTipsOff {
public:
    explicit ToolTipsOff(wxToolBar* bar) : bar_(bar) {
        if (!bar_) return;
        for (size_t i = 0; i < bar_->GetToolsCount(); ++i) {
            const wxToolBarToolBase* tool = bar_->GetToolByPos(static_cast<int>(i));
            if (tool->IsSeparator()) continue;
            tips_.emplace_back(tool->GetId(), tool->GetShortHelp());
            bar_->SetToolShortHelp(tool->GetId(), wxEmptyString);
        }
        RefreshToolTip(*bar_);
    }
    ~ToolTipsOff() {
        for (const auto& [id, tip] : tips_) bar_->SetToolShortHelp(id, tip);
    }
    ToolTipsOff(const ToolTipsOff&) = delete;
    ToolTipsOff& operator=(const ToolTipsOff&) = delete;

private:
    wxToolBar* bar_;
    std::vector<std::pair<int, wxString>> tips_;
};

wxMenuBar* MakeMenuBar() {
    auto* file = new wxMenu;
    file->Append(ID_VIEW_RESULTS_LOG, "View &Results Log",
                 "Show the record of the last upload, UploadManager-Results.txt");
    file->AppendSeparator();
    file->Append(ID_APP_EXIT, "E&xit", "Quit the application; prompts to save documents");

    auto* view = new wxMenu;
    view->AppendCheckItem(ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar");
    view->AppendCheckItem(ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar");
    view->AppendSeparator();
    view->AppendRadioItem(ID_VIEW_SMALLICON, "S&mall Icons", "Show the files with small icons");
    view->AppendRadioItem(ID_VIEW_LARGEICON, "&Large Icons", "Show the files with large icons");
    view->AppendRadioItem(ID_VIEW_DETAILS, "&Details",
                          "Show the name, type, size and date of each file");
    view->AppendRadioItem(ID_VIEW_LIST, "L&ist", "Show the files in a list");

    auto* transfer = new wxMenu;
    transfer->Append(ID_START_UPLOAD, "&Start Upload", "Start Upload");

    auto* options = new wxMenu;
    options->AppendCheckItem(ID_INCLUDE_SUBFOLDERS, "&Include Subfolders",
                             "Include Subfolders in transfer");
    // The dialogs' titles, each with its underlined letter.
    options->Append(ID_SIMULTANEOUS_TRANSFERS, "&Simultaneous Transfers...",
                    "Choose how many files an upload sends at the same time");
    options->Append(ID_PROXY, "&Proxy...", "Choose the proxy that connections go through");
    options->Append(ID_SPEED_LIMIT, "Speed &Limit...",
                    "Choose the most an upload sends per second");

    auto* help = new wxMenu;
    help->Append(ID_HELP_TOPICS, "&Help", "Download Manager Help File");
    help->Append(ID_APP_ABOUT, "&About...",
                 "Display program information, version number and copyright");

    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(view, "&View");
    // Every menu and command has its underlined letter: Alt+T, S starts an upload.
    bar->Append(transfer, "&Transfer");
    bar->Append(options, "&Options");
    bar->Append(help, "&Help");
    return bar;
}

}  // namespace

CMainFrame::CMainFrame(CTransferWorker& worker) : worker_(worker) {
    WidenMessageBoxesToTheirTitles();
    ReadDialogsAsDialogs();
    DeploymentSettings settings = LoadDeploymentSettings(DeploymentFolder());
    siteProxy_ = settings.proxy;
    settings.proxy = WindowProxySetting(siteProxy_);
    worker_.SetSettings(settings);
    worker_.SetIncludeSubfolders(m_bIncludeSubfolders);
    worker_.SetPrompter(&prompter_);
    worker_.Start();
    // No question of the worker is shown once the window is closing.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        prompter_.Shutdown();
        event.Skip();
    });
}

CMainFrame::~CMainFrame() {
    // The panes refer to the document and the worker: they go before the members do, the tree
    // (which saves the last folder) first.
    tree_.reset();
    DestroyChildren();
    // The worker stops with the window, before the prompter it asks goes.
    worker_.Stop();
    worker_.SetPrompter(nullptr);
}

bool CMainFrame::Create(IconSource icons, FolderReadFunction readFolder) {
    if (!wxFrame::Create(nullptr, wxID_ANY, kApplicationName, wxDefaultPosition,
                         wxSize(900, 620))) {
        return false;
    }
    SetIcons(ApplicationIcons());
    // Room for both panes at their narrowest, the bars and a few rows.
    SetMinClientSize(wxSize(kTreeWidth + 2 * kMinimumPaneWidth, 300));
    // In the middle of the screen: a window manager may put a window without a place of its
    // own flush into a corner.
    Centre();
#ifdef __WXGTK__
    // Shown at once. The toolkit would otherwise realize the window at 2 by 1 pixels and wait
    // for the window manager's frame before showing it: on the way the bars and panes were laid
    // out in that size (the desktop complained of each at every start), and the place given
    // above was lost.
    m_deferShow = false;
#endif
    SetMenuBar(MakeMenuBar());
    if (!CreateBars() || !CreatePanes(icons, std::move(readFolder))) return false;
    BindCommands();
    AcceptDrops();

    wxAcceleratorEntry keys[] = {{wxACCEL_NORMAL, WXK_F6, ID_NEXT_PANE},
                                 {wxACCEL_SHIFT, WXK_F6, ID_PREV_PANE}};
    SetAcceleratorTable(wxAcceleratorTable(std::size(keys), keys));

    lockTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateLockIndicators(); });
    lockTimer_.Start(kLockPollMilliseconds);

    // The startup tip, once the window is placed on the screen and has drawn itself: a tip
    // shown earlier is covered by the window as a window manager raises it, centred on a
    // window that has no place yet, and leaves the window undrawn behind its modal loop.
    AfterFirstDraw(*this, [this] {
        if (splitter_) splitter_->Unbind(wxEVT_SIZE, &CMainFrame::OnSplitterSize, this);
        CStartupTipDlg::ShowIfDue(worker_, this);
    });
    return true;
}

bool CMainFrame::CreateBars() {
    toolBar_ = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT);
    if (!toolBar_) return false;
    toolBar_->SetToolBitmapSize(wxSize(40, 40));
    toolBar_->AddTool(ID_START_UPLOAD_TOOL, "Start upload", StartUploadToolBitmap(),
                      "Start Upload");
    toolBar_->SetToolLongHelp(ID_START_UPLOAD_TOOL, "Upload selected Folder or Files");
    toolBar_->AddSeparator();
    toolBar_->AddTool(ID_APP_ABOUT, "About", AboutToolBitmap(), "About");
    toolBar_->SetToolLongHelp(ID_APP_ABOUT,
                              "Display program information, version number and copyright");
    if (!toolBar_->Realize()) return false;

    statusBar_ = CreateStatusBar(kPaneCount);
    if (!statusBar_) return false;
    const int indicatorWidth = statusBar_->GetTextExtent("SCRL").x + 16;
    const int widths[kPaneCount] = {-1, indicatorWidth, indicatorWidth, indicatorWidth};
    statusBar_->SetStatusWidths(kPaneCount, widths);
    SetStatusText("Ready", kMessagePane);
    UpdateLockIndicators();
    return true;
}

bool CMainFrame::CreatePanes(IconSource icons, FolderReadFunction readFolder) {
    splitter_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxSP_3D | wxSP_LIVE_UPDATE);
    // The file list comes first: the tree fills it as soon as it restores the last folder.
    auto* files = new CDriveExplorerView(splitter_, document_, icons);
    tree_ = std::make_unique<CLeftView>(splitter_, document_, icons, ListDrives(), ListUserPlaces(),
                                        std::move(readFolder));
    CLeftView* tree = tree_.get();
    splitter_->SetMinimumPaneSize(kMinimumPaneWidth);
    splitter_->SetSashGravity(0.0);
    if (!splitter_->SplitVertically(&tree->Window(), files, kTreeWidth)) {
        tree_.reset();
        splitter_->Destroy();
        splitter_ = nullptr;
        return false;
    }
    // A window manager sizes the window after it is shown, through small sizes on the way, and
    // the splitter squeezes the tree to fit each: until the window is up, the tree takes its
    // width again whenever there is room for both panes.
    splitter_->Bind(wxEVT_SIZE, &CMainFrame::OnSplitterSize, this);

    files->OnInitialUpdate();
    tree->OnInitialUpdate();
    // Nothing is chosen until the user chooses; the keyboard starts in the tree, where the
    // choosing starts.
    if (!tree->GetSelection().IsOk()) tree->PlaceKeyboardOn(tree->GetRootItem());
    tree->Window().SetFocus();
    return true;
}

void CMainFrame::OnSplitterSize(wxSizeEvent& event) {
    event.Skip();
    if (event.GetSize().GetWidth() < kTreeWidth + 2 * kMinimumPaneWidth) return;
    // After the splitter's own handling of this size.
    CallAfter([this] {
        if (splitter_ && splitter_->GetSashPosition() != kTreeWidth)
            splitter_->SetSashPosition(kTreeWidth);
    });
}

CDriveExplorerView* CMainFrame::GetFileListView() const {
    return splitter_ ? dynamic_cast<CDriveExplorerView*>(splitter_->GetWindow2()) : nullptr;
}

void CMainFrame::BindCommands() {
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, ID_APP_EXIT);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ShowResultsLog(); }, ID_VIEW_RESULTS_LOG);

    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            toolBar_->Show(!toolBar_->IsShown());
            SendSizeEvent();
        },
        ID_VIEW_TOOLBAR);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Check(toolBar_->IsShown()); },
        ID_VIEW_TOOLBAR);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            statusBar_->Show(!statusBar_->IsShown());
            SendSizeEvent();
        },
        ID_VIEW_STATUS_BAR);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Check(statusBar_->IsShown()); },
        ID_VIEW_STATUS_BAR);

    for (const auto& [id, mode] : kViewModeCommands) {
        Bind(
            wxEVT_MENU,
            [this, mode = mode](wxCommandEvent&) {
                if (auto* view = GetFileListView()) view->SetViewMode(mode);
            },
            id);
        Bind(
            wxEVT_UPDATE_UI,
            [this, mode = mode](wxUpdateUIEvent& event) {
                const auto* view = GetFileListView();
                event.Enable(view != nullptr);
                event.Check(view && view->GetViewMode() == mode);
            },
            id);
    }

    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnStartUpload(); }, ID_START_UPLOAD);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnStartUpload(); }, ID_START_UPLOAD_TOOL);

    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            m_bIncludeSubfolders = !m_bIncludeSubfolders;
            worker_.SetIncludeSubfolders(m_bIncludeSubfolders);
        },
        ID_INCLUDE_SUBFOLDERS);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Check(m_bIncludeSubfolders); },
        ID_INCLUDE_SUBFOLDERS);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { SimultaneousTransfersDialog(this).ShowModal(); },
        ID_SIMULTANEOUS_TRANSFERS);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            // A command may be running (the version look of a login dialog cancelled): the
            // worker hands the setting to the next one.
            if (ProxyDialog(this).ShowModal() == wxID_OK)
                worker_.SetProxySetting(WindowProxySetting(siteProxy_));
        },
        ID_PROXY);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { SpeedLimitDialog(this).ShowModal(); },
        ID_SPEED_LIMIT);

    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ShowHelpTopic(worker_, kIntroTopic, this); },
        ID_HELP_TOPICS);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { CAboutBoxDlg(this).ShowModal(); }, ID_APP_ABOUT);

    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { MoveFocusToPane(true); }, ID_NEXT_PANE);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { MoveFocusToPane(false); }, ID_PREV_PANE);
}

void CMainFrame::OnStartUpload() {
    // The folder chosen in the tree, never the process's current directory: that is wherever the
    // program was started until a folder has been chosen.
    const CLeftView* tree = GetFolderTree();
    const std::optional<std::string> folder =
        tree ? tree->Logic().ChosenFolder() : std::optional<std::string>();
    std::unique_ptr<SelectedFileNode> selectedFiles;
    if (const CDriveExplorerView* files = GetFileListView())
        files->CollectSelectedFiles(selectedFiles);
    RunUploadFlow(std::move(selectedFiles), folder);
}

void CMainFrame::RunUploadFlow(std::unique_ptr<SelectedFileNode> selectedFiles,
                               const std::optional<std::string>& folder) {
    const ToolTipsOff tipsOff(toolBar_);
    ModalUploadDialogs dialogs(this, [this](const std::string& text) { NotifyUploadEnd(text); });
    uploadFlow_.Run(dialogs, std::move(selectedFiles), folder);
}

void CMainFrame::AcceptDrops() {
    SetDropTarget(new PathDrop(*this));
    toolBar_->SetDropTarget(new PathDrop(*this));
    statusBar_->SetDropTarget(new PathDrop(*this));
    if (CLeftView* tree = GetFolderTree()) tree->Window().SetDropTarget(new PathDrop(*this));
    if (CDriveExplorerView* files = GetFileListView()) {
        files->SetDropTarget(new PathDrop(*this));
        files->ReportList().Window()->SetDropTarget(new PathDrop(*this));
        files->IconFlow().SetDropTarget(new PathDrop(*this));
    }
}

void CMainFrame::OnDropPaths(const std::vector<std::string>& paths) {
    // The file manager waits until the drop has ended: the dialogs come after it.
    CallAfter([this, plan = PlanDrop(paths)]() mutable {
        switch (plan.kind) {
            case DropKind::kRefused:
                wxMessageBox(plan.message, kApplicationName, wxOK | wxICON_INFORMATION, this);
                return;
            case DropKind::kFolder:
                RunUploadFlow(nullptr, plan.folder);
                return;
            case DropKind::kFiles:
                RunUploadFlow(MakeSelectedFiles(plan.files), plan.folder);
                return;
        }
    });
}

ResultsLogViewer& CMainFrame::ShowResultsLog() {
    if (!logViewer_) {
        logViewer_ = new ResultsLogViewer(this, DefaultResultsLogPath());
        logViewer_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
            if (event.GetEventObject() == logViewer_) logViewer_ = nullptr;
            event.Skip();
        });
    } else {
        logViewer_->Reload();
    }
    logViewer_->Show();
    logViewer_->Raise();
    return *logViewer_;
}

bool CMainFrame::NotifyUploadEnd(const std::string& text) {
    lastNotice_ = text;
    notice_ = std::make_unique<wxNotificationMessage>(kApplicationName, FileNameToText(text), this);
    notice_->Bind(wxEVT_NOTIFICATION_MESSAGE_CLICK, [this](wxCommandEvent&) {
        // The window comes forward, and the upload dialog over it while it is open.
        Iconize(false);
        Raise();
        for (wxWindow* window : wxTopLevelWindows) {
            if (window != this && window->IsShown()) window->Raise();
        }
    });
    if (notice_->Show()) return true;
    // No notification service on this desktop: the status bar says it instead.
    SetStatusText(FileNameToText(text), kMessagePane);
    return false;
}

void CMainFrame::UpdateLockIndicators() {
    const LockKeyStates locks = lockReader_.Read();
    if (shownLocks_ == locks) return;
    shownLocks_ = locks;
    SetStatusText(locks.capsLock ? "CAP" : "", kCapsPane);
    SetStatusText(locks.numLock ? "NUM" : "", kNumPane);
    SetStatusText(locks.scrollLock ? "SCRL" : "", kScrollPane);
}

void CMainFrame::MoveFocusToPane(bool next) {
    CLeftView* tree = GetFolderTree();
    CDriveExplorerView* files = GetFileListView();
    if (!tree || !files) return;
    wxWindow* focus = FindFocus();
    const bool inTree = focus && (focus == &tree->Window() || tree->Window().IsDescendant(focus));
    const bool inFiles = focus && files->IsDescendant(focus);
    // With two panes, next and previous both lead to the other one; from elsewhere, next starts
    // at the left and previous at the right.
    const bool toFiles = inTree || (!inFiles && !next);
    if (toFiles) {
        files->FocusList();
    } else {
        tree->Window().SetFocus();
    }
}

}  // namespace vlm

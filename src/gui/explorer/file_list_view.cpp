/*
 * A panel holding both presentations over one shared model: the report for Details and one icon
 * flow for the other three modes, plus a text shown while a folder is being read. `mode_` picks
 * which of the two is shown, and Shown is the only route to it. Switching modes carries the
 * selection and focus across. Sorting goes through the model and gives the moved positions back to
 * the shown presentation. The image lists are owned here and shared by both presentations.
 */
#include "gui/explorer/file_list_view.h"

#include <wx/sizer.h>

#include "gui/controls/native_access.h"

namespace vlm {

CDriveExplorerView::CDriveExplorerView(wxWindow* parent, CDriveExplorerDoc& document,
                                       IconSource icons)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(100, 100),
              wxTAB_TRAVERSAL | wxBORDER_NONE),
      document_(document),
      smallImages_(MakeFileListImages(16, icons)),
      largeImages_(MakeFileListImages(32, icons)),
      report_(std::make_unique<FileReportList>(this, model_, *smallImages_,
                                               [this](int column) { SortByColumn(column); })),
      flow_(new FileIconFlow(this, model_, *smallImages_, *largeImages_)),
      reading_(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kReadingText))) {
    // Drawn by the program: a reader gets no more than its name (README: use Details).
    SetAccessibleName(*flow_, "Files");
    flow_->Hide();
    reading_->Hide();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(report_->Window(), 1, wxEXPAND);
    sizer->Add(flow_, 1, wxEXPAND);
    sizer->Add(reading_, 0, wxALL, 12);
    SetSizer(sizer);
}

CDriveExplorerView::~CDriveExplorerView() {
    // The controls draw with the image lists this object owns: they go first.
    DestroyChildren();
}

// The document reaches the file list through this pointer from here on.
void CDriveExplorerView::OnInitialUpdate() { document_.m_pFileList = this; }

FileListPresentation& CDriveExplorerView::Shown() const {
    if (mode_ == ListViewMode::kReport) return *report_;
    return *flow_;
}

// Both presentations are refilled, not only the shown one, so a later mode switch finds its rows
// already shown.
void CDriveExplorerView::ShowFiles(const std::vector<FolderItem>& files) {
    model_.DeleteAllRows();
    for (const auto& file : files) model_.InsertFileRow(file);
    report_->ShowNewRows();
    flow_->ShowNewRows();
    ShowReading(false);
}

// The shown presentation is hidden while reading. If it had the focus, the panel takes the focus
// so that it does not stay on a hidden window.
void CDriveExplorerView::ShowReading(bool reading) {
    if (reading == IsReading()) return;
    const bool hadFocus = Shown().Window()->HasFocus();
    Shown().Window()->Show(!reading);
    reading_->Show(reading);
    // The pane, not the whole program, looks busy: everything else goes on answering.
    SetCursor(reading ? wxCursor(wxCURSOR_ARROWWAIT) : wxNullCursor);
    Layout();
    if (hadFocus && reading) SetFocus();
}

void CDriveExplorerView::SetViewMode(ListViewMode mode) {
    if (mode == mode_) return;
    FileListPresentation& before = Shown();
    const std::vector<size_t> selected = before.SelectedPositions();
    const std::optional<size_t> focused = before.FocusedPosition();
    const bool hadFocus = before.Window()->HasFocus();
    mode_ = mode;
    // Large Icons, Small Icons and List all use `flow_`, so switching between them only changes
    // its mode and keeps its selection; only a switch to or from Details moves the selection
    // across.
    if (mode != ListViewMode::kReport) flow_->SetMode(mode);
    FileListPresentation& after = Shown();
    if (&after != &before) {
        before.Window()->Hide();
        after.Window()->Show(!IsReading());
        Layout();
        after.ShowSelection(selected, focused);
        if (hadFocus) after.Window()->SetFocus();
    }
}

void CDriveExplorerView::SortByColumn(int column) {
    FileListPresentation& shown = Shown();
    std::vector<size_t> tracked = shown.SelectedPositions();
    const std::optional<size_t> focused = shown.FocusedPosition();
    // The focused position goes last in `tracked`, so after the sort it is read back from the end
    // and popped before the rest become the selection.
    if (focused) tracked.push_back(*focused);
    model_.SortByColumn(column, tracked);
    std::optional<size_t> focusedAfter;
    if (focused) {
        focusedAfter = tracked.back();
        tracked.pop_back();
    }
    shown.ShowSelection(tracked, focusedAfter);
}

bool CDriveExplorerView::CollectSelectedFiles(std::unique_ptr<SelectedFileNode>& first) const {
    return model_.CollectSelectedFiles(Shown().SelectedPositions(), first);
}

void CDriveExplorerView::FocusList() { Shown().Window()->SetFocus(); }

}  // namespace vlm

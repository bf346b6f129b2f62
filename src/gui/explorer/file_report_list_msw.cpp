/*
 * The Windows half of FileReportList is a virtual wxListCtrl in report mode whose Control subclass
 * answers the control's per-cell callbacks from FileListModel, so no row is copied into the
 * control. The wrapper forwards selection, focus and row counts to the control by position. After
 * the model's rows are replaced or reordered, ShowNewRows or ShowSelection calls ShowModelRows,
 * which sets the item count, clears selection and focus, and redraws every row. ShowSelection then
 * puts back the focused row and the selected positions.
 */
#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include "gui/controls/native_access.h"
#include "gui/explorer/file_list_columns.h"
#include "gui/explorer/file_name_text.h"
#include "gui/explorer/file_report_list.h"

// The common list view of Windows in report mode (behind wxListCtrl), virtual: it asks
// FileListModel for each visible cell.

namespace vlm {

class FileReportList::Control : public wxListCtrl {
public:
    Control(wxWindow* parent, const FileListModel& model, wxImageList& smallImages,
            std::function<void(int column)> onHeaderClick)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                     wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_THEME),
          model_(model) {
        // SetImageList does not take ownership, so the caller's image list must outlive the
        // control.
        SetImageList(&smallImages, wxIMAGE_LIST_SMALL);
        for (int c = 0; c < kColumnCount; ++c) {
            const FileListColumn& column = kFileListColumns[c];
            InsertColumn(
                c, column.heading,
                column.align == ColumnAlign::kRight ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT);
        }
        // Column widths are recomputed from the client width on each resize; Skip keeps the
        // default size handling running too.
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            event.Skip();
            const auto widths = ColumnWidths(GetClientSize().GetWidth());
            for (int c = 0; c < kColumnCount; ++c) SetColumnWidth(c, widths[c]);
        });
        // Only the column index is passed on; any sorting is left to whoever supplied the
        // callback.
        Bind(wxEVT_LIST_COL_CLICK,
             [onHeaderClick](wxListEvent& event) { onHeaderClick(event.GetColumn()); });
    }

    const FileListModel& model_;

    // Every row shown anew from the model, with nothing selected and the keyboard nowhere.
    void ShowModelRows() {
        // The count is set first so that the state reset and the refresh below cover the new rows
        // rather than the old.
        SetItemCount(static_cast<long>(model_.RowCount()));
        SetItemState(-1, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        // With an unchanged count the control cannot tell that the text at a position changed, so
        // every row is redrawn explicitly.
        if (GetItemCount() > 0) RefreshItems(0, GetItemCount() - 1);
    }

private:
    wxString OnGetItemText(long item, long column) const override {
        // Positions outside the model's rows answer with empty text rather than reading past them.
        if (item < 0 || static_cast<size_t>(item) >= model_.RowCount()) return {};
        // The type text comes from the name, so it is converted like the name.
        return FileNameToText(model_.TextAt(static_cast<size_t>(item), static_cast<int>(column)));
    }
    int OnGetItemColumnImage(long item, long column) const override {
        // Only the name column has an icon; -1 means no image for the other columns and for
        // out-of-range rows.
        if (column != kColumnName || item < 0 || static_cast<size_t>(item) >= model_.RowCount())
            return -1;
        return model_.RowAt(static_cast<size_t>(item)).image;
    }
};

FileReportList::FileReportList(wxWindow* parent, const FileListModel& model,
                               wxImageList& smallImages,
                               std::function<void(int column)> onHeaderClick)
    : control_(new Control(parent, model, smallImages, std::move(onHeaderClick))) {
    SetAccessibleName(*control_, "Files");
}

wxWindow* FileReportList::Window() { return control_; }

// This is the control's count, which matches the model's only once ShowModelRows has run.
size_t FileReportList::RowCount() const { return static_cast<size_t>(control_->GetItemCount()); }

void FileReportList::ShowNewRows() {
    control_->ShowModelRows();
    if (RowCount() > 0) control_->EnsureVisible(0);
}

std::vector<size_t> FileReportList::SelectedPositions() const {
    std::vector<size_t> positions;
    for (long item = control_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = control_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        positions.push_back(static_cast<size_t>(item));
    return positions;
}

std::optional<size_t> FileReportList::FocusedPosition() const {
    const long item = control_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (item == -1) return std::nullopt;
    return static_cast<size_t>(item);
}

void FileReportList::ShowSelection(const std::vector<size_t>& selected,
                                   std::optional<size_t> focused) {
    // ShowModelRows clears the old state first, so the focus and selection set below are the only
    // ones left.
    control_->ShowModelRows();
    if (focused) {
        const long row = static_cast<long>(*focused);
        control_->SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        control_->EnsureVisible(row);
    }
    for (const auto position : selected) SetRowSelected(position, true);
}

void FileReportList::SetRowSelected(size_t position, bool selected) {
    // The mask limits the change to the selected bit, so the focused row is left as it is.
    control_->SetItemState(static_cast<long>(position), selected ? wxLIST_STATE_SELECTED : 0,
                           wxLIST_STATE_SELECTED);
}

wxString FileReportList::RowName(size_t position) const {
    return control_->GetItemText(static_cast<long>(position), kColumnName);
}

int FileReportList::ColumnWidth(int column) const { return control_->GetColumnWidth(column); }

}  // namespace vlm

/*
 * A virtual report list control that asks the model for each visible cell's text and image instead
 * of storing rows. Its columns come from the shared column table and are resized to the client
 * width on every size event. Selection and the keyboard row live in the control: ShowNewRows
 * clears them after the model's rows change, and ShowSelection puts back a saved set of positions.
 */
#include "gui/explorer/file_report_list.h"

#include "gui/explorer/file_list_columns.h"
#include "gui/explorer/file_name_text.h"

namespace vlm {

FileReportList::FileReportList(wxWindow* parent, const FileListModel& model)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_THEME),
      model_(model) {
    // Columns start at width zero, and OnSize gives them their real widths.
    for (const auto& column : kFileListColumns) {
        AppendColumn(column.heading,
                     column.align == ColumnAlign::kRight ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                     0);
    }
    Bind(wxEVT_SIZE, &FileReportList::OnSize, this);
}

void FileReportList::OnSize(wxSizeEvent& event) {
    // Skip lets the default size handling run as well, so the control still lays itself out.
    event.Skip();
    const auto widths = ColumnWidths(GetClientSize().GetWidth());
    for (int c = 0; c < kColumnCount; ++c) SetColumnWidth(c, widths[c]);
}

wxString FileReportList::OnGetItemText(long item, long column) const {
    // The type text comes from the name, so it is converted like the name.
    return FileNameToText(model_.TextAt(static_cast<size_t>(item), static_cast<int>(column)));
}

int FileReportList::OnGetItemImage(long item) const {
    return model_.RowAt(static_cast<size_t>(item)).image;
}

void FileReportList::ShowNewRows() {
    // Item -1 addresses every row, so selections left over from the old rows do not point at
    // positions of the new ones.
    SetItemState(-1, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    SetItemCount(static_cast<long>(model_.RowCount()));
    if (model_.RowCount() > 0) EnsureVisible(0);
    Refresh();
}

std::vector<size_t> FileReportList::SelectedPositions() const {
    std::vector<size_t> positions;
    for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        positions.push_back(static_cast<size_t>(item));
    }
    return positions;
}

std::optional<size_t> FileReportList::FocusedPosition() const {
    const long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    return item == -1 ? std::nullopt : std::optional<size_t>(static_cast<size_t>(item));
}

void FileReportList::ShowSelection(const std::vector<size_t>& selected,
                                    std::optional<size_t> focused) {
    // Clearing first leaves only the given positions selected, whatever was selected before.
    SetItemState(-1, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    for (const auto position : selected)
        SetItemState(static_cast<long>(position), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    if (focused) {
        SetItemState(static_cast<long>(*focused), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        EnsureVisible(static_cast<long>(*focused));
    }
    Refresh();
}

}  // namespace vlm

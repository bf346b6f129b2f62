#pragma once

#include <wx/dataview.h>
#include <wx/imaglist.h>

#include "gui/explorer/file_list_model.h"
#include "gui/explorer/file_list_presentation.h"

namespace vlm {

// The Details mode of the file list: the desktop's own list view over a virtual model that asks
// FileListModel for each visible cell, so a folder of any size is shown at once and every file
// reaches assistive technology as a row with its name, type, size and date. Column widths follow
// the client width.
class FileReportList : public wxDataViewCtrl, public FileListPresentation {
public:
    FileReportList(wxWindow* parent, const FileListModel& model, const wxImageList& smallImages);

    wxWindow* Window() override { return this; }
    void ShowNewRows() override;
    std::vector<size_t> SelectedPositions() const override;
    std::optional<size_t> FocusedPosition() const override;
    void ShowSelection(const std::vector<size_t>& selected, std::optional<size_t> focused) override;

    size_t RowCount() const;
    // Selects the row at `position` as well (true) or no longer (false).
    void SetRowSelected(size_t position, bool selected);
    // The file name shown at `position` and the width of column `column`.
    wxString RowName(size_t position) const;
    int ColumnWidth(int column) const;

private:
    class Rows;

    void OnSize(wxSizeEvent& event);

    Rows* rows_;  // reference counted; the control holds a reference
};

}  // namespace vlm

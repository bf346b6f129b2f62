#pragma once

#include <wx/string.h>

#include <functional>

#include "gui/explorer/file_list_model.h"
#include "gui/explorer/file_list_presentation.h"

class wxImageList;

namespace vlm {

// The Details mode of the file list: the system's own list control (the desktop's list view on
// Linux, the common list view on Windows) showing the rows of FileListModel virtually, so a
// folder of any size is shown at once and every file reaches assistive technology as a row with
// its name, type, size and date. Column widths follow the client width. The control is a child
// of `parent` and holds everything it shows; this object only speaks to it.
class FileReportList : public FileListPresentation {
public:
    // `smallImages` gives the names' icons and lives as long as the control; `onHeaderClick`
    // hears of a click on a column's header.
    FileReportList(wxWindow* parent, const FileListModel& model, wxImageList& smallImages,
                   std::function<void(int column)> onHeaderClick);

    wxWindow* Window() override;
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
    class Control;  // the toolkit's list control, one per half

    Control* control_;  // a child window of the parent
};

}  // namespace vlm

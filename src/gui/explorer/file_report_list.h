#pragma once

#include <wx/listctrl.h>

#include "gui/explorer/file_list_model.h"
#include "gui/explorer/file_list_presentation.h"

namespace vlm {

// The Details mode of the file list: a virtual report list that asks the model for each visible
// cell, so a folder of any size is shown at once. Column widths follow the client width.
class FileReportList : public wxListCtrl, public FileListPresentation {
public:
    FileReportList(wxWindow* parent, const FileListModel& model);

    wxWindow* Window() override { return this; }
    void ShowNewRows() override;
    std::vector<size_t> SelectedPositions() const override;
    std::optional<size_t> FocusedPosition() const override;
    void ShowSelection(const std::vector<size_t>& selected, std::optional<size_t> focused) override;

protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;

private:
    void OnSize(wxSizeEvent& event);

    const FileListModel& model_;
};

}  // namespace vlm

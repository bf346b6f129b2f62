#pragma once

#include <wx/imaglist.h>
#include <wx/scrolwin.h>

#include "gui/explorer/file_list_model.h"
#include "gui/explorer/file_list_presentation.h"
#include "gui/explorer/icon_flow_layout.h"
#include "gui/explorer/list_view_mode.h"

namespace vlm {

// The Large Icons, Small Icons and List modes of the file list. Only the cells in view are
// painted, so like the report it shows a folder of any size at once. Selection works as in the
// report: click, Ctrl+click, Shift+click, the arrow and page keys (with Shift), Ctrl+A.
class FileIconFlow : public wxScrolledCanvas, public FileListPresentation {
public:
    FileIconFlow(wxWindow* parent, const FileListModel& model, wxImageList& smallImages,
                  wxImageList& largeImages);

    // kIcon, kSmallIcon or kList.
    void SetMode(ListViewMode mode);
    IconFlowLayout CellLayout() const;

    wxWindow* Window() override { return this; }
    void ShowNewRows() override;
    std::vector<size_t> SelectedPositions() const override;
    std::optional<size_t> FocusedPosition() const override { return focused_; }
    void ShowSelection(const std::vector<size_t>& selected, std::optional<size_t> focused) override;

private:
    FlowGeometry Geometry() const;
    void UpdateVirtualSize();
    void PaintCell(wxDC& dc, size_t index, const FlowCell& cell);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void SelectOnly(size_t index);
    void SelectRange(size_t from, size_t to);
    void ScrollIntoView(size_t index);

    const FileListModel& model_;
    wxImageList& smallImages_;
    wxImageList& largeImages_;
    ListViewMode mode_ = ListViewMode::kIcon;
    std::vector<bool> selected_;
    std::optional<size_t> focused_;
    size_t anchor_ = 0;  // where Shift selections start
};

}  // namespace vlm

#pragma once

#include <wx/panel.h>
#include <wx/stattext.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/app/drive_explorer_doc.h"
#include "gui/explorer/file_icon_flow.h"
#include "gui/explorer/file_list_model.h"
#include "gui/explorer/file_report_list.h"
#include "gui/explorer/icon_set.h"
#include "gui/explorer/list_view_mode.h"

namespace vlm {

// The right pane: the files of the folder chosen in the folder tree, in one of four modes. The
// report (Details) is the system's virtual list control; the other modes are an icon flow. Both
// show the same rows of one model, and the selection carries over when the mode changes.
class CDriveExplorerView : public wxPanel {
public:
    CDriveExplorerView(wxWindow* parent, CDriveExplorerDoc& document, IconSource icons);
    ~CDriveExplorerView() override;

    // Registers the view in the document, so the folder tree can fill it.
    void OnInitialUpdate();

    // The text that stands in the place of the rows while the folder tree reads a folder.
    static constexpr const char* kReadingText = "Reading\u2026";

    // From the folder tree: deletes all rows, then inserts each file at the top in turn.
    void ShowFiles(const std::vector<FolderItem>& files);
    // From the folder tree: "Reading..." in the place of the rows while a folder is read; false
    // shows the rows again, unchanged.
    void ShowReading(bool reading);
    bool IsReading() const { return reading_->IsShown(); }

    ListViewMode GetViewMode() const { return mode_; }
    void SetViewMode(ListViewMode mode);

    // A click on the header of `column`.
    void SortByColumn(int column);

    // One node per selected row into `first`; false, building nothing, when none is selected.
    bool CollectSelectedFiles(std::unique_ptr<SelectedFileNode>& first) const;

    // Gives the keyboard focus to the list in its current mode.
    void FocusList();

    const FileListModel& Model() const { return model_; }
    FileReportList& ReportList() { return *report_; }
    FileIconFlow& IconFlow() { return *flow_; }

private:
    FileListPresentation& Shown() const;

    CDriveExplorerDoc& document_;
    FileListModel model_;
    std::unique_ptr<wxImageList> smallImages_;
    std::unique_ptr<wxImageList> largeImages_;
    std::unique_ptr<FileReportList> report_;  // its control is a child window of the panel
    FileIconFlow* flow_;                      // child windows, owned by the panel
    wxStaticText* reading_;
    ListViewMode mode_ = ListViewMode::kReport;
};

}  // namespace vlm

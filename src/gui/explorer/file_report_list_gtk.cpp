#include <gtk/gtk.h>
#include <wx/dataview.h>
#include <wx/imaglist.h>

#include <algorithm>

#include "gui/controls/native_access.h"
#include "gui/explorer/file_list_columns.h"
#include "gui/explorer/file_name_text.h"
#include "gui/explorer/file_report_list.h"

// The desktop's list view (GtkTreeView, behind wxDataViewCtrl) over a virtual model that asks
// FileListModel for each visible cell.

namespace vlm {
namespace {

// The rows as the view sees them: position n is the model's row n from the top.
class Rows : public wxDataViewVirtualListModel {
public:
    Rows(const FileListModel& model, const wxImageList& images) : model_(model) {
        for (int i = 0; i < images.GetImageCount(); ++i) icons_.emplace_back(images.GetBitmap(i));
    }

    unsigned GetColumnCount() const override { return kColumnCount; }
    wxString GetColumnType(unsigned column) const override {
        return column == kColumnName ? "wxDataViewIconText" : "string";
    }
    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override {
        if (row >= model_.RowCount()) return;
        // The type text comes from the name, so it is converted like the name.
        const wxString text = FileNameToText(model_.TextAt(row, static_cast<int>(column)));
        if (column != kColumnName) {
            value = text;
            return;
        }
        const int image = model_.RowAt(row).image;
        const bool hasIcon = image >= 0 && static_cast<size_t>(image) < icons_.size();
        value << wxDataViewIconText(text, hasIcon ? icons_[image] : wxBitmapBundle());
    }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

    // The model's rows were replaced: the view lets go of every row it knew.
    void ShowModelRows() { Reset(static_cast<unsigned>(model_.RowCount())); }

    // The model's rows in their new order. The view keeps its rows when there are as many (a
    // reset would have it rebuild every one of them, slower than the sort): the rows on the
    // screen are drawn again and readers told of them.
    void ShowModelOrder(GtkTreeView* view) {
        if (GetCount() != model_.RowCount()) {
            ShowModelRows();
            return;
        }
        GtkTreePath* first = nullptr;
        GtkTreePath* last = nullptr;
        if (!gtk_tree_view_get_visible_range(view, &first, &last)) return;
        const int end = gtk_tree_path_get_indices(last)[0];
        for (int row = gtk_tree_path_get_indices(first)[0]; row <= end; ++row)
            RowChanged(static_cast<unsigned>(row));
        gtk_tree_path_free(first);
        gtk_tree_path_free(last);
    }

private:
    const FileListModel& model_;
    std::vector<wxBitmapBundle> icons_;
};

}  // namespace

class FileReportList::Control : public wxDataViewCtrl {
public:
    Control(wxWindow* parent, const FileListModel& model, const wxImageList& smallImages,
            std::function<void(int column)> onHeaderClick)
        : wxDataViewCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxDV_MULTIPLE | wxBORDER_THEME),
          rows_(new Rows(model, smallImages)) {
        AssociateModel(rows_);
        rows_->DecRef();
        for (int c = 0; c < kColumnCount; ++c) {
            const FileListColumn& column = kFileListColumns[c];
            const wxAlignment align =
                column.align == ColumnAlign::kRight ? wxALIGN_RIGHT : wxALIGN_LEFT;
            // The columns sort through the model (a header click, see CDriveExplorerView), never
            // by the view's own sorting, which would ask for every row's value.
            const int flags = wxDATAVIEW_COL_RESIZABLE;
            if (c == kColumnName) {
                AppendIconTextColumn(column.heading, c, wxDATAVIEW_CELL_INERT, 0, align, flags);
            } else {
                AppendTextColumn(column.heading, c, wxDATAVIEW_CELL_INERT, 0, align, flags);
            }
        }
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            event.Skip();
            const auto widths = ColumnWidths(GetClientSize().GetWidth());
            for (int c = 0; c < kColumnCount; ++c) GetColumn(c)->SetWidth(widths[c]);
        });
        Bind(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK,
             [onHeaderClick](wxDataViewEvent& event) { onHeaderClick(event.GetColumn()); });
    }

    Rows* rows_;  // reference counted; the control holds a reference
};

FileReportList::FileReportList(wxWindow* parent, const FileListModel& model,
                               wxImageList& smallImages,
                               std::function<void(int column)> onHeaderClick)
    : control_(new Control(parent, model, smallImages, std::move(onHeaderClick))) {
    SetAccessibleName(*control_, "Files");
}

wxWindow* FileReportList::Window() { return control_; }

size_t FileReportList::RowCount() const { return control_->rows_->GetCount(); }

void FileReportList::ShowNewRows() {
    control_->rows_->ShowModelRows();
    if (RowCount() > 0) ScrollRowIntoView(*control_, {0});
}

std::vector<size_t> FileReportList::SelectedPositions() const {
    wxDataViewItemArray items;
    control_->GetSelections(items);
    std::vector<size_t> positions;
    positions.reserve(items.size());
    for (const auto& item : items) positions.push_back(control_->rows_->GetRow(item));
    std::sort(positions.begin(), positions.end());
    return positions;
}

std::optional<size_t> FileReportList::FocusedPosition() const {
    const wxDataViewItem item = control_->GetCurrentItem();
    if (!item.IsOk()) return std::nullopt;
    return control_->rows_->GetRow(item);
}

void FileReportList::ShowSelection(const std::vector<size_t>& selected,
                                   std::optional<size_t> focused) {
    control_->rows_->ShowModelOrder(GTK_TREE_VIEW(control_->GtkGetTreeView()));
    // Making a row the keyboard's row selects it: that first, then the selection.
    if (focused) SetCursorRow(*control_, {static_cast<int>(*focused)});
    wxDataViewItemArray items;
    items.reserve(selected.size());
    for (const auto position : selected)
        items.push_back(control_->rows_->GetItem(static_cast<unsigned>(position)));
    control_->SetSelections(items);
}

void FileReportList::SetRowSelected(size_t position, bool selected) {
    const wxDataViewItem item = control_->rows_->GetItem(static_cast<unsigned>(position));
    if (selected) {
        control_->Select(item);
    } else {
        control_->Unselect(item);
    }
}

wxString FileReportList::RowName(size_t position) const {
    wxVariant value;
    control_->rows_->GetValueByRow(value, static_cast<unsigned>(position), kColumnName);
    wxDataViewIconText iconText;
    iconText << value;
    return iconText.GetText();
}

int FileReportList::ColumnWidth(int column) const {
    return control_->GetColumn(column)->GetWidth();
}

}  // namespace vlm

/*
 * Draws the model's rows as a scrolled grid of cells and keeps its own selection over them.
 * Geometry gives the cell size for the current mode, and IconFlowLayout turns it, the client size
 * and the row count into the virtual size, the cells under a painted rectangle, the cell under a
 * click and the target of a navigation key. `selected_` holds one flag per row, `focused_` is the
 * row with the focus rectangle and `anchor_` is where Shift ranges start. After the model's rows
 * change, ShowNewRows or ShowSelection has to run, since clicks and keys index `selected_` by
 * positions from the current row count. Painting only reads this state; clicks and keys change it
 * and then refresh.
 */
#include "gui/explorer/file_icon_flow.h"

#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

#include "gui/explorer/file_name_text.h"

namespace vlm {
namespace {

// Cell widths in pixels for Large Icons, Small Icons and List; `kGap` pads the icon and label
// inside a cell, and `kScrollStep` is the pixels in one scroll unit on both axes.
constexpr int kLargeCellWidth = 112;
constexpr int kSmallCellWidth = 200;
constexpr int kListCellWidth = 220;
constexpr int kGap = 4;
constexpr int kScrollStep = 20;

// Only the keys that move the focus map to a FlowKey; every other key gives nothing, and OnKeyDown
// passes it on.
std::optional<FlowKey> NavigationKey(int keyCode) {
    switch (keyCode) {
        case WXK_LEFT:
            return FlowKey::kLeft;
        case WXK_RIGHT:
            return FlowKey::kRight;
        case WXK_UP:
            return FlowKey::kUp;
        case WXK_DOWN:
            return FlowKey::kDown;
        case WXK_HOME:
            return FlowKey::kHome;
        case WXK_END:
            return FlowKey::kEnd;
        case WXK_PAGEUP:
            return FlowKey::kPageUp;
        case WXK_PAGEDOWN:
            return FlowKey::kPageDown;
        default:
            return std::nullopt;
    }
}

}  // namespace

// wxWANTS_CHARS makes the arrow, page and Tab keys reach OnKeyDown instead of being taken for
// moving between controls.
FileIconFlow::FileIconFlow(wxWindow* parent, const FileListModel& model, wxImageList& smallImages,
                           wxImageList& largeImages)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxBORDER_THEME | wxWANTS_CHARS),
      model_(model),
      smallImages_(smallImages),
      largeImages_(largeImages) {
    // The list box colour, matching the list box text colours that PaintCell draws with.
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    SetScrollRate(kScrollStep, kScrollStep);
    Bind(wxEVT_PAINT, &FileIconFlow::OnPaint, this);
    Bind(wxEVT_SIZE, &FileIconFlow::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &FileIconFlow::OnLeftDown, this);
    Bind(wxEVT_MOUSEWHEEL, &FileIconFlow::OnWheel, this);
    Bind(wxEVT_KEY_DOWN, &FileIconFlow::OnKeyDown, this);
    // Focus changes repaint because the selection colours and the focus rectangle depend on
    // HasFocus; Skip lets the default focus handling go on.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        Refresh();
        event.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        Refresh();
        event.Skip();
    });
}

// The virtual size has to fit the new geometry before scrolling, since ScrollIntoView reads the
// cell from CellLayout.
void FileIconFlow::SetMode(ListViewMode mode) {
    mode_ = mode;
    UpdateVirtualSize();
    Scroll(0, 0);
    if (focused_) ScrollIntoView(*focused_);
    Refresh();
}

// With a character height of 13, lineHeight is max(16, 13) + 8 = 24, and a Large Icons cell is 32
// + 13 + 16 = 61 tall; only List is column-major, so it fills columns and scrolls sideways.
FlowGeometry FileIconFlow::Geometry() const {
    const int lineHeight = std::max(16, GetCharHeight()) + 2 * kGap;
    switch (mode_) {
        case ListViewMode::kIcon:
            return {kLargeCellWidth, 32 + GetCharHeight() + 4 * kGap, false};
        case ListViewMode::kList:
            return {kListCellWidth, lineHeight, true};
        case ListViewMode::kSmallIcon:
        case ListViewMode::kReport:
            break;
    }
    return {kSmallCellWidth, lineHeight, false};
}

// Made fresh on each call from the current client size and row count, so resizes and refills show
// at once without any cached layout.
IconFlowLayout FileIconFlow::CellLayout() const {
    const wxSize client = GetClientSize();
    return IconFlowLayout(Geometry(), client.GetWidth(), client.GetHeight(), model_.RowCount());
}

void FileIconFlow::UpdateVirtualSize() {
    const IconFlowLayout layout = CellLayout();
    SetVirtualSize(layout.ContentWidth(), layout.ContentHeight());
}

// The selection flags are resized to the new row count and cleared, and the Shift anchor goes back
// to the first row.
void FileIconFlow::ShowNewRows() {
    selected_.assign(model_.RowCount(), false);
    focused_.reset();
    anchor_ = 0;
    UpdateVirtualSize();
    Scroll(0, 0);
    Refresh();
}

std::vector<size_t> FileIconFlow::SelectedPositions() const {
    std::vector<size_t> positions;
    for (size_t i = 0; i < selected_.size(); ++i) {
        if (selected_[i]) positions.push_back(i);
    }
    return positions;
}

// Every position in `selected` must be below RowCount. The focused row becomes the anchor, so the
// next Shift range starts there.
void FileIconFlow::ShowSelection(const std::vector<size_t>& selected,
                                 std::optional<size_t> focused) {
    selected_.assign(model_.RowCount(), false);
    for (const auto position : selected) selected_[position] = true;
    focused_ = focused;
    anchor_ = focused.value_or(0);
    UpdateVirtualSize();
    if (focused_) ScrollIntoView(*focused_);
    Refresh();
}

// DoPrepareDC shifts drawing by the scroll offset, and the update box is turned into unscrolled
// coordinates, so IndicesIn yields only the half-open range of cells touching the area to repaint.
void FileIconFlow::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    DoPrepareDC(dc);
    dc.SetFont(GetFont());
    const wxRect box = GetUpdateRegion().GetBox();
    const wxPoint origin = CalcUnscrolledPosition(box.GetPosition());
    const IconFlowLayout layout = CellLayout();
    const auto [first, last] = layout.IndicesIn(origin.x, origin.y, box.width, box.height);
    for (size_t index = first; index < last; ++index) PaintCell(dc, index, layout.CellOf(index));
}

// Large Icons put the icon centred at the top of the cell with the label under it (a 32-pixel icon
// in a 112-wide cell starts 40 pixels in); the other modes put the icon at the left with the label
// after it, both centred vertically.
void FileIconFlow::PaintCell(wxDC& dc, size_t index, const FlowCell& cell) {
    const FileRow& row = model_.RowAt(index);
    const bool large = mode_ == ListViewMode::kIcon;
    wxImageList& images = large ? largeImages_ : smallImages_;
    const wxSize icon = images.GetSize();
    const int textHeight = dc.GetCharHeight();

    wxPoint iconAt;
    wxRect label;
    if (large) {
        iconAt = {cell.x + (cell.width - icon.x) / 2, cell.y + kGap};
        label = {cell.x + kGap, iconAt.y + icon.y + kGap, cell.width - 2 * kGap, textHeight};
    } else {
        iconAt = {cell.x + kGap / 2, cell.y + (cell.height - icon.y) / 2};
        const int left = iconAt.x + icon.x + kGap;
        label = {left, cell.y + (cell.height - textHeight) / 2, cell.x + cell.width - kGap - left,
                 textHeight};
    }
    // The name is cut to the label's width, and the label then shrinks to the text's real width
    // (centred in Large Icons), so the highlight fits the text rather than the whole cell.
    const wxString text = wxControl::Ellipsize(FileNameToText(row.texts[kColumnName]), dc,
                                               wxELLIPSIZE_END, label.width);
    const int textWidth = dc.GetTextExtent(text).x;
    if (large) label.x += (label.width - textWidth) / 2;
    label.width = textWidth;
    // Inflate widens the rectangle by 2 pixels on each side and 1 above and below.
    const wxRect highlight = label.Inflate(2, 1);

    const bool focusedWindow = HasFocus();
    // The bounds check keeps painting working if a paint arrives while `selected_` is shorter than
    // the row count.
    if (index < selected_.size() && selected_[index]) {
        int state = wxCONTROL_SELECTED;
        if (focusedWindow) state |= wxCONTROL_FOCUSED;
        wxRendererNative::Get().DrawItemSelectionRect(this, dc, highlight, state);
        dc.SetTextForeground(wxSystemSettings::GetColour(
            focusedWindow ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXHIGHLIGHTTEXT));
    } else {
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    }
    images.Draw(row.image, dc, iconAt.x, iconAt.y, wxIMAGELIST_DRAW_TRANSPARENT);
    dc.DrawText(text, label.GetPosition());
    if (focusedWindow && focused_ == index)
        wxRendererNative::Get().DrawFocusRect(this, dc, highlight);
}

void FileIconFlow::OnSize(wxSizeEvent& event) {
    UpdateVirtualSize();
    Refresh();
    event.Skip();
}

// A click on empty space clears the selection and keeps the focus, unless Ctrl or Shift is held.
// Ctrl toggles one row and moves both anchor and focus there; Shift selects from the anchor and
// leaves the anchor where it was.
void FileIconFlow::OnLeftDown(wxMouseEvent& event) {
    SetFocus();
    const wxPoint at = CalcUnscrolledPosition(event.GetPosition());
    const std::optional<size_t> index = CellLayout().IndexAt(at.x, at.y);
    if (!index) {
        if (!event.ControlDown() && !event.ShiftDown()) ShowSelection({}, focused_);
        return;
    }
    if (event.ControlDown()) {
        selected_[*index] = !selected_[*index];
        anchor_ = *index;
        focused_ = *index;
    } else if (event.ShiftDown()) {
        SelectRange(anchor_, *index);
        focused_ = *index;
    } else {
        SelectOnly(*index);
    }
    Refresh();
}

void FileIconFlow::OnWheel(wxMouseEvent& event) {
    // Columns scroll sideways, so the wheel does too.
    if (!Geometry().columnMajor || event.GetWheelDelta() == 0) {
        event.Skip();
        return;
    }
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    // One notch with a rotation of 120 and a delta of 120 moves 1 * 3 = 3 units (60 pixels);
    // wheeling up scrolls left, and the view start never goes below 0.
    Scroll(std::max(0, x - event.GetWheelRotation() / event.GetWheelDelta() * 3), y);
}

void FileIconFlow::OnKeyDown(wxKeyEvent& event) {
    const size_t count = model_.RowCount();
    // Ctrl+A selects every row and leaves the focus and anchor where they were.
    if (event.ControlDown() && event.GetKeyCode() == 'A') {
        selected_.assign(count, true);
        Refresh();
        return;
    }
    if (event.ControlDown() && event.GetKeyCode() == WXK_SPACE && focused_) {
        selected_[*focused_] = !selected_[*focused_];
        Refresh();
        return;
    }
    const std::optional<FlowKey> key = NavigationKey(event.GetKeyCode());
    if (!key) {
        // Tab still moves on to the next control although this window wants all keys.
        if (!HandleAsNavigationKey(event)) event.Skip();
        return;
    }
    // An empty list has nowhere to move to. With no focused row, any navigation key lands on the
    // first row.
    if (count == 0) return;
    const size_t to = focused_ ? CellLayout().Move(*focused_, *key) : 0;
    // Shift selects from the anchor to the target; Ctrl moves only the focus and keeps the
    // selection; a plain key selects the target alone.
    if (event.ShiftDown()) {
        SelectRange(anchor_, to);
        focused_ = to;
    } else if (event.ControlDown()) {
        focused_ = to;
    } else {
        SelectOnly(to);
    }
    ScrollIntoView(to);
    Refresh();
}

// The anchor and focus move to the one selected row.
void FileIconFlow::SelectOnly(size_t index) {
    selected_.assign(model_.RowCount(), false);
    selected_[index] = true;
    anchor_ = index;
    focused_ = index;
}

// The range is inclusive in both directions: from 5 to 2 selects rows 2 to 5. Everything else is
// cleared, and the anchor is left to the caller.
void FileIconFlow::SelectRange(size_t from, size_t to) {
    selected_.assign(model_.RowCount(), false);
    std::fill(selected_.begin() + static_cast<long>(std::min(from, to)),
              selected_.begin() + static_cast<long>(std::max(from, to)) + 1, true);
}

// keepInView returns a start in scroll units. With unit 20, start 3 (first pixel 60) and a
// 100-pixel view, a cell at 150 that is 24 tall ends at 174, past 160, so the start becomes (174 -
// 100 + 19) / 20 = 4: pixels 80 to 180, with the cell's bottom inside. A cell above the view
// starts the view at its own unit, rounded down.
void FileIconFlow::ScrollIntoView(size_t index) {
    const FlowCell cell = CellLayout().CellOf(index);
    const wxSize client = GetClientSize();
    int unitX = 0, unitY = 0, startX = 0, startY = 0;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    GetViewStart(&startX, &startY);
    const auto keepInView = [](int start, int unit, int pos, int size, int view) {
        const int first = start * unit;
        if (pos < first) return pos / unit;
        if (pos + size > first + view) return (pos + size - view + unit - 1) / unit;
        return start;
    };
    Scroll(keepInView(startX, unitX, cell.x, cell.width, client.x),
           keepInView(startY, unitY, cell.y, cell.height, client.y));
}

}  // namespace vlm

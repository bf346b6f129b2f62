/*
 * Lays items out in equal cells, filled line by line: either rows across the width or columns down
 * the height. Maps between item indices, cell rectangles and content coordinates. The constructor
 * works out from the view size how many items fit in a line and how many lines fit in the view.
 * Every other method derives its result from those two counts, the cell size and the item count.
 * Move turns navigation keys into index steps: 1 along a line, perLine_ across lines, and a view's
 * worth of whole lines for the page keys.
 */
#include "gui/explorer/icon_flow_layout.h"

#include <algorithm>

namespace vlm {

IconFlowLayout::IconFlowLayout(FlowGeometry geometry, int viewWidth, int viewHeight, size_t count)
    : geometry_(geometry), count_(count) {
    // Example: a 500-wide view with 100-wide cells in row mode fits 5 items per row. A view
    // smaller than one cell still gets 1, so no later division or modulo by perLine_ sees zero.
    const int along =
        geometry.columnMajor ? viewHeight / geometry.cellHeight : viewWidth / geometry.cellWidth;
    const int across =
        geometry.columnMajor ? viewWidth / geometry.cellWidth : viewHeight / geometry.cellHeight;
    perLine_ = static_cast<size_t>(std::max(1, along));
    linesInView_ = static_cast<size_t>(std::max(1, across));
}

// Rounds up: 12 items at 5 per line take 3 lines.
size_t IconFlowLayout::Lines() const { return (count_ + perLine_ - 1) / perLine_; }

FlowCell IconFlowLayout::CellOf(size_t index) const {
    const auto line = static_cast<int>(index / perLine_);
    const auto place = static_cast<int>(index % perLine_);
    const int column = geometry_.columnMajor ? line : place;
    const int row = geometry_.columnMajor ? place : line;
    return {column * geometry_.cellWidth, row * geometry_.cellHeight, geometry_.cellWidth,
            geometry_.cellHeight};
}

std::optional<size_t> IconFlowLayout::IndexAt(int x, int y) const {
    if (x < 0 || y < 0) return std::nullopt;
    const auto column = static_cast<size_t>(x / geometry_.cellWidth);
    const auto row = static_cast<size_t>(y / geometry_.cellHeight);
    const size_t line = geometry_.columnMajor ? column : row;
    const size_t place = geometry_.columnMajor ? row : column;
    // A point past a line's last cell lies outside the layout rather than at the start of the next
    // line.
    if (place >= perLine_) return std::nullopt;
    const size_t index = line * perLine_ + place;
    // Also rejects points in the empty end of the last line or beyond all lines.
    if (index >= count_) return std::nullopt;
    return index;
}

int IconFlowLayout::ContentWidth() const {
    // Fewer items than fill one line make the content only as wide as those items.
    const size_t columns = geometry_.columnMajor ? Lines() : std::min(perLine_, count_);
    return static_cast<int>(columns) * geometry_.cellWidth;
}

int IconFlowLayout::ContentHeight() const {
    const size_t rows = geometry_.columnMajor ? std::min(perLine_, count_) : Lines();
    return static_cast<int>(rows) * geometry_.cellHeight;
}

std::pair<size_t, size_t> IconFlowLayout::IndicesIn(int x, int y, int width, int height) const {
    const int from = std::max(0, geometry_.columnMajor ? x : y);
    const int extent = geometry_.columnMajor ? width : height;
    const int lineSize = geometry_.columnMajor ? geometry_.cellWidth : geometry_.cellHeight;
    const auto firstLine = static_cast<size_t>(from / lineSize);
    const auto endLine = static_cast<size_t>((from + std::max(0, extent) - 1) / lineSize + 1);
    return {std::min(count_, firstLine * perLine_), std::min(count_, endLine * perLine_)};
}

size_t IconFlowLayout::Move(size_t from, FlowKey key) const {
    if (count_ == 0) return 0;
    // Signed arithmetic lets a step below 0 be seen and refused instead of wrapping around.
    const auto last = static_cast<long long>(count_ - 1);
    const auto at = static_cast<long long>(from);
    const auto line = static_cast<long long>(perLine_);
    const long long horizontalStep = geometry_.columnMajor ? line : 1;
    const long long verticalStep = geometry_.columnMajor ? 1 : line;
    // Page keys move by as many whole lines as fit in the view and stop at the first or last item
    // instead of being refused.
    const long long page = line * static_cast<long long>(linesInView_);
    long long to = at;
    switch (key) {
        case FlowKey::kLeft:
            to = at - horizontalStep;
            break;
        case FlowKey::kRight:
            to = at + horizontalStep;
            break;
        case FlowKey::kUp:
            to = at - verticalStep;
            break;
        case FlowKey::kDown:
            to = at + verticalStep;
            break;
        case FlowKey::kHome:
            return 0;
        case FlowKey::kEnd:
            return count_ - 1;
        case FlowKey::kPageUp:
            return static_cast<size_t>(std::max(0LL, at - page));
        case FlowKey::kPageDown:
            return static_cast<size_t>(std::min(last, at + page));
    }
    // An arrow that would leave the items keeps the focus where it was, so Left at item 0 stays at
    // 0.
    return to < 0 || to > last ? from : static_cast<size_t>(to);
}

}  // namespace vlm

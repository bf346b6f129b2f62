#pragma once

#include <cstddef>
#include <optional>
#include <utility>

namespace vlm {

// How the icon, small-icon and list modes lay out their items: equal cells filled line by line,
// across the width (rows, scrolled up and down) or down the height (columns, scrolled sideways).
struct FlowGeometry {
    int cellWidth = 1;
    int cellHeight = 1;
    bool columnMajor = false;
};

enum class FlowKey { kLeft, kRight, kUp, kDown, kHome, kEnd, kPageUp, kPageDown };

struct FlowCell {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The cells of `count` items in a view of the given size, in content coordinates.
class IconFlowLayout {
public:
    IconFlowLayout(FlowGeometry geometry, int viewWidth, int viewHeight, size_t count);

    FlowCell CellOf(size_t index) const;
    std::optional<size_t> IndexAt(int x, int y) const;
    int ContentWidth() const;
    int ContentHeight() const;
    // The items [first, last) whose cells may meet the given content rectangle.
    std::pair<size_t, size_t> IndicesIn(int x, int y, int width, int height) const;
    // Where the focus goes from `from` on a navigation key; arrows stop at the edges.
    size_t Move(size_t from, FlowKey key) const;

private:
    size_t Lines() const;

    FlowGeometry geometry_;
    size_t count_;
    size_t perLine_;      // items in one row (or column)
    size_t linesInView_;  // rows (or columns) that fit in the view
};

}  // namespace vlm

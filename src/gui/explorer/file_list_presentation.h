#pragma once

#include <cstddef>
#include <optional>
#include <vector>

class wxWindow;

namespace vlm {

// One way of showing the file list's rows (the report with columns, or the icon flow of the
// other modes). Rows are named by their position from the top.
class FileListPresentation {
public:
    virtual ~FileListPresentation() = default;

    virtual wxWindow* Window() = 0;
    // The rows were replaced: show them from the top with nothing selected.
    virtual void ShowNewRows() = 0;
    virtual std::vector<size_t> SelectedPositions() const = 0;
    virtual std::optional<size_t> FocusedPosition() const = 0;
    // Shows the rows in their current order with exactly `selected` selected.
    virtual void ShowSelection(const std::vector<size_t>& selected,
                               std::optional<size_t> focused) = 0;
};

}  // namespace vlm

#include "gui/controls/percent_progress_layout.h"

#include <algorithm>

namespace vlm {
namespace {

// `scale` times the completed part of the range, truncated towards zero. Whole numbers, not a
// floating fraction: 29 of 100 is 29%, not 28.999...%, and a position past either end of the
// range stays within the bar.
int CompletedPart(int32_t lower, int32_t upper, int32_t position, int scale) {
    if (lower >= upper || scale <= 0) return 0;
    const int64_t span = int64_t{upper} - lower;
    const int64_t done = std::clamp<int64_t>(int64_t{position} - lower, 0, span);
    return static_cast<int>(done * scale / span);
}

}  // namespace

int PercentProgressFill(int32_t lower, int32_t upper, int32_t position, int clientWidth) {
    return CompletedPart(lower, upper, position, clientWidth);
}

int PercentProgressValue(int32_t lower, int32_t upper, int32_t position) {
    return CompletedPart(lower, upper, position, 100);
}

std::string PercentProgressLabel(const std::string& windowText, int percent) {
    const std::string number = std::to_string(percent) + "%";
    return windowText.empty() ? number : " " + windowText + number;
}

std::optional<PercentProgressLayout> LayoutPercentProgress(int32_t lower, int32_t upper,
                                                           int32_t position, int clientWidth,
                                                           const std::string& windowText) {
    if (lower >= upper) return std::nullopt;
    return PercentProgressLayout{
        PercentProgressFill(lower, upper, position, clientWidth),
        PercentProgressLabel(windowText, PercentProgressValue(lower, upper, position))};
}

}  // namespace vlm

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

// The picture of the percentage progress bar for one range, position and width, free of any
// window: where the fill ends and the text centred over the whole bar.
struct PercentProgressLayout {
    int splitX = 0;     // the fill covers [0, splitX), the background the rest
    std::string label;  // "42%", or " <window text>42%"
};

// The filled width in pixels: (position - lower) / (upper - lower) of `clientWidth`, truncated
// towards zero and kept within the bar. 0 for an empty range (lower not below upper).
int PercentProgressFill(int32_t lower, int32_t upper, int32_t position, int clientWidth);

// The completed percentage, truncated towards zero, within 0..100; 0 for an empty range.
int PercentProgressValue(int32_t lower, int32_t upper, int32_t position);

// "%d%%" without a window text, " %s%d%%" with one.
std::string PercentProgressLabel(const std::string& windowText, int percent);

// The whole picture; nothing when lower is not below upper (the bar then shows no progress).
std::optional<PercentProgressLayout> LayoutPercentProgress(int32_t lower, int32_t upper,
                                                           int32_t position, int clientWidth,
                                                           const std::string& windowText);

}  // namespace vlm

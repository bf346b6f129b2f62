#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vlm {

// Where two texts differ, in whole lines: the bytes [beforeBegin, beforeEnd) of the one shown
// are to be replaced by the bytes [afterBegin, afterEnd) of the new one. A status box changed so
// tells a screen reader of the lines that changed alone, not of the whole box again.
struct ChangedLines {
    size_t beforeBegin = 0;
    size_t beforeEnd = 0;
    size_t afterBegin = 0;
    size_t afterEnd = 0;
    friend bool operator==(const ChangedLines&, const ChangedLines&) = default;
};

// The lines between the first and the last that differ; nothing when the texts hold the same
// lines. A line ends with "\n" or "\r\n", the two alike (a control may hand back either).
std::optional<ChangedLines> ChangedLinesBetween(std::string_view before, std::string_view after);

}  // namespace vlm

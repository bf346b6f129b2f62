#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

// The Date column's text: the local calendar day of `utcSeconds` as "Mmm-dd-yyyy" with English
// month abbreviations whatever the locale (Aug-24-2006). Empty when the time cannot be
// converted.
std::string FormatFileDate(int64_t utcSeconds);

// The sort key of a Date text: the day's number counted from Jan-01-1970 (earlier days are
// negative), so keys order as the calendar does. No key for an empty text. An unknown month
// counts as January.
std::optional<int64_t> ParseFileDateKey(std::string_view text);

}  // namespace vlm

#include "gui/explorer/file_date_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <ctime>

#include "platform/clock.h"

namespace vlm {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Leading decimal number of `text` (optional sign); 0 when there is none.
int64_t NumberAt(std::string_view text, size_t pos, size_t length) {
    if (pos >= text.size()) return 0;
    const std::string digits(text.substr(pos, length));
    return std::strtoll(digits.c_str(), nullptr, 10);
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// `value` in decimal after as many zeros as make it `width` characters with its sign, as
// "%0*lld" prints it.
void AppendPadded(std::string& text, long long value, int width) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const char* first = digits;
    if (value < 0) text += *first++;
    text.append(static_cast<size_t>(std::max<ptrdiff_t>(0, width - (end - digits))), '0');
    text.append(first, end);
}

}  // namespace

std::string FormatFileDate(int64_t utcSeconds) {
    const auto local = LocalCalendarTime(utcSeconds);
    if (!local || local->tm_mon < 0 || local->tm_mon > 11) return {};
    // "Aug-24-2006", put together without a formatted print: a listing makes one for every file.
    std::string text(kMonths[local->tm_mon]);
    text += '-';
    AppendPadded(text, local->tm_mday, 2);
    text += '-';
    AppendPadded(text, static_cast<long long>(local->tm_year) + 1900, 4);
    return text;
}

std::optional<int64_t> ParseFileDateKey(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t month = 1;
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (text.substr(0, 3) == kMonths[i]) month = static_cast<int64_t>(i) + 1;
    }
    // The year runs to the end of the text: a time far ahead can have more than four digits.
    const int64_t year = NumberAt(text, 7, std::string_view::npos);
    const int64_t day = NumberAt(text, 4, 2);
    return DaysFromCivil(year, month, day);
}

}  // namespace vlm

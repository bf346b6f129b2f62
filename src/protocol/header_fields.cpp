/*
 * Reads and writes the text of HTTP-style header blocks: it classifies the status line by its
 * three-digit code, finds header lines and values, parses numbers and cleans values for header or
 * log lines. Number parsing comes in two strengths that share AccumulateDigits:
 * ParseLeadingDecimal takes what it can and saturates, while ParseContentLength accepts only a
 * clean run of digits. The cleaning helpers differ in what they touch: HeaderSafe blanks CR and
 * LF, PrintableName shows CR, LF and NUL as "?", and CanTravelInHeader only tests for them.
 */
#include "protocol/header_fields.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace vlm {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipBlanks(std::string_view text, size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    return pos;
}

// Accumulates the digits at `pos` into a magnitude; false when it leaves int64_t's range
// (the magnitude is then clamped to it).
bool AccumulateDigits(std::string_view text, size_t& pos, uint64_t& magnitude, uint64_t limit) {
    bool inRange = true;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        const auto digit = static_cast<uint64_t>(text[pos] - '0');
        // This is the test magnitude * 10 + digit > limit, rearranged so nothing overflows. Once
        // clamped, the loop still runs to the last digit, so `pos` ends past the whole number.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            inRange = false;
        } else if (inRange) {
            magnitude = magnitude * 10 + digit;
        }
    }
    return inRange;
}

bool BreaksHeaderLine(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The code of a status line "HTTP/1.x NNN" (the minor version a digit, three digits after the
// blank); nothing for anything else.
std::optional<int> StatusCodeOf(std::string_view header) {
    constexpr std::string_view kVersion = "HTTP/1.";
    // Twelve characters: "HTTP/1." is seven, then the minor digit at 7, the blank at 8 and the
    // code at 9 to 11. So "HTTP/1.1 204 No Content" gives 204, and a shorter header gives nothing.
    const std::string_view status = header.substr(0, kVersion.size() + 5);
    if (status.size() != kVersion.size() + 5 || !status.starts_with(kVersion) ||
        !IsDigit(status[7]) || status[8] != ' ' || !IsDigit(status[9]) || !IsDigit(status[10]) ||
        !IsDigit(status[11]))
        return std::nullopt;
    return (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
}

}  // namespace

bool IsSuccessStatus(std::string_view header) {
    const auto code = StatusCodeOf(header);
    return code && *code / 100 == 2;
}

bool IsInterimStatus(std::string_view header) {
    const auto code = StatusCodeOf(header);
    return code && *code / 100 == 1 && *code != 101;
}

bool HasHeaderLineStarting(std::string_view header, std::string_view prefix) {
    // The search starts at the first LF, so the status line itself is never compared. A last line
    // shorter than `prefix` compares unequal, because std::equal with four iterators needs equal
    // lengths.
    for (size_t at = header.find('\n'); at != std::string_view::npos;
         at = header.find('\n', at + 1)) {
        const std::string_view line = header.substr(at + 1, prefix.size());
        if (std::equal(line.begin(), line.end(), prefix.begin(), prefix.end(),
                       [](unsigned char a, unsigned char b) {
                           return std::tolower(a) == std::tolower(b);
                       }))
            return true;
    }
    return false;
}

std::string HeaderLine(std::string_view name, std::string_view value) {
    std::string line(name);
    line.append(": ").append(value).append("\r\n");
    return line;
}

std::optional<std::string_view> HeaderValue(std::string_view header, std::string_view name) {
    const std::string prefix = std::string(name) + ": ";
    const size_t at = header.find(prefix);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = header.substr(at + prefix.size());
    // The value runs to the first CR or LF, or to the end of the text; blanks beyond the one in ":
    // " stay in it.
    return rest.substr(0, rest.find_first_of("\r\n"));
}

int64_t ParseLeadingDecimal(std::string_view text) {
    size_t pos = SkipBlanks(text, 0);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
    uint64_t magnitude = 0;
    // A negative number may reach one past int64_t's maximum, so "-9223372036854775808" gives the
    // minimum exactly; " -12abc" gives -12 and "abc" gives 0.
    AccumulateDigits(text, pos, magnitude, negative ? kMax + 1 : kMax);
    if (!negative) return static_cast<int64_t>(magnitude);
    return magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                 : -static_cast<int64_t>(magnitude);
}

std::optional<int64_t> ParseContentLength(std::string_view value) {
    size_t pos = SkipBlanks(value, 0);
    const size_t digitsStart = pos;
    uint64_t magnitude = 0;
    const bool inRange =
        AccumulateDigits(value, pos, magnitude, std::numeric_limits<int64_t>::max());
    // No digits, an overflow, or anything but blanks after the digits fails: " 42 " gives 42,
    // while "+42" and "42x" give nothing.
    if (pos == digitsStart || !inRange || SkipBlanks(value, pos) != value.size())
        return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

bool CanTravelInHeader(std::string_view value) {
    return std::none_of(value.begin(), value.end(), BreaksHeaderLine);
}

std::string PrintableName(std::string_view name) {
    std::string printable(name);
    std::replace_if(printable.begin(), printable.end(), BreaksHeaderLine, '?');
    return printable;
}

std::string HeaderSafe(std::string_view value) {
    std::string safe(value);
    // Only CR and LF change; a NUL is kept, unlike in PrintableName.
    std::replace_if(
        safe.begin(), safe.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return safe;
}

}  // namespace vlm

/*
 * Converts between a typed speed limit and bytes per second, and stores the limit confirmed in the
 * dialog in the profile. SpeedFromText parses a number with an optional fraction and a K, M or G
 * suffix in powers of 1024, and rejects anything outside kMinSpeedLimit..kMaxSpeedLimit. SpeedText
 * writes the shortest form that parses back to the same value. OnOk parses, writes that text under
 * kSpeedLimitKey, and only then updates limit_, so a failed write leaves the dialog's value as it
 * was.
 */
#include "ui_logic/speed_limit_logic.h"

#include <cctype>
#include <utility>

#include "platform/profile_strings.h"
#include "platform/system_error.h"

namespace vlm {
namespace {

constexpr std::string_view kDigits = "0123456789";

// The power of 1024 a suffix stands for; nothing for a character that is none.
std::optional<int> SuffixPower(char suffix) {
    // The cast to unsigned char keeps toupper defined for negative chars, and the uppercasing lets
    // lowercase suffixes through.
    switch (std::toupper(static_cast<unsigned char>(suffix))) {
        case 'K':
            return 1;
        case 'M':
            return 2;
        case 'G':
            return 3;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<int64_t> SpeedFromText(std::string_view text) {
    // "0" is taken before the range check, which would otherwise reject it as below
    // kMinSpeedLimit.
    if (text == "0") return 0;
    int power = 0;
    if (!text.empty()) {
        // Only the last character is looked at, so "1.5M" becomes "1.5" with power 2. A trailing
        // character that is not a suffix stays in the text and fails the digit check below.
        if (const auto suffix = SuffixPower(text.back())) {
            power = *suffix;
            text.remove_suffix(1);
        }
    }
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Enough digits for kMaxSpeedLimit and no more: the sums below cannot overflow.
    if (whole.empty() || whole.size() > 13 || fraction.size() > 9 ||
        (point != std::string_view::npos && fraction.empty()) ||
        whole.find_first_not_of(kDigits) != std::string_view::npos ||
        fraction.find_first_not_of(kDigits) != std::string_view::npos)
        return std::nullopt;
    // unit is 1024 to the power: 1, 1024, 2^20 or 2^30.
    const int64_t unit = int64_t{1} << (10 * power);
    int64_t bytes = 0;
    for (const char digit : whole) bytes = bytes * 10 + (digit - '0');
    // The whole part is checked before the multiplication, so bytes * unit cannot overflow.
    if (bytes > kMaxSpeedLimit / unit) return std::nullopt;
    bytes *= unit;
    int64_t numerator = 0;
    int64_t denominator = 1;
    // Worked example "1.5M": the whole part gives 1048576, the fraction "5" gives 5/10, and 5 *
    // 1048576 / 10 adds 524288, for 1572864. The integer division drops any fraction of a byte.
    for (const char digit : fraction) {
        numerator = numerator * 10 + (digit - '0');
        denominator *= 10;
    }
    // unit <= 2^30 and numerator < 10^9: the product fits.
    bytes += numerator * unit / denominator;
    // The range is checked after the fraction is added. "0.5K" gives 512 and is rejected as below
    // 1024; "1024G" gives exactly 2^40 and is accepted, while "1024.5G" is rejected.
    if (bytes < kMinSpeedLimit || bytes > kMaxSpeedLimit) return std::nullopt;
    return bytes;
}

std::string SpeedText(int64_t bytesPerSecond) {
    if (bytesPerSecond <= 0) return "0";
    // The largest unit is tried first, so 2097152 gives "2M" and not "2048K". 1572864 is not a
    // multiple of 2^20, so it gives "1536K".
    for (const auto& [power, suffix] : {std::pair{3, 'G'}, std::pair{2, 'M'}, std::pair{1, 'K'}}) {
        const int64_t unit = int64_t{1} << (10 * power);
        if (bytesPerSecond % unit == 0) return std::to_string(bytesPerSecond / unit) + suffix;
    }
    // No unit divides the value evenly, e.g. 1000, so it is written in plain bytes.
    return std::to_string(bytesPerSecond);
}

int64_t StoredSpeedLimit() {
    // An unset or unreadable value makes SpeedFromText return nothing, which becomes 0, no limit.
    return SpeedFromText(ReadProfileString(kSpeedLimitKey)).value_or(0);
}

std::optional<std::string> SpeedLimitLogic::OnOk(std::string_view text) {
    // An empty field means no limit; SpeedFromText itself would reject empty text, because the
    // whole part is empty.
    const std::optional<int64_t> limit = text.empty() ? 0 : SpeedFromText(text);
    if (!limit) {
        return "Please enter a speed such as 500K or 1.5M, from 1K to 1024G, or leave it empty "
               "for no limit.";
    }
    // A nonzero return is a system error code. limit_ is left unchanged on failure, so Limit()
    // still reports what is stored.
    if (const int error = WriteProfileString(kSpeedLimitKey, SpeedText(*limit))) {
        return "The speed limit could not be saved in " + ProfilePath() + ": " +
               SystemErrorText(error) + ".";
    }
    limit_ = *limit;
    return std::nullopt;
}

}  // namespace vlm

/*
 * Turns byte counts, rates, durations and file counts into progress words, and RunProgressLine
 * assembles them from a worker status and the measured pace. FormatBytes scales through units of
 * 1024, and FormatRate and RunProgressLine build on it and on FormatCount's thousands grouping.
 */
#include "ui_logic/progress_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "worker/transfer_worker.h"

namespace vlm {
namespace {

// "1 file", "1,234 files"
std::string Files(int64_t count) { return FormatCount(count) + (count == 1 ? " file" : " files"); }

}  // namespace

std::string FormatBytes(int64_t bytes) {
    // Within 1023 of zero either way no unit is used: 1 gives "1 byte", 0 gives "0 bytes".
    if (bytes > -1024 && bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    struct Unit {
        const char* name;
        int decimals;
    };
    constexpr Unit kUnits[] = {{"KB", 1}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}};
    const Unit* unit = kUnits;
    // Starts at KB. The loop moves to a larger unit while the value, rounded to the unit's
    // decimals, reaches 1024 and a larger unit remains, so PB is the last. Example: 1048530 bytes
    // is 1023.955 KB, which rounds to 1024.0, so it becomes 0.99995 MB and prints "1.0 MB".
    double value = static_cast<double>(bytes) / 1024;
    // A value that rounds up to 1024 is shown in the next unit: "1.0 MB", not "1024.0 KB".
    const auto roundsBelow1024 = [&] {
        const double scale = std::pow(10.0, unit->decimals);
        return std::abs(std::round(value * scale) / scale) < 1024;
    };
    for (; unit + 1 != std::end(kUnits) && !roundsBelow1024(); ++unit) value /= 1024;
    char text[48];
    std::snprintf(text, sizeof text, "%.*f %s", unit->decimals, value, unit->name);
    return text;
}

std::string FormatRate(double bytesPerSecond) {
    // The rate is first rounded to whole bytes: 1536.4 B/s gives "1.5 KB/s".
    return FormatBytes(std::llround(bytesPerSecond)) + "/s";
}

std::string FormatDuration(std::chrono::seconds duration) {
    // A negative duration is shown as "0:00". Hours appear only from one up: 3727 s gives
    // "1:02:07", and 185 s gives "3:05".
    const long long total = std::max<long long>(duration.count(), 0);
    const long long hours = total / 3600;
    const int minutes = static_cast<int>(total / 60 % 60), seconds = static_cast<int>(total % 60);
    char text[32];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", hours, minutes, seconds);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", minutes, seconds);
    }
    return text;
}

std::string FormatCount(int64_t count) {
    const std::string digits = std::to_string(count);
    // Commas go where a multiple of three digits remains, never before the first digit: 1234 gives
    // "1,234", and -1234567 gives "-1,234,567".
    const size_t first = count < 0 ? 1 : 0;  // after a minus sign
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > first && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string RunProgressLine(const TransferStatus& status, const TransferPace& pace) {
    if (status.counting)
        return Files(status.runFiles) + ", " + FormatBytes(status.runBytes) + " found so far";
    // A run without files yields an empty line.
    if (status.runFiles == 0) return {};
    // The worker counts a failed file among those done with: here it is a failed one.
    const int64_t failed = status.filesFailed;
    // Example: with 10 files done, 2 of them failed, and 300 in the run, this reads "8 of 300
    // files, 2 failed".
    std::string line = FormatBytes(status.runBytesDone) + " of " + FormatBytes(status.runBytes) +
                       ", " + FormatCount(status.runFilesDone - failed) + " of " +
                       Files(status.runFiles);
    if (failed > 0) line += ", " + FormatCount(failed) + " failed";
    // Rate and time left are optional and are added only once known.
    if (pace.bytesPerSecond) line += ", " + FormatRate(*pace.bytesPerSecond);
    if (pace.timeLeft) line += ", " + FormatDuration(*pace.timeLeft) + " left";
    return line;
}

}  // namespace vlm

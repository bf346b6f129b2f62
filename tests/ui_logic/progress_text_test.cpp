/*
 * Checks the text helpers of the progress display. FormatBytes, FormatRate, FormatDuration and
 * FormatCount produce the single values. RunProgressLine builds the one-line summary of a run from
 * the worker state test::WithRun makes of a PlayedRun, together with a TransferPace of rate and
 * optional time left.
 */
#include "ui_logic/progress_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/played_worker.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

using std::chrono::seconds;

// The units go by 1024, matching the byte table's steps.
constexpr int64_t kKB = 1024, kMB = 1024 * kKB, kGB = 1024 * kMB;

TEST(ProgressText, BytesGoBy1024WithOneDecimalBelowAGigabyteAndTwoFromThere) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // kMB - 1 is 1023.999 KB, which would show as "1024.0 KB", so it moves up to "1.0 MB". kGB +
    // kGB / 5 reaches the gigabyte range and so shows two decimals, "1.20 GB".
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {812, "812 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {4096, "4.0 KB"},
        {1536, "1.5 KB"},
        {kMB - 1, "1.0 MB"},  // would round to 1024.0 KB
        {kMB, "1.0 MB"},
        {12 * kMB + 3 * kMB / 10 + 1, "12.3 MB"},
        {1023 * kMB, "1023.0 MB"},
        {kGB + kGB / 5, "1.20 GB"},
        {3 * kGB * 1024, "3.00 TB"},
        {int64_t{5} << 50, "5.00 PB"},
        {int64_t{5000} << 50, "5000.00 PB"},  // the largest unit takes any number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatBytes(c.bytes), c.text);
    }
}

TEST(ProgressText, RatesDurationsAndCounts) {
    struct Case {
        std::string text;
        const char* expected;
    };
    // Rates round to whole bytes below a kilobyte, so 0.4 gives "0 bytes/s" and 999.6 gives "1000
    // bytes/s". Durations add hours only from one hour up and never wrap at a day. Counts group
    // thousands with commas and keep the sign.
    const Case cases[] = {
        {FormatRate(2.1 * kMB), "2.1 MB/s"},
        {FormatRate(0.4), "0 bytes/s"},
        {FormatRate(1.0), "1 byte/s"},
        {FormatRate(999.6), "1000 bytes/s"},
        {FormatDuration(seconds(0)), "0:00"},
        {FormatDuration(seconds(14)), "0:14"},
        {FormatDuration(seconds(185)), "3:05"},
        {FormatDuration(seconds(3600 + 2 * 60 + 7)), "1:02:07"},
        {FormatDuration(seconds(100 * 3600)), "100:00:00"},
        {FormatCount(0), "0"},
        {FormatCount(999), "999"},
        {FormatCount(1234), "1,234"},
        {FormatCount(1234567), "1,234,567"},
        {FormatCount(-100000), "-100,000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(ProgressText, TheRunInOneLine) {
    const TransferPace noPace;
    const TransferPace rateOnly{2.1 * kMB, std::nullopt};
    const TransferPace known{2.1 * kMB, seconds(14)};
    // 12 MB plus a third of a MB is about 12.33 MB, shown as "12.3 MB".
    constexpr int64_t k12_3MB = 12 * kMB + kMB / 3;
    struct Case {
        const char* name;
        test::PlayedRun run;
        TransferPace pace;
        const char* line;
    };
    // The files done shown are filesDone minus failed, so 120 with 2 failed shows "118 of 300".
    // The word "file" is singular when the total is one. The rate and time left appear only when
    // the pace has them, and with no run the line is empty even with a known pace.
    const Case cases[] = {
        {"no run", {}, known, ""},
        {"counting", {.counting = true, .files = 1234, .bytes = 56 * kMB}, noPace,
         "1,234 files, 56.0 MB found so far"},
        {"counting, one file", {.counting = true, .files = 1, .bytes = 812}, noPace,
         "1 file, 812 bytes found so far"},
        {"counting, nothing yet", {.counting = true}, noPace, "0 files, 0 bytes found so far"},
        {"no pace yet", {.files = 300, .bytes = 40 * kMB}, noPace,
         "0 bytes of 40.0 MB, 0 of 300 files"},
        {"a rate, no time left",
         {.files = 300, .bytes = 40 * kMB, .filesDone = 120, .bytesDone = k12_3MB}, rateOnly,
         "12.3 MB of 40.0 MB, 120 of 300 files, 2.1 MB/s"},
        {"everything known",
         {.files = 300, .bytes = 40 * kMB, .filesDone = 120, .bytesDone = k12_3MB}, known,
         "12.3 MB of 40.0 MB, 120 of 300 files, 2.1 MB/s, 0:14 left"},
        {"one file", {.files = 1, .bytes = 4 * kKB, .filesDone = 1, .bytesDone = 4 * kKB}, noPace,
         "4.0 KB of 4.0 KB, 1 of 1 file"},
        // A file that failed is no file done: it is counted as failed.
        {"one file, failed",
         {.files = 1, .bytes = 4 * kKB, .filesDone = 1, .bytesDone = 4 * kKB, .failed = 1},
         noPace, "4.0 KB of 4.0 KB, 0 of 1 file, 1 failed"},
        {"some failed on the way",
         {.files = 300, .bytes = 40 * kMB, .filesDone = 120, .bytesDone = k12_3MB, .failed = 2},
         known, "12.3 MB of 40.0 MB, 118 of 300 files, 2 failed, 2.1 MB/s, 0:14 left"},
        {"large",
         {.files = 30000, .bytes = 3 * kGB, .filesDone = 12345, .bytesDone = kGB + kGB / 5},
         known, "1.20 GB of 3.00 GB, 12,345 of 30,000 files, 2.1 MB/s, 0:14 left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunProgressLine(test::WithRun({}, c.run), c.pace), c.line);
    }
}

}  // namespace
}  // namespace vlm

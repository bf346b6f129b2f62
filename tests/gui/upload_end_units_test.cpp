// The end of an upload: the notification's text, and the results log as the viewer reads it.
#include <gtest/gtest.h>

#include <fstream>

#include "support/sandbox.h"
#include "ui_logic/results_log_reader.h"
#include "ui_logic/upload_end_notice.h"

namespace vlm {
namespace {

using namespace std::chrono_literals;

// The third field set to true suppresses the notice even at 60 seconds, and a 4-second upload gets
// none while 6 and 40 seconds do. A failure's notice carries the status text, and with an empty
// status it stops at "Upload failed".
TEST(UploadEndNotice, OnlyForALongUploadWhileTheWindowIsNotActive) {
    const struct {
        const char* name;
        UploadEnd end;
        std::optional<std::string> notice;
    } cases[] = {
        {"complete",
         {true, 40s, false, 3, 2, 7, "done"},
         "Upload complete: 3 new, 2 updated, 7 matched"},
        {"failed", {false, 6s, false, 1, 0, 0, "Server busy"}, "Upload failed: Server busy"},
        {"failed without a status", {false, 6s, false, 0, 0, 0, ""}, "Upload failed"},
        {"quick", {true, 4s, false, 1, 0, 0, ""}, std::nullopt},
        {"watched", {true, 60s, true, 1, 0, 0, ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An expected std::nullopt compares equal only to a result with no notice, so any text
        // produced for the quick or watched case fails here.
        EXPECT_EQ(UploadEndNotice(c.end), c.notice);
    }
}

TEST(ResultsLogReader, TheEndOfTheLogOrWhyNot) {
    test::TempFolder folder;
    const std::string path = folder / "UploadManager-Results.txt";
    // The temporary folder starts empty, so the log is absent and ENOENT becomes the text that
    // names where the log will be.
    const ResultsLogText none = ReadResultsLog(path);
    EXPECT_EQ(none.error, ENOENT);
    EXPECT_EQ(LogProblemText(path, none.error),
              "No upload has written the results log yet. It will be " + path + ".");

    std::ofstream(path) << "first line\nsecond line\nthird line\n";
    const ResultsLogText whole = ReadResultsLog(path);
    EXPECT_EQ(whole.error, 0);
    EXPECT_FALSE(whole.cut);
    EXPECT_EQ(whole.text, "first line\nsecond line\nthird line\n");

    // Cut to the limit, from the next whole line on.
    const ResultsLogText end = ReadResultsLog(path, 16);
    // The file is 34 bytes (11 + 12 + 11). The last 16 start at offset 18, inside "second line\n",
    // so the partial line is dropped and only "third line\n" is returned, with cut set.
    EXPECT_TRUE(end.cut);
    EXPECT_EQ(end.text, "third line\n");

    // A folder given as the log path is reported as EISDIR rather than read.
    EXPECT_EQ(ReadResultsLog(folder.path()).error, EISDIR);
}

}  // namespace
}  // namespace vlm

// The results log as the viewer reads it: its end, or why there is nothing to show.
#include "ui_logic/results_log_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {
TEST(ResultsLogReader, TheEndOfTheLogOrWhyNot) {
    test::TempFolder folder;
    const std::string path = folder / "UploadManager-Results.txt";
    const ResultsLogText none = ReadResultsLog(path);
    EXPECT_EQ(none.error, ENOENT);
    EXPECT_EQ(LogProblemText(path, none.error),
              "No upload has written the results log yet. It will be " + path + ".");

    test::WriteFileBytes(path, "first line\nsecond line\nthird line\n");
    const ResultsLogText whole = ReadResultsLog(path);
    EXPECT_EQ(whole.error, 0);
    EXPECT_FALSE(whole.cut);
    EXPECT_EQ(whole.text, "first line\nsecond line\nthird line\n");

    // Cut to the limit, from the next whole line on.
    const ResultsLogText end = ReadResultsLog(path, 16);
    EXPECT_TRUE(end.cut);
    EXPECT_EQ(end.text, "third line\n");

    EXPECT_EQ(ReadResultsLog(folder.path()).error, EISDIR);
}

}  // namespace
}  // namespace vlm

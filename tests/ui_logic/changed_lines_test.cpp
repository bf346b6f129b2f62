/*
 * Checks ChangedLinesBetween, which takes two texts and gives the byte ranges of the lines between
 * the first and the last that differ, or nothing when both hold the same lines. A "\n" and a
 * "\r\n" line end count as the same line, but a last line without an end differs from the same
 * line with one. Each table case checks the unchanged head, the removed and inserted ranges, and
 * then that the two tails left after those ranges hold the same lines.
 */
#include "ui_logic/changed_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace vlm {
namespace {

TEST(ChangedLines, TheLinesBetweenTheFirstAndTheLastThatDifferAndNothingElse) {
    struct Case {
        const char* before;
        const char* after;
        const char* ahead;     // what stays before the change
        const char* removed;   // of `before`
        const char* inserted;  // of `after`
    };
    // In the third case only B and D differ, yet the C between them is part of both ranges. The
    // change spans from the first differing line to the last, and "A\n" is what stays before it.
    const Case cases[] = {
        {"", "A\r\nB\r\n", "", "", "A\r\nB\r\n"},
        {"A\r\nB\r\nC\r\n", "A\r\nX\r\nC\r\n", "A\r\n", "B\r\n", "X\r\n"},
        {"A\nB\nC\nD\n", "A\nX\nC\nY\n", "A\n", "B\nC\nD\n", "X\nC\nY\n"},
        {"A\nB\n", "A\nB\nC\n", "A\nB\n", "", "C\n"},
        {"A\nB\nC\n", "A\nC\n", "A\n", "B\n", ""},
        {"A\nB\nC\n", "X\nB\nC\n", "", "A\n", "X\n"},
        // A repeated line is not counted at both ends.
        {"A\nA\n", "A\nA\nA\n", "A\nA\n", "", "A\n"},
        {"A\nA\nA\n", "A\n", "A\n", "A\nA\n", ""},
        // A last line that gains its end is another line.
        {"A\nB", "A\nB\n", "A\n", "B", "B\n"},
        // The control hands back "\n" for the "\r\n" it was given.
        {"A\nB\nC\n", "A\r\nX\r\nC\r\n", "A\r\n", "B\n", "X\r\n"},
        {"Uploading local folder\n /tmp/S\nNew files uploaded 1\nExisting files updated 0\n"
         "Existing files matched 0\nUploading file 2 of 8\nSending part1.dat\n",
         "Uploading local folder\r\n /tmp/S\r\nNew files uploaded 1\r\n"
         "Existing files updated 0\r\nExisting files matched 0\r\nUploading file 3 of 8\r\n"
         "Sending part2.dat\r\n",
         "Uploading local folder\r\n /tmp/S\r\nNew files uploaded 1\r\n"
         "Existing files updated 0\r\nExisting files matched 0\r\n",
         "Uploading file 2 of 8\nSending part1.dat\n",
         "Uploading file 3 of 8\r\nSending part2.dat\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from \"" << c.before << "\" to \"" << c.after << '"');
        const std::string before = c.before, after = c.after;
        const auto change = ChangedLinesBetween(before, after);
        // Every case in the table has a change, so a missing range ends that case at once rather
        // than reading the range fields.
        ASSERT_TRUE(change.has_value());
        // The head is cut from `after`, so in the mixed line-end cases it carries after's "\r\n".
        EXPECT_EQ(after.substr(0, change->afterBegin), c.ahead);
        EXPECT_EQ(before.substr(change->beforeBegin, change->beforeEnd - change->beforeBegin),
                  c.removed);
        EXPECT_EQ(after.substr(change->afterBegin, change->afterEnd - change->afterBegin),
                  c.inserted);
        // The rest of both texts is the same lines.
        EXPECT_EQ(
            ChangedLinesBetween(before.substr(change->beforeEnd), after.substr(change->afterEnd)),
            std::nullopt);
    }
}

// The pairs include "\n" against "\r\n" and a last line without its end on both sides, which must
// also count as the same lines.
TEST(ChangedLines, NothingWhenTheTextsHoldTheSameLines) {
    for (const auto& [before, after] : {std::pair("", ""), std::pair("A\nB\n", "A\nB\n"),
                                        std::pair("A\nB\n", "A\r\nB\r\n"), std::pair("A", "A")})
        EXPECT_EQ(ChangedLinesBetween(before, after), std::nullopt) << before;
}

}  // namespace
}  // namespace vlm

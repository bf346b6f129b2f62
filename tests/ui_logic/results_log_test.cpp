/*
 * Checks that FormatTimestamp gives 24 characters of calendar text, a space at index 3 and a colon
 * at 13.
 */
#include "ui_logic/results_log.h"

#include <gtest/gtest.h>

#include <string>

namespace vlm {
namespace {

TEST(FormatTimestamp, CalendarTextWithoutLineEnd) {
    const std::string stamp = FormatTimestamp();
    ASSERT_EQ(stamp.size(), 24u) << stamp;
    EXPECT_EQ(stamp[3], ' ');
    EXPECT_EQ(stamp[13], ':');
}

}  // namespace
}  // namespace vlm

// The custom controls' window-free units: the progress bar's picture and the colour tree's
// item styles.
#include <gtest/gtest.h>

#include "gui/controls/percent_progress_layout.h"
#include "gui/controls/tree_item_styles.h"

namespace vlm {
namespace {

TEST(PercentProgressLayout, LabelAndSplitPoint) {
    const struct {
        int32_t lower, upper, position;
        int width;
        const char* text;
        int splitX;
        const char* label;
    } cases[] = {
        {0, 100, 0, 200, "", 0, "0%"},     // at lower: no fill
        {0, 3, 1, 200, "", 66, "33%"},     // truncated, not rounded
        {0, 3, 3, 200, "", 200, "100%"},   // at upper: the whole bar
        {0, 100, 29, 300, "", 87, "29%"},  // whole numbers: not 28.999...%
        {0, 100, 42, 200, "Uploading ", 84, " Uploading 42%"},
        {10, 20, 15, 101, "", 50, "50%"},  // a range not starting at 0
        {0, 5, 7, 200, "", 200, "100%"},   // past the end stays within the bar
        {0, 5, -2, 200, "", 0, "0%"},
        {0, 2147483647, 2147483647, 640, "", 640, "100%"},  // no overflow at the limits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.position << " of " << c.lower << ".." << c.upper);
        const auto layout = LayoutPercentProgress(c.lower, c.upper, c.position, c.width, c.text);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->splitX, c.splitX);
        EXPECT_EQ(layout->label, c.label);
        EXPECT_EQ(PercentProgressFill(c.lower, c.upper, c.position, c.width), c.splitX);
    }
}

TEST(PercentProgressLayout, AnEmptyRangeDrawsNoProgressAndNeverDivides) {
    for (const int32_t upper : {0, -5}) {
        EXPECT_FALSE(LayoutPercentProgress(0, upper, 3, 200, "").has_value());
        EXPECT_EQ(PercentProgressFill(0, upper, 3, 200), 0);
        EXPECT_EQ(PercentProgressValue(0, upper, 3), 0);
    }
}

TEST(TreeItemStyles, LookUpSetAndForget) {
    int first = 0, second = 0;  // stand-ins for two item handles
    TreeItemStyles styles;
    EXPECT_EQ(styles.Lookup(&first), nullptr);  // no entry: drawn as the tree draws it

    styles.SetItemColour(&first, 255);
    ASSERT_NE(styles.Lookup(&first), nullptr);
    EXPECT_EQ(styles.Lookup(&first)->colour, 255);
    EXPECT_EQ(styles.Lookup(&second), nullptr);

    styles.SetItemColour(&first, kSystemTextColour);  // an existing entry is updated
    EXPECT_EQ(styles.Lookup(&first)->colour, kSystemTextColour);

    styles.Forget(&first);  // a deleted item's handle may come back for another item
    EXPECT_EQ(styles.Lookup(&first), nullptr);
}

TEST(TreeItemStyles, ColourValuesAreBlueGreenRedAndMinusOneIsTheSystemText) {
    const RgbColour systemText{12, 34, 56};
    const struct {
        int32_t colour;
        RgbColour expected;
    } cases[] = {
        {255, {255, 0, 0}},  // the view-only red of the folder list
        {0x00FF0000, {0, 0, 255}},
        {0x00123456, {0x56, 0x34, 0x12}},
        {0, {0, 0, 0}},
        {kSystemTextColour, systemText},  // neither white nor black
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(ResolveItemColour(c.colour, systemText), c.expected);
    }
}

}  // namespace
}  // namespace vlm

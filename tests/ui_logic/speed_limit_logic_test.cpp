/*
 * Tests the speed limit setting. SpeedFromText reads typed text as bytes per second, and SpeedText
 * writes bytes back as the shortest text that reads the same. SpeedLimitLogic stores the limit in
 * the profile through OnOk. A stored value that reads as no valid speed counts as no limit (0). A
 * refused text or a failed save returns a message and stores nothing.
 */
#include "ui_logic/speed_limit_logic.h"

#include <gtest/gtest.h>

#include "platform/path_util.h"
#include "platform/profile_strings.h"
#include "platform/system_error.h"
#include "platform/user_folders.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

// Units are powers of 1024.
constexpr int64_t K = 1024;
constexpr int64_t M = K * K;
constexpr int64_t G = M * K;

// A speed is digits, optionally with a fraction that needs digits on both sides, and one K, M or G
// suffix (lower case k is also read). The result is 0, or a value from 1K to 1024G. For example,
// 1.25K is 1.25 × 1024 = 1280, and 1.0001K is 1024.1024, cut to 1024. 0.9K is 921.6, below 1K, and
// is refused. A leading zero ("00"), signs, blanks, hex, exponents and commas are refused.
TEST(SpeedLimitText, WhatATypedSpeedReadsAs) {
    const struct {
        const char* text;
        std::optional<int64_t> bytes;
    } cases[] = {
        {"0", 0},
        {"1024", 1024},
        {"500K", 500 * K},
        {"500k", 500 * K},
        {"2M", 2 * M},
        {"1.5M", M + M / 2},
        {"0.5M", M / 2},
        {"1.25K", 1280},
        {"1.0001K", 1024},  // a fraction of a byte is dropped
        {"1G", G},
        {"1024G", 1024 * G},
        {"1K", K},
        // Not a speed.
        {"", std::nullopt},
        {"K", std::nullopt},
        {"1023", std::nullopt},  // slower than the slowest limit
        {"0.9K", std::nullopt},
        {"0K", std::nullopt},
        {"00", std::nullopt},
        {"1025G", std::nullopt},
        {"99999999999999G", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1M", std::nullopt},
        {"+1M", std::nullopt},
        {" 1M", std::nullopt},
        {"1M ", std::nullopt},
        {"1 M", std::nullopt},
        {"1MB", std::nullopt},
        {"1T", std::nullopt},
        {".5M", std::nullopt},
        {"1.M", std::nullopt},
        {"1.5.5M", std::nullopt},
        {"1,5M", std::nullopt},
        {"0x400", std::nullopt},
        {"1e6", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SpeedFromText(c.text), c.bytes);
    }
}

// SpeedText uses the largest unit that divides the value evenly. 1100 is no multiple of 1024, so
// it stays bare digits. 1.5M is no whole number of M, so it is 1536K. 1024G stays in G, as there
// is no larger unit. Each text also reads back to its value.
TEST(SpeedLimitText, TheShortestTextReadsBack) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {{0, "0"},      {1024, "1K"},   {1536 * K, "1536K"}, {2 * M, "2M"},
                 {3 * G, "3G"}, {1100, "1100"}, {M + 1, "1048577"},  {1024 * G, "1024G"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SpeedText(c.bytes), c.text);
        EXPECT_EQ(SpeedFromText(c.text), c.bytes);
    }
}

TEST(SpeedLimitLogic, OkStoresTheLimitAndAnUnreadableOneIsNone) {
    const test::ProfileSandbox sandbox;
    ASSERT_EQ(WriteProfileString("LastPath", "/home/someone"), 0);
    SpeedLimitLogic logic;
    // With nothing stored, the limit is 0 and the text field starts empty.
    EXPECT_EQ(logic.Limit(), 0);
    EXPECT_EQ(logic.Text(), "");

    // The accepted text is stored in its shortest form, so 1.5M becomes 1536K.
    EXPECT_EQ(logic.OnOk("1.5M"), std::nullopt);
    EXPECT_EQ(logic.Limit(), M + M / 2);
    EXPECT_EQ(test::ReadFileBytes(sandbox.ProfileFile()),
              "[Vellumor Upload Manager]\nLastPath=/home/someone\nSpeedLimit=1536K\n");
    EXPECT_EQ(SpeedLimitLogic().Text(), "1536K");  // the next time the dialog opens

    // An empty field means no limit and is stored as "0".
    EXPECT_EQ(logic.OnOk(""), std::nullopt);
    EXPECT_EQ(ReadProfileString(kSpeedLimitKey), "0");
    EXPECT_EQ(StoredSpeedLimit(), 0);

    // Hand-edited values that are no valid speed read as no limit; "100" is below 1K.
    for (const char* edited : {"fast", "-2M", "100"}) {
        ASSERT_EQ(WriteProfileString(kSpeedLimitKey, edited), 0);
        EXPECT_EQ(StoredSpeedLimit(), 0) << edited;
    }
    // Reading the profile allows blanks around the value, though SpeedFromText refuses " 1M" typed
    // in the dialog.
    ASSERT_EQ(WriteProfileString(kSpeedLimitKey, " 2M "), 0);
    EXPECT_EQ(StoredSpeedLimit(), 2 * M);
}

TEST(SpeedLimitLogic, ARefusedSpeedOrAFailedSaveSaysWhyAndStoresNothing) {
    const test::ProfileSandbox sandbox;
    const test::TempFolder folder;
    const std::string notAFolder = folder.File("not-a-folder");
    // The system's own words for a folder that cannot be made where a file is.
    const std::string cannotMakeFolder = SystemErrorText(EnsureFolder(notAFolder));
    // The same message answers every unreadable or out-of-range text.
    const std::string refused =
        "Please enter a speed such as 500K or 1.5M, from 1K to 1024G, or leave it empty for no "
        "limit.";
    const struct {
        const char* name;
        const char* text;
        const char* configFolder;
        std::string message;
    } cases[] = {
        {"not a speed", "fast", nullptr, refused},
        {"too slow", "100", nullptr, refused},
        {"a profile that cannot be written", "2M", notAFolder.c_str(),
         "The speed limit could not be saved in " + JoinPath(notAFolder, "profile.ini") + ": " +
             cannotMakeFolder + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<test::ScopedEnv> config;
        // The config folder is redirected only for the failing-save case, and reset before the
        // read back so that read uses the sandbox profile.
        if (c.configFolder) config.emplace("VELLUMOR_CONFIG_DIR", c.configFolder);
        SpeedLimitLogic logic;
        EXPECT_EQ(logic.OnOk(c.text), c.message);
        // After any refusal the logic still holds no limit.
        EXPECT_EQ(logic.Limit(), 0);
        config.reset();
        EXPECT_EQ(ReadProfileString(kSpeedLimitKey, "unset"), "unset");
    }
}

}  // namespace
}  // namespace vlm

/*
 * Tests the simultaneous transfers setting. StoredTransfers and a new SimultaneousTransfersLogic
 * read the profile value, and any unreadable value falls back to kDefaultTransfers. OnOk stores a
 * count beside the other profile keys, or the word "auto" for kAutoTransfers. An out-of-range
 * count or a failed save returns a message and writes nothing.
 */
#include "ui_logic/simultaneous_transfers_logic.h"

#include <gtest/gtest.h>

#include "platform/path_util.h"
#include "platform/profile_strings.h"
#include "platform/system_error.h"
#include "platform/user_folders.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

// Only whole numbers from 1 to 32 are read, with blanks around them allowed. Signs, trailing text,
// values out of range and values beyond any integer fall back to the default.
TEST(SimultaneousTransfersLogic, WhatAStoredValueReadsAs) {
    const test::ProfileSandbox sandbox;
    EXPECT_EQ(StoredTransfers(), kDefaultTransfers);  // nothing stored yet
    const struct {
        const char* name;
        const char* stored;
        int32_t count;
    } cases[] = {
        {"empty", "", kDefaultTransfers},
        {"not a number", "abc", kDefaultTransfers},
        {"below the range", "0", kDefaultTransfers},
        {"the least", "1", 1},
        {"the most", "32", 32},
        {"above the range", "33", kDefaultTransfers},
        {"negative", "-3", kDefaultTransfers},
        {"blanks around it", " 8 ", 8},
        {"a sign", "+8", kDefaultTransfers},
        {"a number and more", "8 files", kDefaultTransfers},
        {"beyond any integer", "99999999999999999999", kDefaultTransfers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WriteProfileString(kSimultaneousTransfersKey, c.stored), 0);
        EXPECT_EQ(StoredTransfers(), c.count);
        // A freshly made logic reads the same count that StoredTransfers gives.
        EXPECT_EQ(SimultaneousTransfersLogic().Count(), c.count);
    }
}

TEST(SimultaneousTransfersLogic, OkStoresTheCountBesideTheOtherSettings) {
    const test::ProfileSandbox sandbox;
    // An earlier key shows that the count is added after the existing ones, under the same
    // section.
    ASSERT_EQ(WriteProfileString("LastPath", "/home/someone"), 0);
    SimultaneousTransfersLogic logic;
    EXPECT_EQ(logic.Count(), kDefaultTransfers);

    // An empty optional means the count was accepted and saved.
    EXPECT_EQ(logic.OnOk(9), std::nullopt);
    EXPECT_EQ(logic.Count(), 9);
    // The whole file is compared, so key order and the section header are checked exactly.
    EXPECT_EQ(test::ReadFileBytes(sandbox.ProfileFile()),
              "[Vellumor Upload Manager]\nLastPath=/home/someone\nSimultaneousTransfers=9\n");
    EXPECT_EQ(SimultaneousTransfersLogic().Count(), 9);  // the next time the dialog opens

    // Automatic again: stored as a word, read back as automatic.
    EXPECT_EQ(logic.OnOk(kAutoTransfers), std::nullopt);
    // kAutoTransfers is stored as the word "auto", not as its number.
    EXPECT_EQ(ReadProfileString(kSimultaneousTransfersKey), "auto");
    EXPECT_EQ(SimultaneousTransfersLogic().Count(), kAutoTransfers);
}

TEST(SimultaneousTransfersLogic, RefusedCountsAndAFailedSaveSayWhyAndStoreNothing) {
    const test::ProfileSandbox sandbox;
    const test::TempFolder folder;
    // A plain file at this path makes any attempt to use it as the config folder fail.
    const std::string notAFolder = folder.File("not-a-folder");
    // The system's own words for a folder that cannot be made where a file is.
    const std::string cannotMakeFolder = SystemErrorText(EnsureFolder(notAFolder));
    const struct {
        const char* name;
        int32_t count;
        const char* configFolder;
        std::string message;
    } cases[] = {
        {"below one", -1, nullptr, "Please enter a number from 1 to 32."},
        {"too many", 33, nullptr, "Please enter a number from 1 to 32."},
        {"a profile that cannot be written", 2, notAFolder.c_str(),
         "The number of simultaneous transfers could not be saved in " +
             JoinPath(notAFolder, "profile.ini") + ": " + cannotMakeFolder + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The config folder is redirected only for the failing-save case. It is reset before the
        // profile is read back, so the read comes from the sandbox profile.
        std::optional<test::ScopedEnv> config;
        if (c.configFolder) config.emplace("VELLUMOR_CONFIG_DIR", c.configFolder);
        SimultaneousTransfersLogic logic;
        EXPECT_EQ(logic.OnOk(c.count), c.message);
        // A refused or unsaved count leaves the logic at the default.
        EXPECT_EQ(logic.Count(), kDefaultTransfers);
        config.reset();
        // Getting the "unset" fallback back proves the key was never written.
        EXPECT_EQ(ReadProfileString(kSimultaneousTransfersKey, "unset"), "unset");
    }
}

}  // namespace
}  // namespace vlm

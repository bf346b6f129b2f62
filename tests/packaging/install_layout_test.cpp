// Where the program finds the files an installation puts beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/program_location.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"
#include "ui_logic/help_file_location.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

TEST(InstalledFiles, ProgramFolderIsTheFolderOfThisTestProgram) {
    const fs::path folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::exists(folder / "install_layout_tests"));
}

TEST(InstalledFiles, DataFolderIsFoundFromTheProgramFolder) {
    struct Case {
        std::string programFolder;
        std::string expected;
    };
    const Case cases[] = {
        {"/usr/bin", "/usr/bin/../share/vellumor-upload-manager"},
        {"/opt/vellumor/bin", "/opt/vellumor/bin/../share/vellumor-upload-manager"},
        {"/", "/../share/vellumor-upload-manager"},
        {"", ""},  // the program's folder could not be read: no installed folder at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programFolder);
        EXPECT_EQ(InstalledDataFolderOf(c.programFolder), c.expected);
    }
}

TEST(InstalledFiles, InstalledHelpFileIsPreferredToTheFetchedOne) {
    const test::TempFolder prefixFolder("vlm-install");
    const fs::path prefix = prefixFolder.path();
    const fs::path installed = prefix / "share/vellumor-upload-manager";
    const fs::path user = prefix / "user-data";
    fs::create_directories(installed);
    const std::string fetched = (user / kHelpFileName).string();
    const std::string shipped = (installed / kHelpFileName).string();
    const std::string installedFolder = InstalledDataFolderOf((prefix / "bin").string());

    // No installed copy: the data folder, where the help dialog fetches it to.
    EXPECT_EQ(ChooseHelpFilePath(installedFolder, user.string()), fetched);
    EXPECT_EQ(ChooseHelpFilePath("", user.string()), fetched);

    // PREFIX/bin/.. resolves only when bin exists, as it does beside an installed program.
    test::WriteFileBytes(shipped, "help");
    fs::create_directories(prefix / "bin");
    EXPECT_TRUE(fs::equivalent(ChooseHelpFilePath(installedFolder, user.string()), shipped));
    EXPECT_EQ(ChooseHelpFilePath("", user.string()), fetched);
}

TEST(InstalledFiles, BuildTreeHasNoInstalledHelpFile) {
    // Run from the build folder, the program keeps fetching its help file into the data folder.
    const fs::path installed = fs::path(InstalledDataFolder()) / kHelpFileName;
    EXPECT_FALSE(fs::exists(installed)) << installed;
    EXPECT_NE(HelpFilePath(), installed.string());
}

}  // namespace
}  // namespace vlm

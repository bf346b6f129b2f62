// Where the program finds the files an installation puts beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/program_location.h"
#include "ui_logic/help_file_location.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "vlm-install-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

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
        EXPECT_EQ(InstalledDataFolderOf(c.programFolder), c.expected) << c.programFolder;
    }
}

TEST(InstalledFiles, InstalledHelpFileIsPreferredToTheFetchedOne) {
    TempFolder prefix;
    const fs::path installed = prefix.path() / "share/vellumor-upload-manager";
    const fs::path user = prefix.path() / "user-data";
    fs::create_directories(installed);
    const std::string fetched = (user / kHelpFileName).string();
    const std::string shipped = (installed / kHelpFileName).string();
    const std::string installedFolder = InstalledDataFolderOf((prefix.path() / "bin").string());

    // No installed copy: the data folder, where the help dialog fetches it to.
    EXPECT_EQ(ChooseHelpFilePath(installedFolder, user.string()), fetched);
    EXPECT_EQ(ChooseHelpFilePath("", user.string()), fetched);

    // PREFIX/bin/.. resolves only when bin exists, as it does beside an installed program.
    std::ofstream(shipped) << "help";
    fs::create_directories(prefix.path() / "bin");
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

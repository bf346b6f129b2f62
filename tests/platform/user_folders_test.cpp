#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/path_util.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;
using test::TempFolder;

TEST(UserFolders, OverridesThenXdgThenHome) {
    ScopedEnv d("VELLUMOR_DATA_DIR", nullptr), c("VELLUMOR_CONFIG_DIR", nullptr);
    ScopedEnv xd("XDG_DATA_HOME", nullptr), xc("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/tester");
    EXPECT_EQ(DataFolder(), "/home/tester/.local/share/vellumor-upload-manager");
    EXPECT_EQ(ConfigFolder(), "/home/tester/.config/vellumor-upload-manager");
    {
        ScopedEnv x1("XDG_DATA_HOME", "/xdg/data"), x2("XDG_CONFIG_HOME", "/xdg/config");
        EXPECT_EQ(DataFolder(), "/xdg/data/vellumor-upload-manager");
        EXPECT_EQ(ConfigFolder(), "/xdg/config/vellumor-upload-manager");
        ScopedEnv o1("VELLUMOR_DATA_DIR", "/o/data"), o2("VELLUMOR_CONFIG_DIR", "/o/cfg");
        EXPECT_EQ(DataFolder(), "/o/data");
        EXPECT_EQ(ConfigFolder(), "/o/cfg");
    }
    {
        // Without HOME the account's own home folder, not a shared one.
        ScopedEnv noHome("HOME", nullptr);
        const passwd* account = ::getpwuid(::getuid());
        ASSERT_NE(account, nullptr);
        EXPECT_EQ(DataFolder(), JoinPath(account->pw_dir, ".local/share/vellumor-upload-manager"));
    }
}

TEST(UserFolders, EnsureFolderCreatesParentsAndRefusesAFile) {
    TempFolder tmp;
    const std::string deep = tmp.path() + "/a/b/c";
    EXPECT_EQ(EnsureFolder(deep), 0);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(EnsureFolder(deep), 0);
    test::WriteFileBytes(tmp.path() + "/file", "x");
    EXPECT_NE(EnsureFolder(tmp.path() + "/file"), 0);
}

}  // namespace
}  // namespace vlm

// Where the per-user folders are on a POSIX desktop: the overrides, then the XDG folders, then
// the home folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/path_util.h"
#include "platform/user_folders.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

using test::ScopedEnv;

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

}  // namespace
}  // namespace vlm

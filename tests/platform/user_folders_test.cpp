#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;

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

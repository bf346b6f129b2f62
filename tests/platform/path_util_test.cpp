#include "platform/path_util.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

TEST(PathUtil, JoinLeafAndFolder) {
    EXPECT_EQ(JoinPath("/home/u", "a.txt"), "/home/u/a.txt");
    EXPECT_EQ(JoinPath("/home/u/", "a.txt"), "/home/u/a.txt");
    EXPECT_EQ(JoinPath("/", "a.txt"), "/a.txt");
    EXPECT_EQ(PathLeaf("/home/u/Reports"), "Reports");
    EXPECT_EQ(PathLeaf("/"), "");
    EXPECT_EQ(PathLeaf("/data/"), "");
    EXPECT_EQ(PathLeaf("name"), "name");
    EXPECT_EQ(PathFolder("/home/u/Reports"), "/home/u");
    EXPECT_EQ(PathFolder("/a.txt"), "/");
    EXPECT_EQ(PathFolder("name"), ".");
    EXPECT_EQ(PathFolder("sub/name"), "sub");
}

}  // namespace
}  // namespace vlm

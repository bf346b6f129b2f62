/*
 * Checks that opening a missing folder returns ENOENT itself and that Next then yields no entry.
 */
#include "platform/directory_enumerator.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vlm {
namespace {

TEST(DirectoryEnumerator, MissingFolderReportsErrno) {
    DirectoryEnumerator e;
    EXPECT_EQ(e.Open("/nonexistent/vlm-folder"), ENOENT);
    DirectoryEntry entry;
    EXPECT_FALSE(e.Next(entry));
}

}  // namespace
}  // namespace vlm

// What a POSIX folder holds besides files and folders: links, FIFOs, dot names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "platform/directory_enumerator.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;

// Builds one entry of each kind in a fresh folder. The map comparison fails on any wrong kind or
// hidden flag, and also on any extra or missing name, so "." and ".." must not be listed.
TEST(DirectoryEnumerator, ClassifiesEntriesAndNeverTreatsAFolderLinkAsAFolder) {
    TempFolder tmp;
    const std::string root = tmp.path();
    fs::create_directory(root + "/sub");
    fs::create_directory(root + "/.hiddendir");
    test::WriteFileBytes(root + "/a.txt", "a");
    test::WriteFileBytes(root + "/.hidden", "h");
    fs::create_symlink(root + "/a.txt", root + "/filelink");
    // The link points back at the root, so a listing that followed folder links would loop. It
    // must come back as kFolderLink, not kFolder.
    fs::create_symlink(root, root + "/loop");
    fs::create_symlink(root + "/missing", root + "/dangling");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);

    DirectoryEnumerator e;
    ASSERT_EQ(e.Open(root), 0);
    std::map<std::string, std::pair<EntryKind, bool>> seen;
    DirectoryEntry entry;
    while (e.Next(entry)) seen[entry.name] = {entry.kind, entry.hidden};
    EXPECT_EQ(e.Error(), 0);

    // Hidden follows only a leading dot. A link to a file counts as kFile, while the dangling link
    // and the FIFO both fall into kOther.
    const std::map<std::string, std::pair<EntryKind, bool>> expected = {
        {"sub", {EntryKind::kFolder, false}},     {".hiddendir", {EntryKind::kFolder, true}},
        {"a.txt", {EntryKind::kFile, false}},     {".hidden", {EntryKind::kFile, true}},
        {"filelink", {EntryKind::kFile, false}},  {"loop", {EntryKind::kFolderLink, false}},
        {"dangling", {EntryKind::kOther, false}}, {"fifo", {EntryKind::kOther, false}},
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace vlm

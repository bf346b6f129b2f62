// What a Windows folder holds: files the system marks as its own are no files to upload, hidden
// and read-only ones are. (Wine keeps neither the temporary attribute nor lists a link to a
// folder as Windows does, so those two wait for a Windows machine.)
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "platform/directory_enumerator.h"
#include "platform/wide_text.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

TEST(DirectoryEnumeratorWindows, ClassifiesByTheSystemsAttributes) {
    const test::TempFolder folder("vlm-enumerator");
    const struct {
        const char* name;
        DWORD attributes;
        EntryKind kind;
    } files[] = {
        {"plain.txt", FILE_ATTRIBUTE_NORMAL, EntryKind::kFile},
        {"hidden.txt", FILE_ATTRIBUTE_HIDDEN, EntryKind::kFile},
        {"readonly.txt", FILE_ATTRIBUTE_READONLY, EntryKind::kFile},
        {"system.sys", FILE_ATTRIBUTE_SYSTEM, EntryKind::kOther},
    };
    std::map<std::string, EntryKind> expected;
    for (const auto& file : files) {
        const std::string path = folder / file.name;
        test::WriteFileBytes(path, "x");
        ASSERT_TRUE(::SetFileAttributesW(WidePath(path).c_str(), file.attributes)) << file.name;
        expected[file.name] = file.kind;
    }
    folder.Folder("sub");
    expected["sub"] = EntryKind::kFolder;

    DirectoryEnumerator listing;
    ASSERT_EQ(listing.Open(folder.path()), 0);
    std::map<std::string, EntryKind> seen;
    for (DirectoryEntry entry; listing.Next(entry);) seen[entry.name] = entry.kind;
    EXPECT_EQ(listing.Error(), 0);
    EXPECT_EQ(seen, expected);

    // Read-only files would keep the folder from going.
    for (const auto& file : files)
        ::SetFileAttributesW(WidePath(folder / file.name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace vlm

#include "platform/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempFolder;
using test::WriteFileBytes;

// In a folder others may write, a name can be taken by something that is not ours to write.
TEST(ReplacementFile, OpensOnlyARegularFileOfOurOwnAndNeverThroughALink) {
    TempFolder folder("vlm-replacement");
    const std::string diary = folder / "diary.txt";
    WriteFileBytes(diary, "dear diary");
    fs::create_symlink(diary, folder / "link");
    fs::create_directory(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        int error;
    } cases[] = {{"link", ELOOP}, {"folder", EISDIR}, {"fifo", EINVAL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int error = 0;
        EXPECT_FALSE(ReplacementFile::Open(folder / c.name, error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(ReadFileBytes(diary), "dear diary");

    const std::string theirs = folder / "theirs";
    WriteFileBytes(theirs, "another user's");
    if (::chown(theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a file away";
    int error = 0;
    EXPECT_FALSE(ReplacementFile::Open(theirs, error));
    EXPECT_EQ(error, EPERM);
}

TEST(ReplacementFile, TakesTheTargetsPlaceAndPermissionsWhole) {
    TempFolder folder("vlm-replacement");
    const std::string target = folder / "report.doc";
    WriteFileBytes(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 04750), 0);
    int error = 0;
    auto file = ReplacementFile::Open(folder / ".report.doc.part", error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->Write("new text", 8), 0);
    EXPECT_EQ(file->KeepFirst(3), 0);
    EXPECT_EQ(file->Write(" bytes", 6), 0);
    EXPECT_EQ(file->Size(), 9);
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(file->Replace(target), 0);
    EXPECT_EQ(ReadFileBytes(target), "new bytes");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The permissions, but no set-id bit.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_FALSE(fs::exists(folder / ".report.doc.part"));
}

// A link in the target's place is replaced itself, and passes on nothing of the file it leads
// to: neither its permissions nor, without leave to replace, its place.
TEST(ReplacementFile, ALinkInTheTargetsPlaceLendsNothing) {
    TempFolder folder("vlm-replacement");
    const std::string program = folder / "program";
    WriteFileBytes(program, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const std::string target = folder / "report.doc";
    fs::create_symlink(program, target);

    int error = 0;
    auto kept = ReplacementFile::Open(folder / ".kept.part", error);
    ASSERT_TRUE(kept) << error;
    EXPECT_EQ(kept->Write("new", 3), 0);
    EXPECT_TRUE(PathTaken(target));
    EXPECT_EQ(kept->Replace(target, false), EEXIST);
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_TRUE(fs::exists(folder / ".kept.part"));

    auto file = ReplacementFile::Open(folder / ".report.doc.part", error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(::chmod((folder / ".report.doc.part").c_str(), 0600), 0);
    EXPECT_EQ(file->Write("new bytes", 9), 0);
    EXPECT_EQ(file->Replace(target), 0);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ReadFileBytes(target), "new bytes");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFileBytes(program), "#!/bin/sh\n");

    // Nothing there: the name is free, and a new file takes it without leave to replace.
    EXPECT_FALSE(PathTaken(folder / "free.doc"));
    EXPECT_EQ(kept->Replace(folder / "free.doc", false), 0);
    EXPECT_EQ(ReadFileBytes(folder / "free.doc"), "new");
}

}  // namespace
}  // namespace vlm

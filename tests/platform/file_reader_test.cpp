// Reading a file by position, and digesting its first bytes, when the file may change under us.
#include "platform/file_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "protocol/file_digest.h"
#include "support/file_bytes.h"
#include "support/pattern_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder. Write returns the full path of the file it creates
// there.
class FileReading : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = folder_ / name;
        test::WriteFileBytes(path, bytes);
        return path;
    }

    const test::TempFolder folder_{"vlm-reader"};
};

// ReadAt returns 0 only when every requested byte was read. Reading 1000 bytes from 9000 ends
// exactly at 10000 and succeeds; asking for 1001 runs one byte past the end and yields
// kContentShrunk, not a short read.
TEST_F(FileReading, ReadsExactlyTheBytesAskedFor) {
    const std::string bytes = test::PatternBytes(10000);
    int error = -1;
    const auto reader = FileReader::Open(Write("a.bin", bytes), error);
    ASSERT_TRUE(reader);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(reader->Size(), 10000);
    std::string got(2048, '\0');
    EXPECT_EQ(reader->ReadAt(4096, got.data(), got.size()), 0);
    EXPECT_EQ(got, bytes.substr(4096, 2048));
    EXPECT_EQ(reader->ReadAt(9000, got.data(), 1000), 0);
    EXPECT_EQ(got.substr(0, 1000), bytes.substr(9000));
    EXPECT_EQ(reader->ReadAt(9000, got.data(), 1001), kContentShrunk);
}

// The file shrinks from 10000 to 3000 bytes after opening. A read of bytes 0 to 2048 still fits
// and succeeds. Reads starting at 2048 or 8000 cross or pass byte 3000, so they give
// kContentShrunk, while Size keeps reporting the opening size.
TEST_F(FileReading, TruncatedAfterOpeningFailsTheRead) {
    const std::string path = Write("a.bin", test::PatternBytes(10000));
    int error = 0;
    const auto reader = FileReader::Open(path, error);
    ASSERT_TRUE(reader);
    fs::resize_file(path, 3000);
    char block[2048];
    EXPECT_EQ(reader->ReadAt(0, block, sizeof block), 0);
    EXPECT_EQ(reader->ReadAt(2048, block, sizeof block), kContentShrunk);
    EXPECT_EQ(reader->ReadAt(8000, block, sizeof block), kContentShrunk);
    EXPECT_EQ(reader->Size(), 10000);  // the size seen at open
}

// A missing path gives ENOENT and a folder gives EISDIR, each reported through the error
// out-parameter while Open returns nothing.
TEST_F(FileReading, AnythingButARegularFileIsRefused) {
    const struct {
        std::string path;
        int error;
    } cases[] = {{folder_ / "missing", ENOENT}, {folder_.path(), EISDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int error = 0;
        EXPECT_FALSE(FileReader::Open(c.path, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(FileReading, PrefixDigestMatchesTheDigestOfThoseBytes) {
    const std::string bytes = test::PatternBytes(600000);  // more than one piece
    int error = 0;
    const auto reader = FileReader::Open(Write("big.bin", bytes), error);
    ASSERT_TRUE(reader);
    // The lengths cover zero, one byte, both sides of 262144, and the whole file, each compared
    // with Md5Of over the same bytes.
    for (const int64_t length : {0, 1, 2048, 262144, 262145, 600000}) {
        SCOPED_TRACE(length);
        Md5Digest digest{};
        EXPECT_EQ(DigestContentPrefix(*reader, length, digest), 0);
        EXPECT_EQ(digest, Md5Of(bytes.data(), static_cast<size_t>(length)));
    }
    Md5Digest untouched{};
    // Asking for one byte beyond the file fails with kContentShrunk and leaves the digest equal to
    // its value-initialized state.
    EXPECT_EQ(DigestContentPrefix(*reader, 600001, untouched), kContentShrunk);
    EXPECT_EQ(untouched, Md5Digest{});
}

}  // namespace
}  // namespace vlm

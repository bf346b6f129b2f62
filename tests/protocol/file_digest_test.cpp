// The digest of a file's first part, read in pieces.
#include "protocol/file_digest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "support/memory_content.h"
#include "support/pattern_bytes.h"

namespace vlm::test {
namespace {

TEST(DigestOfAFile, StopsBetweenPiecesOnceCancelled) {
    const MemoryContent content(PatternBytes(1 << 20));
    std::atomic<bool> cancelled{true};
    Md5Digest digest{};
    EXPECT_EQ(DigestContentPrefix(content, 1 << 20, digest, &cancelled), ECANCELED);
    cancelled = false;
    EXPECT_EQ(DigestContentPrefix(content, 1 << 20, digest, &cancelled), 0);
}

}  // namespace
}  // namespace vlm::test

// A FIFO is no file to upload, and opening it must not block.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/file_reader.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

TEST(FileReadingPosix, AFifoIsRefusedWithoutBlocking) {
    const test::TempFolder folder("vlm-reader");
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int error = 0;
    EXPECT_FALSE(FileReader::Open(fifo, error));
    EXPECT_EQ(error, EINVAL);
}

}  // namespace
}  // namespace vlm

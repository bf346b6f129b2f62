// What only a POSIX folder holds: a link to a folder and a FIFO are never uploaded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/worker_upload_fixture.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

using WorkerUpload = WorkerUploadFixture;

TEST_F(WorkerUpload, ALinkToAFolderAndAFifoAreNeverWalked) {
    const fs::path root = local_ / "Work";
    WriteFileBytes(root / "a.txt", "a");
    fs::create_symlink(root, root / "loop");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{1, 0, 0, 0}));
    EXPECT_FALSE(server_.FolderId(kUploadAccount, "My Files\\Work\\loop"));
    EXPECT_FALSE(Stored(kUploadDest, "pipe"));
}

}  // namespace
}  // namespace vlm::test

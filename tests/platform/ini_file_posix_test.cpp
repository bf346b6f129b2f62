// A save that the system refuses half way (a file size limit) keeps the old file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/ini_file.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

using test::ReadFileBytes;
using test::TempFolder;

constexpr char kSection[] = "Vellumor Upload Manager";

// Writes beyond `bytes` fail with EFBIG while it lives, instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

TEST(IniFile, ASaveThatCannotBeWrittenLeavesTheOldFile) {
    TempFolder tmp;
    const std::string path = tmp.path() + "/profile.ini";
    IniFile old;
    old.Set(kSection, "LastPath", "/home/u");
    ASSERT_EQ(old.Save(path), 0);
    const std::string before = ReadFileBytes(path);
    IniFile large;
    large.Set(kSection, "LastPath", std::string(100000, 'x'));
    {
        const FileSizeLimit limit(4096);
        EXPECT_EQ(large.Save(path), EFBIG);
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                            std::filesystem::directory_iterator{}),
              1);
}

}  // namespace
}  // namespace vlm

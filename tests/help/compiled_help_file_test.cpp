// The help file as the build compiles it, read back through our reader.
#include "platform/compiled_help_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "support/file_bytes.h"
#include "support/peak_memory.h"
#include "support/sandbox.h"
#include "ui_logic/help_file_location.h"

// The reader's trial of a hostile help file may ask for gigabytes, beyond the memory it is
// bounded to: that allocation must fail in the trial's process as it does without the address
// sanitizer, not end it with the sanitizer's report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace vlm {
namespace {

namespace fs = std::filesystem;

// A file the trial refuses at once, while the help library would die opening it here.
const fs::path kHostile = fs::path(VLM_HELP_FUZZ_CORPUS) / "zero_divide_open";

std::string IntroSource() {
    return test::ReadFileBytes(std::string(VLM_HELP_SOURCES) + "/" + kIntroTopic);
}

std::unique_ptr<CompiledHelpFile> OpenBuiltHelp() {
    HelpFileError error = HelpFileError::kMissing;
    auto help = CompiledHelpFile::Open(VLM_HELP_FILE, error);
    EXPECT_EQ(error, HelpFileError::kNone);
    return help;
}

TEST(CompiledHelpFile, TheBuiltFileListsAndReturnsBothTopicsByteForByte) {
    EXPECT_EQ(std::filesystem::path(VLM_HELP_FILE).filename(), kHelpFileName);
    const auto help = OpenBuiltHelp();
    ASSERT_TRUE(help);
    const std::vector<std::string> files = help->ListFiles();
    for (const std::string topic : {kIntroTopic, kLocalTopic}) {
        SCOPED_TRACE(topic);
        EXPECT_NE(std::find(files.begin(), files.end(), "/" + topic), files.end());
        EXPECT_TRUE(help->Contains(topic));
        const auto page = help->Read(topic);
        ASSERT_TRUE(page);
        EXPECT_EQ(*page, test::ReadFileBytes(std::string(VLM_HELP_SOURCES) + "/" + topic));
        EXPECT_EQ(help->Read("/" + topic), page);
    }
    EXPECT_FALSE(help->Contains("missing.html"));
    EXPECT_FALSE(help->Read("missing.html"));
    EXPECT_FALSE(help->Read(std::string(2000, 'a')));
}

// Every link and picture of every page points at something inside the file, so that the
// viewer never follows a link into nothing.
TEST(CompiledHelpFile, EveryLinkAndPictureOfThePagesIsInside) {
    const auto help = OpenBuiltHelp();
    ASSERT_TRUE(help);
    const std::regex reference(R"re((href|src)="([^"]*)")re", std::regex::icase);
    int pages = 0;
    for (const std::string& file : help->ListFiles()) {
        if (!file.ends_with(".html")) continue;
        ++pages;
        const auto page = help->Read(file);
        ASSERT_TRUE(page) << file;
        const std::string folder = file.substr(0, file.rfind('/') + 1);
        for (std::sregex_iterator it(page->begin(), page->end(), reference), end; it != end; ++it) {
            const std::string target = (*it)[2].str().substr(0, (*it)[2].str().find('#'));
            EXPECT_EQ(target.find(':'), std::string::npos)
                << file << " leaves the help: " << target;
            if (target.empty()) continue;
            const auto bytes = help->Read(folder + target);
            ASSERT_TRUE(bytes) << file << " points at " << target;
            if (target.ends_with(".png")) {
                EXPECT_TRUE(bytes->starts_with("\x89PNG")) << target;
            }
        }
    }
    EXPECT_GE(pages, 2);
}

TEST(CompiledHelpFile, RefusesWhatIsNotAHelpFileWithTheReason) {
    test::TempFolder folder;
    const std::string empty = folder.File("empty.chm");
    const std::string text = folder.File("text.chm", 5000);
    const std::string fifo = folder / "fifo.chm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        HelpFileError error;
    } cases[] = {
        {folder / "absent.chm", HelpFileError::kMissing},
        {folder / "absent/deeper.chm", HelpFileError::kMissing},
        {folder.path(), HelpFileError::kUnreadable},
        {fifo, HelpFileError::kUnreadable},  // and never blocks on it
        {empty, HelpFileError::kDamaged},
        {text, HelpFileError::kDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HelpFileError error = HelpFileError::kNone;
        EXPECT_FALSE(CompiledHelpFile::Open(c.path, error));
        EXPECT_EQ(error, c.error);
    }
}

// A copy cut off anywhere, as an interrupted download leaves it: it is refused, or a page comes
// back whole, or not at all; never a part of it.
TEST(CompiledHelpFile, ACutOffCopyNeverHandsOutPartOfAPage) {
    const std::string whole = test::ReadFileBytes(VLM_HELP_FILE);
    const auto complete = OpenBuiltHelp();
    ASSERT_TRUE(complete);
    const std::string intro = complete->Read(kIntroTopic).value();
    test::TempFolder folder;
    for (const size_t length : {size_t{100}, whole.size() / 10, whole.size() / 2,
                                whole.size() - 4096, whole.size() - 1}) {
        SCOPED_TRACE(length);
        const std::string path = folder / "cut.chm";
        test::WriteFileBytes(path, whole.substr(0, length));
        HelpFileError error = HelpFileError::kNone;
        const auto help = CompiledHelpFile::Open(path, error);
        if (!help) {
            EXPECT_EQ(error, HelpFileError::kDamaged);
            continue;
        }
        const auto page = help->Read(kIntroTopic);
        if (page) {
            EXPECT_EQ(*page, intro);
        }
    }
}

// Hostile files as a download may bring them, the ones the fuzzer found among them: sizes of
// zero that the library divides by, header fields asking for gigabytes, a directory whose
// chunks run in a circle. Each is refused as damaged, or read within the limits; none crashes
// or hangs the reader.
TEST(CompiledHelpFile, HostileFilesAreRefusedOrReadWithinTheLimits) {
    // These would crash or hang the library itself.
    const std::set<std::string> refused = {"endless_directory", "zero_divide_open",
                                           "zero_divide_retrieve"};
    size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VLM_HELP_FUZZ_CORPUS)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        seen += refused.count(name);
        HelpFileError error = HelpFileError::kNone;
        const auto help = CompiledHelpFile::Open(entry.path(), error);
        if (!help) {
            EXPECT_EQ(error, HelpFileError::kDamaged);
            continue;
        }
        EXPECT_EQ(refused.count(name), 0u);
        for (const std::string& topic : help->ListFiles()) {
            const auto bytes = help->Read(topic);
            EXPECT_TRUE(!bytes || bytes->size() <= CompiledHelpFile::kMaxEntrySize);
        }
    }
    EXPECT_EQ(seen, refused.size());
}

// A sound help file of hundreds of megabytes (a sparse tail of zeros the library never reads):
// neither the window's process nor the trial's holds it in memory.
TEST(CompiledHelpFile, AHugeFileIsTriedAndReadWithoutBeingHeldInMemory) {
    test::TempFolder folder;
    const std::string path = folder / "huge.chm";
    fs::copy_file(VLM_HELP_FILE, path);
    constexpr off_t kSize = off_t{512} << 20;
    ASSERT_EQ(::truncate(path.c_str(), kSize), 0);
    const int64_t before = test::PeakMemoryKiB();

    HelpFileError error = HelpFileError::kMissing;
    const auto help = CompiledHelpFile::Open(path, error);
    ASSERT_TRUE(help);
    EXPECT_EQ(error, HelpFileError::kNone);
    EXPECT_EQ(help->Read(kIntroTopic), IntroSource());
    EXPECT_LT(test::PeakMemoryKiB() - before, kSize / 1024 / 4);
    EXPECT_LT(test::EndedChildrenPeakMemoryKiB(), kSize / 1024 / 4);
}

// The file tried is the file read: a file renamed over the path after the sound one was opened
// does not come into it (here the library would die on it), and the next open tries the new one.
TEST(CompiledHelpFile, TheTrialAndTheReadingGoThroughTheOpenFileNotItsPath) {
    test::TempFolder folder;
    const std::string path = folder / "help.chm";
    fs::copy_file(VLM_HELP_FILE, path);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const std::string swapped = folder / "swapped.chm";
    fs::copy_file(kHostile, swapped);
    ASSERT_EQ(::rename(swapped.c_str(), path.c_str()), 0);

    HelpFileError error = HelpFileError::kMissing;
    const auto help = CompiledHelpFile::Open(descriptor, error);
    ::close(descriptor);
    ASSERT_TRUE(help);
    EXPECT_EQ(error, HelpFileError::kNone);
    EXPECT_EQ(help->Read(kIntroTopic), IntroSource());

    EXPECT_FALSE(CompiledHelpFile::Open(path, error));
    EXPECT_EQ(error, HelpFileError::kDamaged);
}

// A version of the file that was tried is not tried again at the next open; bytes written into
// the same file, to the same size, make a new version by its change time, and that is tried.
TEST(CompiledHelpFile, AFileRewrittenInPlaceIsTriedAgain) {
    test::TempFolder folder;
    const std::string path = folder / "help.chm";
    const std::string sound = test::ReadFileBytes(VLM_HELP_FILE);
    test::WriteFileBytes(path, sound);
    // Only a file that has not changed for a while is remembered.
    std::this_thread::sleep_for(CompiledHelpFile::kSettledAge + std::chrono::milliseconds(100));
    HelpFileError error = HelpFileError::kMissing;
    ASSERT_TRUE(CompiledHelpFile::Open(path, error));
    ASSERT_TRUE(CompiledHelpFile::Open(path, error));

    struct stat tried {};
    ASSERT_EQ(::stat(path.c_str(), &tried), 0);
    std::string hostile = test::ReadFileBytes(kHostile);
    ASSERT_LT(hostile.size(), sound.size());
    hostile.resize(sound.size());
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::pwrite(descriptor, hostile.data(), hostile.size(), 0),
              static_cast<ssize_t>(hostile.size()));
    ::close(descriptor);
    struct stat rewritten {};
    ASSERT_EQ(::stat(path.c_str(), &rewritten), 0);
    ASSERT_EQ(rewritten.st_ino, tried.st_ino);
    ASSERT_EQ(rewritten.st_size, tried.st_size);

    EXPECT_FALSE(CompiledHelpFile::Open(path, error));
    EXPECT_EQ(error, HelpFileError::kDamaged);
}

}  // namespace
}  // namespace vlm

// The local side changing under an upload: a file truncated, grown or rewritten while it is
// sent, a folder removed during the walk, and a results log that cannot be written (a full
// disk, a read-only folder). Each fails what it must with a clear status or line, loses
// nothing else, and a re-run stores what is there now byte-identical.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "faults/proxied_upload_fixture.h"
#include "platform/directory_enumerator.h"
#include "support/child_process.h"
#include "support/pattern_bytes.h"
#include "support/wait_for.h"
#include "ui_logic/upload_logic.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Action = ProxyFault::Action;

// Far longer than any pause point takes to reach, even on a loaded machine.
constexpr auto kFaultLimit = 60s;
// More than the connection's buffers hold, so the client is still reading the file while the
// proxy holds the request back.
constexpr size_t kLargeFile = 16 << 20;
constexpr int64_t kPausePoint = 1 << 20;

// The entries of `folder` in the order the walk meets them.
std::vector<std::string> WalkOrder(const fs::path& folder) {
    std::vector<std::string> names;
    DirectoryEnumerator entries;
    DirectoryEntry entry;
    if (entries.Open(folder.string()) == 0) {
        while (entries.Next(entry)) names.push_back(entry.name);
    }
    return names;
}

class LocalChange : public ProxiedUploadFixture {
protected:
    LocalChange() : work_(local_ / "Work") {}

    // Starts an upload whose request the proxy holds back after kPausePoint bytes, runs
    // `change` once it is held, lets the rest through and waits for the end.
    int32_t UploadChangingOnTheWay(std::vector<std::string> files,
                                   const std::function<void()>& change) {
        proxy_.Arm({Action::kPauseRequest, kPausePoint});
        Prepare(work_, std::move(files));
        worker_.PostUpload();
        EXPECT_TRUE(proxy_.WaitUntilFired(kFaultLimit));
        change();
        proxy_.Resume();
        const int32_t result = WaitForEnd();
        proxy_.Arm({});
        return result;
    }

    fs::path work_;
};

struct ContentChange {
    friend void PrintTo(const ContentChange& c, std::ostream* os) { *os << c.name; }

    const char* name;
    std::function<void(const fs::path&)> change;
};

const ContentChange kContentChanges[] = {
    {"Truncated", [](const fs::path& file) { fs::resize_file(file, 1000); }},
    {"Grown",
     [](const fs::path& file) { std::ofstream(file, std::ios::app) << "more at the end"; }},
    {"RewrittenInPlace",
     [](const fs::path& file) {
         // The same size, other bytes at the start: bytes the client has sent already.
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << "rewritten";
     }},
};

class FileChangedWhileSent : public LocalChange,
                             public ::testing::WithParamInterface<ContentChange> {};

TEST_P(FileChangedWhileSent, FailsTheFileThenReRunStoresTheNewContent) {
    const fs::path file = work_ / "big.bin";
    WriteFileBytes(file, PatternBytes(kLargeFile));
    const int32_t result = UploadChangingOnTheWay({"big.bin"}, [&] { GetParam().change(file); });
    EXPECT_EQ(result, RESULT_FAILED);
    EXPECT_EQ(Got(), (UploadCounts{0, 0, 0, 1}));
    EXPECT_NE(ResultsLog().find("File big.bin changed while it was read\n"), std::string::npos)
        << ResultsLog();
    EXPECT_FALSE(Stored(kUploadDest, "big.bin"));

    EXPECT_EQ(Upload(work_, {"big.bin"}), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got().failed, 0);
    EXPECT_TRUE(StoredLikeLocal(work_, "big.bin"));
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChangedWhileSent, ::testing::ValuesIn(kContentChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalChange, FolderNotYetWalkedRemovedFailsTheUploadCleanly) {
    fs::create_directories(work_ / "one");
    fs::create_directories(work_ / "two");
    const std::vector<std::string> order = WalkOrder(work_);
    ASSERT_EQ(order.size(), 2u);
    const fs::path first = work_ / order[0], second = work_ / order[1];
    WriteFileBytes(first / "big.bin", PatternBytes(kLargeFile));
    WriteFileBytes(second / "later.txt", "never reached");
    WriteFileBytes(work_ / "top.txt", "the folder's own file");

    // One transfer: the walk waits for big.bin before it goes on to the next folder.
    worker_.SetTransfers(1);
    const int32_t result = UploadChangingOnTheWay({}, [&] {
        EXPECT_EQ(worker_.GetLocalFolder(), first.string());
        fs::remove_all(second);
    });
    EXPECT_EQ(result, RESULT_FAILED);
    EXPECT_EQ(Status(), "Unable to get local file list. Error=2");
    EXPECT_TRUE(StoredLikeLocal(first, "big.bin", std::string(kUploadDest) + "\\" + order[0]));

    EXPECT_EQ(Upload(work_), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{1, 0, 1, 0}));
    EXPECT_TRUE(TreeStoredLikeLocal(work_, kUploadDest));
}

TEST_F(LocalChange, FolderBeingWalkedRemovedEndsItsWalkAndTheRestGoesOn) {
    const fs::path inner = work_ / "inner";
    WriteFileBytes(inner / "big.bin", PatternBytes(kLargeFile));
    WriteFileBytes(inner / "small.txt", "after or before the big one");
    WriteFileBytes(work_ / "top.txt", "the folder's own file");
    const std::vector<std::string> order = WalkOrder(inner);
    const bool smallComesLater = order.back() == "small.txt";

    const int32_t result = UploadChangingOnTheWay({}, [&] { fs::remove_all(inner); });
    // As for any file that cannot be opened: a line in the log, the rest of the tree goes on.
    EXPECT_EQ(result, RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{smallComesLater ? 2 : 3, 0, 0, smallComesLater ? 1 : 0}));
    if (smallComesLater) {
        EXPECT_NE(ResultsLog().find("Unable to open file small.txt 2\n"), std::string::npos);
    }
    const std::string innerDest = std::string(kUploadDest) + "\\inner";
    EXPECT_EQ(Stored(innerDest, "big.bin"), PatternBytes(kLargeFile));
    EXPECT_TRUE(StoredLikeLocal(work_, "top.txt"));
}

// Takes the right to ignore file permissions from the calling thread while it lives, so that a
// read-only folder is read-only for a test run as root too. Nothing changes for other users.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool active_ = false;
};

TEST_F(LocalChange, ResultsLogInAReadOnlyFolderLeavesTheUploadWhole) {
    WriteFileBytes(work_ / "a.txt", PatternBytes(3000));
    const fs::path folder = local_ / "read-only";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

    Prepare(work_, {});
    UploadLogic upload(worker_, (folder / "UploadManager-Results.txt").string());
    {
        const WithoutPermissionOverride noOverride;
        upload.OnOpen();
    }
    EXPECT_FALSE(upload.LogIsOpen());
    EXPECT_EQ(upload.LogError(), EACCES);
    UploadTickView view;
    EXPECT_TRUE(WaitFor([&] { return (view = upload.OnTick()).finished; }, kFaultLimit));
    EXPECT_TRUE(view.succeeded);
    EXPECT_TRUE(StoredLikeLocal(work_, "a.txt"));
    fs::permissions(folder, fs::perms::owner_all);
}

TEST(ResultsLogOnAFullDisk, TheUploadIsWholeAndTheCommandLineSaysTheLogIsIncomplete) {
    ServerProcess server({{}, {}, {"--demo"}});
    const TempFolder sandboxFolder("vlm-full");
    const fs::path sandbox = sandboxFolder.path();
    const fs::path sample = sandbox / "Sample";
    WriteFileBytes(sample / "a.txt", PatternBytes(3000));
    WriteFileBytes(sample / "missing-later.txt", "x");
    fs::remove(sample / "missing-later.txt");

    ChildProcess child(VLMUPLOAD_EXECUTABLE,
                       {"--server", server.uploadAddress(), "--login", "demo", "--log", "/dev/full",
                        "upload", sample.string(), "MyFiles\\Work"},
                       {{"VELLUMOR_PASSWORD", "demo"},
                        {"VELLUMOR_DATA_DIR", (sandbox / "data").string()},
                        {"VELLUMOR_CONFIG_DIR", (sandbox / "config").string()}},
                       "");
    EXPECT_EQ(child.Wait(kFaultLimit), 0) << child.Err();
    EXPECT_NE(child.Err().find("vlmupload: the results log /dev/full is incomplete: No space "
                               "left on device"),
              std::string::npos)
        << child.Err();
    EXPECT_EQ(server.StoredFile("demo", "My Files\\Work\\Sample", "a.txt"), PatternBytes(3000));
}

}  // namespace
}  // namespace vlm::test

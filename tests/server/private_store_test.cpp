// The store holds every account's password digest: no other local user may read it, whatever
// the umask the server started with, and a store an older version left open is closed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "server/store/server_store.h"
#include "server_test_fixture.h"
#include "support/sandbox.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

// "0700"
std::string ModeOf(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::stat(path.c_str(), &facts), 0) << path;
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(facts.st_mode & 07777));
    return text;
}

// Every folder and file under `root`, and `root` itself, with its mode.
std::map<std::string, std::string> Modes(const fs::path& root) {
    std::map<std::string, std::string> modes{{".", ModeOf(root)}};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        modes[fs::relative(entry.path(), root).string()] = ModeOf(entry.path());
    }
    return modes;
}

// The umask of the test's processes and those it starts, while it lives.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// The usual umask of a login, which leaves new files readable by every user.
class FreshStoreTest : private ScopedUmask, public ServerTest {
protected:
    FreshStoreTest() : ScopedUmask(022) {}
};

TEST_F(FreshStoreTest, EveryFolderAndFileIsTheServerUsersAlone) {
    const int64_t docs = FolderId("Docs");
    ASSERT_EQ(Put("stored.bin", PatternBytes(3000), docs).Field(kConclusionHeader), "OK");
    ASSERT_TRUE(server.SetSwitches("cut-put-after=1000&cut-put-count=1"));
    RawHttpConnection(server.uploadPort()).Send(PutRequest("cut.bin", PatternBytes(3000), docs));
    ASSERT_TRUE(WaitFor([&] { return server.PartialCopySize(kLogin, "Docs", "cut.bin") == 1000; }));

    const auto modes = Modes(server.dataFolder());
    for (const char* expected : {"vlm-server.db", "vlm-server.db-wal", "vlm-server.db-shm"}) {
        EXPECT_EQ(modes.count(expected), 1u) << expected;
    }
    EXPECT_EQ(BlobCount(), 2);
    for (const auto& [path, mode] : modes) {
        SCOPED_TRACE(path);
        EXPECT_EQ(mode, fs::is_directory(fs::path(server.dataFolder()) / path) ? "0700" : "0600");
    }
}

// Made with the modes an older version gave its store.
class OpenStoreTest : public ::testing::Test {
protected:
    OpenStoreTest() {
        server::ServerStore{data_}.PutAccount("alice", "pw", 1000, false);
        for (const auto& [path, mode] : Modes(data_)) {
            fs::permissions(fs::path(data_) / path, fs::is_directory(fs::path(data_) / path)
                                                        ? fs::perms(0755)
                                                        : fs::perms(0644));
        }
    }
    // The store opened as the server opens it; its log.
    std::string Open() {
        ::testing::internal::CaptureStderr();
        server::ServerStore store(data_);
        EXPECT_TRUE(store.FindAccount("alice").has_value());
        return ::testing::internal::GetCapturedStderr();
    }

    TempFolder root_{"vlm-private"};
    const std::string data_ = root_.Folder("data");
};

TEST_F(OpenStoreTest, IsClosedAtItsStartAndTheLogSaysSo) {
    const std::string log = Open();
    for (const auto& [path, mode] : Modes(data_)) {
        SCOPED_TRACE(path);
        EXPECT_EQ(mode, fs::is_directory(fs::path(data_) / path) ? "0700" : "0600");
    }
    EXPECT_NE(log.find(data_ + " was open to other users (mode 0755): now 0700"), std::string::npos)
        << log;
    EXPECT_NE(log.find(data_ + "/vlm-server.db was open to other users (mode 0644): now 0600"),
              std::string::npos)
        << log;
    EXPECT_EQ(Open(), "");  // closed once for all
}

// A folder every user shares (as /tmp is) is not the server's to close: the log warns.
TEST_F(OpenStoreTest, ASharedFolderIsLeftOpenWithAWarning) {
    fs::permissions(data_, fs::perms(01777));
    const std::string log = Open();
    EXPECT_EQ(ModeOf(data_), "1777");
    EXPECT_NE(log.find("warning: " + data_ + " is open to other users (mode 1777)"),
              std::string::npos)
        << log;
    EXPECT_EQ(ModeOf(fs::path(data_) / "vlm-server.db"), "0600");
}

}  // namespace
}  // namespace vlm::test

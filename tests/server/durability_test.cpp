// A server killed in the middle of an upload, and a disk that fills during one: the storage
// stays consistent, nothing half written becomes a file, and the next upload stores the file
// byte-identical.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "server/store/sqlite_database.h"
#include "server_test_fixture.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

// Fails the test unless the database passes its own check and its files and the blob folder
// agree: every file's blob exists and holds at least its bytes, and no blob belongs to none.
void ExpectConsistentStorage(const std::string& dataFolder) {
    server::SqliteDatabase db(dataFolder + "/vlm-server.db");
    auto check = db.Prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.Bytes(0), "ok");
    std::map<std::string, int64_t> referenced;
    auto files = db.Prepare("SELECT blob, size FROM files");
    while (files.Step()) referenced[files.Bytes(0)] = files.Int(1);
    std::map<std::string, int64_t> present;
    for (const auto& entry : fs::directory_iterator(fs::path(dataFolder) / "blobs")) {
        // Not a blob: the sweep's clock probe, which may be there for an instant.
        if (entry.path().extension() != ".blob") continue;
        present[entry.path().filename().string()] = static_cast<int64_t>(entry.file_size());
    }
    for (const auto& [blob, size] : referenced) {
        ASSERT_TRUE(present.count(blob)) << "missing blob " << blob;
        EXPECT_GE(present[blob], size) << blob;
    }
    for (const auto& [blob, size] : present) {
        EXPECT_TRUE(referenced.count(blob)) << "orphaned blob " << blob << " of " << size;
    }
}

int64_t BlobBytes(const std::string& dataFolder) {
    int64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(dataFolder) / "blobs")) {
        bytes += static_cast<int64_t>(entry.file_size());
    }
    return bytes;
}

class DurabilityTest : public ServerTest {
protected:
    explicit DurabilityTest(const std::string& dataFolder = "")
        : ServerTest(StandardOptions(64 << 20), dataFolder) {}

    // The PUT the client sends for `content` after the presence test: the rest after the
    // partial copy the server offers to resume, else the whole file.
    std::string UploadRequest(const std::string& name, const std::string& content) const {
        const int64_t docs = FolderId("Docs");
        const auto presence = Presence(name, content, docs);
        if (presence.Field(kConclusionHeader) != "Resume") return PutRequest(name, content, docs);
        // "digest,size,id;"
        const std::string lupin = presence.Field(kFileHeader).value_or("");
        const size_t sizeAt = lupin.find(',') + 1;
        const size_t idAt = lupin.find(',', sizeAt) + 1;
        const size_t offset = std::stoull(lupin.substr(sizeAt, idAt - 1 - sizeAt));
        EXPECT_EQ(lupin.substr(0, sizeAt - 1), DigestOf(content.substr(0, offset)));
        return PutRequest(
            name, content.substr(offset), docs,
            HeaderLine(kRestartHeader, std::to_string(offset) + "," + lupin.substr(idAt)));
    }
    RawReply UploadLikeTheClient(const std::string& name, const std::string& content) const {
        return Exchange(UploadRequest(name, content));
    }
};

using CrashTest = DurabilityTest;

// SIGKILL while the body streams in, in each state the name can be in before.
TEST_F(CrashTest, AServerKilledMidUploadKeepsWhatWasWholeAndTheNextUploadCompletes) {
    const int64_t docs = FolderId("Docs");
    const std::string content = PatternBytes(4 << 20, 'n');
    struct Case {
        const char* name;
        std::optional<std::string> storedBefore;
        int64_t partialBefore;  // bytes of a partial copy of `content`, 0 for none
    } const cases[] = {
        {"new.bin", std::nullopt, 0},
        {"replaced.bin", PatternBytes(100000, 'o'), 0},
        {"resumed.bin", std::nullopt, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.storedBefore) {
            ASSERT_EQ(Put(c.name, *c.storedBefore, docs).status, 200);
        }
        if (c.partialBefore > 0) {
            ASSERT_TRUE(server.SetSwitches("cut-put-after=" + std::to_string(c.partialBefore) +
                                           "&cut-put-count=1"));
            RawHttpConnection(server.uploadPort()).Send(PutRequest(c.name, content, docs));
            ASSERT_TRUE(WaitFor(
                [&] { return server.PartialCopySize(kLogin, "Docs", c.name) == c.partialBefore; }));
        }
        const std::string request = UploadRequest(c.name, content);
        const int64_t blobsBefore = BlobBytes(server.dataFolder());
        {
            RawHttpConnection connection(server.uploadPort());
            ASSERT_TRUE(connection.Send(request.substr(0, request.size() - (1 << 20))));
            ASSERT_TRUE(
                WaitFor([&] { return BlobBytes(server.dataFolder()) >= blobsBefore + (1 << 20); }));
            server.Crash();
        }
        server.Restart();
        ExpectConsistentStorage(server.dataFolder());
        EXPECT_EQ(Stored(c.name), c.storedBefore);
        const auto partial = server.PartialCopySize(kLogin, "Docs", c.name);
        EXPECT_EQ(partial.value_or(0), c.partialBefore);

        const auto reply = UploadLikeTheClient(c.name, content);
        EXPECT_EQ(reply.Field(kConclusionHeader), "OK");
        EXPECT_EQ(Stored(c.name), content);
        EXPECT_FALSE(server.PartialCopySize(kLogin, "Docs", c.name).has_value());
        ExpectConsistentStorage(server.dataFolder());
    }
}

// A tmpfs of a few MiB as the data folder's disk, mounted for the test.
class SmallDisk {
protected:
    SmallDisk() {
        if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=8m") != 0) {
            mountError_ = std::strerror(errno);
            return;
        }
        mounted_ = true;
        fs::create_directory(mountPoint_ + "/data");
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    std::string DataFolder() const { return mounted_ ? mountPoint_ + "/data" : ""; }

    const TempFolder mountFolder_{"vlm-small-disk"};
    const std::string mountPoint_ = mountFolder_.path();
    bool mounted_ = false;
    std::string mountError_;
};

class FullDiskTest : protected SmallDisk, public DurabilityTest {
protected:
    FullDiskTest() : DurabilityTest(DataFolder()) {}
};

TEST_F(FullDiskTest, ADiskThatFillsRefusesTheUploadKeepsTheStoredFileAndServesOnOnceFreed) {
    if (!mounted_) {
        GTEST_SKIP() << "cannot mount a small tmpfs for the full disk (" << mountError_
                     << "); this needs root or CAP_SYS_ADMIN";
    }
    const int64_t docs = FolderId("Docs");
    const std::string old = PatternBytes(100000, 'o'), content = PatternBytes(6 << 20, 'f');
    ASSERT_EQ(Put("big.bin", old, docs).Field(kConclusionHeader), "OK");
    const std::string filler = mountPoint_ + "/filler";
    WriteFileBytes(filler, std::string(4 << 20, 'x'));

    {
        RawHttpConnection connection(server.uploadPort());
        connection.Send(PutRequest("big.bin", content, docs));  // the server stops reading
        const auto reply = connection.ReadReply(false);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, 507);
        EXPECT_EQ(reply->Field(kConclusionHeader), "Error: the server could not store the file");
        EXPECT_EQ(reply->Field("Connection"), "close");
    }
    EXPECT_EQ(Stored("big.bin"), old);
    EXPECT_LT(server.PartialCopySize(kLogin, "Docs", "big.bin").value_or(0),
              static_cast<int64_t>(content.size()));
    ExpectConsistentStorage(server.dataFolder());
    EXPECT_EQ(Query("TestId", 0).Field(kConclusionHeader), "successful login");

    fs::remove(filler);
    EXPECT_EQ(UploadLikeTheClient("big.bin", content).Field(kConclusionHeader), "OK");
    EXPECT_EQ(Stored("big.bin"), content);
    ExpectConsistentStorage(server.dataFolder());
}

}  // namespace
}  // namespace vlm::test

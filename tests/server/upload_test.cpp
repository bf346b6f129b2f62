// Uploads: new, replacing, cut and resumed, over quota, concurrent, odd names.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "server_test_fixture.h"

namespace vlm::test {
namespace {

using UploadTest = ServerTest;

// Builds the restart header as offset, comma, id and semicolon: Restart(3000, "42") has the value
// "3000,42;".
std::string Restart(int64_t offset, const std::string& id) {
    return HeaderLine(kRestartHeader, std::to_string(offset) + "," + id + ";");
}

TEST_F(UploadTest, PutStoresANewFileAndReplacesAChangedOne) {
    const int64_t docs = FolderId("Docs");
    const std::string first = PatternBytes(4096), second = PatternBytes(3000, 'q');
    const auto created = Put("data.bin", first, docs);
    EXPECT_EQ(created.Field(kConclusionHeader), "OK");
    // The quota field reads quota,used: the default quota, then the 4096 bytes just stored.
    EXPECT_EQ(created.Field(kQuotaHeader), "1048576,4096");
    EXPECT_EQ(Stored("data.bin"), first);

    const auto replaced =
        Put("data.bin", second, docs, HeaderLine(kFileHeader, "0," + FileId("data.bin") + ";"));
    EXPECT_EQ(replaced.Field(kConclusionHeader), "OK");
    // Used bytes drop to 3000, not 4096 + 3000 = 7096, because the replaced content no longer
    // counts.
    EXPECT_EQ(replaced.Field(kQuotaHeader), "1048576,3000");
    EXPECT_EQ(Stored("data.bin"), second);
}

TEST_F(UploadTest, PutIntoAFolderItCannotWriteIsRefused) {
    // Neither folder accepts a write. The conclusion only has to begin with Error, and nothing may
    // appear in that folder.
    for (const char* folder : {"Shared", "Hidden"}) {
        SCOPED_TRACE(folder);
        const auto reply = Put("x.txt", "content", FolderId(folder));
        EXPECT_EQ(reply.Field(kConclusionHeader).value_or("").substr(0, 5), "Error");
        EXPECT_FALSE(Stored("x.txt", folder).has_value());
    }
}

// The switch breaks the connection after 3000 body bytes; those stay as the partial copy, the
// presence test offers it, and the resumed upload completes the file.
TEST_F(UploadTest, ACutUploadResumesFromItsPartialCopy) {
    const int64_t docs = FolderId("Docs");
    const std::string content = PatternBytes(10000);
    ASSERT_TRUE(server.SetSwitches("cut-put-after=3000&cut-put-count=1"));
    {
        RawHttpConnection connection(server.uploadPort());
        connection.Send(PutRequest("notes.txt", content, docs));
        EXPECT_FALSE(connection.ReadReply().has_value());  // cut, without a reply
    }
    // Exactly the 3000 bytes before the cut were kept, and the file itself does not exist yet.
    EXPECT_EQ(server.PartialCopySize(kLogin, "Docs", "notes.txt"), 3000);
    EXPECT_FALSE(Stored("notes.txt").has_value());
    // The folder's file count includes it, so that a client walking the folder asks about it.
    EXPECT_EQ(Query("FolderFileCount", docs).Field(kConclusionHeader), "OK,1");

    // A presence test with the full content finds the partial copy and answers Resume.
    const auto presence = Presence("notes.txt", content, docs);
    EXPECT_EQ(presence.Field(kConclusionHeader), "Resume");
    // The file field holds the digest of the first 3000 bytes, 3000, and the copy's id, followed
    // by one last character that the id extraction drops.
    const std::string lupin = presence.Field(kFileHeader).value_or("");
    const std::string prefix = DigestOf(content.substr(0, 3000)) + ",3000,";
    ASSERT_EQ(lupin.substr(0, prefix.size()), prefix);
    const std::string id = lupin.substr(prefix.size(), lupin.size() - prefix.size() - 1);

    // Only the 7000 bytes after the restart point are sent.
    const auto resumed = Put("notes.txt", content.substr(3000), docs, Restart(3000, id));
    EXPECT_EQ(resumed.Field(kConclusionHeader), "OK");
    EXPECT_EQ(Stored("notes.txt"), content);
    // Completing the file removes its partial copy, and a new presence test now finds the whole
    // file.
    EXPECT_FALSE(server.PartialCopySize(kLogin, "Docs", "notes.txt").has_value());
    EXPECT_EQ(Presence("notes.txt", content, docs).Field(kConclusionHeader), "ItsHere");
}

TEST_F(UploadTest, AClientThatHangsUpMidBodyLeavesWhatItSent) {
    const int64_t docs = FolderId("Docs");
    const std::string content = PatternBytes(10000);
    {
        RawHttpConnection connection(server.uploadPort());
        const std::string request = PutRequest("big.iso", content, docs);
        // The request without its last 6000 bytes stops 4000 bytes into the 10000-byte body;
        // leaving the block closes the connection.
        connection.Send(request.substr(0, request.size() - 6000));
    }
    // The server sees the hang-up on its own time, so the copy's size is polled until it reaches
    // 4000.
    EXPECT_TRUE(WaitFor([&] { return server.PartialCopySize(kLogin, "Docs", "big.iso") == 4000; }));
    EXPECT_FALSE(Stored("big.iso").has_value());
}

TEST_F(UploadTest, ARestartThatDoesNotMatchThePartialCopyIsRefused) {
    const int64_t docs = FolderId("Docs");
    const std::string content = PatternBytes(8000);
    ASSERT_TRUE(server.SetSwitches("cut-put-after=2000&cut-put-count=1"));
    // A temporary connection sends the request and is destroyed at the end of the statement; the
    // switch cuts the body at 2000 bytes.
    RawHttpConnection(server.uploadPort()).Send(PutRequest("f.bin", content, docs));
    ASSERT_TRUE(WaitFor([&] { return server.PartialCopySize(kLogin, "Docs", "f.bin") == 2000; }));
    const std::string lupin = Presence("f.bin", content, docs).Field(kFileHeader).value_or("");
    // The id lies between the last comma and the final character of the file field.
    const std::string id = lupin.substr(lupin.rfind(',') + 1, lupin.size() - lupin.rfind(',') - 2);

    // Each pair misses the copy in one part: either the offset is one byte short of 2000 with the
    // right id, or the offset is 2000 with another id.
    for (const auto& [offset, restartId] :
         {std::pair<int64_t, std::string>{1999, id}, {2000, "777777"}}) {
        SCOPED_TRACE(offset);
        const auto reply = Put("f.bin", content.substr(offset), docs, Restart(offset, restartId));
        EXPECT_EQ(reply.Field(kConclusionHeader),
                  "Error: the restart point does not match the partial copy");
    }
    // A refused restart leaves the copy as it was.
    EXPECT_EQ(server.PartialCopySize(kLogin, "Docs", "f.bin"), 2000);

    // Restart 0 (the client's first part differs) sends the whole file; it replaces the copy.
    const std::string other = PatternBytes(8000, 'k');
    EXPECT_EQ(Put("f.bin", other, docs, Restart(0, id)).Field(kConclusionHeader), "OK");
    EXPECT_EQ(Stored("f.bin"), other);
    // The whole-file upload stores the new content and also removes the old partial copy.
    EXPECT_FALSE(server.PartialCopySize(kLogin, "Docs", "f.bin").has_value());
}

TEST_F(UploadTest, AReplacementCutMidwayLeavesTheStoredFileWhole) {
    const int64_t docs = FolderId("Docs");
    const std::string old = PatternBytes(6000), changed = PatternBytes(6000, 'x');
    ASSERT_EQ(Put("keep.doc", old, docs).Field(kConclusionHeader), "OK");
    ASSERT_TRUE(server.SetSwitches("cut-put-after=1000&cut-put-count=1"));
    // The changed content is cut after 1000 bytes, which leaves a partial copy beside the stored
    // file.
    RawHttpConnection(server.uploadPort()).Send(PutRequest("keep.doc", changed, docs));
    ASSERT_TRUE(
        WaitFor([&] { return server.PartialCopySize(kLogin, "Docs", "keep.doc") == 1000; }));
    // A cut replacement leaves the stored 6000 bytes untouched.
    EXPECT_EQ(Stored("keep.doc"), old);
    EXPECT_EQ(Presence("keep.doc", changed, docs).Field(kConclusionHeader), "Resume");
    // The stored file is still offered as itself.
    EXPECT_EQ(Presence("keep.doc", old, docs).Field(kConclusionHeader), "ItsHere");
}

TEST_F(UploadTest, ConcurrentUploadsOfOneNameEachLeaveAWholeFile) {
    const int64_t docs = FolderId("Docs");
    // The two contents differ in size and fill byte, so a mix of them would match neither.
    const std::string first = PatternBytes(200000, 'a'), second = PatternBytes(150000, 'b');
    RawHttpConnection a(server.uploadPort());
    RawHttpConnection b(server.uploadPort());
    const std::string requestA = PutRequest("same.dat", first, docs);
    const std::string requestB = PutRequest("same.dat", second, docs);
    // A starts, B arrives whole while A is half sent, then A finishes.
    ASSERT_TRUE(a.Send(requestA.substr(0, requestA.size() / 2)));
    // B goes out on another thread, so A's second half can be sent while B is still being sent.
    std::thread sendB([&] { b.Send(requestB); });
    ASSERT_TRUE(a.Send(requestA.substr(requestA.size() / 2)));
    sendB.join();
    const auto replyA = a.ReadReply(), replyB = b.ReadReply();
    ASSERT_TRUE(replyA && replyB);
    EXPECT_EQ(replyA->Field(kConclusionHeader), "OK");
    EXPECT_EQ(replyB->Field(kConclusionHeader), "OK");
    const auto stored = Stored("same.dat");
    ASSERT_TRUE(stored.has_value());
    // Either upload may win; the test only requires that the stored file is one of them, whole.
    EXPECT_TRUE(*stored == first || *stored == second) << "a mix of " << stored->size() << " bytes";
    EXPECT_FALSE(server.PartialCopySize(kLogin, "Docs", "same.dat").has_value());
    // One name gives one file in the folder, and no partial copy is left to be counted.
    EXPECT_EQ(Query("FolderFileCount", docs).Field(kConclusionHeader), "OK,1");
}

// Names are data, never paths: separators, dots and control bytes are kept as they are and
// nothing lands outside the storage.
TEST_F(UploadTest, OddNamesAreStoredAsData) {
    const int64_t docs = FolderId("Docs");
    // Separators of both kinds, dot-dot, a colon, a tab, a bell byte, a lone high byte and spaces
    // at both ends.
    const std::string names[] = {"../../escape.txt", "..",       "a\\b/c:d",
                                 "tab\there",        "bell\x07", "caf\xE9 menu.txt",
                                 " lead and trail "};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string content = "content of " + name;
        EXPECT_EQ(Put(name, content, docs).Field(kConclusionHeader), "OK");
        EXPECT_EQ(Stored(name), content);
        EXPECT_EQ(Presence(name, content, docs).Field(kConclusionHeader), "ItsHere");
    }
    EXPECT_EQ(Query("FolderFileCount", docs).Field(kConclusionHeader),
              "OK," + std::to_string(std::size(names)));
    // Everything in the data folder must be a directory, a file whose name begins with the
    // database's name, or a .blob file, so no file name became a path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server.dataFolder())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(entry.is_directory() || name.find("vlm-server.db") == 0 ||
                    entry.path().extension() == ".blob")
            << entry.path();
    }
    // The first name, read as a path, would have landed beside the data folder.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(server.dataFolder()) / ".." / "escape.txt"));
}

TEST_F(UploadTest, NamesThatCannotTravelBackAreRefused) {
    const int64_t docs = FolderId("Docs");
    // A CR LF that would start a new header, an embedded NUL kept by the length 5, the empty name,
    // and a 512-byte name.
    for (const std::string& name : {std::string("line\r\nX-Evil: 1"), std::string("nul\0x", 5),
                                    std::string(), std::string(512, 'n')}) {
        // The trace shows the size, since the names hold bytes that print badly.
        SCOPED_TRACE(name.size());
        const auto reply = Put(name, "content", docs);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.Field(kConclusionHeader).value_or("").substr(0, 5), "Error");
    }
    // None of the refused names left a file.
    EXPECT_EQ(Query("FolderFileCount", docs).Field(kConclusionHeader), "OK,0");
}

class QuotaTest : public ServerTest {
protected:
    // The account's quota is 10000 bytes.
    QuotaTest() : ServerTest(StandardOptions(10000)) {}
};

TEST_F(QuotaTest, APutOverTheQuotaIsRefusedAndAReplacementCountsOnlyTheDifference) {
    const int64_t docs = FolderId("Docs");
    ASSERT_EQ(Put("a.bin", PatternBytes(6000), docs).Field(kConclusionHeader), "OK");

    // 6000 + 4001 = 10001 goes over the quota by one byte.
    const auto over = Put("b.bin", PatternBytes(4001), docs);
    EXPECT_EQ(over.Field(kConclusionHeader), "Error: quota exceeded");
    EXPECT_EQ(over.Field(kQuotaHeader), "10000,6000");
    EXPECT_FALSE(Stored("b.bin").has_value());
    // The refused upload keeps nothing, not even a partial copy.
    EXPECT_FALSE(server.PartialCopySize(kLogin, "Docs", "b.bin").has_value());

    // 4000 more bytes fill the quota exactly: 6000 + 4000 = 10000.
    EXPECT_EQ(Put("b.bin", PatternBytes(4000), docs).Field(kQuotaHeader), "10000,10000");
    // Replacing a.bin frees its 6000 bytes: 5000 new ones fit.
    const auto replaced = Put("a.bin", PatternBytes(5000, 'r'), docs);
    EXPECT_EQ(replaced.Field(kConclusionHeader), "OK");
    // The b.bin 4000 plus the new 5000 give 9000.
    EXPECT_EQ(replaced.Field(kQuotaHeader), "10000,9000");
}

// A replacement frees the stored file only once it completes: cut, its partial copy sits beside
// the stored file. So while it runs it holds the room the quota leaves for that copy, and a cut
// keeps no more of it than that room: the account never holds more than its quota.
class CutReplacementTest : public QuotaTest {
protected:
    // Each test starts with a.bin at 9000 bytes, which leaves 1000 of the 10000 quota.
    void SetUp() override {
        docs_ = FolderId("Docs");
        ASSERT_EQ(Put("a.bin", PatternBytes(9000), docs_).Field(kConclusionHeader), "OK");
    }
    std::string QuotaLine() const {
        // The quota,used line, taken from a folder-count query's reply.
        return Query("FolderFileCount", docs_).Field(kQuotaHeader).value_or("");
    }
    // The partial copy the cut left: the first 1000 bytes, the room the quota had.
    void ExpectCopyOfTheRoom() const {
        ASSERT_TRUE(WaitFor([&] {
            // 1000 = 10000 - 9000.
            return server.PartialCopySize(kLogin, "Docs", "a.bin") == 1000;
        })) << "partial copy: "
            << server.PartialCopySize(kLogin, "Docs", "a.bin").value_or(-1);
        // 9000 stored plus a 1000-byte copy fill the quota, so even 1000 more bytes for b.bin are
        // refused.
        EXPECT_EQ(QuotaLine(), "10000,10000");
        EXPECT_EQ(Put("b.bin", PatternBytes(1000, 'b'), docs_).Field(kConclusionHeader),
                  "Error: quota exceeded");
    }
    // Once the copy is gone or has become the file, 9000 bytes are used and b.bin's 1000 fit
    // exactly.
    void ExpectRoomForB() const {
        EXPECT_EQ(QuotaLine(), "10000,9000");
        EXPECT_EQ(Put("b.bin", PatternBytes(1000, 'b'), docs_).Field(kQuotaHeader), "10000,10000");
    }

    const std::string changed_ = PatternBytes(9000, 'r');
    int64_t docs_ = 0;
};

TEST_F(CutReplacementTest, WhileItRunsItHoldsTheRoomAndItsCopyCompletesIntoTheFile) {
    {
        RawHttpConnection inProgress(server.uploadPort());
        const std::string request = PutRequest("a.bin", changed_, docs_);
        // All but the last 3000 bytes of the request are sent, which is 6000 of the 9000 body
        // bytes, and the connection stays open.
        ASSERT_TRUE(inProgress.Send(request.substr(0, request.size() - 3000)));
        // A second blob beside the stored one shows the replacement has begun.
        ASSERT_TRUE(WaitFor([&] { return BlobCount() == 2; }));
        // While the replacement runs, it already holds the last 1000 bytes of room.
        EXPECT_EQ(Put("b.bin", PatternBytes(1000, 'b'), docs_).Field(kConclusionHeader),
                  "Error: quota exceeded");
    }  // the client hangs up with 6000 bytes sent
    // Though 6000 bytes arrived, the copy keeps only the 1000 bytes the quota had room for.
    ExpectCopyOfTheRoom();

    const auto presence = Presence("a.bin", changed_, docs_);
    EXPECT_EQ(presence.Field(kConclusionHeader), "Resume");
    const std::string lupin = presence.Field(kFileHeader).value_or("");
    const std::string prefix = DigestOf(changed_.substr(0, 1000)) + ",1000,";
    ASSERT_EQ(lupin.substr(0, prefix.size()), prefix);
    const std::string id = lupin.substr(prefix.size(), lupin.size() - prefix.size() - 1);
    // Resuming at 1000 sends the other 8000 bytes; completing the file frees the old 9000.
    EXPECT_EQ(
        Put("a.bin", changed_.substr(1000), docs_, Restart(1000, id)).Field(kConclusionHeader),
        "OK");
    EXPECT_EQ(Stored("a.bin"), changed_);
    ExpectRoomForB();
}

TEST_F(CutReplacementTest, ItsCopyExpiresAndGivesTheRoomBack) {
    // The cut point of 5000 lies beyond the room, and the copy still stops at 1000.
    ASSERT_TRUE(server.SetSwitches("cut-put-after=5000&cut-put-count=1"));
    RawHttpConnection(server.uploadPort()).Send(PutRequest("a.bin", changed_, docs_));
    ExpectCopyOfTheRoom();
    // The stored file keeps its original 9000-byte content.
    EXPECT_EQ(Stored("a.bin"), PatternBytes(9000));

    // An age limit of 0 removes this copy at once; exit status 0 means the command succeeded.
    ASSERT_EQ(server.RunCommand({"partials", "--remove-older-than", "0"}), 0);
    EXPECT_FALSE(server.PartialCopySize(kLogin, "Docs", "a.bin").has_value());
    ExpectRoomForB();
}

}  // namespace
}  // namespace vlm::test

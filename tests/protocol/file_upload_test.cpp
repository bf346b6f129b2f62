// The upload request (PUT): the request of every variant byte for byte with its body, progress
// and cancel per block, the server's verdict, and files that cannot be sent.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/file_reader.h"
#include "protocol/file_digest.h"
#include "support/file_bytes.h"
#include "support/memory_content.h"
#include "support/pattern_bytes.h"
#include "support/protocol_fixture.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace vlm::test {
namespace {

const std::string kStored = "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: Stored\r\n\r\n";

// The request head of an upload of "Quarterly Report (2006).doc" into folder 17.
std::string PutHead(int32_t contentLength, const std::string& resumeLine) {
    return ExpectedRequestHead("PUT", "Quarterly+Report+%282006%29.doc",
                               "Content-Length: " + std::to_string(contentLength) +
                                   "\r\n"
                                   "X-VLM-BLACMANGE: 17\r\n" +
                                   resumeLine);
}

class Upload : public ProtocolTest {
protected:
    Upload() { file.currentFileName = "Quarterly Report (2006).doc"; }

    void Counts(int32_t& fresh, int32_t& updated) const {
        const TransferStatus status = ledger.Snapshot();
        fresh = status.newCount;
        updated = status.updatedCount;
    }
    void Progress(int32_t& total, int32_t& done) const {
        const TransferStatus status = ledger.Snapshot();
        total = status.progressTotal;
        done = status.progressDone;
    }
};

// ---- the variants of the request ----

struct VariantCase {
    // Shown for a failing case instead of its bytes.
    friend void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

    const char* name;
    int32_t fileSize;
    int32_t serverFileSize;  // as the presence test left it
    const char* serverFileId;
    bool heldPartAgrees;  // the server's digest is that of our first serverFileSize bytes
    const char* resumeLine;
    int32_t bodyStart;
    int32_t serverFileSizeAfter;
    int32_t progressDone;  // at the end
    bool updated;          // counted as updated rather than new
};

// clang-format off
const VariantCase kVariants[] = {
    // name, fileSize, serverFileSize, serverFileId, heldPartAgrees, resumeLine, bodyStart,
    // serverFileSizeAfter, progressDone, updated
    {"NewFile", 5000, 0, "", false, "", 0, 0, 2, false},
    {"ReplaceStoredFile", 5000, 0, "4711", false, "X-VLM-LUPIN: 0,4711;\r\n", 0, 0, 2, true},
    {"ResumeWhenHeldPartAgrees", 10000, 3000, "88", true, "X-VLM-RESTART: 3000,88;\r\n",
     3000, 3000, 4, true},
    {"RestartWhenHeldPartDiffers", 10000, 3000, "88", false, "X-VLM-RESTART: 0,88;\r\n",
     0, 0, 4, true},
    {"ReplaceWhenPartialCopyIsLonger", 5000, 6000, "88", false, "X-VLM-LUPIN: 0,88;\r\n",
     0, 6000, 2, true},
};
// clang-format on

class UploadVariant : public Upload, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(UploadVariant, RequestBodyAndCounters) {
    const VariantCase& c = GetParam();
    const std::string bytes = PatternBytes(c.fileSize);
    const MemoryContent content(bytes);
    file.fileSize = c.fileSize;
    file.serverFileSize = c.serverFileSize;
    file.serverFileId = c.serverFileId;
    const std::string held = c.heldPartAgrees ? bytes.substr(0, c.serverFileSize) : "other";
    file.digest = Md5Of(held.data(), held.size());
    ConnectTo({{.replyParts = {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: Stored\r\n"
                               "X-VLM-LARCH: 1000000,20000\r\nContent-Length: 4\r\n\r\nDONE"}}});

    ASSERT_TRUE(upload.PutFile(content));
    const std::string expected =
        Expand(PutHead(c.fileSize - c.bodyStart, c.resumeLine)) + bytes.substr(c.bodyStart);
    EXPECT_EQ(peer->Requests(), std::vector<std::string>{expected});

    int32_t fresh, updated, total, done;
    Counts(fresh, updated);
    Progress(total, done);
    EXPECT_EQ(fresh, c.updated ? 0 : 1);
    EXPECT_EQ(updated, c.updated ? 1 : 0);
    EXPECT_EQ(ledger.Snapshot().folderUpdatedCount, c.updated ? 1 : 0);
    EXPECT_EQ(total, (c.fileSize + 2047) / 2048);
    EXPECT_EQ(done, c.progressDone);
    EXPECT_EQ(file.serverFileSize, c.serverFileSizeAfter);
    EXPECT_EQ(file.serverFileId, "");
    EXPECT_EQ(file.conclusionText, "Stored");
    EXPECT_EQ(ledger.Quota().limit, 1000000);
    EXPECT_EQ(ledger.Quota().used, 20000);
    EXPECT_EQ(file.responseBody, "DONE");
    EXPECT_FALSE(Flag(CServiceClient::FLAG_CLOSE));
}

INSTANTIATE_TEST_SUITE_P(Cases, UploadVariant, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Upload, ResumedProgressStartsAtTheHeldWholeBlocks) {
    const std::string bytes = PatternBytes(10000);
    MemoryContent content(bytes);
    file.fileSize = 10000;
    file.serverFileSize = 3000;
    file.serverFileId = "88";
    file.digest = Md5Of(bytes.data(), 3000);
    std::vector<int32_t> doneBeforeEachBlock;
    content.onRead = [&](int64_t offset) {
        if (offset < 3000) return;  // the digest of the held part
        int32_t total, done;
        Progress(total, done);
        doneBeforeEachBlock.push_back(done);
    };
    ConnectTo({{.replyParts = {kStored}}});
    ASSERT_TRUE(upload.PutFile(content));
    // 7000 bytes from 3000: three full blocks, then 856 bytes.
    EXPECT_EQ(doneBeforeEachBlock, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(Upload, HeaderValuesNeverCarryLineBreaks) {
    file.destFolderId = "17\r\nX-Injected: 1";
    file.serverFileId = "47\n11";
    file.fileSize = 10;
    const MemoryContent content(PatternBytes(10));
    ConnectTo({{.replyParts = {kStored}}});
    ASSERT_TRUE(upload.PutFile(content));
    const std::string request = peer->Requests().at(0);
    EXPECT_NE(request.find("\r\nX-VLM-BLACMANGE: 17  X-Injected: 1\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nX-VLM-LUPIN: 0,47 11;\r\n"), std::string::npos);
}

// ---- blocks, progress and cancel ----

struct BlockCase {
    // Shown for a failing case instead of its bytes.
    friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

    const char* name;
    int32_t fileSize;
    int cancelDuringBlock;  // 0: never; n: the cancel arrives while block n is read
    bool ok;
    int32_t progressTotal;
    int32_t progressDone;
    int32_t bodyBytesSent;
};

// clang-format off
const BlockCase kBlockCases[] = {
    // name, fileSize, cancelDuringBlock, ok, progressTotal, progressDone, bodyBytesSent
    {"TwoFullBlocks", 4096, 0, true, 2, 2, 4096},
    {"TwoFullBlocksAndARest", 5000, 0, true, 3, 2, 5000},
    {"OnlyAShortBlock", 100, 0, true, 1, 0, 100},
    {"CancelDuringThirdFullBlock", 10000, 3, false, 5, 3, 6144},
    {"CancelDuringFirstBlock", 10000, 1, false, 5, 1, 2048},
    {"NoCancelCheckAfterTheShortBlock", 5000, 3, true, 3, 2, 5000},
    {"NoCancelCheckAfterAnOnlyShortBlock", 100, 1, true, 1, 0, 100},
};
// clang-format on

class UploadBlocks : public Upload, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(UploadBlocks, ProgressAndCancelPerBlock) {
    const BlockCase& c = GetParam();
    const std::string bytes = PatternBytes(c.fileSize);
    MemoryContent content(bytes);
    content.onRead = [&](int64_t offset) {
        if (offset / UPLOAD_BLOCK_SIZE + 1 == c.cancelDuringBlock) ledger.StopAtNextCheck();
    };
    file.fileSize = c.fileSize;
    ConnectTo({{.replyParts = {kStored}}});

    EXPECT_EQ(upload.PutFile(content), c.ok);
    EXPECT_EQ(Flag(CServiceClient::FLAG_CLOSE), !c.ok);
    client.Disconnect();  // a cancelled body ends here for the peer
    const std::string expected = Expand(PutHead(c.fileSize, "")) + bytes.substr(0, c.bodyBytesSent);
    EXPECT_EQ(peer->Requests(), std::vector<std::string>{expected});
    int32_t total, done, fresh, updated;
    Progress(total, done);
    Counts(fresh, updated);
    EXPECT_EQ(total, c.progressTotal);
    EXPECT_EQ(done, c.progressDone);
    EXPECT_EQ(fresh, c.ok ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UploadBlocks, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a speed limit the body goes in smaller pieces with waits between them: the bytes on the
// wire and the progress per block are the same as without one.
TEST_F(Upload, UnderASpeedLimitTheRequestIsTheSameBytes) {
    speedLimit.SetRate(8 << 10);  // pieces of 1 KiB, most of them waited for
    ASSERT_LT(speedLimit.PieceSize(), size_t{UPLOAD_BLOCK_SIZE});
    const std::string bytes = PatternBytes(5000);
    const MemoryContent content(bytes);
    file.fileSize = 5000;
    ConnectTo({{.replyParts = {kStored}}});

    EXPECT_TRUE(upload.PutFile(content)) << Status();
    client.Disconnect();
    EXPECT_EQ(peer->Requests(), std::vector<std::string>{Expand(PutHead(5000, "")) + bytes});
    int32_t total, done;
    Progress(total, done);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(done, 2);
}

// A cancel while the body waits for the limit ends the upload there, with the connection
// closed behind it: what was sent is the start of the request.
TEST_F(Upload, ACancelEndsAWaitForTheSpeedLimit) {
    speedLimit.SetRate(2 << 10);  // 100 KB would take most of a minute
    const std::string bytes = PatternBytes(100000);
    const MemoryContent content(bytes);
    file.fileSize = 100000;
    ConnectTo({{.replyParts = {kStored}}});
    std::thread canceller([this] {
        WaitFor([this] { return ledger.Snapshot().progressDone >= 1; });
        ledger.StopAtNextCheck();
    });
    EXPECT_FALSE(upload.PutFile(content));
    canceller.join();
    EXPECT_TRUE(Flag(CServiceClient::FLAG_CLOSE));
    client.Disconnect();
    const std::string head = Expand(PutHead(100000, ""));
    const std::string sent = peer->Requests().at(0);
    ASSERT_GE(sent.size(), head.size() + UPLOAD_BLOCK_SIZE);
    EXPECT_LT(sent.size(), head.size() + bytes.size());
    EXPECT_EQ(sent, head + bytes.substr(0, sent.size() - head.size()));
}

TEST_F(Upload, CancelPendingBeforeTheStartSendsNothing) {
    ledger.StopAtNextCheck();
    file.fileSize = 100;
    const MemoryContent content(PatternBytes(100));
    ConnectTo({{}});
    EXPECT_TRUE(upload.PutFile(content));
    EXPECT_TRUE(Flag(CServiceClient::FLAG_CLOSE));
    client.Disconnect();
    EXPECT_EQ(peer->Requests(), std::vector<std::string>{""});
    int32_t fresh, updated;
    Counts(fresh, updated);
    EXPECT_EQ(fresh + updated, 0);
}

// ---- the server's verdict ----

TEST_F(Upload, ConclusionWithErrorFailsAndLeavesTheCounters) {
    const struct {
        const char* conclusion;
        bool ok;
    } verdicts[] = {{"Error: quota exceeded", false},
                    {"Write Error", false},
                    {"error in lower case", true},
                    {"Stored", true}};
    for (const auto& v : verdicts) {
        SCOPED_TRACE(v.conclusion);
        RunLedger fresh;
        FileRecord freshFile;
        freshFile.currentFileName = "a.txt";
        freshFile.fileSize = 10;
        freshFile.serverFileId = "9";
        ScriptedPeer server({{.replyParts = {std::string("HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: ") +
                                             v.conclusion + "\r\nX-VLM-LARCH: 900,300\r\n\r\n"}}});
        Session freshSession = session;
        freshSession.settings.serverAddress = server.address();
        Transfer freshOwn({fresh, freshSession, speedLimit}, freshFile);
        CServiceClient& uploader = freshOwn.client;
        ASSERT_TRUE(uploader.Connect(server.address()));

        EXPECT_EQ(freshOwn.upload.PutFile(MemoryContent(PatternBytes(10))), v.ok);
        EXPECT_EQ((uploader.m_dwFlags & CServiceClient::FLAG_CLOSE) != 0, !v.ok);
        EXPECT_EQ(fresh.Snapshot().updatedCount + fresh.Snapshot().folderUpdatedCount,
                  v.ok ? 2 : 0);
        EXPECT_EQ(freshFile.serverFileId, v.ok ? "" : "9");
        EXPECT_EQ(fresh.Quota().limit, v.ok ? 900 : 0);  // not read after an error
    }
}

TEST_F(Upload, ReplyEndsTheExchange) {
    const struct {
        const char* name;
        std::vector<std::string> reply;
        bool ok;
        bool closeFlag;
    } replies[] = {
        {"PeerHangsUpWithoutReply", {}, false, true},
        {"ConnectionClose",
         {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: Stored\r\nConnection: close\r\n\r\n"},
         true,
         true},
        {"InterimHeadersFirst",
         {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n", kStored},
         true,
         false},
        {"BodyCutShort",
         {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: Stored\r\nContent-Length: 10\r\n\r\nabc"},
         true,
         true},
    };
    for (const auto& r : replies) {
        SCOPED_TRACE(r.name);
        client.Disconnect();
        file.fileSize = 10;
        ConnectTo({{.replyParts = r.reply, .closeAfter = true}});
        EXPECT_EQ(upload.PutFile(MemoryContent(PatternBytes(10))), r.ok);
        EXPECT_EQ(Flag(CServiceClient::FLAG_CLOSE), r.closeFlag);
    }
}

// ---- files that cannot be sent ----

TEST_F(Upload, FileTruncatedWhileSentFailsCleanly) {
    const std::string bytes = PatternBytes(10000);
    const TempFolder folder("vlm-upload");
    const std::string path = folder / "a.bin";
    WriteFileBytes(path, bytes);
    int error = 0;
    auto reader = FileReader::Open(path, error);
    ASSERT_TRUE(reader) << error;
    file.fileSize = 10000;
    std::filesystem::resize_file(path, 3000);  // another program cuts the file
    ConnectTo({{.replyParts = {kStored}}});

    EXPECT_FALSE(upload.PutFile(*reader));
    EXPECT_TRUE(Flag(CServiceClient::FLAG_CLOSE));
    EXPECT_EQ(file.fault, FileFault::kChanged);
    client.Disconnect();
    // The first block was whole; the second could not be read and was never sent.
    EXPECT_EQ(peer->Requests(),
              std::vector<std::string>{Expand(PutHead(10000, "")) + bytes.substr(0, 2048)});
}

TEST_F(Upload, FileShorterThanItsSizeIsRefusedBeforeSending) {
    file.fileSize = 5000;
    ConnectTo({{}});
    EXPECT_FALSE(upload.PutFile(MemoryContent(PatternBytes(4000))));
    EXPECT_EQ(file.fault, FileFault::kChanged);
    client.Disconnect();
    EXPECT_EQ(peer->Requests(), std::vector<std::string>{""});
}

TEST_F(Upload, FileOf2GiBOrMoreIsRefused) {
    const TempFolder folder("vlm-upload");
    const std::string path = folder / "disk.img";
    WriteFileBytes(path, "");
    std::filesystem::resize_file(path, int64_t{1} << 31);  // sparse: takes no space
    int error = 0;
    auto reader = FileReader::Open(path, error);
    ASSERT_TRUE(reader) << error;
    file.currentFileName = "disk.img";
    file.fileSize = 0;  // what the low 32 bits of its size would say
    ConnectTo({{}});

    EXPECT_FALSE(upload.PutFile(*reader));
    EXPECT_EQ(file.fault, FileFault::kTooLarge);
    client.Disconnect();
    EXPECT_EQ(peer->Requests(), std::vector<std::string>{""});
    EXPECT_TRUE(upload.CheckUploadSize(kMaxUploadFileSize));
}

TEST_F(Upload, NameTooLongToEscapeIsRefused) {
    file.currentFileName = std::string(171, '#');  // 513 characters once escaped
    file.fileSize = 10;
    ConnectTo({{}});
    EXPECT_FALSE(upload.PutFile(MemoryContent(PatternBytes(10))));
    EXPECT_EQ(file.fault, FileFault::kNameTooLong);
    client.Disconnect();
    EXPECT_EQ(peer->Requests(), std::vector<std::string>{""});
}

TEST_F(Upload, PeerThatStopsReadingEndsTheUploadInTime) {
    session.receiveTimeout = std::chrono::milliseconds(200);
    file.fileSize = 32 << 20;  // far more than the socket buffers hold
    ConnectTo({{.readRequest = false, .replyParts = {}}});
    EXPECT_FALSE(upload.PutFile(MemoryContent(std::string(32 << 20, 'x'))));
    EXPECT_EQ(Status(), "No answer in time from vellumor.example");
    EXPECT_TRUE(Flag(CServiceClient::FLAG_CLOSE));
}

// ---- the restart lines on their own ----

TEST_F(Upload, RestartLineNeverReadsOutsideTheFile) {
    const MemoryContent content(PatternBytes(5000));  // fails any read outside its bytes
    file.serverFileId = "88";
    for (const int32_t held : {-1, 5001, INT32_MAX}) {
        SCOPED_TRACE(held);
        file.serverFileSize = held;
        std::string line;
        EXPECT_TRUE(presence.BuildRestartHeader(content, line));
        EXPECT_EQ(line, "X-VLM-RESTART: 0,88;\r\n");
        EXPECT_EQ(file.serverFileSize, 0);
    }
}

TEST_F(Upload, DownloadRestartLineReportsWhetherTheLocalCopyMatches) {
    const std::string bytes = PatternBytes(3000);
    const MemoryContent content(bytes);
    const Md5Digest local = Md5Of(bytes.data(), bytes.size());
    file.serverFileSize = 3000;
    file.serverFileId = "88";
    const std::string expected = "X-VLM-RESTART2: " + EncodeDigest(local) + ",3000,88;\r\n";
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same);
        file.digest = same ? local : Md5Of("x", 1);
        std::string line;
        bool matches = !same;
        EXPECT_TRUE(presence.BuildRestart2Header(content, line, matches));
        EXPECT_EQ(matches, same);
        EXPECT_EQ(line, expected);
    }
    file.serverFileSize = 3001;
    std::string line;
    bool matches = true;
    EXPECT_FALSE(presence.BuildRestart2Header(content, line, matches));
    EXPECT_FALSE(matches);
}

}  // namespace
}  // namespace vlm::test

// A server that stops answering, garbage and oversized replies in the server's place, and
// "Connection: close" and interim replies at every step. The client gives up after its
// time-out and never hangs; a file counts as uploaded only when the server stored it whole;
// a re-run stores every file byte-identical.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>

#include "faults/proxied_upload_fixture.h"
#include "support/pattern_bytes.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Action = ProxyFault::Action;

constexpr int64_t kFileSize = 10000;

// Bytes that never form the end of a header (no CR at all), the same in every run.
std::string Noise(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
        if (c == '\r') c = 'r';
    }
    return bytes;
}

class ServerFault : public ProxiedUploadFixture {
protected:
    ServerFault() : work_(local_ / "Work") {}

    // A new file of kFileSize bytes; all names have one length, so all runs send the same bytes.
    std::string NewFile(int number) const {
        const std::string name = "doc" + std::to_string(100 + number) + ".bin";
        WriteFileBytes(work_ / name, PatternBytes(kFileSize));
        return name;
    }

    fs::path work_;
};

TEST_F(ServerFault, SilentServerEndsEachCommandAfterTheTimeOut) {
    const std::string name = NewFile(0);
    worker_.SetReceiveTimeout(300ms);
    ASSERT_TRUE(server_.SetSwitches("delay-ms=60000"));

    worker_.Reset();
    worker_.SetCredentials(kUploadAccount, kUploadPassword);
    EXPECT_EQ(Run(&CTransferWorker::PostVerifyLogin), RESULT_FAILED);
    EXPECT_EQ(Status(), "No answer in time from vellumor.test");

    // A folder walk cannot learn what the folder holds: the command fails.
    EXPECT_EQ(Upload(work_), RESULT_FAILED);
    EXPECT_EQ(Status(), "No answer in time from vellumor.test");

    // A selected file fails at its presence test and is not uploaded.
    Upload(work_, {name});
    EXPECT_EQ(Got(), (UploadCounts{0, 0, 0, 1}));
    EXPECT_FALSE(Stored(kUploadDest, name));

    ASSERT_TRUE(server_.SetSwitches("reset"));
    worker_.SetReceiveTimeout(10s);
    EXPECT_EQ(Upload(work_, {name}), RESULT_SUCCEEDED) << Status();
    EXPECT_TRUE(StoredLikeLocal(work_, name));
}

TEST_F(ServerFault, UploadStalledMidBodyEndsAfterTheTimeOutAndResumes) {
    // Far more than the connection's buffers hold, so that the client must wait to send.
    WriteFileBytes(work_ / "big.bin", PatternBytes(16 << 20));
    worker_.SetReceiveTimeout(500ms);
    proxy_.Arm({Action::kPauseRequest, 1 << 20});
    EXPECT_EQ(Upload(work_, {"big.bin"}), RESULT_FAILED);
    EXPECT_EQ(Got(), (UploadCounts{0, 0, 0, 1}));
    ASSERT_FALSE(prompter_.Prompts().empty());
    EXPECT_EQ(prompter_.Prompts().back().text, " Error  Upload file big.bin failed");
    EXPECT_FALSE(Stored(kUploadDest, "big.bin"));

    proxy_.Arm({});
    worker_.SetReceiveTimeout(10s);
    EXPECT_EQ(Upload(work_, {"big.bin"}), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{0, 1, 0, 0}));  // resumed from what the server holds
    EXPECT_TRUE(StoredLikeLocal(work_, "big.bin"));
}

struct GarbageCase {
    friend void PrintTo(const GarbageCase& c, std::ostream* os) { *os << c.name; }

    const char* name;
    Action action;
    bool atUpload;  // in place of the upload's reply (else the presence answer's)
    std::string bytes;
    bool uploaded;  // the first run counts the file as uploaded
};

const std::string kInterim = "HTTP/1.1 100 Continue\r\n\r\n";

const GarbageCase kGarbage[] = {
    {"NoiseForThePresenceAnswer", Action::kReplaceReply, false, Noise(70000), false},
    {"EndlessHeaderForThePresenceAnswer", Action::kReplaceReply, false,
     "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(100000, 'a'), false},
    {"ServerErrorForThePresenceAnswer", Action::kReplaceReply, false,
     "HTTP/1.1 500 Internal Server Error\r\nX-VLM-CONCLUSION: NotHere\r\n\r\n", false},
    {"InterimRepliesWithoutEnd", Action::kReplaceReply, false,
     [] {
         std::string many;
         for (int i = 0; i < 3000; ++i) many += kInterim;
         return many;
     }(),
     false},
    {"NoiseForTheUploadsReply", Action::kReplaceReply, true, Noise(70000), false},
    {"ConclusionOf10000Characters", Action::kReplaceReply, true,
     "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: " + std::string(10000, 'K') + "\r\n\r\n", true},
    {"BodyOfAPetabyteAnnounced", Action::kReplaceReply, true,
     "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: OK\r\nContent-Length: 1000000000000000\r\n\r\n" +
         Noise(5000),
     true},
    {"ErrorPageBeforeTheBodyIsThrough", Action::kAnswerInstead, true,
     "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 16\r\n\r\n<html>502</html>", false},
};

class GarbageReply : public ServerFault, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(GarbageReply, NeverCountsAFileThatIsNotStoredAndReRunStoresIt) {
    const GarbageCase& c = GetParam();
    // A clean upload of another file of the same size measures the requests.
    ASSERT_EQ(Upload(work_, {NewFile(0)}), RESULT_SUCCEEDED) << Status();
    const int64_t requestBytes = proxy_.RequestBytes();
    const int64_t uploadReplyAt = requestBytes - 1;  // past the presence test's request
    const int64_t midBody = requestBytes - kFileSize / 2;
    const int64_t at = !c.atUpload                          ? 0
                       : c.action == Action::kAnswerInstead ? midBody
                                                            : uploadReplyAt;

    const std::string name = NewFile(1);
    proxy_.Arm({c.action, at, c.bytes});
    Upload(work_, {name});
    EXPECT_TRUE(proxy_.Fired());
    const UploadCounts first = Got();
    EXPECT_EQ(first.fresh, c.uploaded ? 1 : 0) << first;
    EXPECT_EQ(first.failed, c.uploaded ? 0 : 1) << first;
    if (c.uploaded) {
        EXPECT_TRUE(StoredLikeLocal(work_, name));
    }

    proxy_.Arm({});
    EXPECT_EQ(Upload(work_, {name}), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got().failed, 0);
    EXPECT_TRUE(StoredLikeLocal(work_, name));
}

INSTANTIATE_TEST_SUITE_P(Cases, GarbageReply, ::testing::ValuesIn(kGarbage),
                         [](const auto& info) { return std::string(info.param.name); });

class EveryStep : public ServerFault, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryStep, WholeJobWorksWithTheSwitchOn) {
    ASSERT_TRUE(server_.SetSwitches(GetParam()));
    WriteFileBytes(work_ / "a.txt", PatternBytes(5000));
    WriteFileBytes(work_ / "b.bin", PatternBytes(300000));
    WriteFileBytes(work_ / "sub" / "c.txt", "in a subfolder");

    worker_.Reset();
    worker_.SetCredentials(kUploadAccount, kUploadPassword);
    EXPECT_EQ(Run(&CTransferWorker::PostVerifyLogin), RESULT_SUCCEEDED);
    EXPECT_EQ(worker_.GetConclusion(), "successful login");
    EXPECT_EQ(Run(&CTransferWorker::PostFolderList), RESULT_SUCCEEDED);
    EXPECT_NE(worker_.GetResultText().value_or("").find("Work"), std::string::npos);

    EXPECT_EQ(Upload(work_), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{3, 0, 0, 0}));
    EXPECT_EQ(Upload(work_), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{0, 0, 3, 0}));

    // A changed file cut in the middle, then resumed. The cut upload goes on a connection of
    // its own: on one the client reused, it is sent once more when no byte of its reply came
    // before the break (with interim replies that is a matter of timing), and then succeeds.
    WriteFileBytes(work_ / "b.bin", PatternBytes(400000));
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=100000&cut-put-count=1&connection-close=1"));
    EXPECT_EQ(Upload(work_), RESULT_FAILED);
    ASSERT_TRUE(server_.SetSwitches(std::string("connection-close=0&") + GetParam()));
    EXPECT_EQ(Upload(work_), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{0, 1, 2, 0}));
    EXPECT_TRUE(TreeStoredLikeLocal(work_, kUploadDest));

    // The stored file back through the file list, its description and the download.
    worker_.Reset();
    worker_.SetCredentials(kUploadAccount, kUploadPassword);
    worker_.SetDestFolderId(std::to_string(*server_.FolderId(kUploadAccount, kUploadDest)));
    EXPECT_EQ(Run(&CTransferWorker::PostFolderFileList), RESULT_SUCCEEDED);
    const std::string list = worker_.GetResultText().value_or("");
    const size_t line = list.find(";b.bin");
    ASSERT_NE(line, std::string::npos) << list;
    const size_t idStart = list.rfind(',', line) + 1;
    worker_.SetServerFileId(list.substr(idStart, line - idStart));
    EXPECT_EQ(Run(&CTransferWorker::PostFileInfo), RESULT_SUCCEEDED);
    const fs::path copy = local_ / "b-copy.bin";
    worker_.SetDownloadPath(copy.string());
    EXPECT_EQ(Run(&CTransferWorker::PostDownloadFile), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(ReadFileBytes(copy), PatternBytes(400000));

    server_.PutWebFile("version.txt", "1.0.2 A newer release");
    EXPECT_EQ(Run(&CTransferWorker::PostGetVersion), RESULT_SUCCEEDED);
    int32_t major, minor, build;
    EXPECT_EQ(worker_.GetVersionInfo(major, minor, build), "A newer release");
}

INSTANTIATE_TEST_SUITE_P(Switches, EveryStep,
                         ::testing::Values("connection-close=1", "interim-continue=3",
                                           "connection-close=1&interim-continue=2"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase_if(name, [](char ch) { return !std::isalnum(ch); });
                             return name;
                         });

}  // namespace
}  // namespace vlm::test

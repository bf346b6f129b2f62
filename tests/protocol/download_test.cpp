// Downloads: a stored file with resume, the version file and the help file from the web host,
// and the quick version check.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "protocol/file_digest.h"
#include "support/file_bytes.h"
#include "support/memory_content.h"
#include "support/protocol_fixture.h"
#include "support/refusing_port.h"
#include "support/sandbox.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

std::string OkReply(const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

class Download : public ProtocolTest {
protected:
    Download() {
        worker.downloadPath = folder_ / "Report.doc";
        worker.helpFilePath = folder_ / "help.chm";
        worker.file.serverFileId = "778";
        worker.file.currentFileName = "Report.doc";
        worker.file.digest = Md5Of(kContent.data(), kContent.size());
    }

    void WebHost(std::vector<PeerExchange> script) {
        StartPeer(std::move(script));
        worker.deployment.webHost = worker.deployment.serverAddress;
    }
    int32_t Progress() const {
        return worker.Snapshot().progressDone;
    }

    const std::string kContent = PatternBytes(2500);
    TempFolder folder_{"vlm-download"};
};

TEST_F(Download, FreshDownloadWritesTheFileAndCountsWholeBlocks) {
    StartPeer({{true, {OkReply(kContent)}, false}});
    EXPECT_TRUE(client.DownloadFile(*worker.downloadPath));
    EXPECT_EQ(ReadFileBytes(*worker.downloadPath), kContent);
    EXPECT_EQ(worker.Snapshot().newCount, 1);
    EXPECT_EQ(worker.file.fileSize, 2500);
    EXPECT_EQ(worker.Snapshot().progressTotal, 3);
    EXPECT_EQ(Progress(), 2);
    EXPECT_EQ(peer->Requests().at(0),
              Expand(ExpectedRequestHead("GET", "DownLoad", "X-VLM-LUPIN: 0,778;\r\n")));
}

TEST_F(Download, PartialCopyResumesOrRestarts) {
    for (const bool serverResumes : {true, false}) {
        SCOPED_TRACE(serverResumes ? "resumed" : "sent whole");
        WriteFileBytes(*worker.downloadPath, kContent.substr(0, 1000));
        worker.Update([](TransferStatus& status) { status.newCount = status.updatedCount = 0; });
        const std::string body = serverResumes ? kContent.substr(1000) : kContent;
        StartPeer({{true, {OkReply(body, serverResumes ? "X-VLM-RESTART: 1000,778;\r\n" : "")},
                    false}});
        EXPECT_TRUE(client.DownloadFile(*worker.downloadPath));
        EXPECT_EQ(ReadFileBytes(*worker.downloadPath), kContent);
        EXPECT_EQ(worker.Snapshot().updatedCount, serverResumes ? 1 : 0);
        EXPECT_EQ(worker.Snapshot().newCount, serverResumes ? 0 : 1);
        const Md5Digest first = Md5Of(kContent.data(), 1000);
        EXPECT_NE(peer->Requests().at(0).find("X-VLM-RESTART2: " + EncodeDigest(first) +
                                              ",1000,778;\r\n"),
                  std::string::npos);
        client.Disconnect();
    }
}

TEST_F(Download, CompleteLocalCopyIsMatchedWithoutARequest) {
    WriteFileBytes(*worker.downloadPath, kContent);
    StartPeer({});
    EXPECT_TRUE(client.DownloadFile(*worker.downloadPath));
    EXPECT_EQ(worker.Snapshot().matchedCount, 1);
}

TEST_F(Download, CutBodyKeepsTheBytesForResumeButFails) {
    StartPeer({{true, {"HTTP/1.1 200 OK\r\nContent-Length: 2500\r\n\r\n" + kContent.substr(0, 700)},
                true}});
    EXPECT_FALSE(client.DownloadFile(*worker.downloadPath));
    EXPECT_EQ(ReadFileBytes(*worker.downloadPath), kContent.substr(0, 700));
    EXPECT_EQ(worker.Snapshot().newCount, 0);
    EXPECT_EQ(Status(), "Incomplete reply from vellumor.example");
}

TEST_F(Download, VersionFileTable) {
    const struct {
        std::string body;
        int32_t major, minor, build;
        std::optional<std::string> note;
    } cases[] = {
        {"2.3.4 A new release is out", 2, 3, 4, "A new release is out"},
        {"2.3.4", 2, 3, 9, std::nullopt},  // no blank: build and note keep their values
        {"7", 9, 9, 9, std::nullopt},
        {std::string(3000, '1') + ".2.3 x", 9, 9, 9, std::nullopt},  // only 2047 bytes kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 20));
        worker.versionMajor = worker.versionMinor = worker.versionBuild = 9;
        worker.versionNote.reset();
        WebHost({{true, {OkReply(c.body)}, false}});
        EXPECT_TRUE(client.FetchVersionFile(worker.versionMajor, worker.versionMinor,
                                            worker.versionBuild, worker.versionNote));
        if (c.body.size() < 2047) {
            EXPECT_EQ(worker.versionMajor, c.major);
            EXPECT_EQ(worker.versionMinor, c.minor);
        }
        EXPECT_EQ(worker.versionBuild, c.build);
        EXPECT_EQ(worker.versionNote, c.note);
        EXPECT_EQ(Status(), "Get Help File Complete");
        EXPECT_FALSE(Flag(CServiceClient::FLAG_CONNECTED));
        EXPECT_EQ(peer->Requests().at(0),
                  "GET /uploadmanager/version.txt HTTP/1.1\r\nHost: " +
                      worker.deployment.webHost +
                      "\r\nUser-Agent: VLM Upload Manager(1.0.1)\r\n\r\n");
    }
}

TEST_F(Download, TheVersionCheckNeitherAsksNorWaitsLong) {
    const auto fetch = [this] {
        return client.FetchVersionFile(worker.versionMajor, worker.versionMinor,
                                       worker.versionBuild, worker.versionNote);
    };
    worker.receiveTimeout = std::chrono::seconds(60);
    // Nothing listens here: no retry question.
    const RefusingPort refusing;
    worker.deployment.webHost = refusing.address();
    EXPECT_TRUE(fetch());
    EXPECT_TRUE(prompter.Prompts().empty());

    // A web host that never answers: given up long before the receive time-out.
    StartPeer({{true, {}, false}});
    worker.deployment.webHost = peer->address();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(fetch());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(prompter.Prompts().empty());
}

TEST_F(Download, HelpFileArrivesWholeOrNotAtAll) {
    const struct {
        const char* name;
        PeerExchange reply;
        bool created;
        int32_t steps;
    } cases[] = {
        {"complete", {true, {OkReply(kContent)}, false}, true, 3},
        {"not found", {true, {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, false},
         false, 0},
        {"cut short",
         {true, {"HTTP/1.1 200 OK\r\nContent-Length: 2500\r\n\r\n" + kContent.substr(0, 1500)},
          true},
         false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(*worker.helpFilePath);
        WebHost({c.reply});
        EXPECT_TRUE(client.FetchHelpFile(*worker.helpFilePath));
        EXPECT_EQ(fs::exists(*worker.helpFilePath), c.created);
        EXPECT_FALSE(fs::exists(*worker.helpFilePath + ".part"));
        if (c.created) {
            EXPECT_EQ(ReadFileBytes(*worker.helpFilePath), kContent);
        }
        EXPECT_EQ(Progress(), c.steps);
        EXPECT_EQ(Status(), "Get Help File Complete");
        EXPECT_NE(peer->Requests().at(0).find("GET /uploadmanager/vellumhelp-1.0.1.chm "),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace vlm::test

// Downloads: a stored file with resume, the version file and the help file from the web host,
// and the quick version check.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "protocol/file_digest.h"
#include "support/file_bytes.h"
#include "support/pattern_bytes.h"
#include "support/protocol_fixture.h"
#include "support/refusing_port.h"
#include "support/sandbox.h"
#include "worker/worker_commands.h"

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
        // What the file information said of the stored file.
        file.serverFileId = "778";
        file.currentFileName = "Report.doc";
        file.serverFileSize = static_cast<int32_t>(kContent.size());
        file.digest = Md5Of(kContent.data(), kContent.size());
    }

    void WebHost(std::vector<PeerExchange> script) {
        StartPeer(std::move(script));
        session.settings.webHost = session.settings.serverAddress;
    }
    int32_t Progress() const { return ledger.Snapshot().progressDone; }
    // The hidden file a download of stored file 778 to Report.doc grows in.
    std::string Partial() const { return folder_ / ".Report.doc.778.vlmpart"; }
    // What the download ended with: new, updated and matched.
    std::vector<int32_t> Counts() const {
        const TransferStatus status = ledger.Snapshot();
        return {status.newCount, status.updatedCount, status.matchedCount};
    }
    bool RestartLineSent(size_t bytes) {
        const Md5Digest first = Md5Of(kContent.data(), bytes);
        return peer->Requests().at(0).find("X-VLM-RESTART2: " + EncodeDigest(first) + "," +
                                           std::to_string(bytes) + ",778;\r\n") !=
               std::string::npos;
    }
    // The files in the download's folder.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const std::string kContent = PatternBytes(2500);
    TempFolder folder_{"vlm-download"};
    const std::string downloadPath = folder_ / "Report.doc";
    const std::string helpFilePath = folder_ / "help.chm";
    VersionInfo version;
};

TEST_F(Download, FreshDownloadWritesTheFileAndCountsWholeBlocks) {
    StartPeer({{true, {OkReply(kContent)}, false}});
    EXPECT_TRUE(download.DownloadFile(downloadPath)) << Status();
    EXPECT_EQ(ReadFileBytes(downloadPath), kContent);
    EXPECT_EQ(Counts(), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(file.fileSize, 2500);
    EXPECT_EQ(ledger.Snapshot().progressTotal, 3);
    EXPECT_EQ(Progress(), 2);
    EXPECT_EQ(peer->Requests().at(0),
              Expand(ExpectedRequestHead("GET", "DownLoad", "X-VLM-LUPIN: 0,778;\r\n")));
    // Nothing is left beside it.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Report.doc"});
}

// A download cut short stays in its hidden partial copy, and the next one goes on from there:
// the rest when the server resumes, the whole file again when it does not.
TEST_F(Download, PartialCopyResumesOrRestarts) {
    for (const bool serverResumes : {true, false}) {
        SCOPED_TRACE(serverResumes ? "resumed" : "sent whole");
        WriteFileBytes(Partial(), kContent.substr(0, 1000));
        ledger.Update([](TransferStatus& status) { status.newCount = status.updatedCount = 0; });
        file.serverFileSize = 2500;
        const std::string body = serverResumes ? kContent.substr(1000) : kContent;
        StartPeer(
            {{true, {OkReply(body, serverResumes ? "X-VLM-RESTART: 1000,778;\r\n" : "")}, false}});
        EXPECT_TRUE(download.DownloadFile(downloadPath)) << Status();
        EXPECT_EQ(ReadFileBytes(downloadPath), kContent);
        EXPECT_EQ(Counts(),
                  (std::vector<int32_t>{serverResumes ? 0 : 1, serverResumes ? 1 : 0, 0}));
        EXPECT_TRUE(RestartLineSent(1000));
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"Report.doc"});
        client.Disconnect();
        fs::remove(downloadPath);
    }
}

// A file of the user's at the target that is not the stored file is never continued, even when
// it is the stored file's first part: the download starts afresh beside it and replaces it only
// once whole.
TEST_F(Download, AShorterFileOfTheUsersIsReplacedNotContinued) {
    WriteFileBytes(downloadPath, kContent.substr(0, 1000));
    StartPeer({{true, {OkReply(kContent)}, false}});
    EXPECT_TRUE(download.DownloadFile(downloadPath)) << Status();
    EXPECT_EQ(ReadFileBytes(downloadPath), kContent);
    EXPECT_EQ(Counts(), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(peer->Requests().at(0).find("X-VLM-RESTART2"), std::string::npos);
}

TEST_F(Download, CompleteLocalCopyIsMatchedWithoutARequest) {
    WriteFileBytes(downloadPath, kContent);
    StartPeer({});
    EXPECT_TRUE(download.DownloadFile(downloadPath));
    EXPECT_EQ(Counts(), (std::vector<int32_t>{0, 0, 1}));
}

// Whatever goes wrong, the user's file stays exactly as it was and nothing counts as downloaded.
TEST_F(Download, AFailedDownloadLeavesTheUsersFileAsItWas) {
    const std::string errorPage = "<html><body>502 Bad Gateway</body></html>";
    const std::string other = PatternBytes(2501).substr(1);
    const struct {
        const char* name;
        PeerExchange reply;
        std::string status;
        size_t partialKept;  // bytes of the hidden partial copy afterwards (0: none)
    } cases[] = {
        {"a gateway's error page",
         {true, {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 42\r\n\r\n" + errorPage}, false},
         "Unable to download file Report.doc: the server answered HTTP/1.1 502 Bad Gateway\n",
         0},
        {"a refusal",
         {true, {"HTTP/1.1 404 Not Found\r\nX-VLM-CONCLUSION: Error: no such file\r\n\r\n"}, true},
         "Unable to download file Report.doc: Error: no such file\n",
         0},
        {"a success status with an error conclusion",
         {true, {OkReply(kContent, "X-VLM-CONCLUSION: Error: quota\r\n")}, false},
         "Unable to download file Report.doc: Error: quota\n",
         0},
        {"a body cut short",
         {true,
          {"HTTP/1.1 200 OK\r\nContent-Length: 2500\r\n\r\n" + kContent.substr(0, 700)},
          true},
         "Incomplete reply from vellumor.example",
         700},
        {"a body of other bytes",
         {true, {OkReply(other)}, false},
         "Unable to download file Report.doc: the bytes received do not match the stored file\n",
         0},
        {"a body shorter than the file",
         {true, {OkReply(kContent.substr(0, 2400))}, false},
         "Unable to download file Report.doc: the reply holds 2400 bytes, not 2500\n",
         0},
        {"a body longer than the file",
         {true, {OkReply(kContent + "xx")}, false},
         "Unable to download file Report.doc: the reply holds 2502 bytes, not 2500\n",
         0},
        {"no length",
         {true, {"HTTP/1.1 200 OK\r\n\r\n" + kContent}, true},
         "Unable to download file Report.doc: the reply has no length\n",
         0},
        {"a resume of nothing",
         {true, {OkReply(kContent.substr(1000), "X-VLM-RESTART: 1000,778;\r\n")}, false},
         "Unable to download file Report.doc: the reply goes on at byte 1000, not at byte 0\n",
         0},
    };
    const std::string mine = "my own words, not the stored file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Partial());
        WriteFileBytes(downloadPath, mine);
        file.serverFileSize = 2500;
        StartPeer({c.reply});
        EXPECT_FALSE(download.DownloadFile(downloadPath));
        EXPECT_EQ(ReadFileBytes(downloadPath), mine);
        EXPECT_EQ(Counts(), (std::vector<int32_t>{0, 0, 0}));
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(fs::exists(Partial()), c.partialKept > 0);
        if (c.partialKept > 0) {
            EXPECT_EQ(ReadFileBytes(Partial()), kContent.substr(0, c.partialKept));
        }
        client.Disconnect();
    }
}

// A resumed reply must go on exactly where the partial copy ends.
TEST_F(Download, AResumeAtAnotherOffsetIsRefusedAndThePartialCopyKept) {
    WriteFileBytes(Partial(), kContent.substr(0, 1000));
    StartPeer({{true, {OkReply(kContent.substr(500), "X-VLM-RESTART: 500,778;\r\n")}, false}});
    EXPECT_FALSE(download.DownloadFile(downloadPath));
    EXPECT_EQ(Status(),
              "Unable to download file Report.doc: the reply goes on at byte 500, not at byte "
              "1000\n");
    EXPECT_FALSE(fs::exists(downloadPath));
    EXPECT_EQ(ReadFileBytes(Partial()), kContent.substr(0, 1000));
}

// In a folder others can write, the partial copy's name could be taken by a link to one of the
// user's files: it is never written through.
TEST_F(Download, APartialCopyThatIsALinkIsNeverWrittenThrough) {
    const std::string elsewhere = folder_ / "diary.txt";
    WriteFileBytes(elsewhere, "dear diary");
    fs::create_symlink(elsewhere, Partial());
    StartPeer({});
    EXPECT_FALSE(download.DownloadFile(downloadPath));
    EXPECT_EQ(Status(),
              "Unable to write file " + downloadPath + " " + std::to_string(ELOOP) + "\n");
    EXPECT_EQ(ReadFileBytes(elsewhere), "dear diary");
    EXPECT_FALSE(fs::exists(downloadPath));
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
        version.major = version.minor = version.build = 9;
        version.note.reset();
        WebHost({{true, {OkReply(c.body)}, false}});
        EXPECT_TRUE(
            webHost.FetchVersionFile(version.major, version.minor, version.build, version.note));
        if (c.body.size() < 2047) {
            EXPECT_EQ(version.major, c.major);
            EXPECT_EQ(version.minor, c.minor);
        }
        EXPECT_EQ(version.build, c.build);
        EXPECT_EQ(version.note, c.note);
        EXPECT_EQ(Status(), "Get Help File Complete");
        EXPECT_FALSE(Flag(CServiceClient::FLAG_CONNECTED));
        EXPECT_EQ(peer->Requests().at(0),
                  "GET /uploadmanager/version.txt HTTP/1.1\r\nHost: " + session.settings.webHost +
                      "\r\nUser-Agent: VLM Upload Manager(1.0.1)\r\n\r\n");
    }
}

// The version look is over within its budget whatever the web host does: it reads no more of
// the body than it keeps, and a host that trickles its header or an endless body just within each
// wait's time-out is given up at the deadline.
TEST_F(Download, TheVersionLookEndsWithinItsBudget) {
    using namespace std::chrono_literals;
    session.receiveTimeout = 1500ms;
    const std::string announced = "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n";
    // Each part 200 ms after the last: a minute of trickle.
    const auto trickled = [](std::string first, const std::string& drop) {
        std::vector<std::string> parts(300, drop);
        parts.front() = std::move(first);
        return parts;
    };
    const struct {
        const char* name;
        std::vector<std::string> parts;
        bool read;
    } cases[] = {
        {"a header that never ends", trickled("HTTP/1.1 200 OK\r\n", "X-Pad: 1\r\n"), false},
        {"an endless body", trickled(announced + "2.3.4 x", "y"), false},
        {"more than is kept, then nothing", {announced + "2.3.4 " + std::string(3000, 'n')}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        version.major = version.minor = version.build = 9;
        WebHost({{true, c.parts, false, 200ms}});
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(webHost.GetVersionFile(version.major, version.minor, version.build, version.note),
                  c.read);
        // Only a look that waits for the whole trickle comes near this.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
        EXPECT_EQ(version.major * 100 + version.minor * 10 + version.build, c.read ? 234 : 999);
        EXPECT_FALSE(Flag(CServiceClient::FLAG_CONNECTED));
    }
}

TEST_F(Download, TheVersionCheckNeitherAsksNorWaitsLong) {
    const auto fetch = [this] {
        return webHost.FetchVersionFile(version.major, version.minor, version.build, version.note);
    };
    session.receiveTimeout = std::chrono::seconds(60);
    // Nothing listens here: no retry question.
    const RefusingPort refusing;
    session.settings.webHost = refusing.address();
    EXPECT_TRUE(fetch());
    EXPECT_TRUE(prompter.Prompts().empty());

    // A web host that never answers: given up long before the receive time-out.
    StartPeer({{true, {}, false}});
    session.settings.webHost = peer->address();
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
        {"not found",
         {true, {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, false},
         false,
         0},
        {"cut short",
         {true,
          {"HTTP/1.1 200 OK\r\nContent-Length: 2500\r\n\r\n" + kContent.substr(0, 1500)},
          true},
         false,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(helpFilePath);
        WebHost({c.reply});
        EXPECT_TRUE(webHost.FetchHelpFile(helpFilePath));
        EXPECT_EQ(fs::exists(helpFilePath), c.created);
        EXPECT_FALSE(fs::exists(helpFilePath + ".part"));
        if (c.created) {
            EXPECT_EQ(ReadFileBytes(helpFilePath), kContent);
        }
        EXPECT_EQ(Progress(), c.steps);
        EXPECT_EQ(Status(), "Get Help File Complete");
        EXPECT_NE(peer->Requests().at(0).find("GET /uploadmanager/vellumhelp-1.0.1.chm "),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace vlm::test

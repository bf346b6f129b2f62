// Replies the client must not take at their word: a presence answer whose header runs past the
// limit (the rest of it must never be read as the next reply), a reply to an upload that does
// not come from a server that stored the file, and bodies cut short.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/file_bytes.h"
#include "support/memory_content.h"
#include "support/pattern_bytes.h"
#include "support/protocol_fixture.h"
#include "support/sandbox.h"
#include "worker/upload_run.h"
#include "worker/worker_commands.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

const std::string kQuotaRefusal =
    "HTTP/1.1 413 Payload Too Large\r\nX-VLM-CONCLUSION: Error: quota exceeded\r\n"
    "Connection: close\r\n\r\n";

class UntrustedReply : public ProtocolTest {
protected:
    UntrustedReply() {
        WriteFileBytes(folder_ / "a.txt", PatternBytes(3000));
        plan.localFolder = folder_.path();
        plan.selectedFiles = {"a.txt"};
        ledger.SetQuota(int64_t{1} << 30, std::nullopt);
    }

    int32_t NewFiles() const {
        const TransferStatus status = ledger.Snapshot();
        return status.newCount + status.updatedCount + status.matchedCount;
    }

    TempFolder folder_{"vlm-reply"};
};

TEST_F(UntrustedReply, PresenceAnswerCutAtTheLimitIsNotFollowedOnItsConnection) {
    // The tail of the over-long answer looks like a reply of its own. Read as the upload's
    // reply, it would hide the server's refusal and count the file as uploaded.
    const std::string longAnswer =
        "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: NotHere\r\nX-Pad: " + std::string(5000, 'a') +
        "\r\n\r\n";
    // The client leaves the first connection after the answer (the peer's second exchange sees
    // it go) and sends the upload on a new one.
    ConnectTo({{.replyParts = {longAnswer}},
               {.replyParts = {kQuotaRefusal}},
               {.replyParts = {kQuotaRefusal}, .closeAfter = true}});

    UploadRun run(scope, own, plan);
    EXPECT_TRUE(GoesOn(run.UploadFile(own, {folder_.path(), folder.destFolderId, "a.txt"})));
    EXPECT_EQ(NewFiles(), 0);
    EXPECT_EQ(ledger.Snapshot().filesFailed, 1);
    EXPECT_EQ(file.conclusionText, "Error: quota exceeded");
}

TEST_F(UntrustedReply, UploadCountsOnlyWithASuccessStatus) {
    const struct {
        const char* reply;
        bool stored;
    } replies[] = {
        {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: OK\r\n\r\n", true},
        {"HTTP/1.0 201 Created\r\nX-VLM-LARCH: 900,10\r\n\r\n", true},
        {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 11\r\n\r\nbad gateway", false},
        {"HTTP/1.1 404 Not Found\r\n\r\n", false},
        {"<html>not a reply at all</html>\r\n\r\n", false},
        {"HTTP/1.1 2\r\n\r\n", false},
    };
    for (const auto& r : replies) {
        SCOPED_TRACE(r.reply);
        client.Disconnect();
        file.fileSize = 10;
        ledger.Update([](TransferStatus& status) { status.newCount = 0; });
        ConnectTo({{.replyParts = {r.reply}, .closeAfter = true}});
        EXPECT_EQ(upload.PutFile(MemoryContent(PatternBytes(10))), r.stored);
        EXPECT_EQ(ledger.Snapshot().newCount, r.stored ? 1 : 0);
        if (!r.stored) {
            EXPECT_TRUE(Flag(CServiceClient::FLAG_CLOSE));
            EXPECT_EQ(Status(), "Vellumor Web Server Error");
        }
    }
}

// A success status with none of the service's own lines (a captive portal's page, a proxy's)
// says nothing about the file: the service's presence test decides, on a connection of its own.
TEST_F(UntrustedReply, ASuccessWithoutTheServicesLinesCountsOnlyWhenTheServiceHasTheFile) {
    const std::string portalPage =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 26\r\n\r\n"
        "<html>Sign in first</html>";
    const std::string kPresence = "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: ";
    const struct {
        const char* what;
        std::string reply;
        std::string presenceAnswer;  // empty: no presence test is asked
        bool stored;
    } cases[] = {
        {"a page, the file absent", portalPage, portalPage, false},
        {"a page, the service says NotHere", portalPage, kPresence + "NotHere\r\n\r\n", false},
        {"a bare 201, the service holds it", "HTTP/1.0 201 Created\r\n\r\n",
         kPresence + "ItsHere\r\n\r\n", true},
        {"lower-case service lines", "HTTP/1.1 200 OK\r\nx-vlm-conclusion: Stored\r\n\r\n", "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client.Disconnect();
        file.currentFileName = "a.txt";
        file.fileSize = 10;
        file.localDigest.reset();
        file.fault = FileFault::kNone;
        ledger.Update([](TransferStatus& status) { status.newCount = status.filesFailed = 0; });
        std::vector<PeerExchange> script{{.replyParts = {c.reply}, .closeAfter = true}};
        if (!c.presenceAnswer.empty())
            script.push_back({.replyParts = {c.presenceAnswer}, .closeAfter = true});
        ConnectTo(std::move(script));
        EXPECT_EQ(upload.PutFile(MemoryContent(PatternBytes(10))), c.stored);
        EXPECT_EQ(ledger.Snapshot().newCount, c.stored ? 1 : 0);
        const auto requests = peer->Requests();
        ASSERT_EQ(requests.size(), c.presenceAnswer.empty() ? 1u : 2u);
        if (!c.presenceAnswer.empty()) {
            EXPECT_TRUE(requests[1].starts_with("HEAD /scripts/rereza2.dll?a.txt ")) << requests[1];
            EXPECT_NE(requests[1].find(",10\r\n"), std::string::npos) << requests[1];
        }
        EXPECT_EQ(file.fault, c.stored ? FileFault::kNone : FileFault::kNotConfirmed);
    }
}

TEST_F(UntrustedReply, CutBodiesAreNeverResults) {
    const std::string kOk = "HTTP/1.1 200 OK\r\n";
    // A folder list cut after its second line would show a folder the account may not have.
    StartPeer({{.replyParts = {kOk + "Content-Length: 60\r\n\r\n1:My Files\t5\n2:Reports\t1"},
                .closeAfter = true}});
    EXPECT_FALSE(queries.GetFolderList(Folder(), resultText));
    EXPECT_FALSE(resultText.has_value());
    EXPECT_EQ(Status(), "Incomplete reply from vellumor.example");

    // A version text cut short could name a release that does not exist.
    StartPeer(
        {{.replyParts = {kOk + "Content-Length: 30\r\n\r\n2.0.1 Versi"}, .closeAfter = true}});
    session.settings.webHost = peer->address();
    VersionInfo version;
    EXPECT_TRUE(
        webHost.FetchVersionFile(version.major, version.minor, version.build, version.note));
    EXPECT_FALSE(version.note.has_value());
    EXPECT_EQ(version.major, 0);
}

}  // namespace
}  // namespace vlm::test

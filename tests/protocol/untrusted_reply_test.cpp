// Replies the client must not take at their word: a presence answer whose header runs past the
// limit (the rest of it must never be read as the next reply), and a reply to an upload that
// does not come from a server that stored the file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "protocol_fixture.h"
#include "support/file_bytes.h"
#include "support/memory_content.h"
#include "support/pattern_bytes.h"
#include "support/sandbox.h"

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
        worker.SetLocalFolder(folder_.path());
        worker.SetSelectedFiles(std::make_unique<SelectedFileNode>("a.txt"));
        worker.quotaLimit = int64_t{1} << 30;
    }

    int32_t NewFiles() const {
        const TransferStatus status = worker.Snapshot();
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

    EXPECT_TRUE(client.TakeFile("a.txt"));
    EXPECT_EQ(NewFiles(), 0);
    EXPECT_EQ(worker.Snapshot().filesFailed, 1);
    EXPECT_EQ(worker.file.conclusionText, "Error: quota exceeded");
}

TEST_F(UntrustedReply, UploadCountsOnlyWithASuccessStatus) {
    const struct {
        const char* reply;
        bool stored;
    } replies[] = {
        {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: OK\r\n\r\n", true},
        {"HTTP/1.0 201 Created\r\n\r\n", true},
        {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 11\r\n\r\nbad gateway", false},
        {"HTTP/1.1 404 Not Found\r\n\r\n", false},
        {"<html>not a reply at all</html>\r\n\r\n", false},
        {"HTTP/1.1 2\r\n\r\n", false},
    };
    for (const auto& r : replies) {
        SCOPED_TRACE(r.reply);
        client.Disconnect();
        worker.file.fileSize = 10;
        worker.Update([](TransferStatus& status) { status.newCount = 0; });
        ConnectTo({{.replyParts = {r.reply}, .closeAfter = true}});
        EXPECT_EQ(client.PutFile(MemoryContent(PatternBytes(10))), r.stored);
        EXPECT_EQ(worker.Snapshot().newCount, r.stored ? 1 : 0);
        if (!r.stored) {
            EXPECT_TRUE(Flag(CServiceClient::FLAG_CLOSE));
            EXPECT_EQ(Status(), "Vellumor Web Server Error");
        }
    }
}

}  // namespace
}  // namespace vlm::test

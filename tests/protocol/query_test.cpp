// The query commands: request bytes of the GET and HEAD queries, and what each command leaves
// from the reply.
#include <string>
#include <vector>

#include "protocol/file_digest.h"
#include "support/protocol_fixture.h"
#include "worker/worker_commands.h"

namespace vlm::test {
namespace {

// Uses ExpectedRequestHead's default host, unlike the proxied form that names one.
std::string GetHead(const std::string& command, const std::string& extraLines) {
    return ExpectedRequestHead("GET", command, extraLines);
}

// The peer reads the request, answers in one part and keeps the connection open, so a later
// exchange can reuse it.
PeerExchange Reply(const std::string& bytes) { return {true, {bytes}, false}; }

class Query : public ProtocolTest {};

// A missing or empty folder id is sent as NO, and the folder-name line appears only when a name is
// given. Each CR and each LF becomes one space, so "My\r\nFiles" is sent as "My  Files" with two
// spaces, and "a\nb" as "a b".
TEST_F(Query, RequestLinesFollowTheFolderAndLogFields) {
    const struct {
        const char* name;
        std::optional<std::string> folderId, folderName, logText;
        std::string lines;
    } cases[] = {
        {"folder id only", "17", std::nullopt, std::nullopt, "X-VLM-BLACMANGE: 17\r\n"},
        {"no folder id sends NO", std::nullopt, std::nullopt, std::nullopt,
         "X-VLM-BLACMANGE: NO\r\n"},
        {"empty folder id sends NO", "", "Work", std::nullopt,
         "X-VLM-BLACMANGE: NO\r\nX-VLM-BIGGLES: Work\r\n"},
        {"line breaks never reach a header", "17", "My\r\nFiles", "a\nb",
         "X-VLM-BLACMANGE: 17\r\nX-VLM-BIGGLES: My  Files\r\nX-VLM-TWOSHEDS: a b\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ConnectTo starts a new peer each round; the Disconnect at the end of the round lets the
        // next ConnectTo begin clean.
        ConnectTo({Reply("HTTP/1.1 200 OK\r\n\r\n")});
        EXPECT_TRUE(queries.RunQuery("TestId", {c.folderId, c.folderName}, c.logText));
        // Expand fills in the peer's address and the expected authentication lines before the
        // comparison.
        EXPECT_EQ(peer->Requests().at(0), Expand(GetHead("TestId", c.lines)));
        client.Disconnect();
    }
}

// Two replies on one connection. The first keeps it open and its X-VLM-LARCH line sets the quota
// limit to 900. The second carries "Connection: close", after which FLAG_CONNECTED is cleared. A
// refusing verdict such as "Bad password" still makes VerifyLogin return true and is stored as the
// conclusion.
TEST_F(Query, VerifyLoginLeavesTheVerdictAndKeepsTheConnectionUnlessClosed) {
    StartPeer({Reply("HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: successful\r\nX-VLM-LARCH: 900,300\r\n"
                     "\r\n"),
               Reply("HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: Bad password\r\n"
                     "Connection: close\r\n\r\n")});
    EXPECT_TRUE(queries.VerifyLogin(Folder()));
    EXPECT_EQ(file.conclusionText, "successful");
    EXPECT_EQ(Status(), "Login Verification Complete");
    EXPECT_EQ(ledger.Quota().limit, 900);
    EXPECT_TRUE(Flag(CServiceClient::FLAG_CONNECTED));
    EXPECT_TRUE(queries.VerifyLogin(Folder()));
    EXPECT_EQ(file.conclusionText, "Bad password");
    EXPECT_FALSE(Flag(CServiceClient::FLAG_CONNECTED));
}

TEST_F(Query, FolderListBodyBecomesTheResultText) {
    // 16 bytes, the two trailing NULs included; the comparison below checks them byte for byte, so
    // the body is not cut at a NUL.
    const std::string body = std::string("0:My Files\t100") + '\0' + '\0';
    StartPeer({Reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n" + body)});
    EXPECT_TRUE(queries.GetFolderList(Folder(), resultText));
    EXPECT_EQ(resultText, body);
    EXPECT_EQ(Status(), "Folder list retrieved from vellumor.example");
}

// Without a Content-Length the result is reset to no value instead of keeping "stale".
TEST_F(Query, ListWithoutBodyLeavesNoResultText) {
    resultText = "stale";
    StartPeer({Reply("HTTP/1.1 200 OK\r\n\r\n")});
    EXPECT_TRUE(queries.GetFolderFileList(Folder(), resultText));
    EXPECT_FALSE(resultText.has_value());
}

// The created folder id is the body up to its first CRLF: "1234\r\nmore\r\n" is 12 bytes and gives
// "1234". A reply with no body, or with an empty first line, fails and leaves the id unset. In
// every case responseBody is left empty afterwards.
TEST_F(Query, CreateFolderTakesTheFirstLineOfTheBody) {
    const struct {
        const char* name;
        std::string reply;
        bool ok;
        std::optional<std::string> id;
    } cases[] = {
        {"id then more lines", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n1234\r\nmore\r\n",
         true, "1234"},
        {"no body", "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: Error: exists\r\n\r\n", false,
         std::nullopt},
        {"empty first line", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\r\n", false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> createdFolderId;
        StartPeer({Reply(c.reply)});
        EXPECT_EQ(queries.CreateFolder(Folder(), createdFolderId), c.ok);
        EXPECT_EQ(createdFolderId, c.id);
        EXPECT_FALSE(file.responseBody.has_value());
        client.Disconnect();
    }
}

// Only a conclusion starting with uppercase "OK," succeeds: "OK,17" gives 17, and "OK," with
// nothing after it gives 0. "ok,3" fails, and the failure status repeats the conclusion.
TEST_F(Query, FolderFileCount) {
    const struct {
        std::string conclusion;
        bool ok;
        int32_t count;
        const char* status;
    } cases[] = {
        {"OK,17", true, 17, "Folder file count retrieved from vellumor.example"},
        {"OK,", true, 0, "Folder file count retrieved from vellumor.example"},
        {"Folder not found", false, 0, "Folder file count retrieve failed Folder not found"},
        {"ok,3", false, 0, "Folder file count retrieve failed ok,3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conclusion);
        // Both counts are set to 5 before every case, so the zero checks below show that the call
        // resets them on success and on failure alike.
        ledger.Update([](TransferStatus& status) {
            status.folderMatchedCount = status.folderUpdatedCount = 5;
        });
        StartPeer({Reply("HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: " + c.conclusion + "\r\n\r\n")});
        // -1 beforehand shows that the count is written as 0 even when the call fails.
        int32_t serverFileCount = -1;
        EXPECT_EQ(queries.GetFolderFileCount(Folder(), serverFileCount), c.ok);
        EXPECT_EQ(serverFileCount, c.count);
        EXPECT_EQ(ledger.Snapshot().folderMatchedCount, 0);
        EXPECT_EQ(ledger.Snapshot().folderUpdatedCount, 0);
        EXPECT_EQ(Status(), c.status);
        client.Disconnect();
    }
}

TEST_F(Query, WriteLogSendsTheTextOnceAndReleasesIt) {
    // The CRLF inside the text becomes two spaces when sent; with the space already before "/data"
    // that makes three.
    std::optional<std::string> logText =
        WriteLogLine(Folder(), "Uploading local folder\r\n /data").text;
    StartPeer({Reply("HTTP/1.1 200 OK\r\n\r\n")});
    EXPECT_TRUE(queries.WriteLog(Folder(), logText));
    // WriteLog consumes the text, so a second call would have nothing to send.
    EXPECT_FALSE(logText.has_value());
    EXPECT_EQ(Status(), "Write Log complete");
    EXPECT_NE(peer->Requests().at(0).find("X-VLM-TWOSHEDS: Uploading local folder   /data\r\n"),
              std::string::npos);
}

TEST_F(Query, FileInfoRequestAndAnswers) {
    // The digest of "abc" in the encoded form that the X-VLM-LUPIN line carries before
    // ",size,id;name".
    const std::string digest = EncodeDigest(Md5Of("abc", 3));
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // A reply without an X-VLM-LUPIN line leaves all three fields as they were. An empty name
    // fails after size and id are already stored, so the file name alone stays "old.doc". An id
    // longer than 15 characters is cut to its first 15. A digest that does not decode to 16 bytes
    // fails before any field changes.
    const struct {
        const char* name;
        std::string fileLine;  // the reply's X-VLM-LUPIN line, empty for none
        bool ok;
        int32_t size;
        std::string id, fileName, status;
        std::string before = "";  // interim replies before the final one
    } cases[] = {
        {"complete description", "X-VLM-LUPIN: " + digest + ",5120,778;Report.doc\r\n", true, 5120,
         "778", "Report.doc", ""},
        {"complete description after interim replies",
         "X-VLM-LUPIN: " + digest + ",5120,778;Report.doc\r\n", true, 5120, "778", "Report.doc", "",
         interim + interim},
        {"no description leaves the fields", "", true, 1, "5", "old.doc", ""},
        {"nothing after the semicolon", "X-VLM-LUPIN: " + digest + ",5120,778;\r\n", false, 5120,
         "778", "old.doc", "Vellumor Web Server Invalid Header Response"},
        {"id cut to 15", "X-VLM-LUPIN: " + digest + ",7,12345678901234567890;n\r\n", true, 7,
         "123456789012345", "n", ""},
        {"digest not 16 bytes", "X-VLM-LUPIN: YWJj,7,9;n\r\n", false, 1, "5", "old.doc",
         "Vellumor Web Server Invalid Header Response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the fields before each case, so the HEAD request built from them is the same
        // every time.
        file.serverFileSize = 1;
        file.serverFileId = "5";
        file.currentFileName = "old.doc";
        ConnectTo({Reply(c.before + "HTTP/1.1 200 OK\r\n" + c.fileLine + "\r\n")});
        // Clears the status so that an expected "" means the query left it untouched.
        ledger.SetStatusText("");
        EXPECT_EQ(queries.RunInfoQuery("FileInfo", Folder()), c.ok);
        EXPECT_EQ(file.serverFileSize, c.size);
        EXPECT_EQ(file.serverFileId, c.id);
        EXPECT_EQ(file.currentFileName, c.fileName);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(peer->Requests().at(0), Expand(ExpectedRequestHead("HEAD", "FileInfo",
                                                                     "X-VLM-BLACMANGE: 17\r\n"
                                                                     "X-VLM-LUPIN: 0,5;\r\n")));
        client.Disconnect();
    }
}

TEST_F(Query, CommandsFailWithoutAConnection) {
    // The connect fails; the prompter's single false answer declines whatever it is asked after
    // that failure.
    session.settings.serverAddress = "127.0.0.1:1";  // nothing listens on port 1
    prompter.SetAnswers({false});
    EXPECT_FALSE(queries.VerifyLogin(Folder()));
    EXPECT_FALSE(queries.GetFolderList(Folder(), resultText));
    std::optional<std::string> createdFolderId;
    EXPECT_FALSE(queries.CreateFolder(Folder(), createdFolderId));
}

}  // namespace
}  // namespace vlm::test

// Malformed requests: a clear error reply, nothing stored, and the server goes on serving.
#include <gtest/gtest.h>

#include "server_test_fixture.h"

namespace vlm::test {
namespace {

using BadInputTest = ServerTest;

// Each is logged with the client's address, even where httplib could not parse the request.
TEST_F(BadInputTest, MalformedRequestsGetAnErrorAndTheServerGoesOn) {
    // Docs is an existing folder of the test account, so each case that reaches the upload fails
    // only on the fault it is named for.
    const std::string docs = std::to_string(FolderId("Docs"));
    // The from field defaults to loopback. Only the unknown-version case connects from
    // kOtherClient, so the log check must find the address the request really came from. In the
    // other-script case, "rereza2" begins at offset 13 of "GET /scripts/rereza2.dll", so
    // replace(13, 7, ...) swaps just those seven characters for "rereza3".
    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* from = "127.0.0.1";
    } const cases[] = {
        {"not HTTP", "HELLO THERE\r\n\r\n", 400},
        {"unknown HTTP version", "GET /scripts/rereza2.dll?TestId HTTP/9.9\r\n\r\n", 400,
         kOtherClient},
        {"unknown method", "BREW /scripts/rereza2.dll?TestId HTTP/1.1\r\n\r\n", 400},
        {"other script", ScriptHead("GET", "TestId", "").replace(13, 7, "rereza3"), 404},
        {"no query", ScriptHead("GET", "", ""), 400},
        {"bad escape in name",
         ScriptHead(
             "HEAD", "a%G1.txt",
             HeaderLine(kFileHeader, DigestOf("x") + ",1") + HeaderLine(kFolderIdHeader, docs)),
         400},
        {"presence without digest",
         ScriptHead("HEAD", "a.txt",
                    HeaderLine(kFileHeader, "12") + HeaderLine(kFolderIdHeader, docs)),
         400},
        {"presence with short digest",
         ScriptHead("HEAD", "a.txt",
                    HeaderLine(kFileHeader, "YWJj,3") + HeaderLine(kFolderIdHeader, docs)),
         400},
        {"restart without id",
         ScriptHead("PUT", "a.txt",
                    HeaderLine(kContentLengthHeader, "3") + HeaderLine(kFolderIdHeader, docs) +
                        HeaderLine(kRestartHeader, "1")) +
             "abc",
         400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log marker for this case's client; the spaces on both sides keep one address from
        // matching inside a longer one.
        const std::string logged = " upload " + std::string(c.from) + " ";
        // Counted before sending, because earlier cases from the same address already left entries
        // of their own.
        const size_t before = Count(server.Log(), logged);
        RawHttpConnection connection(server.uploadPort(), c.from);
        ASSERT_TRUE(connection.Send(c.request));
        const auto reply = connection.ReadReply(false);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, c.status);
        // value_or turns a missing conclusion into an empty string, which fails the comparison
        // instead of throwing; only the first five characters are compared, so any Error message
        // passes.
        EXPECT_EQ(reply->Field(kConclusionHeader).value_or("").substr(0, 5), "Error");
        EXPECT_EQ(reply->Field("Connection"), "close");
        // Logging may trail the reply, hence the wait; requiring exactly one more entry also fails
        // a request that was logged twice.
        EXPECT_TRUE(WaitFor([&] { return Count(server.Log(), logged) == before + 1; }))
            << server.Log();
    }
    // The a.txt cases sent HEAD and PUT against Docs, and none of them may leave a stored file.
    EXPECT_FALSE(Stored("a.txt").has_value());
    EXPECT_EQ(Query("TestId", 0).Field(kConclusionHeader), "successful login");
}

// A body that can't be believed is refused unread, and the connection ends, since what follows
// can't be told apart from the next request.
TEST_F(BadInputTest, AbsurdBodyLengthsAreRefusedUnread) {
    const std::string docs = std::to_string(FolderId("Docs"));
    // The first six give no single non-negative length (absent, negative, trailing letters, beyond
    // 64 bits, two differing values, chunked) and get 411; the last two parse but are too large
    // and get 413, 2147483648 being 2^31.
    struct Case {
        std::string lengthLines;
        int status;
    } const cases[] = {
        {"", 411},
        {HeaderLine(kContentLengthHeader, "-5"), 411},
        {HeaderLine(kContentLengthHeader, "12abc"), 411},
        {HeaderLine(kContentLengthHeader, "99999999999999999999999"), 411},
        {HeaderLine(kContentLengthHeader, "5") + HeaderLine(kContentLengthHeader, "6"), 411},
        {HeaderLine("Transfer-Encoding", "chunked"), 411},
        {HeaderLine(kContentLengthHeader, "2147483648"), 413},
        {HeaderLine(kContentLengthHeader, "9000000000000000000"), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lengthLines);
        RawHttpConnection connection(server.uploadPort());
        // Five body bytes follow the head in the same send, so the server has them at hand yet
        // must refuse without reading them.
        ASSERT_TRUE(connection.Send(
            ScriptHead("PUT", "huge.bin", c.lengthLines + HeaderLine(kFolderIdHeader, docs)) +
            "hello"));
        const auto reply = connection.ReadReply();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->Field(kConclusionHeader).value_or("").substr(0, 5), "Error");
        EXPECT_TRUE(connection.WaitForClose());
    }
    EXPECT_FALSE(Stored("huge.bin").has_value());
    EXPECT_FALSE(server.PartialCopySize(kLogin, "Docs", "huge.bin").has_value());
}

// SIGTERM while an upload is half way: the server ends at once, keeps what arrived, and exits 0.
class ShutdownTest : public ServerTest {
protected:
    // The standard options plus --interim-continue 1; the test waits for an interim 100 reply
    // before the body is complete.
    ShutdownTest() : ServerTest(WithInterim()) {}
    static ServerProcessOptions WithInterim() {
        auto options = StandardOptions();
        options.extraArgs = {"--interim-continue", "1"};
        return options;
    }
};

TEST_F(ShutdownTest, SigtermEndsCleanlyAndKeepsAnUploadInProgress) {
    const std::string content = PatternBytes(10000);
    RawHttpConnection connection(server.uploadPort());
    const std::string request = PutRequest("half.bin", content, FolderId("Docs"));
    // Everything but the last 6000 bytes, since the request ends with its content: the head and
    // 4000 of the 10000 content bytes.
    ASSERT_TRUE(connection.Send(request.substr(0, request.size() - 6000)));
    // The interim reply shows that the upload is being received.
    const auto interim = connection.ReadReply(false);
    ASSERT_TRUE(interim.has_value());
    ASSERT_EQ(interim->status, 100);

    EXPECT_EQ(server.Stop(), 0);
    EXPECT_TRUE(connection.WaitForClose());
    // The partial copy holds exactly the 4000 bytes that arrived before the stop.
    EXPECT_EQ(server.PartialCopySize(kLogin, "Docs", "half.bin"), 4000);
    EXPECT_NE(server.Log().find("stopped"), std::string::npos);
}

}  // namespace
}  // namespace vlm::test

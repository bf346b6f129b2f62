// The test switches: interim replies, delayed replies, "Connection: close", cut uploads.
#include <gtest/gtest.h>

#include "server_test_fixture.h"

namespace vlm::test {
namespace {

// Every PUT and HEAD on this server gets two 100 Continue replies before its final reply, and
// replies are delayed by 50 ms.
class InterimTest : public ServerTest {
protected:
    InterimTest() : ServerTest(WithSwitches()) {}
    static ServerProcessOptions WithSwitches() {
        auto options = StandardOptions();
        options.extraArgs = {"--interim-continue", "2", "--delay-ms", "50"};
        return options;
    }
};

TEST_F(InterimTest, InterimRepliesPrecedeTheFinalReplyOfPutAndHead) {
    const int64_t docs = FolderId("Docs");
    // The same exchange is checked first as a PUT with its body, then as a HEAD presence test that
    // carries the digest of "abc", its size 3, and the folder.
    for (const bool head : {false, true}) {
        SCOPED_TRACE(head ? "HEAD" : "PUT");
        RawHttpConnection connection(server.uploadPort());
        ASSERT_TRUE(
            connection.Send(head ? ScriptHead("HEAD", "x.txt",
                                              HeaderLine(kFileHeader, DigestOf("abc") + ",3") +
                                                  HeaderLine(kFolderIdHeader, std::to_string(docs)))
                                 : PutRequest("x.txt", "abc", docs)));
        // The two interim replies match --interim-continue 2, and each one is only a status line
        // and a blank line; the third read is the final reply.
        for (int i = 0; i < 2; ++i) {
            const auto interim = connection.ReadReply(false);
            ASSERT_TRUE(interim.has_value());
            EXPECT_EQ(interim->header, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        const auto final = connection.ReadReply(false);
        ASSERT_TRUE(final.has_value());
        EXPECT_EQ(final->status, 200);
        // The HEAD pass concludes ItsHere because the PUT pass before it stored x.txt with the
        // same content.
        EXPECT_EQ(final->Field(kConclusionHeader), head ? "ItsHere" : "OK");
    }
    // Queries don't get interim replies.
    EXPECT_EQ(Query("TestId", docs).status, 200);
}

using SwitchControlTest = ServerTest;

// The switch is changed on the running server: the first block expects the close, and the second
// expects the connection to be kept alive.
TEST_F(SwitchControlTest, ConnectionCloseCanBeTurnedOnAndOffWhileServing) {
    const std::string request = ScriptHead("GET", "TestId", HeaderLine(kFolderIdHeader, "NO"));
    ASSERT_TRUE(server.SetSwitches("connection-close=1"));
    {
        RawHttpConnection connection(server.uploadPort());
        connection.Send(request);
        const auto reply = connection.ReadReply();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->Field("Connection"), "close");
        // The test expects the server to end the connection after the reply, not only to announce
        // that it will.
        EXPECT_TRUE(connection.WaitForClose());
    }
    ASSERT_TRUE(server.SetSwitches("connection-close=0"));
    RawHttpConnection connection(server.uploadPort());
    for (int i = 0; i < 3; ++i) {  // one kept-alive connection serves request after request
        ASSERT_TRUE(connection.Send(request));
        const auto reply = connection.ReadReply();
        ASSERT_TRUE(reply.has_value());
        // With the switch off, no Connection field is sent at all.
        EXPECT_FALSE(reply->Field("Connection").has_value());
        EXPECT_EQ(reply->Field(kConclusionHeader), "successful login");
    }
}

TEST_F(SwitchControlTest, CutCountLimitsHowManyUploadsAreCut) {
    const int64_t docs = FolderId("Docs");
    // reset first clears every earlier switch; from then on, uploads are cut after 100 body bytes,
    // for one upload only.
    ASSERT_TRUE(server.SetSwitches("reset&cut-put-after=100&cut-put-count=1"));
    {
        RawHttpConnection connection(server.uploadPort());
        connection.Send(PutRequest("first.bin", PatternBytes(500), docs));
        // The cut drops the connection without any reply.
        EXPECT_FALSE(connection.ReadReply().has_value());
    }
    // The count of one is used up, so the same upload on a new connection is stored whole.
    EXPECT_EQ(Put("second.bin", PatternBytes(500), docs).Field(kConclusionHeader), "OK");
    // A body no longer than the cut point is not cut.
    ASSERT_TRUE(server.SetSwitches("cut-put-after=500&cut-put-count=-1"));
    EXPECT_EQ(Put("third.bin", PatternBytes(500), docs).Field(kConclusionHeader), "OK");
    // The first upload's 100-byte partial copy outlives the later switch changes and uploads.
    EXPECT_EQ(server.PartialCopySize(kLogin, "Docs", "first.bin"), 100);
}

TEST_F(SwitchControlTest, BadSwitchesAreRefused) {
    // A word where a number is expected, a word where 0 or 1 is expected, a negative cut point,
    // and a switch name the server does not know.
    for (const char* query :
         {"delay-ms=soon", "connection-close=yes", "cut-put-after=-2", "explode=1"}) {
        SCOPED_TRACE(query);
        EXPECT_FALSE(server.SetSwitches(query));
    }
    // After the refused queries, the switch control still accepts a plain reset.
    EXPECT_TRUE(server.SetSwitches("reset"));
}

// The web host serves its two files from the web root, and nothing else.
TEST_F(SwitchControlTest, WebHostServesTheVersionAndHelpFilesOnly) {
    // A 70000-byte body must come back byte for byte.
    const std::string help = PatternBytes(70000);
    server.PutWebFile("version.txt", "1.0.2 A newer release is out.\r\n");
    server.PutWebFile("vellumhelp-1.0.1.chm", help);
    // secret.txt sits in the same web root but is not one of the two files, so every path to it
    // below must give 404.
    server.PutWebFile("secret.txt", "not for the web");
    // Each request uses a fresh connection to the web port; a missing reply becomes a default
    // RawReply, so the checks fail instead of the test stopping.
    auto get = [&](const std::string& path) {
        RawHttpConnection connection(server.webPort());
        connection.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        std::string(kUserAgentLine) + "\r\n\r\n");
        return connection.ReadReply().value_or(RawReply{});
    };
    const auto version = get("/uploadmanager/version.txt");
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(version.body, "1.0.2 A newer release is out.\r\n");
    EXPECT_EQ(get("/uploadmanager/vellumhelp-1.0.1.chm").body, help);
    // The secret is requested by its own name, through a dot-dot path, through the same path
    // percent-encoded, outside the /uploadmanager/ prefix, and the bare root is requested too.
    for (const char* path : {"/uploadmanager/secret.txt", "/uploadmanager/../web/secret.txt",
                             "/uploadmanager/%2E%2E%2Fsecret.txt", "/secret.txt", "/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(get(path).status, 404);
    }
}

}  // namespace
}  // namespace vlm::test

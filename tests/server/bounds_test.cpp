// The bounds that keep vlm-server serving under hostile load: request bodies it never asked for,
// request heads that never end, more connections than it holds, uploads refused before their
// body, uploads of one account that together would exceed its quota, a failure after the reply
// was decided.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/http_listener.h"
#include "server_test_fixture.h"
#include "support/peak_memory.h"

namespace vlm::test {
namespace {

constexpr char kOtherClient[] = "127.0.0.2";

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Sends a body of up to `limit` bytes after the head, in a thread of its own, until the server
// ends the connection; what the server does with it shows in its reply and its memory.
class BodyPusher {
public:
    BodyPusher(RawHttpConnection& connection, size_t limit)
        : thread_([&connection, limit] {
              const std::string chunk(1 << 20, 'x');
              for (size_t sent = 0; sent < limit && connection.Send(chunk); sent += chunk.size()) {
              }
          }) {}
    ~BodyPusher() { thread_.join(); }

private:
    std::thread thread_;
};

class BoundsTest : public ServerTest {
protected:
    explicit BoundsTest(std::vector<std::string> args = {}) : ServerTest(WithArgs(std::move(args))) {}
    static ServerProcessOptions WithArgs(std::vector<std::string> args) {
        auto options = StandardOptions();
        options.extraArgs = std::move(args);
        return options;
    }
};

TEST_F(BoundsTest, BodiesOutsideTheUploadAreRefusedBeforeTheyAreRead) {
    const int64_t before = PeakMemoryKiB(server.pid());
    const std::string huge = HeaderLine(kContentLengthHeader, "268435456");
    struct Case {
        const char* what;
        uint16_t port;
        std::string head;
    } const cases[] = {
        {"POST to the script", server.uploadPort(),
         "POST /scripts/rereza2.dll?TestId HTTP/1.1\r\nHost: 127.0.0.1\r\n" + huge + "\r\n"},
        {"logged-in GET with a body", server.uploadPort(), ScriptHead("GET", "TestId", huge)},
        {"chunked DELETE", server.uploadPort(),
         "DELETE /scripts/rereza2.dll HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
         "chunked\r\n\r\n"},
        {"POST that expects 100-continue", server.uploadPort(),
         "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n" + huge + "\r\n"},
        {"POST to the web host", server.webPort(),
         "POST /uploadmanager/version.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + huge + "\r\n"},
        {"PUT to the web host", server.webPort(),
         "PUT /scripts/rereza2.dll?a.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n" + huge + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpConnection connection(c.port);
        ASSERT_TRUE(connection.Send(c.head));
        const BodyPusher pusher(connection, 64 << 20);
        const auto reply = connection.ReadReply(false);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, 413);
        EXPECT_EQ(reply->Field(kConclusionHeader).value_or("").substr(0, 5), "Error");
        EXPECT_EQ(reply->Field("Connection"), "close");
        EXPECT_TRUE(connection.WaitForClose());
    }
    // Buffering any one of the bodies would have cost 64 MiB.
    EXPECT_LT(PeakMemoryKiB(server.pid()) - before, 16 * 1024);
    EXPECT_EQ(Query("TestId", 0).Field(kConclusionHeader), "successful login");
}

// Every refusal that needs no body comes at once, however much body is announced and however
// slowly it comes, and the connection ends.
TEST_F(BoundsTest, AnUploadRefusedBeforeItsBodyIsAnsweredAtOnceAndClosed) {
    const std::string docs = std::to_string(FolderId("Docs"));
    const std::string length = HeaderLine(kContentLengthHeader, "1000000000");
    struct Case {
        const char* what;
        std::string head;
        int status;
    } const cases[] = {
        {"wrong password",
         ScriptHead("PUT", "a.bin", length + HeaderLine(kFolderIdHeader, docs), kLogin, "wrong"),
         401},
        {"view-only folder",
         ScriptHead("PUT", "a.bin",
                    length + HeaderLine(kFolderIdHeader, std::to_string(FolderId("Shared")))),
         403},
        {"bad name", ScriptHead("PUT", "a%0D.bin", length + HeaderLine(kFolderIdHeader, docs)),
         400},
        {"over the quota", ScriptHead("PUT", "a.bin", length + HeaderLine(kFolderIdHeader, docs)),
         413},
        {"restart without a partial copy",
         ScriptHead(
             "PUT", "a.bin",
             length + HeaderLine(kFolderIdHeader, docs) + HeaderLine(kRestartHeader, "10,5;")),
         409},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpConnection connection(server.uploadPort());
        // The first trickle of the body; the rest never comes.
        ASSERT_TRUE(connection.Send(c.head + "0123456789"));
        const auto reply = connection.ReadReply(false);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->Field("Connection"), "close");
        EXPECT_TRUE(connection.WaitForClose());
    }
    EXPECT_FALSE(Stored("a.bin").has_value());
    EXPECT_FALSE(server.PartialCopySize(kLogin, "Docs", "a.bin").has_value());
}

class HeadDeadlineTest : public BoundsTest {
protected:
    HeadDeadlineTest() : BoundsTest({"--head-timeout", "1"}) {}
};

// httplib alone waits for each receive on its own, so a head that never ends held a thread for
// ever. Each of these ends at the deadline with a refusal, all at the same time.
TEST_F(HeadDeadlineTest, HeadsThatNeverEndAreCutAtTheDeadline) {
    const std::string head = ScriptHead("GET", "TestId", "");
    struct Case {
        const char* what;
        std::string sent;
        bool trickle;  // then one more byte every 100 ms
        int status;
    } const cases[] = {
        {"nothing at all", "", false, 408},
        {"half a head", head.substr(0, head.size() / 2), false, 408},
        {"a head trickled byte by byte", "G", true, 408},
        {"an endless header line", "GET / HTTP/1.1\r\nX-Long: " + std::string(100000, 'a'), false,
         431},
    };
    std::vector<std::unique_ptr<RawHttpConnection>> connections;
    for (const auto& c : cases) {
        connections.push_back(std::make_unique<RawHttpConnection>(server.uploadPort()));
        ASSERT_TRUE(connections.back()->Send(c.sent));
    }
    struct Trickler {
        std::atomic<bool> answered{false};
        std::thread thread;
        ~Trickler() {
            answered = true;
            thread.join();
        }
    } trickler;
    trickler.thread = std::thread([&] {
        for (size_t i = 0; !trickler.answered; ++i) {
            for (size_t k = 0; k < std::size(cases); ++k) {
                if (cases[k].trickle) connections[k]->Send(head.substr(1 + i % 10, 1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].what);
        const auto reply = connections[k]->ReadReply(false);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, cases[k].status);
        EXPECT_EQ(reply->Field("Connection"), "close");
        EXPECT_TRUE(connections[k]->WaitForClose());
    }
    EXPECT_EQ(Query("TestId", 0).Field(kConclusionHeader), "successful login");
}

class ConnectionLimitTest : public BoundsTest {
protected:
    ConnectionLimitTest() : BoundsTest({"--head-timeout", "3", "--max-per-address", "8"}) {}
};

// Slow heads from one client take that client's share, never the server: another client is
// answered while they wait, and the ones over the share are refused at once.
TEST_F(ConnectionLimitTest, SlowHeadsFromOneClientDoNotStarveAnother) {
    const std::string head = ScriptHead("GET", "TestId", "");
    std::vector<std::unique_ptr<RawHttpConnection>> slow;
    for (int i = 0; i < 24; ++i) {
        slow.push_back(std::make_unique<RawHttpConnection>(server.uploadPort(), kOtherClient));
        ASSERT_TRUE(slow.back()->Send(head.substr(0, head.size() / 2)));
    }
    EXPECT_EQ(Query("TestId", 0).Field(kConclusionHeader), "successful login");

    std::map<int, int> statuses;
    for (auto& connection : slow) {
        const auto reply = connection->ReadReply(false);
        ASSERT_TRUE(reply.has_value());
        ++statuses[reply->status];
        EXPECT_EQ(reply->Field("Connection"), "close");
    }
    EXPECT_EQ(statuses, (std::map<int, int>{{408, 8}, {503, 16}}));
}

class IdleConnectionTest : public BoundsTest {
protected:
    IdleConnectionTest() : BoundsTest({"--max-per-address", "2", "--head-timeout", "1"}) {}
};

// A kept-alive connection waiting for its next request is not cut for its idleness alone, but
// it gives way to a new connection when the client's share is full.
TEST_F(IdleConnectionTest, AnIdleConnectionMakesRoomForANewOne) {
    const std::string testId = ScriptHead("GET", "TestId", "");
    RawHttpConnection first(server.uploadPort());
    RawHttpConnection second(server.uploadPort());
    for (auto* connection : {&first, &second}) {
        ASSERT_TRUE(connection->Send(testId));
        ASSERT_TRUE(connection->ReadReply().has_value());
    }
    // Both are idle once their replies are out; then a new connection gets in.
    EXPECT_TRUE(WaitFor([&] {
        RawHttpConnection third(server.uploadPort());
        const auto reply = third.Send(testId) ? third.ReadReply() : std::nullopt;
        return reply && reply->status == 200;
    }));
    // One of them made room, the other still serves.
    std::map<int, int> kept;
    for (auto* connection : {&first, &second}) {
        const auto reply = connection->Send(testId) ? connection->ReadReply() : std::nullopt;
        ++kept[reply ? reply->status : 0];
    }
    EXPECT_EQ(kept, (std::map<int, int>{{0, 1}, {200, 1}}));
}

// Three connections busy with their heads: two take the share, the third is refused at once, and
// the two are never closed for it (they end at the head deadline).
TEST_F(IdleConnectionTest, ABusyConnectionDoesNotMakeRoom) {
    const std::string testId = ScriptHead("GET", "TestId", "");
    std::map<int, int> statuses;
    RawHttpConnection busyA(server.uploadPort());
    RawHttpConnection busyB(server.uploadPort());
    RawHttpConnection busyC(server.uploadPort());
    for (auto* connection : {&busyA, &busyB, &busyC}) {
        connection->Send(testId.substr(0, 40));  // fails on the refused one, which has ended
    }
    for (auto* connection : {&busyA, &busyB, &busyC}) {
        const auto reply = connection->ReadReply();
        ++statuses[reply ? reply->status : 0];
    }
    EXPECT_EQ(statuses, (std::map<int, int>{{408, 2}, {503, 1}}));
}

class QuotaReservationTest : public ServerTest {
protected:
    QuotaReservationTest() : ServerTest(StandardOptions(10000)) {}
};

// Each of the two fits the quota alone; while the first is in progress its space is held, so the
// second is refused at once, and once it is stored only what is left can be used.
TEST_F(QuotaReservationTest, UploadsInProgressTogetherStayWithinTheQuota) {
    const int64_t docs = FolderId("Docs");
    const std::string first = Pattern(6000), second = Pattern(6000, 'z');
    RawHttpConnection inProgress(server.uploadPort());
    const std::string request = PutRequest("first.bin", first, docs);
    ASSERT_TRUE(inProgress.Send(request.substr(0, request.size() - 3000)));
    ASSERT_TRUE(WaitFor([&] { return BlobCount() == 1; }));

    const auto refused = Put("second.bin", second, docs);
    EXPECT_EQ(refused.Field(kConclusionHeader), "Error: quota exceeded");
    EXPECT_EQ(refused.Field(kQuotaHeader), "10000,0");

    ASSERT_TRUE(inProgress.Send(request.substr(request.size() - 3000)));
    const auto stored = inProgress.ReadReply();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Field(kConclusionHeader), "OK");
    EXPECT_EQ(stored->Field(kQuotaHeader), "10000,6000");
    EXPECT_EQ(Put("second.bin", second, docs).Field(kConclusionHeader), "Error: quota exceeded");
    EXPECT_EQ(Put("second.bin", second.substr(0, 4000), docs).Field(kQuotaHeader), "10000,10000");
}

// A request that fails after it reached its conclusion gets one answer: the failure.
TEST(OneAnswerTest, AFailureAfterTheConclusionReplacesIt) {
    server::TestSwitches switches(server::SwitchSettings{});
    server::HttpListener listener("test", switches, server::ListenerSettings{});
    listener.Http().Get("/late-failure", [](const httplib::Request&, httplib::Response& response) {
        response.set_header(kConclusionHeader, "OK");
        response.set_content("42\r\n", "application/octet-stream");
        throw std::runtime_error("the quota could not be read");
    });
    const auto port = listener.Bind("127.0.0.1", 0);
    ASSERT_TRUE(port.has_value());
    listener.Start([] { ADD_FAILURE() << "the listener ended by itself"; });

    RawHttpConnection connection(static_cast<uint16_t>(*port));
    ASSERT_TRUE(connection.Send("GET /late-failure HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto reply = connection.ReadReply(false);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(Count(reply->header, std::string(kConclusionHeader) + ":"), 1u) << reply->header;
    EXPECT_EQ(reply->Field(kConclusionHeader), "Error: server failure");
    EXPECT_EQ(reply->Field(kContentLengthHeader), std::nullopt);
    EXPECT_EQ(reply->Field("Connection"), "close");
    EXPECT_TRUE(connection.WaitForClose());
    listener.Stop();
}

}  // namespace
}  // namespace vlm::test

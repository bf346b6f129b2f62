// The bounds that keep vlm-server serving under hostile load: request bodies it never asked for,
// request heads that never end, more connections than it holds (from one IPv4 address or one
// IPv6 network), uploads refused before their body, uploads of one account that together would
// exceed its quota, a failure after the reply was decided.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/http/http_listener.h"
#include "server/server_command_line.h"
#include "server/server_runner.h"
#include "server_test_fixture.h"
#include "support/peak_memory.h"

namespace vlm::test {
namespace {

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
    explicit BoundsTest(std::vector<std::string> args = {})
        : ServerTest(WithArgs(std::move(args))) {}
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

// The kernel's struct in6_ifreq: its header (linux/ipv6.h) clashes with netinet/in.h.
struct Ipv6AddressRequest {
    in6_addr address;
    uint32_t prefixLength;
    int interfaceIndex;
};

// Runs `body` on a thread of its own in a network namespace of its own (which takes root), whose
// loopback interface is up with `addresses` (IPv6) besides 127.0.0.0/8 and ::1; a server the body
// starts runs in it too, and nothing of it is seen outside. Why it could not, or nullopt.
std::optional<std::string> RunInOwnNetwork(const std::vector<const char*>& addresses,
                                           const std::function<void()>& body) {
    std::optional<std::string> problem;
    std::thread thread([&] {
        const auto failed = [&](const std::string& what) {
            problem = what + ": " + std::strerror(errno);
        };
        // A network namespace is the thread's own, and what it starts inherits it.
        if (::unshare(CLONE_NEWNET) != 0) return failed("cannot make a network namespace");
        const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq loopback{};
        std::strcpy(loopback.ifr_name, "lo");
        if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &loopback) != 0) {
            return failed("cannot reach the loopback interface");
        }
        loopback.ifr_flags |= IFF_UP;
        if (::ioctl(fd, SIOCSIFFLAGS, &loopback) != 0) return failed("cannot bring loopback up");
        for (const char* address : addresses) {
            Ipv6AddressRequest request{{}, 128, static_cast<int>(::if_nametoindex("lo"))};
            ::inet_pton(AF_INET6, address, &request.address);
            if (::ioctl(fd, SIOCSIFADDR, &request) != 0) {
                return failed(std::string("cannot give loopback ") + address);
            }
        }
        ::close(fd);
        body();
    });
    thread.join();
    return problem;
}

// A host is given a whole /64: every address of it takes from one share, while an IPv4 client
// on a listener that takes both (seen as an IPv4-mapped address) keeps its own share.
TEST(PerAddressShareTest, OneIpv6NetworkSharesOneShareAndIpv4ClientsKeepTheirs) {
    const auto problem = RunInOwnNetwork(
        {"2001:db8:0:1::a", "2001:db8:0:1::b", "2001:db8:0:1::c", "2001:db8:0:2::a"}, [] {
            ServerProcess server(ServerProcessOptions{
                {{kLogin, kPassword, std::nullopt}},
                {},
                {"--listen", "::", "--max-per-address", "2", "--head-timeout", "5"}});
            // Silent connections that take the two shares.
            const struct {
                const char* from;
                const char* to;
            } silent[] = {{"2001:db8:0:1::a", "::1"},
                          {"2001:db8:0:1::b", "::1"},
                          {kOtherClient, "127.0.0.1"},
                          {kOtherClient, "127.0.0.1"}};
            std::vector<std::unique_ptr<RawHttpConnection>> holding;
            for (const auto& s : silent) {
                holding.push_back(
                    std::make_unique<RawHttpConnection>(server.uploadPort(), s.from, s.to));
            }
            const struct {
                const char* what;
                const char* from;
                const char* to;
                int status;
            } probes[] = {
                {"another address of the same /64", "2001:db8:0:1::c", "::1", 503},
                {"an address of another /64", "2001:db8:0:2::a", "::1", 200},
                {"the same IPv4 address", kOtherClient, "127.0.0.1", 503},
                {"another IPv4 address", "127.0.0.3", "127.0.0.1", 200},
            };
            for (const auto& probe : probes) {
                SCOPED_TRACE(probe.what);
                RawHttpConnection connection(server.uploadPort(), probe.from, probe.to);
                connection.Send(ScriptHead("GET", "TestId", ""));  // fails on a refused one
                const auto reply = connection.ReadReply();
                ASSERT_TRUE(reply.has_value());
                EXPECT_EQ(reply->status, probe.status);
            }
        });
    if (problem) GTEST_SKIP() << "no network of its own for the test: " << *problem;
}

class QuotaReservationTest : public ServerTest {
protected:
    QuotaReservationTest() : ServerTest(StandardOptions(10000)) {}
};

// Each of the two fits the quota alone; while the first is in progress its space is held, so the
// second is refused at once, and once it is stored only what is left can be used.
TEST_F(QuotaReservationTest, UploadsInProgressTogetherStayWithinTheQuota) {
    const int64_t docs = FolderId("Docs");
    const std::string first = PatternBytes(6000), second = PatternBytes(6000, 'z');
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

namespace vlm::test {
namespace {

// This process may open no descriptor numbered `limit` or above while the object lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const rlimit lowered{limit, saved_.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
            throw std::runtime_error("cannot lower the open file limit");
        }
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// The lowest free descriptor number: every one below it is open.
int LowestFreeDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto total = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return total(usage.ru_utime) + total(usage.ru_stime);
}

// Out of file descriptors, a listener can take no connection: one that comes is refused at once
// rather than left unanswered in the queue, the listener waits meanwhile rather than trying
// again and again, and once descriptors are free it serves as before.
TEST(DescriptorLimitTest, AConnectionBeyondTheOpenFileLimitIsRefusedAtOnce) {
    server::TestSwitches switches(server::SwitchSettings{});
    server::HttpListener listener("test", switches, server::ListenerSettings{});
    listener.Http().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    const auto port = listener.Bind("127.0.0.1", 0);
    ASSERT_TRUE(port.has_value());
    listener.Start([] { ADD_FAILURE() << "the listener ended by itself"; });
    const std::string request = "GET /ok HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto later = [&] {
        return std::make_unique<RawHttpConnection>(static_cast<uint16_t>(*port), nullptr,
                                                   "127.0.0.1",
                                                   RawHttpConnection::Connecting::kLater);
    };
    auto first = later();
    auto second = later();
    {
        // No descriptor left to open, but the one a blocked accept may already hold: the first
        // connection may take that, the second finds none.
        const DescriptorLimit limit(static_cast<rlim_t>(LowestFreeDescriptor()));
        first->Connect();
        first->Send(request);  // may fail: the connection can be refused first
        ASSERT_TRUE(first->ReadReply().has_value());
        second->Connect();
        second->Send(request);
        const auto reply = second->ReadReply(false);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, 503);
        EXPECT_TRUE(second->WaitForClose());

        const auto before = ProcessCpuTime();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_LT(ProcessCpuTime() - before, std::chrono::milliseconds(250));
    }
    RawHttpConnection served(static_cast<uint16_t>(*port));
    ASSERT_TRUE(served.Send(request));
    const auto reply = served.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
    listener.Stop();
}

// The soft limit of open files of a process, from /proc.
int64_t SoftOpenFileLimit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) == 0) return std::stoll(line.substr(26));
    }
    ADD_FAILURE() << "no open file limit for process " << pid;
    return 0;
}

// Started with a limit of open files too low for its connection limits, the server raises it;
// the systemd unit allows what the largest connection limit takes.
TEST(DescriptorLimitTest, TheServerAndItsUnitAllowWhatTheConnectionLimitsTake) {
    constexpr int kLargest = 400;
    std::string error;
    EXPECT_FALSE(
        server::ParseServerCommandLine({"--max-connections", std::to_string(kLargest + 1)}, error)
            .has_value());
    std::optional<ServerProcess> server;
    {
        const DescriptorLimit low(256);
        server.emplace(
            ServerProcessOptions{{}, {}, {"--max-connections", std::to_string(kLargest)}});
    }
    EXPECT_EQ(SoftOpenFileLimit(server->pid()), server::DescriptorsNeeded(kLargest));

    std::ifstream unit(VLM_SYSTEMD_UNIT);
    std::string text((std::istreambuf_iterator<char>(unit)), std::istreambuf_iterator<char>());
    const size_t at = text.find("\nLimitNOFILE=");
    ASSERT_NE(at, std::string::npos) << VLM_SYSTEMD_UNIT;
    EXPECT_GE(std::stoll(text.substr(at + 13)), server::DescriptorsNeeded(kLargest));
}

}  // namespace
}  // namespace vlm::test

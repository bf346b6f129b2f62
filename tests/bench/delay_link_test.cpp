#include "delay_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/loopback_socket.h"
#include "support/pattern_bytes.h"
#include "support/refusing_port.h"

namespace vlm::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::UniqueSocket;
using test::PatternBytes;
using test::SendAll;

UniqueSocket Connect(uint16_t port) { return test::ConnectTo("127.0.0.1", port); }

// Reads until the peer closes its side or nothing comes for five seconds.
std::string ReadToEnd(int fd) {
    std::string all;
    char buffer[65536];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 5000) <= 0) return all + "<no end>";
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return all;
        all.append(buffer, static_cast<size_t>(n));
    }
}

// A server that takes one connection, reads it to its end and sends every byte back.
class EchoOnce {
public:
    EchoOnce()
        : thread_([this] {
              if (!listener_.WaitForConnection(10s)) return;
              const UniqueSocket connection = listener_.Accept();
              SendAll(connection.Get(), ReadToEnd(connection.Get()));
          }) {}
    ~EchoOnce() { thread_.join(); }
    uint16_t port() const { return listener_.port(); }

private:
    test::LoopbackListener listener_{1};
    std::thread thread_;
};

// Every byte crosses both ways in order, the client's half-close reaches the server and the
// server's close the client, and the link takes at least the time its shape says (a lower
// bound only: a loaded machine may take longer).
TEST(DelayLink, ForwardsEveryByteBothWaysNoSoonerThanTheLinkAllows) {
    struct Case {
        const char* name;
        LinkShape shape;
        size_t bytes;
        std::chrono::milliseconds atLeast;
    };
    const Case cases[] = {
        {"plain", {0ms, 0}, 3 << 20, 0ms},
        {"delayed", {40ms, 0}, 3 << 20, 80ms},  // one way in, one way out
        // 1 MiB each way at 40 Mbit/s: 210 ms on each line, one after the other.
        {"paced", {0ms, 40}, 1 << 20, 400ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EchoOnce server;
        DelayLink link(0, "127.0.0.1", server.port(), c.shape);
        const std::string sent = PatternBytes(c.bytes);
        const auto start = Clock::now();
        const UniqueSocket fd = Connect(link.port());
        std::thread sender([&] {
            EXPECT_TRUE(SendAll(fd.Get(), sent));
            ::shutdown(fd.Get(), SHUT_WR);
        });
        const std::string echoed = ReadToEnd(fd.Get());
        sender.join();
        const auto took = Clock::now() - start;
        EXPECT_EQ(echoed.size(), sent.size());
        EXPECT_TRUE(echoed == sent);
        EXPECT_GE(took, c.atLeast);
    }
}

TEST(DelayLink, AServerThatRefusesClosesTheClientsConnection) {
    const test::RefusingPort refusing;
    DelayLink link(0, "127.0.0.1", refusing.port(), {10ms, 0});
    const UniqueSocket fd = Connect(link.port());
    EXPECT_EQ(ReadToEnd(fd.Get()), "");
}

// Breaking the link with a connection half way through neither hangs nor leaks a thread that
// outlives it (the sanitizers and the test's end would tell).
TEST(DelayLink, EndsWithAConnectionStillOpen) {
    EchoOnce server;
    const UniqueSocket fd = [&] {
        DelayLink link(0, "127.0.0.1", server.port(), {20ms, 8});
        UniqueSocket client = Connect(link.port());
        EXPECT_TRUE(SendAll(client.Get(), PatternBytes(64 << 10)));
        std::this_thread::sleep_for(50ms);
        return client;
    }();
    // The link broke the connection: the echo server sees its end, the client its close.
    ::shutdown(fd.Get(), SHUT_WR);
    EXPECT_EQ(ReadToEnd(fd.Get()).find("<no end>"), std::string::npos);
}

}  // namespace
}  // namespace vlm::bench

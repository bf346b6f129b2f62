#include "delay_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/refusing_port.h"

namespace vlm::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int Connect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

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

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// A server that takes one connection, reads it to its end and sends every byte back.
class EchoOnce {
public:
    EchoOnce() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listenFd_, 1);
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            pollfd wait{listenFd_, POLLIN, 0};
            if (::poll(&wait, 1, 10000) <= 0) return;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            SendAll(fd, ReadToEnd(fd));
            ::close(fd);
        });
    }
    ~EchoOnce() {
        thread_.join();
        ::close(listenFd_);
    }
    uint16_t port() const { return port_; }

private:
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

std::string RandomBytes(size_t n) {
    std::mt19937 generator(7);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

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
        const std::string sent = RandomBytes(c.bytes);
        const auto start = Clock::now();
        const int fd = Connect(link.port());
        ASSERT_GE(fd, 0);
        std::thread sender([&] {
            EXPECT_TRUE(SendAll(fd, sent));
            ::shutdown(fd, SHUT_WR);
        });
        const std::string echoed = ReadToEnd(fd);
        sender.join();
        const auto took = Clock::now() - start;
        ::close(fd);
        EXPECT_EQ(echoed.size(), sent.size());
        EXPECT_TRUE(echoed == sent);
        EXPECT_GE(took, c.atLeast);
    }
}

TEST(DelayLink, AServerThatRefusesClosesTheClientsConnection) {
    const test::RefusingPort refusing;
    DelayLink link(0, "127.0.0.1", refusing.port(), {10ms, 0});
    const int fd = Connect(link.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadToEnd(fd), "");
    ::close(fd);
}

// Breaking the link with a connection half way through neither hangs nor leaks a thread that
// outlives it (the sanitizers and the test's end would tell).
TEST(DelayLink, EndsWithAConnectionStillOpen) {
    EchoOnce server;
    const int fd = [&] {
        DelayLink link(0, "127.0.0.1", server.port(), {20ms, 8});
        const int client = Connect(link.port());
        EXPECT_TRUE(SendAll(client, RandomBytes(64 << 10)));
        std::this_thread::sleep_for(50ms);
        return client;
    }();
    // The link broke the connection: the echo server sees its end, the client its close.
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(ReadToEnd(fd).find("<no end>"), std::string::npos);
    ::close(fd);
}

}  // namespace
}  // namespace vlm::bench

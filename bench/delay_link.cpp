#include "delay_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vlm::bench {
namespace {

// The most one direction of a connection reads ahead of what it has handed on: above what a
// 100 Mbit/s line holds in 40 ms, so the proxy never throttles a link it is asked to shape.
constexpr size_t kMaxHeldBytes = 1 << 20;
constexpr size_t kReadSize = 64 << 10;

void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int ConnectTo(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

struct DelayLink::Connection {
    Direction up;    // client to server
    Direction down;  // server to client
    std::atomic<int> threadsRunning{4};
};

DelayLink::DelayLink(uint16_t listenPort, std::string targetHost, uint16_t targetPort,
                     LinkShape shape)
    : targetHost_(std::move(targetHost)), targetPort_(targetPort), shape_(shape) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listenPort);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 ||
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string reason = std::strerror(errno);
        if (listenFd_ >= 0) ::close(listenFd_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
        throw std::runtime_error("cannot listen on port " + std::to_string(listenPort) + ": " +
                                 reason);
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

DelayLink::~DelayLink() {
    const char stop = 's';
    if (::write(stopPipe_[1], &stop, 1) != 1) std::perror("delay link: stop");
    acceptThread_.join();
    {
        std::lock_guard<std::mutex> guard(connectionsMutex_);
        for (const auto& connection : connections_) {
            Break(connection->up);
            Break(connection->down);
        }
        Reap(true);
    }
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

void DelayLink::AcceptLoop() {
    for (;;) {
        pollfd waits[2] = {{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[0].revents != 0) return;
        if (waits[1].revents == 0) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = ConnectTo(targetHost_, targetPort_);
        if (server < 0) {
            // The client sees the refusal as a connection closed before any reply.
            ::close(client);
            continue;
        }
        NoDelay(client);
        NoDelay(server);
        std::lock_guard<std::mutex> guard(connectionsMutex_);
        Reap(false);
        auto& connection = *connections_.emplace_back(std::make_unique<Connection>());
        connection.up.from = connection.down.to = client;
        connection.up.to = connection.down.from = server;
        connection.up.line = &upLine_;
        connection.down.line = &downLine_;
        Start(connection);
    }
}

void DelayLink::Start(Connection& connection) {
    for (Direction* direction : {&connection.up, &connection.down}) {
        direction->reader = std::thread([this, direction, &connection] {
            Read(*direction);
            --connection.threadsRunning;
        });
        direction->writer = std::thread([this, direction, &connection] {
            Write(*direction);
            --connection.threadsRunning;
        });
    }
}

void DelayLink::Read(Direction& direction) {
    std::string buffer(kReadSize, '\0');
    for (;;) {
        const ssize_t n = ::recv(direction.from, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A reset or a broken link: the other side sees its connection broken too.
            Break(direction);
            return;
        }
        std::unique_lock<std::mutex> hold(direction.mutex);
        direction.changed.wait(hold, [&] {
            return direction.broken || direction.heldBytes < kMaxHeldBytes;
        });
        if (direction.broken) return;
        direction.chunks.push_back({Clock::now() + shape_.delay, buffer.substr(0, n)});
        direction.heldBytes += static_cast<size_t>(n);
        direction.changed.notify_all();
        if (n == 0) return;
    }
}

void DelayLink::Write(Direction& direction) {
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> hold(direction.mutex);
            direction.changed.wait(hold,
                                   [&] { return direction.broken || !direction.chunks.empty(); });
            if (direction.broken) return;
            const Clock::time_point due = direction.chunks.front().due;
            if (direction.changed.wait_until(hold, due, [&] { return direction.broken; })) return;
            chunk = std::move(direction.chunks.front());
            direction.chunks.pop_front();
        }
        if (chunk.bytes.empty()) {
            ::shutdown(direction.to, SHUT_WR);
            return;
        }
        Pace(*direction.line, chunk.bytes.size());
        if (!SendAll(direction.to, chunk.bytes)) {
            Break(direction);
            return;
        }
        std::lock_guard<std::mutex> guard(direction.mutex);
        direction.heldBytes -= chunk.bytes.size();
        direction.changed.notify_all();
    }
}

void DelayLink::Break(Direction& direction) {
    // Both sockets of the connection: the other direction's reader and writer fail at once.
    ::shutdown(direction.from, SHUT_RDWR);
    ::shutdown(direction.to, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(direction.mutex);
    direction.broken = true;
    direction.changed.notify_all();
}

void DelayLink::Pace(Line& line, size_t n) {
    if (shape_.rateMbit <= 0) return;
    const auto onTheLine = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(n) * 8 / (shape_.rateMbit * 1e6)));
    Clock::time_point done;
    {
        std::lock_guard<std::mutex> guard(line.mutex);
        done = std::max(Clock::now(), line.freeAt) + onTheLine;
        line.freeAt = done;
    }
    std::this_thread::sleep_until(done);
}

void DelayLink::Reap(bool everyOne) {
    for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& connection = **it;
        if (!everyOne && connection.threadsRunning > 0) {
            ++it;
            continue;
        }
        for (Direction* direction : {&connection.up, &connection.down}) {
            direction->reader.join();
            direction->writer.join();
        }
        ::close(connection.up.from);  // the client
        ::close(connection.up.to);    // the server
        it = connections_.erase(it);
    }
}

}  // namespace vlm::bench

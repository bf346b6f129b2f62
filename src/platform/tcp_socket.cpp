#include "platform/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/deployment_settings.h"

namespace vlm {
namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

bool IsTimeout(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

timeval ToTimeval(std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return tv;
}

// Waits up to `timeout` for `fd` to become writable. When `cancelled` is given the wait goes in
// short slices and ends once it holds, so a connection that is slow to come is given up soon
// after a cancel; one that comes at once is taken. Returns 0, or the errno that ends the wait.
int WaitWritable(int fd, std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled) {
    constexpr auto kCancelCheck = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        const auto slice = cancelled ? std::min(left, kCancelCheck) : left;
        pollfd waiting{fd, POLLOUT, 0};
        const int ready =
            poll(&waiting, 1, static_cast<int>(std::min<int64_t>(slice.count(), INT_MAX)));
        if (ready > 0) return 0;
        if (ready < 0 && errno != EINTR) return errno;
        if (cancelled && *cancelled) return ECANCELED;
    }
}

// Connects `fd` without blocking longer than `timeout`, then puts it back into blocking mode.
// Returns 0 or the errno of the failure.
int ConnectWithin(int fd, const sockaddr* address, socklen_t length,
                  std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
    if (connect(fd, address, length) < 0) {
        if (errno != EINPROGRESS) return errno;
        if (const int waited = WaitWritable(fd, timeout, cancelled); waited != 0) return waited;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) return errno;
        if (error != 0) return error;
    }
    if (fcntl(fd, F_SETFL, flags) < 0) return errno;
    return 0;
}

// Bounds every later send and receive.
int SetTimeouts(int fd, std::chrono::milliseconds timeout) {
    const timeval tv = ToTimeval(timeout);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) < 0)
        return errno;
    return 0;
}

// The time-outs, and each block sent at once: the protocol writes a request head and then the
// body in blocks, and waits for the reply right after the last one.
int ConfigureConnected(int fd, std::chrono::milliseconds timeout) {
    const int on = 1;
    if (const int error = SetTimeouts(fd, timeout); error != 0) return error;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0) return errno;
    return 0;
}

}  // namespace

TcpSocket::~TcpSocket() { Close(); }

TcpSocket::ConnectResult TcpSocket::Connect(const std::string& address,
                                            std::chrono::milliseconds timeout,
                                            const std::atomic<bool>* cancelled) {
    Close();
    timeout = std::max(timeout, std::chrono::milliseconds(1));
    const auto endpoint = ParseHostPort(address);
    if (!endpoint) {
        lastError_ = EINVAL;
        return ConnectResult::kConnectFailed;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint->port);
    if (getaddrinfo(endpoint->host.c_str(), port.c_str(), &hints, &found) != 0) {
        lastError_ = EHOSTUNREACH;
        return ConnectResult::kConnectFailed;
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> candidates(found);

    bool created = false;
    for (const addrinfo* a = candidates.get(); a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError_ = errno;
            continue;
        }
        created = true;
        int error = ConnectWithin(fd, a->ai_addr, a->ai_addrlen, timeout, cancelled);
        if (error == 0) error = ConfigureConnected(fd, timeout);
        if (error == 0) {
            fd_ = fd;
            lastError_ = 0;
            return ConnectResult::kConnected;
        }
        lastError_ = error;
        ::close(fd);
        if (error == ECANCELED) break;
    }
    return created ? ConnectResult::kConnectFailed : ConnectResult::kCreateFailed;
}

bool TcpSocket::Adopt(int fd, std::chrono::milliseconds timeout) {
    Close();
    if (const int error = SetTimeouts(fd, std::max(timeout, std::chrono::milliseconds(1)));
        error != 0) {
        ::close(fd);
        lastError_ = error;
        return false;
    }
    fd_ = fd;
    lastError_ = 0;
    return true;
}

ssize_t TcpSocket::Fail(int error) {
    lastError_ = IsTimeout(error) ? ETIMEDOUT : error;
    return -1;
}

ssize_t TcpSocket::Send(const void* data, size_t length) {
    if (fd_ < 0) return Fail(ENOTCONN);
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone away is an error result, not a process signal.
        const ssize_t sent = ::send(fd_, data, length, MSG_NOSIGNAL);
        if (sent >= 0) return sent;
        if (errno != EINTR) return Fail(errno);
    }
}

ssize_t TcpSocket::Receive(void* data, size_t length) {
    if (fd_ < 0) return Fail(ENOTCONN);
    if (length == 0) return 0;
    if (readStart_ == readEnd_) {
        ssize_t got;
        do {
            got = ::recv(fd_, readBuffer_.data(), readBuffer_.size(), 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return Fail(errno);
        if (got == 0) return 0;
        readStart_ = 0;
        readEnd_ = static_cast<size_t>(got);
    }
    const size_t count = std::min(length, readEnd_ - readStart_);
    std::memcpy(data, readBuffer_.data() + readStart_, count);
    readStart_ += count;
    return static_cast<ssize_t>(count);
}

bool TcpSocket::IsReusable() {
    if (fd_ < 0 || readStart_ != readEnd_) return false;
    char next;
    for (;;) {
        const ssize_t got = ::recv(fd_, &next, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && IsTimeout(errno)) return true;
        if (got < 0) lastError_ = errno;
        return false;
    }
}

void TcpSocket::Close() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
    readStart_ = readEnd_ = 0;
}

void TcpSocket::Interrupt() const {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace vlm

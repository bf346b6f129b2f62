#include "server/connection_stream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vlm::server {
namespace {

constexpr size_t kReceiveChunk = 16 * 1024;
constexpr char kHeadEnd[] = "\r\n\r\n";

using Lookup = int (*)(int, sockaddr*, socklen_t*);

// The numeric host and port of one end of the socket.
void Endpoint(int fd, Lookup lookup, std::string& host, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char hostText[NI_MAXHOST];
    char portText[NI_MAXSERV];
    if (lookup(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&address), length, hostText, sizeof hostText,
                    portText, sizeof portText, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    host = hostText;
    port = std::atoi(portText);
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, std::chrono::seconds readTimeout,
                                   std::chrono::seconds writeTimeout)
    : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {
    Endpoint(fd, ::getpeername, remoteAddress_, remotePort_);
    Endpoint(fd, ::getsockname, localAddress_, localPort_);
}

bool ConnectionStream::Poll(short events, std::chrono::milliseconds timeout) const {
    pollfd ready{fd_, events, 0};
    int result;
    do {
        result = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

ssize_t ConnectionStream::ReceiveMore() {
    if (taken_ > 0) {
        buffer_.erase(0, taken_);
        taken_ = 0;
    }
    const size_t had = buffer_.size();
    buffer_.resize(had + kReceiveChunk);
    ssize_t got;
    do {
        got = ::recv(fd_, buffer_.data() + had, kReceiveChunk, 0);
    } while (got < 0 && errno == EINTR);
    buffer_.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    return got;
}

ConnectionStream::Head ConnectionStream::ReadHead(std::chrono::steady_clock::time_point deadline,
                                                  size_t maxBytes) {
    using namespace std::chrono;
    for (;;) {
        const size_t available = buffer_.size() - taken_;
        const size_t end = buffer_.find(kHeadEnd, taken_);
        if (end != std::string::npos && end + 4 - taken_ <= maxBytes) return Head::kComplete;
        if (available > maxBytes) return Head::kTooLarge;
        const auto left = ceil<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return Head::kTooSlow;
        // A poll that ends without the socket ready is the deadline (again, to be sure).
        if (Poll(POLLIN, left) && ReceiveMore() <= 0) return Head::kClosed;
    }
}

bool ConnectionStream::WaitForRequest(std::chrono::seconds timeout) {
    return taken_ < buffer_.size() || Poll(POLLIN, timeout);
}

void ConnectionStream::WriteAll(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = write(bytes.data() + sent, bytes.size() - sent);
        if (wrote <= 0) return;
        sent += static_cast<size_t>(wrote);
    }
}

bool ConnectionStream::is_readable() const {
    return taken_ < buffer_.size() || Poll(POLLIN, readTimeout_);
}

bool ConnectionStream::is_writable() const { return Poll(POLLOUT, writeTimeout_); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (taken_ == buffer_.size()) {
        if (!is_readable()) return -1;
        const ssize_t got = ReceiveMore();
        if (got <= 0) return got;
    }
    const size_t count = std::min(size, buffer_.size() - taken_);
    std::memcpy(ptr, buffer_.data() + taken_, count);
    taken_ += count;
    return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (!is_writable()) return -1;
    ssize_t sent;
    do {
        sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = remoteAddress_;
    port = remotePort_;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    ip = localAddress_;
    port = localPort_;
}

}  // namespace vlm::server

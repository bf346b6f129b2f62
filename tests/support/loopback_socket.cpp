#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vlm::test {
namespace {

std::runtime_error Failure(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

std::string HostAndPort(const std::string& host, uint16_t port) {
    return (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" +
           std::to_string(port);
}

}  // namespace

LoopbackListener::LoopbackListener(Backlog backlog, uint16_t port)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const std::string what = "cannot listen on loopback port " + std::to_string(port);
    if (!fd_.Valid()) throw Failure(what, errno);
    // A port given by number is taken again at once after a run that just ended; a free port
    // is taken without the option, so that it is shared with no other socket.
    const int on = 1;
    if (port != 0 && ::setsockopt(fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        throw Failure(what, errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (backlog && ::listen(fd_.Get(), *backlog) != 0) ||
        ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw Failure(what, errno);
    port_ = ntohs(address.sin_port);
}

std::string LoopbackListener::address() const { return "127.0.0.1:" + std::to_string(port_); }

bool LoopbackListener::WaitForConnection(std::chrono::milliseconds limit) const {
    pollfd waiting{fd_.Get(), POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

UniqueFd LoopbackListener::Accept() const {
    return UniqueFd(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

UnansweredPort::UnansweredPort() : listener_(Backlog(0)) {
    const SocketAddress to = ResolveAddresses("127.0.0.1", listener_.port()).front();
    constexpr int kAnswerWait = 200;  // milliseconds: a queued connection is answered at once
    for (int i = 0; i < 64; ++i) {
        UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket.Valid()) throw Failure("no socket", errno);
        const bool atOnce =
            ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&to.storage), to.length) == 0;
        if (!atOnce && errno != EINPROGRESS) throw Failure("cannot connect", errno);
        pollfd waiting{socket.Get(), POLLOUT, 0};
        const bool answered = atOnce || ::poll(&waiting, 1, kAnswerWait) == 1;
        queued_.push_back(std::move(socket));
        if (!answered) return;
    }
    throw std::runtime_error("the queue of loopback port " + std::to_string(listener_.port()) +
                             " never filled");
}

std::vector<SocketAddress> ResolveAddresses(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (error != 0) {
        throw std::runtime_error("no address for " + HostAndPort(host, port) + ": " +
                                 ::gai_strerror(error));
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        SocketAddress& address = addresses.emplace_back();
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
    }
    ::freeaddrinfo(found);
    return addresses;
}

UniqueFd ClientSocket(const SocketAddress& to, const char* from) {
    UniqueFd socket(::socket(to.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) throw Failure("no socket", errno);
    if (from) {
        const std::vector<SocketAddress> local = ResolveAddresses(from, 0);
        if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local.front().storage),
                   local.front().length) != 0)
            throw Failure(std::string("cannot bind to ") + from, errno);
    }
    return socket;
}

void Connect(const UniqueFd& socket, const SocketAddress& to) {
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&to.storage), to.length) != 0)
        throw Failure("cannot connect", errno);
}

UniqueFd ConnectTo(const std::string& host, uint16_t port, const char* from) {
    std::string reason;
    for (const SocketAddress& address : ResolveAddresses(host, port)) {
        try {
            UniqueFd socket = ClientSocket(address, from);
            Connect(socket, address);
            return socket;
        } catch (const std::runtime_error& failure) {
            reason = failure.what();
        }
    }
    throw std::runtime_error(HostAndPort(host, port) + ": " + reason);
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

void SetNoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace vlm::test

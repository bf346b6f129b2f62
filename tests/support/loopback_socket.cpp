#include "support/loopback_socket.h"

#include <cstring>
#include <stdexcept>

namespace vlm::test {
namespace {

std::runtime_error Failure(const std::string& what, int error) {
    return std::runtime_error(what + ": " + SocketErrorText(error));
}

std::string HostAndPort(const std::string& host, uint16_t port) {
    // An IPv6 address is bracketed so the port stays apart: ::1 and 80 give [::1]:80.
    return (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" +
           std::to_string(port);
}

// A socket of `family` that waits in its calls, as the tests' own sockets do.
UniqueSocket BlockingSocket(int family) {
    UniqueSocket socket(OpenStreamSocket(family));
    if (!socket.Valid() || SetBlocking(socket.Get(), true) != 0)
        throw Failure("no socket", LastSocketError());
    return socket;
}

}  // namespace

LoopbackListener::LoopbackListener(Backlog backlog, uint16_t port)
    : socket_(BlockingSocket(AF_INET)) {
    const std::string what = "cannot listen on loopback port " + std::to_string(port);
    // A port given by number is taken again at once after a run that just ended; a free port
    // is taken without the option, so that it is shared with no other socket.
    const int on = 1;
    if (port != 0 && ::setsockopt(socket_.Get(), SOL_SOCKET, SO_REUSEADDR,
                                  reinterpret_cast<const char*>(&on), sizeof on) != 0)
        throw Failure(what, LastSocketError());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    // With no backlog the socket is only bound, holding the port without listening; getsockname
    // reads back the port the system chose when 0 was asked.
    if (::bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (backlog && ::listen(socket_.Get(), *backlog) != 0) ||
        ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw Failure(what, LastSocketError());
    port_ = ntohs(address.sin_port);
}

std::string LoopbackListener::address() const { return "127.0.0.1:" + std::to_string(port_); }

bool LoopbackListener::WaitForConnection(std::chrono::milliseconds limit) const {
    // The listening socket turns readable when a connection waits to be accepted.
    return WaitReadable(socket_.Get(), static_cast<int>(limit.count()));
}

UniqueSocket LoopbackListener::Accept() const {
    return UniqueSocket(AcceptConnection(socket_.Get()));
}

UnansweredPort::UnansweredPort() : listener_(Backlog(0)) {
    // Nothing here accepts, so every connection made stays in the listener's queue.
    const SocketAddress to = ResolveAddresses("127.0.0.1", listener_.port()).front();
    constexpr int kAnswerWait = 200;  // milliseconds: a queued connection is answered at once
    for (int i = 0; i < 64; ++i) {
        UniqueSocket socket(OpenStreamSocket(AF_INET));
        if (!socket.Valid()) throw Failure("no socket", LastSocketError());
        // StartConnect returns 0 for a connection made at once and EINPROGRESS for a pending one;
        // a pending one turning writable within 200 ms was answered from the queue.
        const int started =
            StartConnect(socket.Get(), reinterpret_cast<const sockaddr*>(&to.storage), to.length);
        if (started != 0 && started != EINPROGRESS) throw Failure("cannot connect", started);
        SocketPoll waiting{socket.Get(), kPollOut, 0};
        const bool answered = started == 0 || PollSockets(&waiting, 1, kAnswerWait) == 1;
        // Every socket is kept, so the queue stays full while this object lives.
        queued_.push_back(std::move(socket));
        // The first unanswered connection shows the queue is full; after 64 answered ones the
        // constructor gives up.
        if (!answered) return;
    }
    throw std::runtime_error("the queue of loopback port " + std::to_string(listener_.port()) +
                             " never filled");
}

std::vector<SocketAddress> ResolveAddresses(const std::string& host, uint16_t port) {
    StartSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // AF_UNSPEC gives IPv4 and IPv6 addresses alike, in getaddrinfo's order.
    const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (error != 0) {
        throw std::runtime_error("no address for " + HostAndPort(host, port) + ": " +
                                 LookupErrorText(error));
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        SocketAddress& address = addresses.emplace_back();
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = static_cast<socklen_t>(a->ai_addrlen);
    }
    ::freeaddrinfo(found);
    return addresses;
}

UniqueSocket ClientSocket(const SocketAddress& to, const char* from) {
    UniqueSocket socket = BlockingSocket(to.storage.ss_family);
    // With `from`, the socket is first bound to that host's first address with port 0, so the
    // system picks the local port.
    if (from) {
        const std::vector<SocketAddress> local = ResolveAddresses(from, 0);
        if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local.front().storage),
                   local.front().length) != 0)
            throw Failure(std::string("cannot bind to ") + from, LastSocketError());
    }
    return socket;
}

void Connect(const UniqueSocket& socket, const SocketAddress& to) {
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&to.storage), to.length) != 0)
        throw Failure("cannot connect", LastSocketError());
}

UniqueSocket ConnectTo(const std::string& host, uint16_t port, const char* from) {
    std::string reason;
    // Each address is tried in turn; the first that connects is returned, and when all fail the
    // message carries the last failure.
    for (const SocketAddress& address : ResolveAddresses(host, port)) {
        try {
            UniqueSocket socket = ClientSocket(address, from);
            Connect(socket, address);
            return socket;
        } catch (const std::runtime_error& failure) {
            reason = failure.what();
        }
    }
    throw std::runtime_error(HostAndPort(host, port) + ": " + reason);
}

bool SendAll(NativeSocket socket, std::string_view bytes) {
    // SendSome may send only part, so the rest is sent in a loop; an error or a send of nothing
    // returns false.
    while (!bytes.empty()) {
        const ssize_t sent = SendSome(socket, bytes.data(), bytes.size());
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool WaitReadable(NativeSocket socket, int limitMs) {
    SocketPoll waiting{socket, kPollIn, 0};
    return PollSockets(&waiting, 1, limitMs) == 1;
}

}  // namespace vlm::test

/*
 * Implements the socket layer on POSIX as thin wrappers over the BSD calls: errors come straight
 * from errno, and the calls a signal can interrupt (accept, send, recv, peek) are retried on
 * EINTR, while an interrupted connect or poll becomes a result its caller already loops on
 * (EINPROGRESS, or a time-out of 0).
 */
#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/socket_api.h"

namespace vlm {

// Nothing to start: the BSD socket calls are ready in every process.
bool StartSockets() { return true; }

NativeSocket OpenStreamSocket(int family) {
    // Both flags are set atomically at creation, so no fork and exec in another thread can inherit
    // the descriptor in between.
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void CloseSocket(NativeSocket socket) { ::close(socket); }

NativeSocket AcceptConnection(NativeSocket listener) {
    for (;;) {
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0 || errno != EINTR) return accepted;
    }
}

void ShutdownSocket(NativeSocket socket) { ::shutdown(socket, SHUT_RDWR); }

int LastSocketError() { return errno; }

std::string SocketErrorText(int error) { return std::strerror(error); }

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
}

int SetBlocking(NativeSocket socket, bool blocking) {
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0) return errno;
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return ::fcntl(socket, F_SETFL, wanted) < 0 ? errno : 0;
}

int SetSocketTimeouts(NativeSocket socket, std::chrono::milliseconds timeout) {
    timeval tv{};
    // 2500 ms becomes 2 s and 500000 µs, whole seconds plus the rest in microseconds.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0 ||
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) < 0)
        return errno;
    return 0;
}

int SetNoDelay(NativeSocket socket) {
    const int on = 1;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0 ? errno : 0;
}

int StartConnect(NativeSocket socket, const sockaddr* address, socklen_t length) {
    if (::connect(socket, address, length) == 0) return 0;
    // An interrupted connect goes on in the background, so it is reported as under way and its end
    // is awaited with poll and ConnectOutcome.
    return errno == EINTR ? EINPROGRESS : errno;
}

int ConnectOutcome(NativeSocket socket) {
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR holds the pending error of the finished connect: 0 when it connected.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

ssize_t SendSome(NativeSocket socket, const void* data, size_t length) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone away is an error result, not a process signal.
        const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) return sent;
    }
}

ssize_t ReceiveSome(NativeSocket socket, void* data, size_t length) {
    for (;;) {
        const ssize_t got = ::recv(socket, data, length, 0);
        if (got >= 0 || errno != EINTR) return got;
    }
}

int PeekWaiting(NativeSocket socket) {
    char next;
    for (;;) {
        // MSG_DONTWAIT keeps even a blocking socket from waiting, and MSG_PEEK leaves the byte
        // queued.
        const ssize_t got = ::recv(socket, &next, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got >= 0 || errno != EINTR) return static_cast<int>(got);
    }
}

bool IsNameNotFound(int lookupResult) {
    return lookupResult == EAI_NONAME || lookupResult == EAI_NODATA ||
           lookupResult == EAI_ADDRFAMILY;
}

std::string LookupErrorText(int lookupResult) {
    // EAI_SYSTEM puts the real cause in errno rather than in the result.
    return lookupResult == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(lookupResult);
}

int PollSockets(SocketPoll* sockets, size_t count, int timeoutMs) {
    const int ready = ::poll(sockets, count, timeoutMs);
    // An interrupted poll counts as a time-out: callers recompute their deadline and poll again.
    return ready < 0 && errno == EINTR ? 0 : ready;
}

}  // namespace vlm

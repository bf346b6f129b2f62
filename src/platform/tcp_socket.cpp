/*
 * Wraps one TCP stream descriptor so that connecting, sending and receiving are each bounded by a
 * time-out. Connect resolves the host through the given resolver and passes the addresses, in
 * RaceOrder's order, to RaceConnect, recording each step in report_. On success it applies the
 * time-outs and TCP_NODELAY before fd_ takes ownership; Adopt takes a ready socket and sets only
 * the time-outs. Receive serves bytes from readBuffer_ between readStart_ and readEnd_, while
 * ReceiveDirect bypasses that buffer. Close resets those indices, so bytes from one connection
 * never reach the next.
 */
#include "platform/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace vlm {
namespace {

// Once SO_RCVTIMEO or SO_SNDTIMEO is set, a blocked send or recv that runs out of time fails with
// one of these.
bool IsTimeout(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

timeval ToTimeval(std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // For example, 2500 ms gives tv_sec 2 and tv_usec 500000.
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return tv;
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

TcpSocket::ConnectResult TcpSocket::Connect(const HostPort& endpoint,
                                            std::chrono::milliseconds timeout,
                                            const std::atomic<bool>* cancelled,
                                            const Resolver& resolver) {
    Close();
    // A zero timeval would mean no time-out at all for the socket options, so 0 ms or less becomes
    // 1 ms.
    timeout = std::max(timeout, std::chrono::milliseconds(1));
    // Cleared so that no field from an earlier attempt survives into this report.
    report_ = {};
    report_.target = HostPortText(endpoint);
    report_.targetIsName = !IsNumericAddress(endpoint.host);
    report_.timeout = timeout;

    const NameLookup lookup = resolver(endpoint.host, endpoint.port);
    if (lookup.addresses.empty()) {
        // A lookup that returns no address but names no failure is still reported as a name that
        // was not found.
        report_.failure = lookup.failure != ConnectFailure::kNone ? lookup.failure
                                                                  : ConnectFailure::kNameNotFound;
        report_.lookupProblem = lookup.problem;
        lastError_ = EHOSTUNREACH;
        return ConnectResult::kConnectFailed;
    }
    // The attempts and the elapsed time are kept in the report whether the race succeeds or fails.
    RaceOutcome race = RaceConnect(RaceOrder(lookup.addresses), timeout, cancelled);
    report_.attempts = std::move(race.attempts);
    report_.elapsed = race.elapsed;
    if (race.fd < 0) {
        lastError_ = race.lastError;
        report_.failure = ConnectFailure::kOther;
        if (lastError_ == ECANCELED) {
            report_.failure = ConnectFailure::kCancelled;
        } else {
            // The preferred address's failure names the kind; the reason tells each.
            for (const ConnectAttempt& attempt : report_.attempts) {
                // These attempts carry no cause of their own; when only such attempts remain, the
                // failure stays kOther.
                if (attempt.error == 0 || attempt.error == ECANCELED) continue;
                report_.failure = FailureOfError(attempt.error);
                break;
            }
        }
        // kCreateFailed only when no attempt got as far as making a socket.
        return race.anySocketMade ? ConnectResult::kConnectFailed : ConnectResult::kCreateFailed;
    }
    if (const int error = ConfigureConnected(race.fd, timeout); error != 0) {
        ::close(race.fd);
        lastError_ = error;
        report_.failure = FailureOfError(error);
        return ConnectResult::kConnectFailed;
    }
    fd_ = race.fd;
    lastError_ = 0;
    return ConnectResult::kConnected;
}

bool TcpSocket::Adopt(int fd, std::chrono::milliseconds timeout) {
    // Drops any earlier socket and its buffered bytes; on failure `fd` is closed too, so the
    // caller must not use it again.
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
    // A time-out from the socket options reaches callers as ETIMEDOUT, the same code ReceiveDirect
    // uses for its deadline.
    lastError_ = IsTimeout(error) ? ETIMEDOUT : error;
    return -1;
}

ssize_t TcpSocket::Send(const void* data, size_t length) {
    if (fd_ < 0) return Fail(ENOTCONN);
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone away is an error result, not a process signal.
        const ssize_t sent = ::send(fd_, data, length, MSG_NOSIGNAL);
        // This can be fewer than `length` bytes, and the caller sends the rest; EINTR is retried.
        if (sent >= 0) return sent;
        if (errno != EINTR) return Fail(errno);
    }
}

ssize_t TcpSocket::Receive(void* data, size_t length) {
    if (fd_ < 0) return Fail(ENOTCONN);
    // Answered without a system call.
    if (length == 0) return 0;
    // Refills only when the buffer is empty. For example, with 10 bytes buffered and a request for
    // 4, the call returns 4 and readStart_ becomes 4; the next call gets the other 6 without a
    // recv.
    if (readStart_ == readEnd_) {
        ssize_t got;
        do {
            got = ::recv(fd_, readBuffer_.data(), readBuffer_.size(), 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return Fail(errno);
        // The peer closed the stream; the buffer stays empty.
        if (got == 0) return 0;
        readStart_ = 0;
        readEnd_ = static_cast<size_t>(got);
    }
    const size_t count = std::min(length, readEnd_ - readStart_);
    std::memcpy(data, readBuffer_.data() + readStart_, count);
    readStart_ += count;
    return static_cast<ssize_t>(count);
}

// Reads into the caller's memory directly, so any bytes still in readBuffer_ are not returned
// here.
ssize_t TcpSocket::ReceiveDirect(void* data, size_t length,
                                 std::chrono::steady_clock::time_point deadline,
                                 const std::atomic<bool>* cancelled) {
    if (fd_ < 0) return Fail(ENOTCONN);
    for (;;) {
        if (cancelled && *cancelled) return Fail(ECANCELED);
        // Rounding up means 0.4 ms left counts as 1 ms rather than as an expired deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Fail(ETIMEDOUT);
        // With a cancel flag, each wait lasts at most kCancelCheck, so the flag is looked at again
        // soon.
        const auto wait = cancelled ? std::min(left, kCancelCheck) : left;
        pollfd readable{fd_, POLLIN, 0};
        const int ready =
            ::poll(&readable, 1, static_cast<int>(std::min<int64_t>(wait.count(), INT_MAX)));
        if (ready < 0 && errno != EINTR) return Fail(errno);
        // A wait that ran out or was interrupted loops back to check the flag and the deadline
        // again.
        if (ready <= 0) continue;
        // MSG_DONTWAIT keeps a readiness that has since gone from blocking past the deadline;
        // EAGAIN then loops.
        const ssize_t got = ::recv(fd_, data, length, MSG_DONTWAIT);
        if (got >= 0) return got;
        if (errno != EINTR && !IsTimeout(errno)) return Fail(errno);
    }
}

bool TcpSocket::IsReusable() {
    // Unread buffered bytes mean the stream is not at a message boundary.
    if (fd_ < 0 || readStart_ != readEnd_) return false;
    char next;
    for (;;) {
        // Peeks without consuming. EAGAIN means nothing is waiting and the peer is still open, so
        // the connection is reusable. A result of 0 (peer closed) or pending data gives false.
        const ssize_t got = ::recv(fd_, &next, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && IsTimeout(errno)) return true;
        // Only a real error is recorded; a closed peer or pending bytes leave lastError_ as it
        // was.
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
    // Reset even when there was no socket, so a stale buffer is never read.
    readStart_ = readEnd_ = 0;
}

void TcpSocket::Interrupt() const {
    // Shutting down without closing wakes a call blocked in another thread while the descriptor
    // number stays valid until Close.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace vlm

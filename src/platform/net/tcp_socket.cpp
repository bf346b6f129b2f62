/*
 * Implements TcpSocket: Connect resolves the endpoint, races its addresses and records each step
 * in report_, then sets time-outs and no-delay on the winning socket. Send and Receive use it as a
 * blocking stream, Receive serving reads from readBuffer_ between refills, while ReceiveDirect
 * polls the socket itself against a deadline and a cancel flag. IsReusable, Close and Interrupt
 * decide whether the connection can serve another exchange and how it ends.
 */
#include "platform/net/tcp_socket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace vlm {
namespace {

// The time-outs, and each block sent at once: the protocol writes a request head and then the
// body in blocks, and waits for the reply right after the last one.
int ConfigureConnected(NativeSocket socket, std::chrono::milliseconds timeout) {
    // When the time-outs fail, no-delay is not tried and that error is returned.
    if (const int error = SetSocketTimeouts(socket, timeout); error != 0) return error;
    return SetNoDelay(socket);
}

}  // namespace

TcpSocket::~TcpSocket() { Close(); }

TcpSocket::ConnectResult TcpSocket::Connect(const HostPort& endpoint,
                                            std::chrono::milliseconds timeout,
                                            const std::atomic<bool>* cancelled,
                                            const Resolver& resolver) {
    // A socket left open by an earlier call is shut down and closed, its buffered bytes dropped.
    Close();
    // A time-out of 0 would mean no bound at all to SO_RCVTIMEO and SO_SNDTIMEO; 1 ms is the
    // least.
    timeout = std::max(timeout, std::chrono::milliseconds(1));
    report_ = {};
    report_.target = HostPortText(endpoint);
    report_.targetIsName = !IsNumericAddress(endpoint.host);
    report_.timeout = timeout;

    const NameLookup lookup = resolver(endpoint.host, endpoint.port);
    if (lookup.addresses.empty()) {
        report_.failure = lookup.failure != ConnectFailure::kNone ? lookup.failure
                                                                  : ConnectFailure::kNameNotFound;
        report_.lookupProblem = lookup.problem;
        // No socket was tried, so LastError gives EHOSTUNREACH for a name with no address.
        lastError_ = EHOSTUNREACH;
        return ConnectResult::kConnectFailed;
    }
    RaceOutcome race = RaceConnect(RaceOrder(lookup.addresses), timeout, cancelled);
    report_.attempts = std::move(race.attempts);
    report_.elapsed = race.elapsed;
    if (race.socket == kNoSocket) {
        lastError_ = race.lastError;
        report_.failure = ConnectFailure::kOther;
        if (lastError_ == ECANCELED) {
            report_.failure = ConnectFailure::kCancelled;
        } else {
            // The preferred address's failure names the kind; the reason tells each.
            for (const ConnectAttempt& attempt : report_.attempts) {
                // Attempts with no error or cancelled ones are skipped: the first real error, in
                // race order, names the kind.
                if (attempt.error == 0 || attempt.error == ECANCELED) continue;
                report_.failure = FailureOfError(attempt.error);
                break;
            }
        }
        return race.anySocketMade ? ConnectResult::kConnectFailed : ConnectResult::kCreateFailed;
    }
    if (const int error = ConfigureConnected(race.socket, timeout); error != 0) {
        // The race's socket belongs to this call until stored, so it is closed on this failure.
        CloseSocket(race.socket);
        lastError_ = error;
        report_.failure = FailureOfError(error);
        return ConnectResult::kConnectFailed;
    }
    socket_ = race.socket;
    lastError_ = 0;
    return ConnectResult::kConnected;
}

bool TcpSocket::Adopt(NativeSocket socket, std::chrono::milliseconds timeout) {
    Close();
    if (const int error =
            SetSocketTimeouts(socket, std::max(timeout, std::chrono::milliseconds(1)));
        error != 0) {
        // Closed on failure too: Adopt owns the socket once called.
        CloseSocket(socket);
        lastError_ = error;
        return false;
    }
    socket_ = socket;
    lastError_ = 0;
    return true;
}

ssize_t TcpSocket::Fail(int error) {
    // A blocking call that returns "would block" ran out of its time-out.
    lastError_ = WouldBlock(error) ? ETIMEDOUT : error;
    return -1;
}

ssize_t TcpSocket::Send(const void* data, size_t length) {
    if (socket_ == kNoSocket) return Fail(ENOTCONN);
    const ssize_t sent = SendSome(socket_, data, length);
    return sent >= 0 ? sent : Fail(LastSocketError());
}

ssize_t TcpSocket::Receive(void* data, size_t length) {
    if (socket_ == kNoSocket) return Fail(ENOTCONN);
    // A zero-length read returns at once, before any refill, so it never waits.
    if (length == 0) return 0;
    // Refill only once every buffered byte is taken: one read of up to 16384 bytes, after which
    // one-byte Receives are served by memcpy until readStart_ reaches readEnd_.
    if (readStart_ == readEnd_) {
        const ssize_t got = ReceiveSome(socket_, readBuffer_.data(), readBuffer_.size());
        if (got < 0) return Fail(LastSocketError());
        if (got == 0) return 0;
        readStart_ = 0;
        readEnd_ = static_cast<size_t>(got);
    }
    // Example: 100 bytes buffered and 30 asked for return 30 and leave readStart_ at 30.
    const size_t count = std::min(length, readEnd_ - readStart_);
    std::memcpy(data, readBuffer_.data() + readStart_, count);
    readStart_ += count;
    return static_cast<ssize_t>(count);
}

ssize_t TcpSocket::ReceiveDirect(void* data, size_t length,
                                 std::chrono::steady_clock::time_point deadline,
                                 const std::atomic<bool>* cancelled) {
    if (socket_ == kNoSocket) return Fail(ENOTCONN);
    for (;;) {
        if (cancelled && *cancelled) return Fail(ECANCELED);
        // Rounded up, so 0.4 ms left waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Fail(ETIMEDOUT);
        // With a cancel flag the wait is cut to kCancelCheck, so the flag is looked at again soon.
        const auto wait = cancelled ? std::min(left, kCancelCheck) : left;
        SocketPoll readable{socket_, kPollIn, 0};
        const int ready =
            PollSockets(&readable, 1, static_cast<int>(std::min<int64_t>(wait.count(), INT_MAX)));
        if (ready < 0) return Fail(LastSocketError());
        if (ready == 0) continue;
        // Readable: the receive takes what is there without waiting.
        const ssize_t got = ReceiveSome(socket_, data, length);
        if (got >= 0) return got;
        // A readable socket may still have nothing to take; would-block then loops to poll again.
        if (const int error = LastSocketError(); !WouldBlock(error)) return Fail(error);
    }
}

bool TcpSocket::IsReusable() {
    // Bytes still in the buffer belong to the last exchange, so the connection cannot serve a new
    // one.
    if (socket_ == kNoSocket || readStart_ != readEnd_) return false;
    if (PeekWaiting(socket_) >= 0) return false;  // closed, or bytes nobody asked for
    const int error = LastSocketError();
    // Would block: the peer is open and silent, the one state in which the connection can carry
    // another exchange.
    if (WouldBlock(error)) return true;
    lastError_ = error;
    return false;
}

void TcpSocket::Close() {
    if (socket_ != kNoSocket) {
        // Shut down first, so a thread still waiting on the socket wakes before the handle is
        // closed.
        ShutdownSocket(socket_);
        CloseSocket(socket_);
        socket_ = kNoSocket;
    }
    // Reset even with no socket, so no bytes of an old connection reach a new one.
    readStart_ = readEnd_ = 0;
}

void TcpSocket::Interrupt() const {
    // Only shuts down: socket_ stays open and owned, for the woken thread to Close.
    if (socket_ != kNoSocket) ShutdownSocket(socket_);
}

}  // namespace vlm

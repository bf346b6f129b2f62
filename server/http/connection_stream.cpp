/*
 * Wraps one accepted non-blocking socket, plain or with OpenSSL, as an httplib stream.
 * TakeProxyLine reads a PROXY line off the raw socket, and StartTls peeks the first byte to tell a
 * handshake from plain HTTP before driving SSL_accept. ReadHead fills buffer_ until the head's end
 * is in it, and read hands buffer_ out before receiving more, so httplib parses bytes already held
 * to the size limit. Each receive or send is one non-blocking call; when it would block, it is
 * followed by a poll for the time left.
 */
#include "server/http/connection_stream.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/net/tls_failure_reason.h"
#include "server/http/proxy_header.h"

namespace vlm::server {
namespace {

// The size of one receive's stack buffer, and of each drain read when a plain request is refused.
constexpr size_t kReceiveChunk = 16 * 1024;
constexpr char kHeadEnd[] = "\r\n\r\n";
// The first byte of a TLS connection: a handshake record.
constexpr unsigned char kHandshakeRecord = 0x16;

std::string LibraryReason() { return TakeTlsFailureReason("the client left during the handshake"); }

// What a TLS read or write that could not go on waits for; 0 for an error.
short EventsWanted(int error) {
    return error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
}

// EINTR counts as would-block: the caller polls and tries again rather than failing.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

std::chrono::milliseconds Left(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    // Rounded up, so 0.3 ms left waits 1 ms rather than 0, which callers take as the deadline
    // passed. Once the deadline has passed, the result is 0.
    return std::max(ceil<milliseconds>(deadline - steady_clock::now()), milliseconds(0));
}

using Lookup = int (*)(int, sockaddr*, socklen_t*);

// The numeric host and port of one end of the socket.
void Endpoint(int fd, Lookup lookup, std::string& host, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char hostText[NI_MAXHOST];
    char portText[NI_MAXSERV];
    // On any failure, host and port keep what they held: the members stay empty and 0.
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
    // This is the socket's peer; TakeProxyLine may replace it with the client named in a PROXY
    // line.
    Endpoint(fd, ::getpeername, remoteAddress_, remotePort_);
    Endpoint(fd, ::getsockname, localAddress_, localPort_);
}

ConnectionStream::~ConnectionStream() {
    if (ssl_) SSL_free(ssl_);
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
}

ConnectionStream::Tls ConnectionStream::StartTls(SSL_CTX* context,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 std::string& reason) {
    // A plain request on this port is told so in plain words rather than left to fail the
    // handshake in silence.
    unsigned char first = 0;
    ssize_t peeked;
    // Only a would-block peek repeats, after a poll for the time left. The end (0) and other
    // errors fall to the check below.
    while ((peeked = ::recv(fd_, &first, 1, MSG_PEEK)) < 0 && WouldBlock(errno)) {
        if (!Poll(POLLIN, Left(deadline))) {
            reason = "no handshake in time";
            return Tls::kFailed;
        }
    }
    if (peeked != 1) {
        reason = "the client left before the handshake";
        return Tls::kFailed;
    }
    if (first != kHandshakeRecord) {
        // Read what came, so that the refusal is not lost to a reset on close.
        char drop[kReceiveChunk];
        // Drains until the peer ends, an error occurs, or nothing more has arrived, since the
        // socket never blocks.
        while (::recv(fd_, drop, sizeof drop, 0) > 0) {
        }
        return Tls::kPlainRequest;
    }
    // The error queue is per thread, so clearing it makes LibraryReason report this handshake's
    // failure and not an earlier one.
    ERR_clear_error();
    ssl_ = SSL_new(context);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
        reason = LibraryReason();
        return Tls::kFailed;
    }
    for (;;) {
        ERR_clear_error();
        const int result = SSL_accept(ssl_);
        // On a non-blocking socket, SSL_accept returns early while wanting a read or a write. Each
        // round polls for that until the deadline.
        if (result == 1) return Tls::kReady;
        const short events = EventsWanted(SSL_get_error(ssl_, result));
        if (events == 0) {
            reason = LibraryReason();
            break;
        }
        if (!Poll(events, Left(deadline))) {
            reason = "the handshake did not end in time";
            break;
        }
    }
    // On failure the TLS object is freed and ssl_ reset, so the destructor does not free it again
    // and the stream is plain.
    SSL_free(ssl_);
    ssl_ = nullptr;
    return Tls::kFailed;
}

void ConnectionStream::EndTls() {
    if (!ssl_) return;
    // Without waiting: the goodbye goes if the socket takes it.
    ERR_clear_error();
    // The result is ignored. The queue is cleared afterwards so that later calls on this thread
    // start clean.
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

bool ConnectionStream::Readable(std::chrono::milliseconds timeout) const {
    // SSL_has_pending covers decrypted bytes the library holds, which a poll on the socket cannot
    // see.
    return (ssl_ && SSL_has_pending(ssl_)) || Poll(POLLIN, timeout);
}

bool ConnectionStream::TakeProxyLine(std::chrono::steady_clock::time_point deadline) {
    char line[kMaxProxyLine];
    for (;;) {
        // Peeked until its end has come, then taken exactly: what follows is the client's.
        const ssize_t peeked = ::recv(fd_, line, sizeof line, MSG_PEEK);
        // A would-block peek gives an empty view and waits below; 0 means the peer ended before a
        // whole line.
        if (peeked == 0 || (peeked < 0 && !WouldBlock(errno))) return false;
        const std::string_view seen(line, peeked > 0 ? static_cast<size_t>(peeked) : 0);
        const size_t end = seen.find("\r\n");
        if (end != std::string_view::npos) {
            const auto parsed = ParseProxyLine(seen.substr(0, end + 2));
            // Exactly end + 2 bytes, the line and its CRLF, are taken. A shorter take fails the
            // call.
            if (!parsed || ::recv(fd_, line, end + 2, 0) != static_cast<ssize_t>(end + 2)) {
                return false;
            }
            // When the parsed line names no client, the socket's peer address stays.
            if (parsed->client) remoteAddress_ = *parsed->client;
            return true;
        }
        // A peek filling all kMaxProxyLine bytes without a CRLF cannot end within the limit.
        if (seen.size() == sizeof line || Left(deadline).count() == 0) return false;
        // The bytes peeked stay readable: wait for more a moment at a time.
        if (seen.empty()) {
            // With nothing peeked, a poll wakes at the first byte. Once some bytes are peeked, a
            // poll would return at once, so the loop sleeps up to 10 ms per round instead.
            Poll(POLLIN, Left(deadline));
        } else {
            std::this_thread::sleep_for(std::min(Left(deadline), std::chrono::milliseconds(10)));
        }
    }
}

bool ConnectionStream::Poll(short events, std::chrono::milliseconds timeout) const {
    pollfd ready{fd_, events, 0};
    int result;
    do {
        result = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    } while (result < 0 && errno == EINTR);
    // Only readiness counts: a time-out (0) and an error both give false.
    return result > 0;
}

ssize_t ConnectionStream::ReceiveOnce(char* into, size_t size, short& waitFor) {
    waitFor = 0;
    if (ssl_) {
        ERR_clear_error();
        // Clamped because SSL_read takes an int; a larger request just reads less.
        const int got = SSL_read(ssl_, into, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        if (got > 0) return got;
        const int error = SSL_get_error(ssl_, got);
        ERR_clear_error();
        // The peer's TLS close reads as the end, as recv returning 0 does.
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        waitFor = EventsWanted(error);
        return -1;
    }
    const ssize_t got = ::recv(fd_, into, size, 0);
    // Other errors leave waitFor at 0, which callers treat as final.
    if (got < 0 && WouldBlock(errno)) waitFor = POLLIN;
    return got;
}

ssize_t ConnectionStream::SendOnce(const char* ptr, size_t size, short& waitFor) {
    waitFor = 0;
    if (ssl_) {
        ERR_clear_error();
        const int wrote = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        if (wrote > 0) return wrote;
        waitFor = EventsWanted(SSL_get_error(ssl_, wrote));
        ERR_clear_error();
        return -1;
    }
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    if (sent < 0 && WouldBlock(errno)) waitFor = POLLOUT;
    return sent;
}

ConnectionStream::Received ConnectionStream::ReceiveMore(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (taken_ > 0) {
        // Bytes already handed to httplib are dropped first, so buffer_ holds only unread bytes
        // and taken_ restarts at 0.
        buffer_.erase(0, taken_);
        taken_ = 0;
    }
    char chunk[kReceiveChunk];
    for (;;) {
        short waitFor;
        // An encrypted read takes only whole records: what has come of one is kept by the
        // library, and the wait below is for the rest.
        const ssize_t got = ReceiveOnce(chunk, sizeof chunk, waitFor);
        if (got > 0) {
            buffer_.append(chunk, static_cast<size_t>(got));
            return Received::kBytes;
        }
        if (got == 0) return Received::kEnd;
        if (waitFor == 0) return Received::kError;
        // Without a deadline, each wait gets the whole read time-out again, so a body that keeps
        // arriving within it never times out.
        const auto wait = deadline ? Left(*deadline) : readTimeout_;
        // A deadline already passed gives 0 and ends here without a poll.
        if (wait.count() == 0 || !Poll(waitFor, wait)) return Received::kTimeOut;
    }
}

ConnectionStream::Head ConnectionStream::ReadHead(std::chrono::steady_clock::time_point deadline,
                                                  size_t maxBytes) {
    for (;;) {
        const size_t available = buffer_.size() - taken_;
        // The search starts at taken_, so the empty line of a request already handed over is not
        // found again.
        const size_t end = buffer_.find(kHeadEnd, taken_);
        // The head counts through its CRLFCRLF: with taken_ 0 and the end at 96, it is 100 bytes
        // and passes a maxBytes of 100.
        if (end != std::string::npos && end + 4 - taken_ <= maxBytes) return Head::kComplete;
        // Reached when no head end lies within the limit. More than maxBytes buffered then means
        // the head is too long.
        if (available > maxBytes) return Head::kTooLarge;
        // Checked here too, for bytes that keep coming without a wait.
        if (std::chrono::steady_clock::now() >= deadline) return Head::kTooSlow;
        switch (ReceiveMore(deadline)) {
            case Received::kBytes:
                break;
            case Received::kTimeOut:
                return Head::kTooSlow;
            case Received::kEnd:
            case Received::kError:
                return Head::kClosed;
        }
    }
}

bool ConnectionStream::WaitForRequest(std::chrono::seconds timeout) {
    // Bytes of a next request already buffered behind the last one count as its start without a
    // wait.
    return taken_ < buffer_.size() || Readable(timeout);
}

bool ConnectionStream::WriteAll(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = write(bytes.data() + sent, bytes.size() - sent);
        // Both 0 and -1 end it: write has already waited up to the write time-out.
        if (wrote <= 0) return false;
        sent += static_cast<size_t>(wrote);
    }
    return true;
}

// The descriptor stays open until the destructor; after the shutdown, reads see the end and writes
// fail.
void ConnectionStream::Break() { ::shutdown(fd_, SHUT_RDWR); }

bool ConnectionStream::is_readable() const {
    return taken_ < buffer_.size() || Readable(readTimeout_);
}

bool ConnectionStream::is_writable() const { return Poll(POLLOUT, writeTimeout_); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    // The buffer is refilled only when empty, so after the head bytes that ReadHead buffered,
    // httplib gets at most one receive per call.
    if (taken_ == buffer_.size()) {
        const auto received = ReceiveMore(std::nullopt);
        // A time-out and an error both reach httplib as -1.
        if (received == Received::kEnd) return 0;
        if (received != Received::kBytes) return -1;
    }
    const size_t count = std::min(size, buffer_.size() - taken_);
    std::memcpy(ptr, buffer_.data() + taken_, count);
    taken_ += count;
    return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    for (;;) {
        short waitFor;
        // A write the library could not finish is repeated with the same bytes, as it requires.
        const ssize_t sent = SendOnce(ptr, size, waitFor);
        if (sent >= 0) return sent;
        // Returns any count SendOnce gives, possibly partial; WriteAll writes the rest.
        if (waitFor == 0 || !Poll(waitFor, writeTimeout_)) return -1;
    }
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

/*
 * A server connection's byte stream, plain or TLS on the same descriptor, with its own receive
 * buffer. buffer_ holds received bytes and taken_ how many of them were handed out. ReadHead fills
 * the buffer until a whole request head is present without consuming it, and read then serves
 * those bytes before touching the socket again. StartTls must come before any read: it peeks the
 * first byte, answers a plain request without a handshake, or runs the handshake without blocking
 * against a deadline, and then sets blocking time-outs for the encrypted traffic.
 */
#include "server/connection_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/tls_socket.h"

namespace vlm::server {
namespace {

constexpr size_t kReceiveChunk = 16 * 1024;
constexpr char kHeadEnd[] = "\r\n\r\n";
// The first byte of a TLS connection: a handshake record.
constexpr unsigned char kHandshakeRecord = 0x16;

// Whole seconds only; tv_usec stays 0.
timeval ToTimeval(std::chrono::seconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count());
    return tv;
}

std::string LibraryReason() { return TakeTlsFailureReason("the client left during the handshake"); }

using Lookup = int (*)(int, sockaddr*, socklen_t*);

// The numeric host and port of one end of the socket.
void Endpoint(int fd, Lookup lookup, std::string& host, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char hostText[NI_MAXHOST];
    char portText[NI_MAXSERV];
    // When either lookup fails, host and port are left as they were.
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

ConnectionStream::~ConnectionStream() {
    if (ssl_) SSL_free(ssl_);
}

ConnectionStream::Tls ConnectionStream::StartTls(SSL_CTX* context,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 std::string& reason) {
    using namespace std::chrono;
    // Clamped at zero: a deadline already past gives a poll that returns at once, where a negative
    // time-out would make poll wait forever.
    const auto left = [deadline] {
        return std::max(ceil<milliseconds>(deadline - steady_clock::now()), milliseconds(0));
    };
    // A plain request on this port is told so in plain words rather than left to fail the
    // handshake in silence.
    unsigned char first = 0;
    if (!Poll(POLLIN, left())) {
        reason = "no handshake in time";
        return Tls::kFailed;
    }
    // Peeked, so the byte stays for SSL_accept to read.
    if (::recv(fd_, &first, 1, MSG_PEEK) != 1) {
        reason = "the client left before the handshake";
        return Tls::kFailed;
    }
    if (first != kHandshakeRecord) {
        // Read what came, so that the refusal is not lost to a reset on close.
        char drop[kReceiveChunk];
        while (::recv(fd_, drop, sizeof drop, MSG_DONTWAIT) > 0) {
        }
        return Tls::kPlainRequest;
    }
    // The error queue is cleared so that the reason reflects only this call's failures.
    ERR_clear_error();
    ssl_ = SSL_new(context);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
        reason = LibraryReason();
        return Tls::kFailed;
    }
    // The handshake without blocking, against the deadline; then every encrypted read and
    // write blocks at most for the stream's time-outs.
    const int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
        ERR_clear_error();
        const int result = SSL_accept(ssl_);
        if (result == 1) break;
        const int error = SSL_get_error(ssl_, result);
        // WANT_READ waits for input and WANT_WRITE for output. Any other error ends the handshake.
        const short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                             : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                             : 0;
        if (events == 0) {
            reason = LibraryReason();
            SSL_free(ssl_);
            // Reset so that the destructor does not free it again and later reads stay plain.
            ssl_ = nullptr;
            return Tls::kFailed;
        }
        if (!Poll(events, left())) {
            reason = "the handshake did not end in time";
            SSL_free(ssl_);
            ssl_ = nullptr;
            return Tls::kFailed;
        }
    }
    // Blocking mode comes back before the time-outs are set, so SSL_read and SSL_write block at
    // most that long.
    fcntl(fd_, F_SETFL, flags);
    const timeval readLimit = ToTimeval(readTimeout_);
    const timeval writeLimit = ToTimeval(writeTimeout_);
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &readLimit, sizeof readLimit);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &writeLimit, sizeof writeLimit);
    return Tls::kReady;
}

void ConnectionStream::EndTls() {
    if (!ssl_) return;
    ERR_clear_error();
    // Sends the close notice without waiting for the peer's; ssl_ stays until the destructor.
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

bool ConnectionStream::Readable(std::chrono::milliseconds timeout) const {
    // Bytes OpenSSL has already decrypted are not visible to poll on the socket, so they are
    // checked first.
    return (ssl_ && SSL_has_pending(ssl_)) || Poll(POLLIN, timeout);
}

bool ConnectionStream::Poll(short events, std::chrono::milliseconds timeout) const {
    pollfd ready{fd_, events, 0};
    int result;
    do {
        // An interrupted poll starts again with the full time-out. A hang-up or error also makes
        // the result positive, and the next read then sees the end.
        result = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

// Returns the bytes received, 0 at an orderly end (recv 0 or TLS close notice), and −1 on any
// other failure, including a TLS peer that cut without a close notice.
ssize_t ConnectionStream::ReceiveMore() {
    if (taken_ > 0) {
        // Consumed bytes are dropped first, so the buffer holds only what is still unread.
        buffer_.erase(0, taken_);
        taken_ = 0;
    }
    const size_t had = buffer_.size();
    buffer_.resize(had + kReceiveChunk);
    ssize_t got;
    if (ssl_) {
        ERR_clear_error();
        got = SSL_read(ssl_, buffer_.data() + had, static_cast<int>(kReceiveChunk));
        if (got <= 0) {
            const int error = SSL_get_error(ssl_, static_cast<int>(got));
            got = error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
            ERR_clear_error();
        }
    } else {
        do {
            got = ::recv(fd_, buffer_.data() + had, kReceiveChunk, 0);
        } while (got < 0 && errno == EINTR);
    }
    // The buffer grew by a whole chunk for the read and shrinks back to what arrived.
    buffer_.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    return got;
}

ConnectionStream::Head ConnectionStream::ReadHead(std::chrono::steady_clock::time_point deadline,
                                                  size_t maxBytes) {
    using namespace std::chrono;
    for (;;) {
        const size_t available = buffer_.size() - taken_;
        const size_t end = buffer_.find(kHeadEnd, taken_);
        // The head counts with its "\r\n\r\n". With maxBytes 100 and taken_ 0, an end at 96 gives
        // 100 bytes, complete. An end at 97 gives 101, and since at least 101 bytes are then
        // available, the next check answers kTooLarge.
        if (end != std::string::npos && end + 4 - taken_ <= maxBytes) return Head::kComplete;
        if (available > maxBytes) return Head::kTooLarge;
        const auto left = ceil<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return Head::kTooSlow;
        // A poll that ends without the socket ready is the deadline (again, to be sure).
        if (Readable(left) && ReceiveMore() <= 0) return Head::kClosed;
    }
}

bool ConnectionStream::WaitForRequest(std::chrono::seconds timeout) {
    // Bytes left over from the previous request count as a waiting request without a poll.
    return taken_ < buffer_.size() || Readable(timeout);
}

void ConnectionStream::WriteAll(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = write(bytes.data() + sent, bytes.size() - sent);
        // The first failed write ends it silently; the caller learns nothing.
        if (wrote <= 0) return;
        sent += static_cast<size_t>(wrote);
    }
}

bool ConnectionStream::is_readable() const {
    return taken_ < buffer_.size() || Readable(readTimeout_);
}

bool ConnectionStream::is_writable() const { return Poll(POLLOUT, writeTimeout_); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (taken_ == buffer_.size()) {
        // The socket is read only when the buffer is drained. A time-out gives −1, and the end of
        // the connection gives 0.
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
    if (ssl_) {
        ERR_clear_error();
        // SSL_write takes an int, so larger writes are cut to INT_MAX and callers such as WriteAll
        // send the rest.
        const int wrote = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        ERR_clear_error();
        // Every TLS failure becomes −1, with the error queue cleared.
        return wrote > 0 ? wrote : -1;
    }
    ssize_t sent;
    do {
        sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    // The addresses were captured in the constructor, so they stay readable after the peer has
    // left.
    ip = remoteAddress_;
    port = remotePort_;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    ip = localAddress_;
    port = localPort_;
}

}  // namespace vlm::server

#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "server/http/http_library.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace vlm::server {

// One accepted connection as httplib reads and writes it; it owns the socket and closes it.
// The request head is read here first, whole, against a deadline and a size limit, before
// httplib parses it: httplib waits for each receive on its own and keeps any number of header
// bytes, so one byte now and then would hold a connection's thread for ever, and an endless line
// would fill the memory. The body is then read receive by receive with the read time-out.
// The socket never blocks: every wait is a poll against the time left, so that a deadline holds
// inside a TLS record too (the library would otherwise wait for the whole record in one read).
class ConnectionStream : public httplib::Stream {
public:
    // `fd` is a connected non-blocking socket.
    ConnectionStream(int fd, std::chrono::seconds readTimeout, std::chrono::seconds writeTimeout);
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    enum class Tls { kReady, kPlainRequest, kFailed };
    // Sets the connection up encrypted before its first request; the handshake must be over by
    // `deadline`. kPlainRequest when the client began with plain HTTP instead (what it sent so
    // far is dropped, and the stream stays plain for a refusal); kFailed with `reason` when the
    // handshake failed or the client left.
    Tls StartTls(SSL_CTX* context, std::chrono::steady_clock::time_point deadline,
                 std::string& reason);
    // Tells an encrypted client that the connection ends here.
    void EndTls();

    enum class Head { kComplete, kClosed, kTooLarge, kTooSlow };
    // Reads until the head's empty line is buffered. kClosed when the peer ended (or broke) the
    // connection before sending a byte of it.
    Head ReadHead(std::chrono::steady_clock::time_point deadline, size_t maxBytes);
    // Waits up to `timeout` for the next request to begin; false when it did not (or the
    // connection ended).
    bool WaitForRequest(std::chrono::seconds timeout);
    // Writes a whole short reply, giving up after the write time-out; false when it was not
    // written whole.
    bool WriteAll(const std::string& bytes);
    // Breaks the connection both ways at once; the peer sees it cut.
    void Break();

    // The peer's numeric address, as httplib reports it in a request.
    const std::string& RemoteAddress() const { return remoteAddress_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

private:
    // Waits up to `timeout` for `events`; false on time-out or error.
    bool Poll(short events, std::chrono::milliseconds timeout) const;
    // Whether bytes can be read within `timeout`: bytes the TLS layer holds already count.
    bool Readable(std::chrono::milliseconds timeout) const;
    enum class Received { kBytes, kEnd, kTimeOut, kError };
    // Receives what has arrived into the buffer, waiting for it until `deadline`, or without one
    // for up to the read time-out between any two arrivals.
    Received ReceiveMore(std::optional<std::chrono::steady_clock::time_point> deadline);
    // One receive or encrypted read: the count, 0 at the end, -1 with the events to wait for
    // (none: an error).
    ssize_t ReceiveOnce(char* into, size_t size, short& waitFor);
    // One send or encrypted write, as ReceiveOnce.
    ssize_t SendOnce(const char* ptr, size_t size, short& waitFor);

    int fd_;
    std::chrono::seconds readTimeout_;
    std::chrono::seconds writeTimeout_;
    std::string remoteAddress_;
    int remotePort_ = 0;
    std::string localAddress_;
    int localPort_ = 0;
    std::string buffer_;  // received and not yet handed to httplib
    size_t taken_ = 0;    // of buffer_, already handed over
    SSL* ssl_ = nullptr;  // set once the connection is encrypted
};

}  // namespace vlm::server

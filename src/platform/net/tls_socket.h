#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/connection.h"
#include "platform/deployment_settings.h"
#include "platform/net/tcp_socket.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace vlm {

// The TLS library's name and version, as it reports them ("OpenSSL 3.0.15 3 Sep 2024").
std::string TlsLibraryVersion();

// Why an encrypted connection was not set up although the peer accepted the TCP connection.
enum class TlsRefusal {
    kNone,
    kCaFileUnusable,  // the configured authority file cannot be read
    kNotTrusted,      // no trusted authority vouches for the certificate
    kNameMismatch,    // the certificate is for another name or address
    kExpired,         // the certificate has expired
    kNotYetValid,     // the certificate is not valid yet
    kPlainPeer,       // the peer answered in plain HTTP
    kHandshakeFailed  // anything else that ended the handshake
};

// An encrypted stream connection over TCP: TLS 1.2 or newer, the peer's certificate checked
// against the system's trusted authorities (and one more authority file when configured) and
// against the host name or address it was reached by, the name sent as SNI. There is no way to
// skip the check. Every property of the plain socket holds: the time-out on every wait, a cancel
// during the handshake, Interrupt, end of file and reset told apart, the reuse check.
class TlsSocket final : public Connection {
public:
    struct Outcome {
        TcpSocket::ConnectResult connect = TcpSocket::ConnectResult::kConnectFailed;
        TlsRefusal refusal = TlsRefusal::kNone;
        std::string detail;  // what the library said, for a failed handshake
        ConnectReport report;  // the addresses tried; once set up, the protocol and certificate
    };

    TlsSocket();
    ~TlsSocket() override;
    TlsSocket(const TlsSocket&) = delete;
    TlsSocket& operator=(const TlsSocket&) = delete;

    // Opens the stream under the encryption: through a proxy's tunnel, for one.
    using TransportOpener = std::function<TcpSocket::ConnectResult(TcpSocket&)>;

    // Connects to `endpoint` (or has `openTransport` open the stream to it), then sets up
    // encryption within the same `timeout`. `caFile` (when not empty) is trusted besides the
    // system's authorities. `cancelled` ends a connect or a handshake that is still waiting.
    // Connected only when both succeeded.
    Outcome Connect(const HostPort& endpoint, const std::string& caFile,
                    std::chrono::milliseconds timeout,
                    const std::atomic<bool>* cancelled = nullptr,
                    const TransportOpener& openTransport = {});

    // Bytes sent are gathered into records of up to kRecordSize and go out when one is full or
    // before the next Receive: the protocol sends a request in small blocks, and a record per
    // block would cost both ends a record's work per block. A failure to send gathered bytes is
    // reported by the call that sends them.
    ssize_t Send(const void* data, size_t length) override;
    // Sends the gathered bytes.
    bool Flush() override;
    ssize_t Receive(void* data, size_t length) override;
    bool IsReusable() override;
    int LastError() const override { return lastError_; }
    // Says goodbye to the peer when the connection is still sound, then closes it.
    void Close() override;
    void Interrupt() const override;

    // The largest record TLS carries.
    static constexpr size_t kRecordSize = 16384;

private:
    struct SocketBio;
    // Sends `length` bytes whole; false (LastError set) when they could not all go.
    bool WriteAll(const char* data, size_t length);
    ssize_t Fail(int error);
    // The result of an SSL call that did not succeed, as Send and Receive report it.
    ssize_t FailedCall(int result);
    Outcome Handshake(SSL_CTX* context, const HostPort& endpoint, std::chrono::milliseconds timeout,
                      const std::atomic<bool>* cancelled);

    TcpSocket transport_;
    SSL* ssl_ = nullptr;
    bool sound_ = false;  // set up and not broken: a goodbye can be sent
    int lastError_ = 0;
    int socketError_ = 0;     // errno of the socket call that failed under the library
    std::string firstBytes_;  // the peer's first bytes, to recognise a plain HTTP answer
    std::string gathered_;    // sent by the caller, not yet handed to the library
};

// How many authority files have a client context kept for them: one each, however often a
// file changed.
size_t ClientContextsHeld();

// Opens a connection to a configured address, encrypted for "https://", plain otherwise.
struct OpenedConnection {
    std::unique_ptr<Connection> connection;  // null when it failed
    TcpSocket::ConnectResult connect = TcpSocket::ConnectResult::kConnectFailed;
    TlsRefusal refusal = TlsRefusal::kNone;
    std::string detail;
    int error = 0;  // errno of a failed connect
    // What was tried and how it went; its `failure` says why a connect failed
    // (ConnectFailureText), kNone for a connection made or refused by TLS.
    ConnectReport report;
};
// An encrypted one runs over the stream `openTransport` opens, when given (a proxy's tunnel).
OpenedConnection OpenConnectionTo(const ServiceAddress& address, const std::string& caFile,
                                  std::chrono::milliseconds timeout,
                                  const std::atomic<bool>* cancelled = nullptr,
                                  const TlsSocket::TransportOpener& openTransport = {});

}  // namespace vlm

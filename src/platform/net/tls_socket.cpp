#include "platform/net/tls_socket.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/file_reader.h"
#include "platform/net/address_race.h"
#include "platform/net/socket_api.h"
#include "platform/net/tls_failure_reason.h"
#include "platform/net/tls_trust.h"

namespace vlm {

std::string TlsLibraryVersion() { return OpenSSL_version(OPENSSL_VERSION); }
namespace {

// Enough of the peer's first bytes to tell a plain HTTP status line.
constexpr size_t kFirstBytesKept = 8;
constexpr char kPlainReplyStart[] = "HTTP/";

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextHold = std::unique_ptr<SSL_CTX, ContextFree>;

// An authority file holds a few certificates; anything far larger is not one.
constexpr size_t kCaFileLimit = 16 * 1024 * 1024;

// Trusts the certificates of the PEM authority file `caFile` besides the system's. Read by our
// own calls, so that any path the program can open works.
bool TrustAuthorityFile(SSL_CTX* context, const std::string& caFile) {
    const auto bytes = ReadWholeFile(caFile, kCaFileLimit);
    if (!bytes) return false;
    BIO* in = BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size()));
    STACK_OF(X509_INFO)* found = in ? PEM_X509_INFO_read_bio(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(in);
    if (!found) return false;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(found); ++i) {
        X509_INFO* each = sk_X509_INFO_value(found, i);
        if (each->x509 && X509_STORE_add_cert(store, each->x509) == 1) ++added;
    }
    sk_X509_INFO_pop_free(found, X509_INFO_free);
    ERR_clear_error();  // a certificate the store holds already is no failure
    return added > 0;
}

// The client contexts, one per authority file, each of the file's version it was made from.
struct ClientContexts {
    std::mutex mutex;
    std::map<std::string, std::pair<std::string, ContextHold>> byFile;
};

ClientContexts& KnownContexts() {
    static ClientContexts contexts;
    return contexts;
}

ContextHold MakeClientContext(const std::string& caFile) {
    ContextHold context(SSL_CTX_new(TLS_client_method()));
    if (!context) return nullptr;
    SSL_CTX* made = context.get();
    SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    // A peer that closes without a goodbye is an end of file, as on a plain connection.
    SSL_CTX_set_options(made, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    // Replies are read a byte at a time: whole records are taken from the socket at once.
    SSL_CTX_set_read_ahead(made, 1);
    if (!TrustSystemAuthorities(made) || (!caFile.empty() && !TrustAuthorityFile(made, caFile))) {
        ERR_clear_error();
        return nullptr;
    }
    return context;
}

// The client context for an authority file as it is now, made once and made again only when
// the file changed: loading the system's trusted authorities takes longer than a connection on
// the loopback. The context of the file's old version goes then (a connection still using it
// holds a reference of its own), so there is one per file however often it changes. The caller
// holds a reference too, since another thread may replace the context meanwhile. Null when the
// file cannot be used.
ContextHold ClientContext(const std::string& caFile) {
    ClientContexts& contexts = KnownContexts();
    const std::string version = FileVersionStamp(caFile);
    const std::lock_guard<std::mutex> hold(contexts.mutex);
    auto known = contexts.byFile.find(caFile);
    if (known == contexts.byFile.end() || known->second.first != version) {
        ContextHold made = MakeClientContext(caFile);
        if (!made) return nullptr;
        known = contexts.byFile.insert_or_assign(caFile, std::pair(version, std::move(made))).first;
    }
    SSL_CTX* context = known->second.second.get();
    SSL_CTX_up_ref(context);
    return ContextHold(context);
}

// The subject of the peer's certificate, "CN=upload.example,O=...".
std::string CertificateSubject(const SSL* ssl) {
    X509* certificate = SSL_get0_peer_certificate(ssl);
    BIO* text = certificate ? BIO_new(BIO_s_mem()) : nullptr;
    if (!text) return {};
    X509_NAME_print_ex(text, X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    const long length = BIO_get_mem_data(text, &data);
    std::string subject(data, static_cast<size_t>(std::max(length, 0L)));
    BIO_free(text);
    return subject;
}

TlsRefusal RefusalOfVerifyResult(long result) {
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return TlsRefusal::kExpired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return TlsRefusal::kNotYetValid;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return TlsRefusal::kNameMismatch;
        default:
            return TlsRefusal::kNotTrusted;
    }
}

std::string LibraryReason() {
    return TakeTlsFailureReason("the connection ended during the handshake");
}

}  // namespace

// The socket under the encryption, read and written by our own calls: a write to a peer that
// went away is an error result, never a process signal, and the first bytes the peer sent are
// kept to tell a plain HTTP answer from a broken handshake.
struct TlsSocket::SocketBio {
    static BIO_METHOD* Method() {
        static BIO_METHOD* const method = [] {
            BIO_METHOD* made =
                BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vlm socket");
            BIO_meth_set_write(made, Write);
            BIO_meth_set_read(made, Read);
            BIO_meth_set_ctrl(made, Control);
            return made;
        }();
        return method;
    }

    static int Write(BIO* bio, const char* data, int length) {
        auto* self = static_cast<TlsSocket*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        const ssize_t sent =
            SendSome(self->transport_.Native(), data, static_cast<size_t>(length));
        if (sent < 0) Failed(bio, self, true);
        return static_cast<int>(sent);
    }

    static int Read(BIO* bio, char* data, int length) {
        auto* self = static_cast<TlsSocket*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        const ssize_t got =
            ReceiveSome(self->transport_.Native(), data, static_cast<size_t>(length));
        if (got < 0) Failed(bio, self, false);
        if (got > 0 && self->firstBytes_.size() < kFirstBytesKept) {
            self->firstBytes_.append(data, std::min(static_cast<size_t>(got),
                                                    kFirstBytesKept - self->firstBytes_.size()));
        }
        return static_cast<int>(got);
    }

    static long Control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH; }

    // A wait that ran out (or would wait, in the handshake) is for the library to retry.
    static void Failed(BIO* bio, TlsSocket* self, bool writing) {
        self->socketError_ = LastSocketError();
        if (!WouldBlock(self->socketError_)) return;
        if (writing) {
            BIO_set_retry_write(bio);
        } else {
            BIO_set_retry_read(bio);
        }
    }
};

TlsSocket::TlsSocket() = default;

TlsSocket::~TlsSocket() { Close(); }

TlsSocket::Outcome TlsSocket::Connect(const HostPort& endpoint, const std::string& caFile,
                                      std::chrono::milliseconds timeout,
                                      const std::atomic<bool>* cancelled,
                                      const TransportOpener& openTransport) {
    Close();
    Outcome outcome;
    const ContextHold context = ClientContext(caFile);
    if (!context) {
        outcome.refusal = TlsRefusal::kCaFileUnusable;
        return outcome;
    }
    const auto started = std::chrono::steady_clock::now();
    outcome.connect = openTransport ? openTransport(transport_)
                                    : transport_.Connect(endpoint, timeout, cancelled);
    outcome.report = transport_.Report();
    if (outcome.connect != TcpSocket::ConnectResult::kConnected) {
        lastError_ = transport_.LastError();
        return outcome;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        timeout - (std::chrono::steady_clock::now() - started));
    ConnectReport report = std::move(outcome.report);
    outcome =
        Handshake(context.get(), endpoint, std::max(left, std::chrono::milliseconds(1)), cancelled);
    if (outcome.connect != TcpSocket::ConnectResult::kConnected ||
        outcome.refusal != TlsRefusal::kNone) {
        outcome.connect = TcpSocket::ConnectResult::kConnectFailed;
        // A handshake that ran out of time or was cancelled failed like a connect that did.
        if (outcome.refusal == TlsRefusal::kNone) report.failure = FailureOfError(lastError_);
        Close();
    } else {
        report.tlsVersion = SSL_get_version(ssl_);
        report.certificateSubject = CertificateSubject(ssl_);
    }
    outcome.report = std::move(report);
    return outcome;
}

TlsSocket::Outcome TlsSocket::Handshake(SSL_CTX* context, const HostPort& endpoint,
                                        std::chrono::milliseconds timeout,
                                        const std::atomic<bool>* cancelled) {
    Outcome outcome;
    outcome.connect = TcpSocket::ConnectResult::kConnectFailed;
    const std::string& host = endpoint.host;
    ERR_clear_error();
    ssl_ = SSL_new(context);
    BIO* bio = ssl_ ? BIO_new(SocketBio::Method()) : nullptr;
    if (!bio) {
        outcome.refusal = TlsRefusal::kHandshakeFailed;
        outcome.detail = LibraryReason();
        return outcome;
    }
    BIO_set_data(bio, this);
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl_, bio, bio);
    // The certificate must name the host as it was reached: an address is checked as an
    // address, and only a name goes out as SNI.
    const bool numeric = IsNumericAddress(host);
    const bool named = numeric
                           ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1
                           : SSL_set1_host(ssl_, host.c_str()) == 1 &&
                                 SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1;
    if (!named) {
        outcome.refusal = TlsRefusal::kHandshakeFailed;
        outcome.detail = LibraryReason();
        return outcome;
    }

    // The handshake runs without blocking, so that a peer that never answers is given up at the
    // time-out or soon after a cancel.
    const NativeSocket socket = transport_.Native();
    SetBlocking(socket, false);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        ERR_clear_error();
        socketError_ = 0;
        const int result = SSL_connect(ssl_);
        if (result == 1) break;
        const int error = SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            SetBlocking(socket, true);
            const long verified = SSL_get_verify_result(ssl_);
            if (verified != X509_V_OK) {
                outcome.refusal = RefusalOfVerifyResult(verified);
                outcome.detail = X509_verify_cert_error_string(verified);
                ERR_clear_error();
            } else if (firstBytes_.starts_with(kPlainReplyStart)) {
                outcome.refusal = TlsRefusal::kPlainPeer;
                ERR_clear_error();
            } else {
                outcome.refusal = TlsRefusal::kHandshakeFailed;
                outcome.detail = LibraryReason();
            }
            return outcome;
        }
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || (cancelled && *cancelled)) {
                SetBlocking(socket, true);
                lastError_ = left.count() <= 0 ? ETIMEDOUT : ECANCELED;
                return outcome;
            }
            const auto slice = cancelled ? std::min(left, kCancelCheck) : left;
            SocketPoll waiting{socket, error == SSL_ERROR_WANT_READ ? kPollIn : kPollOut, 0};
            if (PollSockets(&waiting, 1,
                            static_cast<int>(std::min<int64_t>(slice.count(), INT_MAX))) != 0)
                break;
        }
    }
    SetBlocking(socket, true);
    sound_ = true;
    lastError_ = 0;
    outcome.connect = TcpSocket::ConnectResult::kConnected;
    return outcome;
}

ssize_t TlsSocket::Fail(int error) {
    lastError_ = WouldBlock(error) ? ETIMEDOUT : error;
    return -1;
}

ssize_t TlsSocket::FailedCall(int result) {
    switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_ZERO_RETURN:
            sound_ = false;
            return 0;
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return Fail(ETIMEDOUT);
        case SSL_ERROR_SYSCALL:
            sound_ = false;
            ERR_clear_error();
            return socketError_ != 0 ? Fail(socketError_) : 0;
        default:
            sound_ = false;
            ERR_clear_error();
            return Fail(EPROTO);
    }
}

bool TlsSocket::WriteAll(const char* data, size_t length) {
    while (length > 0) {
        ERR_clear_error();
        socketError_ = 0;
        const int sent = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(length, INT_MAX)));
        if (sent <= 0) {
            // Nothing taken is a failure here: the caller would otherwise offer the bytes for ever.
            if (FailedCall(sent) == 0) Fail(EPIPE);
            return false;
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool TlsSocket::Flush() {
    if (gathered_.empty()) return true;
    const bool sent = WriteAll(gathered_.data(), gathered_.size());
    gathered_.clear();
    return sent;
}

ssize_t TlsSocket::Send(const void* data, size_t length) {
    if (!ssl_) return Fail(ENOTCONN);
    const auto* bytes = static_cast<const char*>(data);
    const size_t taken = std::min(length, kRecordSize - gathered_.size());
    gathered_.append(bytes, taken);
    if (gathered_.size() == kRecordSize && !Flush()) return -1;
    return static_cast<ssize_t>(taken);
}

ssize_t TlsSocket::Receive(void* data, size_t length) {
    if (!ssl_) return Fail(ENOTCONN);
    // The request is complete once its reply is awaited.
    if (!Flush()) return -1;
    if (length == 0) return 0;
    ERR_clear_error();
    socketError_ = 0;
    const int got = SSL_read(ssl_, data, static_cast<int>(std::min<size_t>(length, INT_MAX)));
    if (got > 0) return got;
    return FailedCall(got);
}

bool TlsSocket::IsReusable() {
    if (!ssl_ || !sound_ || !gathered_.empty() || SSL_pending(ssl_) > 0) return false;
    // Records read ahead and not yet looked at count like bytes waiting in the socket.
    if (!SSL_has_pending(ssl_)) {
        const int waiting = PeekWaiting(transport_.Native());
        if (waiting < 0) return WouldBlock(LastSocketError());
        if (waiting == 0) return false;
    }
    // Records arrived: a session ticket leaves the connection at a reply boundary; a goodbye, an
    // alert or reply bytes nobody asked for do not.
    const NativeSocket socket = transport_.Native();
    SetBlocking(socket, false);
    ERR_clear_error();
    char next;
    const int peeked = SSL_peek(ssl_, &next, 1);
    const bool onlyHandshake = peeked <= 0 && SSL_get_error(ssl_, peeked) == SSL_ERROR_WANT_READ;
    ERR_clear_error();
    SetBlocking(socket, true);
    return onlyHandshake;
}

void TlsSocket::Close() {
    if (ssl_) {
        // The goodbye tells the peer the end is deliberate; its answer is not awaited.
        if (sound_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
        ERR_clear_error();
    }
    sound_ = false;
    firstBytes_.clear();
    gathered_.clear();
    transport_.Close();
}

void TlsSocket::Interrupt() const { transport_.Interrupt(); }

size_t ClientContextsHeld() {
    ClientContexts& contexts = KnownContexts();
    const std::lock_guard<std::mutex> hold(contexts.mutex);
    return contexts.byFile.size();
}

OpenedConnection OpenConnectionTo(const ServiceAddress& address, const std::string& caFile,
                                  std::chrono::milliseconds timeout,
                                  const std::atomic<bool>* cancelled,
                                  const TlsSocket::TransportOpener& openTransport) {
    OpenedConnection opened;
    if (address.encrypted) {
        auto socket = std::make_unique<TlsSocket>();
        const auto outcome =
            socket->Connect(address.endpoint, caFile, timeout, cancelled, openTransport);
        opened.connect = outcome.connect;
        opened.refusal = outcome.refusal;
        opened.detail = outcome.detail;
        opened.error = socket->LastError();
        opened.report = outcome.report;
        if (outcome.connect == TcpSocket::ConnectResult::kConnected)
            opened.connection = std::move(socket);
        return opened;
    }
    auto socket = std::make_unique<TcpSocket>();
    opened.connect = socket->Connect(address.endpoint, timeout, cancelled);
    opened.error = socket->LastError();
    opened.report = socket->Report();
    if (opened.connect == TcpSocket::ConnectResult::kConnected)
        opened.connection = std::move(socket);
    return opened;
}

}  // namespace vlm

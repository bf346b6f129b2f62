#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deployment_settings.h"
#include "platform/net/connection.h"
#include "platform/net/proxy_settings.h"
#include "platform/net/tcp_socket.h"
#include "protocol/file_fault.h"
#include "protocol/file_record.h"
#include "protocol/md5.h"
#include "protocol/send_pacer.h"
#include "protocol/server_folder.h"
#include "protocol/session.h"
#include "protocol/status_sink.h"

namespace vlm {

class ConnectionObserver;
class FileContent;
struct OpenedConnection;
class Prompter;
class ReplacementFile;

// What a client takes from the program around it: the session of the command it serves (which
// stays as it is while the command runs), where it reports, whom it asks, the cancel and the
// speed limit.
struct ClientContext {
    const Session& session;
    // Set from another thread to stop what runs at its next check.
    const std::atomic<bool>& cancelled;
    StatusSink& sink;
    Prompter& prompter;
    // The speed limit an upload's body keeps to.
    SendPacer& pacer;
};

inline constexpr std::string_view kServerScript = "rereza2.dll";
inline constexpr std::string_view kPromptCaption = "Vellumor Upload";
// Longest reply header kept; a longer one is cut there and the rest stays unread.
inline constexpr size_t kMaxReplyHeader = 4095;
// Interim replies taken before the final one; one more fails the exchange.
inline constexpr int kMaxInterimReplies = 5;
// The unit of sending, of progress and of the cancel check in an upload.
inline constexpr int32_t UPLOAD_BLOCK_SIZE = 2048;
// Largest reply body taken into memory; a query reply is a folder list at most.
inline constexpr size_t kMaxReplyBody = 4 * 1024 * 1024;
// Sizes and offsets travel as signed 32-bit numbers: larger files cannot be uploaded.
inline constexpr int64_t kMaxUploadFileSize = INT32_MAX;

// A protocol client: the connection to the service (its route, proxy, encryption, round trip
// and framing), the record of the file its exchanges are about, and the flag word. The
// exchanges themselves are small units over it (presence_exchange.h, upload_exchange.h,
// query_exchange.h, download_exchange.h, web_host_exchange.h); what they need beyond their
// arguments comes from its context, and what they report goes to the context's sink. Only one
// thread uses a client: the worker thread its own, each transfer of an upload that sends several
// files at once one of its own.
//
// Every operation returns false when it failed; what went wrong is in the status, or, when the
// file itself could not be handled, in its record's `fault`.
class CServiceClient {
public:
    static constexpr uint32_t FLAG_CONNECTED = 1;
    // The connection must be closed once the current exchange is over.
    static constexpr uint32_t FLAG_CLOSE = 4;

    CServiceClient(const ClientContext& context, FileRecord& file);
    ~CServiceClient() { Disconnect(); }
    CServiceClient(const CServiceClient&) = delete;
    CServiceClient& operator=(const CServiceClient&) = delete;

    // ---- connection ----

    // Makes sure a connection is open, to "[https://|http://]host[:port]" when a new one is
    // needed. A failed connect asks the user whether to retry, for as long as the answer is Yes;
    // an encrypted connection the peer's certificate or handshake refused is not retried.
    bool Connect(const std::string& host);
    // Connect to the server address unless connected.
    bool EnsureConnected();
    // Closes the connection and clears FLAG_CONNECTED and FLAG_CLOSE; false when there was none.
    bool Disconnect();
    // Closes the connection when the last exchange asked for it (FLAG_CLOSE).
    void CloseIfAsked();
    // After a failed exchange: a connection that closed under it says so in the status, as lost
    // or as an incomplete reply (a time-out has said so already).
    void ExplainLostConnection();
    // Whether the last exchange failed because its connection timed out or closed under it.
    bool ConnectionLost() const;
    // Whether the server pushed the last exchange back: it answered that it is too busy (503),
    // before or instead of taking the request. Nothing is wrong with the file; it may go again.
    bool PushedBack() const { return pushedBack_; }
    // Why the last connection was refused by a proxy, or, encrypted, for its certificate or
    // handshake; empty when it was not.
    const std::string& Refusal() const { return refusal_; }
    // Why the last connect failed, naming the address tried ("Connect to 127.0.0.1:1 failed:
    // the address refused the connection"); empty when it did not, or was cancelled.
    const std::string& LastConnectFailure() const { return connectFailure_; }

    // ---- request framing ----

    // The two authentication lines for a new request token. False (and `out` empty) when the
    // login id is too long for the credential text.
    static bool BuildAuthHeaders(std::string_view loginId, std::string_view password,
                                 std::string& out);
    // The start of every request to the server script: request line, Host, the authentication
    // lines and the user agent. The exchange appends its own lines and the empty line.
    bool ComposeRequestHead(std::string_view method, std::string_view query, std::string& head);
    bool SendAll(const void* data, size_t length);
    // Reads one reply header (ending at the empty line, or cut at kMaxReplyHeader bytes); the
    // connection then stands at the first body byte. With `skipInterim`, up to
    // kMaxInterimReplies interim headers ("HTTP/1.1 100") are read and dropped; one more fails.
    // A failed receive sets FLAG_CLOSE, and so does a cut header, since the connection then no
    // longer stands at a reply boundary.
    bool ReadReplyHeader(std::string& header, bool skipInterim);
    // "Connection: close", the conclusion and the quota figures.
    void ScanReplyHeader(std::string_view header);
    // Replaces responseBody with the body the header announces (none without Content-Length).
    // A malformed length, a body above `maxLength` or a body cut short fails and sets
    // FLAG_CLOSE, since the connection no longer stands at a reply boundary.
    bool ReadReplyBody(std::string_view header, size_t maxLength);

    // ---- what the exchanges share ----

    // Runs `attempt`; when it failed because a plain proxy asked for credentials it was not
    // sent, once more on a new connection (the attempt connects when it finds none), which
    // sends them.
    bool AnsweringProxyChallenge(const std::function<bool()>& attempt);
    // Connect with the retry question only when `askRetry`, and `timeout` for every wait.
    bool OpenConnection(const std::string& host, std::chrono::milliseconds timeout, bool askRetry);
    // What goes before a request's path: the service's "http://host[:port]" on a connection to
    // a proxy, which needs the absolute form; nothing on a connection to the service.
    std::string ProxiedTargetStart() const;
    const ClientContext& Context() const { return context_; }
    // The record of the file the exchanges are about.
    FileRecord& File() { return file_; }
    // The credentials line each request on a plain connection through a proxy carries; empty
    // when none goes.
    const std::string& ProxyCredentialsLine() const { return plainProxyCredentials_; }
    // A read of the current file failed with `error`: the fault kChanged or kUnreadable (none
    // for a cancel). Always false.
    bool FailRead(int error);
    // The exchange cannot handle the file for `fault` (with the system's `error`): noted in the
    // file record. Always false.
    bool Fault(FileFault fault, int error = 0);
    // UrlEscape of currentFileName into `query`; a name too long to escape is the fault
    // kNameTooLong.
    bool EscapeFileName(std::string& query);
    void SetStatus(std::string_view text);
    // `literal` followed by the service's domain name, as a status and as a text.
    void SetDomainStatus(std::string_view literal);
    std::string WithDomain(std::string_view literal) const;
    // A send failed: why, in the transport state and (for a time-out) the status. Always false.
    bool SendFailed();
    // Up to `length` bytes from the connection; reports a time-out in the status.
    ssize_t Receive(void* data, size_t length);
    void ScanClose(std::string_view header);
    void ScanConclusion(std::string_view header);
    void ScanQuota(std::string_view header);
    // The Content-Length of a reply: nothing without one; false (FLAG_CLOSE and a status) for a
    // malformed value or one beyond the protocol's 32-bit sizes.
    bool ReadBodyLength(std::string_view reply, std::optional<int64_t>& length);
    enum class BodyCopy { kComplete, kCut, kWriteFailed };
    // Appends `length` body bytes to `file` in 1024-byte blocks with a progress step per whole
    // block (and for the last partial one with `countPartialBlock`); a failed write leaves its
    // errno in `writeError`.
    BodyCopy CopyBodyToFile(ReplacementFile& file, int64_t length, bool countPartialBlock,
                            int& writeError);
    void AddProgressSteps(int32_t steps);
    // fileSize and progressTotal for a transfer of `bytes`, then `status`.
    void StartProgress(int64_t bytes, std::string_view status);

    // Sends one request and reads its reply header through `sendAndReadHeader`. A connection
    // kept open since an earlier exchange may have been closed by the server meanwhile (HTTP
    // allows it at any time): it is checked first, and when it ends before the first byte of
    // the reply the request goes once more on a new connection. A new connection that fails has
    // really failed.
    bool RoundTrip(const std::function<bool()>& sendAndReadHeader);
    // One request to the server script and its reply header in `reply`: the request head for
    // `method` and `query`, then `lines` and the empty line, sent through RoundTrip. Without
    // `afterHead` a failed send shows up as a failed receive; with it, it runs once the head is
    // out (to send a body, or to say that the answer is awaited) and interim replies are skipped.
    bool Exchange(std::string_view method, std::string_view query, const std::string& lines,
                  std::string& reply, const std::function<bool()>& afterHead = {});

    std::unique_ptr<Connection> m_pSocket;
    uint32_t m_dwFlags = 0;

private:
    // How the last exchange's connection failed, if it did.
    enum class Transport { kWorking, kTimedOut, kClosed };

    // A new connection to `address`, directly or through the proxy the settings give; a
    // proxy's refusal is left in refusal_.
    OpenedConnection OpenRoute(const ServiceAddress& address, std::chrono::milliseconds timeout);
    // The password of the proxy's user: found (the keyring waited for no longer than
    // `deadline`), or asked for and remembered.
    std::optional<std::string> ProxyPasswordFor(const ProxyServer& proxy,
                                                std::chrono::milliseconds deadline);
    // A reply from the proxy instead of the service (on a plain connection through it): the
    // status names the proxy and its answer, and the connection is closed after the exchange.
    // A proxy asking for the first time for credentials it can have is not a refusal yet: it
    // is noted in proxyChallenged_.
    bool ProxyRefused(std::string_view header);
    // Whether the plain proxy `proxy` has asked this client for credentials.
    bool HasAskedForCredentials(const ProxyServer& proxy) const;
    // A new connection to the host of the last one.
    bool Reconnect();
    // The last send or receive failed because the peer did not answer in time.
    bool TimedOut() const;
    bool ReadOneHeader(std::string& header);

    const ClientContext context_;
    FileRecord& file_;
    std::string connectedHost_;
    // Exchanges begun on the open connection; from the second on it is a kept-alive one.
    int exchangesOnConnection_ = 0;
    bool replyArrived_ = false;  // a byte of reply came during the current exchange
    bool pushedBack_ = false;    // the current exchange was answered "busy"
    Transport transport_ = Transport::kWorking;
    // Why the last connection was refused by a proxy or for its encryption (empty when not).
    std::string refusal_;
    // The proxy of the open plain connection, and the credentials line each request carries.
    std::optional<ProxyServer> plainProxy_;
    std::string plainProxyCredentials_;
    // The plain proxies that have asked for credentials: they have them from the first request
    // of every later connection.
    std::vector<ProxyServer> proxiesAsking_;
    bool proxyChallenged_ = false;  // the last attempt met a first request for credentials
    std::string connectFailure_;    // why the last connect failed (empty when it did not)
};

}  // namespace vlm

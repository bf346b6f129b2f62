/*
 * Keeps one connection to the service and runs request-reply exchanges over it, reporting status
 * and progress through the context's sink. OpenConnection sets the socket up, offering retries.
 * Exchange composes each request head with fresh authentication lines and runs it through
 * RoundTrip, which replaces a connection that cannot be reused and retries once when a kept
 * connection turns out closed. A reply is read header first, scanned for close, verdict and quota,
 * then its body is read or copied to a file. The state shared across calls is m_dwFlags,
 * transport_, replyArrived_, pushedBack_ and the FileRecord; CloseIfAsked must come after a reply
 * is fully read.
 */
#include "protocol/service_client.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/deployment_settings.h"
#include "platform/file_content.h"
#include "platform/net/connect_report.h"
#include "platform/net/tls_socket.h"
#include "platform/path_util.h"
#include "platform/prompter.h"
#include "platform/replacement_file.h"
#include "platform/system_error.h"
#include "platform/terminal_text.h"
#include "protocol/file_digest.h"
#include "protocol/header_fields.h"
#include "protocol/header_values.h"
#include "protocol/md5.h"
#include "protocol/password_proof.h"
#include "protocol/service_headers.h"
#include "protocol/status_texts.h"
#include "protocol/wire_encoding.h"

namespace vlm {

CServiceClient::CServiceClient(const ClientContext& context, FileRecord& file)
    : context_(context), file_(file) {}

// ---- connection ----

bool CServiceClient::Connect(const std::string& host) {
    return OpenConnection(host, context_.session.receiveTimeout, true);
}

bool CServiceClient::EnsureConnected() {
    // A set FLAG_CONNECTED is trusted without touching the socket; a connection dropped meanwhile
    // shows up in RoundTrip.
    return (m_dwFlags & FLAG_CONNECTED) || Connect(context_.session.settings.serverAddress);
}

namespace {

constexpr size_t kDownloadBlock = 1024;

int32_t Blocks(int64_t bytes) {
    // Rounds up: 2500 bytes are 3 blocks, 1024 are 1, and 0 is 0.
    return static_cast<int32_t>((bytes + kDownloadBlock - 1) / kDownloadBlock);
}

// The status that says why an encrypted connection to `host` was refused.
std::string RefusalText(const OpenedConnection& opened, const std::string& host,
                        const std::string& caFile) {
    switch (opened.refusal) {
        case TlsRefusal::kCaFileUnusable:
            return "The certificate authority file " + caFile + " cannot be used";
        case TlsRefusal::kNotTrusted:
            return "The certificate of " + host + " is not trusted (" + opened.detail + ")";
        case TlsRefusal::kNameMismatch:
            return "The certificate of " + host + " is for another host name";
        case TlsRefusal::kExpired:
            return "The certificate of " + host + " has expired";
        case TlsRefusal::kNotYetValid:
            return "The certificate of " + host + " is not valid yet";
        case TlsRefusal::kPlainPeer:
            return host + " answered without encryption: its address must begin with http://";
        case TlsRefusal::kHandshakeFailed:
        case TlsRefusal::kNone:
            break;
    }
    // kHandshakeFailed and kNone end here, with the detail the connection attempt gave.
    return "The encrypted connection to " + host + " failed (" + opened.detail + ")";
}

// The report of an address that could not even be taken apart, naming it as a terminal may
// show it.
ConnectReport UnusableAddressReport(const std::string& host) {
    ConnectReport report;
    report.target = EscapeForTerminal(HostLineOf(host));
    report.failure = HoldsControlCharacter(host) ? ConnectFailure::kControlCharacter
                                                 : ConnectFailure::kBadAddress;
    return report;
}

}  // namespace

bool CServiceClient::OpenConnection(const std::string& host, std::chrono::milliseconds timeout,
                                    bool askRetry) {
    // "Connecting to" is shown even when already connected, then replaced.
    SetDomainStatus("Connecting to ");
    if (m_dwFlags & FLAG_CONNECTED) {
        SetDomainStatus("Already connected to ");
        return true;
    }
    refusal_.clear();
    connectFailure_.clear();
    // FLAG_CONNECTED is clear here, so any socket still held is dropped before a new one is made.
    Disconnect();
    const std::string& domain = context_.session.settings.serviceDomain;
    // An address that cannot be used fails like one that does not answer.
    const auto address = ParseServiceAddress(host);
    // Each pass is one attempt. The loop ends on a connection, a failed socket creation, a
    // refusal, a cancel, or a retry not taken.
    for (;;) {
        // A cancel (Stop, Reset, the dialog's Cancel) also ends a connection still being set up.
        OpenedConnection opened;
        if (address) {
            opened = OpenRoute(*address, timeout);
        } else {
            opened.report = UnusableAddressReport(host);
        }
        // The observer sees every attempt, including an address that could not be parsed.
        if (context_.session.connectionObserver)
            context_.session.connectionObserver->ConnectionTried(opened.report);
        if (opened.connection) {
            m_pSocket = std::move(opened.connection);
            context_.sink.AttachConnection(m_pSocket.get());
            m_dwFlags |= FLAG_CONNECTED;
            connectedHost_ = host;
            // A new connection starts with no exchanges, so RoundTrip treats its first request as
            // not reused.
            exchangesOnConnection_ = 0;
            SetDomainStatus("Connected to ");
            return true;
        }
        // Failing to create a socket is shown in a message and never retried.
        if (opened.connect == TcpSocket::ConnectResult::kCreateFailed) {
            context_.prompter.ShowMessage(std::string(kPromptCaption),
                                          "Create Communications socket failed",
                                          ConnectFailureText(opened.report));
            SetStatus("Create communications socket failed");
            return false;
        }
        // A proxy's refusal, like a refused certificate or handshake, comes back the same on
        // a retry: the status says what to fix.
        if (opened.refusal != TlsRefusal::kNone)
            refusal_ = RefusalText(opened, address->hostLine, context_.session.settings.caFile);
        // refusal_ is empty at the start of each pass, since it is cleared before the loop and any
        // text ends the call. Whatever it holds here comes from this attempt.
        if (!refusal_.empty()) {
            SetStatus(refusal_);
            return false;
        }
        // Nobody is waiting for a cancelled command: no question, no retry.
        if (context_.cancelled) return false;
        // The question keeps its words; the address tried and the reason go beside it.
        connectFailure_ = ConnectFailureText(opened.report);
        SetStatus(connectFailure_);
        // With askRetry false, or a No, the failure text stays in the status and in
        // connectFailure_.
        if (!askRetry || !context_.prompter.AskYesNo(std::string(kPromptCaption),
                                                     "Connect to " + domain + " failed. Retry?",
                                                     connectFailure_)) {
            return false;
        }
        SetStatus("Connect to " + domain + " failed. Retrying.");
    }
}

bool CServiceClient::Disconnect() {
    if (!m_pSocket) return false;
    context_.sink.DetachConnection(m_pSocket.get());
    m_pSocket->Close();
    m_pSocket.reset();
    // FLAG_CLOSE goes with the connection, so the next one does not inherit the last reply's close
    // request.
    m_dwFlags &= ~(FLAG_CONNECTED | FLAG_CLOSE);
    exchangesOnConnection_ = 0;
    return true;
}

void CServiceClient::CloseIfAsked() {
    if (m_dwFlags & FLAG_CLOSE) Disconnect();
}

bool CServiceClient::Reconnect() {
    const std::string host = connectedHost_;
    Disconnect();
    return Connect(host);
}

bool CServiceClient::RoundTrip(const std::function<bool()>& sendAndReadHeader) {
    if (!m_pSocket) return false;
    // A connection that already served an exchange and cannot carry another is replaced before
    // sending.
    if (exchangesOnConnection_ > 0 && !m_pSocket->IsReusable() && !Reconnect()) return false;
    for (;;) {
        const bool reused = exchangesOnConnection_ > 0;
        ++exchangesOnConnection_;
        replyArrived_ = false;
        pushedBack_ = false;
        transport_ = Transport::kWorking;
        if (sendAndReadHeader()) return true;
        // A retry needs a reused connection that closed before any reply byte came, with no
        // cancel. After Reconnect the counter is 0, so the retried request is not reused and a
        // second failure ends the loop: at most one retry. A timeout is never retried.
        if (!reused || replyArrived_ || transport_ != Transport::kClosed || context_.cancelled ||
            !Reconnect())
            return false;
    }
}

bool CServiceClient::Exchange(std::string_view method, std::string_view query,
                              const std::string& lines, std::string& reply,
                              const std::function<bool()>& afterHead) {
    const std::string host = connectedHost_;
    bool again = false;
    return AnsweringProxyChallenge([&] {
        // Asked again, on a new connection to the same host.
        if (std::exchange(again, true) && !Connect(host)) return false;
        std::string head;
        // The head is rebuilt on every run, so each attempt carries a new request token and the
        // current plainProxyCredentials_.
        if (!ComposeRequestHead(method, query, head)) return false;
        head += lines;
        head += "\r\n";
        return RoundTrip([&] {
            if (!afterHead) {
                // Without afterHead the send's result is not checked; the header read decides the
                // outcome.
                SendAll(head.data(), head.size());
                return ReadReplyHeader(reply, false);
            }
            if (SendAll(head.data(), head.size()) && afterHead())
                return ReadReplyHeader(reply, true);
            // A busy server answers at once and closes: its answer may wait behind the failed
            // send.
            if (transport_ == Transport::kClosed && ReadReplyHeader(reply, true))
                transport_ = Transport::kClosed;
            // Even when a busy server's answer was read the call fails, with reply holding that
            // header and pushedBack_ saying whether it was the busy status. replyArrived_ then
            // keeps RoundTrip from resending.
            return false;
        });
    });
}

void CServiceClient::ExplainLostConnection() {
    if (transport_ != Transport::kClosed) return;
    // Tells a reply cut off after some bytes apart from a connection lost before any.
    SetDomainStatus(replyArrived_ ? kStatusIncompleteReplyFrom : kStatusConnectionLostTo);
}

// True after a timeout as well as after a close.
bool CServiceClient::ConnectionLost() const { return transport_ != Transport::kWorking; }

// ---- request framing ----

bool CServiceClient::BuildAuthHeaders(std::string_view loginId, std::string_view password,
                                      std::string& out) {
    out.clear();
    // The credential pairs the login id with a new request token, and the proof below is computed
    // over it.
    const std::string credential = std::string(loginId) + ":" + MakeRequestToken();
    const auto credentialText = Base64EncodeText(credential);
    if (!credentialText) return false;

    // The password never travels, only the proof that we know it.
    const Md5Digest proof = PasswordProof(Md5Of(password.data(), password.size()), credential);

    out = HeaderLine(kCredentialHeader, "Basic " + *credentialText) +
          HeaderLine(kProofHeader, EncodeDigest(proof));
    return true;
}

bool CServiceClient::ComposeRequestHead(std::string_view method, std::string_view query,
                                        std::string& head) {
    std::string authLines;
    if (!BuildAuthHeaders(context_.session.loginId.value_or(""),
                          context_.session.password.value_or(""), authLines)) {
        // BuildAuthHeaders fails only when its Base64 encoding fails, and that is reported as a
        // login too long.
        SetStatus(kStatusLoginTooLong);
        return false;
    }
    head.assign(method);
    head.append(" ").append(ProxiedTargetStart()).append("/scripts/").append(kServerScript);
    // The query is appended as given, so callers must escape it, as EscapeFileName does for file
    // names.
    head.append("?").append(query);
    head.append(" HTTP/1.1\r\nHost: ")
        .append(HostLineOf(context_.session.settings.serverAddress))
        .append("\r\n");
    // The plain proxy's credentials come first, then the service's authentication lines and the
    // user agent. The caller adds its own lines and the empty line.
    head.append(plainProxyCredentials_).append(authLines).append(kUserAgentLine).append("\r\n");
    return true;
}

bool CServiceClient::SendAll(const void* data, size_t length) {
    const auto* rest = static_cast<const char*>(data);
    while (length > 0) {
        if (!m_pSocket) return false;
        const ssize_t taken = m_pSocket->Send(rest, length);
        // A negative count records whether the send timed out or the connection closed.
        if (taken < 0) return SendFailed();
        rest += taken;
        length -= static_cast<size_t>(taken);
    }
    return true;
}

bool CServiceClient::SendFailed() {
    transport_ = TimedOut() ? Transport::kTimedOut : Transport::kClosed;
    if (TimedOut()) SetDomainStatus(kStatusNoAnswerFrom);
    return false;
}

ssize_t CServiceClient::Receive(void* data, size_t length) {
    if (!m_pSocket) return -1;
    const ssize_t got = m_pSocket->Receive(data, length);
    // Any byte sets replyArrived_, which keeps RoundTrip from resending a request the server has
    // begun to answer.
    if (got > 0) {
        replyArrived_ = true;
        return got;
    }
    // Zero is a close. A negative count is a timeout only with ETIMEDOUT, and otherwise a close.
    transport_ = got < 0 && TimedOut() ? Transport::kTimedOut : Transport::kClosed;
    if (transport_ == Transport::kTimedOut) SetDomainStatus(kStatusNoAnswerFrom);
    return got;
}

bool CServiceClient::TimedOut() const { return m_pSocket && m_pSocket->LastError() == ETIMEDOUT; }

bool CServiceClient::ReadOneHeader(std::string& header) {
    // The header ends at the second LF after a CR with only CR and LF bytes in between: the
    // empty line of CR LF CR LF, and also CR LF LF.
    header.clear();
    bool crSeen = false, lfSeen = false;
    while (header.size() < kMaxReplyHeader) {
        char c;
        if (Receive(&c, 1) != 1) return false;
        header.push_back(c);
        if (c == '\r') {
            crSeen = true;
        } else if (c == '\n') {
            if (crSeen && lfSeen) return true;
            // For "\r\n\r\n", the first LF after a CR sets lfSeen, the second CR keeps it, and the
            // last LF ends the header. "\r\n\n" ends on its second LF. A bare "\n\n" never ends,
            // since an LF with no CR before it sets nothing.
            lfSeen = lfSeen || crSeen;
        } else {
            crSeen = lfSeen = false;
        }
    }
    // A header cut at the limit is used as read, but the rest of it is still in the connection:
    // a later exchange would take it for its own reply.
    m_dwFlags |= FLAG_CLOSE;
    return true;
}

bool CServiceClient::ReadReplyHeader(std::string& header, bool skipInterim) {
    for (int interim = 0;; ++interim) {
        if (!ReadOneHeader(header)) {
            // A failed read leaves whatever part arrived in header and asks for a close.
            m_dwFlags |= FLAG_CLOSE;
            // A record of an encrypted connection (an alert, a handshake) is no HTTP reply.
            if (header.size() >= 2 && (header[0] == '\x15' || header[0] == '\x16') &&
                header[1] == '\x03') {
                SetStatus(HostLineOf(connectedHost_) +
                          " answered with encryption: its address must begin with https://");
            }
            return false;
        }
        // At most kMaxInterimReplies interim headers are skipped; the next interim one fails the
        // read.
        if (!skipInterim || !IsInterimStatus(header)) break;
        // A peer that only ever says "wait" never answers.
        if (interim == kMaxInterimReplies) {
            m_dwFlags |= FLAG_CLOSE;
            SetDomainStatus(kStatusEndlessInterimFrom);
            return false;
        }
    }
    if (ProxyRefused(header)) return false;
    // Reset on each RoundTrip pass, so it describes only the reply just read.
    pushedBack_ = header.starts_with(kServerBusyStatus);
    return true;
}

void CServiceClient::ScanClose(std::string_view header) {
    // The close line counts wherever it appears in the header.
    if (header.find(kCloseLine) != std::string_view::npos) m_dwFlags |= FLAG_CLOSE;
}

void CServiceClient::ScanConclusion(std::string_view header) {
    // Left unchanged when the header is absent; callers clear conclusionText beforehand.
    if (const auto value = HeaderValue(header, kConclusionHeader))
        file_.conclusionText.assign(value->substr(0, kMaxConclusionText));
}

void CServiceClient::ScanQuota(std::string_view header) {
    const auto value = HeaderValue(header, kQuotaHeader);
    if (!value) return;
    const size_t comma = value->find(',');
    // A reply that leaves the used space out leaves the figure as it was.
    std::optional<int64_t> used;
    // "1000,250" reports 1000 and a used figure of 250; "1000" reports 1000 with the used figure
    // unknown.
    if (comma != std::string_view::npos) used = ParseLeadingDecimal(value->substr(comma + 1));
    context_.sink.QuotaReported(ParseLeadingDecimal(*value), used);
}

void CServiceClient::ScanReplyHeader(std::string_view header) {
    ScanClose(header);
    ScanConclusion(header);
    ScanQuota(header);
}

bool CServiceClient::ReadReplyBody(std::string_view header, size_t maxLength) {
    file_.responseBody.reset();
    const auto value = HeaderValue(header, kContentLengthHeader);
    // A reply without Content-Length succeeds with no body.
    if (!value) return true;
    const auto length = ParseContentLength(*value);
    if (!length) {
        m_dwFlags |= FLAG_CLOSE;
        SetStatus(kStatusInvalidHeader);
        return false;
    }
    if (static_cast<uint64_t>(*length) > maxLength) {
        m_dwFlags |= FLAG_CLOSE;
        SetDomainStatus(kStatusOversizedReplyFrom);
        return false;
    }
    // The body is stored only once complete, so a cut reply leaves responseBody empty from the
    // reset above.
    std::string body(static_cast<size_t>(*length), '\0');
    size_t received = 0;
    while (received < body.size()) {
        const ssize_t got = Receive(body.data() + received, body.size() - received);
        if (got <= 0) {
            // What came is not the answer: nothing of it is kept.
            m_dwFlags |= FLAG_CLOSE;
            // After a timeout, Receive has already set the no-answer status, and it is kept.
            if (got == 0 || !TimedOut()) SetDomainStatus(kStatusIncompleteReplyFrom);
            return false;
        }
        received += static_cast<size_t>(got);
    }
    file_.responseBody = std::move(body);
    return true;
}

// ---- helpers shared by the exchanges ----

void CServiceClient::SetStatus(std::string_view text) {
    context_.sink.Update([text](ExchangeStatus& status) { status.statusText.assign(text); });
}

void CServiceClient::SetDomainStatus(std::string_view literal) { SetStatus(WithDomain(literal)); }

bool CServiceClient::Fault(FileFault fault, int error) {
    file_.fault = fault;
    file_.faultError = error;
    // Always false, so callers can return its result directly.
    return false;
}

bool CServiceClient::FailRead(int error) {
    // A cancel is no fault of the file's.
    if (error == ECANCELED) return false;
    if (error == kContentShrunk) return Fault(FileFault::kChanged);
    return Fault(FileFault::kUnreadable, error);
}

bool CServiceClient::EscapeFileName(std::string& query) {
    // An escape failure is recorded as a name too long, and the false from Fault is the result.
    return UrlEscape(file_.currentFileName.value_or(""), query) || Fault(FileFault::kNameTooLong);
}

std::string CServiceClient::WithDomain(std::string_view literal) const {
    return std::string(literal) + context_.session.settings.serviceDomain;
}

bool CServiceClient::ReadBodyLength(std::string_view reply, std::optional<int64_t>& length) {
    length.reset();
    const auto value = HeaderValue(reply, kContentLengthHeader);
    if (!value) return true;
    length = ParseContentLength(*value);
    // A length above kMaxUploadFileSize fails like an unparsable one. A missing header succeeds
    // with `length` unset.
    if (length && *length <= kMaxUploadFileSize) return true;
    m_dwFlags |= FLAG_CLOSE;
    SetStatus(kStatusInvalidHeader);
    return false;
}

void CServiceClient::AddProgressSteps(int32_t steps) {
    context_.sink.Update([steps](ExchangeStatus& status) { status.progressDone += steps; });
}

void CServiceClient::StartProgress(int64_t bytes, std::string_view status) {
    file_.fileSize = static_cast<int32_t>(bytes);
    context_.sink.Update([&](ExchangeStatus& state) {
        // Counted in kDownloadBlock units, matching the steps CopyBodyToFile adds.
        state.progressTotal = Blocks(bytes);
        state.statusText = status;
    });
}

CServiceClient::BodyCopy CServiceClient::CopyBodyToFile(ReplacementFile& file, int64_t length,
                                                        bool countPartialBlock, int& writeError) {
    char block[kDownloadBlock];
    while (length > 0) {
        const auto want = static_cast<size_t>(std::min<int64_t>(length, kDownloadBlock));
        size_t got = 0;
        // Fills the block until it is full or Receive fails; transport_ then says why.
        while (got < want) {
            const ssize_t more = Receive(block + got, want - got);
            if (more <= 0) break;
            got += static_cast<size_t>(more);
        }
        // Whatever arrived is written even when the block is short, so a cut body still leaves its
        // received bytes in the file.
        if (got > 0 && (writeError = file.Write(block, got)) != 0) return BodyCopy::kWriteFailed;
        // For 2500 bytes, two full blocks add a step each, and the final 452 bytes add one only
        // with countPartialBlock, giving 3 like Blocks(2500).
        if (got == kDownloadBlock || (got > 0 && countPartialBlock)) AddProgressSteps(1);
        // A short block, including an empty one, ends the copy as kCut.
        if (got < want) return BodyCopy::kCut;
        length -= static_cast<int64_t>(got);
    }
    return BodyCopy::kComplete;
}

}  // namespace vlm

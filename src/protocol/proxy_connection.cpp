/*
 * Opens connections to a service through an HTTP proxy and puts a proxy's refusal into words. For
 * an encrypted address, OpenThroughProxy hands OpenConnectionTo a callback that connects to the
 * proxy (ReachProxy), asks it for a tunnel with CONNECT (OpenTunnel) and reads its answer byte by
 * byte (ReadProxyReply). Any refusal is written into the ProxiedConnection being filled. For a
 * plain address it only connects to the proxy. The reply parsers (StatusOf, StatusCode,
 * ChallengeSchemes, OffersBasic) serve both the refusal text and the exported checks
 * ChallengesForBasic and IsProxyFailureStatus.
 */
#include "protocol/proxy_connection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/net/address_race.h"
#include "platform/net/connect_report.h"
#include "platform/net/socket_api.h"
#include "protocol/header_fields.h"
#include "protocol/service_headers.h"
#include "protocol/wire_encoding.h"

namespace vlm {
namespace {

// A proxy's answer to CONNECT is a short header; a longer one is not an answer.
constexpr size_t kMaxProxyReply = 4095;
// As much of a proxy's status line as a message shows.
constexpr size_t kMaxStatusShown = 100;

// Takes the first line and drops "HTTP/x.y " from its front, so "HTTP/1.1 407 Proxy Authentication
// Required" gives "407 Proxy Authentication Required". An "HTTP/" line without a space gives an
// empty status, and a line not starting with "HTTP/" is shown whole. Either is cut to
// kMaxStatusShown bytes.
std::string StatusOf(std::string_view header) {
    std::string_view line = header.substr(0, header.find_first_of("\r\n"));
    if (line.starts_with("HTTP/")) {
        const size_t blank = line.find(' ');
        line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
    }
    return PrintableName(line.substr(0, kMaxStatusShown));
}

// Parses from the header's first space onward, so "HTTP/1.1 502 Bad Gateway" is read from " 502
// Bad Gateway". A header with no space hands ParseLeadingDecimal an empty view.
int StatusCode(std::string_view header) {
    return static_cast<int>(
        ParseLeadingDecimal(header.substr(std::min(header.find(' '), header.size()))));
}

// 407, and 401, which some proxies answer to credentials they refuse.
bool AsksForCredentials(std::string_view header) {
    const int status = StatusCode(header);
    return status == 407 || status == 401;
}

// The schemes of the proxy's authentication challenges ("Basic", "NTLM", ...).
std::vector<std::string> ChallengeSchemes(std::string_view header) {
    std::vector<std::string> schemes;
    size_t start = 0;
    while (start < header.size()) {
        // Lines are split at LF only. A CR ending a line stays in it, and the scheme cut below
        // also stops at CR.
        const size_t end = std::min(header.find('\n', start), header.size());
        std::string_view line = header.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        // The colon must sit exactly at the header name's length, so other lines are skipped
        // before any copy. A space before the colon makes the line not match.
        if (colon != kProxyAuthenticateHeader.size()) continue;
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The name is lowercased before comparing, so kProxyAuthenticateHeader must be lowercase
        // for any line to match.
        if (name != kProxyAuthenticateHeader) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        // Only the first scheme of each challenge line is kept, so "Proxy-Authenticate: Negotiate,
        // Basic" on one line yields just "Negotiate".
        schemes.push_back(PrintableName(value.substr(0, value.find_first_of(" \t\r,"))));
    }
    return schemes;
}

bool OffersBasic(const std::vector<std::string>& schemes) {
    // A reply naming no scheme at all counts as offering Basic. Scheme names compare without
    // regard to case.
    return schemes.empty() || std::any_of(schemes.begin(), schemes.end(), [](const auto& scheme) {
               return strcasecmp(scheme.c_str(), "Basic") == 0;
           });
}

bool SendWhole(TcpSocket& socket, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t taken = socket.Send(bytes.data() + sent, bytes.size() - sent);
        // A send that takes zero bytes is failure too, so the loop cannot spin on a socket that
        // accepts nothing.
        if (taken <= 0) return false;
        sent += static_cast<size_t>(taken);
    }
    return true;
}

// The proxy's answer to CONNECT, read a byte at a time from the socket itself (the first byte
// after it belongs to the encryption, which reads the socket directly), by `deadline` however
// the proxy trickles it. Nothing, with `error`: EMSGSIZE for a head longer than a proxy's answer
// is, ECANCELED, ETIMEDOUT, 0 when the proxy closed the connection.
std::optional<std::string> ReadProxyReply(TcpSocket& socket,
                                          std::chrono::steady_clock::time_point deadline,
                                          const std::atomic<bool>* cancelled, int& error) {
    std::string header;
    while (!header.ends_with("\r\n\r\n") && !header.ends_with("\n\n")) {
        // The size is checked before each read, so a head that reaches kMaxProxyReply bytes
        // without its blank line fails with EMSGSIZE.
        if (header.size() == kMaxProxyReply) {
            error = EMSGSIZE;
            return std::nullopt;
        }
        char c;
        const ssize_t got = socket.ReceiveDirect(&c, 1, deadline, cancelled);
        if (got <= 0) {
            // A zero-byte read means the proxy closed; Silence turns error 0 into that message.
            error = got == 0 ? 0 : socket.LastError();
            return std::nullopt;
        }
        header.push_back(c);
    }
    return header;
}

std::string Silence(const ProxyServer& proxy, int error, std::chrono::milliseconds timeout) {
    if (error == ETIMEDOUT) {
        return "The proxy " + proxy.Address() + " did not answer within " + DurationText(timeout);
    }
    if (error == EMSGSIZE) {
        return "The proxy " + proxy.Address() + " answered with a head longer than " +
               std::to_string(kMaxProxyReply) + " bytes";
    }
    if (error != 0) return "The proxy " + proxy.Address() + " failed: " + SocketErrorText(error);
    return "The proxy " + proxy.Address() + " closed the connection without an answer";
}

std::string Unreachable(const ProxyServer& proxy, const ConnectReport& report) {
    return "The proxy " + proxy.Address() +
           " could not be reached: " + ConnectFailureReason(report);
}

// Connects to the proxy; the refusal says why not (nothing for a cancel).
TcpSocket::ConnectResult ReachProxy(TcpSocket& socket, const ProxyServer& proxy,
                                    std::chrono::milliseconds timeout,
                                    const std::atomic<bool>* cancelled, ProxiedConnection& result) {
    const auto connected = socket.Connect({proxy.host, proxy.port}, timeout, cancelled);
    // Only kConnectFailed writes a refusal. Other results, such as kCreateFailed, leave it empty
    // for the caller to report.
    if (connected == TcpSocket::ConnectResult::kConnectFailed && socket.LastError() != ECANCELED)
        result.refusal = Unreachable(proxy, socket.Report());
    return connected;
}

// Asks the proxy on `socket` for a tunnel to `target`, the answer due by `deadline`; a cancel
// ends the wait and is no refusal.
bool OpenTunnel(TcpSocket& socket, const ProxyServer& proxy, const std::string& credentials,
                const HostPort& target, std::chrono::milliseconds timeout,
                std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancelled,
                ProxiedConnection& result) {
    const std::string authority = HostPortText(target);
    // The authority goes both in the request line and in Host. The credentials, when present, are
    // a whole line with its CR LF. kUserAgentLine is followed by the CR LF ending it and the empty
    // line ending the head.
    const std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                "\r\n" + credentials + std::string(kUserAgentLine) + "\r\n\r\n";
    int error = 0;
    if (!SendWhole(socket, request)) {
        result.refusal = Silence(proxy, socket.LastError(), timeout);
        return false;
    }
    const auto reply = ReadProxyReply(socket, deadline, cancelled, error);
    if (!reply) {
        if (error != ECANCELED) result.refusal = Silence(proxy, error, timeout);
        return false;
    }
    if (IsSuccessStatus(*reply)) return true;
    result.refusal = ProxyRefusalText(proxy, *reply, !credentials.empty());
    // Set only when credentials went with the CONNECT and the proxy still answered 407 or 401.
    result.refusedCredentials = AsksForCredentials(*reply) && !credentials.empty();
    return false;
}

}  // namespace

std::string ProxyAuthorizationLine(const ProxyServer& proxy,
                                   const std::optional<std::string>& password) {
    if (proxy.user.empty() || !password) return {};
    const auto encoded = Base64EncodeText(proxy.user + ":" + *password);
    // When the encoding fails, no line is sent at all.
    if (!encoded) return {};
    return HeaderLine(kProxyAuthorizationHeader, "Basic " + *encoded);
}

std::string ProxyRefusalText(const ProxyServer& proxy, std::string_view replyHeader,
                             bool credentialsSent) {
    std::string text = "The proxy " + proxy.Address() + " refused: " + StatusOf(replyHeader);
    if (!AsksForCredentials(replyHeader)) return text;
    const std::vector<std::string> schemes = ChallengeSchemes(replyHeader);
    // A 407 naming only NTLM gives "... (it asks for NTLM authentication; only Basic is
    // supported)". When Basic is offered, the remark depends on what was sent: rejected
    // credentials, no user at all, or a user without a password.
    if (!OffersBasic(schemes)) {
        std::string asked;
        for (const std::string& scheme : schemes) asked += (asked.empty() ? "" : ", ") + scheme;
        return text + " (it asks for " + asked + " authentication; only Basic is supported)";
    }
    if (credentialsSent) return text + " (the user name or password was not accepted)";
    if (proxy.user.empty()) return text + " (it needs a user name and password)";
    return text + " (no password was given)";
}

bool ChallengesForBasic(std::string_view replyHeader) {
    // Only a 407 qualifies; a 401 is never answered here with proxy credentials.
    return StatusCode(replyHeader) == 407 && OffersBasic(ChallengeSchemes(replyHeader));
}

bool IsProxyFailureStatus(std::string_view replyHeader, bool credentialsSent) {
    const int status = StatusCode(replyHeader);
    // A 401 counts as the proxy's only when credentials were sent and the reply lacks
    // kConclusionHeader, the service's verdict. 502 and 504 mean the proxy could not reach the
    // service.
    return status == 407 || status == 502 || status == 504 ||
           (status == 401 && credentialsSent && !HeaderValue(replyHeader, kConclusionHeader));
}

ProxiedConnection OpenThroughProxy(const ServiceAddress& address, const ProxyServer& proxy,
                                   const std::optional<std::string>& password,
                                   const std::string& caFile, std::chrono::milliseconds timeout,
                                   const std::atomic<bool>* cancelled) {
    ProxiedConnection result;
    OpenedConnection& opened = result.opened;
    // A plain address needs only the connection to the proxy; nothing is sent to the proxy here.
    if (!address.encrypted) {
        auto socket = std::make_unique<TcpSocket>();
        opened.connect = ReachProxy(*socket, proxy, timeout, cancelled, result);
        // The error and report are taken before the socket may move into the result.
        opened.error = socket->LastError();
        opened.report = socket->Report();
        if (opened.connect == TcpSocket::ConnectResult::kConnected)
            opened.connection = std::move(socket);
    } else {
        const std::string credentials = ProxyAuthorizationLine(proxy, password);
        // The way to the proxy and its answer share the connect's time-out.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The lambda writes refusal and refusedCredentials into `result`, and its return value
        // only says whether the tunnel stands. Only result's `opened` member is assigned from
        // OpenConnectionTo, so those refusal fields survive.
        opened = OpenConnectionTo(address, caFile, timeout, cancelled, [&](TcpSocket& transport) {
            const auto reached = ReachProxy(transport, proxy, timeout, cancelled, result);
            if (reached != TcpSocket::ConnectResult::kConnected) return reached;
            // A tunnel the proxy refused or never answered is handed back as kConnectFailed.
            return OpenTunnel(transport, proxy, credentials, address.endpoint, timeout, deadline,
                              cancelled, result)
                       ? TcpSocket::ConnectResult::kConnected
                       : TcpSocket::ConnectResult::kConnectFailed;
        });
    }
    // The addresses tried are the proxy's; the connection is to the service through it.
    opened.report.target = HostPortText(address.endpoint);
    opened.report.targetIsName = !IsNumericAddress(address.endpoint.host);
    opened.report.proxy = proxy.Address();
    return result;
}

}  // namespace vlm

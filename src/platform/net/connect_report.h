#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vlm {

// Why a connection could not be made, as the user is told it.
enum class ConnectFailure {
    kNone,
    kBadAddress,        // the configured address is not host[:port]
    kControlCharacter,  // the configured address holds a control character
    kNameNotFound,      // the name has no address
    kLookupFailed,      // the name could not be looked up (no name server, ...)
    kRefused,           // the address refused the connection
    kNoAnswer,          // no answer within the time-out
    kUnreachable,       // no route to the network or the host
    kCancelled,         // given up on a cancel
    kOther,             // any other error of the connect (in the attempt's errno)
};

// One address tried on the way to a connection.
struct ConnectAttempt {
    std::string address;  // numeric with its port: "127.0.0.1:8780", "[::1]:8780"
    // 0: connected; ETIMEDOUT: no answer by the deadline; ECANCELED: given up once another
    // address connected or on a cancel; else the errno of its failure.
    int error = 0;
    std::chrono::milliseconds ended{0};  // since the first attempt began
};

// What one connect did: the addresses tried and how each ended, for the failure's message and
// for the user who asks to see every connection (vlmupload --verbose).
// Every member has an initializer, so a designated initializer may leave any of them out.
struct ConnectReport {
    std::string target{};       // host:port as configured, an IPv6 address in brackets
    bool targetIsName = false;  // the host is a name, not a numeric address
    // The proxy the connection goes through ("proxy.example:3128"); empty when it goes direct.
    std::string proxy{};
    ConnectFailure failure = ConnectFailure::kNone;
    std::string lookupProblem{};  // the resolver's words for a failed lookup
    std::chrono::milliseconds timeout{0};
    std::vector<ConnectAttempt> attempts{};  // in the order they began
    std::chrono::milliseconds elapsed{0};    // from the first attempt to the connection or failure
    // Of an encrypted connection: the protocol ("TLSv1.3") and the certificate's subject.
    std::string tlsVersion{};
    std::string certificateSubject{};

    // The attempt that connected; null when none did.
    const ConnectAttempt* Winner() const;
};

// A time-out as messages give it: "30 s" for whole seconds, else "1500 ms".
std::string DurationText(std::chrono::milliseconds span);

// The kind of failure an attempt's errno is.
ConnectFailure FailureOfError(int error);

// Why the connect failed, in plain words: "the address refused the connection", "no answer
// within 30 s"; for a name whose addresses failed in different ways, each address with its own
// reason.
std::string ConnectFailureReason(const ConnectReport& report);

// "Connect to <target> failed: <reason>", the addresses of a name after it in brackets.
std::string ConnectFailureText(const ConnectReport& report);

// The connection as lines for a user who wants to see it: the target and the way it went
// (direct or the proxy), each address tried and how it ended, and what was encrypted how.
std::vector<std::string> DescribeConnection(const ConnectReport& report);

// Told of every connect a client made, connected or not. Called on the connecting thread:
// several at once when an upload sends several files.
class ConnectionObserver {
public:
    virtual ~ConnectionObserver() = default;
    virtual void ConnectionTried(const ConnectReport& report) = 0;
};

}  // namespace vlm

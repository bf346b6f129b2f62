/*
 * Turns the attempts of one connect into words for the user: an errno becomes a kind of failure, a
 * reason, or a line of the verbose description. ConnectFailureReason gives a fixed phrase for a
 * failure that does not come from the attempts, and otherwise builds its reason from the attempts
 * that failed on their own. ConnectFailureText and DescribeConnection both build on it. Attempts
 * ended with ECANCELED are left out of failure reasons because they were given up, not refused.
 */
#include "platform/net/connect_report.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace vlm {
namespace {

// Why one attempt failed.
std::string AttemptReason(int error, std::chrono::milliseconds timeout) {
    // The common connect errors get fixed phrases; ETIMEDOUT names the report's time-out, so 30000
    // ms gives "no answer within 30 s".
    switch (error) {
        case ECONNREFUSED:
            return "the address refused the connection";
        case ETIMEDOUT:
            return "no answer within " + DurationText(timeout);
        case ENETUNREACH:
            return "the network is unreachable";
        case EHOSTUNREACH:
            return "the host is unreachable";
        case ECANCELED:
            return "cancelled";
        default:
            break;
    }
    // Any other errno falls back to the C library's message with its first letter lowered, so it
    // reads well inside a sentence.
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// The attempts that ended in a failure of their own.
std::vector<const ConnectAttempt*> FailedAttempts(const ConnectReport& report) {
    std::vector<const ConnectAttempt*> failed;
    for (const ConnectAttempt& attempt : report.attempts)
        if (attempt.error != 0 && attempt.error != ECANCELED) failed.push_back(&attempt);
    return failed;
}

}  // namespace

std::string DurationText(std::chrono::milliseconds span) {
    // Whole seconds read as seconds: 30000 gives "30 s", 1500 gives "1500 ms", and 0 gives "0 s".
    if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
    return std::to_string(span.count()) + " ms";
}

const ConnectAttempt* ConnectReport::Winner() const {
    // The first attempt with no error, in the order the attempts began.
    for (const ConnectAttempt& attempt : attempts)
        if (attempt.error == 0) return &attempt;
    return nullptr;
}

ConnectFailure FailureOfError(int error) {
    switch (error) {
        case 0:
            return ConnectFailure::kNone;
        case ECONNREFUSED:
            return ConnectFailure::kRefused;
        case ETIMEDOUT:
            return ConnectFailure::kNoAnswer;
        case ENETUNREACH:
        case EHOSTUNREACH:
            return ConnectFailure::kUnreachable;
        case ECANCELED:
            return ConnectFailure::kCancelled;
        default:
            return ConnectFailure::kOther;
    }
}

std::string ConnectFailureReason(const ConnectReport& report) {
    // These failures each have one phrase of their own; every other kind is explained from the
    // failed attempts below.
    switch (report.failure) {
        case ConnectFailure::kNone:
            return {};
        case ConnectFailure::kBadAddress:
            return "the address is not [https://|http://]HOST[:PORT]";
        case ConnectFailure::kControlCharacter:
            return "the address holds a control character";
        case ConnectFailure::kNameNotFound:
            return "the name could not be found";
        case ConnectFailure::kLookupFailed:
            return "the name could not be looked up (" + report.lookupProblem + ")";
        case ConnectFailure::kCancelled:
            return "cancelled";
        default:
            break;
    }
    const auto failed = FailedAttempts(report);
    // An address that connected and then did not answer the encrypted handshake in time.
    if (failed.empty() && report.failure == ConnectFailure::kNoAnswer)
        return AttemptReason(ETIMEDOUT, report.timeout);
    // Reached when the report holds no attempt that failed on its own.
    if (failed.empty()) return "no address to connect to";
    // With one failed address only its reason is given, since ConnectFailureText then puts that
    // address beside the target.
    if (failed.size() == 1) return AttemptReason(failed.front()->error, report.timeout);
    std::string reasons;
    for (const ConnectAttempt* attempt : failed) {
        if (!reasons.empty()) reasons += "; ";
        reasons += attempt->address + ": " + AttemptReason(attempt->error, report.timeout);
    }
    return reasons;
}

std::string ConnectFailureText(const ConnectReport& report) {
    std::string target = report.target;
    // A name's one address is told beside it; several are each told with their reason.
    const auto failed = FailedAttempts(report);
    // Only for a name: a numeric target already is the address.
    if (report.targetIsName && failed.size() == 1) target += " (" + failed.front()->address + ")";
    return "Connect to " + target + " failed: " + ConnectFailureReason(report);
}

std::vector<std::string> DescribeConnection(const ConnectReport& report) {
    std::vector<std::string> lines;
    lines.push_back("connection to " + report.target +
                    (report.proxy.empty() ? " (direct)" : " through the proxy " + report.proxy));
    for (const ConnectAttempt& attempt : report.attempts) {
        std::string line = "  " + attempt.address + ": ";
        if (attempt.error == 0) {
            line += "connected in " + std::to_string(attempt.ended.count()) + " ms";
        } else if (attempt.error == ECANCELED && report.Winner()) {
            line += "given up after " + std::to_string(attempt.ended.count()) +
                    " ms, another address was first";
        } else {
            line += AttemptReason(attempt.error, report.timeout) + " (after " +
                    std::to_string(attempt.ended.count()) + " ms)";
        }
        lines.push_back(line);
    }
    // The overall reason is added only for a connect that failed.
    if (report.failure != ConnectFailure::kNone)
        lines.push_back("  failed: " + ConnectFailureReason(report));
    // The encryption line appears only when a protocol was recorded.
    if (!report.tlsVersion.empty()) {
        lines.push_back("  encrypted with " + report.tlsVersion + ", certificate subject " +
                        report.certificateSubject);
    }
    return lines;
}

}  // namespace vlm

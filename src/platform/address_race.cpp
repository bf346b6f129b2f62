/*
 * Resolves a host name and races connections to its addresses. LookUpName returns the addresses,
 * or a failure kind with its text. RaceOrder interleaves IPv6 addresses with the others.
 * RaceConnect starts non-blocking connects in that order, one per stagger interval, or at once
 * after a failure, with up to kMaxAttemptsInFlight running together. It polls them until one
 * connects, the deadline passes, a cancel is seen, or every attempt has failed. Each attempt's
 * address, error and end time are recorded in the outcome, and the winning socket is returned in
 * blocking mode.
 */
#include "platform/address_race.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/deployment_settings.h"
#include "platform/unique_fd.h"

namespace vlm {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    // The length check comes first, so the pointer arithmetic never points before the start of the
    // text.
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// Names under "invalid" exist nowhere: asking a name server about them only costs time.
bool IsReservedInvalidName(const std::string& host) {
    // Both the bare and the trailing-dot forms are matched: "host.invalid" and "host.invalid."
    // both count.
    return strcasecmp(host.c_str(), "invalid") == 0 || strcasecmp(host.c_str(), "invalid.") == 0 ||
           EndsWithNoCase(host, ".invalid") || EndsWithNoCase(host, ".invalid.");
}

milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Whole milliseconds until `until`, rounded up so that a wait never ends just short of it.
int MillisecondsUntil(Clock::time_point until) {
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
    // Rounding up turns 2.3 ms left into 3. A past deadline clamps to 0, which makes poll return
    // at once, and very long waits are capped to fit an int.
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
}

}  // namespace

std::string NetworkAddress::Text() const {
    char host[NI_MAXHOST] = "";
    char port[NI_MAXSERV] = "";
    // The numeric flags return the address and port as digits, with no reverse name lookup.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "(unknown address)";
    return BracketedHost(host) + ":" + port;
}

bool IsNumericAddress(const std::string& host) {
    // The buffer is sized for the larger, IPv6 form, so it fits either parse.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

NameLookup LookUpName(const std::string& host, uint16_t port) {
    NameLookup lookup;
    // Answered with the same failure and text a real lookup would give, without asking a name
    // server.
    if (IsReservedInvalidName(host)) {
        lookup.failure = ConnectFailure::kNameNotFound;
        lookup.problem = gai_strerror(EAI_NONAME);
        return lookup;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (result != 0) {
        // These codes mean the name has no address. Any other code is treated as a failure of the
        // lookup itself.
        const bool noName =
            result == EAI_NONAME || result == EAI_NODATA || result == EAI_ADDRFAMILY;
        lookup.failure = noName ? ConnectFailure::kNameNotFound : ConnectFailure::kLookupFailed;
        // EAI_SYSTEM leaves the real cause in errno.
        lookup.problem = result == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(result);
        return lookup;
    }
    // The unique_ptr frees the list on every path out of the function below.
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    for (const addrinfo* each = list.get(); each != nullptr; each = each->ai_next) {
        // An entry too large for sockaddr_storage is skipped rather than copied past the end.
        if (each->ai_addrlen > sizeof(sockaddr_storage)) continue;
        NetworkAddress address;
        std::memcpy(&address.storage, each->ai_addr, each->ai_addrlen);
        address.length = each->ai_addrlen;
        lookup.addresses.push_back(address);
    }
    // If every entry was skipped, the result is reported as a name with no address.
    if (lookup.addresses.empty()) {
        lookup.failure = ConnectFailure::kNameNotFound;
        lookup.problem = gai_strerror(EAI_NONAME);
    }
    return lookup;
}

// Each family keeps its own order. For example, IPv6 A, B with IPv4 x, y, z gives A x B y z.
std::vector<NetworkAddress> RaceOrder(const std::vector<NetworkAddress>& addresses) {
    std::vector<NetworkAddress> ipv6, others;
    for (const NetworkAddress& address : addresses)
        (address.Family() == AF_INET6 ? ipv6 : others).push_back(address);
    std::vector<NetworkAddress> ordered;
    for (size_t i = 0; i < std::max(ipv6.size(), others.size()); ++i) {
        if (i < ipv6.size()) ordered.push_back(ipv6[i]);
        if (i < others.size()) ordered.push_back(others[i]);
    }
    return ordered;
}

RaceOutcome RaceConnect(const std::vector<NetworkAddress>& addresses, milliseconds timeout,
                        const std::atomic<bool>* cancelled, milliseconds stagger) {
    struct Pending {
        UniqueFd fd;
        size_t attempt;
    };
    RaceOutcome outcome;
    const auto start = Clock::now();
    // At least 1 ms, so a zero or negative timeout still starts the first attempt instead of
    // timing out at the first check.
    const auto deadline = start + std::max(timeout, milliseconds(1));
    std::vector<Pending> pending;
    UniqueFd winner;
    size_t next = 0;
    auto nextStart = start;
    // Records an attempt's result and end time. Any nonzero error also becomes lastError, so
    // lastError is the latest failure seen.
    const auto end = [&](size_t attempt, int error) {
        outcome.attempts[attempt].error = error;
        outcome.attempts[attempt].ended = Since(start);
        if (error != 0) outcome.lastError = error;
    };
    const auto endPending = [&](int error) {
        for (const Pending& each : pending) end(each.attempt, error);
        pending.clear();
    };

    while (!winner.Valid()) {
        const auto now = Clock::now();
        if (now >= deadline) {
            endPending(ETIMEDOUT);
            break;
        }
        const bool roomForMore = pending.size() < kMaxAttemptsInFlight;
        // A new attempt starts when addresses remain and there is room, and either nothing is
        // pending or the stagger interval has passed.
        if (next < addresses.size() && roomForMore && (pending.empty() || now >= nextStart)) {
            const NetworkAddress& address = addresses[next++];
            // The attempt is recorded as EINPROGRESS until end() gives it its result.
            outcome.attempts.push_back({address.Text(), EINPROGRESS, {}});
            const size_t attempt = outcome.attempts.size() - 1;
            UniqueFd fd(::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (!fd.Valid()) {
                end(attempt, errno);
                continue;
            }
            outcome.anySocketMade = true;
            if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address.storage),
                          address.length) == 0) {
                end(attempt, 0);
                winner = std::move(fd);
            } else if (errno == EINPROGRESS || errno == EINTR) {
                pending.push_back({std::move(fd), attempt});
                nextStart = now + stagger;
            } else {
                end(attempt, errno);
            }
            continue;
        }
        // Reached only with nothing pending and every address already tried.
        if (pending.empty()) break;  // every address failed

        // Wake for the next staggered start if another attempt may still begin; otherwise wake
        // only at the deadline.
        const auto waitUntil =
            next < addresses.size() && roomForMore ? std::min(deadline, nextStart) : deadline;
        int wait = MillisecondsUntil(waitUntil);
        // With a cancel flag, waits are capped at kCancelCheck so a cancel is noticed promptly.
        if (cancelled) wait = std::min(wait, static_cast<int>(kCancelCheck.count()));
        std::vector<pollfd> waiting;
        for (const Pending& each : pending) waiting.push_back({each.fd.Get(), POLLOUT, 0});
        // EINTR only repeats the loop.
        if (::poll(waiting.data(), waiting.size(), wait) < 0 && errno != EINTR) {
            endPending(errno);
            break;
        }
        // Walking backwards keeps the indices of `waiting` and `pending`, which match one to one,
        // valid across the erase.
        for (size_t i = waiting.size(); i-- > 0;) {
            if (waiting[i].revents == 0) continue;
            int error = 0;
            socklen_t size = sizeof error;
            // SO_ERROR holds the connect's result. Error and hang-up events also land here and are
            // recorded with their error.
            if (::getsockopt(waiting[i].fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
            end(pending[i].attempt, error);
            // Only the first success wins. Any other socket that succeeded in the same poll is
            // closed by the erase, with error 0 recorded.
            if (error == 0 && !winner.Valid()) winner = std::move(pending[i].fd);
            pending.erase(pending.begin() + static_cast<ptrdiff_t>(i));
            // A failed attempt hands over to the next address at once.
            nextStart = Clock::now();
        }
        // A connection that comes at once is taken even after a cancel; one slow to come is
        // given up soon after it.
        if (!winner.Valid() && cancelled && *cancelled) {
            endPending(ECANCELED);
            outcome.lastError = ECANCELED;
            break;
        }
    }
    // The slower attempts are closed unanswered.
    endPending(ECANCELED);

    outcome.elapsed = Since(start);
    if (winner.Valid()) {
        // The winner goes back to blocking mode. If that fails, it is closed when `winner` goes
        // out of scope and outcome.fd is left unset.
        const int flags = ::fcntl(winner.Get(), F_GETFL);
        if (flags < 0 || ::fcntl(winner.Get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
            outcome.lastError = errno;
            return outcome;
        }
        outcome.fd = winner.Release();
    }
    return outcome;
}

}  // namespace vlm

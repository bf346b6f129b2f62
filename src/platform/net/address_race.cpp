/*
 * Resolves a host name to stream addresses and connects to them in a staggered race. RaceOrder
 * interleaves IPv6 addresses with the others. RaceConnect starts one nonblocking attempt per
 * stagger, with at most kMaxAttemptsInFlight pending, and polls the pending sockets. It takes the
 * first one that connects and records each attempt's address, error and end time. OwnedSocket
 * closes every socket that is not handed out.
 */
#include "platform/net/address_race.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/deployment_settings.h"

namespace vlm {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// Names under "invalid" exist nowhere: asking a name server about them only costs time.
bool IsReservedInvalidName(const std::string& host) {
    for (const std::string_view name : {"invalid", "invalid."}) {
        // Matches exactly "invalid" or "invalid." in any case; the checks below cover names under
        // it, such as "a.Invalid".
        if (host.size() == name.size() && EndsWithNoCase(host, name)) return true;
    }
    return EndsWithNoCase(host, ".invalid") || EndsWithNoCase(host, ".invalid.");
}

// Owns a socket and closes it on destruction.
class OwnedSocket {
public:
    OwnedSocket() = default;
    explicit OwnedSocket(NativeSocket socket) : socket_(socket) {}
    ~OwnedSocket() { Reset(); }
    // A move leaves the source holding kNoSocket, so exactly one owner closes a socket.
    OwnedSocket(OwnedSocket&& other) noexcept : socket_(std::exchange(other.socket_, kNoSocket)) {}
    OwnedSocket& operator=(OwnedSocket&& other) noexcept {
        if (this != &other) {
            Reset();
            socket_ = std::exchange(other.socket_, kNoSocket);
        }
        return *this;
    }

    NativeSocket Get() const { return socket_; }
    bool Valid() const { return socket_ != kNoSocket; }
    // Hands the socket out without closing it, as RaceConnect does with the winner.
    NativeSocket Release() { return std::exchange(socket_, kNoSocket); }
    void Reset() {
        if (socket_ != kNoSocket) CloseSocket(socket_);
        socket_ = kNoSocket;
    }

private:
    NativeSocket socket_ = kNoSocket;
};

milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Whole milliseconds until `until`, rounded up so that a wait never ends just short of it.
int MillisecondsUntil(Clock::time_point until) {
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
    // Clamped for the poll timeout: a passed deadline gives 0, never a negative wait.
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
}

}  // namespace

std::string NetworkAddress::Text() const {
    StartSockets();
    char host[NI_MAXHOST] = "";
    char port[NI_MAXSERV] = "";
    // The numeric flags keep this from doing any name lookup.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "(unknown address)";
    return BracketedHost(host) + ":" + port;
}

bool IsNumericAddress(const std::string& host) {
    StartSockets();
    // The buffer fits the larger IPv6 form; only whether either parse succeeds is used.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

NameLookup LookUpName(const std::string& host, uint16_t port) {
    NameLookup lookup;
    // Answered without a lookup, with the same not-found code a name server would give.
    if (IsReservedInvalidName(host)) {
        lookup.failure = ConnectFailure::kNameNotFound;
        lookup.problem = LookupErrorText(EAI_NONAME);
        return lookup;
    }
    if (!StartSockets()) {
        lookup.failure = ConnectFailure::kLookupFailed;
        lookup.problem = SocketErrorText(LastSocketError());
        return lookup;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is given as digits, so no service lookup is made.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (result != 0) {
        lookup.failure =
            IsNameNotFound(result) ? ConnectFailure::kNameNotFound : ConnectFailure::kLookupFailed;
        lookup.problem = LookupErrorText(result);
        return lookup;
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    for (const addrinfo* each = list.get(); each != nullptr; each = each->ai_next) {
        // An address longer than sockaddr_storage would overflow the copy, so it is skipped.
        if (each->ai_addrlen > sizeof(sockaddr_storage)) continue;
        NetworkAddress address;
        std::memcpy(&address.storage, each->ai_addr, each->ai_addrlen);
        address.length = static_cast<socklen_t>(each->ai_addrlen);
        lookup.addresses.push_back(address);
    }
    // A successful lookup that yields no usable address is reported as name not found.
    if (lookup.addresses.empty()) {
        lookup.failure = ConnectFailure::kNameNotFound;
        lookup.problem = LookupErrorText(EAI_NONAME);
    }
    return lookup;
}

std::vector<NetworkAddress> RaceOrder(const std::vector<NetworkAddress>& addresses) {
    std::vector<NetworkAddress> ipv6, others;
    for (const NetworkAddress& address : addresses)
        (address.Family() == AF_INET6 ? ipv6 : others).push_back(address);
    std::vector<NetworkAddress> ordered;
    // Alternates families starting with IPv6: v6 a and b with v4 c give a, c, b; the longer list's
    // remainder follows in order.
    for (size_t i = 0; i < std::max(ipv6.size(), others.size()); ++i) {
        if (i < ipv6.size()) ordered.push_back(ipv6[i]);
        if (i < others.size()) ordered.push_back(others[i]);
    }
    return ordered;
}

RaceOutcome RaceConnect(const std::vector<NetworkAddress>& addresses, milliseconds timeout,
                        const std::atomic<bool>* cancelled, milliseconds stagger) {
    struct Pending {
        OwnedSocket socket;
        size_t attempt;
    };
    RaceOutcome outcome;
    const auto start = Clock::now();
    // A zero or negative timeout still allows one millisecond.
    const auto deadline = start + std::max(timeout, milliseconds(1));
    std::vector<Pending> pending;
    OwnedSocket winner;
    size_t next = 0;
    auto nextStart = start;
    // A nonzero error also becomes lastError, so lastError holds the most recent failure.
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
        // A new attempt starts when addresses remain, fewer than the maximum are pending, and
        // either none is pending or the stagger has passed.
        if (next < addresses.size() && roomForMore && (pending.empty() || now >= nextStart)) {
            const NetworkAddress& address = addresses[next++];
            outcome.attempts.push_back({address.Text(), EINPROGRESS, {}});
            const size_t attempt = outcome.attempts.size() - 1;
            OwnedSocket socket(OpenStreamSocket(address.Family()));
            if (!socket.Valid()) {
                end(attempt, LastSocketError());
                // A socket that cannot be made fails only that address; the loop moves on to the
                // next one at once.
                continue;
            }
            outcome.anySocketMade = true;
            const int started = StartConnect(
                socket.Get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length);
            if (started == 0) {
                end(attempt, 0);
                winner = std::move(socket);
            } else if (started == EINPROGRESS) {
                pending.push_back({std::move(socket), attempt});
                // The next address waits one stagger unless this attempt ends sooner.
                nextStart = now + stagger;
            } else {
                end(attempt, started);
            }
            continue;
        }
        // Reached only when no address is left to start, because an empty pending list always lets
        // a remaining address start.
        if (pending.empty()) break;  // every address failed

        // The wait stops at the next stagger only while another attempt could start; otherwise it
        // runs to the deadline.
        const auto waitUntil =
            next < addresses.size() && roomForMore ? std::min(deadline, nextStart) : deadline;
        int wait = MillisecondsUntil(waitUntil);
        // With a cancel flag, the poll wakes every kCancelCheck to look at it.
        if (cancelled) wait = std::min(wait, static_cast<int>(kCancelCheck.count()));
        std::vector<SocketPoll> waiting;
        for (const Pending& each : pending) waiting.push_back({each.socket.Get(), kPollOut, 0});
        if (PollSockets(waiting.data(), waiting.size(), wait) < 0) {
            endPending(LastSocketError());
            break;
        }
        // Walking from the back keeps the indices still to visit valid after erasing entry i.
        for (size_t i = waiting.size(); i-- > 0;) {
            if (waiting[i].revents == 0) continue;
            const int error = ConnectOutcome(waiting[i].fd);
            end(pending[i].attempt, error);
            // If several connect in one poll, only the first found in this backward walk is kept;
            // the others close with their entries.
            if (error == 0 && !winner.Valid()) winner = std::move(pending[i].socket);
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
        // The winner returns to blocking mode before it is handed out; if that fails, no socket is
        // returned, the error becomes lastError and the winner closes.
        if (const int error = SetBlocking(winner.Get(), true); error != 0) {
            outcome.lastError = error;
            return outcome;
        }
        outcome.socket = winner.Release();
    }
    return outcome;
}

}  // namespace vlm

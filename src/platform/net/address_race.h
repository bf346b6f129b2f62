#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/connect_report.h"
#include "platform/net/socket_api.h"

namespace vlm {

// How often a wait that a cancel may end looks at the flag.
inline constexpr std::chrono::milliseconds kCancelCheck{50};

// One address of a host, with its port, as the socket calls take it.
struct NetworkAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int Family() const { return storage.ss_family; }
    // Numeric with its port: "127.0.0.1:8780", "[::1]:8780".
    std::string Text() const;
};

// Whether `host` is a numeric IPv4 or IPv6 address (without brackets), not a name.
bool IsNumericAddress(const std::string& host);

// What a name lookup found: the addresses, or why there are none.
struct NameLookup {
    std::vector<NetworkAddress> addresses;
    ConnectFailure failure = ConnectFailure::kNone;  // kNameNotFound or kLookupFailed
    std::string problem;                             // the resolver's words for the failure
};

// Looks up the stream addresses of `host` (a name or a numeric address) with `port`.
using Resolver = std::function<NameLookup(const std::string& host, uint16_t port)>;

// The system's resolver. A name under the reserved top-level domain "invalid" is never sent to a
// name server: it has no address, by definition.
NameLookup LookUpName(const std::string& host, uint16_t port);

// The order in which to try `addresses`: IPv6 first, then the families taking turns, each
// family's addresses in the resolver's order.
std::vector<NetworkAddress> RaceOrder(const std::vector<NetworkAddress>& addresses);

// How a race ended: the connected socket (blocking; kNoSocket when none), and each attempt.
struct RaceOutcome {
    NativeSocket socket = kNoSocket;
    bool anySocketMade = false;  // false: no socket could be made at all (`lastError` says why)
    int lastError = 0;           // errno value of the last failure
    std::vector<ConnectAttempt> attempts;
    std::chrono::milliseconds elapsed{0};
};

// Attempts of one race in flight at once at the most: a name with hundreds of addresses, in each
// of many transfers, must not take every descriptor the process has.
inline constexpr size_t kMaxAttemptsInFlight = 8;

// Connects to the first of `addresses` that answers: the next attempt begins `stagger` after
// the one before while that one is still pending (and fewer than kMaxAttemptsInFlight are), or
// at once when it fails; the first to connect wins and the others are closed. The whole race
// ends at `timeout` and soon after `cancelled` holds.
RaceOutcome RaceConnect(const std::vector<NetworkAddress>& addresses,
                        std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled,
                        std::chrono::milliseconds stagger = std::chrono::milliseconds(250));

}  // namespace vlm

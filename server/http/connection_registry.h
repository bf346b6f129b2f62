#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vlm::server {

// How many connections one listener holds open at once.
struct ConnectionLimits {
    int total = 128;
    int perAddress = 32;
};

// The key under which a client address counts against the per-address limit: an IPv4 address
// as it is (an IPv4-mapped IPv6 one as its IPv4 address), an IPv6 address by its /64 prefix
// ("2001:db8:1:2::/64", with the zone of a link-local one), as a host is given a whole /64 and
// may pick any address of it. Anything else (no address at all) as it is.
std::string AddressGroup(const std::string& address);

// The open connections of one listener, so that neither one client (see AddressGroup) nor all
// of them together can hold more than the limits. Each admitted connection has a thread of its
// own, so a kept-alive connection waiting for its next request holds a thread: when a limit is
// reached, the connection that has waited longest for its next request (of the same client when
// that client is at its limit) is closed to make room, as a kept-alive connection may be closed
// at any time. A connection is refused only when every one that counts is busy with a request.
class ConnectionRegistry {
public:
    explicit ConnectionRegistry(ConnectionLimits limits) : limits_(limits) {}

    struct Entry {
        int fd;
        std::string group;  // AddressGroup of the client's address
        bool idle = false;  // waiting for its next request
        std::chrono::steady_clock::time_point idleSince;
        bool closed = false;  // closed by the registry (to make room, or at stop)
    };
    using Handle = std::list<Entry>::iterator;

    // Why a connection was not admitted.
    enum class Refusal { kTotal, kPerAddress, kStopping };
    struct Admission {
        std::optional<Handle> handle;
        Refusal refusal = Refusal::kTotal;
        int closedToMakeRoom = 0;
    };
    // A new connection from `address`, admitted or refused, counted either way.
    Admission Admit(int fd, const std::string& address);
    // Enters or leaves the wait for the next request. Leaving returns false when the registry
    // closed the connection meanwhile: it must end without reading.
    void BeginIdle(Handle handle);
    bool EndIdle(Handle handle);
    // Before its socket is closed.
    void Leave(Handle handle);
    // Shuts every connection down (stop) and admits no more.
    void CloseAll();

    int Open() const;
    // Connections refused and connections closed to make room, since the start.
    int64_t Refused() const;
    int64_t ClosedToMakeRoom() const;

private:
    // Closes the connection of `group` (any when empty) that has waited longest for its next
    // request. False when none is waiting.
    bool CloseOldestIdle(const std::string& group);
    // Takes a connection out of the counts (once: when it is closed to make room, or leaves).
    void Uncount(const Entry& entry);

    const ConnectionLimits limits_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;
    std::map<std::string, int> perGroup_;
    int open_ = 0;  // admitted and not yet closed
    bool stopping_ = false;
    int64_t refused_ = 0;
    int64_t closedToMakeRoom_ = 0;
};

}  // namespace vlm::server

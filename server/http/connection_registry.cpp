/*
 * Counts one listener's open connections, per client group and in total, and at a limit shuts down
 * the connection idle longest to make room. A connection's thread calls Admit once, then BeginIdle
 * and EndIdle around each wait for a request, and Leave before its socket closes. The handle is a
 * list iterator, so it stays valid while other entries come and go, until Leave erases it. An
 * entry closed to make room stays listed until its thread leaves, but is uncounted at once. One
 * mutex guards all of the state.
 */
#include "server/http/connection_registry.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>

namespace vlm::server {

std::string AddressGroup(const std::string& address) {
    const size_t zoneMark = address.find('%');
    in6_addr six{};
    // The zone (after '%') is cut off before parsing. A string that does not parse as IPv6, an
    // IPv4 address included, comes back unchanged.
    if (::inet_pton(AF_INET6, address.substr(0, zoneMark).c_str(), &six) != 1) return address;
    char text[INET6_ADDRSTRLEN];
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
        return ::inet_ntop(AF_INET, &six.s6_addr[12], text, sizeof text);
    }
    // Zeroes the low 64 bits: 2001:db8:1:2:aa:bb:cc:dd becomes "2001:db8:1:2::/64".
    std::fill(std::begin(six.s6_addr) + 8, std::end(six.s6_addr), 0);
    const std::string zone = zoneMark == std::string::npos ? "" : address.substr(zoneMark);
    return ::inet_ntop(AF_INET6, &six, text, sizeof text) + zone + "/64";
}

ConnectionRegistry::Admission ConnectionRegistry::Admit(int fd, const std::string& address) {
    const std::string group = AddressGroup(address);
    const std::lock_guard<std::mutex> hold(mutex_);
    Admission admission;
    if (stopping_) {
        admission.refusal = Refusal::kStopping;
        return admission;
    }
    // The per-address limit is checked before the total, so one admission may close up to two idle
    // connections: one of the same group and then one of any group.
    if (perGroup_[group] >= limits_.perAddress) {
        if (!CloseOldestIdle(group)) {
            ++refused_;
            admission.refusal = Refusal::kPerAddress;
            return admission;
        }
        ++admission.closedToMakeRoom;
    }
    if (open_ >= limits_.total) {
        if (!CloseOldestIdle("")) {
            ++refused_;
            admission.refusal = Refusal::kTotal;
            return admission;
        }
        ++admission.closedToMakeRoom;
    }
    ++perGroup_[group];
    ++open_;
    admission.handle = entries_.insert(entries_.end(), Entry{fd, group, false, {}, false});
    return admission;
}

bool ConnectionRegistry::CloseOldestIdle(const std::string& group) {
    Handle oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // Skips connections busy with a request, ones already closed (still listed until their
        // thread leaves), and, when a group is given, those of other groups.
        if (!it->idle || it->closed || (!group.empty() && it->group != group)) continue;
        if (oldest == entries_.end() || it->idleSince < oldest->idleSince) oldest = it;
    }
    if (oldest == entries_.end()) return false;
    // Its thread sees the end at once and leaves; until then it still counts, so take it out of
    // the counts here.
    oldest->closed = true;
    ::shutdown(oldest->fd, SHUT_RDWR);
    Uncount(*oldest);
    ++closedToMakeRoom_;
    return true;
}

void ConnectionRegistry::Uncount(const Entry& entry) {
    if (--perGroup_[entry.group] == 0) perGroup_.erase(entry.group);
    --open_;
}

void ConnectionRegistry::BeginIdle(Handle handle) {
    const std::lock_guard<std::mutex> hold(mutex_);
    handle->idle = true;
    handle->idleSince = std::chrono::steady_clock::now();
}

bool ConnectionRegistry::EndIdle(Handle handle) {
    const std::lock_guard<std::mutex> hold(mutex_);
    handle->idle = false;
    return !handle->closed;
}

void ConnectionRegistry::Leave(Handle handle) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // An entry closed to make room was uncounted already; uncounting it again would lower open_
    // and its group twice.
    if (!handle->closed) Uncount(*handle);
    entries_.erase(handle);
}

void ConnectionRegistry::CloseAll() {
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    for (auto& entry : entries_) {
        // Sockets are only shut down here. Entries stay counted until each thread calls Leave, so
        // Open falls as the threads end.
        if (!entry.closed) ::shutdown(entry.fd, SHUT_RDWR);
    }
}

int ConnectionRegistry::Open() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return open_;
}

int64_t ConnectionRegistry::Refused() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return refused_;
}

int64_t ConnectionRegistry::ClosedToMakeRoom() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return closedToMakeRoom_;
}

}  // namespace vlm::server

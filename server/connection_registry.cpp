/*
 * Tracks a server's open connections under one mutex, counting them per client address and in
 * total against limits. At a limit, Admit shuts down the oldest idle connection, of that address
 * or of any, or else refuses. A connection's thread marks it idle with BeginIdle between requests,
 * learns from EndIdle whether it was closed meanwhile, and calls Leave once at the end. CloseAll
 * sets stopping_, which refuses every later admission.
 */
#include "server/connection_registry.h"

#include <sys/socket.h>

namespace vlm::server {

ConnectionRegistry::Admission ConnectionRegistry::Admit(int fd, const std::string& address) {
    const std::lock_guard<std::mutex> hold(mutex_);
    Admission admission;
    // A refusal while stopping is not added to refused_.
    if (stopping_) {
        admission.refusal = Refusal::kStopping;
        return admission;
    }
    if (perAddress_[address] >= limits_.perAddress) {
        if (!CloseOldestIdle(address)) {
            ++refused_;
            admission.refusal = Refusal::kPerAddress;
            return admission;
        }
        ++admission.closedToMakeRoom;
    }
    // Closing for the address already lowered open_, so the total check rarely needs a second
    // close. closedToMakeRoom counts every close made for this admission.
    if (open_ >= limits_.total) {
        if (!CloseOldestIdle("")) {
            ++refused_;
            admission.refusal = Refusal::kTotal;
            return admission;
        }
        ++admission.closedToMakeRoom;
    }
    ++perAddress_[address];
    ++open_;
    admission.handle = entries_.insert(entries_.end(), Entry{fd, address, false, {}, false});
    return admission;
}

bool ConnectionRegistry::CloseOldestIdle(const std::string& address) {
    Handle oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // An empty address means any address. Busy and already closed entries are never chosen.
        if (!it->idle || it->closed || (!address.empty() && it->address != address)) continue;
        if (oldest == entries_.end() || it->idleSince < oldest->idleSince) oldest = it;
    }
    if (oldest == entries_.end()) return false;
    // Its thread sees the end at once and leaves; until then it still counts, so take it out of
    // the counts here.
    oldest->closed = true;
    ::shutdown(oldest->fd, SHUT_RDWR);
    // Uncounted here, at once, so the new connection fits. Leave skips entries marked closed, so
    // they are not uncounted twice.
    Uncount(*oldest);
    ++closedToMakeRoom_;
    return true;
}

void ConnectionRegistry::Uncount(const Entry& entry) {
    // Addresses with no connection left are dropped, so the map does not grow with every client.
    if (--perAddress_[entry.address] == 0) perAddress_.erase(entry.address);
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
    // False means the connection was closed while idle, and its thread should stop.
    return !handle->closed;
}

void ConnectionRegistry::Leave(Handle handle) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (!handle->closed) Uncount(*handle);
    entries_.erase(handle);
}

void ConnectionRegistry::CloseAll() {
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    for (auto& entry : entries_) {
        // Nothing is uncounted here: each thread still calls Leave, which does it.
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

/*
 * Keeps, under one mutex, a count per name of the uploads holding or taking it and the set of
 * committed reservations. RemoveLeftovers checks the database rows against these and hands the
 * leftover rows to the caller's remove function.
 */
#include "server/store/held_claims.h"

namespace vlm::server {

bool HeldClaims::StartTaking(const Name& name) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Every taker is counted, so a name taken twice needs two LetGo calls; the result is true only
    // for the step from 0 to 1.
    return names_[name]++ == 0;
}

void HeldClaims::LetGo(const Name& name) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = names_.find(name);
    // The entry is erased when its count reaches zero, so names_ holds only names that are held.
    if (found != names_.end() && --found->second == 0) names_.erase(found);
}

void HeldClaims::Reserved(int64_t id) {
    const std::lock_guard<std::mutex> hold(mutex_);
    reservations_.insert(id);
}

void HeldClaims::Unreserved(int64_t id) {
    const std::lock_guard<std::mutex> hold(mutex_);
    reservations_.erase(id);
}

HeldClaims::Rows HeldClaims::RemoveLeftovers(const Rows& rows,
                                             const std::function<void(const Rows&)>& remove) {
    const std::lock_guard<std::mutex> hold(mutex_);
    Rows leftovers;
    for (const auto& name : rows.names) {
        if (!names_.count(name)) leftovers.names.push_back(name);
    }
    std::set<int64_t> unheld;
    for (const int64_t id : rows.reservations) {
        if (reservations_.count(id)) continue;
        unheld.insert(id);
        // For example, id 7 found unheld in this call and in the one before is a leftover; found
        // unheld only now, it is just remembered.
        if (unheldBefore_.count(id)) leftovers.reservations.push_back(id);
    }
    unheldBefore_ = std::move(unheld);
    // remove runs while the lock is held, so no claim can be taken or let go meanwhile.
    if (!leftovers.Empty()) remove(leftovers);
    return leftovers;
}

}  // namespace vlm::server

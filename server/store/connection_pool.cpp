/*
 * Lends at most size_ database connections to threads at once. Take hands out an idle connection
 * or makes a new one, and the Lease it returns gives the connection back through GiveBack when the
 * lease is destroyed. mutex_ guards idle_ and made_, and freed_ wakes a waiting Take when a
 * connection comes back or a slot frees up.
 */
#include "server/store/connection_pool.h"

#include <utility>

namespace vlm::server {

ConnectionPool::ConnectionPool(DatabaseConnector connect, size_t size,
                               std::unique_ptr<SqlDatabase> first)
    : connect_(std::move(connect)), size_(size) {
    if (first) {
        idle_.push_back(std::move(first));
        // The connection given at construction counts toward size_.
        made_ = 1;
    }
}

// The moved-from lease keeps a null connection, so its destructor gives nothing back.
ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)) {}

ConnectionPool::Lease::~Lease() {
    if (connection_) pool_->GiveBack(std::move(connection_));
}

ConnectionPool::Lease ConnectionPool::Take() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [this] { return !idle_.empty() || made_ < size_; });
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
        // The slot is counted under the lock, but the connection is made outside it, so other
        // threads are not blocked while connecting.
        ++made_;
    }
    try {
        return Lease(*this, connect_());
    } catch (...) {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            // A failed connect frees its slot and wakes one waiter, which can then try to connect
            // in turn.
            --made_;
        }
        freed_.notify_one();
        throw;
    }
}

void ConnectionPool::GiveBack(std::unique_ptr<SqlDatabase> connection) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        idle_.push_back(std::move(connection));
    }
    freed_.notify_one();
}

}  // namespace vlm::server

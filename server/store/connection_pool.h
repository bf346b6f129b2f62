#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/store/sql_database.h"

namespace vlm::server {

// Makes a new connection to the store's database; throws StorageError.
using DatabaseConnector = std::function<std::unique_ptr<SqlDatabase>()>;

// Up to `size` connections to one database, each lent to one thread at a time, so that a request
// waits for another only when every connection is in use. Connections are made as they are first
// needed and kept; one that breaks makes itself again at its next statement.
class ConnectionPool {
public:
    // `first`: a connection made already, or none.
    ConnectionPool(DatabaseConnector connect, size_t size,
                   std::unique_ptr<SqlDatabase> first = nullptr);
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // A connection for the holder alone, given back when the lease ends.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        SqlDatabase& operator*() const { return *connection_; }
        SqlDatabase* operator->() const { return connection_.get(); }

    private:
        friend class ConnectionPool;
        Lease(ConnectionPool& pool, std::unique_ptr<SqlDatabase> connection)
            : pool_(&pool), connection_(std::move(connection)) {}
        ConnectionPool* pool_;
        std::unique_ptr<SqlDatabase> connection_;
    };

    // Waits until a connection is free, or makes one while fewer than `size` exist (throwing
    // StorageError when it can't).
    Lease Take();

private:
    void GiveBack(std::unique_ptr<SqlDatabase> connection);

    const DatabaseConnector connect_;
    const size_t size_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<SqlDatabase>> idle_;
    size_t made_ = 0;  // lent or idle, or being made
};

}  // namespace vlm::server

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/store/connection_pool.h"
#include "server/store/held_claims.h"
#include "server/store/sql_database.h"

namespace vlm::server {

class StoreClaims;

// Seconds after which a server that has not said it is alive loses its claims.
inline constexpr int64_t kNodeTimeoutSeconds = 10;

// Space held for an upload in progress, so that uploads running side by side, on this server or
// another one on the same database, can't exceed the account's quota together, whether they
// complete or are cut. A row of the database: settled by the commit that stores the bytes,
// released when the upload ends without one, and ignored once its server has stopped answering.
class SpaceReservation {
public:
    SpaceReservation() = default;
    SpaceReservation(SpaceReservation&& other) noexcept;
    SpaceReservation& operator=(SpaceReservation&& other) noexcept;
    SpaceReservation(const SpaceReservation&) = delete;
    SpaceReservation& operator=(const SpaceReservation&) = delete;
    ~SpaceReservation() { Release(); }

    // Gives the space back; a failure is logged, as the row goes with its server anyway.
    void Release();
    // The most bytes the partial copy of a cut upload may hold: the copy it continues or
    // replaces, and what this reservation holds.
    int64_t PartialLimit() const { return partialLimit_; }

private:
    friend class StoreClaims;
    StoreClaims* claims_ = nullptr;
    int64_t id_ = 0;
    int64_t partialLimit_ = 0;
};

// One upload's claim on a file name (folder and name): one upload per name at a time across
// every server on the database, so that two connections never write the same partial copy, and
// a presence test answers from the state an upload leaves, not from the middle of it. Released
// on destruction; a server that stops answering loses its claims.
class NameHold {
public:
    NameHold(NameHold&& other) noexcept;
    NameHold& operator=(NameHold&&) = delete;
    NameHold(const NameHold&) = delete;
    NameHold& operator=(const NameHold&) = delete;
    ~NameHold();

    int64_t FolderId() const { return folderId_; }
    const std::string& Name() const { return name_; }

private:
    friend class StoreClaims;
    NameHold(StoreClaims& claims, int64_t folderId, std::string name, int64_t epoch)
        : claims_(&claims), folderId_(folderId), name_(std::move(name)), epoch_(epoch) {}
    StoreClaims* claims_;
    int64_t folderId_;
    std::string name_;
    int64_t epoch_;  // of this server's presence when the name was taken
};

// How the servers on one database coordinate the uploads in progress: the claims of those
// uploads (space reservations, name holds) are rows of the database that name the server holding
// them. A server that holds any says it is alive every couple of seconds; one silent for
// kNodeTimeoutSeconds has its claims ignored and removed by the others, and stops writing on its
// own before that (CheckHold), so a client's next try on another server can take over what a
// dead one left. A server alive removes the rows of claims it let go while the database could not
// be told at its next heartbeat (HeldClaims), and takes a name whose row is such a leftover of its
// own at once. Outside the schema (store_schema.h), only this unit reads or writes the tables
// nodes, upload_names and reservations. Safe to use from many threads; failures throw
// StorageError.
//
// The public ...Locked members run on the caller's connection `db`, inside the caller's
// transaction.
class StoreClaims {
public:
    // `node`: this server's name among those on the database. Requests' claims go through
    // `requests`; on PostgreSQL the heartbeat has a connection of its own from `connect`, on
    // SQLite it shares the one there is.
    StoreClaims(ConnectionPool& requests, const DatabaseConnector& connect, SqlDialect dialect,
                std::string node);
    // Stops the heartbeat and gives this server's claims back.
    ~StoreClaims();
    StoreClaims(const StoreClaims&) = delete;
    StoreClaims& operator=(const StoreClaims&) = delete;

    // ---- presence
    // Registers this server in the database and starts its heartbeat, once. The caller holds no
    // connection: on SQLite the heartbeat shares the one there is.
    void EnsurePresence();
    // The servers on the database that have said lately that they are alive.
    int64_t LiveServers();
    // Run by the only server of its database as it starts: removes the claims and the presence
    // that other servers (earlier ones of the data folder) left.
    void RemoveOtherServersLocked(SqlDatabase& db);

    // ---- name holds
    // Waits up to `timeout` for no other upload to hold the name and takes it; nullopt when it
    // stayed held.
    std::optional<NameHold> HoldName(int64_t folderId, std::string_view name,
                                     std::chrono::milliseconds timeout);
    // Waits up to `timeout` for no upload to hold the name, without taking it.
    bool WaitUntilNameFree(int64_t folderId, std::string_view name,
                           std::chrono::milliseconds timeout);
    // Throws StorageError when this server can no longer be sure that the hold is still its own
    // (it could not say it is alive for half of kNodeTimeoutSeconds, or was taken for dead
    // meanwhile): the upload stops writing then, as another server may have taken over.
    void CheckHold(const NameHold& hold);
    // An SQL condition on a row of `files`: an upload on a server alive holds its name.
    static std::string FileNameHeld(const SqlDatabase& db);

    // ---- space reservations
    // Bytes the reservations of the account's uploads hold, on servers still alive.
    int64_t ReservedLocked(SqlDatabase& db, std::string_view login);
    // Adds the row of a reservation of `bytes` for the account; its id. The caller commits, then
    // makes it a reservation (Reserved).
    int64_t AddReservationLocked(SqlDatabase& db, std::string_view login, int64_t bytes);
    // The reservation whose row `id` was just committed, held by this server from now on.
    SpaceReservation Reserved(int64_t id, int64_t partialLimit);
    // The reservation holds `bytes` fewer (none below zero): they count in the account's bytes
    // now.
    void ShrinkLocked(SqlDatabase& db, const SpaceReservation& reservation, int64_t bytes);
    // Removes the reservation's row; the caller marks it settled (Forget) once the transaction
    // commits.
    void SettleLocked(SqlDatabase& db, const SpaceReservation& reservation);
    // The reservation is settled or released: its row is gone, or a leftover.
    void Forget(SpaceReservation& reservation);

private:
    friend class SpaceReservation;
    friend class NameHold;
    class Presence;

    ConnectionPool& HeartbeatPool() { return heartbeat_ ? *heartbeat_ : requests_; }
    // Takes the name when no server alive holds it.
    bool TryHoldName(int64_t folderId, std::string_view name);
    bool NameHeldLocked(SqlDatabase& db, int64_t folderId, std::string_view name);
    void ReleaseName(int64_t folderId, const std::string& name);
    void ReleaseReservation(SpaceReservation& reservation);
    // Removes the claims and the presence of the servers whose name compares with this one's by
    // `comparison`: "=" for this server's own, "!=" for every other's.
    void DeleteNodeRowsLocked(SqlDatabase& db, const char* comparison);
    // Inside the heartbeat: removes the rows of this server's claims that it let go while the
    // database could not be told.
    void RemoveLeftoverClaimsLocked(SqlDatabase& db);

    ConnectionPool& requests_;
    std::optional<ConnectionPool> heartbeat_;  // on PostgreSQL
    const std::string node_;                   // this server's name among those on the database
    // Wakes the uploads waiting for a name this server releases.
    std::mutex namesMutex_;
    std::condition_variable nameReleased_;
    HeldClaims held_;
    std::mutex presenceMutex_;
    std::unique_ptr<Presence> presence_;  // once this server holds claims or serves
};

}  // namespace vlm::server

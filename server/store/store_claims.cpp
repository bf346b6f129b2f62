/*
 * Coordinates the uploads in progress across servers sharing one database: each name hold and
 * space reservation is a row in upload_names or reservations tagged with this server's node name,
 * and a nodes row records when each server last said it was alive. The first claim starts a
 * Presence thread through EnsurePresence; it registers the node, refreshes seen_at every
 * kPresenceInterval, deletes the rows of servers silent past kNodeTimeoutSeconds, and removes this
 * server's own leftovers found through held_. Each hold carries the presence epoch it was taken
 * under, and CheckHold compares that epoch and the lease before an upload writes. A release the
 * database refuses is logged and left to the heartbeat, while held_ is updated regardless.
 */
#include "server/store/store_claims.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "server/base/server_log.h"

namespace vlm::server {
namespace {

// How often a server with claims says it is alive: several times within kNodeTimeoutSeconds.
constexpr auto kPresenceInterval = std::chrono::seconds(2);
// How long a server trusts its claims after saying it is alive: half the time after which the
// others take it for dead, so it stops writing well before they take over.
constexpr auto kLeaseTime = std::chrono::seconds(kNodeTimeoutSeconds) / 2;
// How often a wait for a name held on another server looks again.
constexpr auto kNamePoll = std::chrono::milliseconds(50);

// The servers still alive by the database's clock, as SQL.
std::string LiveNodes(const SqlDatabase& db) {
    // The cutoff is computed by the database's own clock expression, so with kNodeTimeoutSeconds
    // 10 a node last seen at clock 100 counts as live until clock 110, whatever the servers' own
    // clocks say.
    return std::string("(SELECT id FROM nodes WHERE seen_at >= ") + db.ClockSeconds() + " - " +
           std::to_string(kNodeTimeoutSeconds) + ")";
}

}  // namespace

// The moved-from object gets a null claims_, so its destructor's Release does nothing and the row
// is released only once.
SpaceReservation::SpaceReservation(SpaceReservation&& other) noexcept
    : claims_(std::exchange(other.claims_, nullptr)),
      id_(std::exchange(other.id_, 0)),
      partialLimit_(std::exchange(other.partialLimit_, 0)) {}

SpaceReservation& SpaceReservation::operator=(SpaceReservation&& other) noexcept {
    if (this != &other) {
        // Gives back the reservation this object held before it takes over the other's.
        Release();
        claims_ = std::exchange(other.claims_, nullptr);
        id_ = std::exchange(other.id_, 0);
        partialLimit_ = std::exchange(other.partialLimit_, 0);
    }
    return *this;
}

void SpaceReservation::Release() {
    // claims_ is null when default-constructed, moved from or already forgotten (Forget clears
    // it), so a second Release is a no-op.
    if (claims_) claims_->ReleaseReservation(*this);
}

// Only claims_ is cleared in the source; its destructor then skips ReleaseName, so the name is
// released once, by the new owner.
NameHold::NameHold(NameHold&& other) noexcept
    : claims_(std::exchange(other.claims_, nullptr)),
      folderId_(other.folderId_),
      name_(std::move(other.name_)),
      epoch_(other.epoch_) {}

NameHold::~NameHold() {
    if (claims_) claims_->ReleaseName(folderId_, name_);
}

// Says every kPresenceInterval that this server is alive, and removes the claims of servers
// that have stopped saying so. Keeps the lease: until when this server may trust its claims.
class StoreClaims::Presence {
public:
    explicit Presence(StoreClaims& claims) : claims_(claims) {
        // Registration runs before the thread starts, so the nodes row exists and the lease is set
        // before the caller writes its first claim; the leased connection goes back to the pool at
        // the end of this statement.
        Register(*claims_.HeartbeatPool().Take());
        thread_ = std::thread([this] { Run(); });
    }
    ~Presence() {
        {
            // stopping_ is set under the mutex so that the wait predicate in Run cannot miss it;
            // join then waits for any SayAlive in progress.
            const std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        thread_.join();
    }

    int64_t Epoch() const { return epoch_; }
    bool LeaseHeld() const {
        // The deadline is kept as a raw steady_clock count so that it fits in a std::atomic shared
        // with request threads.
        return std::chrono::steady_clock::now().time_since_epoch().count() < leaseUntil_;
    }

private:
    void Register(SqlDatabase& db) {
        const auto asked = std::chrono::steady_clock::now();
        db.Prepare(std::string("INSERT INTO nodes(id, seen_at) VALUES(?, ") + db.ClockSeconds() +
                   ")")
            .Bind(1, claims_.node_)
            .Run();
        Renewed(asked);
    }
    void Renewed(std::chrono::steady_clock::time_point asked) {
        // The lease runs from when the update was asked, not when it returned, so a slow round
        // trip shortens the lease rather than stretching it past what the database saw.
        leaseUntil_ = (asked + kLeaseTime).time_since_epoch().count();
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_for returns true only once stopping_ is set; otherwise it times out after
        // kPresenceInterval and another heartbeat runs.
        while (!stop_.wait_for(lock, kPresenceInterval, [this] { return stopping_; })) {
            // The mutex is not held over the database work, so the destructor can set stopping_
            // without waiting for it.
            lock.unlock();
            try {
                SayAlive();
            } catch (const StorageError& error) {
                LogLine(std::string("cannot tell the database that this server is alive: ") +
                        error.what());
            }
            lock.lock();
        }
    }

    void SayAlive() {
        const auto asked = std::chrono::steady_clock::now();
        // A connection of its own (on PostgreSQL): no request, however long it waits, holds it up.
        const auto lease = claims_.HeartbeatPool().Take();
        SqlDatabase& db = *lease;
        auto update = db.Prepare(std::string("UPDATE nodes SET seen_at = ") + db.ClockSeconds() +
                                 " WHERE id = ? RETURNING id");
        update.Bind(1, claims_.node_);
        // A returned row means this node's row still existed; Run then finishes the statement.
        if (update.Step()) {
            update.Run();
            Renewed(asked);
        } else {
            // Silent too long: the others have dropped this server's claims and may have taken
            // its names. Claims made before are void from now on.
            LogLine(
                "this server was taken for stopped by the others on the database; its "
                "uploads in progress stop");
            // Bumping the epoch makes every NameHold taken before fail CheckHold; Register then
            // re-inserts the row and renews the lease, so new holds carry the new epoch.
            ++epoch_;
            Register(db);
        }
        // The inverse of LiveNodes: servers whose seen_at is older than the timeout by the
        // database clock.
        const std::string dead = std::string("(SELECT id FROM nodes WHERE seen_at < ") +
                                 db.ClockSeconds() + " - " + std::to_string(kNodeTimeoutSeconds) +
                                 ")";
        RunTransaction(db, [&](Transaction& transaction) {
            // Claim rows go first because the subquery reads nodes; deleting the nodes rows first
            // would leave those claims unmatched and kept.
            db.Execute(("DELETE FROM upload_names WHERE node IN " + dead).c_str());
            db.Execute(("DELETE FROM reservations WHERE node IN " + dead).c_str());
            db.Execute(("DELETE FROM nodes WHERE id IN " + dead).c_str());
            transaction.Commit();
        });
        // Runs after the commit above, on the same connection.
        claims_.RemoveLeftoverClaimsLocked(db);
    }

    StoreClaims& claims_;
    std::atomic<int64_t> epoch_{0};
    std::atomic<std::chrono::steady_clock::rep> leaseUntil_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

StoreClaims::StoreClaims(ConnectionPool& requests, const DatabaseConnector& connect,
                         SqlDialect dialect, std::string node)
    : requests_(requests), node_(std::move(node)) {
    // Only PostgreSQL gets a separate one-connection pool; otherwise HeartbeatPool hands out the
    // request pool.
    if (dialect == SqlDialect::kPostgres) heartbeat_.emplace(connect, 1);
}

StoreClaims::~StoreClaims() {
    // No presence means this server never registered, so there are no rows to give back.
    if (!presence_) return;
    // The heartbeat stops first, so it cannot re-register the node after its rows are deleted
    // below.
    presence_.reset();
    // A clean stop gives its claims back at once rather than after kNodeTimeoutSeconds.
    try {
        auto db = requests_.Take();
        RunTransaction(*db, [&](Transaction& transaction) {
            DeleteNodeRowsLocked(*db, "=");
            transaction.Commit();
        });
    } catch (const StorageError& error) {
        LogLine(std::string("cannot give this server's claims back: ") + error.what());
    }
}

void StoreClaims::EnsurePresence() {
    const std::lock_guard<std::mutex> hold(presenceMutex_);
    if (!presence_) presence_ = std::make_unique<Presence>(*this);
}

// Counts this server too once its presence is registered.
int64_t StoreClaims::LiveServers() {
    auto db = requests_.Take();
    auto query = db->Prepare("SELECT COUNT(*) FROM " + LiveNodes(*db) + " AS live");
    query.Step();
    return query.Int(0);
}

void StoreClaims::RemoveOtherServersLocked(SqlDatabase& db) { DeleteNodeRowsLocked(db, "!="); }

void StoreClaims::DeleteNodeRowsLocked(SqlDatabase& db, const char* comparison) {
    // Claims before the nodes row, in one pass per table; "!=" matches every other server's rows,
    // "=" only this one's.
    for (const char* table : {"upload_names", "reservations"}) {
        db.Prepare(std::string("DELETE FROM ") + table + " WHERE node " + comparison + " ?")
            .Bind(1, node_)
            .Run();
    }
    db.Prepare(std::string("DELETE FROM nodes WHERE id ") + comparison + " ?").Bind(1, node_).Run();
}

void StoreClaims::RemoveLeftoverClaimsLocked(SqlDatabase& db) {
    HeldClaims::Rows rows;
    {
        auto names = db.Prepare("SELECT folder_id, name FROM upload_names WHERE node = ?");
        names.Bind(1, node_);
        while (names.Step()) rows.names.push_back({names.Int(0), names.Bytes(1)});
        auto reservations = db.Prepare("SELECT id FROM reservations WHERE node = ?");
        reservations.Bind(1, node_);
        while (reservations.Step()) rows.reservations.push_back(reservations.Int(0));
    }
    // held_ is given this node's rows and calls back with the ones to delete; the callback's work
    // runs in one transaction.
    const auto removed = held_.RemoveLeftovers(rows, [&](const HeldClaims::Rows& leftovers) {
        RunTransaction(db, [&](Transaction& transaction) {
            for (const auto& name : leftovers.names) {
                // The node condition keeps a name row that another server took meanwhile;
                // reservations are matched by id alone.
                db.Prepare("DELETE FROM upload_names WHERE folder_id = ? AND name = ? AND node = ?")
                    .Bind(1, name.folderId)
                    .Bind(2, name.name)
                    .Bind(3, node_)
                    .Run();
            }
            for (const int64_t id : leftovers.reservations) {
                db.Prepare("DELETE FROM reservations WHERE id = ?").Bind(1, id).Run();
            }
            transaction.Commit();
        });
    });
    if (!removed.Empty()) {
        LogLine("removed " + std::to_string(removed.names.size()) + " name holds and " +
                std::to_string(removed.reservations.size()) +
                " space reservations of uploads that had ended while the database could not be "
                "told");
    }
}

std::optional<NameHold> StoreClaims::HoldName(int64_t folderId, std::string_view name,
                                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        EnsurePresence();
        // The epoch is read before the name is taken, so a hold made while the epoch moves on
        // carries the older one and fails CheckHold rather than being trusted.
        const int64_t epoch = presence_->Epoch();
        if (TryHoldName(folderId, name)) {
            return NameHold(*this, folderId, std::string(name), epoch);
        }
        std::unique_lock<std::mutex> lock(namesMutex_);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        // A release on this server wakes the wait early; releases on other servers are seen by
        // polling. With a 120 ms timeout the name is tried near 0, 50, 100 and 120 ms, then
        // nullopt; a zero timeout tries once.
        nameReleased_.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(kNamePoll, deadline - now));
    }
}

bool StoreClaims::TryHoldName(int64_t folderId, std::string_view name) {
    const HeldClaims::Name claim{folderId, std::string(name)};
    // Held in memory before the row is, so that the heartbeat never takes the row for a leftover.
    const bool alone = held_.StartTaking(claim);
    bool taken = false;
    try {
        auto db = requests_.Take();
        taken = RunTransaction(*db, [&](Transaction& transaction) {
            // A claim of a server taken for stopped is void.
            db->Prepare(
                  "DELETE FROM upload_names WHERE folder_id = ? AND name = ? AND node NOT IN " +
                  LiveNodes(*db))
                .Bind(1, folderId)
                .Bind(2, name)
                .Run();
            // So is a row of this server's that no upload of it holds: a release that failed.
            auto insert = db->Prepare(
                std::string("INSERT INTO upload_names(folder_id, name, node) VALUES(?, ?, ?) ") +
                (alone ? "ON CONFLICT(folder_id, name) DO UPDATE SET node = excluded.node "
                         "WHERE upload_names.node = excluded.node"
                       : "ON CONFLICT DO NOTHING") +
                " RETURNING node");
            insert.Bind(1, folderId).Bind(2, name).Bind(3, node_);
            // RETURNING yields a row only when a row was inserted or updated, so Step tells
            // whether the name was taken; a conflict whose DO UPDATE condition is false yields
            // none.
            const bool inserted = insert.Step();
            insert.Run();
            transaction.Commit();
            return inserted;
        });
    } catch (const StorageError&) {
        // The in-memory mark is undone before the error goes on, as no row was committed.
        held_.LetGo(claim);
        throw;
    }
    if (!taken) held_.LetGo(claim);
    return taken;
}

bool StoreClaims::NameHeldLocked(SqlDatabase& db, int64_t folderId, std::string_view name) {
    // True when any live server holds the name, this one included.
    return db
        .Prepare("SELECT 1 FROM upload_names WHERE folder_id = ? AND name = ? AND node IN " +
                 LiveNodes(db))
        .Bind(1, folderId)
        .Bind(2, name)
        .Step();
}

bool StoreClaims::WaitUntilNameFree(int64_t folderId, std::string_view name,
                                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            // The connection is returned before the wait, so waiting ties up no pooled connection.
            auto db = requests_.Take();
            if (!NameHeldLocked(*db, folderId, name)) return true;
        }
        std::unique_lock<std::mutex> lock(namesMutex_);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        nameReleased_.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(kNamePoll, deadline - now));
    }
}

void StoreClaims::ReleaseName(int64_t folderId, const std::string& name) {
    try {
        auto db = requests_.Take();
        db->Prepare("DELETE FROM upload_names WHERE folder_id = ? AND name = ? AND node = ?")
            .Bind(1, folderId)
            .Bind(2, name)
            .Bind(3, node_)
            .Run();
    } catch (const StorageError& error) {
        // A failed delete leaves a row naming this node; since held_ lets go below regardless, the
        // heartbeat treats it as a leftover and removes it.
        LogLine("cannot release the name " + name + " (the next heartbeat will): " + error.what());
    }
    held_.LetGo({folderId, name});
    const std::lock_guard<std::mutex> lock(namesMutex_);
    // Waiters for a name on this server retry at once instead of at their next kNamePoll.
    nameReleased_.notify_all();
}

void StoreClaims::CheckHold(const NameHold& hold) {
    // Set once the first claim is made, never reset.
    if (presence_->Epoch() != hold.epoch_ || !presence_->LeaseHeld()) {
        throw StorageError(
            "this server could not tell the database in time that it is alive; the upload "
            "stops, as another server may take it over");
    }
}

std::string StoreClaims::FileNameHeld(const SqlDatabase& db) {
    // A correlated condition for use inside a query over files; it names the outer table as files.
    return "EXISTS (SELECT 1 FROM upload_names WHERE upload_names.folder_id = files.folder_id AND "
           "upload_names.name = files.name AND upload_names.node IN " +
           LiveNodes(db) + ")";
}

int64_t StoreClaims::ReservedLocked(SqlDatabase& db, std::string_view login) {
    // COALESCE gives 0 when the account has no rows, and reservations of servers past the timeout
    // stop counting before they are deleted.
    auto query = db.Prepare(
        "SELECT COALESCE(SUM(bytes), 0) FROM reservations WHERE login = ? "
        "AND node IN " +
        LiveNodes(db));
    query.Bind(1, login).Step();
    return query.Int(0);
}

int64_t StoreClaims::AddReservationLocked(SqlDatabase& db, std::string_view login, int64_t bytes) {
    auto insert =
        db.Prepare("INSERT INTO reservations(login, node, bytes) VALUES(?, ?, ?) RETURNING id");
    // Step yields the row RETURNING gives back; Run then finishes the statement.
    insert.Bind(1, login).Bind(2, node_).Bind(3, bytes).Step();
    const int64_t id = insert.Int(0);
    insert.Run();
    return id;
}

SpaceReservation StoreClaims::Reserved(int64_t id, int64_t partialLimit) {
    // Marked held in memory before the object exists, so the heartbeat does not take the committed
    // row for a leftover.
    held_.Reserved(id);
    SpaceReservation reservation;
    reservation.claims_ = this;
    reservation.id_ = id;
    reservation.partialLimit_ = partialLimit;
    return reservation;
}

void StoreClaims::ShrinkLocked(SqlDatabase& db, const SpaceReservation& reservation,
                               int64_t bytes) {
    // Nothing to shrink for a reservation that is empty, moved from or forgotten.
    if (!reservation.claims_) return;
    // The CASE clamps at zero: holding 100 bytes, shrinking by 30 leaves 70, and shrinking by 150
    // leaves 0.
    db.Prepare(
          "UPDATE reservations SET bytes = CASE WHEN bytes > ? THEN bytes - ? ELSE 0 END "
          "WHERE id = ?")
        .Bind(1, bytes)
        .Bind(2, bytes)
        .Bind(3, reservation.id_)
        .Run();
}

void StoreClaims::SettleLocked(SqlDatabase& db, const SpaceReservation& reservation) {
    if (reservation.claims_) {
        db.Prepare("DELETE FROM reservations WHERE id = ?").Bind(1, reservation.id_).Run();
    }
}

void StoreClaims::ReleaseReservation(SpaceReservation& reservation) {
    try {
        auto db = requests_.Take();
        SettleLocked(*db, reservation);
    } catch (const StorageError& error) {
        LogLine(std::string("cannot release a space reservation (the next heartbeat will): ") +
                error.what());
    }
    // Forget runs even when the delete failed; the row then counts as a leftover for the
    // heartbeat.
    Forget(reservation);
}

void StoreClaims::Forget(SpaceReservation& reservation) {
    held_.Unreserved(reservation.id_);
    // A null claims_ makes the destructor's Release a no-op.
    reservation.claims_ = nullptr;
}

}  // namespace vlm::server

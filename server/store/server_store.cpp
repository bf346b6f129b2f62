#include "server/store/server_store.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/path_util.h"
#include "server/base/server_log.h"
#include "server/store/data_folder.h"
#include "server/store/private_files.h"
#include "server/store/sqlite_database.h"
#include "server/store/store_schema.h"

namespace vlm::server {
namespace {

constexpr char kFileColumns[] =
    "SELECT id, folder_id, name, size, md5, blob, changed_at FROM files ";

// SQLite makes these beside the database, with the database's mode.
constexpr const char* kDatabaseSideFiles[] = {"-wal", "-shm", "-journal"};

// The database file in the data folder, both closed to other users.
std::string PrivateDatabase(const std::string& dataFolder, const char* name) {
    EnsurePrivateFolder(dataFolder);
    const std::string path = JoinPath(dataFolder, name);
    EnsurePrivateFile(path, true);
    for (const char* suffix : kDatabaseSideFiles) EnsurePrivateFile(path + suffix, false);
    return path;
}

// Connections to the SQLite store of the data folder, once nothing there says that the folder is
// another store's.
DatabaseConnector SqliteIn(const std::string& dataFolder) {
    RefuseFolderOfOtherKind(dataFolder, SqlDialect::kSqlite);
    return [dataFolder] {
        return std::make_unique<SqliteDatabase>(PrivateDatabase(dataFolder, kSqliteDatabaseFile),
                                                PrivateDatabase(dataFolder, kSqliteClaimsFile));
    };
}

// Connections a PostgreSQL store's requests share: an account's transactions wait for each
// other's row locks, and the other accounts' requests go on meanwhile on the others.
constexpr size_t kRequestConnections = 4;

// The first column of every row the query gives.
std::set<std::string> ColumnOf(SqlDatabase& db, const char* sql) {
    std::set<std::string> values;
    auto query = db.Prepare(sql);
    while (query.Step()) values.insert(query.Bytes(0));
    return values;
}

std::set<std::string> ReferencedBlobs(SqlDatabase& db) {
    return ColumnOf(db, "SELECT blob FROM files");
}

std::set<std::string> BlobPrefixes(SqlDatabase& db) {
    return ColumnOf(db, "SELECT prefix FROM blob_prefixes");
}

// Whether the store made the blob or refers to it.
bool KnownBlob(const std::string& blob, const std::set<std::string>& referenced,
               const std::set<std::string>& prefixes) {
    return referenced.count(blob) || prefixes.count(std::string(BlobPrefix(blob)));
}

std::string_view DigestBytes(const Md5Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

Md5Digest DigestFrom(const std::string& bytes) {
    Md5Digest digest{};
    std::memcpy(digest.data(), bytes.data(), std::min(bytes.size(), digest.size()));
    return digest;
}

Folder ReadFolder(const Statement& row) {
    return Folder{row.Int(0), row.Int(1), row.Bytes(2), static_cast<FolderAccess>(row.Int(3))};
}

int64_t Now() { return CurrentClock().NowSeconds(); }

// How often a server with claims says it is alive: several times within kNodeTimeoutSeconds.
constexpr auto kPresenceInterval = std::chrono::seconds(2);
// How long a server trusts its claims after saying it is alive: half the time after which the
// others take it for dead, so it stops writing well before they take over.
constexpr auto kLeaseTime = std::chrono::seconds(kNodeTimeoutSeconds) / 2;
// How often a wait for a name held on another server looks again.
constexpr auto kNamePoll = std::chrono::milliseconds(50);

// The servers still alive by the database's clock, as SQL.
std::string LiveNodes(const SqlDatabase& db) {
    return std::string("(SELECT id FROM nodes WHERE seen_at >= ") + db.ClockSeconds() + " - " +
           std::to_string(kNodeTimeoutSeconds) + ")";
}

// 16 hex digits no other server picks: the server's name in the database and the prefix of
// the blobs it makes.
std::string NewNodeName() {
    std::random_device random;
    char name[17];
    std::snprintf(name, sizeof name, "%08x%08x", random(), random());
    return name;
}

// Byte figures from the database are added and compared without overflow: a result beyond the
// range stops at its end, which keeps every comparison the right way round.
int64_t Minus(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t Plus(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

int64_t QuotaRoom(int64_t quota, int64_t used, int64_t held) {
    return Minus(Minus(quota, used), held);
}

std::optional<int64_t> SpaceToHold(int64_t room, const UploadSpace& upload) {
    const int64_t replaced = upload.resume ? 0 : upload.partial;
    const int64_t onceComplete = Minus(Minus(upload.length, upload.stored), replaced);
    if (onceComplete > room) return std::nullopt;
    const int64_t ifCut = Minus(upload.length, replaced);
    return std::max<int64_t>({0, onceComplete, std::min(ifCut, room)});
}

SpaceReservation::SpaceReservation(SpaceReservation&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)),
      id_(std::exchange(other.id_, 0)),
      partialLimit_(std::exchange(other.partialLimit_, 0)) {}

SpaceReservation& SpaceReservation::operator=(SpaceReservation&& other) noexcept {
    if (this != &other) {
        Release();
        store_ = std::exchange(other.store_, nullptr);
        id_ = std::exchange(other.id_, 0);
        partialLimit_ = std::exchange(other.partialLimit_, 0);
    }
    return *this;
}

void SpaceReservation::Release() {
    if (store_) store_->ReleaseReservation(*this);
}

NameHold::NameHold(NameHold&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)),
      folderId_(other.folderId_),
      name_(std::move(other.name_)),
      epoch_(other.epoch_) {}

NameHold::~NameHold() {
    if (store_) store_->ReleaseName(folderId_, name_);
}

std::optional<FolderAccess> ParseFolderAccess(std::string_view text) {
    if (text == "own") return FolderAccess::kOwn;
    if (text == "view") return FolderAccess::kView;
    if (text == "none") return FolderAccess::kNone;
    return std::nullopt;
}

// Says every kPresenceInterval that this server is alive, and removes the claims of servers
// that have stopped saying so. Keeps the lease: until when this server may trust its claims.
class ServerStore::Presence {
public:
    explicit Presence(ServerStore& store) : store_(store) {
        Register(*store_.HeartbeatPool().Take());
        thread_ = std::thread([this] { Run(); });
    }
    ~Presence() {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        thread_.join();
    }

    int64_t Epoch() const { return epoch_; }
    bool LeaseHeld() const {
        return std::chrono::steady_clock::now().time_since_epoch().count() < leaseUntil_;
    }

private:
    void Register(SqlDatabase& db) {
        const auto asked = std::chrono::steady_clock::now();
        db.Prepare(std::string("INSERT INTO nodes(id, seen_at) VALUES(?, ") + db.ClockSeconds() +
                   ")")
            .Bind(1, store_.node_)
            .Run();
        Renewed(asked);
    }
    void Renewed(std::chrono::steady_clock::time_point asked) {
        leaseUntil_ = (asked + kLeaseTime).time_since_epoch().count();
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_.wait_for(lock, kPresenceInterval, [this] { return stopping_; })) {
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
        const auto lease = store_.HeartbeatPool().Take();
        SqlDatabase& db = *lease;
        auto update = db.Prepare(std::string("UPDATE nodes SET seen_at = ") + db.ClockSeconds() +
                                 " WHERE id = ? RETURNING id");
        update.Bind(1, store_.node_);
        if (update.Step()) {
            update.Run();
            Renewed(asked);
        } else {
            // Silent too long: the others have dropped this server's claims and may have taken
            // its names. Claims made before are void from now on.
            LogLine(
                "this server was taken for stopped by the others on the database; its "
                "uploads in progress stop");
            ++epoch_;
            Register(db);
        }
        const std::string dead = std::string("(SELECT id FROM nodes WHERE seen_at < ") +
                                 db.ClockSeconds() + " - " + std::to_string(kNodeTimeoutSeconds) +
                                 ")";
        RunTransaction(db, [&](Transaction& transaction) {
            db.Execute(("DELETE FROM upload_names WHERE node IN " + dead).c_str());
            db.Execute(("DELETE FROM reservations WHERE node IN " + dead).c_str());
            db.Execute(("DELETE FROM nodes WHERE id IN " + dead).c_str());
            transaction.Commit();
        });
        store_.RemoveLeftoverClaimsLocked(db);
    }

    ServerStore& store_;
    std::atomic<int64_t> epoch_{0};
    std::atomic<std::chrono::steady_clock::rep> leaseUntil_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

ServerStore::ServerStore(const std::string& dataFolder)
    : ServerStore(SqliteIn(dataFolder), dataFolder) {}

ServerStore::ServerStore(const DatabaseConnector& connect, const std::string& dataFolder,
                         FolderClaim claim)
    : ServerStore(connect, connect(), dataFolder, claim) {}

ServerStore::ServerStore(const DatabaseConnector& connect, std::unique_ptr<SqlDatabase> first,
                         const std::string& dataFolder, FolderClaim claim)
    : dialect_(first->Dialect()),
      dataFolder_(dataFolder),
      identity_(OpenSchema(*first, dataFolder, claim)),
      requests_(connect, dialect_ == SqlDialect::kSqlite ? 1 : kRequestConnections,
                std::move(first)),
      node_(NewNodeName()),
      blobs_(JoinPath(dataFolder, kBlobFolderName), node_, [this] { RecordBlobPrefix(); }) {
    // SQLite keeps its one connection for everything.
    if (dialect_ == SqlDialect::kPostgres) {
        heartbeat_.emplace(connect, 1);
        health_.emplace(connect, 1);
    }
}

std::string ServerStore::OpenSchema(SqlDatabase& db, const std::string& dataFolder,
                                    FolderClaim claim) {
    CreateOrUpgradeSchema(db);
    std::string identity = StoreIdentity(db);
    if (claim == FolderClaim::kTake) {
        TakeDataFolder(dataFolder, StoreOwner{db.Dialect(), identity}, [&] {
            // Listed first: a blob made meanwhile by a server of this store has its prefix
            // recorded by then.
            const auto blobs = ListBlobs(JoinPath(dataFolder, kBlobFolderName));
            const auto referenced = ReferencedBlobs(db);
            const auto prefixes = BlobPrefixes(db);
            std::vector<std::string> unknown;
            for (const auto& blob : blobs) {
                if (!KnownBlob(blob.name, referenced, prefixes)) unknown.push_back(blob.name);
            }
            return unknown;
        });
    }
    return identity;
}

void ServerStore::RecordBlobPrefix() {
    auto db = requests_.Take();
    db->Prepare("INSERT INTO blob_prefixes(prefix) VALUES(?) ON CONFLICT DO NOTHING")
        .Bind(1, node_)
        .Run();
}

ServerStore::~ServerStore() {
    if (!presence_) return;
    presence_.reset();
    // A clean stop gives its claims back at once rather than after kNodeTimeoutSeconds.
    try {
        auto db = requests_.Take();
        RunTransaction(*db, [&](Transaction& transaction) {
            for (const char* table : {"upload_names", "reservations"}) {
                db->Prepare(std::string("DELETE FROM ") + table + " WHERE node = ?")
                    .Bind(1, node_)
                    .Run();
            }
            db->Prepare("DELETE FROM nodes WHERE id = ?").Bind(1, node_).Run();
            transaction.Commit();
        });
    } catch (const StorageError& error) {
        LogLine(std::string("cannot give this server's claims back: ") + error.what());
    }
}

void ServerStore::EnsurePresence() {
    const std::lock_guard<std::mutex> hold(presenceMutex_);
    if (!presence_) presence_ = std::make_unique<Presence>(*this);
}

void ServerStore::Serve() {
    if (dialect_ == SqlDialect::kSqlite) {
        auto db = requests_.Take();
        soleServerLock_ = TryLockSqliteFolder(dataFolder_);
        if (!soleServerLock_.Valid()) {
            throw StorageError("another vlm-server serves the data folder " + dataFolder_ +
                               " (its SQLite database has one server; several share PostgreSQL)");
        }
        Transaction transaction(*db);
        for (const char* table : {"upload_names", "reservations"}) {
            db->Prepare(std::string("DELETE FROM ") + table + " WHERE node != ?")
                .Bind(1, node_)
                .Run();
        }
        db->Prepare("DELETE FROM nodes WHERE id != ?").Bind(1, node_).Run();
        transaction.Commit();
    }
    EnsurePresence();
}

int64_t ServerStore::LiveServers() {
    auto db = requests_.Take();
    auto query = db->Prepare("SELECT COUNT(*) FROM " + LiveNodes(*db) + " AS live");
    query.Step();
    return query.Int(0);
}

std::optional<StoreProblem> ServerStore::Problem() {
    try {
        HealthPool().Take()->Prepare("SELECT 1").Run();
    } catch (const StorageError& error) {
        return StoreProblem{"database unavailable", error.what()};
    }
    const std::string blobs = blobs_.PathOf("");
    const UniqueFd folder(::open(blobs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statvfs facts {};
    if (!folder.Valid() || ::fstatvfs(folder.Get(), &facts) != 0 ||
        ::access(blobs.c_str(), W_OK) != 0) {
        return StoreProblem{"storage unavailable", blobs + ": " + std::strerror(errno)};
    }
    return std::nullopt;
}

StoreCounts ServerStore::CopyFrom(SqlDatabase& source, const std::string& sourceFolder) {
    const StoreOwner self{dialect_, identity_};
    CheckImportTarget(dataFolder_, self, sourceFolder,
                      StoreOwner{source.Dialect(), StoreIdentity(source)});
    StoreCounts counts;
    {
        auto db = requests_.Take();
        // Its transaction waits for blobs being copied, longer than a server's may idle.
        if (dialect_ == SqlDialect::kPostgres) {
            db->Execute("SET idle_in_transaction_session_timeout = 0");
        }
        counts = CopyStore(source, JoinPath(sourceFolder, kBlobFolderName), *db, blobs_);
    }
    // Last: until the copy is whole, no server of this store takes the folder.
    try {
        ReplaceFolderOwner(dataFolder_, self);
    } catch (const StorageError& error) {
        throw StorageError(std::string("the copy is made, but the data folder's owner could not "
                                       "be recorded: ") +
                           error.what());
    }
    return counts;
}

bool ServerStore::PutAccount(std::string_view login, std::string_view password, int64_t quota,
                             bool replace) {
    auto db = requests_.Take();
    const Md5Digest md5 = Md5Of(password.data(), password.size());
    return RunTransaction(*db, [&](Transaction& transaction) {
        // Servers adding the demo account at once add it once.
        auto insert = db->Prepare(
            "INSERT INTO accounts(login, password_md5, quota) VALUES(?, ?, ?) ON CONFLICT DO "
            "NOTHING RETURNING login");
        insert.Bind(1, login).Bind(2, DigestBytes(md5)).Bind(3, quota);
        const bool added = insert.Step();
        insert.Run();
        if (!added && replace) {
            db->Prepare("UPDATE accounts SET password_md5 = ?, quota = ? WHERE login = ?")
                .Bind(1, DigestBytes(md5))
                .Bind(2, quota)
                .Bind(3, login)
                .Run();
        }
        transaction.Commit();
        return added;
    });
}

std::optional<Account> ServerStore::FindAccount(std::string_view login) {
    auto db = requests_.Take();
    auto query = db->Prepare("SELECT login, password_md5, quota FROM accounts WHERE login = ?");
    query.Bind(1, login);
    if (!query.Step()) return std::nullopt;
    return Account{query.Bytes(0), DigestFrom(query.Bytes(1)), query.Int(2)};
}

int64_t ServerStore::BytesUsed(std::string_view login) {
    auto db = requests_.Take();
    return BytesUsedLocked(*db, login);
}

std::optional<SpaceReservation> ServerStore::ReserveSpace(std::string_view login, int64_t quota,
                                                          const UploadSpace& upload) {
    EnsurePresence();
    auto db = requests_.Take();
    return RunTransaction(*db, [&](Transaction& transaction) -> std::optional<SpaceReservation> {
        LockAccountLocked(*db, login);
        const auto bytes = SpaceToHold(
            QuotaRoom(quota, BytesUsedLocked(*db, login), ReservedLocked(*db, login)), upload);
        if (!bytes) return std::nullopt;
        // Within the room, so the sum stays within the quota.
        auto insert = db->Prepare(
            "INSERT INTO reservations(login, node, bytes) VALUES(?, ?, ?) RETURNING id");
        insert.Bind(1, login).Bind(2, node_).Bind(3, *bytes).Step();
        SpaceReservation reservation;
        reservation.id_ = insert.Int(0);
        insert.Run();
        transaction.Commit();
        held_.Reserved(reservation.id_);
        reservation.store_ = this;
        reservation.partialLimit_ = Plus(upload.partial, *bytes);
        return reservation;
    });
}

int64_t ServerStore::ReservedLocked(SqlDatabase& db, std::string_view login) {
    auto query = db.Prepare(
        "SELECT COALESCE(SUM(bytes), 0) FROM reservations WHERE login = ? "
        "AND node IN " +
        LiveNodes(db));
    query.Bind(1, login).Step();
    return query.Int(0);
}

std::optional<int64_t> ServerStore::LockAccountLocked(SqlDatabase& db, std::string_view login) {
    auto query =
        db.Prepare(std::string("SELECT quota FROM accounts WHERE login = ?") + db.LockRows());
    if (!query.Bind(1, login).Step()) return std::nullopt;
    return query.Int(0);
}

std::optional<std::string> ServerStore::FolderLoginLocked(SqlDatabase& db, int64_t folderId) {
    auto query = db.Prepare("SELECT login FROM folders WHERE id = ?");
    if (!query.Bind(1, folderId).Step()) return std::nullopt;
    return query.Bytes(0);
}

void ServerStore::SettleLocked(SqlDatabase& db, const SpaceReservation& reservation) {
    if (reservation.store_) {
        db.Prepare("DELETE FROM reservations WHERE id = ?").Bind(1, reservation.id_).Run();
    }
}

void ServerStore::ReleaseReservation(SpaceReservation& reservation) {
    try {
        auto db = requests_.Take();
        SettleLocked(*db, reservation);
    } catch (const StorageError& error) {
        LogLine(std::string("cannot release a space reservation (the next heartbeat will): ") +
                error.what());
    }
    Forget(reservation);
}

void ServerStore::Forget(SpaceReservation& reservation) {
    held_.Unreserved(reservation.id_);
    reservation.store_ = nullptr;
}

void ServerStore::RemoveLeftoverClaimsLocked(SqlDatabase& db) {
    HeldClaims::Rows rows;
    {
        auto names = db.Prepare("SELECT folder_id, name FROM upload_names WHERE node = ?");
        names.Bind(1, node_);
        while (names.Step()) rows.names.push_back({names.Int(0), names.Bytes(1)});
        auto reservations = db.Prepare("SELECT id FROM reservations WHERE node = ?");
        reservations.Bind(1, node_);
        while (reservations.Step()) rows.reservations.push_back(reservations.Int(0));
    }
    const auto removed = held_.RemoveLeftovers(rows, [&](const HeldClaims::Rows& leftovers) {
        RunTransaction(db, [&](Transaction& transaction) {
            for (const auto& name : leftovers.names) {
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

std::optional<NameHold> ServerStore::HoldName(int64_t folderId, std::string_view name,
                                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        EnsurePresence();
        const int64_t epoch = presence_->Epoch();
        if (TryHoldName(folderId, name)) {
            return NameHold(*this, folderId, std::string(name), epoch);
        }
        std::unique_lock<std::mutex> lock(namesMutex_);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        nameReleased_.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(kNamePoll, deadline - now));
    }
}

bool ServerStore::TryHoldName(int64_t folderId, std::string_view name) {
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
            const bool inserted = insert.Step();
            insert.Run();
            transaction.Commit();
            return inserted;
        });
    } catch (const StorageError&) {
        held_.LetGo(claim);
        throw;
    }
    if (!taken) held_.LetGo(claim);
    return taken;
}

bool ServerStore::NameHeldLocked(SqlDatabase& db, int64_t folderId, std::string_view name) {
    return db
        .Prepare("SELECT 1 FROM upload_names WHERE folder_id = ? AND name = ? AND node IN " +
                 LiveNodes(db))
        .Bind(1, folderId)
        .Bind(2, name)
        .Step();
}

bool ServerStore::WaitUntilNameFree(int64_t folderId, std::string_view name,
                                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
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

void ServerStore::ReleaseName(int64_t folderId, const std::string& name) {
    try {
        auto db = requests_.Take();
        db->Prepare("DELETE FROM upload_names WHERE folder_id = ? AND name = ? AND node = ?")
            .Bind(1, folderId)
            .Bind(2, name)
            .Bind(3, node_)
            .Run();
    } catch (const StorageError& error) {
        LogLine("cannot release the name " + name + " (the next heartbeat will): " + error.what());
    }
    held_.LetGo({folderId, name});
    const std::lock_guard<std::mutex> lock(namesMutex_);
    nameReleased_.notify_all();
}

void ServerStore::CheckHold(const NameHold& hold) {
    // Set once the first claim is made, never reset.
    if (presence_->Epoch() != hold.epoch_ || !presence_->LeaseHeld()) {
        throw StorageError(
            "this server could not tell the database in time that it is alive; the upload "
            "stops, as another server may take it over");
    }
}

int64_t ServerStore::BytesUsedLocked(SqlDatabase& db, std::string_view login) {
    auto query = db.Prepare(
        "SELECT COALESCE(SUM(files.size), 0) FROM files JOIN folders ON files.folder_id = "
        "folders.id WHERE folders.login = ?");
    query.Bind(1, login).Step();
    return query.Int(0);
}

std::vector<FolderEntry> ServerStore::FolderTree(std::string_view login) {
    std::map<int64_t, std::vector<Folder>> children;
    {
        auto db = requests_.Take();
        auto query = db->Prepare(
            "SELECT id, parent_id, name, access FROM folders WHERE login = ? ORDER BY id");
        query.Bind(1, login);
        while (query.Step()) {
            Folder folder = ReadFolder(query);
            children[folder.parentId].push_back(std::move(folder));
        }
    }
    // Walk without recursion: a stack of (folder, level), children pushed in reverse so that
    // they come out in the order they were made.
    std::vector<FolderEntry> tree;
    std::vector<FolderEntry> pending;
    auto pushChildren = [&](int64_t parentId, int level) {
        const auto found = children.find(parentId);
        if (found == children.end()) return;
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
            pending.push_back(FolderEntry{*it, level});
        }
    };
    pushChildren(0, 0);
    while (!pending.empty()) {
        FolderEntry entry = std::move(pending.back());
        pending.pop_back();
        pushChildren(entry.folder.id, entry.level + 1);
        tree.push_back(std::move(entry));
    }
    return tree;
}

std::optional<Folder> ServerStore::FindFolder(std::string_view login, int64_t id) {
    auto db = requests_.Take();
    auto query =
        db->Prepare("SELECT id, parent_id, name, access FROM folders WHERE login = ? AND id = ?");
    query.Bind(1, login).Bind(2, id);
    if (!query.Step()) return std::nullopt;
    return ReadFolder(query);
}

ServerStore::ChildFolder ServerStore::EnsureChildFolder(std::string_view login, int64_t parentId,
                                                        std::string_view name,
                                                        FolderAccess access) {
    auto db = requests_.Take();
    // Two servers making the folder at once make it once.
    auto insert = db->Prepare(
        "INSERT INTO folders(login, parent_id, name, access) VALUES(?, ?, ?, ?) "
        "ON CONFLICT DO NOTHING RETURNING id");
    insert.Bind(1, login).Bind(2, parentId).Bind(3, name).Bind(4, static_cast<int64_t>(access));
    if (insert.Step()) {
        const int64_t id = insert.Int(0);
        insert.Run();
        return ChildFolder{Folder{id, parentId, std::string(name), access}, true};
    }
    auto query = db->Prepare(
        "SELECT id, parent_id, name, access FROM folders WHERE login = ? AND parent_id = ? "
        "AND name = ?");
    query.Bind(1, login).Bind(2, parentId).Bind(3, name);
    if (!query.Step())
        throw StorageError("folder " + std::string(name) + " vanished as it was made");
    return ChildFolder{ReadFolder(query), false};
}

void ServerStore::SetFolderAccess(int64_t id, FolderAccess access) {
    auto db = requests_.Take();
    db->Prepare("UPDATE folders SET access = ? WHERE id = ?")
        .Bind(1, static_cast<int64_t>(access))
        .Bind(2, id)
        .Run();
}

std::vector<StoredFile> ServerStore::ReadFiles(Statement& query) {
    std::vector<StoredFile> files;
    while (query.Step()) {
        files.push_back(StoredFile{query.Int(0), query.Int(1), query.Bytes(2), query.Int(3),
                                   DigestFrom(query.Bytes(4)), query.Bytes(5), query.Int(6)});
    }
    return files;
}

std::optional<StoredFile> ServerStore::FindFile(int64_t folderId, std::string_view name,
                                                FileState state) {
    auto db = requests_.Take();
    auto query =
        db->Prepare(std::string(kFileColumns) + "WHERE folder_id = ? AND name = ? AND partial = ?");
    query.Bind(1, folderId).Bind(2, name).Bind(3, static_cast<int64_t>(state));
    auto files = ReadFiles(query);
    if (files.empty()) return std::nullopt;
    return std::move(files.front());
}

std::optional<StoredFile> ServerStore::FindStoredFileById(std::string_view login, int64_t id) {
    auto db = requests_.Take();
    auto query = db->Prepare(std::string(kFileColumns) +
                             "WHERE id = ? AND partial = 0 AND folder_id IN (SELECT id FROM "
                             "folders WHERE login = ?)");
    query.Bind(1, id).Bind(2, login);
    auto files = ReadFiles(query);
    if (files.empty()) return std::nullopt;
    return std::move(files.front());
}

std::vector<StoredFile> ServerStore::ListStoredFiles(int64_t folderId) {
    auto db = requests_.Take();
    auto query =
        db->Prepare(std::string(kFileColumns) + "WHERE folder_id = ? AND partial = 0 ORDER BY id");
    query.Bind(1, folderId);
    return ReadFiles(query);
}

int64_t ServerStore::CountFileNames(int64_t folderId) {
    auto db = requests_.Take();
    auto query = db->Prepare("SELECT COUNT(DISTINCT name) FROM files WHERE folder_id = ?");
    query.Bind(1, folderId).Step();
    return query.Int(0);
}

int64_t ServerStore::InsertFile(SqlDatabase& db, int64_t folderId, std::string_view name,
                                FileState state, const std::string& blob, int64_t size,
                                const Md5Digest& md5) {
    auto insert = db.Prepare(
        "INSERT INTO files(folder_id, name, partial, size, md5, blob, changed_at) "
        "VALUES(?, ?, ?, ?, ?, ?, ?) RETURNING id");
    insert.Bind(1, folderId)
        .Bind(2, name)
        .Bind(3, static_cast<int64_t>(state))
        .Bind(4, size)
        .Bind(5, DigestBytes(md5))
        .Bind(6, blob)
        .Bind(7, Now());
    insert.Step();
    const int64_t id = insert.Int(0);
    insert.Run();
    return id;
}

// What a transaction on a file found to do once committed.
struct ServerStore::FileChange {
    int64_t id = 0;
    std::vector<std::string> replaced;  // blobs no file refers to any more
};

StoredFile ServerStore::CommitFile(int64_t folderId, std::string_view name, const std::string& blob,
                                   int64_t size, const Md5Digest& md5,
                                   SpaceReservation& reservation) {
    FileChange change;
    {
        auto db = requests_.Take();
        change = RunTransaction(*db, [&](Transaction& transaction) {
            FileChange found;
            // The bytes move from the reservation to the files: as every such move, in turn.
            if (const auto login = FolderLoginLocked(*db, folderId)) LockAccountLocked(*db, *login);
            SettleLocked(*db, reservation);
            {
                auto previous =
                    db->Prepare("SELECT id, blob FROM files WHERE folder_id = ? AND name = ?");
                previous.Bind(1, folderId).Bind(2, name);
                while (previous.Step()) {
                    if (previous.Bytes(1) == blob) {
                        found.id = previous.Int(0);  // the partial copy this upload completed
                    } else {
                        found.replaced.push_back(previous.Bytes(1));
                    }
                }
            }
            db->Prepare("DELETE FROM files WHERE folder_id = ? AND name = ? AND blob != ?")
                .Bind(1, folderId)
                .Bind(2, name)
                .Bind(3, blob)
                .Run();
            if (found.id != 0) {
                db->Prepare(
                      "UPDATE files SET partial = 0, size = ?, md5 = ?, changed_at = ? "
                      "WHERE id = ?")
                    .Bind(1, size)
                    .Bind(2, DigestBytes(md5))
                    .Bind(3, Now())
                    .Bind(4, found.id)
                    .Run();
            } else {
                found.id = InsertFile(*db, folderId, name, FileState::kStored, blob, size, md5);
            }
            transaction.Commit();
            return found;
        });
        Forget(reservation);
    }
    for (const auto& old : change.replaced) blobs_.Remove(old);
    return StoredFile{change.id, folderId, std::string(name), size, md5, blob};
}

bool ServerStore::KeepPartialCopy(int64_t folderId, std::string_view name, const std::string& blob,
                                  int64_t size, const Md5Digest& md5, SpaceReservation& reservation,
                                  PartialCopyStep step) {
    std::optional<FileChange> kept;
    {
        auto db = requests_.Take();
        kept = RunTransaction(*db, [&](Transaction& transaction) -> std::optional<FileChange> {
            const auto login = FolderLoginLocked(*db, folderId);
            const auto quota = login ? LockAccountLocked(*db, *login) : std::nullopt;
            struct Previous {
                int64_t id;
                std::string blob;
                int64_t size;
            };
            std::optional<Previous> previous;
            {
                auto query = db->Prepare(
                    "SELECT id, blob, size FROM files WHERE folder_id = ? AND name = ? AND "
                    "partial = 1");
                query.Bind(1, folderId).Bind(2, name);
                if (query.Step()) previous = Previous{query.Int(0), query.Bytes(1), query.Int(2)};
            }
            const int64_t growth = Minus(size, previous ? previous->size : 0);
            // The copy counts in the account's bytes instead of the reservation.
            if (step == PartialCopyStep::kSettle) {
                SettleLocked(*db, reservation);
            } else if (reservation.store_ && growth > 0) {
                db->Prepare(
                      "UPDATE reservations SET bytes = CASE WHEN bytes > ? THEN bytes - ? "
                      "ELSE 0 END WHERE id = ?")
                    .Bind(1, growth)
                    .Bind(2, growth)
                    .Bind(3, reservation.id_)
                    .Run();
            }
            if (!quota || (growth > 0 && growth > QuotaRoom(*quota, BytesUsedLocked(*db, *login),
                                                            ReservedLocked(*db, *login)))) {
                if (step == PartialCopyStep::kSettle) transaction.Commit();
                return std::nullopt;
            }
            FileChange change;
            if (previous && previous->blob == blob) {
                db->Prepare("UPDATE files SET size = ?, md5 = ?, changed_at = ? WHERE id = ?")
                    .Bind(1, size)
                    .Bind(2, DigestBytes(md5))
                    .Bind(3, Now())
                    .Bind(4, previous->id)
                    .Run();
            } else {
                if (previous) change.replaced.push_back(previous->blob);
                db->Prepare("DELETE FROM files WHERE folder_id = ? AND name = ? AND partial = 1")
                    .Bind(1, folderId)
                    .Bind(2, name)
                    .Run();
                InsertFile(*db, folderId, name, FileState::kPartial, blob, size, md5);
            }
            transaction.Commit();
            return change;
        });
        if (step == PartialCopyStep::kSettle) Forget(reservation);
    }
    if (!kept) return false;
    for (const auto& old : kept->replaced) blobs_.Remove(old);
    return true;
}

void ServerStore::TouchFile(int64_t id) {
    auto db = requests_.Take();
    db->Prepare("UPDATE files SET changed_at = ? WHERE id = ?").Bind(1, Now()).Bind(2, id).Run();
}

std::vector<PartialCopy> ServerStore::PartialCopies() {
    auto db = requests_.Take();
    auto query = db->Prepare(
        "SELECT files.id, folder_id, files.name, size, md5, blob, changed_at, folders.login "
        "FROM files JOIN folders ON files.folder_id = folders.id WHERE partial = 1 "
        "ORDER BY changed_at, files.id");
    std::vector<PartialCopy> copies;
    while (query.Step()) {
        copies.push_back(PartialCopy{
            query.Bytes(7), StoredFile{query.Int(0), query.Int(1), query.Bytes(2), query.Int(3),
                                       DigestFrom(query.Bytes(4)), query.Bytes(5), query.Int(6)}});
    }
    return copies;
}

bool ServerStore::RemovePartialCopy(int64_t id, int64_t changedBefore) {
    std::optional<std::string> removed;
    {
        auto db = requests_.Take();
        removed = RunTransaction(*db, [&](Transaction& transaction) -> std::optional<std::string> {
            auto query = db->Prepare(
                "SELECT blob FROM files WHERE id = ? AND partial = 1 AND changed_at < ? AND NOT "
                "EXISTS (SELECT 1 FROM upload_names WHERE upload_names.folder_id = "
                "files.folder_id AND upload_names.name = files.name AND upload_names.node IN " +
                LiveNodes(*db) + ")" + db->LockRows());
            query.Bind(1, id).Bind(2, changedBefore);
            if (!query.Step()) return std::nullopt;
            std::string blob = query.Bytes(0);
            db->Prepare("DELETE FROM files WHERE id = ?").Bind(1, id).Run();
            transaction.Commit();
            return blob;
        });
    }
    if (!removed) return false;
    blobs_.Remove(*removed);
    return true;
}

void ServerStore::AppendLog(std::string_view login, std::string_view text) {
    auto db = requests_.Take();
    db->Prepare("INSERT INTO account_log(login, at, text) VALUES(?, ?, ?)")
        .Bind(1, login)
        .Bind(2, static_cast<int64_t>(std::time(nullptr)))
        .Bind(3, text)
        .Run();
}

std::vector<std::string> ServerStore::AccountLog(std::string_view login) {
    auto db = requests_.Take();
    auto query = db->Prepare("SELECT text FROM account_log WHERE login = ? ORDER BY id");
    query.Bind(1, login);
    std::vector<std::string> lines;
    while (query.Step()) lines.push_back(query.Bytes(0));
    return lines;
}

int ServerStore::RemoveUnreferencedBlobs(std::chrono::seconds age) {
    // Listed before the files are read: a blob that becomes a file meanwhile is referenced then;
    // and before the prefixes, which a server records before its first blob.
    const auto blobs = blobs_.BlobsUnchangedFor(age);
    std::set<std::string> referenced, prefixes;
    {
        auto db = requests_.Take();
        referenced = ReferencedBlobs(*db);
        prefixes = BlobPrefixes(*db);
    }
    int removed = 0;
    for (const auto& blob : blobs) {
        if (referenced.count(blob) || !prefixes.count(std::string(BlobPrefix(blob)))) continue;
        blobs_.Remove(blob);
        ++removed;
    }
    return removed;
}

}  // namespace vlm::server

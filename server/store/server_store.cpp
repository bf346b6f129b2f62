/*
 * Keeps accounts, folders, files and partial copies in a SQL database, either SQLite in the data
 * folder with one server or PostgreSQL shared by several, and keeps their contents as blobs in the
 * blob folder. Each request takes a connection from requests_; changes that move an account's
 * bytes run in RunTransaction and lock the account row first, so they queue behind one another per
 * account. ReserveSpace holds room through claims_, and CommitFile or KeepPartialCopy later turn
 * that reservation into the accounts.used and folders.names figures. Blobs a change drops are
 * removed only after its commit, and CheckFigures recounts the figures against the rows. For
 * SQLite, Serve takes the folder lock that keeps a second server out.
 */
#include "server/store/server_store.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <type_traits>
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

// The column order here is the one ReadFiles reads by index (0 to 6), and the trailing space lets
// a WHERE clause be appended directly.
constexpr char kFileColumns[] =
    "SELECT id, folder_id, name, size, md5, blob, changed_at FROM files ";

// The bytes the files and partial copies of the account of the enclosing row hold.
constexpr char kHeldBytes[] =
    "(SELECT COALESCE(SUM(files.size), 0) FROM files JOIN folders ON files.folder_id = "
    "folders.id WHERE folders.login = accounts.login)";

// The file names the folder of the enclosing row holds.
constexpr char kNamesHeld[] =
    "(SELECT COUNT(DISTINCT name) FROM files WHERE files.folder_id = folders.id)";

// Accounts or folders whose files one statement of a check counts.
constexpr int64_t kCheckBatch = 64;

// SQLite makes these beside the database, with the database's mode.
constexpr const char* kDatabaseSideFiles[] = {"-wal", "-shm", "-journal"};

// The database file in the data folder, both closed to other users.
std::string PrivateDatabase(const std::string& dataFolder, const char* name) {
    // The folder is made private first, so the database file is created inside a folder that is
    // already closed.
    EnsurePrivateFolder(dataFolder);
    const std::string path = JoinPath(dataFolder, name);
    // create is true here: the main database file is made with mode 0600 if it is missing.
    EnsurePrivateFile(path, true);
    // The side files are only checked, not created: a missing one returns quietly from
    // EnsurePrivateFile.
    for (const char* suffix : kDatabaseSideFiles) EnsurePrivateFile(path + suffix, false);
    return path;
}

// Connections to the SQLite store of the data folder, once nothing there says that the folder is
// another store's.
DatabaseConnector SqliteIn(const std::string& dataFolder) {
    // Checked once, before any connection is made, so a folder owned by another kind of store is
    // never written.
    RefuseFolderOfOtherKind(dataFolder, SqlDialect::kSqlite);
    // The folder is captured by value, and every call makes a new SqliteDatabase, rechecking the
    // privacy of both files each time.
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
    // A set, so repeated values collapse into one entry and the result comes out sorted.
    std::set<std::string> values;
    auto query = db.Prepare(sql);
    while (query.Step()) values.insert(query.Bytes(0));
    return values;
}

std::set<std::string> ReferencedBlobs(SqlDatabase& db) {
    // Partial copies are included too: any row of files, whatever its partial flag, makes its blob
    // referenced.
    return ColumnOf(db, "SELECT blob FROM files");
}

std::set<std::string> BlobPrefixes(SqlDatabase& db) {
    return ColumnOf(db, "SELECT prefix FROM blob_prefixes");
}

// Whether the store made the blob or refers to it.
bool KnownBlob(const std::string& blob, const std::set<std::string>& referenced,
               const std::set<std::string>& prefixes) {
    // A blob counts as known when a file row names it or when its prefix, the node name of the
    // server that made it, is in blob_prefixes.
    return referenced.count(blob) || prefixes.count(std::string(BlobPrefix(blob)));
}

std::string_view DigestBytes(const Md5Digest& digest) {
    // A view over the digest's raw bytes, bound as a byte column; it is valid only while digest
    // lives.
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

Md5Digest DigestFrom(const std::string& bytes) {
    Md5Digest digest{};
    // A shorter column leaves the digest's remaining bytes zero, and a longer one is cut to the
    // digest's size.
    std::memcpy(digest.data(), bytes.data(), std::min(bytes.size(), digest.size()));
    return digest;
}

Folder ReadFolder(const Statement& row) {
    // The columns are id, parent_id, name and access, in the order the folder SELECTs below use;
    // access is stored as an integer and cast back to the enum.
    return Folder{row.Int(0), row.Int(1), row.Bytes(2), static_cast<FolderAccess>(row.Int(3))};
}

// Seconds from the platform clock, used for changed_at; AppendLog takes std::time instead.
int64_t Now() { return CurrentClock().NowSeconds(); }

// 16 hex digits no other server picks: the server's name in the database and the prefix of
// the blobs it makes.
std::string NewNodeName() {
    std::random_device random;
    char name[17];
    // Each of the two random_device draws is printed as 8 zero-padded hex digits, which fills the
    // 16 characters before the terminator; every construction of a ServerStore draws a new name.
    std::snprintf(name, sizeof name, "%08x%08x", random(), random());
    return name;
}

// Byte figures from the database are added and compared without overflow: a result beyond the
// range stops at its end, which keeps every comparison the right way round.
int64_t Minus(int64_t a, int64_t b) {
    int64_t difference = 0;
    // The builtin reports overflow instead of wrapping, and it fills difference only when the
    // result fits.
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    // Subtracting a positive b can only run below the range, and subtracting a negative one only
    // above it. For example, Minus(INT64_MIN, 1) gives INT64_MIN.
    return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t Plus(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Adding a positive b can only overflow upward. For example, Plus(INT64_MAX, 5) stays
    // INT64_MAX.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

int64_t QuotaRoom(int64_t quota, int64_t used, int64_t held) {
    // The result can be negative when the account is over its quota. For example, quota 100, used
    // 70 and held 20 give 10.
    return Minus(Minus(quota, used), held);
}

std::optional<int64_t> SpaceToHold(int64_t room, const UploadSpace& upload) {
    // Only a fresh upload, not a resumed one, counts the existing partial copy's bytes back, since
    // its copy takes that one's place.
    const int64_t replaced = upload.resume ? 0 : upload.partial;
    // This is the growth in the account's bytes once the upload completes, with the stored bytes
    // and the replaced partial bytes subtracted.
    const int64_t onceComplete = Minus(Minus(upload.length, upload.stored), replaced);
    // No reservation is made when even the final growth does not fit.
    if (onceComplete > room) return std::nullopt;
    const int64_t ifCut = Minus(upload.length, replaced);
    // The result holds at least the final growth and, room permitting, up to the growth with no
    // stored bytes subtracted. For example, with room 40, length 80, stored 50 and no partial
    // copy: onceComplete is 30, ifCut is 80, min(80, 40) is 40, and 40 is returned; with room 100
    // the result is 80.
    return std::max<int64_t>({0, onceComplete, std::min(ifCut, room)});
}

// Only these exact lowercase words are accepted; anything else gives nullopt.
std::optional<FolderAccess> ParseFolderAccess(std::string_view text) {
    if (text == "own") return FolderAccess::kOwn;
    if (text == "view") return FolderAccess::kView;
    if (text == "none") return FolderAccess::kNone;
    return std::nullopt;
}

ServerStore::ServerStore(const std::string& dataFolder)
    : ServerStore(SqliteIn(dataFolder), dataFolder) {}

// connect() makes the first connection here, which the schema is set up on before the pool takes
// it.
ServerStore::ServerStore(const DatabaseConnector& connect, const std::string& dataFolder,
                         FolderClaim claim)
    : ServerStore(connect, connect(), dataFolder, claim) {}

// first is read for dialect_ and by OpenSchema and then moved into requests_. Members are
// initialized in declaration order, so that order must keep those uses before the move, and
// requests_ before blobs_, whose callback uses it. SQLite gets a single pooled connection,
// PostgreSQL four.
ServerStore::ServerStore(const DatabaseConnector& connect, std::unique_ptr<SqlDatabase> first,
                         const std::string& dataFolder, FolderClaim claim)
    : dialect_(first->Dialect()),
      dataFolder_(dataFolder),
      identity_(OpenSchema(*first, dataFolder, claim)),
      requests_(connect, dialect_ == SqlDialect::kSqlite ? 1 : kRequestConnections,
                std::move(first)),
      node_(NewNodeName()),
      blobs_(JoinPath(dataFolder, kBlobFolderName), node_, [this] { RecordBlobPrefix(); }),
      claims_(requests_, connect, dialect_, node_) {
    // SQLite keeps its one connection for everything.
    if (dialect_ == SqlDialect::kPostgres) health_.emplace(connect, 1);
}

std::string ServerStore::OpenSchema(SqlDatabase& db, const std::string& dataFolder,
                                    FolderClaim claim) {
    // The schema is brought up to date before the store's identity is read from it.
    CreateOrUpgradeSchema(db);
    std::string identity = StoreIdentity(db);
    // Only kTake claims the data folder; other claims leave ownership alone.
    if (claim == FolderClaim::kTake) {
        // The lambda gives the blobs in the folder that neither a file row nor a recorded prefix
        // accounts for.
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
    // ON CONFLICT DO NOTHING makes repeat calls harmless; the insert runs on its own pooled
    // connection, outside any transaction of the caller.
    db->Prepare("INSERT INTO blob_prefixes(prefix) VALUES(?) ON CONFLICT DO NOTHING")
        .Bind(1, node_)
        .Run();
}

void ServerStore::Serve() {
    if (dialect_ == SqlDialect::kSqlite) {
        // The sole connection is held while the lock is taken and the stale entries are cleared,
        // so no request runs in between.
        auto db = requests_.Take();
        // The lock stays in soleServerLock_ for the object's life; a second server on the same
        // folder fails here.
        soleServerLock_ = TryLockSqliteFolder(dataFolder_);
        if (!soleServerLock_.Valid()) {
            throw StorageError("another vlm-server serves the data folder " + dataFolder_ +
                               " (its SQLite database has one server; several share PostgreSQL)");
        }
        Transaction transaction(*db);
        // With the folder lock held, no other server can be serving this SQLite store, so the
        // other servers' entries are removed in one transaction.
        claims_.RemoveOtherServersLocked(*db);
        transaction.Commit();
    }
    // This runs for both dialects; ReserveSpace calls it again before each reservation.
    claims_.EnsurePresence();
}

std::optional<StoreProblem> ServerStore::Problem() {
    try {
        // A trivial query proves the database answers. Only StorageError is turned into a problem;
        // anything else propagates. health_ is created only for PostgreSQL.
        HealthPool().Take()->Prepare("SELECT 1").Run();
    } catch (const StorageError& error) {
        return StoreProblem{"database unavailable", error.what()};
    }
    const std::string blobs = blobs_.PathOf("");
    const UniqueFd folder(::open(blobs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statvfs facts {};
    // The blob folder must open as a directory, answer fstatvfs and be writable; the first
    // failure's errno text is reported.
    if (!folder.Valid() || ::fstatvfs(folder.Get(), &facts) != 0 ||
        ::access(blobs.c_str(), W_OK) != 0) {
        return StoreProblem{"storage unavailable", blobs + ": " + std::strerror(errno)};
    }
    return std::nullopt;
}

StoreCounts ServerStore::CopyFrom(SqlDatabase& source, const std::string& sourceFolder) {
    const StoreOwner self{dialect_, identity_};
    // The target and the source are checked before anything is copied, with each side's dialect
    // and identity.
    CheckImportTarget(dataFolder_, self, sourceFolder,
                      StoreOwner{source.Dialect(), StoreIdentity(source)});
    StoreCounts counts;
    {
        // Scoped so the connection goes back to the pool before the folder owner is replaced.
        auto db = requests_.Take();
        // Its transaction waits for blobs being copied, longer than a server's may idle.
        if (dialect_ == SqlDialect::kPostgres) {
            // The PostgreSQL session otherwise ends a transaction left idle for 60 s, which a long
            // blob copy would exceed.
            db->Execute("SET idle_in_transaction_session_timeout = 0");
        }
        counts = CopyStore(source, JoinPath(sourceFolder, kBlobFolderName), *db, blobs_);
    }
    // Last: until the copy is whole, no server of this store takes the folder.
    try {
        ReplaceFolderOwner(dataFolder_, self);
    } catch (const StorageError& error) {
        // The copied data stays in place; only the ownership record failed, and the error says so.
        throw StorageError(std::string("the copy is made, but the data folder's owner could not "
                                       "be recorded: ") +
                           error.what());
    }
    return counts;
}

bool ServerStore::PutAccount(std::string_view login, std::string_view password, int64_t quota,
                             bool replace) {
    auto db = requests_.Take();
    // The digest is computed once, outside the transaction.
    const Md5Digest md5 = Md5Of(password.data(), password.size());
    return RunTransaction(*db, [&](Transaction& transaction) {
        // Servers adding the demo account at once add it once.
        auto insert = db->Prepare(
            "INSERT INTO accounts(login, password_md5, quota) VALUES(?, ?, ?) ON CONFLICT DO "
            "NOTHING RETURNING login");
        insert.Bind(1, login).Bind(2, DigestBytes(md5)).Bind(3, quota);
        // With DO NOTHING and RETURNING, a row comes back only when this insert added the account;
        // an existing login gives no row.
        const bool added = insert.Step();
        insert.Run();
        // An existing account has its password and quota overwritten only when replace is set;
        // added stays false either way.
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
    // The password column is read back into a fixed digest through DigestFrom.
    return Account{query.Bytes(0), DigestFrom(query.Bytes(1)), query.Int(2)};
}

int64_t ServerStore::BytesUsed(std::string_view login) {
    auto db = requests_.Take();
    // Reads the recorded running figure, not a recount; CheckFigures compares the two.
    return BytesUsedLocked(*db, login);
}

std::optional<SpaceReservation> ServerStore::ReserveSpace(std::string_view login, int64_t quota,
                                                          const UploadSpace& upload) {
    // Presence is ensured before the reservation is recorded for this node.
    claims_.EnsurePresence();
    auto db = requests_.Take();
    return RunTransaction(*db, [&](Transaction& transaction) -> std::optional<SpaceReservation> {
        // The row lock keeps used and reserved from changing between reading the room and adding
        // the reservation.
        LockAccountLocked(*db, login);
        const auto bytes = SpaceToHold(
            QuotaRoom(quota, BytesUsedLocked(*db, login), claims_.ReservedLocked(*db, login)),
            upload);
        // Returning without Commit leaves nothing committed when the upload does not fit.
        if (!bytes) return std::nullopt;
        // Within the room, so the sum stays within the quota.
        const int64_t id = claims_.AddReservationLocked(*db, login, *bytes);
        transaction.Commit();
        // The reservation is handed out with the existing partial bytes plus the held ones. For
        // example, partial 30 and held 40 give 70.
        return claims_.Reserved(id, Plus(upload.partial, *bytes));
    });
}

std::optional<int64_t> ServerStore::LockAccountLocked(SqlDatabase& db, std::string_view login) {
    // LockRows adds the dialect's row lock (FOR UPDATE on PostgreSQL). The quota is returned, and
    // nullopt tells callers the account is gone.
    auto query =
        db.Prepare(std::string("SELECT quota FROM accounts WHERE login = ?") + db.LockRows());
    if (!query.Bind(1, login).Step()) return std::nullopt;
    return query.Int(0);
}

std::optional<std::string> ServerStore::FolderLoginLocked(SqlDatabase& db, int64_t folderId) {
    // This query takes no lock; callers lock the account row by the login it returns.
    auto query = db.Prepare("SELECT login FROM folders WHERE id = ?");
    if (!query.Bind(1, folderId).Step()) return std::nullopt;
    return query.Bytes(0);
}

int64_t ServerStore::BytesUsedLocked(SqlDatabase& db, std::string_view login) {
    // Callers hold the account's lock, so this figure cannot change before they add to it.
    auto query = db.Prepare("SELECT used FROM accounts WHERE login = ?");
    query.Bind(1, login).Step();
    return query.Int(0);
}

void ServerStore::AddBytesUsedLocked(SqlDatabase& db, std::string_view login, int64_t bytes) {
    // A zero change skips the statement; a negative one subtracts, as RemovePartialCopy does.
    if (bytes == 0) return;
    db.Prepare("UPDATE accounts SET used = used + ? WHERE login = ?")
        .Bind(1, bytes)
        .Bind(2, login)
        .Run();
}

void ServerStore::AddFileNamesLocked(SqlDatabase& db, int64_t folderId, int64_t names) {
    // Negative counts remove names; zero skips the statement.
    if (names == 0) return;
    db.Prepare("UPDATE folders SET names = names + ? WHERE id = ?")
        .Bind(1, names)
        .Bind(2, folderId)
        .Run();
}

std::string DescribeDifference(const FigureDifference& difference) {
    // A folderId of 0 marks an account difference, since the account query in CheckFigures puts 0
    // in that column.
    if (difference.folderId == 0) {
        return "account " + difference.login + ": " + std::to_string(difference.recorded) +
               " bytes recorded as used, its files and partial copies hold " +
               std::to_string(difference.counted);
    }
    return "folder " + std::to_string(difference.folderId) + " of account " + difference.login +
           ": " + std::to_string(difference.recorded) + " file names recorded, it holds " +
           std::to_string(difference.counted);
}

FigureCheck ServerStore::CheckFigures(bool repair) {
    FigureCheck check;
    // Every login is longer than "", every folder id above 0.
    CheckFiguresOf(std::string("SELECT login, login, 0, used, ") + kHeldBytes +
                       " FROM accounts WHERE login > ? ORDER BY login LIMIT ?",
                   std::string(), repair, check.accounts, check.differences);
    // The folder query's columns are the id as cursor, the login, the id as folderId, the recorded
    // names and the counted names.
    CheckFiguresOf(std::string("SELECT id, login, id, names, ") + kNamesHeld +
                       " FROM folders WHERE id > ? ORDER BY id LIMIT ?",
                   int64_t{0}, repair, check.folders, check.differences);
    return check;
}

template <typename Key>
void ServerStore::CheckFiguresOf(const std::string& batchQuery, Key after, bool repair,
                                 int64_t& checked, std::vector<FigureDifference>& differences) {
    // Keyset batches of kCheckBatch rows: each query starts after the last key seen. For example,
    // 130 accounts take batches of 64, 64 and 2.
    for (;;) {
        std::vector<FigureDifference> found;
        int64_t rows = 0;
        {
            // The connection is released before repairs, so RepairFigure can take one even from
            // SQLite's single-connection pool.
            auto db = requests_.Take();
            auto query = db->Prepare(batchQuery);
            query.Bind(1, after).Bind(2, kCheckBatch);
            while (query.Step()) {
                ++rows;
                if constexpr (std::is_same_v<Key, std::string>) {
                    after = query.Bytes(0);
                } else {
                    after = query.Int(0);
                }
                // Batches are not one transaction, so a difference found here is recounted under
                // lock before it is repaired.
                if (query.Int(3) != query.Int(4)) {
                    found.push_back({query.Bytes(1), query.Int(2), query.Int(3), query.Int(4)});
                }
            }
        }
        checked += rows;
        for (auto& difference : found) {
            differences.push_back(repair ? RepairFigure(difference) : std::move(difference));
        }
        // A short batch ends the walk; a full last batch costs one more, empty query.
        if (rows < kCheckBatch) return;
    }
}

FigureDifference ServerStore::RepairFigure(const FigureDifference& difference) {
    const bool account = difference.folderId == 0;
    auto db = requests_.Take();
    return RunTransaction(*db, [&](Transaction& transaction) {
        // The account is locked even for a folder figure, because the names changes in CommitFile,
        // KeepPartialCopy and RemovePartialCopy also happen under the account lock.
        LockAccountLocked(*db, difference.login);
        auto query = db->Prepare(
            account ? std::string("SELECT used, ") + kHeldBytes + " FROM accounts WHERE login = ?"
                    : std::string("SELECT names, ") + kNamesHeld + " FROM folders WHERE id = ?");
        auto update = db->Prepare(account ? "UPDATE accounts SET used = ? WHERE login = ?"
                                          : "UPDATE folders SET names = ? WHERE id = ?");
        if (account) {
            query.Bind(1, difference.login);
            update.Bind(2, difference.login);
        } else {
            query.Bind(1, difference.folderId);
            update.Bind(2, difference.folderId);
        }
        query.Step();
        FigureDifference repaired = difference;
        repaired.recorded = query.Int(0);
        repaired.counted = query.Int(1);
        // The recorded figure is set to the fresh count; the returned difference holds the figures
        // read just before the repair.
        update.Bind(1, repaired.counted).Run();
        transaction.Commit();
        return repaired;
    });
}

std::vector<FolderEntry> ServerStore::FolderTree(std::string_view login) {
    std::map<int64_t, std::vector<Folder>> children;
    {
        auto db = requests_.Take();
        // Ordered by id, so each parent's list keeps the order the folders were made in.
        auto query = db->Prepare(
            "SELECT id, parent_id, name, access FROM folders WHERE login = ? ORDER BY id");
        query.Bind(1, login);
        while (query.Step()) {
            Folder folder = ReadFolder(query);
            // Top-level folders have parent_id 0; folders whose parent is not reachable from 0
            // never come out of the walk.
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
    // The output is depth-first with each folder before its children. For example, folders 1 and 2
    // at the top and 3 under 1 give 1 (level 0), 3 (level 1), 2 (level 0).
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
    // The login condition makes another account's folder id give nullopt.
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
    // A row comes back only when this call created the folder.
    if (insert.Step()) {
        const int64_t id = insert.Int(0);
        insert.Run();
        return ChildFolder{Folder{id, parentId, std::string(name), access}, true};
    }
    // The existing folder keeps its own access; the access passed in applies only to a new folder.
    auto query = db->Prepare(
        "SELECT id, parent_id, name, access FROM folders WHERE login = ? AND parent_id = ? "
        "AND name = ?");
    query.Bind(1, login).Bind(2, parentId).Bind(3, name);
    // The conflict said the folder exists, but it was gone by the time this query read it.
    if (!query.Step())
        throw StorageError("folder " + std::string(name) + " vanished as it was made");
    return ChildFolder{ReadFolder(query), false};
}

void ServerStore::SetFolderAccess(int64_t id, FolderAccess access) {
    auto db = requests_.Take();
    // No login check here: the id is updated whichever account owns it.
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
    // The subquery limits the id to the account's own folders, and partial copies are never
    // returned.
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
    // The recorded names figure, not a recount.
    auto query = db->Prepare("SELECT names FROM folders WHERE id = ?");
    query.Bind(1, folderId).Step();
    return query.Int(0);
}

int64_t ServerStore::InsertFile(SqlDatabase& db, int64_t folderId, std::string_view name,
                                FileState state, const std::string& blob, int64_t size,
                                const Md5Digest& md5) {
    // This runs on the caller's connection, inside its transaction.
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
    // RETURNING gives the new row's id.
    const int64_t id = insert.Int(0);
    insert.Run();
    return id;
}

// What a transaction on a file found to do once committed.
struct ServerStore::FileChange {
    int64_t id = 0;
    // Removed from the blob folder only after the commit, so a rolled-back change keeps every blob
    // it still refers to.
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
            const auto login = FolderLoginLocked(*db, folderId);
            // The account is locked before the reservation is settled, in the same order every
            // byte-moving transaction uses.
            if (login) LockAccountLocked(*db, *login);
            // The reservation's bytes leave the reserved total here and come back as used bytes
            // below.
            claims_.SettleLocked(*db, reservation);
            // The new file takes the place of the stored file and the partial copy of the name.
            int64_t added = size;
            bool named = false;  // the folder holds the name already
            {
                auto previous = db->Prepare(
                    "SELECT id, blob, size FROM files WHERE folder_id = ? AND name = ?");
                previous.Bind(1, folderId).Bind(2, name);
                while (previous.Step()) {
                    named = true;
                    // Every row under the name, stored or partial, is subtracted. For example, a
                    // stored 50-byte blob A, a partial 30-byte blob B and a commit of 80 bytes as
                    // blob B give 80-50-30 = 0 added.
                    added = Minus(added, previous.Int(2));
                    // The row whose blob is the one being committed is kept and turned into the
                    // stored file, so its id carries over.
                    if (previous.Bytes(1) == blob) {
                        found.id = previous.Int(0);  // the partial copy this upload completed
                    } else {
                        found.replaced.push_back(previous.Bytes(1));
                    }
                }
            }
            // Every other row under the name is deleted; their blobs were queued above.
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
            if (login) AddBytesUsedLocked(*db, *login, added);
            // The names figure grows only when no row had the name before.
            AddFileNamesLocked(*db, folderId, named ? 0 : 1);
            transaction.Commit();
            return found;
        });
        // Once committed, the reservation is dropped from claims_.
        claims_.Forget(reservation);
    }
    // These run after the connection is released and the change committed.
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
            // nullopt for a missing folder or account ends the call below without a change.
            const auto quota = login ? LockAccountLocked(*db, *login) : std::nullopt;
            struct Previous {
                int64_t id;
                std::string blob;
                int64_t size;
            };
            std::optional<Previous> previous;
            bool named = false;  // the folder holds the name already
            {
                auto query = db->Prepare(
                    "SELECT id, blob, size, partial FROM files WHERE folder_id = ? AND name = ?");
                query.Bind(1, folderId).Bind(2, name);
                while (query.Step()) {
                    named = true;
                    if (query.Int(3) == static_cast<int64_t>(FileState::kPartial)) {
                        // Only the partial row is taken as previous; a stored file under the name
                        // only marks the name as held.
                        previous = Previous{query.Int(0), query.Bytes(1), query.Int(2)};
                    }
                }
            }
            // The growth can be negative when the copy shrinks, and then used goes down.
            const int64_t growth = Minus(size, previous ? previous->size : 0);
            // The copy counts in the account's bytes instead of the reservation.
            if (step == PartialCopyStep::kSettle) {
                claims_.SettleLocked(*db, reservation);
            } else if (growth > 0) {
                // Only positive growth shrinks the reservation, moving those bytes from reserved
                // to used.
                claims_.ShrinkLocked(*db, reservation, growth);
            }
            // The room is computed after the shrink, so the growth's own reserved bytes no longer
            // count against it. For example, quota 100, used 40, reserved 50 and growth 30:
            // reserved becomes 20, room is 40, and the copy is kept.
            if (!quota || (growth > 0 && growth > QuotaRoom(*quota, BytesUsedLocked(*db, *login),
                                                            claims_.ReservedLocked(*db, *login)))) {
                // With kSettle the settle alone is committed, even though the copy is refused;
                // otherwise nothing is committed.
                if (step == PartialCopyStep::kSettle) transaction.Commit();
                return std::nullopt;
            }
            FileChange change;
            // The same blob is updated in place; a different one replaces the old partial row,
            // whose blob is queued for removal.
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
            AddBytesUsedLocked(*db, *login, growth);
            AddFileNamesLocked(*db, folderId, named ? 0 : 1);
            transaction.Commit();
            return change;
        });
        // The reservation is forgotten only when it was settled in full.
        if (step == PartialCopyStep::kSettle) claims_.Forget(reservation);
    }
    if (!kept) return false;
    for (const auto& old : kept->replaced) blobs_.Remove(old);
    return true;
}

void ServerStore::TouchFile(int64_t id) {
    auto db = requests_.Take();
    // A fresh changed_at keeps RemovePartialCopy's changedBefore test from taking the file.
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
            // The account first, as every transaction that moves its bytes locks it.
            std::optional<std::string> login;
            {
                auto owner = db->Prepare(
                    "SELECT folders.login FROM files JOIN folders ON files.folder_id = folders.id "
                    "WHERE files.id = ?");
                if (owner.Bind(1, id).Step()) login = owner.Bytes(0);
            }
            // A vanished file or account ends the call with false.
            if (!login || !LockAccountLocked(*db, *login)) return std::nullopt;
            auto query = db->Prepare(
                "SELECT blob, size, folder_id, name FROM files WHERE id = ? AND partial = 1 AND "
                "changed_at < ? AND NOT " +
                StoreClaims::FileNameHeld(*db) + db->LockRows());
            query.Bind(1, id).Bind(2, changedBefore);
            if (!query.Step()) return std::nullopt;
            std::string blob = query.Bytes(0);
            const int64_t size = query.Int(1);
            const int64_t folderId = query.Int(2);
            const std::string fileName = query.Bytes(3);
            db->Prepare("DELETE FROM files WHERE id = ?").Bind(1, id).Run();
            AddBytesUsedLocked(*db, *login, -size);
            // The name stays while a stored file has it.
            if (!db->Prepare("SELECT 1 FROM files WHERE folder_id = ? AND name = ?")
                     .Bind(1, folderId)
                     .Bind(2, fileName)
                     .Step()) {
                AddFileNamesLocked(*db, folderId, -1);
            }
            transaction.Commit();
            return blob;
        });
    }
    if (!removed) return false;
    // The blob is removed after the commit and after the connection is released.
    blobs_.Remove(*removed);
    return true;
}

void ServerStore::AppendLog(std::string_view login, std::string_view text) {
    auto db = requests_.Take();
    // The time comes from std::time, not CurrentClock.
    db->Prepare("INSERT INTO account_log(login, at, text) VALUES(?, ?, ?)")
        .Bind(1, login)
        .Bind(2, static_cast<int64_t>(std::time(nullptr)))
        .Bind(3, text)
        .Run();
}

std::vector<std::string> ServerStore::AccountLog(std::string_view login) {
    auto db = requests_.Take();
    // Ordered by id, which is the order the lines were appended.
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
        // Both sets are read on one connection, which is then released before any removal.
        referenced = ReferencedBlobs(*db);
        prefixes = BlobPrefixes(*db);
    }
    int removed = 0;
    for (const auto& blob : blobs) {
        // A blob is skipped when a file refers to it, or when its prefix is not recorded in this
        // store.
        if (referenced.count(blob) || !prefixes.count(std::string(BlobPrefix(blob)))) continue;
        blobs_.Remove(blob);
        ++removed;
    }
    // The count of blobs this call removed.
    return removed;
}

}  // namespace vlm::server

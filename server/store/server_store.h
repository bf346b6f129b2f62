#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "protocol/md5.h"
#include "server/store/blob_folder.h"
#include "server/store/connection_pool.h"
#include "server/store/held_claims.h"
#include "server/store/sql_database.h"
#include "server/store/store_copy.h"

namespace vlm::server {

// What an account may do in one of its folders.
enum class FolderAccess { kOwn = 0, kView = 1, kNone = 2 };

// "own", "view" or "none".
std::optional<FolderAccess> ParseFolderAccess(std::string_view text);

struct Account {
    std::string login;
    Md5Digest passwordMd5;  // the password itself is never kept
    int64_t quota;          // bytes
};

struct Folder {
    int64_t id;
    int64_t parentId;  // 0 for a top-level folder
    std::string name;
    FolderAccess access;
};

// A folder in the depth-first listing of an account's folders.
struct FolderEntry {
    Folder folder;
    int level;  // 0 for a top-level folder
};

// A stored file, or the partial copy an interrupted upload left.
struct StoredFile {
    int64_t id;
    int64_t folderId;
    std::string name;
    int64_t size;
    Md5Digest md5;
    std::string blob;
    int64_t changedAt = 0;  // seconds since 1970, when its bytes last changed
};

// A partial copy with the account it belongs to.
struct PartialCopy {
    std::string login;
    StoredFile file;
};

enum class FileState { kStored = 0, kPartial = 1 };

// What an upload does to its account's bytes.
struct UploadSpace {
    int64_t length = 0;   // the body's bytes
    int64_t stored = 0;   // the stored file of the name, freed only once the upload completes
    int64_t partial = 0;  // the partial copy of the name: continued by a resume, else replaced
    bool resume = false;
};

// The bytes an upload holds against the quota while it runs, or nullopt when the account can't
// take it. `room` is what the quota leaves beside the account's bytes and the other uploads'
// holds. The upload must fit once complete; it also holds, as far as the room goes, what its
// partial copy would add if it were cut, since a cut replacement frees nothing. Safe for any
// figures: they come from the database.
std::optional<int64_t> SpaceToHold(int64_t room, const UploadSpace& upload);
// quota - used - held, without overflow.
int64_t QuotaRoom(int64_t quota, int64_t used, int64_t held);

class ServerStore;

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
    friend class ServerStore;
    ServerStore* store_ = nullptr;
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
    friend class ServerStore;
    NameHold(ServerStore& store, int64_t folderId, std::string name, int64_t epoch)
        : store_(&store), folderId_(folderId), name_(std::move(name)), epoch_(epoch) {}
    ServerStore* store_;
    int64_t folderId_;
    std::string name_;
    int64_t epoch_;  // of this server's presence when the name was taken
};

// What keeps the store from serving: the part that does not answer, in general words that anyone
// may read ("database unavailable", "storage unavailable"), and the details (the database's
// reason, the folder's path), which only the server's log shows.
struct StoreProblem {
    std::string summary;
    std::string details;
};

// How a store opens its data folder: as its own, refused when it is another store's (see
// data_folder.h), or as the target of import-sqlite, which takes it once the copy is made.
enum class FolderClaim { kTake, kAfterImport };

// Accounts, folders, files and partial copies in an SQL database (SQLite in the data folder, or
// PostgreSQL shared by several servers), with the file bytes in the blob folder of the data
// folder. Safe to use from many threads; other processes (more servers on a shared database, an
// admin command, a test) may use the same database and data folder at the same time.
//
// The claims of uploads in progress (space reservations, name holds) are rows of the database
// that name the server holding them. A server that holds any says it is alive every couple of
// seconds; one silent for kNodeTimeout has its claims ignored and removed by the others, and
// stops writing on its own before that (CheckLease), so a client's next try on another server
// can take over what a dead one left. A server alive removes the rows of claims it let go while
// the database could not be told at its next heartbeat (HeldClaims), and takes a name whose row
// is such a leftover of its own at once. Failures throw StorageError.
class ServerStore {
public:
    // Opens the store in `dataFolder` with its SQLite database there, creating what is missing.
    explicit ServerStore(const std::string& dataFolder);
    // The store on the database `connect` reaches, its blobs in `dataFolder`; creates or
    // upgrades the schema. Requests share a few connections (one on SQLite); the heartbeat and
    // Problem have one each of their own on PostgreSQL.
    ServerStore(const DatabaseConnector& connect, const std::string& dataFolder,
                FolderClaim claim = FolderClaim::kTake);
    ~ServerStore();
    ServerStore(const ServerStore&) = delete;
    ServerStore& operator=(const ServerStore&) = delete;

    BlobFolder& Blobs() { return blobs_; }
    SqlDialect Dialect() const { return dialect_; }
    // Made with the store's schema; the data folder's owner file names it.
    const std::string& Identity() const { return identity_; }

    // ---- accounts
    // Adds the account, or, with `replace`, gives an existing one this password and quota.
    // True when the account was added.
    bool PutAccount(std::string_view login, std::string_view password, int64_t quota, bool replace);
    std::optional<Account> FindAccount(std::string_view login);
    // Bytes held for the account: stored files and partial copies.
    int64_t BytesUsed(std::string_view login);
    // Holds the space of an upload (SpaceToHold) beside the account's bytes and the other
    // uploads' reservations; nullopt when the account's `quota` can't take it.
    std::optional<SpaceReservation> ReserveSpace(std::string_view login, int64_t quota,
                                                 const UploadSpace& upload);

    // ---- uploads in progress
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

    // ---- folders
    // The account's folders in depth-first order (a folder, its subfolders, its next sibling),
    // siblings in the order they were made.
    std::vector<FolderEntry> FolderTree(std::string_view login);
    std::optional<Folder> FindFolder(std::string_view login, int64_t id);
    // The folder `name` under `parentId` (0: at the top), made with `access` when missing.
    struct ChildFolder {
        Folder folder;
        bool created;
    };
    ChildFolder EnsureChildFolder(std::string_view login, int64_t parentId, std::string_view name,
                                  FolderAccess access);
    void SetFolderAccess(int64_t id, FolderAccess access);

    // ---- files
    std::optional<StoredFile> FindFile(int64_t folderId, std::string_view name, FileState state);
    // A stored file of the account by id, in any of its folders.
    std::optional<StoredFile> FindStoredFileById(std::string_view login, int64_t id);
    std::vector<StoredFile> ListStoredFiles(int64_t folderId);
    // The file names the folder holds, as stored files or partial copies.
    int64_t CountFileNames(int64_t folderId);
    // Makes the written blob the stored file `name` of the folder, replacing the stored file and
    // the partial copy of that name, in one transaction: readers see the old file or the new one,
    // never a mix. The replaced blobs are removed afterwards. The upload's reservation is
    // settled in the same step.
    StoredFile CommitFile(int64_t folderId, std::string_view name, const std::string& blob,
                          int64_t size, const Md5Digest& md5, SpaceReservation& reservation);
    // Makes the blob the partial copy of `name` in the folder (or updates it when it already is),
    // replacing an earlier partial copy, when the account's quota has room for what it adds
    // beside the other uploads' reservations: checked in the same transaction. False when it was
    // not kept. At the upload's end (kSettle) the reservation is settled either way; on the way
    // (kCheckpoint: what arrived so far, so that another server can resume it should this one
    // die) the bytes the copy adds move from the reservation into the account's bytes.
    enum class PartialCopyStep { kCheckpoint, kSettle };
    bool KeepPartialCopy(int64_t folderId, std::string_view name, const std::string& blob,
                         int64_t size, const Md5Digest& md5, SpaceReservation& reservation,
                         PartialCopyStep step);
    // Marks the file changed now (an upload resumes a partial copy).
    void TouchFile(int64_t id);

    // ---- partial copies of every account, oldest change first
    std::vector<PartialCopy> PartialCopies();
    // Removes the partial copy and its blob when it is still one, unchanged since before
    // `changedBefore`, and no upload holds its name. True when it went.
    bool RemovePartialCopy(int64_t id, int64_t changedBefore);

    // ---- per-account log
    void AppendLog(std::string_view login, std::string_view text);
    std::vector<std::string> AccountLog(std::string_view login);

    // Removes the blobs that this store's servers made, that no file refers to and that are
    // unchanged for `age` (left by a crash during an upload; a blob being written changes all the
    // time); returns how many went. A blob of another prefix is never removed: it may be
    // another store's.
    int RemoveUnreferencedBlobs(std::chrono::seconds age);

    // Copies everything of the SQLite store whose database is `source` and whose data folder is
    // `sourceFolder` into this store's empty database, and checks the counts (CopyStore); then
    // makes this store the data folder's owner. The store was opened with
    // FolderClaim::kAfterImport; the folder must be fit to take the copy (CheckImportTarget).
    StoreCounts CopyFrom(SqlDatabase& source, const std::string& sourceFolder);
    // The servers on the database that have said lately that they are alive.
    int64_t LiveServers();

    // Why the store can't serve now (its database or its data folder does not answer), or
    // nullopt when it can.
    std::optional<StoreProblem> Problem();

    // The store is served from now on. A server with the data folder's own SQLite database is
    // its only one: takes the folder for this process (StorageError when another server has it)
    // and drops the claims an earlier server of the folder left. Every server says that it is
    // alive from now on (LiveServers).
    void Serve();

private:
    friend class SpaceReservation;
    friend class NameHold;
    class Presence;
    struct FileChange;

    ServerStore(const DatabaseConnector& connect, std::unique_ptr<SqlDatabase> first,
                const std::string& dataFolder, FolderClaim claim);
    ConnectionPool& HeartbeatPool() { return heartbeat_ ? *heartbeat_ : requests_; }
    ConnectionPool& HealthPool() { return health_ ? *health_ : requests_; }

    std::vector<StoredFile> ReadFiles(Statement& query);
    // The ...Locked helpers and InsertFile run on the caller's connection `db`, most inside its
    // transaction.
    int64_t BytesUsedLocked(SqlDatabase& db, std::string_view login);
    // Bytes the reservations of the account's uploads hold, on servers still alive.
    int64_t ReservedLocked(SqlDatabase& db, std::string_view login);
    // Locks the account's row until the transaction ends, so that transactions that move its
    // bytes take turns; its quota, or nullopt without the account.
    std::optional<int64_t> LockAccountLocked(SqlDatabase& db, std::string_view login);
    // The login of the folder's account.
    std::optional<std::string> FolderLoginLocked(SqlDatabase& db, int64_t folderId);
    // Inside a transaction: removes the reservation's row; the caller marks it settled once the
    // transaction commits.
    void SettleLocked(SqlDatabase& db, const SpaceReservation& reservation);
    void ReleaseReservation(SpaceReservation& reservation);
    // The reservation is settled or released: its row is gone, or a leftover.
    void Forget(SpaceReservation& reservation);
    // Takes the name when no server alive holds it.
    bool TryHoldName(int64_t folderId, std::string_view name);
    // Inside the heartbeat: removes the rows of this server's claims that it let go while the
    // database could not be told.
    void RemoveLeftoverClaimsLocked(SqlDatabase& db);
    bool NameHeldLocked(SqlDatabase& db, int64_t folderId, std::string_view name);
    void ReleaseName(int64_t folderId, const std::string& name);
    // Registers this server in the database on its first claim. The caller holds no connection:
    // on SQLite the heartbeat shares the one there is.
    void EnsurePresence();
    // Creates or upgrades the schema and, with kTake, takes the data folder; the store's identity.
    static std::string OpenSchema(SqlDatabase& db, const std::string& dataFolder,
                                  FolderClaim claim);
    // Records this server's blob prefix, before it makes its first blob.
    void RecordBlobPrefix();
    // Inside a transaction; returns the new file's id.
    int64_t InsertFile(SqlDatabase& db, int64_t folderId, std::string_view name, FileState state,
                       const std::string& blob, int64_t size, const Md5Digest& md5);

    const SqlDialect dialect_;
    const std::string dataFolder_;
    const std::string identity_;
    ConnectionPool requests_;
    std::optional<ConnectionPool> heartbeat_;  // on PostgreSQL
    std::optional<ConnectionPool> health_;     // on PostgreSQL
    const std::string node_;                   // this server's name among those on the database
    BlobFolder blobs_;
    // Wakes the uploads waiting for a name this server releases.
    std::mutex namesMutex_;
    std::condition_variable nameReleased_;
    HeldClaims held_;
    std::mutex presenceMutex_;
    std::unique_ptr<Presence> presence_;  // once this server holds claims or serves
    UniqueFd soleServerLock_;             // Serve, on SQLite
};

}  // namespace vlm::server

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "protocol/md5.h"
#include "server/store/blob_folder.h"
#include "server/store/connection_pool.h"
#include "server/store/sql_database.h"
#include "server/store/store_claims.h"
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

// A figure the store keeps so that no request counts rows, found to differ from the rows: an
// account's bytes (accounts.used: what its files and partial copies hold), or a folder's file
// names (folders.names: the names it holds as stored files or partial copies).
struct FigureDifference {
    std::string login;
    int64_t folderId = 0;  // 0: the account's bytes; else that folder's names
    int64_t recorded = 0;
    int64_t counted = 0;
};

// What a check of every account and folder found.
struct FigureCheck {
    int64_t accounts = 0;
    int64_t folders = 0;
    std::vector<FigureDifference> differences;
};

// "account LOGIN: N bytes recorded as used, its files and partial copies hold M", or
// "folder ID of account LOGIN: N file names recorded, it holds M".
std::string DescribeDifference(const FigureDifference& difference);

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
// admin command, a test) may use the same database and data folder at the same time. The claims
// of uploads in progress, which the servers on the database respect between them, are its
// Claims(); the store's transactions that move an upload's bytes settle its reservation in the
// same step. Failures throw StorageError.
class ServerStore {
public:
    // Opens the store in `dataFolder` with its SQLite database there, creating what is missing.
    explicit ServerStore(const std::string& dataFolder);
    // The store on the database `connect` reaches, its blobs in `dataFolder`; creates or
    // upgrades the schema. Requests share a few connections (one on SQLite); the heartbeat and
    // Problem have one each of their own on PostgreSQL.
    ServerStore(const DatabaseConnector& connect, const std::string& dataFolder,
                FolderClaim claim = FolderClaim::kTake);
    ServerStore(const ServerStore&) = delete;
    ServerStore& operator=(const ServerStore&) = delete;

    BlobFolder& Blobs() { return blobs_; }
    // Name holds, presence, and the reservations ReserveSpace makes.
    StoreClaims& Claims() { return claims_; }
    SqlDialect Dialect() const { return dialect_; }
    // Made with the store's schema; the data folder's owner file names it.
    const std::string& Identity() const { return identity_; }

    // ---- accounts
    // Adds the account, or, with `replace`, gives an existing one this password and quota.
    // True when the account was added.
    bool PutAccount(std::string_view login, std::string_view password, int64_t quota, bool replace);
    std::optional<Account> FindAccount(std::string_view login);
    // Bytes held for the account: stored files and partial copies. Kept in the account's row by
    // every transaction that changes them, so that it costs the same for any number of files.
    int64_t BytesUsed(std::string_view login);
    // Counts again what every account's bytes and every folder's names are kept for and
    // compares, a batch of accounts or folders per statement so that none runs longer than the
    // database lets a statement run. With `repair`, sets each difference right, from a count
    // taken again with the account locked.
    FigureCheck CheckFigures(bool repair);
    // Holds the space of an upload (SpaceToHold) beside the account's bytes and the other
    // uploads' reservations; nullopt when the account's `quota` can't take it.
    std::optional<SpaceReservation> ReserveSpace(std::string_view login, int64_t quota,
                                                 const UploadSpace& upload);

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
    // The file names the folder holds, as stored files or partial copies; kept in the folder's
    // row by every transaction that changes them.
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

    // Why the store can't serve now (its database or its data folder does not answer), or
    // nullopt when it can.
    std::optional<StoreProblem> Problem();

    // The store is served from now on. A server with the data folder's own SQLite database is
    // its only one: takes the folder for this process (StorageError when another server has it)
    // and drops the claims an earlier server of the folder left. Every server says that it is
    // alive from now on (StoreClaims::LiveServers).
    void Serve();

private:
    struct FileChange;

    ServerStore(const DatabaseConnector& connect, std::unique_ptr<SqlDatabase> first,
                const std::string& dataFolder, FolderClaim claim);
    ConnectionPool& HealthPool() { return health_ ? *health_ : requests_; }

    std::vector<StoredFile> ReadFiles(Statement& query);
    // The ...Locked helpers and InsertFile run on the caller's connection `db`, most inside its
    // transaction.
    int64_t BytesUsedLocked(SqlDatabase& db, std::string_view login);
    // Checks one kind of figure (CheckFigures), the rows after `after` in batches.
    template <typename Key>
    void CheckFiguresOf(const std::string& batchQuery, Key after, bool repair, int64_t& checked,
                        std::vector<FigureDifference>& differences);
    // Sets the figure of the difference to what is counted now; what it was and is.
    FigureDifference RepairFigure(const FigureDifference& difference);
    // Add `bytes` (any sign) to the account's bytes, `names` to the folder's, in the transaction
    // that changes the files.
    void AddBytesUsedLocked(SqlDatabase& db, std::string_view login, int64_t bytes);
    void AddFileNamesLocked(SqlDatabase& db, int64_t folderId, int64_t names);
    // Locks the account's row until the transaction ends, so that transactions that move its
    // bytes take turns; its quota, or nullopt without the account.
    std::optional<int64_t> LockAccountLocked(SqlDatabase& db, std::string_view login);
    // The login of the folder's account.
    std::optional<std::string> FolderLoginLocked(SqlDatabase& db, int64_t folderId);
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
    std::optional<ConnectionPool> health_;  // on PostgreSQL
    const std::string node_;                // this server's name among those on the database
    BlobFolder blobs_;
    UniqueFd soleServerLock_;  // Serve, on SQLite
    // Last, so destroyed first: a clean stop gives its claims back while the rest of the store,
    // the SQLite folder's lock too, still stands.
    StoreClaims claims_;
};

}  // namespace vlm::server

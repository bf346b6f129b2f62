#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/md5.h"
#include "server/store/blob_folder.h"
#include "server/store/sqlite_database.h"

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

class ServerStore;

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

// Space held for an upload in progress, so that uploads running side by side can't exceed the
// account's quota together, whether they complete or are cut. Settled by the commit that stores
// the bytes, released when the upload ends without one.
class SpaceReservation {
public:
    SpaceReservation() = default;
    SpaceReservation(SpaceReservation&& other) noexcept;
    SpaceReservation& operator=(SpaceReservation&& other) noexcept;
    SpaceReservation(const SpaceReservation&) = delete;
    SpaceReservation& operator=(const SpaceReservation&) = delete;
    ~SpaceReservation() { Release(); }

    void Release();
    // The most bytes the partial copy of a cut upload may hold: the copy it continues or
    // replaces, and what this reservation holds.
    int64_t PartialLimit() const { return partialLimit_; }

private:
    friend class ServerStore;
    ServerStore* store_ = nullptr;
    std::string login_;
    int64_t bytes_ = 0;
    int64_t partialLimit_ = 0;
};

// Accounts, folders, files and partial copies in SQLite, with the file bytes in a blob folder,
// all under one data folder. Safe to use from many threads; another process (an admin command, a
// test) may use the same data folder at the same time. Failures throw StorageError.
class ServerStore {
public:
    // Opens the store in `dataFolder`, creating what is missing.
    explicit ServerStore(const std::string& dataFolder);

    BlobFolder& Blobs() { return blobs_; }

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
    // beside the other uploads' reservations: checked in the same transaction. Settles the
    // upload's reservation either way. False when it was not kept.
    bool KeepPartialCopy(int64_t folderId, std::string_view name, const std::string& blob,
                         int64_t size, const Md5Digest& md5, SpaceReservation& reservation);
    // Marks the file changed now (an upload resumes a partial copy).
    void TouchFile(int64_t id);

    // ---- partial copies of every account, oldest change first
    std::vector<PartialCopy> PartialCopies();
    // Removes the partial copy and its blob when it is still one and unchanged since before
    // `changedBefore`. True when it went.
    bool RemovePartialCopy(int64_t id, int64_t changedBefore);

    // ---- per-account log
    void AppendLog(std::string_view login, std::string_view text);
    std::vector<std::string> AccountLog(std::string_view login);

    // Removes blobs no file refers to (left by a crash during an upload); returns how many went.
    // Only for the server at start, while no upload runs.
    int RemoveUnreferencedBlobs();

private:
    std::vector<StoredFile> ReadFiles(Statement& query);
    int64_t BytesUsedLocked(std::string_view login);
    // Bytes the reservations of the account's uploads hold.
    int64_t ReservedLocked(std::string_view login) const;
    // The quota of the folder's account has room for `growth` more bytes beside its files and
    // its uploads' reservations. Inside a transaction, so that the figures are the ones it
    // writes against.
    bool QuotaTakesLocked(int64_t folderId, int64_t growth);
    // Gives back what the reservation holds; the caller holds `mutex_`.
    void SettleLocked(SpaceReservation& reservation);
    friend class SpaceReservation;
    // Inside a transaction; returns the new file's id.
    int64_t InsertFile(int64_t folderId, std::string_view name, FileState state,
                       const std::string& blob, int64_t size, const Md5Digest& md5);

    std::mutex mutex_;  // one connection, one statement at a time; the reservations
    std::map<std::string, int64_t, std::less<>> reserved_;  // bytes per account
    Database db_;
    BlobFolder blobs_;
};

}  // namespace vlm::server

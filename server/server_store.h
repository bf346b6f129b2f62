#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/md5.h"
#include "server/blob_folder.h"
#include "server/sqlite_database.h"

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
};

enum class FileState { kStored = 0, kPartial = 1 };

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
    // never a mix. The replaced blobs are removed afterwards.
    StoredFile CommitFile(int64_t folderId, std::string_view name, const std::string& blob,
                          int64_t size, const Md5Digest& md5);
    // Makes the blob the partial copy of `name` in the folder (or updates it when it already is),
    // replacing an earlier partial copy.
    void KeepPartialCopy(int64_t folderId, std::string_view name, const std::string& blob,
                         int64_t size, const Md5Digest& md5);

    // ---- per-account log
    void AppendLog(std::string_view login, std::string_view text);
    std::vector<std::string> AccountLog(std::string_view login);

    // Removes blobs no file refers to (left by a crash during an upload); returns how many went.
    // Only for the server at start, while no upload runs.
    int RemoveUnreferencedBlobs();

private:
    std::vector<StoredFile> ReadFiles(Statement& query);
    // Inside a transaction; returns the new file's id.
    int64_t InsertFile(int64_t folderId, std::string_view name, FileState state,
                       const std::string& blob, int64_t size, const Md5Digest& md5);

    std::mutex mutex_;  // one connection, one statement at a time
    Database db_;
    BlobFolder blobs_;
};

}  // namespace vlm::server

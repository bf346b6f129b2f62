#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "server/store/sql_database.h"

namespace vlm::server {

// A data folder holds the blobs of one store, which the servers of that store sweep of leftovers
// (blobs no file names): a folder that another store's blobs are in must never be served. The
// folder's owner file names its store, the SQLite store in the folder or a PostgreSQL database,
// each by the identity its schema was made with; in a folder made before owner files, the SQLite
// database itself says that the folder is the SQLite store's. Failures throw StorageError, with
// what to do.

// The files of a data folder.
inline constexpr char kSqliteDatabaseFile[] = "vlm-server.db";
inline constexpr char kSqliteClaimsFile[] = "vlm-server.claims";
inline constexpr char kSqliteServerLockFile[] = "vlm-server.lock";
inline constexpr char kOwnerFile[] = "vlm-server.owner";
inline constexpr char kBlobFolderName[] = "blobs";

struct StoreOwner {
    SqlDialect kind;
    std::string identity;
    bool operator==(const StoreOwner&) const = default;
};

// Before a store of `kind` opens its database: refuses a folder whose owner file names a store of
// the other kind or whose SQLite database is gone, a folder of the SQLite store for PostgreSQL,
// and, for an SQLite store not made yet, a folder that holds blobs. Makes nothing.
void RefuseFolderOfOtherKind(const std::string& dataFolder, SqlDialect kind);

// Once the store's database is open: the folder is the store's when its owner file names it;
// without an owner file (every folder made before them), when the folder is the SQLite store's
// own, or when every blob in it is known to the store (`unknownBlobs` lists those that are not,
// and is called only then), and the owner file is written. Refused otherwise.
void TakeDataFolder(const std::string& dataFolder, const StoreOwner& store,
                    const std::function<std::vector<std::string>()>& unknownBlobs);

// For import-sqlite, before the copy: the folder may receive the SQLite store `source` of
// `sourceFolder` as the store `target`'s when its owner file names one of them, or, without
// one, when it is the source's folder or holds no blob and no other SQLite store.
void CheckImportTarget(const std::string& dataFolder, const StoreOwner& target,
                       const std::string& sourceFolder, const StoreOwner& source);
// Makes `owner` the folder's owner, replacing the owner file if there is one (import-sqlite,
// once the copy is made).
void ReplaceFolderOwner(const std::string& dataFolder, const StoreOwner& owner);

// The lock that an SQLite store's server holds on its data folder for as long as it serves; an
// invalid descriptor when another process holds it.
UniqueFd TryLockSqliteFolder(const std::string& dataFolder);

// Whether the two paths name one folder.
bool SameFolder(const std::string& a, const std::string& b);

}  // namespace vlm::server

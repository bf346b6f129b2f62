#pragma once

#include <cstdint>
#include <string>

#include "server/store/blob_folder.h"
#include "server/store/sql_database.h"

namespace vlm::server {

// What a store holds, counted in its database.
struct StoreCounts {
    int64_t accounts = 0;
    int64_t folders = 0;
    int64_t files = 0;     // stored files
    int64_t partials = 0;  // partial copies
    int64_t logLines = 0;
    int64_t bytes = 0;  // of stored files and partial copies
    bool operator==(const StoreCounts&) const = default;
};

StoreCounts CountStore(SqlDatabase& db);

// Copies every account, folder, file, partial copy and log line of `from`, read in one
// transaction, into the empty database `to`, ids and all (the clients know folders and files by
// id), with the blobs from `fromBlobs` into `toBlobs` (left where they are when both are one
// folder) and the prefixes of their names, in one transaction of `to` that commits only when both
// databases count the same. Throws StorageError, leaving
// `to` as it was (a blob copied before a failure is a leftover the servers' sweep removes).
StoreCounts CopyStore(SqlDatabase& from, const std::string& fromBlobs, SqlDatabase& to,
                      BlobFolder& toBlobs);

}  // namespace vlm::server

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "server/store/server_store.h"

namespace vlm::server {

// The store whose blobs are in `dataFolder`: on the PostgreSQL database named by the libpq
// connection string `database` when given, else on the SQLite database in the data folder.
// Throws StorageError when the database can't be opened, or the folder is another store's.
// `claim` is for a PostgreSQL store (an SQLite store always takes its own folder).
std::unique_ptr<ServerStore> OpenStore(const std::string& dataFolder,
                                       const std::optional<std::string>& database,
                                       FolderClaim claim = FolderClaim::kTake);

}  // namespace vlm::server

/*
 * Opens the store on the SQLite database in the data folder when no connection string is given,
 * and otherwise on PostgreSQL with the folder claim.
 */
#include "server/store/open_store.h"

#include "server/store/postgres_database.h"

namespace vlm::server {

std::unique_ptr<ServerStore> OpenStore(const std::string& dataFolder,
                                       const std::optional<std::string>& database,
                                       FolderClaim claim) {
    if (!database) return std::make_unique<ServerStore>(dataFolder);
    // The connection string is copied into the factory, so the factory does not depend on the
    // lifetime of database.
    return std::make_unique<ServerStore>(
        [connection = *database] { return std::make_unique<PostgresDatabase>(connection); },
        dataFolder, claim);
}

}  // namespace vlm::server

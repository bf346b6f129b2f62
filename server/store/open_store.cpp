#include "server/store/open_store.h"

#include "server/store/postgres_database.h"
#include "server/store/private_files.h"

namespace vlm::server {

std::unique_ptr<ServerStore> OpenStore(const std::string& dataFolder,
                                       const std::optional<std::string>& database) {
    if (!database) return std::make_unique<ServerStore>(dataFolder);
    EnsurePrivateFolder(dataFolder);
    return std::make_unique<ServerStore>(std::make_unique<PostgresDatabase>(*database), dataFolder);
}

}  // namespace vlm::server

#pragma once

#include <string>

#include "server/store/sql_database.h"

namespace vlm::server {

// Creates the store's tables when missing and upgrades those an older version made, in the
// database's own dialect. Servers starting together on one shared database take turns.
void CreateOrUpgradeSchema(SqlDatabase& db);

// The identity the store was given when its schema was made (32 hex digits).
std::string StoreIdentity(SqlDatabase& db);

}  // namespace vlm::server

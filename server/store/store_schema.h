#pragma once

#include "server/store/sql_database.h"

namespace vlm::server {

// Creates the store's tables when missing and upgrades those an older version made, in the
// database's own dialect. Servers starting together on one shared database take turns.
void CreateOrUpgradeSchema(SqlDatabase& db);

}  // namespace vlm::server

/*
 * Opens the store each test works on, on SQLite or on a fresh PostgreSQL database, and a second
 * store on the same folder and database to stand for another server.
 */
#include "store_test_fixture.h"

#include "server/store/open_store.h"
#include "test_postgres.h"

namespace vlm::test {

void PrintTo(StoreKind kind, std::ostream* out) {
    *out << (kind == StoreKind::kSqlite ? "Sqlite" : "Postgres");
}

std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::kSqlite ? "Sqlite" : "Postgres";
}

// GTEST_SKIP leaves only this function, so callers must check IsSkipped before using the database.
void TakeTestDatabase(StoreKind kind, std::optional<std::string>& database) {
    // Reset first, so an SQLite run never keeps an earlier database name.
    database.reset();
    if (kind == StoreKind::kSqlite) return;
    std::string why;
    if (!TestPostgres::Programs(why)) GTEST_SKIP() << why;
    database = TestPostgres::Shared().NewDatabase();
}

void StoreTest::SetUp() {
    TakeTestDatabase(GetParam(), database_);
    if (IsSkipped()) return;
    store_ = server::OpenStore(folder_.path(), database_);
}

std::unique_ptr<server::ServerStore> StoreTest::OpenAgain() const {
    return server::OpenStore(folder_.path(), database_);
}

}  // namespace vlm::test

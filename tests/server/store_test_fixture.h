#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "server/store/server_store.h"
#include "support/sandbox.h"
#include "test_postgres.h"

namespace vlm::test {

// The two databases a store runs on: the SQLite default and a shared PostgreSQL.
enum class StoreKind { kSqlite, kPostgres };

// "Sqlite" or "Postgres", for the names of the tests and their parameter.
void PrintTo(StoreKind kind, std::ostream* out);
std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info);

// For a test of `kind`: sets `database` to nothing for SQLite, else to a fresh database of the
// test run's PostgreSQL (TestPostgres). Skips the test, saying why, only where PostgreSQL is not
// installed (the caller checks IsSkipped()); a PostgreSQL that is installed and does not start
// fails it.
void TakeTestDatabase(StoreKind kind, std::optional<std::string>& database);

// A test of the store's behaviour, run on each kind of database; the store's data folder is a
// temporary one. Fixtures built on it do their own set-up after this one's, unless it skipped.
class StoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override;

    // Another store on the same database and data folder, as a second server would open it.
    std::unique_ptr<server::ServerStore> OpenAgain() const;

    TempFolder folder_{"vlm-store"};
    std::optional<std::string> database_;
    std::unique_ptr<server::ServerStore> store_;
};

}  // namespace vlm::test

// Runs the fixture's TEST_Ps on both kinds of database.
#define VLM_ON_BOTH_STORES(Fixture)                                                            \
    INSTANTIATE_TEST_SUITE_P(                                                                  \
        Stores, Fixture,                                                                       \
        ::testing::Values(::vlm::test::StoreKind::kSqlite, ::vlm::test::StoreKind::kPostgres), \
        ::vlm::test::StoreKindName)

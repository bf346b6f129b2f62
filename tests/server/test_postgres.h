#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vlm::test {

// A real PostgreSQL server for the tests, on a free loopback port, its cluster in a folder of
// its own owned by an unprivileged user (PostgreSQL refuses to run as root, and the tests may
// run as root: then the cluster is the `postgres` user's, started through runuser), with fsync
// off, as its durability is not under test.
//
// One cluster serves a whole test run: CTest starts it before the first test that needs it
// (the PostgresCluster.Start fixture, which runs this file's StartCluster in the folder that
// VLM_TEST_POSTGRES names) and stops it after the last. A test program run on its own starts a
// cluster of its own at its first use instead, and stops it at its exit. Each test takes a
// fresh database of it.
class TestPostgres {
public:
    // The folder of PostgreSQL's programs (initdb, pg_ctl), or nullopt with `why` set when
    // PostgreSQL is not installed: the only case in which a test that needs it may skip.
    static std::optional<std::string> Programs(std::string& why);

    // The running cluster for this test; throws std::runtime_error, with PostgreSQL's own
    // reasons, when PostgreSQL is installed but could not be started.
    static TestPostgres& Shared();

    // A new, empty database; its libpq connection string.
    std::string NewDatabase();

    // Starts a cluster in `folder` (made when missing) and notes its connection string there.
    // Throws std::runtime_error with the reason.
    static void StartCluster(const std::string& folder);
    // Stops the cluster of `folder` at once and removes the folder.
    static void StopCluster(const std::string& folder);

    // Stops the server of the cluster in `folder` (its clients lose their connections), and
    // starts it again on the same port.
    static void StopServer(const std::string& folder);
    static void StartServer(const std::string& folder);

private:
    friend class OwnTestPostgres;
    // Programs, or std::runtime_error saying why there are none.
    static std::string InstalledPrograms();
    explicit TestPostgres(std::string server) : server_(std::move(server)) {}

    std::string server_;  // "postgresql://vlm@127.0.0.1:PORT/"
    int databases_ = 0;
};

// A cluster of one test's own, for a test that stops and starts it while the other tests use the
// shared one: started in a folder under the temporary folder, stopped and removed at the end.
class OwnTestPostgres {
public:
    OwnTestPostgres();
    ~OwnTestPostgres();
    OwnTestPostgres(const OwnTestPostgres&) = delete;
    OwnTestPostgres& operator=(const OwnTestPostgres&) = delete;

    std::string NewDatabase() { return cluster_->NewDatabase(); }
    void Stop() { TestPostgres::StopServer(folder_); }
    void Start() { TestPostgres::StartServer(folder_); }

private:
    std::string folder_;
    std::unique_ptr<TestPostgres> cluster_;
};

}  // namespace vlm::test

// The test run's PostgreSQL cluster: `test_postgres_cluster start|stop FOLDER`, the setup and
// cleanup of CTest's postgres fixture. Where PostgreSQL is not installed, start says so and
// succeeds: the tests that need it then skip, saying why.
#include <cstdio>
#include <exception>
#include <string>

#include "test_postgres.h"

int main(int argc, char** argv) {
    const std::string command = argc == 3 ? argv[1] : "";
    if (command != "start" && command != "stop") {
        std::fprintf(stderr, "usage: test_postgres_cluster start|stop FOLDER\n");
        return 2;
    }
    try {
        std::string why;
        if (!vlm::test::TestPostgres::Programs(why)) {
            std::printf("%s\n", why.c_str());
            return 0;
        }
        if (command == "start") {
            vlm::test::TestPostgres::StopCluster(argv[2]);  // what an interrupted run left
            vlm::test::TestPostgres::StartCluster(argv[2]);
        } else {
            vlm::test::TestPostgres::StopCluster(argv[2]);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

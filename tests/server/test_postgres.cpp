/*
 * Runs a throwaway PostgreSQL cluster for the tests through the shell. StartCluster picks the
 * newest installed programs, runs initdb into FOLDER/data, starts pg_ctl on a free loopback port,
 * and writes the connection string to FOLDER/connection. StartServer, OwnTestPostgres and Shared
 * read that string back, so StartCluster must succeed first. Shared uses a cluster whose folder
 * VLM_TEST_POSTGRES names when its connection file is filled in; otherwise it starts its own
 * cluster, which is stopped when the program exits. NewDatabase then creates a uniquely named
 * database per call.
 */
#include "test_postgres.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

constexpr char kInstalled[] = "/usr/lib/postgresql";
constexpr char kServerUser[] = "postgres";
constexpr char kConnectionFile[] = "connection";
constexpr char kFolderVariable[] = "VLM_TEST_POSTGRES";

// Makes a single-quoted shell word: each embedded quote closes the quoting, adds an escaped quote
// and reopens it, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the shell command as the cluster's user (root may not run PostgreSQL); throws with the
// command's log when it fails.
void RunAsServerUser(const std::string& command, const std::string& log) {
    // As root, the command goes through runuser to the postgres user; otherwise it runs as the
    // current user.
    const std::string asUser =
        ::geteuid() == 0 ? "runuser -u " + std::string(kServerUser) + " -- " : std::string();
    // Both stdout and stderr are appended to the log, so the thrown message shows what the command
    // printed; with /dev/null as the log, that text is empty.
    const std::string line = asUser + command + " >>" + Quoted(log) + " 2>&1";
    if (std::system(line.c_str()) != 0) {
        std::ifstream file(log);
        std::stringstream text;
        text << file.rdbuf();
        throw std::runtime_error("PostgreSQL: `" + line + "` failed:\n" + text.str());
    }
}

int FreeLoopbackPort() {
    // The address's port stays 0 from the zeroing, so bind lets the kernel pick a free port, and
    // getsockname reads it back.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("PostgreSQL: no free loopback port");
    }
    ::close(fd);
    // The socket is closed before PostgreSQL binds the port, which is why StartCluster retries.
    return ntohs(address.sin_port);
}

// Makes the folder the cluster's user's alone.
void GiveToServerUser(const fs::path& folder) {
    fs::create_directories(folder);
    // Only the owner may read, write or enter the folder. A non-root run already owns what it
    // created, so it returns here.
    fs::permissions(folder, fs::perms::owner_all);
    if (::geteuid() != 0) return;
    const passwd* user = ::getpwnam(kServerUser);
    // getpwnam gives null when no postgres user exists, and that also throws.
    if (!user || ::chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error(std::string("PostgreSQL: cannot give ") + folder.string() +
                                 " to the user " + kServerUser);
    }
}

// Starts the server of the cluster in `folder` on the loopback `port`; throws with its log.
void StartOnPort(const std::string& programs, const fs::path& folder, int port) {
    const std::string data = (folder / "data").string();
    RunAsServerUser(Quoted(programs + "/pg_ctl") + " -D " + Quoted(data) + " -l " +
                        Quoted((folder / "server.log").string()) + " -w -t 60 -o " +
                        Quoted("-p " + std::to_string(port) + " -k " + folder.string() +
                               " -c listen_addresses=127.0.0.1 -c fsync=off "
                               "-c full_page_writes=off -c synchronous_commit=off "
                               "-c max_connections=300") +
                        " start",
                    (folder / "setup.log").string());
}

// Returns only the first line, or an empty string when the file is missing; Shared relies on that
// empty case.
std::string ReadConnection(const fs::path& folder) {
    std::ifstream file(folder / kConnectionFile);
    std::string connection;
    std::getline(file, connection);
    return connection;
}

// A cluster this program started for itself, stopped at its exit.
struct OwnCluster {
    fs::path folder;
    // Runs at program exit; exceptions are swallowed because a destructor that throws there would
    // terminate the program.
    ~OwnCluster() {
        try {
            TestPostgres::StopCluster(folder);
        } catch (const std::exception&) {
            // The program is ending; the folder is in the temporary folder.
        }
    }
};

}  // namespace

std::optional<std::string> TestPostgres::Programs(std::string& why) {
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code overload gives no entries, instead of throwing, when the directory is
    // missing.
    for (const auto& entry : fs::directory_iterator(kInstalled, error)) {
        if (fs::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
    }
    if (found.empty()) {
        why = std::string("PostgreSQL is not installed (no ") + kInstalled +
              "/VERSION/bin/initdb; scripts/setup installs the package postgresql)";
        return std::nullopt;
    }
    // The newest version, by its number.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        // Compares the version folders as numbers, so 9 sorts before 16, where comparing the names
        // as text would not.
        return std::stoi(a.parent_path().filename()) < std::stoi(b.parent_path().filename());
    });
    return found.back().string();
}

std::string TestPostgres::InstalledPrograms() {
    std::string why;
    const auto programs = Programs(why);
    if (!programs) throw std::runtime_error(why);
    return *programs;
}

void TestPostgres::StartCluster(const std::string& folderText) {
    const auto programs = InstalledPrograms();
    const fs::path folder = folderText;
    GiveToServerUser(folder);
    const std::string data = (folder / "data").string();
    // The superuser is vlm with trust authentication, so the connection string needs no password.
    RunAsServerUser(Quoted(programs + "/initdb") + " -D " + Quoted(data) +
                        " -U vlm -A trust -E UTF8 --locale=C --no-sync",
                    "/dev/null");
    // A port found free may be taken before the server binds it: try a few.
    constexpr int kTries = 5;
    // Tries up to kTries freshly found ports and rethrows the fifth failure.
    for (int attempt = 1;; ++attempt) {
        const int port = FreeLoopbackPort();
        try {
            StartOnPort(programs, folder, port);
        } catch (const std::runtime_error&) {
            if (attempt == kTries) throw;
            continue;
        }
        // The connection file is written only after a successful start, so a folder without one
        // never names a dead port.
        std::ofstream(folder / kConnectionFile) << "postgresql://vlm@127.0.0.1:" << port << "/\n";
        return;
    }
}

void TestPostgres::StopServer(const std::string& folderText) {
    const fs::path folder = folderText;
    RunAsServerUser(Quoted(InstalledPrograms() + "/pg_ctl") + " -D " +
                        Quoted((folder / "data").string()) + " -m fast -w stop",
                    (folder / "setup.log").string());
}

void TestPostgres::StartServer(const std::string& folderText) {
    const fs::path folder = folderText;
    const std::string connection = ReadConnection(folder);
    StartOnPort(InstalledPrograms(), folder,
                std::stoi(connection.substr(connection.rfind(':') + 1)));
}

OwnTestPostgres::OwnTestPostgres()
    : folder_((fs::temp_directory_path() / ("vlm-own-postgres-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(::time(nullptr))))
                  .string()) {
    TestPostgres::StartCluster(folder_);
    // The constructor is private, and this class is its friend.
    cluster_.reset(new TestPostgres(ReadConnection(folder_)));
}

OwnTestPostgres::~OwnTestPostgres() {
    try {
        TestPostgres::StopCluster(folder_);
    } catch (const std::exception& error) {
        // A destructor must not throw, so the error is only printed.
        std::fprintf(stderr, "%s\n", error.what());
    }
}

void TestPostgres::StopCluster(const std::string& folderText) {
    const fs::path folder = folderText;
    std::string why;
    const auto programs = Programs(why);
    // pg_ctl is run only when a postmaster.pid is present; the folder is removed in any case,
    // including when PostgreSQL is missing.
    if (programs && fs::exists(folder / "data" / "postmaster.pid")) {
        RunAsServerUser(Quoted(*programs + "/pg_ctl") + " -D " +
                            Quoted((folder / "data").string()) + " -m immediate -w stop",
                        "/dev/null");
    }
    fs::remove_all(folder);
}

TestPostgres& TestPostgres::Shared() {
    // The function-local static is initialised once; if the lambda throws, the next call tries
    // again. The object is never deleted.
    static TestPostgres* shared = [] {
        const char* runFolder = std::getenv(kFolderVariable);
        // A filled-in connection file means the cluster was started by the run's fixture; an empty
        // or missing one falls through to a cluster of this program's own.
        if (runFolder && !ReadConnection(runFolder).empty()) {
            return new TestPostgres(ReadConnection(runFolder));
        }
        // own is built before StartCluster, so a cluster that fails halfway is still stopped and
        // removed at exit.
        static OwnCluster own{fs::temp_directory_path() /
                              ("vlm-postgres-" + std::to_string(::getpid()))};
        StartCluster(own.folder.string());
        return new TestPostgres(ReadConnection(own.folder));
    }();
    return *shared;
}

std::string TestPostgres::NewDatabase() {
    // The process id plus a per-instance counter keep the names apart: test_PID_1, test_PID_2, and
    // so on.
    const std::string name =
        "test_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    // CREATE DATABASE is issued from the postgres maintenance database; server_ ends in a slash,
    // so its name is simply appended.
    PGconn* connection = PQconnectdb((server_ + "postgres").c_str());
    std::string problem;
    if (PQstatus(connection) != CONNECTION_OK) {
        problem = PQerrorMessage(connection);
    } else {
        PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK) problem = PQresultErrorMessage(result);
        PQclear(result);
    }
    // libpq requires PQfinish even for a connection that failed, so it runs before any throw.
    PQfinish(connection);
    if (!problem.empty()) throw std::runtime_error("PostgreSQL: create database: " + problem);
    return server_ + name;
}

}  // namespace vlm::test

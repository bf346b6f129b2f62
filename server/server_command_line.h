#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/http/test_switches.h"
#include "server/store/server_store.h"

namespace vlm::server {

inline constexpr int kDefaultUploadPort = 8780;
inline constexpr int kDefaultWebPort = 8781;
inline constexpr int64_t kDefaultQuota = 100 * 1024 * 1024;
// Longer than a client's usual receive time-out, so that a client busy between two exchanges
// (a question to its user, the digest of a large file) finds its connection still open.
inline constexpr int kDefaultKeepAliveSeconds = 65;
// A request head is a few hundred bytes: seconds are plenty even on a slow link.
inline constexpr int kDefaultHeadSeconds = 5;
inline constexpr int kDefaultMaxConnections = 256;
// An office behind one address: sixteen people uploading at once, each with a connection for
// the commands and four transfers, hold 80.
inline constexpr int kDefaultMaxConnectionsPerAddress = 96;
// Age after which a partial copy nobody resumed is removed.
inline constexpr int kDefaultPartialDays = 7;

struct ServeCommand {
    std::string listen = "127.0.0.1";
    int port = kDefaultUploadPort;       // 0: any free port
    int webPort = kDefaultWebPort;       // 0: any free port
    std::optional<std::string> webRoot;  // <data>/web when not given
    bool demo = false;
    // Both set: both listeners speak TLS with this certificate chain and key (PEM files).
    std::optional<std::string> tlsCertificate;
    std::optional<std::string> tlsKey;
    int keepAliveSeconds = kDefaultKeepAliveSeconds;  // idle time of a kept-alive connection
    int headSeconds = kDefaultHeadSeconds;            // for a whole request head
    int maxConnections = kDefaultMaxConnections;      // open at once, per listener
    int maxConnectionsPerAddress = kDefaultMaxConnectionsPerAddress;
    int partialDays = kDefaultPartialDays;  // partial copies unchanged this long are removed
    // Load balancers whose connections begin with a PROXY line naming the client (canonical
    // addresses).
    std::vector<std::string> trustedProxies;
    bool switchControl = false;  // --test-control: the switches can be changed while serving
    SwitchSettings switches;
};

// The password is read when the command runs, never taken from the command line.
struct AddUserCommand {
    std::string login;
    int64_t quota = kDefaultQuota;
};

struct AddFolderCommand {
    std::string login;
    std::string path;  // "My Files\Work": the service's separator is "\"
    FolderAccess access = FolderAccess::kOwn;
};

// Lists the partial copies; with `removeOlderThanDays`, removes those unchanged for that long.
struct PartialsCommand {
    std::optional<int> removeOlderThanDays;
};

// Copies the SQLite store of another data folder into the (empty) PostgreSQL database.
struct ImportSqliteCommand {
    std::string from;  // the SQLite store's data folder
};

// Compares every account's recorded bytes with what its files hold; with `repair`, sets them
// right.
struct CheckCommand {
    bool repair = false;
};

struct HelpCommand {};

struct ServerCommandLine {
    std::string dataFolder;
    // A libpq connection string: the accounts, folders and files on that PostgreSQL database,
    // which several servers share, instead of the SQLite database in the data folder.
    std::optional<std::string> database;
    std::variant<ServeCommand, AddUserCommand, AddFolderCommand, PartialsCommand,
                 ImportSqliteCommand, CheckCommand, HelpCommand>
        command;
};

// Parses the arguments after the program name. nullopt, with `error` set, when they are wrong.
std::optional<ServerCommandLine> ParseServerCommandLine(const std::vector<std::string>& args,
                                                        std::string& error);

// The --help text: the forms, the options and the test switches.
std::string UsageText();

// $XDG_DATA_HOME/vlm-server, else ~/.local/share/vlm-server.
std::string DefaultDataFolder();

}  // namespace vlm::server

/*
 * Turns the server's argument list into one ServerCommandLine. Options are first collected by name
 * into a map while bare words are kept in order; the words then choose the form, which is serve
 * when there are none. Every option is then checked against that form, and only after that are the
 * values parsed into the command of the form. Options() says which options take a value and where
 * each belongs, and BuildServe() with BoundedOptions() handles the serving form. Any error stops
 * parsing at once, returning nullopt with a message in `error`.
 */
#include "server/server_command_line.h"

#include <algorithm>
#include <limits>
#include <map>

#include "platform/deployment_settings.h"
#include "platform/path_util.h"
#include "platform/user_folders.h"
#include "protocol/header_values.h"
#include "server/http/proxy_header.h"

namespace vlm::server {
namespace {

// Largest TCP port, used as ParsePort's ceiling.
constexpr int64_t kMaxPort = 65535;
constexpr int64_t kMaxKeepAliveSeconds = 86400;
constexpr int64_t kMaxHeadSeconds = 600;
// Each connection has a thread and up to three descriptors (ListenerDescriptors); at this
// ceiling both listeners together take about 2,500 descriptors, for which the server raises its
// limit of open files at the start (the systemd unit allows 4,096).
constexpr int64_t kMaxConnections = 400;
// Ceiling for both --partial-days and --remove-older-than.
constexpr int64_t kMaxDays = 36500;

// Which form of the command line an option belongs to.
enum class Form { kAny, kServe, kAddUser, kAddFolder, kPartials, kImportSqlite, kCheck };

// takesValue: the next argument is consumed as the value, even when it begins with "--". form: the
// only form the option may appear with, or kAny for every form.
struct OptionSpec {
    bool takesValue;
    Form form;
};

// Built once, on the first call, and shared afterwards. A name missing here is reported as an
// unknown option, so a new option needs an entry here as well as handling below.
const std::map<std::string, OptionSpec>& Options() {
    static const std::map<std::string, OptionSpec> options = {
        {"data", {true, Form::kAny}},
        {"database", {true, Form::kAny}},
        {"listen", {true, Form::kServe}},
        {"port", {true, Form::kServe}},
        {"web-port", {true, Form::kServe}},
        {"web-root", {true, Form::kServe}},
        {"demo", {false, Form::kServe}},
        {"tls-cert", {true, Form::kServe}},
        {"tls-key", {true, Form::kServe}},
        {"keep-alive", {true, Form::kServe}},
        {"head-timeout", {true, Form::kServe}},
        {"max-connections", {true, Form::kServe}},
        {"max-per-address", {true, Form::kServe}},
        {"partial-days", {true, Form::kServe}},
        {"trusted-proxy", {true, Form::kServe}},
        {"remove-older-than", {true, Form::kPartials}},
        {"repair", {false, Form::kCheck}},
        {"test-control", {false, Form::kServe}},
        {"cut-put-after", {true, Form::kServe}},
        {"cut-put-count", {true, Form::kServe}},
        {"delay-ms", {true, Form::kServe}},
        {"delay-file", {true, Form::kServe}},
        {"interim-continue", {true, Form::kServe}},
        {"connection-close", {false, Form::kServe}},
        {"quota", {true, Form::kAddUser}},
        {"right", {true, Form::kAddFolder}},
    };
    return options;
}

std::optional<int> ParsePort(const std::string& text) {
    const auto port = ParseDecimal(text, kMaxPort);
    // The 65535 ceiling keeps the narrowing to int exact.
    return port ? std::optional<int>(static_cast<int>(*port)) : std::nullopt;
}

// The serving options that take a number from 1 to a limit.
struct BoundedOption {
    // Pointer to the ServeCommand member that receives the value; BuildServe writes it through
    // serve.*option.field.
    int ServeCommand::*field;
    int64_t max;
    const char* unit;
};

// Every name here is also a kServe option with a value in Options(). BuildServe consults this
// table only after its explicit names fail to match.
const std::map<std::string, BoundedOption>& BoundedOptions() {
    static const std::map<std::string, BoundedOption> options = {
        {"keep-alive", {&ServeCommand::keepAliveSeconds, kMaxKeepAliveSeconds, "seconds"}},
        {"head-timeout", {&ServeCommand::headSeconds, kMaxHeadSeconds, "seconds"}},
        {"max-connections", {&ServeCommand::maxConnections, kMaxConnections, "connections"}},
        {"max-per-address",
         {&ServeCommand::maxConnectionsPerAddress, kMaxConnections, "connections"}},
        {"partial-days", {&ServeCommand::partialDays, kMaxDays, "days"}},
    };
    return options;
}

// Applies the serving options; false with `error` set on a bad value.
bool BuildServe(const std::map<std::string, std::string>& given, ServeCommand& serve,
                std::string& error) {
    // `given` is a std::map, so options are applied in name order, not in command-line order. Each
    // name appears once, holding the last value given for it.
    for (const auto& [name, value] : given) {
        if (name == "listen") {
            // "ADDR", "[V6]", a bare V6, or any of them (V6 in brackets) with the upload port.
            const auto parts = SplitHostPort(value);
            // A port is parsed only when SplitHostPort found one. A host-only form leaves `port`
            // empty, which is not an error.
            const auto port = parts && parts->port ? ParsePort(*parts->port) : std::nullopt;
            if (!parts || (parts->port && !port)) {
                error = "--listen needs ADDR, [IPV6] or either with :PORT, not '" + value + "'";
                return false;
            }
            // Without this check, name order would apply --port after --listen and silently
            // override the port --listen set.
            if (port && given.count("port")) {
                error = "--listen gives the upload port already; leave out --port";
                return false;
            }
            serve.listen = parts->host;
            if (port) serve.port = *port;
        } else if (name == "port" || name == "web-port") {
            const auto port = ParsePort(value);
            if (!port) {
                error = "--" + name + " needs a port number from 0 to 65535";
                return false;
            }
            (name == "port" ? serve.port : serve.webPort) = *port;
        } else if (name == "web-root") {
            serve.webRoot = value;
        } else if (name == "trusted-proxy") {
            for (size_t start = 0; start <= value.size();) {
                const size_t end = std::min(value.find(',', start), value.size());
                const auto address = CanonicalAddress(value.substr(start, end - start));
                if (!address) {
                    error = "--trusted-proxy needs IP addresses, separated by commas";
                    return false;
                }
                serve.trustedProxies.push_back(*address);
                start = end + 1;
            }
        } else if (name == "tls-cert") {
            serve.tlsCertificate = value;
        } else if (name == "tls-key") {
            serve.tlsKey = value;
        } else if (const auto bounded = BoundedOptions().find(name);
                   bounded != BoundedOptions().end()) {
            const auto& option = bounded->second;
            const auto number = ParseDecimal(value, option.max);
            // ParseDecimal enforces the ceiling, and zero is refused here, so every bounded option
            // ends up from 1 to its max, e.g. "--keep-alive needs a number of seconds from 1 to
            // 86400".
            if (!number || *number < 1) {
                error = "--" + name + " needs a number of " + option.unit + " from 1 to " +
                        std::to_string(option.max);
                return false;
            }
            // The largest ceiling, 86400, fits in int, so the cast keeps the value.
            serve.*option.field = static_cast<int>(*number);
        } else if (name == "demo") {
            serve.demo = true;
        } else if (name == "test-control") {
            serve.switchControl = true;
        } else if (name != "data" && name != "database" &&
                   !SetSwitch(serve.switches, name, IsFlagSwitch(name) ? "1" : value)) {
            error = "bad value for --" + name + ": " + value;
            return false;
        }
    }
    // Checked after the loop because the two arrive as separate options; giving only one is an
    // error rather than serving without TLS.
    if (serve.tlsCertificate.has_value() != serve.tlsKey.has_value()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}

}  // namespace

std::optional<ServerCommandLine> ParseServerCommandLine(const std::vector<std::string>& args,
                                                        std::string& error) {
    std::map<std::string, std::string> given;
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // --help or -h returns help at once, wherever it stands, unless an earlier argument
        // already failed; the rest of the result is left empty.
        if (arg == "--help" || arg == "-h")
            return ServerCommandLine{"", std::nullopt, HelpCommand{}};
        // Anything not starting with "--" is a word, including single-dash arguments other than
        // -h. A bare "--" gives an empty name and is reported as an unknown option.
        if (arg.rfind("--", 0) != 0) {
            words.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        const auto known = Options().find(name);
        if (known == Options().end()) {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        // A value option as the last argument has nothing to take.
        if (known->second.takesValue && i + 1 == args.size()) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        // A repeated option overwrites its earlier value; a flag stores an empty string.
        given[name] = known->second.takesValue ? args[++i] : "";
    }

    Form form = Form::kServe;
    // Tested before the form match so that a password given as a third word gets its own message
    // instead of the generic one.
    if (!words.empty() && words[0] == "add-user" && words.size() == 3) {
        error =
            "add-user takes the password on standard input, never as an argument, where "
            "other users of the machine can see it";
        return std::nullopt;
    }
    // Each form needs its exact word count, e.g. "add-folder ID PATH" is three words, while "check
    // extra" falls to the generic error.
    if (!words.empty() && words[0] == "add-user" && words.size() == 2) {
        form = Form::kAddUser;
    } else if (!words.empty() && words[0] == "add-folder" && words.size() == 3) {
        form = Form::kAddFolder;
    } else if (!words.empty() && words[0] == "partials" && words.size() == 1) {
        form = Form::kPartials;
    } else if (!words.empty() && words[0] == "import-sqlite" && words.size() == 2) {
        form = Form::kImportSqlite;
    } else if (!words.empty() && words[0] == "check" && words.size() == 1) {
        form = Form::kCheck;
    } else if (!words.empty()) {
        error = "unexpected arguments; see --help";
        return std::nullopt;
    }
    // Runs only once the form is known, because options may come before or after the words. For
    // example, --quota with no words yields the serve form and is refused here.
    for (const auto& [name, value] : given) {
        const Form needed = Options().at(name).form;
        if (needed != Form::kAny && needed != form) {
            error = "--" + name + " does not go with this command";
            return std::nullopt;
        }
    }

    ServerCommandLine commandLine;
    // The default folder is used only when --data is absent.
    commandLine.dataFolder = given.count("data") ? given.at("data") : DefaultDataFolder();
    if (given.count("database")) commandLine.database = given.at("database");
    if (form == Form::kAddUser) {
        // The count checks above guarantee that words[1] (and words[2] for add-folder) exist.
        AddUserCommand addUser{words[1], kDefaultQuota};
        if (given.count("quota")) {
            // Only ParseDecimal's range, up to the int64 maximum, is applied; no other floor or
            // ceiling is checked.
            const auto quota = ParseDecimal(given.at("quota"), std::numeric_limits<int64_t>::max());
            if (!quota) {
                error = "--quota needs a number of bytes";
                return std::nullopt;
            }
            addUser.quota = *quota;
        }
        commandLine.command = addUser;
    } else if (form == Form::kAddFolder) {
        AddFolderCommand addFolder{words[1], words[2], FolderAccess::kOwn};
        if (given.count("right")) {
            const auto access = ParseFolderAccess(given.at("right"));
            if (!access) {
                error = "--right needs own, view or none";
                return std::nullopt;
            }
            addFolder.access = *access;
        }
        commandLine.command = addFolder;
    } else if (form == Form::kImportSqlite) {
        // --database is optional elsewhere, but this form copies into it, so without one there is
        // nothing to import into.
        if (!commandLine.database) {
            error = "import-sqlite needs --database, the PostgreSQL database to copy into";
            return std::nullopt;
        }
        commandLine.command = ImportSqliteCommand{words[1]};
    } else if (form == Form::kCheck) {
        // --repair is a flag: its presence alone sets repair.
        commandLine.command = CheckCommand{given.count("repair") > 0};
    } else if (form == Form::kPartials) {
        PartialsCommand partials;
        if (given.count("remove-older-than")) {
            // Unlike the bounded serving options, no minimum of 1 is checked, so 0 passes; a value
            // above kMaxDays fails.
            const auto days = ParseDecimal(given.at("remove-older-than"), kMaxDays);
            if (!days) {
                error = "--remove-older-than needs a number of days";
                return std::nullopt;
            }
            partials.removeOlderThanDays = static_cast<int>(*days);
        }
        commandLine.command = partials;
    } else {
        // With no words this is the serving form; BuildServe applies the options over
        // ServeCommand's defaults.
        ServeCommand serve;
        if (!BuildServe(given, serve, error)) return std::nullopt;
        commandLine.command = serve;
    }
    return commandLine;
}

std::string UsageText() {
    // Written by hand: nothing here derives it from Options(), so an option added there must be
    // described here too.
    return R"(Usage:
  vlm-server [--data DIR] [--database URL] [--listen ADDR[:N]] [--port N] [--web-port N]
             [--web-root DIR] [--keep-alive SECONDS] [--head-timeout SECONDS]
             [--max-connections N] [--max-per-address N] [--partial-days DAYS] [--demo]
             [--tls-cert FILE --tls-key FILE] [--trusted-proxy ADDR[,ADDR...]]
  vlm-server [--data DIR] [--database URL] add-user ID [--quota BYTES]
  vlm-server [--data DIR] [--database URL] add-folder ID 'PATH\TO\FOLDER' [--right own|view|none]
  vlm-server [--data DIR] [--database URL] partials [--remove-older-than DAYS]
  vlm-server --data DIR --database URL import-sqlite SQLITE_DATA_DIR
  vlm-server [--data DIR] [--database URL] check [--repair]

The reference Vellumor upload server and web host.

  --data DIR        storage folder (default $XDG_DATA_HOME/vlm-server, else
                    ~/.local/share/vlm-server). It holds the blobs of one store, the SQLite
                    store in it or one PostgreSQL database (DIR/vlm-server.owner names it): a
                    server of any other store refuses it
  --database URL    keep accounts, folders and files on this PostgreSQL database (a libpq
                    connection string, postgresql://USER@HOST:PORT/DB; the password from
                    ~/.pgpass or PGPASSWORD, never the command line) instead of SQLite in
                    DIR: several servers then share the database and a DIR they all reach
  --listen ADDR     address of both listeners (default 127.0.0.1): an IPv4 address, an IPv6
                    address bare (::1) or in brackets ([::1]), or a name; [::1]:N or
                    127.0.0.1:N also sets the upload server's port
  --port N          upload server port (default 8780; 0 takes a free port)
  --web-port N      web host port (default 8781; 0 takes a free port)
  --web-root DIR    folder holding version.txt and vellumhelp-1.0.1.chm (default DIR/web)
  --tls-cert FILE   serve both ports encrypted (TLS 1.2 or newer) with this certificate
                    chain (PEM, the server's certificate first); clients then use https://
  --tls-key FILE    the certificate's private key (PEM, unencrypted)
  --keep-alive S    close a kept-alive connection after S idle seconds (default 65)
  --head-timeout S  a request head must arrive whole within S seconds of its first byte (of
                    the connection, for its first request); else 408 and the connection ends
                    (default 5)
  --max-connections N
                    connections each listener holds open at once (default 256, at most 400)
  --max-per-address N
                    of those, from one client address (default 96). At a limit, the kept-alive
                    connection idle longest (from that address, at its limit) is closed to make
                    room; when every one is busy, the new connection gets 503 and ends
  --trusted-proxy A[,A...]
                    load balancers (IP addresses) whose connections begin with a PROXY
                    protocol line (version 1, as HAProxy's send-proxy sends it) naming the
                    client: that address then counts against --max-per-address and is logged.
                    A connection from such an address without the line is refused; from any
                    other address a PROXY line is never believed
  --partial-days D  remove partial copies of interrupted uploads unchanged for D days (default
                    7); checked at start and every hour
  --demo            add, when absent, the account demo (password demo, quota 100 MiB) and its
                    folders My Files, My Files\Work (own), My Files\Shared (view),
                    My Files\Private (none), My Files\Private\Deep (own)
  add-user          adds the account or gives it a new password and quota; the password is
                    the first line of standard input, or is asked for twice on a terminal
  --quota BYTES     storage limit of the account (default 104857600)
  --right R         own (id in the folder list), view (VIEW) or none (NOACCESS); default own.
                    add-folder creates missing parent folders as own; on an existing folder it
                    sets the right
  import-sqlite D   copies the accounts, folders, files, partial copies and logs of the SQLite
                    store in data folder D into the empty --database (its blobs into DIR,
                    where they already are when D is DIR), and checks that the counts match;
                    then DIR belongs to the database. Stop D's server and the database's
                    servers first
  check             counts the bytes of every account's files and partial copies, and the
                    file names of every folder, and compares them with the figures the account
                    and the folder keep (the quota and the folder's file count answer from
                    them); prints each difference and exits 1 when there is one. The server
                    checks the same at its start and logs what differs
  --repair          sets each figure that differs to the count
  partials          lists the partial copies: account, folder id, name, bytes, last change
  --remove-older-than D
                    removes the partial copies unchanged for D days (0: all); stop the server
                    first or use at least 1, so that no upload in progress loses its copy

Once both listeners are bound, one line goes to standard output:
  vlm-server listening upload=ADDR:PORT web=ADDR:PORT
SIGTERM or SIGINT stops the server cleanly.

Test switches (fault injection, all off unless given):
  --cut-put-after N     break the connection of a PUT after N body bytes, without a reply;
                        the N bytes stay as the partial copy (-1: off)
  --cut-put-count K     cut only the next K PUTs (-1: every PUT, the default)
  --delay-ms MS         wait MS milliseconds before every reply
  --delay-file NAME     delay only the replies about the file NAME (its name as the query of
                        the request spells it)
  --interim-continue N  send N interim "HTTP/1.1 100 Continue" replies before the final reply
                        of every PUT and HEAD
  --connection-close    every reply says "Connection: close" and the connection ends after it
  --test-control        accept GET /vlm-test/switches?NAME=VALUE&... on the upload port to change
                        the switches while serving (names as above without "--";
                        connection-close=0|1; "reset" first turns all off); the reply lists them
)";
}

// Used when --data is absent; UserDataHome supplies the base folder.
std::string DefaultDataFolder() { return JoinPath(UserDataHome(), "vlm-server"); }

}  // namespace vlm::server

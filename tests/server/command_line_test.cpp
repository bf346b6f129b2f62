// The command line of vlm-server.
#include <gtest/gtest.h>

#include "server/server_command_line.h"

namespace vlm::server {
namespace {

// Runs the parser and checks its two outputs agree: a result must come with an empty error, and a
// refusal must fill the error, which is then printed. The optional goes back so each test can
// ASSERT on it before reading the command.
std::optional<ServerCommandLine> Parse(std::vector<std::string> args) {
    std::string error;
    auto parsed = ParseServerCommandLine(args, error);
    EXPECT_EQ(parsed.has_value(), error.empty()) << error;
    return parsed;
}

// With no arguments the parser still picks serving. Every limit falls back to its named default
// constant, and the data folder falls back to DefaultDataFolder().
TEST(CommandLineTest, ServingOptionsAndDefaults) {
    const auto defaults = Parse({});
    ASSERT_TRUE(defaults);
    // std::get throws if the parser chose another command, so a wrong alternative fails the test
    // instead of being read.
    const auto& serve = std::get<ServeCommand>(defaults->command);
    EXPECT_EQ(serve.listen, "127.0.0.1");
    EXPECT_EQ(serve.port, 8780);
    EXPECT_EQ(serve.webPort, 8781);
    EXPECT_FALSE(serve.webRoot.has_value());
    EXPECT_EQ(serve.keepAliveSeconds, kDefaultKeepAliveSeconds);
    EXPECT_EQ(serve.headSeconds, kDefaultHeadSeconds);
    EXPECT_EQ(serve.maxConnections, kDefaultMaxConnections);
    EXPECT_EQ(serve.maxConnectionsPerAddress, kDefaultMaxConnectionsPerAddress);
    EXPECT_EQ(serve.partialDays, kDefaultPartialDays);
    EXPECT_EQ(defaults->dataFolder, DefaultDataFolder());

    // Every serving option at once. "--port 0" is a valid value here, unlike "70000" in the
    // refusals below.
    const auto given =
        Parse({"--data", "/srv/v", "--listen", "0.0.0.0", "--port", "0", "--web-port", "9000",
               "--web-root", "/srv/web", "--demo", "--delay-ms", "250", "--connection-close",
               "--keep-alive", "2", "--head-timeout", "3", "--max-connections", "50",
               "--max-per-address", "4", "--partial-days", "30"});
    ASSERT_TRUE(given);
    const auto& options = std::get<ServeCommand>(given->command);
    EXPECT_EQ(given->dataFolder, "/srv/v");
    EXPECT_EQ(options.listen, "0.0.0.0");
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.webPort, 9000);
    EXPECT_EQ(options.webRoot, "/srv/web");
    EXPECT_TRUE(options.demo);
    EXPECT_EQ(options.keepAliveSeconds, 2);
    EXPECT_EQ(options.headSeconds, 3);
    EXPECT_EQ(options.maxConnections, 50);
    EXPECT_EQ(options.maxConnectionsPerAddress, 4);
    EXPECT_EQ(options.partialDays, 30);
    // --delay-ms and --connection-close land in the nested switches, not among the top-level
    // serving fields.
    EXPECT_EQ(options.switches.delayMs, 250);
    EXPECT_TRUE(options.switches.connectionClose);
    // Without --cut-put-after the switch stays at -1.
    EXPECT_EQ(options.switches.cutPutAfter, -1);
}

// --listen takes a bare IPv6 address, a bracketed one, a bracketed one with a port, or IPv4 with a
// port. A port written there replaces the upload port; otherwise 8780 stays.
TEST(CommandLineTest, ListenTakesIpv6AndAPort) {
    const struct {
        std::vector<std::string> args;
        const char* listen;
        int port;
    } accepted[] = {
        {{"--listen", "::1"}, "::1", 8780},
        {{"--listen", "[::1]"}, "::1", 8780},
        {{"--listen", "[::1]:0"}, "::1", 0},
        {{"--listen", "[::]:9000", "--web-port", "9001"}, "::", 9000},
        {{"--listen", "127.0.0.1:8000"}, "127.0.0.1", 8000},
        {{"--listen", "[::1]", "--port", "0"}, "::1", 0},
    };
    for (const auto& c : accepted) {
        // Every row has at least two arguments, so args[1] exists and the trace names the failing
        // row.
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        const auto parsed = Parse(c.args);
        ASSERT_TRUE(parsed);
        const auto& serve = std::get<ServeCommand>(parsed->command);
        EXPECT_EQ(serve.listen, c.listen);
        EXPECT_EQ(serve.port, c.port);
    }
    // The refusals are an empty port after the colon, a port above 65535, an unclosed bracket, a
    // name inside brackets, text after the bracket, and an empty value. Each error must name
    // --listen.
    for (const char* refused : {"[::1]:", "[::1]:65536", "[::1", "[host]:80", "[::1]x", ""}) {
        SCOPED_TRACE(refused);
        std::string error;
        EXPECT_FALSE(ParseServerCommandLine({"--listen", refused}, error));
        EXPECT_NE(error.find("--listen"), std::string::npos) << error;
    }
    std::string error;
    // A port is refused when it is given twice. "[::1]" with "--port 0" above is accepted because
    // the bracketed address there carries no port.
    EXPECT_FALSE(ParseServerCommandLine({"--listen", "[::1]:80", "--port", "81"}, error));
    EXPECT_EQ(error, "--listen gives the upload port already; leave out --port");
}

// --data may come before the subcommand name and still sets the data folder. Without --quota,
// add-user takes kDefaultQuota.
TEST(CommandLineTest, AdminCommands) {
    const auto user = Parse({"--data", "/d", "add-user", "bob", "--quota", "5000"});
    ASSERT_TRUE(user);
    const auto& addUser = std::get<AddUserCommand>(user->command);
    EXPECT_EQ(addUser.login, "bob");
    EXPECT_EQ(addUser.quota, 5000);
    EXPECT_EQ(std::get<AddUserCommand>(Parse({"add-user", "bob"})->command).quota, kDefaultQuota);

    const auto folder = Parse({"add-folder", "bob", "My Files\\Work", "--right", "view"});
    ASSERT_TRUE(folder);
    const auto& addFolder = std::get<AddFolderCommand>(folder->command);
    // The folder path is stored as given, backslash included.
    EXPECT_EQ(addFolder.path, "My Files\\Work");
    EXPECT_EQ(addFolder.access, FolderAccess::kView);

    const auto list = Parse({"--data", "/d", "partials"});
    ASSERT_TRUE(list);
    // Without --remove-older-than the partials command only lists. "0" is a real value, kept apart
    // from absent.
    EXPECT_FALSE(std::get<PartialsCommand>(list->command).removeOlderThanDays.has_value());
    const auto remove = Parse({"partials", "--remove-older-than", "0"});
    ASSERT_TRUE(remove);
    EXPECT_EQ(std::get<PartialsCommand>(remove->command).removeOlderThanDays, 0);
}

TEST(CommandLineTest, MistakesAreRefusedWithAReason) {
    // The cases cover a missing value, a value out of range, a non-number, an unknown option,
    // missing or extra positionals, an option that belongs to another command, limits at or past
    // their bounds, and "serve" as a name. Serving has no subcommand name of its own.
    const std::vector<std::vector<std::string>> wrong = {
        {"--port"},
        {"--port", "70000"},
        {"--port", "http"},
        {"--frobnicate"},
        {"add-user"},
        {"add-user", "bob", "pw", "extra"},
        {"add-user", "bob", "--quota", "lots"},
        {"add-user", "bob", "--port", "1"},
        {"add-folder", "bob", "X", "--right", "write"},
        {"--quota", "5"},
        {"--cut-put-after", "x"},
        {"--keep-alive", "0"},
        {"--head-timeout", "0"},
        {"--head-timeout", "601"},
        {"--max-connections", "401"},
        {"--max-per-address", "none"},
        {"--partial-days", "0"},
        {"partials", "extra"},
        {"partials", "--remove-older-than", "old"},
        {"--remove-older-than", "3"},
        {"partials", "--partial-days", "3"},
        {"check", "extra"},
        {"--repair"},
        {"partials", "--repair"},
        {"add-user", "bob", "--keep-alive", "5"},
        {"serve"},
    };
    for (const auto& args : wrong) {
        std::string error;
        // The first argument is printed to tell the failing case apart.
        EXPECT_FALSE(ParseServerCommandLine(args, error).has_value()) << args.front();
        EXPECT_FALSE(error.empty());
    }
    // --help is a command of its own, not an error.
    EXPECT_TRUE(std::holds_alternative<HelpCommand>(Parse({"--help"})->command));
}

// A password in the arguments is in every user's process list: the older form is refused and
// says where the password goes.
TEST(CommandLineTest, AddUserRefusesAPasswordArgument) {
    std::string error;
    EXPECT_FALSE(ParseServerCommandLine({"add-user", "bob", "secret"}, error).has_value());
    EXPECT_NE(error.find("password on standard input"), std::string::npos) << error;
}

}  // namespace
}  // namespace vlm::server

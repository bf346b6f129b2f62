// vlm-server: the reference upload server and web host.
#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "server/admin_commands.h"
#include "server/server_command_line.h"
#include "server/server_runner.h"
#include "server/store/open_store.h"

namespace {

// Exit status for a command line that cannot be parsed, apart from 1 for failures while running
// and 0 for success.
constexpr int kUsageError = 2;

int Run(const vlm::server::ServerCommandLine& commandLine) {
    using namespace vlm::server;
    // Help and serve both return before OpenStore below, so neither of them opens a store here.
    if (std::holds_alternative<HelpCommand>(commandLine.command)) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (const auto* serve = std::get_if<ServeCommand>(&commandLine.command)) {
        return RunServer(commandLine.dataFolder, commandLine.database, *serve);
    }
    // Null for every command other than an import, which picks the folder claim passed to
    // OpenStore.
    const auto* import = std::get_if<ImportSqliteCommand>(&commandLine.command);
    // The target of an import becomes the folder's owner only once the copy is made.
    const auto store = OpenStore(commandLine.dataFolder, commandLine.database,
                                 import ? FolderClaim::kAfterImport : FolderClaim::kTake);
    if (import) return RunImportSqlite(*store, *import);
    if (const auto* addUser = std::get_if<AddUserCommand>(&commandLine.command)) {
        return RunAddUser(*store, *addUser);
    }
    if (const auto* check = std::get_if<CheckCommand>(&commandLine.command)) {
        return RunCheck(*store, *check);
    }
    if (const auto* partials = std::get_if<PartialsCommand>(&commandLine.command)) {
        return RunPartials(*store, *partials);
    }
    // The earlier checks leave only AddFolderCommand; for any other alternative, std::get would
    // throw bad_variant_access, which main reports with exit status 1.
    return RunAddFolder(*store, std::get<AddFolderCommand>(commandLine.command));
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto commandLine =
        vlm::server::ParseServerCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!commandLine) {
        std::fprintf(stderr, "vlm-server: %s (see vlm-server --help)\n", error.c_str());
        return kUsageError;
    }
    // A std::exception from any command, including one from OpenStore, is printed to stderr and
    // ends the program with status 1.
    try {
        return Run(*commandLine);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vlm-server: %s\n", e.what());
        return 1;
    }
}

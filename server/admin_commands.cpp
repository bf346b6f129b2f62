/*
 * Carries out the server's administrative commands against a ServerStore: adding accounts and
 * folder paths, listing and pruning partial copies of interrupted uploads, checking recorded
 * figures, copying a SQLite store in, and adding the demo account. Each Run function checks its
 * input, calls the store, prints one line per change to standard output and returns the process
 * exit status; Fail sends the reason to standard error and yields 1. EnsureFolderPath serves both
 * add-folder and the demo setup, which differ only in whether an existing last folder's right is
 * replaced and in where reports go: standard output or the log.
 */
#include "server/admin_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/path_util.h"
#include "platform/terminal_text.h"
#include "server/base/server_log.h"
#include "server/password_entry.h"
#include "server/service/name_rules.h"
#include "server/store/data_folder.h"
#include "server/store/sqlite_database.h"
#include "server/store/store_schema.h"

namespace vlm::server {
namespace {

constexpr char kDemoLogin[] = "demo";
constexpr char kDemoPassword[] = "demo";
constexpr int64_t kDemoQuota = 100 * 1024 * 1024;

struct DemoFolder {
    const char* path;
    FolderAccess access;
};
// Order matters: "My Files\Private" comes before "My Files\Private\Deep", so it is made with right
// none. The other order would first make it own as Deep's parent, and with setExisting false it
// would stay own.
constexpr DemoFolder kDemoFolders[] = {
    {"My Files", FolderAccess::kOwn},
    {"My Files\\Work", FolderAccess::kOwn},
    {"My Files\\Shared", FolderAccess::kView},
    {"My Files\\Private", FolderAccess::kNone},
    {"My Files\\Private\\Deep", FolderAccess::kOwn},
};

// Out-of-range enum values fall through the switch and are shown as "none".
const char* AccessName(FolderAccess access) {
    switch (access) {
        case FolderAccess::kOwn:
            return "own";
        case FolderAccess::kView:
            return "view";
        case FolderAccess::kNone:
            return "none";
    }
    return "none";
}

// Splits on every backslash and keeps empty steps, so "My Files\Work" gives {"My Files", "Work"},
// "a\\b" gives {"a", "", "b"} and "" gives {""}. FolderNameProblem then decides about empty steps.
// On the last step, end is npos and substr takes the rest.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> steps;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('\\', start);
        steps.push_back(path.substr(start, end - start));
        if (end == std::string::npos) return steps;
        start = end + 1;
    }
}

using Reporter = std::function<void(const std::string&)>;

void PrintLine(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Returns 1 so that callers can write "return Fail(...)" as their exit status.
int Fail(const std::string& message) {
    std::fprintf(stderr, "vlm-server: %s\n", message.c_str());
    return 1;
}

// Makes every folder of the path exist: parents as own, the last one with `access`. An existing
// last folder gets `access` only with `setExisting`. Reports what changed. False after printing
// the reason.
bool EnsureFolderPath(ServerStore& store, const std::string& login, const std::string& path,
                      FolderAccess access, bool setExisting, const Reporter& report) {
    // Names are checked one step at a time. Folders already made for earlier steps stay when a
    // later step is refused.
    const auto steps = SplitPath(path);
    int64_t parentId = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (const auto problem = FolderNameProblem(steps[i])) {
            Fail("folder path '" + path + "': " + *problem);
            return false;
        }
        // Only a newly made parent gets own; an existing parent keeps whatever right it has.
        const bool last = i + 1 == steps.size();
        const auto child =
            store.EnsureChildFolder(login, parentId, steps[i], last ? access : FolderAccess::kOwn);
        const std::string shown =
            login + ": '" + steps[i] + "' (id " + std::to_string(child.folder.id) + ")";
        // A created folder is reported with the right the store gives back. An existing last
        // folder changes only with setExisting and a different right; an equal right prints
        // nothing.
        if (child.created) {
            report("added folder " + shown + ", right " + AccessName(child.folder.access));
        } else if (last && setExisting && child.folder.access != access) {
            store.SetFolderAccess(child.folder.id, access);
            report("folder " + shown + " now has right " + AccessName(access));
        }
        // The next step is looked up under this folder, starting from parent id 0 for the first
        // step.
        parentId = child.folder.id;
    }
    return true;
}

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;

std::string UtcTime(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

}  // namespace

// The cut-off is now − days·86400 + 1. With now = 1,000,000 and one day it is 913,601, so a copy
// changed at 913,600, exactly a day ago, is old, and one changed at 913,601 is kept. Without the
// option the cut-off is 0 and nothing is old.
int RunPartials(ServerStore& store, const PartialsCommand& command) {
    const int64_t changedBefore =
        command.removeOlderThanDays
            ? CurrentClock().NowSeconds() - *command.removeOlderThanDays * kSecondsPerDay + 1
            : 0;
    int removed = 0;
    for (const auto& copy : store.PartialCopies()) {
        const bool old = command.removeOlderThanDays && copy.file.changedAt < changedBefore;
        // When the store does not remove the copy, it is neither counted nor printed.
        if (old && !store.RemovePartialCopy(copy.file.id, changedBefore)) continue;
        removed += old ? 1 : 0;
        // Every copy is printed, kept or removed. The name is escaped because it may hold control
        // characters.
        PrintLine(std::string(old ? "removed " : "") + copy.login + " folder " +
                  std::to_string(copy.file.folderId) + " " + std::to_string(copy.file.size) +
                  " bytes changed " + UtcTime(copy.file.changedAt) + " UTC " +
                  EscapeForTerminal(copy.file.name));
    }
    if (command.removeOlderThanDays) {
        PrintLine("removed " + std::to_string(removed) + " partial copies");
    }
    return 0;
}

int RunCheck(ServerStore& store, const CheckCommand& command) {
    const auto check = store.CheckFigures(command.repair);
    for (const auto& difference : check.differences) {
        PrintLine(DescribeDifference(difference) + (command.repair ? "; set right" : ""));
    }
    PrintLine("checked " + std::to_string(check.accounts) + " accounts and " +
              std::to_string(check.folders) +
              " folders: " + std::to_string(check.differences.size()) + " differ" +
              (command.repair && !check.differences.empty() ? ", set right" : ""));
    // The status is 1 whenever differences were found, even after repair, so scripts can see that
    // something was wrong.
    return check.differences.empty() ? 0 : 1;
}

int RunAddUser(ServerStore& store, const AddUserCommand& command) {
    // The login is checked before the password is read, so a bad login fails without a prompt.
    if (const auto problem = LoginProblem(command.login)) return Fail(*problem);
    std::string problem;
    const auto password = ReadNewPassword(command.login, problem);
    if (!password) return Fail(problem);
    // The result tells "added" from "updated" in the printed line.
    const bool added = store.PutAccount(command.login, *password, command.quota, true);
    PrintLine(std::string(added ? "added" : "updated") + " account " + command.login + ", quota " +
              std::to_string(command.quota) + " bytes");
    return 0;
}

int RunAddFolder(ServerStore& store, const AddFolderCommand& command) {
    // setExisting is true below, so the given right replaces an existing last folder's right.
    if (!store.FindAccount(command.login)) return Fail("no account " + command.login);
    return EnsureFolderPath(store, command.login, command.path, command.access, true, PrintLine)
               ? 0
               : 1;
}

int RunImportSqlite(ServerStore& store, const ImportSqliteCommand& command) {
    const std::string database = JoinPath(command.from, kSqliteDatabaseFile);
    // The errno in the message is the one access just set.
    if (::access(database.c_str(), R_OK) != 0) {
        return Fail("no SQLite store to copy in " + command.from + " (" + database + ": " +
                    std::strerror(errno) + ")");
    }
    // Held to the end: no server of the SQLite store starts meanwhile.
    const UniqueFd sqliteLock = TryLockSqliteFolder(command.from);
    if (!sqliteLock.Valid()) {
        return Fail("a vlm-server serves " + command.from + "; stop it before moving its store");
    }
    if (const int64_t live = store.Claims().LiveServers(); live > 0) {
        // The message counts the servers, e.g. live = 2 gives "2 vlm-servers serve the target
        // database; ...".
        return Fail((live == 1 ? std::string("a vlm-server serves")
                               : std::to_string(live) + " vlm-servers serve") +
                    " the target database; stop its servers before the import");
    }
    SqliteDatabase source(database, JoinPath(command.from, kSqliteClaimsFile));
    CreateOrUpgradeSchema(source);
    const StoreCounts counts = store.CopyFrom(source, command.from);
    PrintLine("copied from " + command.from + ": " + std::to_string(counts.accounts) +
              " accounts, " + std::to_string(counts.folders) + " folders, " +
              std::to_string(counts.files) + " files, " + std::to_string(counts.partials) +
              " partial copies, " + std::to_string(counts.logLines) + " log lines, " +
              std::to_string(counts.bytes) + " bytes; the counts match");
    return 0;
}

// With setExisting false, a right an administrator changed on a demo folder is kept on later
// --demo starts. A refused folder path still goes to standard error through Fail, and its result
// is ignored.
void AddDemoAccount(ServerStore& store) {
    // Standard output carries only the "listening" line while serving; this goes to the log.
    if (store.PutAccount(kDemoLogin, kDemoPassword, kDemoQuota, false)) {
        LogLine(std::string("added account ") + kDemoLogin);
    }
    for (const auto& folder : kDemoFolders) {
        EnsureFolderPath(store, kDemoLogin, folder.path, folder.access, false, LogLine);
    }
}

}  // namespace vlm::server

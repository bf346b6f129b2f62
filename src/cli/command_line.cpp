/*
 * Turns vlmupload's argument list into a CommandLine or a UsageError, and holds the usage text.
 * ParseCommandLine walks the arguments once. The first word that is no option picks a CommandForm
 * from the Commands table, and later such words become operands, or --files names. Valued options
 * go through SetValuedOption to a Take helper that checks the value and stores it in a field of
 * the line, while flags set booleans. Once the walk ends, FinishCommand checks the operand count,
 * the options that belong to one command and the login, then places the operands into their
 * fields.
 */
#include "cli/command_line.h"

#include <array>
#include <cstdlib>

#include "platform/net/proxy_settings.h"
#include "platform/terminal_text.h"
#include "ui_logic/simultaneous_transfers_logic.h"
#include "ui_logic/speed_limit_logic.h"
#include "worker/transfer_worker.h"

namespace vlm::cli {

// The option names, ranges and defaults written here are the ones IsValuedOption, IsFlag,
// SetValuedOption and the Take helpers check, so a change on one side needs the same change on the
// other.
const char kUsageText[] =
    "Usage: vlmupload [--server ADDRESS] [--web-host ADDRESS] [--ca-file FILE] [--domain NAME]\n"
    "                 [--login ID] [--password-stdin] [--retry N] [--log FILE] [--quiet]\n"
    "                 [--proxy URL | --no-proxy] [--verbose] [--json] [--version]\n"
    "                 COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  verify                      verify the login; exit 0 when the server accepts it\n"
    "  folders [--paths]           print the destination folders you may see, one per line:\n"
    "                              two spaces of indent per depth, the name, a TAB, and the\n"
    "                              folder's id (or VIEW for a view-only folder); with --paths\n"
    "                              each folder's path as DEST takes it\n"
    "  files DEST                  print the stored files of the destination folder DEST, one\n"
    "                              per line: the name, a TAB, the size in bytes, a TAB, and the\n"
    "                              file's id\n"
    "  upload LOCAL_FOLDER DEST [--files NAME...] [--no-subfolders] [--dry-run]\n"
    "                           [--transfers N] [--limit-rate RATE]\n"
    "                              upload the folder (or the named files in it) to DEST; the\n"
    "                              upload goes into DEST itself when its name is the local\n"
    "                              folder's name, else into DEST's subfolder of that name, which\n"
    "                              is created when missing\n"
    "  download FILE LOCAL_PATH    fetch a stored file to LOCAL_PATH, whole or not at all;\n"
    "                              FILE is its id (digits) or its path (DEST\\NAME); into a\n"
    "                              folder LOCAL_PATH under the stored name\n"
    "  version                     print the newest release announced by the web host\n"
    "  help-file PATH              fetch the help file to PATH\n"
    "\n"
    "DEST is a destination folder's path as folders shows it, the names from the top down\n"
    "joined by backslashes (My Files\\Work), or the service's path, which writes MyFiles for\n"
    "the first top-level folder (MyFiles\\Work); case matters. A leading backslash\n"
    "(\\My Files\\Work) takes the first form only. A DEST that could mean two folders is\n"
    "refused; folders --paths prints the path that names each alone.\n"
    "\n"
    "Options:\n"
    "  --server ADDRESS            upload server, [https://|http://]HOST[:PORT] (default from\n"
    "                              deployment.ini, VELLUMOR_SERVER); https:// encrypts; an\n"
    "                              IPv6 HOST in brackets, [::1]:8780, or bare without a port\n"
    "  --web-host ADDRESS          web host, the same form (deployment.ini, VELLUMOR_WEB_HOST)\n"
    "  --ca-file FILE              a certificate authority (PEM) trusted for https:// besides\n"
    "                              the system's (deployment.ini CaFile, VELLUMOR_CA_FILE)\n"
    "  --domain NAME               service name in messages (deployment.ini, VELLUMOR_DOMAIN)\n"
    "  --proxy URL                 connect through the HTTP proxy [http://][USER@]HOST[:PORT]\n"
    "                              (port 1080 if none); default: deployment.ini Proxy,\n"
    "                              VELLUMOR_PROXY, else https_proxy, http_proxy, all_proxy\n"
    "                              and no_proxy, else the desktop's proxy settings. A USER's\n"
    "                              password comes from the keyring, VELLUMOR_PROXY_PASSWORD\n"
    "                              or the terminal\n"
    "  --no-proxy                  connect directly, whatever the proxy settings say\n"
    "  --login ID                  login id (needed by verify, folders, files, upload,\n"
    "                              download)\n"
    "  --password-stdin            read the password from the first line of standard input;\n"
    "                              otherwise it is taken from VELLUMOR_PASSWORD\n"
    "  --retry N                   retry a failed connection up to N times (default 0)\n"
    "  --log FILE                  the upload's results log (default: the data folder's\n"
    "                              UploadManager-Results.txt)\n"
    "  --quiet                     no status lines, only errors\n"
    "  -v, --verbose               show each connection on standard error: the addresses\n"
    "                              tried and how each ended, the time to connect, and for\n"
    "                              https:// the TLS version and the certificate's subject\n"
    "  --version                   print vlmupload's version and the TLS library's, and exit\n"
    "  --json                      the outcome as one JSON object on standard output (counts,\n"
    "                              files that failed and why, the destination, the results\n"
    "                              log; for folders the tree); no status lines\n"
    "  --paths                     folders: print each folder's path as DEST takes it\n"
    "  --files NAME...             upload only these files of LOCAL_FOLDER\n"
    "  --no-subfolders             do not walk the subfolders of LOCAL_FOLDER\n"
    "  --dry-run                   ask the server about every file and print what the upload\n"
    "                              would do (new, update, resume at N bytes, matched, refused\n"
    "                              for quota); creates no folder, sends no file, writes no log\n"
    "  --transfers N               send N files at the same time, each on a connection of its\n"
    "                              own, 1 to 32; 1 sends them one after another (default:\n"
    "                              as many as make the upload faster, up to 32)\n"
    "  --limit-rate RATE           send at most RATE bytes per second, all transfers together;\n"
    "                              K, M and G count 1024, 1024K and 1024M: 500K, 1.5M;\n"
    "                              at least 1K, or 0 for no limit (the default)\n"
    "\n"
    "Exit status: 0 success, 1 refused or failed, 2 usage error.\n";

namespace {

// The count of names in `operands` is the exact number of operands FinishCommand accepts for the
// command, and the names make up its "needs" message.
struct CommandForm {
    const char* name;
    Command command;
    std::vector<const char*> operands;
};

// A function-local static, built once. ParseCommandLine keeps a pointer into it after the call,
// and CommandName searches it, so a Command with no entry here is named "help".
const std::array<CommandForm, 7>& Commands() {
    static const std::array<CommandForm, 7> commands{{
        {"verify", Command::kVerify, {}},
        {"folders", Command::kFolders, {}},
        {"files", Command::kFiles, {"DEST"}},
        {"upload", Command::kUpload, {"LOCAL_FOLDER", "DEST"}},
        {"download", Command::kDownload, {"FILE", "LOCAL_PATH"}},
        {"version", Command::kVersion, {}},
        {"help-file", Command::kHelpFile, {"PATH"}},
    }};
    return commands;
}

using Problem = std::optional<std::string>;

Problem NotEmpty(const std::string& option, const std::string& value) {
    if (value.empty()) return option + " needs a value";
    return std::nullopt;
}

// Control characters are refused before parsing, so the message below that echoes the value never
// sends one to the terminal.
Problem TakeAddress(const std::string& option, const std::string& value,
                    std::optional<std::string>& field) {
    if (HoldsControlCharacter(value)) return option + ": the address holds a control character";
    if (!ParseServiceAddress(value))
        return option + ": '" + value + "' is not [https://|http://]HOST[:PORT]";
    field = value;
    return std::nullopt;
}

// ParseProxyAddress yields either a parsed proxy or a problem string. Only the problem alternative
// is looked at, and the option's raw text is what gets stored.
Problem TakeProxy(const std::string& option, const std::string& value,
                  std::optional<std::string>& field) {
    const auto proxy = ParseProxyAddress(value);
    if (const auto* problem = std::get_if<std::string>(&proxy)) return option + ": " + *problem;
    field = value;
    return std::nullopt;
}

Problem TakeText(const std::string& option, const std::string& value,
                 std::optional<std::string>& field) {
    if (auto problem = NotEmpty(option, value)) return problem;
    field = value;
    return std::nullopt;
}

// A whole number from `low` to `high` (at most 4 digits), as typed.
Problem TakeCount(const std::string& option, const std::string& value, int low, int high,
                  int& field) {
    // At most four digits and nothing but digits rule out signs, spaces and overflow in strtol.
    // Anything else becomes -1, which is below every `low` passed here (0 or kMinTransfers). For
    // example "0012" gives 12, and "12345" gives -1, which is refused.
    const bool digits = !value.empty() && value.size() <= 4 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    const long count = digits ? std::strtol(value.c_str(), nullptr, 10) : -1;
    if (count < low || count > high) {
        return option + " needs a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not '" + value + "'";
    }
    field = static_cast<int>(count);
    return std::nullopt;
}

// A speed limit as SpeedFromText reads it.
Problem TakeSpeed(const std::string& option, const std::string& value, int64_t& field) {
    // SpeedFromText returns nothing for text it cannot read or for a rate outside its range. The
    // caller has already engaged `field`, but a failure here becomes a usage error, so that
    // default is never used.
    const std::optional<int64_t> speed = SpeedFromText(value);
    if (!speed) {
        return option + " needs bytes per second, with K, M or G for 1024, 1024K or 1024M " +
               "(500K, 1.5M), from 1K to 1024G, or 0 for no limit; not '" + value + "'";
    }
    field = *speed;
    return std::nullopt;
}

// The options that take a value; false when `name` is none of them.
bool IsValuedOption(const std::string& name) {
    // Each name listed here also needs a branch in SetValuedOption, because an unmatched one falls
    // through to its last line and is read as a retry count.
    for (const char* option : {"--server", "--web-host", "--ca-file", "--domain", "--proxy",
                               "--login", "--retry", "--log", "--transfers", "--limit-rate"})
        if (name == option) return true;
    return false;
}

bool IsFlag(const std::string& name) {
    // ParseCommandLine's final else-branch treats any flag it has not matched as --no-subfolders,
    // so a new flag here needs its own branch there.
    for (const char* option : {"--password-stdin", "--quiet", "--verbose", "--json", "--files",
                               "--no-subfolders", "--dry-run", "--no-proxy", "--paths"})
        if (name == option) return true;
    return false;
}

Problem SetValuedOption(CommandLine& line, const std::string& name, const std::string& value) {
    if (name == "--server") return TakeAddress(name, value, line.deployment.serverAddress);
    if (name == "--web-host") return TakeAddress(name, value, line.deployment.webHost);
    if (name == "--ca-file") return TakeText(name, value, line.deployment.caFile);
    if (name == "--domain") return TakeText(name, value, line.deployment.serviceDomain);
    if (name == "--proxy") return TakeProxy(name, value, line.deployment.proxy);
    if (name == "--login") return TakeText(name, value, line.loginId);
    if (name == "--log") return TakeText(name, value, line.logPath);
    // emplace() engages the optional before the value is checked. That alone makes --transfers and
    // --limit-rate count toward uploadOptionsGiven in ParseCommandLine.
    if (name == "--transfers")
        return TakeCount(name, value, kMinTransfers, kMaxTransfers, line.transfers.emplace());
    if (name == "--limit-rate") return TakeSpeed(name, value, line.speedLimit.emplace());
    // Only --retry reaches this line among the names IsValuedOption accepts.
    return TakeCount(name, value, 0, kMaxRetries, line.retries);
}

// A name of --files must stay inside LOCAL_FOLDER and fit the worker's name field whole: a cut
// name would open another file.
Problem FileNameProblem(const std::string& name) {
    // "." and ".." would name LOCAL_FOLDER itself or its parent. The length is compared in bytes,
    // as std::string::size counts them.
    if (name.empty() || name == "." || name == "..")
        return "--files: '" + name + "' is not a file name";
    if (name.find('/') != std::string::npos)
        return "--files takes names of files in LOCAL_FOLDER, not paths: '" + name + "'";
    if (name.size() > kMaxSelectedFileName)
        return "--files: a name is longer than " + std::to_string(kMaxSelectedFileName) + " bytes";
    return std::nullopt;
}

// A stored file's id (digits alone) or its path (a backslash before its name).
Problem StoredFileProblem(const std::string& file) {
    // The path form needs a backslash that is neither first nor last, so both the folder and the
    // name are non-empty. "MyFiles\report.doc" passes here. "\report.doc" and "MyFiles\" fall
    // through to the id check and fail it because they hold a backslash. An id is 1 to
    // kMaxServerFileId digits.
    const size_t slash = file.rfind('\\');
    if (slash != std::string::npos && slash > 0 && slash + 1 < file.size()) return std::nullopt;
    if (file.empty() || file.size() > kMaxServerFileId ||
        file.find_first_not_of("0123456789") != std::string::npos)
        return "FILE must be a stored file's id (a number of up to " +
               std::to_string(kMaxServerFileId) + " digits) or its path (MyFiles\\A\\NAME), not '" +
               file + "'";
    return std::nullopt;
}

// Places the operands of `form` and checks what belongs to the command alone.
Problem FinishCommand(CommandLine& line, const CommandForm& form,
                      const std::vector<std::string>& operands, bool uploadOptionsGiven,
                      bool filesGiven) {
    const std::string name = form.name;
    // Too few operands lists all of the command's operand names: two words after upload and none
    // given reads "upload needs LOCAL_FOLDER DEST". Too many names the first extra one.
    if (operands.size() < form.operands.size()) {
        std::string needed;
        for (const char* operand : form.operands) needed += std::string(" ") + operand;
        return name + " needs" + needed;
    }
    if (operands.size() > form.operands.size())
        return "too many arguments for " + name + ": '" + operands[form.operands.size()] + "'";
    // The caller sets uploadOptionsGiven for any of the five options, even one that leaves its
    // default value, such as --transfers given with a value.
    if (uploadOptionsGiven && form.command != Command::kUpload)
        return "--files, --no-subfolders, --dry-run, --transfers and --limit-rate belong to the "
               "upload command";
    if (line.paths && form.command != Command::kFolders)
        return "--paths belongs to the folders command";
    // --files given with no name after it, for example as the last argument, leaves line.files
    // empty.
    if (filesGiven && line.files.empty()) return "--files needs at least one file name";
    // Only the optional being engaged is tested here, since TakeText has already refused an empty
    // --login value.
    if (NeedsLogin(form.command) && !line.loginId) return name + " needs --login ID";

    // An empty operand, such as upload "" DEST, is refused for every command before any field is
    // set.
    for (const std::string& operand : operands)
        if (operand.empty()) return name + ": an empty argument";
    // Fields are filled only for the commands that take operands. The --files names are checked
    // after the upload operands have been placed.
    switch (form.command) {
        case Command::kUpload:
            line.localFolder = operands[0];
            line.destination = operands[1];
            for (const std::string& file : line.files)
                if (auto problem = FileNameProblem(file)) return problem;
            break;
        case Command::kDownload:
            // The FILE operand is checked before it is stored, so an error leaves fileId unset.
            if (auto problem = StoredFileProblem(operands[0])) return problem;
            line.fileId = operands[0];
            line.targetPath = operands[1];
            break;
        case Command::kHelpFile:
            line.targetPath = operands[0];
            break;
        case Command::kFiles:
            line.destination = operands[0];
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace

// Linear search of the seven-entry table. The Commands with no entry, such as kProgramVersion or
// the default, get "help".
std::string CommandName(Command command) {
    for (const CommandForm& form : Commands())
        if (form.command == command) return form.name;
    return "help";
}

// This list matches the usage text's "needed by" list for --login, and FinishCommand enforces it.
bool NeedsLogin(Command command) {
    return command == Command::kVerify || command == Command::kFolders ||
           command == Command::kFiles || command == Command::kUpload ||
           command == Command::kDownload;
}

// Options may come before or after the command word, because each argument is classed on its own.
// Help and --version return at once, so arguments after them go unchecked.
std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    const CommandForm* form = nullptr;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    bool takingFiles = false;  // after --files, operands are file names
    bool filesGiven = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" alone is an operand, as everything after "--" is.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (!form) {
                for (const CommandForm& candidate : Commands())
                    if (arg == candidate.name) form = &candidate;
                // The first non-option word must be a command name, or parsing stops at once.
                if (!form) return UsageError{"unknown command '" + arg + "'"};
            } else {
                (takingFiles ? line.files : operands).push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A default CommandLine stands for help. Nothing before or after this argument is checked
        // further.
        if (arg == "-h" || arg == "--help") return CommandLine{};
        // -v is the only short option taken. Another one, such as -q, fails below as an unknown
        // option.
        if (arg == "-v") {
            line.verbose = true;
            continue;
        }
        if (arg == "--version") {
            CommandLine version;
            version.command = Command::kProgramVersion;
            return version;
        }

        // "--retry=3" splits into the name "--retry" and the value "3". "--retry=" gives an empty
        // inline value, which is passed on as is and refused by TakeCount.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::optional<std::string> inlineValue =
            equals == std::string::npos ? std::nullopt
                                        : std::optional<std::string>(arg.substr(equals + 1));
        if (IsValuedOption(name)) {
            if (!inlineValue && i + 1 >= args.size())
                return UsageError{"option " + name + " needs a value"};
            // Without "=", the next argument is taken as the value even when it starts with a
            // dash, so "--log --quiet" logs to a file named --quiet.
            const std::string value = inlineValue ? *inlineValue : args[++i];
            if (auto problem = SetValuedOption(line, name, value)) return UsageError{*problem};
            continue;
        }
        if (!IsFlag(name)) return UsageError{"unknown option " + name};
        // A flag written with "=" is refused rather than having the value ignored.
        if (inlineValue) return UsageError{"option " + name + " takes no value"};
        if (name == "--password-stdin") {
            line.passwordFromStdin = true;
        } else if (name == "--quiet") {
            line.quiet = true;
        } else if (name == "--json") {
            line.json = true;
        } else if (name == "--verbose") {
            line.verbose = true;
        } else if (name == "--dry-run") {
            line.dryRun = true;
        } else if (name == "--no-proxy") {
            // --no-proxy and --proxy write the same field, so whichever comes last wins.
            line.deployment.proxy = kNoProxySetting;
        } else if (name == "--paths") {
            line.paths = true;
        } else if (name == "--files") {
            takingFiles = filesGiven = true;
        } else {
            line.includeSubfolders = false;
        }
    }

    if (!form) return UsageError{"no command given"};
    line.command = form->command;
    // The two optionals count as given as soon as SetValuedOption has engaged them, whatever their
    // value.
    const bool uploadOptionsGiven =
        filesGiven || !line.includeSubfolders || line.dryRun || line.transfers || line.speedLimit;
    if (auto problem = FinishCommand(line, *form, operands, uploadOptionsGiven, filesGiven))
        return UsageError{*problem};
    return line;
}

}  // namespace vlm::cli

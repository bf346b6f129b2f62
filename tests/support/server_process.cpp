/*
 * Runs the vlm-server executable as a child process for tests and reads its data folder directly.
 * The constructor prepares accounts and folders by running the executable's add-user and
 * add-folder commands on the same data folder, then Start launches the server with port 0 and
 * reads the first line of its standard output to learn the upload and web ports. Stop, Crash and
 * the destructor end the child, and Restart starts it again with the saved extra arguments. The
 * query methods open the store afresh on each call and walk its folder tree along
 * backslash-separated paths.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "server/store/open_store.h"
#include "support/file_bytes.h"
#include "support/raw_http_connection.h"
#include "support/wait_for.h"

// Passed to posix_spawn, so every child inherits this process's current environment.
extern char** environ;

namespace vlm::test {
namespace {

// Far longer than a start or a stop takes, even on a loaded machine.
constexpr int kStartLimitMs = 30000;
constexpr auto kStopLimit = std::chrono::seconds(30);

// Starts vlm-server with `args`. Standard input comes from `stdinFd` when it is not -1;
// standard output goes to `stdoutFd`, or to the log when it is -1; standard error always to the
// log.
pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd,
            const std::string& logPath) {
    // argv[0] is the executable path, followed by the arguments.
    std::vector<std::string> argvText{VLM_SERVER_EXECUTABLE};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into argvText, which must outlive the posix_spawn call below.
    for (auto& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without stdinFd, the child inherits standard input.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    // Append mode lets every command run and server start add to one log.
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    } else {
        // File actions run in order, so descriptor 2 is already open on the log when it is copied
        // onto 1.
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, so that number goes to
    // strerror below.
    const int error =
        posix_spawn(&pid, VLM_SERVER_EXECUTABLE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error(std::string("server process: cannot start " +
                                             std::string(VLM_SERVER_EXECUTABLE) + ": ") +
                                 std::strerror(error));
    }
    return pid;
}

// A death by signal maps to -1, so a killed child never reads as a clean 0.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The first line written to `fd`, or what came before the time ran out or the pipe closed.
std::string ReadLine(int fd) {
    std::string line;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
    // A single read may bring more than one line; all of it is returned.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        // Each poll waits only for what is left of the deadline; a timeout or a poll error ends
        // the loop.
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Zero means the child closed its output, for example by exiting.
        if (got <= 0) break;
        line.append(buffer, static_cast<size_t>(got));
    }
    return line;
}

// The port of "key=ADDR:PORT" in the listening line; 0 when it isn't there.
uint16_t PortAfter(const std::string& line, const std::string& key) {
    const size_t at = line.find(key + "=");
    if (at == std::string::npos) return 0;
    const size_t end = line.find_first_of(" \n", at);
    const size_t colon = line.rfind(':', end);
    // A colon before the key belongs to an earlier field, so the key has no port.
    if (colon == std::string::npos || colon < at) return 0;
    return static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> steps;
    std::stringstream stream(path);
    // "A\B" gives {"A", "B"}; an empty path gives no steps, so FindFolderId returns parent 0.
    for (std::string step; std::getline(stream, step, '\\');) steps.push_back(step);
    return steps;
}

std::optional<int64_t> FindFolderId(server::ServerStore& store, const std::string& account,
                                    const std::string& path) {
    const auto tree = store.FolderTree(account);
    // Top-level entries are matched against parent id 0.
    int64_t parent = 0;
    for (const auto& step : SplitPath(path)) {
        const auto found = std::find_if(tree.begin(), tree.end(), [&](const auto& entry) {
            // Each step takes the first entry with that parent and name.
            return entry.folder.parentId == parent && entry.folder.name == step;
        });
        if (found == tree.end()) return std::nullopt;
        parent = found->folder.id;
    }
    return parent;
}

std::optional<server::StoredFile> FindFile(server::ServerStore& store, const std::string& account,
                                           const std::string& folderPath, const std::string& name,
                                           server::FileState state, std::string* bytes) {
    const auto folder = FindFolderId(store, account, folderPath);
    if (!folder) return std::nullopt;
    auto file = store.FindFile(*folder, name, state);
    // The blob is read only when the caller asks for bytes.
    if (file && bytes) {
        *bytes = ReadFileBytes(store.Blobs().PathOf(file->blob));
    }
    return file;
}

}  // namespace

ServerProcess::ServerProcess(const ServerProcessOptions& options) : ServerProcess(options, "") {}

ServerProcess::ServerProcess(const ServerProcessOptions& options, const std::string& dataFolder)
    : dataFolder_(dataFolder.empty() ? root_ / "data" : dataFolder),
      webRoot_(root_ / "web"),
      logPath_(root_ / "server.log"),
      extraArgs_(options.extraArgs),
      database_(options.database) {
    try {
        // filesystem_error derives from std::runtime_error, so a failure here is caught below too.
        std::filesystem::create_directory(webRoot_);
        for (const auto& account : options.accounts) {
            std::vector<std::string> args{"add-user", account.id};
            if (account.quota) {
                args.insert(args.end(), {"--quota", std::to_string(*account.quota)});
            }
            // The password and a newline reach the command on standard input.
            if (RunCommand(args, account.password + "\n") != 0) {
                throw std::runtime_error("add-user " + account.id);
            }
        }
        for (const auto& folder : options.folders) {
            if (RunCommand({"add-folder", folder.account, folder.path, "--right", folder.right}) !=
                0) {
                throw std::runtime_error("add-folder " + folder.path);
            }
        }
        Start(options.extraArgs);
    } catch (const std::runtime_error& error) {
        // The log is read and any child that Start spawned is stopped before rethrowing, so the
        // error carries the server's own account.
        const std::string log = Log();
        Stop();
        throw std::runtime_error(std::string("server process: ") + error.what() +
                                 "\nserver log:\n" + log);
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ >= 0) {
        // A nonzero status includes -1, for a death by signal or a kill after SIGTERM was ignored.
        if (const int status = Stop(); status != 0) {
            // A crash or a sanitizer report shows here rather than vanishing with the folder.
            std::fprintf(stderr, "vlm-server exited with status %d; its log:\n%s\n", status,
                         Log().c_str());
        }
    }
}

void ServerProcess::Start(const std::vector<std::string>& extraArgs) {
    // Port 0 lets the system pick free ports, which the listening line then reports.
    std::vector<std::string> args{"--data",     dataFolder_, "--listen",      "127.0.0.1",
                                  "--port",     "0",         "--web-port",    "0",
                                  "--web-root", webRoot_,    "--test-control"};
    if (database_) args.insert(args.end(), {"--database", *database_});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child, apart from the copy placed on its standard
    // output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    try {
        pid_ = Spawn(args, -1, pipeFds[1], logPath_);
    } catch (...) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw;
    }
    ::close(pipeFds[1]);
    // The parent's write end is already closed, so a server that exits without writing gives end
    // of file at once instead of waiting out the limit.
    const std::string line = ReadLine(pipeFds[0]);
    ::close(pipeFds[0]);
    uploadPort_ = PortAfter(line, "upload");
    webPort_ = PortAfter(line, "web");
    // A bad line throws with pid_ still set, so the constructor's Stop ends the child.
    if (line.rfind("vlm-server listening ", 0) != 0 || uploadPort_ == 0 || webPort_ == 0) {
        throw std::runtime_error("vlm-server did not report its ports; it wrote: " + line);
    }
}

std::string ServerProcess::Log() const { return ReadFileBytes(logPath_); }

void ServerProcess::PutWebFile(const std::string& name, const std::string& bytes) const {
    // trunc replaces any earlier file of that name.
    std::ofstream file(webRoot_ + "/" + name, std::ios::binary | std::ios::trunc);
    file << bytes;
    // The stream is checked after writing, so a failure to open or to write both throw.
    if (!file) throw std::runtime_error("server process: cannot write web file " + name);
}

std::string ServerProcess::Program() { return VLM_SERVER_EXECUTABLE; }

int ServerProcess::RunCommand(const std::vector<std::string>& args,
                              const std::string& input) const {
    std::vector<std::string> full{"--data", dataFolder_};
    if (database_) full.insert(full.end(), {"--database", *database_});
    full.insert(full.end(), args.begin(), args.end());
    // The input is a line or two: it waits in the pipe for the command, which may not read it.
    int inputFds[2];
    if (::pipe2(inputFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    // A partial write counts as a failure.
    const bool written =
        ::write(inputFds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(inputFds[1]);
    pid_t pid = -1;
    try {
        if (!written) throw std::runtime_error("server process: cannot pass the command's input");
        pid = Spawn(full, inputFds[0], -1, logPath_);
    } catch (...) {
        ::close(inputFds[0]);
        throw;
    }
    ::close(inputFds[0]);
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitStatus(status);
}

bool ServerProcess::SetSwitches(const std::string& query) const {
    // Each call opens a fresh connection to the upload port; the path is served because Start
    // passes --test-control.
    RawHttpConnection connection(uploadPort_);
    if (!connection.Send("GET /vlm-test/switches?" + query +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
        return false;
    }
    const auto reply = connection.ReadReply();
    // True only for a 200 reply; a timeout or a broken connection gives false.
    return reply && reply->status == 200;
}

std::optional<std::string> ServerProcess::StoredFile(const std::string& account,
                                                     const std::string& folderPath,
                                                     const std::string& name) const {
    std::string bytes;
    // Only files in the kStored state count, and their bytes come from the blob store.
    if (!FindFile(*OpenStore(), account, folderPath, name, server::FileState::kStored, &bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<int64_t> ServerProcess::PartialCopySize(const std::string& account,
                                                      const std::string& folderPath,
                                                      const std::string& name) const {
    const auto file =
        FindFile(*OpenStore(), account, folderPath, name, server::FileState::kPartial, nullptr);
    // Only kPartial files count, and the size recorded in the store is returned.
    return file ? std::optional<int64_t>(file->size) : std::nullopt;
}

std::optional<int64_t> ServerProcess::StoredFileId(const std::string& account,
                                                   const std::string& folderPath,
                                                   const std::string& name) const {
    const auto file =
        FindFile(*OpenStore(), account, folderPath, name, server::FileState::kStored, nullptr);
    return file ? std::optional<int64_t>(file->id) : std::nullopt;
}

std::optional<int64_t> ServerProcess::FolderId(const std::string& account,
                                               const std::string& folderPath) const {
    return FindFolderId(*OpenStore(), account, folderPath);
}

std::vector<std::string> ServerProcess::AccountLog(const std::string& account) const {
    return OpenStore()->AccountLog(account);
}

std::unique_ptr<server::ServerStore> ServerProcess::OpenStore() const {
    // A new store is opened on each call and owned by the caller, so every query sees the data as
    // it is now.
    return server::OpenStore(dataFolder_, database_);
}

void ServerProcess::Crash() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void ServerProcess::Restart() { Start(extraArgs_); }

int ServerProcess::Stop() {
    if (pid_ < 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const bool killed =
        !WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; }, kStopLimit);
    // When the wait runs out, the child is killed and reaped so that no zombie is left.
    if (killed) {
        std::fprintf(stderr, "server process: vlm-server ignored SIGTERM; killing it\n");
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // A forced kill reports -1; otherwise the exit code is returned, or -1 for a death by signal.
    return killed ? -1 : ExitStatus(status);
}

}  // namespace vlm::test

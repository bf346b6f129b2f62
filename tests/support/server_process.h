#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace vlm::server {
class ServerStore;
}

namespace vlm::test {
class PeerWire;
}

namespace vlm::test {

struct ServerAccount {
    std::string id;
    std::string password;
    std::optional<int64_t> quota;  // bytes; the server's default when not given
};

struct ServerFolder {
    std::string account;
    std::string path;           // "My Files\\Work"
    std::string right = "own";  // own, view or none
};

struct ServerProcessOptions {
    std::vector<ServerAccount> accounts;
    std::vector<ServerFolder> folders;  // made in this order, after the accounts
    // More arguments for serving: "--demo", or test switches such as "--delay-ms", "200".
    std::vector<std::string> extraArgs;
    // The PostgreSQL database (a libpq connection string) of the server and its commands, instead
    // of SQLite in the data folder.
    std::optional<std::string> database = {};
};

// The built vlm-server, running for the lifetime of this object on free loopback ports with a
// temporary data folder and web root: the accounts and folders of the options are made with
// add-user (the password on its standard input) and add-folder first, then the server starts with
// its switch control on. The destructor stops it with SIGTERM and removes the temporary folder.
// Failures to start throw std::runtime_error with the server's log.
//
// The Windows tests, which Wine runs, cannot start a Linux program of their own: there the server
// is started by the peer broker (peer_broker_main.cpp) on the Linux side, its folders are seen
// through Wine's drive Z:, and what needs the server's own libraries (Program, OpenStore, a
// PostgreSQL database, a data folder of the test's) is left to the Linux tests.
class ServerProcess {
public:
    explicit ServerProcess(const ServerProcessOptions& options = {});
    // With the data folder in `dataFolder` (a small file system in a full-disk test), which is
    // left in place at the end.
    ServerProcess(const ServerProcessOptions& options, const std::string& dataFolder);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    uint16_t uploadPort() const { return uploadPort_; }
    uint16_t webPort() const { return webPort_; }
    // "127.0.0.1:<port>", as the client's server address and web host settings take them.
    std::string uploadAddress() const { return "127.0.0.1:" + std::to_string(uploadPort_); }
    std::string webAddress() const { return "127.0.0.1:" + std::to_string(webPort_); }
    const std::string& dataFolder() const { return dataFolder_; }
    const std::string& webRoot() const { return webRoot_; }
    // The server's log (its standard error).
    std::string Log() const;

    // Puts a file into the web root (version.txt, vellumhelp-1.0.1.chm).
    void PutWebFile(const std::string& name, const std::string& bytes) const;
    // Runs "vlm-server --data <data folder> [--database URL]" with `args` (add-user, add-folder
    // while it serves) and `input` on its standard input (add-user's password line), and returns
    // its exit status. Its output goes to the log.
    int RunCommand(const std::vector<std::string>& args, const std::string& input = "") const;
    // The vlm-server program the tests run.
    static std::string Program();
    // Changes the test switches while serving: `query` like "cut-put-after=1000&cut-put-count=1",
    // or "reset". False when the server refused it.
    bool SetSwitches(const std::string& query) const;

    // What the server stores, read from its storage: the bytes of a stored file, the size of a
    // partial copy, the id of a stored file or a folder ("My Files\\Work"), the lines written to
    // an account's log.
    std::optional<std::string> StoredFile(const std::string& account, const std::string& folderPath,
                                          const std::string& name) const;
    std::optional<int64_t> PartialCopySize(const std::string& account,
                                           const std::string& folderPath,
                                           const std::string& name) const;
    std::optional<int64_t> StoredFileId(const std::string& account, const std::string& folderPath,
                                        const std::string& name) const;
    std::optional<int64_t> FolderId(const std::string& account,
                                    const std::string& folderPath) const;
    std::vector<std::string> AccountLog(const std::string& account) const;
    // The server's store, opened as another process would.
    std::unique_ptr<server::ServerStore> OpenStore() const;

    // Sends SIGTERM and waits for the exit; returns the exit status (-1 when it had to be
    // killed). The destructor does this when it hasn't been done.
    int Stop();
    // Kills the server with SIGKILL, as a crash or a power cut would end it, and waits for it.
    void Crash();
    // Starts the server again on the same data folder (after Stop or Crash), on new ports.
    void Restart();
    pid_t pid() const { return pid_; }

private:
    void Start(const std::vector<std::string>& extraArgs);

    TempFolder root_{"vlm-server"};
    std::string dataFolder_;
    std::string webRoot_;
    std::string logPath_;
    std::vector<std::string> extraArgs_;
    std::optional<std::string> database_;
    // On Windows the server runs on the Linux side: the peer broker starts and serves it through
    // this link, and stops it when the link goes (server_process_remote.cpp).
    std::shared_ptr<PeerWire> broker_;
    pid_t pid_ = -1;
    uint16_t uploadPort_ = 0;
    uint16_t webPort_ = 0;
};

}  // namespace vlm::test

#include "server/server_runner.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/path_util.h"
#include "platform/user_folders.h"
#include "server/admin_commands.h"
#include "server/base/server_log.h"
#include "server/http/http_listener.h"
#include "server/http/server_tls.h"
#include "server/service/upload_server.h"
#include "server/service/web_host.h"
#include "server/store/open_store.h"

namespace vlm::server {
namespace {

constexpr auto kExpiryInterval = std::chrono::hours(1);
// A blob no file refers to is left over from a crash once it is this old; younger, another
// server sharing the data folder may be writing it (a blob being written changes at least every
// read time-out).
constexpr auto kLeftoverBlobAge = std::chrono::hours(1);
// Descriptors beside the listeners': the database, the log, the standard streams, a partial copy
// being removed.
constexpr int64_t kOtherDescriptors = 64;

// Raises the soft limit of open files, as far as the hard limit allows, to DescriptorsNeeded; a
// limit left below it is logged (the listeners then refuse connections for want of descriptors
// rather than fail).
void MakeRoomForDescriptors(int connectionsPerListener) {
    const auto needed = static_cast<rlim_t>(DescriptorsNeeded(connectionsPerListener));
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < needed) {
        LogLine("the limit of open files, " + std::to_string(limit.rlim_cur) + ", is below the " +
                std::to_string(needed) + " the connection limits may take");
    }
}

std::string Endpoint(const std::string& address, int port) {
    const bool ipv6 = address.find(':') != std::string::npos;
    return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

void LogRemovedBlobs(int removed) {
    if (removed > 0) {
        LogLine("removed " + std::to_string(removed) + " blobs left by an interrupted run");
    }
}

// Logs each account whose recorded bytes, and each folder whose recorded file names, differ from
// what its files hold (vlm-server check --repair sets them right).
void CheckFigures(ServerStore& store) {
    const auto check = store.CheckFigures(false);
    for (const auto& difference : check.differences) {
        LogLine(DescribeDifference(difference) + "; vlm-server check --repair sets it right");
    }
}

// At the start, checks every account's bytes and folder's file names; then removes partial copies
// nobody resumed for `days`, and blobs left over from a crash of any server on the data folder, now
// and then every hour, until destroyed.
class StoreUpkeep {
public:
    StoreUpkeep(UploadServer& upload, ServerStore& store, int days)
        : upload_(upload), store_(store), days_(days), thread_([this] { Run(); }) {}
    ~StoreUpkeep() {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        thread_.join();
    }

private:
    void Run() {
        try {
            CheckFigures(store_);
        } catch (const StorageError& error) {
            LogLine(std::string("the check of the accounts' bytes and the folders' file names "
                                "failed: ") +
                    error.what());
        }
        std::unique_lock<std::mutex> lock(mutex_);
        do {
            lock.unlock();
            try {
                upload_.ExpirePartialCopies(days_);
                LogRemovedBlobs(store_.RemoveUnreferencedBlobs(kLeftoverBlobAge));
            } catch (const StorageError& error) {
                LogLine(std::string("partial copy expiry failed: ") + error.what());
            }
            lock.lock();
        } while (!stop_.wait_for(lock, kExpiryInterval, [this] { return stopping_; }));
    }

    UploadServer& upload_;
    ServerStore& store_;
    const int days_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is set
};

}  // namespace

int64_t DescriptorsNeeded(int connectionsPerListener) {
    return 2 * ListenerDescriptors(connectionsPerListener) + kOtherDescriptors;
}

int RunServer(const std::string& dataFolder, const std::optional<std::string>& database,
              const ServeCommand& command) {
    // The stop signals are taken by sigwait below; block them before any thread starts so that
    // every thread inherits the mask and none is interrupted by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a peer that went away is an error of one write, not a crash
    MakeRoomForDescriptors(command.maxConnections);

    // Unusable TLS files end the start before anything is served or stored.
    std::unique_ptr<ServerTls> tls;
    if (command.tlsCertificate && command.tlsKey) {
        std::string problem;
        tls = ServerTls::Load(*command.tlsCertificate, *command.tlsKey, problem);
        if (!tls) {
            std::fprintf(stderr, "vlm-server: %s\n", problem.c_str());
            return 1;
        }
    }

    const auto opened = OpenStore(dataFolder, database);
    ServerStore& store = *opened;
    store.Serve();
    // Alone on the data folder, every blob no file refers to is a leftover.
    if (store.Dialect() == SqlDialect::kSqlite) {
        LogRemovedBlobs(store.RemoveUnreferencedBlobs(std::chrono::seconds(0)));
    }
    if (command.demo) AddDemoAccount(store);
    const std::string webRoot = command.webRoot.value_or(JoinPath(dataFolder, "web"));
    if (!command.webRoot) {
        if (const int error = EnsureFolder(webRoot); error != 0) {
            LogLine("cannot create web root " + webRoot + ": " + std::strerror(error));
        }
    }

    TestSwitches switches(command.switches);
    UploadServer upload(store, switches);
    WebHost web(webRoot, store);
    ListenerSettings settings;
    settings.keepAliveSeconds = command.keepAliveSeconds;
    settings.headSeconds = command.headSeconds;
    settings.connections = {command.maxConnections, command.maxConnectionsPerAddress};
    settings.trustedProxies = command.trustedProxies;
    HttpListener uploadListener("upload", switches, settings);
    HttpListener webListener("web", switches, settings);
    upload.Install(uploadListener, command.switchControl);
    web.Install(webListener.Http());
    if (tls) {
        uploadListener.UseTls(tls->Context());
        webListener.UseTls(tls->Context());
    }

    const auto uploadPort = uploadListener.Bind(command.listen, command.port);
    if (!uploadPort) {
        std::fprintf(stderr, "vlm-server: cannot listen on %s\n",
                     Endpoint(command.listen, command.port).c_str());
        return 1;
    }
    const auto webPort = webListener.Bind(command.listen, command.webPort);
    if (!webPort) {
        std::fprintf(stderr, "vlm-server: cannot listen on %s\n",
                     Endpoint(command.listen, command.webPort).c_str());
        return 1;
    }

    const StoreUpkeep upkeep(upload, store, command.partialDays);
    std::atomic<bool> failed{false};
    auto onFailure = [&failed] {
        failed = true;
        kill(getpid(), SIGTERM);
    };
    uploadListener.Start(onFailure);
    webListener.Start(onFailure);
    std::printf("vlm-server listening upload=%s web=%s%s\n",
                Endpoint(command.listen, *uploadPort).c_str(),
                Endpoint(command.listen, *webPort).c_str(), tls ? " tls" : "");
    std::fflush(stdout);
    // The connection string may name a password: it is not logged.
    LogLine("serving data folder " + dataFolder +
            (database ? " with a PostgreSQL database" : " with its SQLite database") +
            ", web root " + webRoot + ", test switches " + DescribeSwitches(command.switches) +
            (command.switchControl ? ", switch control on" : "") +
            (tls ? ", TLS with " + *command.tlsCertificate : ""));

    int received = 0;
    sigwait(&stopSignals, &received);
    LogLine(std::string("stopping on ") + strsignal(received));
    switches.Stop();
    uploadListener.Stop();
    webListener.Stop();
    LogLine("stopped; connections refused while full: upload " +
            std::to_string(uploadListener.Connections().Refused()) + ", web " +
            std::to_string(webListener.Connections().Refused()) +
            "; idle ones closed to make room: upload " +
            std::to_string(uploadListener.Connections().ClosedToMakeRoom()) + ", web " +
            std::to_string(webListener.Connections().ClosedToMakeRoom()));
    return failed ? 1 : 0;
}

}  // namespace vlm::server

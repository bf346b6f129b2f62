#include "server/service/web_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/path_util.h"
#include "platform/unique_fd.h"
#include "server/base/server_log.h"

namespace vlm::server {
namespace {

// Only these two names are served: no request path ever reaches the file system.
constexpr char kVersionFile[] = "version.txt";
constexpr char kHelpFile[] = "vellumhelp-1.0.1.chm";

// The whole file, or nullopt with the reason logged (a missing file is only not found).
std::optional<std::string> ReadWholeFile(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        if (errno != ENOENT) LogLine("web cannot open " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            LogLine("web cannot read " + path + ": " + std::strerror(errno));
            return std::nullopt;
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace

void WebHost::Install(httplib::Server& http) {
    http.Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
        const auto problem = store_.Problem();
        // The details name hosts, ports and paths: for the log, not for whoever asks.
        if (problem) LogLine("healthz: " + problem->summary + ": " + problem->details);
        response.status = problem ? 503 : 200;
        response.set_header("Cache-Control", "no-store");
        response.set_content((problem ? problem->summary : "ok") + "\n", "text/plain");
    });
    http.Get(R"(/uploadmanager/([^/]+))",
             [this](const httplib::Request& request, httplib::Response& response) {
                 const std::string name = request.matches[1];
                 if (name != kVersionFile && name != kHelpFile) {
                     response.status = 404;
                     return;
                 }
                 Serve(name, response);
             });
}

void WebHost::Serve(const std::string& fileName, httplib::Response& response) const {
    const auto bytes = ReadWholeFile(JoinPath(webRoot_, fileName));
    if (!bytes) {
        response.status = 404;
        return;
    }
    response.set_content(*bytes,
                         fileName == kVersionFile ? "text/plain" : "application/octet-stream");
}

}  // namespace vlm::server

#include "server/http_listener.h"

#include <sys/socket.h>

#include <chrono>

#include "server/connection_control.h"
#include "server/server_log.h"
#include "server/service_headers.h"

namespace vlm::server {
namespace {

constexpr time_t kWriteTimeoutSeconds = 20;
constexpr size_t kKeepAliveRequests = 100;
constexpr size_t kConnectionThreads = 16;

// Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, with which a second server
// would silently share a port that is in use instead of failing to bind.
void ListenSocketOptions(socket_t sock) {
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

}  // namespace

HttpListener::HttpListener(std::string name, TestSwitches& switches, int keepAliveSeconds)
    : name_(std::move(name)), switches_(switches) {
    http_.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
    http_.set_socket_options(ListenSocketOptions);
    http_.set_read_timeout(kReadTimeoutSeconds);
    http_.set_write_timeout(kWriteTimeoutSeconds);
    http_.set_keep_alive_max_count(kKeepAliveRequests);
    http_.set_keep_alive_timeout(keepAliveSeconds);
    http_.set_post_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (request.path == kSwitchControlPath) return;
            switches_.WaitReplyDelay();
            if (switches_.Current().connectionClose) AnnounceClose(response);
        });
    http_.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        LogLine(name_ + " " + request.remote_addr + " " + request.method + " " + request.target +
                " " + std::to_string(response.status) + " " +
                response.get_header_value(kConclusionHeader));
        HonourAnnouncedClose(request, response);
    });
}

HttpListener::~HttpListener() { Stop(); }

std::optional<int> HttpListener::Bind(const std::string& address, int port) {
    if (port == 0) {
        port = http_.bind_to_any_port(address);
        if (port <= 0) return std::nullopt;
    } else if (!http_.bind_to_port(address, port)) {
        return std::nullopt;
    }
    port_ = port;
    return port;
}

void HttpListener::Start(std::function<void()> onFailure) {
    thread_ = std::thread([this, onFailure = std::move(onFailure)] {
        const bool stopped = http_.listen_after_bind();
        ended_ = true;
        if (!stopped) {
            LogLine(name_ + ": serving ended by itself");
            onFailure();
        }
    });
    // A stop before the loop runs would be lost, so wait for it to run.
    while (!http_.is_running() && !ended_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HttpListener::Stop() {
    http_.stop();
    if (port_ != 0) BreakConnectionsOnPort(port_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace vlm::server

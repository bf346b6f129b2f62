#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "server/test_switches.h"

namespace vlm::server {

// One HTTP listener (the upload server or the web host), set up the same way for both: time-outs,
// one log line per request, "Connection: close" honoured, and the delay and close switches.
class HttpListener {
public:
    // `name` begins its log lines; an idle kept-alive connection is closed after
    // `keepAliveSeconds`.
    HttpListener(std::string name, TestSwitches& switches, int keepAliveSeconds);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    httplib::Server& Http() { return http_; }
    // Binds to the address; port 0 takes a free port. The bound port, or nullopt.
    std::optional<int> Bind(const std::string& address, int port);
    // Serves on a thread of its own until Stop; `onFailure` runs when serving ends by itself.
    void Start(std::function<void()> onFailure);
    // Stops accepting, breaks the open connections (an upload in progress keeps what arrived as
    // its partial copy) and waits for their handlers to end.
    void Stop();

private:
    std::string name_;
    TestSwitches& switches_;
    httplib::Server http_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    int port_ = 0;
};

inline constexpr time_t kReadTimeoutSeconds = 20;

// The control request's path; it is exempt from the switches it sets.
inline constexpr char kSwitchControlPath[] = "/vlm-test/switches";

}  // namespace vlm::server

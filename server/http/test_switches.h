#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::server {

// Fault injection for tests, all off by default. Each switch has a command-line flag of the same
// name ("--cut-put-after 1000") and can be changed while the server runs through the control
// request (see UploadServer).
struct SwitchSettings {
    int64_t cutPutAfter = -1;      // cut-put-after: body bytes after which a PUT's connection is
                                   // broken, the bytes kept as the partial copy; -1 off
    int64_t cutPutCount = -1;      // cut-put-count: how many PUTs are cut; -1 every one
    int64_t delayMs = 0;           // delay-ms: wait before every reply
    std::string delayFile;         // delay-file: wait only before the replies about this file
                                   // (its name as the request's query spells it); empty: all
    int64_t interimContinues = 0;  // interim-continue: "HTTP/1.1 100 Continue" replies sent
                                   // before the final reply of every PUT and HEAD
    bool connectionClose = false;  // connection-close: every reply says "Connection: close" and
                                   // the connection ends after it
};

// Sets the switch named as its flag (without "--"); false for an unknown name or a bad value.
bool SetSwitch(SwitchSettings& settings, std::string_view name, std::string_view value);

// True when `name` is a switch that needs no value (a plain flag on the command line).
bool IsFlagSwitch(std::string_view name);

// "cut-put-after=-1 cut-put-count=-1 delay-ms=0 delay-file= interim-continue=0
// connection-close=0".
std::string DescribeSwitches(const SwitchSettings& settings);

// The switches of a running server, shared by its connections.
class TestSwitches {
public:
    explicit TestSwitches(const SwitchSettings& initial) : settings_(initial) {}

    SwitchSettings Current() const;
    void Replace(const SwitchSettings& settings);
    // For a PUT about to read a body of `bodyLength` bytes: the bytes after which to break it,
    // when a cut is armed and falls inside the body; uses up one of a limited count.
    std::optional<int64_t> TakePutCut(int64_t bodyLength);
    // Waits out the reply delay of a request with the query `query`; returns early once Stop
    // was called.
    void WaitReplyDelay(std::string_view query);
    // Ends pending and future delays (shutdown).
    void Stop();

private:
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    SwitchSettings settings_;
    bool stopping_ = false;
};

}  // namespace vlm::server

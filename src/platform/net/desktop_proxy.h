#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vlm {

// How long the desktop's proxy settings are waited for: a look-up of a proxy auto-configuration
// on the network (WPAD) can block far longer.
inline constexpr std::chrono::seconds kDesktopProxyDeadline{3};

// What the desktop's settings (its proxy configuration, an auto-configuration script) say for
// a connection to `url`.
struct DesktopProxy {
    std::string proxyAddress;  // "http://host:port"; empty: connect directly
    std::string note;          // why the answer is direct or unusable, for the log; empty if fine
};

// What the desktop's settings say for a URL: its proxies, best first ("http://host:port",
// "socks://...", "direct://"), and what went wrong on the way, if anything. A look-up that only
// has proxies to give can return their list as it is.
struct DesktopProxyAnswer {
    DesktopProxyAnswer(std::vector<std::string> proxies = {}, std::string problem = {})
        : proxies(std::move(proxies)), problem(std::move(problem)) {}
    std::vector<std::string> proxies;
    std::string problem;  // "the proxy configuration script ... could not be used: ..."
};

// The desktop's proxies for a URL: as the proxy library gives them on POSIX, from the user's
// proxy settings of WinHTTP on Windows (a fixed proxy and its exceptions, a configuration
// script, automatic detection).
using DesktopProxyLookup = std::function<DesktopProxyAnswer(const std::string& url)>;
DesktopProxyAnswer LibraryProxyLookup(const std::string& url);

// Asks `lookup` on a thread of its own and waits until `deadline`; when the answer is late the
// connection goes directly and the note says so. While a late look-up is still running, later
// ones do not start another: they go directly at once. The first plain HTTP proxy of the
// answer is taken; "direct://" before it, or nothing, is no proxy; an answer with proxies of
// other kinds only goes directly, with a note. A problem of the look-up is part of the note.
DesktopProxy AskDesktopProxy(const std::string& url,
                             std::chrono::milliseconds deadline = kDesktopProxyDeadline,
                             const DesktopProxyLookup& lookup = LibraryProxyLookup);

}  // namespace vlm

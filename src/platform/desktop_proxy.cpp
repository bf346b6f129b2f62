#include "platform/desktop_proxy.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/connect_report.h"

namespace vlm {
namespace {

// The answer of one look-up, shared by the thread that asks and the one that waits.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool late = false;  // given up by the caller: counted in lateLookups
    std::vector<std::string> proxies;
};

// The look-ups given up that are still running.
std::mutex lateMutex;
int lateLookups = 0;

// The first of the desktop's answers this program can use: a plain HTTP proxy or "direct".
DesktopProxy FirstUsable(const std::vector<std::string>& proxies) {
    DesktopProxy chosen;
    for (const std::string& proxy : proxies) {
        if (proxy.starts_with("direct://")) return chosen;
        if (proxy.starts_with("http://")) {
            chosen.proxyAddress = proxy;
            return chosen;
        }
    }
    if (!proxies.empty()) {
        chosen.note = "the desktop's proxy " + proxies.front() +
                      " is not supported (only http:// proxies are): connecting directly";
    }
    return chosen;
}

}  // namespace

DesktopProxy AskDesktopProxy(const std::string& url, std::chrono::milliseconds deadline,
                             const DesktopProxyLookup& lookup) {
    {
        const std::lock_guard<std::mutex> hold(lateMutex);
        if (lateLookups > 0) {
            return {{}, "the desktop's proxy settings did not answer yet: connecting directly"};
        }
    }
    auto asked = std::make_shared<Lookup>();
    // The thread owns its share of the answer and its copy of the look-up: it may outlive this
    // call.
    std::thread([asked, url, lookup] {
        std::vector<std::string> proxies = lookup(url);
        const std::lock_guard<std::mutex> hold(asked->mutex);
        asked->proxies = std::move(proxies);
        asked->finished = true;
        asked->done.notify_all();
        if (asked->late) {
            const std::lock_guard<std::mutex> holdLate(lateMutex);
            --lateLookups;
        }
    }).detach();
    std::unique_lock<std::mutex> hold(asked->mutex);
    if (!asked->done.wait_for(hold, deadline, [&] { return asked->finished; })) {
        const std::lock_guard<std::mutex> holdLate(lateMutex);
        asked->late = true;
        ++lateLookups;
        return {{},
                "the desktop's proxy settings did not answer within " + DurationText(deadline) +
                    ": connecting directly"};
    }
    return FirstUsable(asked->proxies);
}

}  // namespace vlm

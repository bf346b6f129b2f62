#include "platform/desktop_proxy.h"

#include <proxy.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

std::vector<std::string> AskLibrary(const std::string& url) {
    std::vector<std::string> proxies;
    pxProxyFactory* factory = px_proxy_factory_new();
    if (!factory) return proxies;
    char** found = px_proxy_factory_get_proxies(factory, url.c_str());
    for (char** each = found; each && *each; ++each) proxies.emplace_back(*each);
    px_proxy_factory_free_proxies(found);
    px_proxy_factory_free(factory);
    return proxies;
}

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

DesktopProxy AskDesktopProxy(const std::string& url, std::chrono::milliseconds deadline) {
    {
        const std::lock_guard<std::mutex> hold(lateMutex);
        if (lateLookups > 0) {
            return {{}, "the desktop's proxy settings did not answer yet: connecting directly"};
        }
    }
    auto lookup = std::make_shared<Lookup>();
    // The thread owns its share of the answer: it may outlive this call.
    std::thread([lookup, url] {
        std::vector<std::string> proxies = AskLibrary(url);
        const std::lock_guard<std::mutex> hold(lookup->mutex);
        lookup->proxies = std::move(proxies);
        lookup->finished = true;
        lookup->done.notify_all();
        if (lookup->late) {
            const std::lock_guard<std::mutex> holdLate(lateMutex);
            --lateLookups;
        }
    }).detach();
    std::unique_lock<std::mutex> hold(lookup->mutex);
    if (!lookup->done.wait_for(hold, deadline, [&] { return lookup->finished; })) {
        const std::lock_guard<std::mutex> holdLate(lateMutex);
        lookup->late = true;
        ++lateLookups;
        return {{},
                "the desktop's proxy settings did not answer within " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline).count()) +
                    " s: connecting directly"};
    }
    return FirstUsable(lookup->proxies);
}

}  // namespace vlm

#include "platform/desktop_proxy.h"

#include <vector>

#include "platform/bounded_calls.h"
#include "platform/net/connect_report.h"
#include "platform/proxy_settings.h"

namespace vlm {
namespace {

// The look-ups of the desktop's settings.
BoundedCalls& DesktopLookups() {
    static BoundedCalls calls;
    return calls;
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
    // A non-empty answer with nothing usable names its first entry in the note; an empty answer
    // goes direct without one.
    if (!proxies.empty()) {
        chosen.note = "the desktop's proxy " + ProxyAddressShown(proxies.front()) +
                      " is not supported (only http:// proxies are): connecting directly";
    }
    return chosen;
}

}  // namespace

DesktopProxy AskDesktopProxy(const std::string& url, std::chrono::milliseconds deadline,
                             const DesktopProxyLookup& lookup) {
    std::vector<std::string> proxies;
    // The lambda holds its own copies of url and lookup, not references to this call's arguments.
    switch (DesktopLookups().Call<std::vector<std::string>>([url, lookup] { return lookup(url); },
                                                            deadline, proxies)) {
        case BoundedCalls::Outcome::kStillLate:
            return {{}, "the desktop's proxy settings did not answer yet: connecting directly"};
        case BoundedCalls::Outcome::kLate:
            return {{},
                    "the desktop's proxy settings did not answer within " + DurationText(deadline) +
                        ": connecting directly"};
        case BoundedCalls::Outcome::kAnswered:
            break;
    }
    return FirstUsable(proxies);
}

}  // namespace vlm

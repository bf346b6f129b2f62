/*
 * Asks the desktop which proxy to use for a URL, bounding the look-up in time through one shared
 * BoundedCalls, and reduces the answer to a single plain HTTP proxy or a direct connection. The
 * proxy list is scanned in order. The look-up's own problem and any unsupported proxy end up
 * together in the note.
 */
#include "platform/net/desktop_proxy.h"

#include <vector>

#include "platform/bounded_calls.h"
#include "platform/net/connect_report.h"
#include "platform/net/proxy_settings.h"

namespace vlm {
namespace {

// The look-ups of the desktop's settings.
BoundedCalls& DesktopLookups() {
    // One instance serves every call, so a look-up still running late is seen by the calls that
    // follow.
    static BoundedCalls calls;
    return calls;
}

// The first of the desktop's proxies this program can use: a plain HTTP proxy or "direct".
DesktopProxy FirstUsable(const std::vector<std::string>& proxies) {
    DesktopProxy chosen;
    for (const std::string& proxy : proxies) {
        // A direct entry before any HTTP proxy means no proxy and no note.
        if (proxy.starts_with("direct://")) return chosen;
        if (proxy.starts_with("http://")) {
            chosen.proxyAddress = proxy;
            return chosen;
        }
    }
    if (!proxies.empty()) {
        chosen.note = "the desktop's proxy " + ProxyAddressShown(proxies.front()) +
                      " is not supported (only http:// proxies are): connecting directly";
    }
    return chosen;
}

// The proxy chosen from `answer`, its look-up's problem leading the note.
DesktopProxy FromAnswer(const DesktopProxyAnswer& answer) {
    DesktopProxy chosen = FirstUsable(answer.proxies);
    if (answer.problem.empty()) return chosen;
    std::string note = answer.problem;
    // A problem with no proxy gives "<problem>: connecting directly"; with an unsupported proxy
    // the two notes are joined by "; ".
    if (chosen.proxyAddress.empty() && chosen.note.empty()) note += ": connecting directly";
    chosen.note = chosen.note.empty() ? note : note + "; " + chosen.note;
    return chosen;
}

}  // namespace

DesktopProxy AskDesktopProxy(const std::string& url, std::chrono::milliseconds deadline,
                             const DesktopProxyLookup& lookup) {
    DesktopProxyAnswer answer;
    switch (DesktopLookups().Call<DesktopProxyAnswer>([url, lookup] { return lookup(url); },
                                                      deadline, answer)) {
        // An earlier look-up is still running, so none was started for this call.
        case BoundedCalls::Outcome::kStillLate:
            return {{}, "the desktop's proxy settings did not answer yet: connecting directly"};
        case BoundedCalls::Outcome::kLate:
            return {{},
                    "the desktop's proxy settings did not answer within " + DurationText(deadline) +
                        ": connecting directly"};
        case BoundedCalls::Outcome::kAnswered:
            break;
    }
    return FromAnswer(answer);
}

}  // namespace vlm

#pragma once

// Windows only: the user's proxy settings as WinHTTP gives them, behind a table of calls, so
// that what the program makes of them can be tried with settings made up for the purpose.

#include <functional>
#include <string>

#include "platform/net/desktop_proxy.h"

namespace vlm {

// The user's proxy settings (WinHTTP's configuration of the current user).
struct UserProxySettings {
    bool autoDetect = false;     // find a configuration script on the network (WPAD)
    std::wstring autoConfigUrl;  // the configuration script's address; empty: none
    std::wstring proxy;          // "host:port;host2:port", or "http=host:port;https=host:port"
    std::wstring bypass;         // the exceptions: "<local>;*.corp;10.*"
};

// What a configuration script (or automatic detection and its script) says for a URL.
struct AutomaticProxy {
    bool named = false;   // false: connect directly
    std::wstring proxy;   // a proxy list, as in UserProxySettings
    std::wstring bypass;  // exceptions, as in UserProxySettings
};

struct WinHttpProxyCalls {
    // The user's settings; 0 or the system error code.
    std::function<unsigned long(UserProxySettings& settings)> userSettings;
    // Runs the configuration script of `settings` and/or automatic detection for `url`; 0 or the
    // system error code (ERROR_WINHTTP_*).
    std::function<unsigned long(const std::wstring& url, const UserProxySettings& settings,
                                AutomaticProxy& found)>
        automatic;
};

// The calls on the system's WinHTTP. A configuration script is fetched within
// kDesktopProxyDeadline.
WinHttpProxyCalls SystemWinHttpProxyCalls();

// The proxies for `url` by the user's settings, as the system applies them: a configuration
// script or automatic detection first; when neither answers, the fixed proxy list unless the
// exceptions name the URL's host ("<local>": a name without a dot). Each proxy as
// "http://host:port", the ones for the URL's scheme of a per-scheme list; "direct://" for no
// proxy, and after the fixed list. Whatever failed on the way is the answer's problem.
DesktopProxyAnswer WinHttpProxyLookup(const std::string& url, const WinHttpProxyCalls& calls);

}  // namespace vlm

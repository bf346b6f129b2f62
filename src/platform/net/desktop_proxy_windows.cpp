/*
 * On Windows the look-up goes through the system's WinHTTP proxy calls.
 */
#include "platform/net/desktop_proxy.h"
#include "platform/net/winhttp_proxy.h"

namespace vlm {

DesktopProxyAnswer LibraryProxyLookup(const std::string& url) {
    return WinHttpProxyLookup(url, SystemWinHttpProxyCalls());
}

}  // namespace vlm

/*
 * Asks libproxy which proxies serve a URL and returns them as a list of strings, which is empty
 * when the library's factory cannot be created.
 */
#include <proxy.h>

#include "platform/desktop_proxy.h"

namespace vlm {

// Each entry of the returned null-terminated array is copied out before the array is freed.
std::vector<std::string> LibraryProxyLookup(const std::string& url) {
    std::vector<std::string> proxies;
    pxProxyFactory* factory = px_proxy_factory_new();
    if (!factory) return proxies;
    char** found = px_proxy_factory_get_proxies(factory, url.c_str());
    for (char** each = found; each && *each; ++each) proxies.emplace_back(*each);
    px_proxy_factory_free_proxies(found);
    px_proxy_factory_free(factory);
    return proxies;
}

}  // namespace vlm

/*
 * Collects the proxies the proxy library gives for a URL, in its order, and frees the list and the
 * factory before returning.
 */
#include <proxy.h>

#include "platform/net/desktop_proxy.h"

namespace vlm {

DesktopProxyAnswer LibraryProxyLookup(const std::string& url) {
    pxProxyFactory* factory = px_proxy_factory_new();
    if (!factory) return {{}, "the proxy library could not be started"};
    DesktopProxyAnswer answer;
    char** found = px_proxy_factory_get_proxies(factory, url.c_str());
    // The list ends at a null entry; a null list yields no proxies.
    for (char** each = found; each && *each; ++each) answer.proxies.emplace_back(*each);
    px_proxy_factory_free_proxies(found);
    px_proxy_factory_free(factory);
    return answer;
}

}  // namespace vlm

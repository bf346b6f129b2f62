#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "platform/desktop_proxy.h"
#include "platform/wide_text.h"

namespace vlm {
namespace {

// Releases a string that WinHTTP hands back to its caller, which is freed with GlobalFree; null is
// skipped.
struct GlobalText {
    void operator()(wchar_t* text) const {
        if (text) ::GlobalFree(text);
    }
};
using OwnedText = std::unique_ptr<wchar_t, GlobalText>;

// Closes the WinHTTP session handle when its owning unique_ptr goes away; unique_ptr calls this
// only for a non-null handle.
struct SessionClose {
    void operator()(void* session) const { ::WinHttpCloseHandle(session); }
};

// Written in place of a proxy to mean connect directly.
constexpr const char* kDirect = "direct://";

// Lowercases each wide character with towlower, so schemes, hosts and bypass entries compare
// without regard to case.
std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// The host of `url` ("https://host:port/path").
std::wstring HostOf(const std::wstring& url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer makes WinHttpCrackUrl point lpszHostName into `url`
    // itself, so the host is copied out here; a URL that cannot be parsed gives an empty host.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || !parts.lpszHostName) return {};
    return std::wstring(parts.lpszHostName, parts.dwHostNameLength);
}

// Whether `pattern` ("*.example.com", "10.*") matches `text`, "*" standing for any run.
bool Matches(const std::wstring& pattern, const std::wstring& text) {
    // This is greedy matching with one step back. `star` remembers the last "*" and `resume` the
    // text position where it began; on a mismatch the star swallows one more character and
    // matching restarts after it. Example: for "*.corp" against "a.corp", the star first takes
    // nothing and "." fails against "a". The star then takes "a", and ".corp" matches the rest.
    size_t p = 0, t = 0, star = std::wstring::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::wstring::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

// Whether the user's exceptions ("<local>;*.corp;10.*") send `host` around the proxy.
bool Bypassed(const wchar_t* bypass, const std::wstring& host) {
    if (!bypass) return false;
    const std::wstring list = Lower(bypass);
    const std::wstring name = Lower(host);
    size_t start = 0;
    // Entries are separated by ";", blanks or tabs; consecutive separators give empty entries,
    // which never match.
    while (start <= list.size()) {
        size_t end = list.find_first_of(L"; \t", start);
        if (end == std::wstring::npos) end = list.size();
        const std::wstring entry = list.substr(start, end - start);
        // "<local>" stands for any host name without a dot; every other entry is a wildcard
        // pattern, with both sides already lowercased.
        if (entry == L"<local>" ? name.find(L'.') == std::wstring::npos
                                : !entry.empty() && Matches(entry, name)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The proxies of a WinHTTP proxy list ("host:port", "http=host:port;https=host:port", several
// separated by ";" or blanks) that serve `scheme`, as "http://host:port".
std::vector<std::string> ProxiesFor(const wchar_t* list, const std::wstring& scheme) {
    std::vector<std::string> proxies;
    if (!list) return proxies;
    const std::wstring text = list;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(L"; \t", start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        if (const size_t equals = entry.find(L'='); equals != std::wstring::npos) {
            if (Lower(entry.substr(0, equals)) != scheme) continue;
            entry = entry.substr(equals + 1);
        }
        // An entry without a scheme is taken as an HTTP proxy.
        if (entry.find(L"://") == std::wstring::npos) entry = L"http://" + entry;
        proxies.push_back(Narrow(entry));
    }
    return proxies;
}

// What a configuration script or automatic detection says for `url`; nothing when neither
// gives an answer.
std::vector<std::string> AutomaticProxies(const std::wstring& url, const std::wstring& scheme,
                                          const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& user) {
    // The session has no proxy of its own; it exists only so that WinHttpGetProxyForUrl has one in
    // which to run the script or the detection.
    const std::unique_ptr<void, SessionClose> session(
        ::WinHttpOpen(L"Vellumor Upload Manager", WINHTTP_ACCESS_TYPE_NO_PROXY,
                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return {};
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (user.lpszAutoConfigUrl) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = user.lpszAutoConfigUrl;
    }
    if (user.fAutoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        // Detection asks both DHCP and DNS. A script URL and detection can be set together, and
        // then both flags are passed.
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // Lets WinHTTP log on with the user's credentials if fetching the script asks for them.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO found{};
    if (!::WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &found)) return {};
    // The returned strings are owned before the next early return, so they are freed on every
    // path.
    const OwnedText proxy(found.lpszProxy);
    const OwnedText bypass(found.lpszProxyBypass);
    // Any access type other than a named proxy means go directly.
    if (found.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return {kDirect};
    if (Bypassed(bypass.get(), HostOf(url))) return {kDirect};
    return ProxiesFor(proxy.get(), scheme);
}

}  // namespace

std::vector<std::string> LibraryProxyLookup(const std::string& url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    // When the user's settings cannot be read, the answer is an empty list.
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&user)) return {};
    const OwnedText autoConfig(user.lpszAutoConfigUrl);
    const OwnedText fixed(user.lpszProxy);
    const OwnedText bypass(user.lpszProxyBypass);
    const std::wstring wideUrl = Widen(url);
    const std::wstring scheme = Lower(wideUrl.substr(0, wideUrl.find(L':')));
    // An automatic answer wins. An empty one (no session, a failed look-up, or no proxy for the
    // scheme) falls back to the fixed settings.
    if (user.fAutoDetect || user.lpszAutoConfigUrl) {
        auto proxies = AutomaticProxies(wideUrl, scheme, user);
        if (!proxies.empty()) return proxies;
    }
    if (!fixed || Bypassed(bypass.get(), HostOf(wideUrl))) return {kDirect};
    auto proxies = ProxiesFor(fixed.get(), scheme);
    // Direct stays last, as the choice after every listed proxy.
    proxies.push_back(kDirect);
    return proxies;
}

}  // namespace vlm

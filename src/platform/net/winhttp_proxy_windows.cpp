#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "platform/net/winhttp_proxy.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace vlm {
namespace {

constexpr const char* kDirect = "direct://";

// Lower-casing lets the scheme, the host and the exception entries compare without regard to case.
std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// The host of `url` ("https://host:port/path").
std::wstring HostOf(const std::wstring& url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A null pointer with a non-zero length asks WinHttpCrackUrl to point into `url` instead of
    // copying. An unparsable URL gives an empty host.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || !parts.lpszHostName) return {};
    return std::wstring(parts.lpszHostName, parts.dwHostNameLength);
}

// Whether `pattern` ("*.example.com", "10.*") matches `text`, "*" standing for any run.
bool Matches(const std::wstring& pattern, const std::wstring& text) {
    // Wildcard matching with one backtrack point. For "*.corp" against "a.corp", the star first
    // takes nothing, then one character, and the rest matches. Against "corp" no split works, so
    // the result is false. Characters compare exactly, so callers lower-case both sides.
    size_t p = 0, t = 0, star = std::wstring::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::wstring::npos) {
            // After a mismatch, the last star absorbs one more text character and matching resumes
            // just past it.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

// The entries of a WinHTTP list, separated by ";" or blanks.
std::vector<std::wstring> ListEntries(const std::wstring& list) {
    std::vector<std::wstring> entries;
    size_t start = 0;
    while (start < list.size()) {
        // Consecutive separators give empty pieces, which are skipped: "a;; b" yields "a" and "b".
        size_t end = list.find_first_of(L"; \t", start);
        if (end == std::wstring::npos) end = list.size();
        if (end > start) entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// Whether the exceptions ("<local>;*.corp;10.*") send `host` around the proxy.
bool Bypassed(const std::wstring& bypass, const std::wstring& host) {
    const std::wstring name = Lower(host);
    const auto entries = ListEntries(Lower(bypass));
    return std::any_of(entries.begin(), entries.end(), [&](const std::wstring& entry) {
        // "<local>" matches any host without a dot, the empty host of an unparsable URL included.
        return entry == L"<local>" ? name.find(L'.') == std::wstring::npos : Matches(entry, name);
    });
}

// The proxies of a list ("host:port", "http=host:port;https=host:port") that serve `scheme`, as
// "http://host:port".
std::vector<std::string> ProxiesFor(const std::wstring& list, const std::wstring& scheme) {
    std::vector<std::string> proxies;
    for (std::wstring entry : ListEntries(list)) {
        if (const size_t equals = entry.find(L'='); equals != std::wstring::npos) {
            if (Lower(entry.substr(0, equals)) != scheme) continue;
            entry = entry.substr(equals + 1);
        }
        if (entry.empty()) continue;
        if (entry.find(L"://") == std::wstring::npos) entry = L"http://" + entry;
        proxies.push_back(Narrow(entry));
    }
    return proxies;
}

// What failed when the configuration script or automatic detection was asked. WinHTTP's own
// codes are not in the system's message table: they are told here.
std::string AutomaticProblem(const UserProxySettings& settings, unsigned long error) {
    const std::string script =
        settings.autoConfigUrl.empty()
            ? std::string("the configuration script found on the network")
            : "the proxy configuration script " + Narrow(settings.autoConfigUrl);
    // The numeric code is appended for WinHTTP's own errors; the default case uses the system's
    // message text instead.
    const std::string code = " (error " + std::to_string(error) + ")";
    switch (error) {
        case ERROR_WINHTTP_AUTODETECTION_FAILED:
            return "automatic proxy detection found no configuration script" + code;
        case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
            return script + " could not be fetched" + code;
        case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
            return script + " could not be run" + code;
        case ERROR_WINHTTP_TIMEOUT:
            return script + " did not arrive in time" + code;
        default:
            return script + " gave no answer: " + SystemErrorText(static_cast<int>(error));
    }
}

// Text that WinHTTP allocated, freed with GlobalFree.
struct GlobalText {
    void operator()(wchar_t* text) const {
        if (text) ::GlobalFree(text);
    }
};
using OwnedText = std::unique_ptr<wchar_t, GlobalText>;

std::wstring TextOf(const OwnedText& text) {
    return text ? std::wstring(text.get()) : std::wstring();
}

struct SessionClose {
    void operator()(void* session) const { ::WinHttpCloseHandle(session); }
};

unsigned long ReadUserSettings(UserProxySettings& settings) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&user)) return ::GetLastError();
    // Each string is owned as soon as the call returns, so all three are freed once copied.
    const OwnedText autoConfig(user.lpszAutoConfigUrl);
    const OwnedText fixed(user.lpszProxy);
    const OwnedText bypass(user.lpszProxyBypass);
    settings = {user.fAutoDetect != FALSE, TextOf(autoConfig), TextOf(fixed), TextOf(bypass)};
    return 0;
}

unsigned long AskAutomatic(const std::wstring& url, const UserProxySettings& settings,
                           AutomaticProxy& found) {
    // The session itself goes through no proxy.
    const std::unique_ptr<void, SessionClose> session(
        ::WinHttpOpen(L"Vellumor Upload Manager", WINHTTP_ACCESS_TYPE_NO_PROXY,
                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return ::GetLastError();
    // The script's own fetch ends by the deadline too, so that a late look-up ends by itself.
    const int limit = static_cast<int>(std::chrono::milliseconds(kDesktopProxyDeadline).count());
    ::WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    // A script address and detection may both be set; the flags combine.
    if (!settings.autoConfigUrl.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = settings.autoConfigUrl.c_str();
    }
    if (settings.autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // Lets the script fetch answer an authentication challenge with the user's logon.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    // GetLastError here yields the ERROR_WINHTTP_* codes that AutomaticProblem describes.
    if (!::WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info))
        return ::GetLastError();
    const OwnedText proxy(info.lpszProxy);
    const OwnedText bypass(info.lpszProxyBypass);
    // Any access type other than a named proxy counts as connecting directly.
    found = {info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY, TextOf(proxy), TextOf(bypass)};
    return 0;
}

}  // namespace

WinHttpProxyCalls SystemWinHttpProxyCalls() { return {ReadUserSettings, AskAutomatic}; }

DesktopProxyAnswer WinHttpProxyLookup(const std::string& url, const WinHttpProxyCalls& calls) {
    UserProxySettings settings;
    // Unreadable settings give no proxies at all, only the problem.
    if (const unsigned long error = calls.userSettings(settings)) {
        return {{},
                "the user's proxy settings could not be read: " +
                    SystemErrorText(static_cast<int>(error))};
    }
    const std::wstring wideUrl = Widen(url);
    // The scheme is the text before the first ":". Without a colon, the whole URL is taken.
    const std::wstring scheme = Lower(wideUrl.substr(0, wideUrl.find(L':')));
    const std::wstring host = HostOf(wideUrl);
    std::string problem;
    if (settings.autoDetect || !settings.autoConfigUrl.empty()) {
        AutomaticProxy automatic;
        if (const unsigned long error = calls.automatic(wideUrl, settings, automatic)) {
            // A failed script or detection is remembered, and the fixed list is tried below.
            problem = AutomaticProblem(settings, error);
        } else if (!automatic.named || Bypassed(automatic.bypass, host)) {
            return {{kDirect}};
        } else if (auto proxies = ProxiesFor(automatic.proxy, scheme); !proxies.empty()) {
            return {std::move(proxies)};
        }
    }
    if (settings.proxy.empty() || Bypassed(settings.bypass, host)) return {{kDirect}, problem};
    auto proxies = ProxiesFor(settings.proxy, scheme);
    // Going direct is offered last, after every fixed proxy.
    proxies.push_back(kDirect);
    return {std::move(proxies), problem};
}

}  // namespace vlm

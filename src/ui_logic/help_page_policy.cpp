/*
 * Decides what the help viewer does with an address, and maps help-scheme addresses to entry names
 * and content types. HelpNavigationFor sorts addresses by their lower-cased scheme, and
 * HelpPageAddress builds a help-scheme address from a topic. HelpEntryName strips the scheme, any
 * authority, the query and the fragment, then unescapes what remains. HelpEntryType picks a
 * content type from the name's extension.
 */
#include "ui_logic/help_page_policy.h"

#include <array>
#include <cctype>
#include <utility>

namespace vlm {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string LowerText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = Lower(c);
    return lower;
}

// The scheme of an address in small letters ("http"), or empty when it has none.
std::string SchemeOf(std::string_view address) {
    const size_t colon = address.find(':');
    // A missing colon or a leading colon means there is no scheme, so "intro.html" and ":x" both
    // give empty.
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = address.substr(0, colon);
    // A scheme must be a letter followed by letters, digits, '+', '-' or '.'. A drive path like
    // "C:\\x" still yields scheme "c", which HelpNavigationFor then refuses.
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return {};
    for (const char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return LowerText(scheme);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string Unescaped(std::string_view text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two following hex digits, otherwise it is kept literally: "%41" becomes "A",
        // but "%4G" stays as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                plain += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

}  // namespace

HelpNavigation HelpNavigationFor(std::string_view address) {
    const std::string scheme = SchemeOf(address);
    // "about:blank" is compared against the whole address ignoring case, so "about:blank#x" falls
    // through and is refused.
    if (scheme == kHelpScheme || LowerText(address) == "about:blank") return HelpNavigation::kShow;
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
        return HelpNavigation::kHandToBrowser;
    }
    return HelpNavigation::kRefuse;
}

std::string HelpPageAddress(std::string_view topic) {
    return std::string(kHelpScheme) + ":///" + std::string(topic);
}

std::string HelpEntryName(std::string_view address) {
    if (SchemeOf(address) != kHelpScheme) return {};
    // The scheme check guarantees a colon, so the find cannot return npos here.
    std::string_view rest = address.substr(address.find(':') + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    // "//" and an authority before the path, if the address has them.
    if (rest.substr(0, 2) == "//") {
        // The authority runs to the next '/'. An address with an authority but no path leaves an
        // empty name.
        const size_t path = rest.find('/', 2);
        rest = path == std::string_view::npos ? std::string_view() : rest.substr(path);
    }
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return Unescaped(rest);
}

std::string HelpEntryType(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".svg", "image/svg+xml"},
    }};
    const std::string lower = LowerText(name);
    for (const auto& [extension, type] : kTypes) {
        // The extension is compared against the lower-cased name, so "PIC.JPEG" gets image/jpeg.
        if (lower.size() >= extension.size() &&
            lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0) {
            return std::string(type);
        }
    }
    // A name with an unknown extension, or with none, falls back to a generic byte type.
    return "application/octet-stream";
}

}  // namespace vlm

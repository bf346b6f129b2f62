// What the help window's engine may load, address by address: the help file's own scheme is
// shown, links out of the help go to the browser, everything else is refused.
#include "ui_logic/help_page_policy.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

// Scheme matching is expected to ignore letter case but need the exact scheme name: "VellumHelp:"
// is shown and "HTTPS:" goes to the browser, while "vellumhelpx:", a bare "intro.html" with no
// scheme and the empty address are refused.
TEST(HelpPagePolicy, EachAddressIsShownHandedToTheBrowserOrRefused) {
    const struct {
        const char* address;
        HelpNavigation expected;
    } cases[] = {
        {"vellumhelp:///intro.html", HelpNavigation::kShow},
        {"VellumHelp:///images/main-window.png", HelpNavigation::kShow},
        {"about:blank", HelpNavigation::kShow},
        {"http://www.vellumor.com/", HelpNavigation::kHandToBrowser},
        {"HTTPS://www.vellumor.com/uploadmanager/", HelpNavigation::kHandToBrowser},
        {"mailto:uploadmanager@vellumor.com", HelpNavigation::kHandToBrowser},
        {"file:///etc/passwd", HelpNavigation::kRefuse},
        {"about:config", HelpNavigation::kRefuse},
        {"data:text/html,<b>x</b>", HelpNavigation::kRefuse},
        {"javascript:alert(1)", HelpNavigation::kRefuse},
        {"ftp://example.com/", HelpNavigation::kRefuse},
        {"vellumhelpx:///intro.html", HelpNavigation::kRefuse},
        {"intro.html", HelpNavigation::kRefuse},
        {"", HelpNavigation::kRefuse},
    };
    for (const auto& c : cases) {
        // The address is streamed into the failure message so that a failing case names itself.
        EXPECT_EQ(HelpNavigationFor(c.address), c.expected) << c.address;
    }
}

// The expected entry is the path after the scheme, without leading slashes or a host, cut at "#"
// or "?", then percent-decoded. A malformed escape such as "%zz" stays as written, and an address
// of another scheme gives an empty name.
TEST(HelpPagePolicy, AnAddressOfTheHelpSchemeNamesAnEntryOfTheFile) {
    const struct {
        const char* address;
        const char* entry;
    } cases[] = {
        {"vellumhelp:///intro.html", "intro.html"},
        {"vellumhelp:///images/main-window.png", "images/main-window.png"},
        {"vellumhelp:///local.html#proxy", "local.html"},
        {"vellumhelp:///local.html?x=1", "local.html"},
        {"vellumhelp:///new%20files.html", "new files.html"},
        {"vellumhelp:///100%25.html", "100%.html"},
        {"vellumhelp:///bad%zz.html", "bad%zz.html"},
        {"vellumhelp://host/intro.html", "intro.html"},
        {"vellumhelp:intro.html", "intro.html"},
        {"http://www.vellumor.com/intro.html", ""},
        {"file:///intro.html", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelpEntryName(c.address), c.entry) << c.address;
    }
    // Round trip: the address built for an entry names that same entry again.
    EXPECT_EQ(HelpEntryName(HelpPageAddress("local.html")), "local.html");
}

}  // namespace
}  // namespace vlm

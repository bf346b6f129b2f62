#pragma once

#include <string>
#include <string_view>

namespace vlm {

// What the help window's web engine may load. The help file comes over plain HTTP, so its pages
// are trusted with nothing: they are served under a scheme of their own, from the help file
// alone, and nothing else reaches the engine.

// The scheme the pages and pictures of the help file are served under: "vellumhelp:///intro.html".
inline constexpr const char* kHelpScheme = "vellumhelp";

// The content policy every entry is served with: loads from the help file only (pictures, style
// sheets, frames), the pages' own style attributes, no scripts and no forms.
inline constexpr const char* kHelpContentPolicy =
    "default-src vellumhelp:; style-src vellumhelp: 'unsafe-inline'; script-src 'none'; "
    "form-action 'none'";

// What becomes of a request to go to an address.
enum class HelpNavigation {
    kShow,           // a page of the help file, or the engine's empty starting page
    kHandToBrowser,  // a link out of the help (http, https, mailto): the desktop's browser
    kRefuse,         // anything else, such as the files of this computer
};
HelpNavigation HelpNavigationFor(std::string_view address);

// The address of `topic` ("intro.html") of the help file.
std::string HelpPageAddress(std::string_view topic);

// The entry of the help file that an address of the help scheme names ("intro.html",
// "images/main-window.png"), without its fragment or query and with its %-escapes decoded;
// empty for an address of another scheme.
std::string HelpEntryName(std::string_view address);

// The media type an entry is served as, by its extension.
std::string HelpEntryType(std::string_view name);

}  // namespace vlm

#pragma once

#include <functional>
#include <string>

#include "ui_logic/help_page_policy.h"

class wxWebView;

namespace vlm {

// Told of a link the user chose that leaves the help file: its address, and whether it is for
// the desktop's browser or refused.
using HelpLinkOut = std::function<void(const std::string& address, HelpNavigation where)>;

// The web engine under the help window (WebKitGTK, which hands the pages' text to the
// accessibility bus). Makes `view` show the help file at `path`: the help scheme answered from
// that file with the content policy that keeps every load inside it, no scripts run, no other
// address gone to (a link the user chose to one goes to `linkOut`), and nothing downloaded.
void PrepareHelpEngine(wxWebView& view, const std::string& path, HelpLinkOut linkOut);

// Gives the keyboard to the page itself, where the arrows scroll and Tab goes from link to link.
void FocusHelpPage(wxWebView& view);

}  // namespace vlm

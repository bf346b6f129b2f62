#pragma once

// Windows only: the call that shows a help topic in the system's HTML Help viewer, replaceable
// so that tests see what the program asks for without a viewer.

#include <functional>
#include <string>

namespace vlm {

struct HtmlHelpCall {
    std::string file;    // the help file's full path
    std::string topic;   // the page inside it ("intro.html")
    void* owner = nullptr;  // the window that asks (an HWND), or null
};

// True when the viewer took the call.
using HtmlHelpCaller = std::function<bool(const HtmlHelpCall&)>;

// The caller every help request goes through; the system's viewer unless a test set another.
HtmlHelpCaller& CurrentHtmlHelpCaller();

}  // namespace vlm

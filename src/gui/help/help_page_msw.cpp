/*
 * Shows a help topic in the system's HTML Help viewer on Windows, which is loaded at run time. A
 * help file that is missing, or a viewer that does not open it, is reported in one warning box.
 * The viewer is reached through CurrentHtmlHelpCaller, whose default joins the file and the topic
 * as "file::/topic".
 */
#include <windows.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include "gui/help/help_page.h"
#include "gui/help/html_help_call.h"
#include "platform/folder_listing.h"
#include "platform/profile_strings.h"
#include "platform/wide_text.h"

namespace vlm {
namespace {

// HtmlHelpW of the system's HTML Help library, which is loaded when help is first asked for.
using HtmlHelpFunction = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);
constexpr UINT kDisplayTopic = 0;  // HH_DISPLAY_TOPIC

HWND SystemHtmlHelp(HWND owner, const std::wstring& fileAndTopic) {
    // The library is loaded and its function looked up only on the first call. If either step
    // fails, the pointer stays null, every call returns null, and OpenHelpPage reports that the
    // viewer did not open the file.
    static const HtmlHelpFunction function = [] {
        const HMODULE library = ::LoadLibraryW(L"hhctrl.ocx");
        return library ? reinterpret_cast<HtmlHelpFunction>(
                             reinterpret_cast<void*>(::GetProcAddress(library, "HtmlHelpW")))
                       : nullptr;
    }();
    return function ? function(owner, fileAndTopic.c_str(), kDisplayTopic, 0) : nullptr;
}

}  // namespace

// Returns a reference to one static caller, so assigning to it changes how every later
// OpenHelpPage call reaches the viewer.
HtmlHelpCaller& CurrentHtmlHelpCaller() {
    static HtmlHelpCaller caller = [](const HtmlHelpCall& call) {
        return SystemHtmlHelp(static_cast<HWND>(call.owner),
                              WidePath(call.file) + L"::/" + Widen(call.topic)) != nullptr;
    };
    return caller;
}

void OpenHelpPage(const std::string& path, const std::string& topic, wxWindow* caller,
                  const std::string& webHost) {
    const wxString file = wxString::FromUTF8(path);
    wxString problem;
    // A path that is missing or is not a regular file gets the message about fetching, without
    // calling the viewer at all.
    if (KindOfPath(path) != PathKind::kFile) {
        problem = "the help file " + file +
                  " is not on this computer, and it has not been fetched from the Vellumor web "
                  "host " +
                  wxString::FromUTF8(webHost) + ".\n\nCheck the connection and choose Help again.";
    } else if (!CurrentHtmlHelpCaller()({path, topic, caller ? caller->GetHWND() : nullptr})) {
        problem = "the system's help viewer did not open the help file " + file +
                  ".\n\nDelete it and choose Help again to fetch a fresh copy.";
    }
    // At most one message is shown; when the viewer opened the topic, `problem` stays empty and
    // nothing is shown.
    if (!problem.empty()) {
        wxMessageBox("Help cannot be shown: " + problem, kApplicationName, wxOK | wxICON_WARNING,
                     caller);
    }
}

}  // namespace vlm

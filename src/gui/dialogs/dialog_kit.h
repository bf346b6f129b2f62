#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>
#include <string>

namespace vlm {

// What the login, destination and upload dialogs have in common.

// Every dialog of an upload looks at the worker once a second.
inline constexpr int kUploadDialogTickMilliseconds = 1000;

// The banner across the top of `column`, centred.
void AddBanner(wxDialog& dialog, wxSizer& column);

// The "Status" group: a multi-line read-only box `lines` lines high.
wxTextCtrl* AddStatusGroup(wxDialog& dialog, wxSizer& column, wxWindowID id, int lines);

// The OK and Cancel buttons at the bottom right. OK starts disabled: it waits for the worker.
struct OkCancelButtons {
    wxButton* ok;
    wxButton* cancel;
};
OkCancelButtons AddOkCancel(wxDialog& dialog, wxSizer& column, bool okIsDefault);

// What an upload dialog does at each event; each dialog forwards them to its logic.
struct UploadDialogHandlers {
    std::function<void()> open;    // after the timer has started
    std::function<void()> tick;    // every second
    std::function<void()> ok;      // the OK button
    std::function<void()> cancel;  // the Cancel button, Esc, and the close box where enabled
};
// Binds them; the dialog's `timer` starts when the dialog opens.
void BindUploadDialog(wxDialog& dialog, wxTimer& timer, UploadDialogHandlers handlers);

// Shows a worker's or the server's text (bytes, as file names are) in a control, without
// touching it when it already shows that text, so a tick does not move the caret or flicker.
void ShowText(wxTextCtrl& field, const std::string& text);

}  // namespace vlm

#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>
#include <optional>
#include <string>

namespace vlm {

// A dialog of the Start Upload flow. Told to, it stays on the screen when its modal run ends,
// deaf to its events, until it is destroyed: the flow's next dialog opens over it, and the main
// window is not handed the keyboard for the moment between the two. (On Windows hiding a dialog
// is what ends its modal run, and it hides.)
class FlowDialog : public wxDialog {
public:
    using wxDialog::wxDialog;
    void StayAfterEnd() { stayAfterEnd_ = true; }
    bool Show(bool show = true) override;

private:
    bool stayAfterEnd_ = false;
};

// What the dialogs that wait on the worker (login, destination, upload, help file) have in
// common.

// Each of them looks at the worker once a second.
inline constexpr int kDialogTickMilliseconds = 1000;
// The banner's control id in the dialogs of an upload.
inline constexpr wxWindowID kBannerId = 1000;

// The banner across the top of `column`, centred.
void AddBanner(wxDialog& dialog, wxSizer& column, wxWindowID id = kBannerId);

// Centres `dialog` on the program's main window when that is on the screen (else on the
// screen). The dialogs of an upload have no parent window, so the toolkit would centre them on
// the screen wherever the main window is.
void CentreOnMainWindow(wxDialog& dialog);

// The "Status" group: a multi-line read-only box `lines` lines high, read out as "Status"; a
// reader hears what is added to it.
wxTextCtrl* AddStatusGroup(wxDialog& dialog, wxSizer& column, wxWindowID id, int lines);

// The OK and Cancel buttons at the bottom right. OK starts disabled: it waits for the worker.
struct OkCancelButtons {
    wxButton* ok;
    wxButton* cancel;
};
OkCancelButtons AddOkCancel(wxDialog& dialog, wxSizer& column, bool okIsDefault);

// What such a dialog does at each event; each dialog forwards them to its logic.
struct PollingDialogHandlers {
    std::function<void()> open;    // after the timer has started
    std::function<void()> tick;    // every second
    std::function<void()> ok;      // the OK button; the dialog's default when not given
    std::function<void()> cancel;  // Cancel, Esc, and the close box where enabled; likewise
};
// Binds them; the dialog's `timer` starts when the dialog opens.
void BindPollingDialog(wxDialog& dialog, wxTimer& timer, PollingDialogHandlers handlers);

// The Options dialogs: `explanation` on top, then `choice` when there is one, then `field`
// after its `label` (its accessible name too), OK and Cancel at the bottom; centred on
// `dialog`'s parent.
void LayOutSettingDialog(wxDialog& dialog, const char* explanation, wxWindow* choice,
                         const char* label, wxWindow& field);
// OK in an Options dialog, once its logic has stored the setting or said why it did not: the
// dialog closes, or `problem` shows in a message box over it and it stays open.
void EndSettingDialog(wxDialog& dialog, const std::optional<std::string>& problem);

// Shows a worker's or the server's text (bytes, as file names are) in a control, without
// touching it when it already shows that text, so a tick does not move the caret or flicker.
void ShowText(wxTextCtrl& field, const std::string& text);
// The same for a box of several lines, such as a status box, changing only the lines that
// changed: a reader hears what is new, not the whole box again.
void ShowChangedLines(wxTextCtrl& box, const std::string& text);

}  // namespace vlm

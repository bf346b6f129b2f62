/*
 * Collects the pieces that the program's dialogs share: helpers that lay out the banner, the
 * status group, the OK/Cancel row and the Options dialogs, a binder that connects a polling
 * dialog's timer and buttons to its handlers, and text updaters that touch a control only when its
 * content differs. FlowDialog overrides Show so that, once told to stay, it can outlive its modal
 * run on screen with its events switched off.
 */
#include "gui/dialogs/dialog_kit.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "gui/app/program_art.h"
#include "gui/controls/native_access.h"
#include "gui/explorer/file_name_text.h"
#include "platform/profile_strings.h"
#include "ui_logic/changed_lines.h"

namespace vlm {
namespace {

constexpr int kMargin = 12;

}  // namespace

bool FlowDialog::Show(bool show) {
    // Only a hide request is intercepted, and only for a dialog that was told to stay, has
    // finished its modal run and is still shown. While the dialog is modal, the hide goes through,
    // because on Windows the hide is what ends the run.
    if (show || !stayAfterEnd_ || IsModal() || !IsShown()) return wxDialog::Show(show);
    // With its handler disabled, timer ticks and button clicks no longer reach the dialog's
    // bindings while it stays visible. Returning false reports that nothing was hidden.
    SetEvtHandlerEnabled(false);  // its timer, its buttons: all over
    return false;
}

void AddBanner(wxDialog& dialog, wxSizer& column, wxWindowID id) {
    column.Add(new wxStaticBitmap(&dialog, id, BannerBitmap()), 0,
               wxALIGN_CENTRE_HORIZONTAL | wxALL, kMargin);
}

void CentreOnMainWindow(wxDialog& dialog) {
    wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    // The dialog is centred on the screen when there is no app, when the dialog is itself the top
    // window, or when the main window is not visible.
    if (!main || main == &dialog || !main->IsShownOnScreen()) {
        dialog.Centre();
        return;
    }
    const wxRect owner = main->GetScreenRect();
    const wxSize size = dialog.GetSize();
    // Example: for a main window at x=100 that is 800 wide, a dialog 400 wide is moved to x = 100
    // + (800 - 400) / 2 = 300.
    dialog.Move(owner.x + (owner.width - size.x) / 2, owner.y + (owner.height - size.y) / 2);
}

wxTextCtrl* AddStatusGroup(wxDialog& dialog, wxSizer& column, wxWindowID id, int lines) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, &dialog, "Status");
    auto* box = new wxTextCtrl(group->GetStaticBox(), id, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
    // The height is `lines` times the character height plus 8 pixels. For example, 3 lines at 16
    // pixels gives 56.
    box->SetMinSize(wxSize(dialog.FromDIP(360), box->GetCharHeight() * lines + 8));
    SetAccessibleName(*box, "Status");
    SetLabelledBy(*box, *group->GetStaticBox());
    group->Add(box, 1, wxEXPAND | wxALL, 4);
    column.Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    return box;
}

OkCancelButtons AddOkCancel(wxDialog& dialog, wxSizer& column, bool okIsDefault) {
    auto* ok = new wxButton(&dialog, wxID_OK, "OK");
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, "Cancel");
    if (okIsDefault) ok->SetDefault();
    ok->Disable();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    row->Add(ok, 0, wxRIGHT, 8);
    row->Add(cancel, 0);
    column.Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    return {ok, cancel};
}

void BindPollingDialog(wxDialog& dialog, wxTimer& timer, PollingDialogHandlers handlers) {
    // Skip lets wxDialog's own init-dialog handling still run. The handler functions are copied
    // into the lambdas, but the timer is captured by reference, so it must live as long as the
    // dialog.
    dialog.Bind(wxEVT_INIT_DIALOG, [&timer, open = handlers.open](wxInitDialogEvent& event) {
        event.Skip();
        timer.Start(kDialogTickMilliseconds);
        open();
    });
    dialog.Bind(wxEVT_TIMER, [tick = handlers.tick](wxTimerEvent&) { tick(); });
    // An empty ok or cancel binds nothing, so that button falls through to wxDialog's default
    // handling.
    if (handlers.ok) {
        dialog.Bind(
            wxEVT_BUTTON, [ok = handlers.ok](wxCommandEvent&) { ok(); }, wxID_OK);
    }
    if (handlers.cancel) {
        dialog.Bind(
            wxEVT_BUTTON, [cancel = handlers.cancel](wxCommandEvent&) { cancel(); }, wxID_CANCEL);
    }
}

void ShowText(wxTextCtrl& field, const std::string& text) {
    const wxString shown = FileNameToText(text);
    // ChangeValue, unlike SetValue, sends no text-changed event.
    if (field.GetValue() != shown) field.ChangeValue(shown);
}

void ShowChangedLines(wxTextCtrl& box, const std::string& text) {
    const std::string shown = TextToFileName(box.GetValue());
    const auto change = ChangedLinesBetween(shown, text);
    if (!change) return;
    // Whole lines, so each part converts on its own.
    const auto characters = [](const std::string& bytes, size_t begin, size_t end) {
        return FileNameToText(bytes.substr(begin, end - begin)).length();
    };
    // ChangedLinesBetween gives byte offsets, so each offset is converted to a character position
    // by converting the bytes before it. For example, 5 bytes before the change that convert to 4
    // characters put `from` at 4.
    const size_t from = characters(shown, 0, change->beforeBegin);
    const size_t to = from + characters(shown, change->beforeBegin, change->beforeEnd);
    // The caret stays where it was, not after the new lines.
    const long caret = box.GetInsertionPoint();
    ReplaceText(
        box, from, to,
        FileNameToText(text.substr(change->afterBegin, change->afterEnd - change->afterBegin)));
    // The clamp is needed because the replacement may have left the box shorter than the old caret
    // position.
    box.SetInsertionPoint(std::min(caret, box.GetLastPosition()));
}

void LayOutSettingDialog(wxDialog& dialog, const char* explanation, wxWindow* choice,
                         const char* label, wxWindow& field) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* fieldLabel = new wxStaticText(&dialog, wxID_ANY, label);
    row->Add(fieldLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, kMargin / 2);
    row->Add(&field, 1, wxALIGN_CENTRE_VERTICAL);
    SetAccessibleName(field, label);
    SetLabelledBy(field, *fieldLabel);
    auto* all = new wxBoxSizer(wxVERTICAL);
    auto* explaining = new wxStaticText(&dialog, wxID_ANY, explanation);
    LabelNothing(*explaining);
    all->Add(explaining, 0, wxALL, kMargin);
    if (choice) all->Add(choice, 0, wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    all->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    all->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM,
             kMargin);
    dialog.SetSizerAndFit(all);
    dialog.CentreOnParent();
}

void EndSettingDialog(wxDialog& dialog, const std::optional<std::string>& problem) {
    // A problem leaves the dialog open for the user to correct. Only the absence of a problem ends
    // the modal run with wxID_OK.
    if (problem) {
        wxMessageBox(FileNameToText(*problem), kApplicationName, wxOK | wxICON_ERROR, &dialog);
        return;
    }
    dialog.EndModal(wxID_OK);
}

}  // namespace vlm

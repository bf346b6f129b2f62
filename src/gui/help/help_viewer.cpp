/*
 * Shows topics of a compiled help file in a dialog that holds a web view. ShowTopic first checks
 * the file and the topic through ProblemWith and, on any problem, shows one warning and makes no
 * window. Over a modal dialog it runs a short-lived viewer modally; otherwise it reuses the single
 * modeless viewer kept in g_modeless, which the destructor clears. The constructor hands the web
 * view to PrepareHelpEngine with LinkOut as the receiver of links that leave the help, then wires
 * the buttons, the caption, closing and first focus. LinkOut sends addresses through
 * CurrentBrowserOpener, a function that can be replaced.
 */
#include "gui/help/help_viewer.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include <optional>

#include "gui/help/help_web_engine.h"
#include "platform/compiled_help_file.h"
#include "platform/profile_strings.h"
#include "ui_logic/help_file_location.h"
#include "ui_logic/help_page_policy.h"

namespace vlm {
namespace {

constexpr const char* kViewerTitle = "Vellumor Upload Manager Help";

// The one modeless viewer. ShowTopic sets it, and the destructor resets it, so a destroyed window
// is never reused.
HelpViewer* g_modeless = nullptr;

wxString Unavailable(const wxString& reason, const char* advice) {
    // The reason and the advice are separated by a blank line in the message box.
    return "Help cannot be shown: " + reason + "\n\n" + advice;
}

// Why `topic` of the help file at `path` cannot be shown, when it cannot.
std::optional<wxString> ProblemWith(const std::string& path, const std::string& topic,
                                    const std::string& webHost) {
    constexpr const char* kFetchAgain = "Delete it and choose Help again to fetch a fresh copy.";
    const wxString file = wxString::FromUTF8(path);
    HelpFileError error = HelpFileError::kNone;
    // Open reports through `error`. Every listed error returns below, so the Read after the switch
    // runs only when Open reported kNone.
    const auto help = CompiledHelpFile::Open(path, error);
    switch (error) {
        case HelpFileError::kNone:
            break;
        case HelpFileError::kMissing:
            return Unavailable("the help file " + file +
                                   " is not on this computer, and it has not been fetched from "
                                   "the Vellumor web host " +
                                   wxString::FromUTF8(webHost) + ".",
                               "Check the connection and choose Help again.");
        case HelpFileError::kUnreadable:
            return Unavailable("the help file " + file + " cannot be read.",
                               "Check that it is a file you may read.");
        case HelpFileError::kDamaged:
            return Unavailable("the help file " + file + " is damaged.", kFetchAgain);
        case HelpFileError::kUncheckable:
            return Unavailable("the help file " + file +
                                   " could not be checked: it was being written, its disk did "
                                   "not answer, or the system started no process for the check.",
                               "Choose Help again in a moment.");
    }
    // Reading the topic here means a missing or unreadable page gets this message instead of an
    // error inside the viewer.
    if (!help->Read(topic)) {
        return Unavailable("the help file " + file + " has no readable page \"" +
                               wxString::FromUTF8(topic) + "\".",
                           kFetchAgain);
    }
    return std::nullopt;
}

}  // namespace

void HelpViewer::ShowTopic(const std::string& path, const std::string& topic, wxWindow* caller,
                           const std::string& webHost) {
    // The check comes before any window is built, so a failure leaves nothing open but the message
    // box.
    if (const auto problem = ProblemWith(path, topic, webHost)) {
        wxMessageBox(*problem, kApplicationName, wxOK | wxICON_WARNING, caller);
        return;
    }
    // dynamic_cast yields null for a null caller or for a window that is not a dialog. Only a
    // dialog that is modal right now takes this path, because it blocks input to any modeless
    // window.
    if (const auto* dialog = dynamic_cast<wxDialog*>(caller); dialog && dialog->IsModal()) {
        // The viewer lives on the stack: ShowModal blocks until the close handler calls EndModal,
        // and the viewer is destroyed on return.
        HelpViewer viewer(caller, path);
        viewer.OpenTopic(topic);
        viewer.ShowModal();
        return;
    }
    // Built only once. Later requests reuse it and change only the topic, so its parent and path
    // stay those of the request that created it.
    if (!g_modeless) g_modeless = new HelpViewer(caller, path);
    g_modeless->OpenTopic(topic);
    g_modeless->Show();
    g_modeless->Raise();
    FocusHelpPage(*g_modeless->page_);  // also when a later request finds the window open
}

HelpViewer* HelpViewer::Modeless() { return g_modeless; }

HelpViewer::BrowserOpener& HelpViewer::CurrentBrowserOpener() {
    // A static function object. Assigning through the returned reference replaces it for every
    // viewer. By default it returns whether wxLaunchDefaultBrowser succeeded.
    static BrowserOpener opener = [](const std::string& address) {
        return wxLaunchDefaultBrowser(wxString::FromUTF8(address));
    };
    return opener;
}

HelpViewer::HelpViewer(wxWindow* parent, std::string path)
    : wxDialog(parent, wxID_ANY, kViewerTitle, wxDefaultPosition, wxSize(720, 600),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxMINIMIZE_BOX),
      path_(std::move(path)),
      page_(wxWebView::New(this, wxID_ANY)) {
    // The handler captures `this`. Links that leave the file come back to LinkOut together with
    // the policy's verdict.
    PrepareHelpEngine(*page_, path_, [this](const std::string& address, HelpNavigation where) {
        LinkOut(address, where);
    });
    page_->EnableContextMenu(false);
    // Each page's own title in the window's caption.
    page_->Bind(wxEVT_WEBVIEW_TITLE_CHANGED, [this](wxWebViewEvent& event) {
        const wxString title = event.GetString();
        // For example, a page titled "Uploads" gives the caption "<viewer title> - Uploads". An
        // empty page title falls back to the plain viewer title.
        SetTitle(title.empty() ? wxString(kViewerTitle) : kViewerTitle + (" - " + title));
    });

    auto* back = new wxButton(this, wxID_BACKWARD, "&Back");
    auto* forward = new wxButton(this, wxID_FORWARD, "&Forward");
    auto* contents = new wxButton(this, wxID_HOME, "&Contents");
    auto* close = new wxButton(this, wxID_CLOSE, "Close");
    back->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { page_->GoBack(); });
    forward->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { page_->GoForward(); });
    contents->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenTopic(kIntroTopic); });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    // UI-update events keep Back and Forward disabled while the page history has nothing in that
    // direction.
    back->Bind(wxEVT_UPDATE_UI,
               [this](wxUpdateUIEvent& event) { event.Enable(page_->CanGoBack()); });
    forward->Bind(wxEVT_UPDATE_UI,
                  [this](wxUpdateUIEvent& event) { event.Enable(page_->CanGoForward()); });
    // Esc acts as the Close button, which goes through Close() and the close handler below.
    SetEscapeId(wxID_CLOSE);
    // A modeless dialog is only hidden by default; this one goes for good.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        // When modal, this ends ShowModal in ShowTopic. When modeless, the destructor runs and
        // clears g_modeless, so the next request builds a fresh viewer.
        if (IsModal()) {
            EndModal(wxID_CLOSE);
        } else {
            Destroy();
        }
    });
    // The keyboard goes to the page once the window is first active, modal or not, after the
    // toolkit has settled the focus of the window it shows.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        // Skip lets the default activation handling run as well.
        event.Skip();
        if (event.GetActive() && !focusedOnce_) {
            focusedOnce_ = true;
            // CallAfter defers the focus until the toolkit has finished placing it. focusedOnce_
            // keeps later reactivations from pulling focus back into the page.
            CallAfter([this] { FocusHelpPage(*page_); });
        }
    });

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(back, 0, wxRIGHT, 6);
    buttons->Add(forward, 0, wxRIGHT, 6);
    buttons->Add(contents, 0);
    buttons->AddStretchSpacer();
    buttons->Add(close, 0);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(buttons, 0, wxEXPAND | wxALL, 6);
    // Proportion 1 gives the page all the height left over by the button row.
    all->Add(page_, 1, wxEXPAND);
    SetSizer(all);
    CentreOnParent();
}

HelpViewer::~HelpViewer() {
    // Only the modeless viewer matches, so modal viewers on the stack leave the global alone.
    if (g_modeless == this) g_modeless = nullptr;
}

void HelpViewer::OpenTopic(const std::string& topic) {
    page_->LoadURL(wxString::FromUTF8(HelpPageAddress(topic)));
}

std::string HelpViewer::CurrentPage() const {
    // This maps the web view's current address back to the entry name inside the file, the inverse
    // of the address OpenTopic loads.
    return HelpEntryName(page_->GetCurrentURL().utf8_string());
}

void HelpViewer::LinkOut(const std::string& address, HelpNavigation where) {
    const wxString shown = wxString::FromUTF8(address);
    // A refused link gets an explanation. Any other link goes to the browser opener, and a false
    // result from it gets its own warning.
    if (where == HelpNavigation::kRefuse) {
        wxMessageBox("The help window does not open " + shown +
                         ": it shows the pages of the help file only.",
                     kApplicationName, wxOK | wxICON_WARNING, this);
    } else if (!CurrentBrowserOpener()(address)) {
        wxMessageBox("The web browser could not be started for " + shown + ".", kApplicationName,
                     wxOK | wxICON_WARNING, this);
    }
}

}  // namespace vlm

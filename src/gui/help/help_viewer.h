#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

#include "ui_logic/help_page_policy.h"

class wxWebView;

namespace vlm {

// The help window: the pages of the compiled help file in a web view (whose text screen readers
// read), with the links between them and the pictures inside the file working, and Back,
// Forward, Contents and Close buttons. The keyboard is in the page when the window opens; Esc
// closes it. Links out of the help go to the desktop's browser; nothing else leaves the file.
class HelpViewer : public wxDialog {
public:
    // Opens an address out of the help in the desktop's browser; false when it could not.
    using BrowserOpener = std::function<bool(const std::string& address)>;

    // Shows `topic` of the help file at `path`, or one message that says why it cannot be
    // shown (`webHost` is where a missing file would have come from). `caller` is the window
    // that asks, or null. Over a modal dialog the viewer runs modally itself, since that dialog
    // takes all input until it closes; otherwise one modeless viewer serves every request.
    static void ShowTopic(const std::string& path, const std::string& topic, wxWindow* caller,
                          const std::string& webHost);

    // The modeless viewer while it is open, else null.
    static HelpViewer* Modeless();

    // What every viewer hands links out of the help to; the desktop's browser unless a test
    // set another.
    static BrowserOpener& CurrentBrowserOpener();

    HelpViewer(wxWindow* parent, std::string path);
    ~HelpViewer() override;

    void OpenTopic(const std::string& topic);
    // The name inside the help file of the page shown or being opened ("intro.html").
    std::string CurrentPage() const;
    wxWebView& Page() { return *page_; }

private:
    // A link the user chose out of the help: to the browser, or refused with a word.
    void LinkOut(const std::string& address, HelpNavigation where);

    std::string path_;
    wxWebView* page_;  // a child window
    bool focusedOnce_ = false;
};

}  // namespace vlm

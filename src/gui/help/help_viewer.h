#pragma once

#include <wx/dialog.h>

#include <string>

class wxHtmlWindow;

namespace vlm {

// The help window: the pages of the compiled help file in an HTML window, with the links
// between them and the pictures inside the file working, and Back, Forward, Contents and
// Close buttons.
class HelpViewer : public wxDialog {
public:
    // Shows `topic` of the help file at `path`, or one message that says why it cannot be
    // shown (`webHost` is where a missing file would have come from). `caller` is the window
    // that asks, or null. Over a modal dialog the viewer runs modally itself, since that dialog
    // takes all input until it closes; otherwise one modeless viewer serves every request.
    static void ShowTopic(const std::string& path, const std::string& topic, wxWindow* caller,
                          const std::string& webHost);

    // The modeless viewer while it is open, else null.
    static HelpViewer* Modeless();

    HelpViewer(wxWindow* parent, std::string path);
    ~HelpViewer() override;

    void OpenTopic(const std::string& topic);
    // The name inside the help file of the page shown ("intro.html").
    std::string CurrentPage() const;
    wxHtmlWindow& Html() { return *html_; }

private:
    std::string path_;
    wxHtmlWindow* html_;  // a child window
};

}  // namespace vlm

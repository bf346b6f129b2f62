#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxButton;
class wxTextCtrl;

namespace vlm {

// File > View Results Log: the record of the last upload, read-only, scrolled to its end, with
// where it is and a button that opens its folder in the desktop's file manager. A window of its
// own beside the main window.
class ResultsLogViewer : public wxDialog {
public:
    // Opens a folder in the file manager; false when it could not.
    using FolderOpener = std::function<bool(const std::string& folder)>;

    ResultsLogViewer(wxWindow* parent, std::string logPath, FolderOpener openFolder = {});

    // Reads the log again.
    void Reload();

    wxTextCtrl& LogText() { return *text_; }
    wxTextCtrl& PathField() { return *path_; }
    wxButton& OpenFolderButton() { return *openFolder_; }

private:
    void OnOpenFolder();

    std::string logPath_;
    FolderOpener opener_;
    wxTextCtrl* path_;  // child windows
    wxTextCtrl* text_;
    wxButton* openFolder_;
};

}  // namespace vlm

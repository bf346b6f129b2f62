/*
 * Shows the results log read-only in a resizable window, with the log's path and buttons to open
 * its folder, reload it and close. The constructor builds the layout, binds the buttons and reads
 * the log once through Reload, which can be called again to reread it. Close and the close box
 * both call Destroy rather than ending a modal run, so the window removes itself and hands no
 * result back to its opener.
 */
#include "gui/dialogs/results_log_viewer.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "gui/controls/native_access.h"
#include "gui/explorer/file_name_text.h"
#include "platform/path_util.h"
#include "platform/profile_strings.h"
#include "platform/system_error.h"
#include "platform/user_folders.h"
#include "ui_logic/results_log_reader.h"

namespace vlm {
namespace {

// Keeps everything before the last separator: "/a/b/log.txt" gives "/a/b", and "/log.txt" gives
// "/" because a cut at 0 would leave an empty string. A bare "log.txt" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t cut = path.rfind(kPathSeparator);
    if (cut == std::string::npos) return ".";
    return cut == 0 ? std::string(1, kPathSeparator) : path.substr(0, cut);
}

bool LaunchFileManager(const std::string& folder) {
    return wxLaunchDefaultApplication(FileNameToText(folder));
}

}  // namespace

// An empty FolderOpener falls back to LaunchFileManager, which hands the folder to the desktop's
// default application.
ResultsLogViewer::ResultsLogViewer(wxWindow* parent, std::string logPath, FolderOpener openFolder)
    : wxDialog(parent, wxID_ANY, "Results Log", wxDefaultPosition, wxSize(720, 480),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      logPath_(std::move(logPath)),
      opener_(openFolder ? std::move(openFolder) : FolderOpener(LaunchFileManager)) {
    auto* all = new wxBoxSizer(wxVERTICAL);
    auto* where = new wxBoxSizer(wxHORIZONTAL);
    where->Add(new wxStaticText(this, wxID_ANY, "File:"), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 8);
    path_ = new wxTextCtrl(this, wxID_ANY, FileNameToText(logPath_), wxDefaultPosition,
                           wxDefaultSize, wxTE_READONLY);
    where->Add(path_, 1);
    SetAccessibleName(*path_, "File");
    all->Add(where, 0, wxEXPAND | wxALL, 12);

    // The teletype font and the absence of wrapping keep the log's columns lined up, and long
    // lines scroll sideways instead.
    text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
    text_->SetFont(wxFont(wxFontInfo().Family(wxFONTFAMILY_TELETYPE)));
    SetAccessibleName(*text_, "Results log");
    all->Add(text_, 1, wxEXPAND | wxLEFT | wxRIGHT, 12);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    openFolder_ = new wxButton(this, wxID_ANY, "Open Folder");
    openFolder_->SetToolTip("Show the folder of the results log in the file manager");
    buttons->Add(openFolder_, 0, wxRIGHT, 8);
    auto* reload = new wxButton(this, wxID_REFRESH, "Reload");
    buttons->Add(reload, 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    auto* close = new wxButton(this, wxID_CLOSE, "Close");
    buttons->Add(close);
    all->Add(buttons, 0, wxEXPAND | wxALL, 12);
    SetSizer(all);
    SetEscapeId(wxID_CLOSE);
    close->SetDefault();

    openFolder_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOpenFolder(); });
    reload->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Reload(); });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    Reload();
    CentreOnParent();
}

// When the read fails with no text, only the problem is shown. When text came before an error,
// that text is kept and the problem is appended below it. A log that was cut short is marked at
// its top.
void ResultsLogViewer::Reload() {
    const ResultsLogText log = ReadResultsLog(logPath_);
    if (log.error != 0 && log.text.empty()) {
        // ChangeValue, unlike SetValue, sends no text-changed event.
        text_->ChangeValue(FileNameToText(LogProblemText(logPath_, log.error)));
        return;
    }
    std::string shown = log.text;
    if (log.cut) shown.insert(0, "(The beginning of the log is left out.)\n");
    if (log.error != 0) shown += "\n" + LogProblemText(logPath_, log.error) + "\n";
    text_->ChangeValue(FileNameToText(shown));
    // The last upload is at the end.
    text_->SetInsertionPointEnd();
    text_->ShowPosition(text_->GetLastPosition());
}

void ResultsLogViewer::OnOpenFolder() {
    const std::string folder = FolderOf(logPath_);
    // The folder exists from the first upload on; before it, the file manager still opens it.
    const int error = EnsureFolder(folder);
    // When EnsureFolder fails, the opener is never called, and the message adds the system's error
    // text. When only the opener fails, the message has no reason after the folder.
    if (error != 0 || !opener_(folder)) {
        const std::string why =
            error != 0 ? ": " + SystemErrorText(error) : std::string();
        wxMessageBox(FileNameToText("The file manager could not open " + folder + why + "."),
                     kApplicationName, wxOK | wxICON_ERROR, this);
    }
}

}  // namespace vlm

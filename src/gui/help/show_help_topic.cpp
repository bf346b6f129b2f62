/*
 * Finds the help file's path and, when no file is there, first creates its folder and runs the
 * download dialog modally. Whatever is on disk afterwards is handed, with the topic and the
 * worker's web host, to OpenHelpPage. The dialog's result is not inspected here.
 */
#include "gui/help/show_help_topic.h"

#include <wx/msgdlg.h>

#include "gui/dialogs/help_file_dialog.h"
#include "gui/help/help_page.h"
#include "platform/path_util.h"
#include "platform/profile_strings.h"
#include "platform/system_error.h"
#include "platform/user_folders.h"
#include "ui_logic/help_file_location.h"
#include "worker/transfer_worker.h"

namespace vlm {

void ShowHelpTopic(CTransferWorker& worker, const std::string& topic, wxWindow* caller) {
    const std::string path = HelpFilePath();
    if (!HelpFilePresent(path)) {
        const std::string folder = PathFolder(path);
        // A nonzero return is a system error code. It ends the request with a message, before any
        // download is attempted.
        if (const int error = EnsureFolder(folder)) {
            wxMessageBox(wxString::Format("Help cannot be shown: the folder %s for the help file "
                                          "cannot be made (%s).",
                                          wxString::FromUTF8(folder), SystemErrorText(error)),
                         kApplicationName, wxOK | wxICON_WARNING, caller);
            return;
        }
        CHelpFileDlg download(worker, path);
        download.ShowModal();
    }
    OpenHelpPage(path, topic, caller, worker.Settings().webHost);
}

}  // namespace vlm

#include "gui/app/modal_upload_dialogs.h"

#include <wx/msgdlg.h>

#include "gui/dialogs/login_dialog.h"
#include "gui/dialogs/select_folder_dialog.h"
#include "gui/dialogs/upload_dialog.h"
#include "gui/explorer/file_name_text.h"
#include "platform/profile_strings.h"
#include "ui_logic/results_log.h"

namespace vlm {
namespace {

DialogOutcome OutcomeOf(int modalResult) {
    return modalResult == wxID_OK ? DialogOutcome::kOk : DialogOutcome::kCancel;
}

}  // namespace

LoginDialogResult ModalUploadDialogs::RunLogin(CTransferWorker& worker) {
    CLoginDlg dialog(worker);
    const DialogOutcome outcome = OutcomeOf(dialog.ShowModal());
    return {outcome, dialog.LoginId(), dialog.Password()};
}

SelectFolderDialogResult ModalUploadDialogs::RunSelectFolder(CTransferWorker& worker) {
    CSelectFolderDlg dialog(worker);
    const DialogOutcome outcome = OutcomeOf(dialog.ShowModal());
    return {outcome, dialog.Reopen()};
}

void ModalUploadDialogs::RunUpload(CTransferWorker& worker) {
    CUploadDlg dialog(worker, DefaultResultsLogPath(), notifyEnd_);
    dialog.ShowModal();
}

void ModalUploadDialogs::ShowMessage(const std::string& text) {
    wxMessageBox(FileNameToText(text), kApplicationName, wxOK | wxICON_INFORMATION, messageParent_);
}

}  // namespace vlm

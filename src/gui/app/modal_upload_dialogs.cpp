/*
 * Runs each Start Upload step as a real modal dialog and turns its result into the flow's outcome
 * types. RunInTurn is the shared path: it shows a dialog modally, then keeps it alive in ended_
 * until the next dialog is activated, a message is shown, or this object is destroyed.
 */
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

// Any result other than wxID_OK, including closing the dialog's window, counts as a cancel.
DialogOutcome OutcomeOf(int modalResult) {
    return modalResult == wxID_OK ? DialogOutcome::kOk : DialogOutcome::kCancel;
}

}  // namespace

ModalUploadDialogs::ModalUploadDialogs(wxWindow* messageParent,
                                       std::function<void(const std::string&)> notifyEnd)
    : messageParent_(messageParent), notifyEnd_(std::move(notifyEnd)) {}

ModalUploadDialogs::~ModalUploadDialogs() = default;

int ModalUploadDialogs::RunInTurn(std::unique_ptr<FlowDialog> dialog) {
    dialog->StayAfterEnd();
    // The dialog that ended before is released only once this one is active, so one of them is
    // always on the screen between steps.
    dialog->Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        event.Skip();
        if (event.GetActive()) ended_.reset();
    });
    const int result = dialog->ShowModal();
    // Kept after it ends; replacing ended_ here also releases any earlier dialog not yet released.
    ended_ = std::move(dialog);
    return result;
}

LoginDialogResult ModalUploadDialogs::RunLogin(CTransferWorker& worker) {
    auto dialog = std::make_unique<CLoginDlg>(worker);
    // Taken before ownership moves: the dialog lives on in ended_ after RunInTurn, so its fields
    // can still be read.
    CLoginDlg& login = *dialog;
    const DialogOutcome outcome = OutcomeOf(RunInTurn(std::move(dialog)));
    return {outcome, login.LoginId(), login.Password()};
}

SelectFolderDialogResult ModalUploadDialogs::RunSelectFolder(CTransferWorker& worker) {
    auto dialog = std::make_unique<CSelectFolderDlg>(worker);
    CSelectFolderDlg& destination = *dialog;
    const DialogOutcome outcome = OutcomeOf(RunInTurn(std::move(dialog)));
    return {outcome, destination.Reopen()};
}

void ModalUploadDialogs::RunUpload(CTransferWorker& worker) {
    RunInTurn(std::make_unique<CUploadDlg>(worker, DefaultResultsLogPath(), notifyEnd_));
}

void ModalUploadDialogs::ShowMessage(const std::string& text) {
    // A message box does not carry the activation handler, so the ended dialog is released here
    // before the box comes up.
    ended_.reset();
    wxMessageBox(FileNameToText(text), kApplicationName, wxOK | wxICON_INFORMATION, messageParent_);
}

}  // namespace vlm

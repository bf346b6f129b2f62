/*
 * Runs the destination dialog in steps driven by OnTick. The login check is posted, at once or at
 * a later tick once the worker is free; its conclusion is judged, and then the folder list is
 * posted and parsed into tree_. The flags loginPosted_, loginChecked_ and listShown_ make each
 * step happen once. OnSelectionChanged keeps selected_ and destPath_ in step with the tree, OnOk
 * and OnCancel drop the tree and selection, and reopen_ tells the caller whether to show the
 * dialog again.
 */
#include "ui_logic/select_folder_logic.h"

#include <strings.h>

#include "platform/path_util.h"
#include "ui_logic/worker_idle.h"
#include "worker/transfer_worker.h"

namespace vlm {

bool LoginAccepted(const std::string& conclusion) {
    // Compares the first 10 characters, the length of "successful", so "Successful: ..." and
    // "SUCCESSFUL" are both accepted.
    return ::strncasecmp(conclusion.c_str(), "successful", 10) == 0;
}

SelectFolderLogic::SelectFolderLogic(CTransferWorker& worker, std::string serviceDomain,
                                     UploadSource source)
    : worker_(worker), serviceDomain_(std::move(serviceDomain)), source_(std::move(source)) {}

std::string SelectFolderLogic::OnOpen() {
    listShown_ = false;
    loginChecked_ = false;
    reopen_ = false;
    // A busy worker defers the post to OnTick.
    loginPosted_ = !WorkerBusy(worker_);
    if (loginPosted_) worker_.PostVerifyLogin();
    return "Local Folder: " + source_.localFolder.value_or(std::string());
}

SelectFolderTickView SelectFolderLogic::OnTick() {
    SelectFolderTickView view;
    // Read again after each post: from then on the status is the new command's, not the one
    // before it.
    int32_t result = RESULT_IDLE;
    const auto look = [&] {
        lastStatus_ = worker_.Snapshot();
        result = lastStatus_.result;
        view.status = lastStatus_.statusText;
    };
    look();
    if (!loginPosted_) {
        // While the earlier command runs, the status shows the waiting text instead of that
        // command's.
        if (result == RESULT_BUSY) {
            view.status = kWaitingForWorkerStatus;
            return view;
        }
        loginPosted_ = true;
        worker_.PostVerifyLogin();
        look();
    }

    // loginChecked_ ensures the login conclusion is judged once; later successes belong to the
    // list command.
    if (result == RESULT_SUCCEEDED && !loginChecked_) {
        loginChecked_ = true;
        const std::string& conclusion = worker_.GetConclusion();
        if (!LoginAccepted(conclusion)) {
            // Setting listShown_ keeps the list step below from running.
            listShown_ = true;
            view.action = SelectFolderTickView::Action::kLoginRefused;
            view.message = "Error:  " + conclusion + ".";
            return view;
        }
        worker_.SetLoginVerified();
        worker_.PostFolderList();
        // Reading again here means the next condition sees the list command's result, not the
        // login's success.
        look();
    }
    if (result == RESULT_SUCCEEDED && loginChecked_ && !listShown_) {
        listShown_ = true;
        // A non-empty conclusion to the list ends the dialog without a tree.
        if (!worker_.GetConclusion().empty()) {
            view.action = SelectFolderTickView::Action::kCloseSilently;
            return view;
        }
        std::string error;
        tree_ = ParseFolderList(worker_.GetResultText(), error, serviceDomain_);
        // A parse problem goes to the worker's status. If no tree came back, first is null and
        // nothing is selected.
        if (!error.empty()) worker_.SetStatusText(error);
        const FolderNode* first = tree_ ? tree_->FirstShownTopLevel() : nullptr;
        OnSelectionChanged(first);
        view.action = SelectFolderTickView::Action::kShowTree;
    }
    // A failed command ends list handling; the status line carries the worker's text.
    if (result == RESULT_FAILED) listShown_ = true;
    return view;
}

void SelectFolderLogic::OnSelectionChanged(const FolderNode* node) {
    selected_ = node;
    // destPath_ is empty when there is no node or no tree.
    destPath_ = node && tree_ ? GetDestinationPath(*tree_, *node) : std::string();
}

SelectFolderOk SelectFolderLogic::OnOk() {
    reopen_ = false;
    // The local folder's last path part feeds ChooseDestination's rules; it is empty when no
    // folder is set.
    const std::string leaf = source_.localFolder ? PathLeaf(*source_.localFolder) : std::string();
    const DestinationChoice choice =
        ChooseDestination(selected_, destPath_, leaf, source_.selectedFiles);
    SelectFolderOk ok;
    ok.choice = choice;
    switch (choice.kind) {
        case DestinationChoice::Kind::kNoDestination:
            ok.reopen = true;
            ok.message = kNoDestinationMessage;
            break;
        case DestinationChoice::Kind::kViewOnly:
            ok.reopen = true;
            ok.message = kViewOnlyMessage;
            break;
        // Every other kind is stored in the worker, and the dialog is not reopened.
        default:
            ApplyDestination(choice, worker_);
            break;
    }
    reopen_ = ok.reopen;
    // Dropped after every OK, reopen included, so Tree() and Selected() are null until a later
    // list fills them.
    selected_ = nullptr;
    tree_.reset();
    return ok;
}

void SelectFolderLogic::OnCancel() {
    selected_ = nullptr;
    tree_.reset();
    reopen_ = false;
}

}  // namespace vlm

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui_logic/start_upload_flow.h"

class wxWindow;

namespace vlm {

class FlowDialog;

// The Start Upload flow's dialogs as the real modal windows; the results log goes to its usual
// place in the per-user data folder. Messages come up over `messageParent`. Each dialog that
// ends stays on the screen until the next one has the keyboard, or until the flow ends with
// this object: the main window gets the keyboard back only then.
class ModalUploadDialogs final : public UploadDialogs {
public:
    // `notifyEnd` announces the end of a long upload while the window is not active.
    explicit ModalUploadDialogs(wxWindow* messageParent,
                                std::function<void(const std::string&)> notifyEnd = {});
    ~ModalUploadDialogs() override;

    LoginDialogResult RunLogin(CTransferWorker& worker) override;
    SelectFolderDialogResult RunSelectFolder(CTransferWorker& worker) override;
    void RunUpload(CTransferWorker& worker) override;
    void ShowMessage(const std::string& text) override;

private:
    // Shows `dialog` over the one that ended before, and keeps it once it ends in its turn.
    int RunInTurn(std::unique_ptr<FlowDialog> dialog);

    wxWindow* messageParent_;
    std::unique_ptr<FlowDialog> ended_;  // the last dialog that ended, still on the screen
    std::function<void(const std::string&)> notifyEnd_;
};

}  // namespace vlm

#pragma once

#include <functional>
#include <string>

#include "ui_logic/start_upload_flow.h"

class wxWindow;

namespace vlm {

// The Start Upload flow's dialogs as the real modal windows; the results log goes to its usual
// place in the per-user data folder. Messages come up over `messageParent`.
class ModalUploadDialogs final : public UploadDialogs {
public:
    // `notifyEnd` announces the end of a long upload while the window is not active.
    explicit ModalUploadDialogs(wxWindow* messageParent,
                                std::function<void(const std::string&)> notifyEnd = {})
        : messageParent_(messageParent), notifyEnd_(std::move(notifyEnd)) {}

    LoginDialogResult RunLogin(CTransferWorker& worker) override;
    SelectFolderDialogResult RunSelectFolder(CTransferWorker& worker) override;
    void RunUpload(CTransferWorker& worker) override;
    void ShowMessage(const std::string& text) override;

private:
    wxWindow* messageParent_;
    std::function<void(const std::string&)> notifyEnd_;
};

}  // namespace vlm

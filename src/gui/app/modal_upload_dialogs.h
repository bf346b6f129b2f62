#pragma once

#include "ui_logic/start_upload_flow.h"

namespace vlm {

// The Start Upload flow's dialogs as the real modal windows; the results log goes to its usual
// place in the per-user data folder.
class CModalUploadDialogs final : public UploadDialogs {
public:
    LoginDialogResult RunLogin(CTransferWorker& worker) override;
    SelectFolderDialogResult RunSelectFolder(CTransferWorker& worker) override;
    void RunUpload(CTransferWorker& worker) override;
};

}  // namespace vlm

#pragma once

#include <wx/app.h>

#include "worker/transfer_worker.h"

namespace vlm {

// The application: takes the standard command line and opens the main window. It owns the
// transfer worker, which the main window runs for as long as it is open.
class CUploadManagerApp : public wxApp {
public:
    bool OnInit() override;

private:
    CTransferWorker worker_;
};

}  // namespace vlm

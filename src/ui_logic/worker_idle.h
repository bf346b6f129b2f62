#pragma once

#include "worker/transfer_worker.h"

namespace vlm {

// The worker runs one command at a time, and a dialog cancelled earlier may have left one
// running. A dialog posts its own command only once that one has ended, and says meanwhile
// what it is waiting for.
inline constexpr const char* kWaitingForWorkerStatus =
    "Waiting for the previous request to the service to end...";

inline bool WorkerBusy(const CTransferWorker& worker) { return worker.Result() == RESULT_BUSY; }

}  // namespace vlm

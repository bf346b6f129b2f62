#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

class CTransferWorker;

// What the "Get Vellumor Help File" dialog changes after one timer tick.
struct HelpFileTickView {
    std::string status;           // the status field
    std::optional<int> newRange;  // the size is known: range 0..newRange, position 0
    int steps = 0;                // advance the bar this many steps
    bool close = false;           // the download has ended: stop the timer, close the dialog
};

// The behaviour of the "Get Vellumor Help File" dialog: it has the worker fetch the help file
// and mirrors the status and the progress, one step per 1024-byte block, until the worker is
// done. Cancel needs nothing from here: the download goes on in the worker.
//
// The worker runs one command at a time, and a dialog cancelled earlier (this one or another)
// may have left one running. Its path and command are then not touched until it has ended;
// if that earlier command was this download and it delivered the file, nothing is fetched again.
class HelpFileLogic {
public:
    HelpFileLogic(CTransferWorker& worker, std::string helpFilePath);

    void OnOpen();
    HelpFileTickView OnTick();

private:
    enum class State { kWaitingForWorker, kDownloading, kDone };

    // Starts the download when the worker is free; true when it did.
    bool TryPost();

    CTransferWorker& worker_;
    std::string helpFilePath_;
    State state_ = State::kWaitingForWorker;
    int32_t range_ = 0;         // 0 until the size of the file is known
    int32_t lastProgress_ = 0;  // the blocks already shown
};

}  // namespace vlm

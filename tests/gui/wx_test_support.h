#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "worker/transfer_worker.h"

class wxWindow;

namespace vlm {
class CDriveExplorerView;
}

namespace vlm::test {

// The worker the application would own, for the main windows a test opens: each window runs it
// while open and stops it when destroyed.
inline CTransferWorker& ApplicationWorker() {
    static CTransferWorker worker;
    return worker;
}

// Runs the toolkit's events, idle handlers and timers until `done` holds or `timeout` passes.
// True when `done` held.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs whatever is pending now, then the idle handlers once.
void PumpPending();

// Waits until each of `paintedParts` of `window` (a top-level window) has painted itself, then
// saves what the screen shows of the window as a PNG. False when it could not be saved.
bool SaveScreenshot(wxWindow& window, const std::vector<wxWindow*>& paintedParts,
                    const std::string& path);
// The same with one part to wait for.
bool SaveScreenshot(wxWindow& window, wxWindow& paintedPart, const std::string& path);

// The names Start Upload takes from the file list: its CollectSelectedFiles chain, in order.
std::vector<std::string> CollectedNames(const CDriveExplorerView& view);

// Where the tests leave their screenshots: the build folder.
std::string ScreenshotPath(const std::string& name);

}  // namespace vlm::test

#pragma once

#include <string>

class wxWindow;

namespace vlm {

class CTransferWorker;

// Opens the help file at `topic` ("intro.html", "local.html"). A missing help file is fetched
// first through the "Get Vellumor Help File" dialog; whatever is on disk afterwards is shown, or
// one message says why it cannot be. `caller` is the window that asks (the main window, or a
// modal dialog), or null.
void ShowHelpTopic(CTransferWorker& worker, const std::string& topic, wxWindow* caller);

}  // namespace vlm

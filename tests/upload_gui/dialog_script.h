#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "help/modal_dialog_watcher.h"

namespace vlm::test {

// What the user does in one dialog, run inside its modal loop.
using Step = std::function<void(wxDialog&)>;

// Hands each modal dialog that opens to the next step; message boxes are answered OK (which is
// Retry in a Retry/Cancel box and No in a Yes/No one) and recorded. A step that leaves its
// dialog open fails and the dialog is cancelled, so that a failure cannot hang the test.
class DialogScript {
public:
    explicit DialogScript(std::deque<Step> steps);
    ~DialogScript();

    const std::vector<std::string>& Dialogs() const { return watcher_.Dialogs(); }
    const std::vector<std::string>& Messages() const { return watcher_.Messages(); }

private:
    void Open(wxDialog& dialog);

    std::deque<Step> steps_;
    ModalDialogWatcher watcher_;
};

wxButton& Button(wxDialog& dialog, int id);
// Presses an enabled button of the dialog as a click does.
void Press(wxDialog& dialog, int id);
// Runs the events until the button is enabled.
bool WaitForEnabled(wxDialog& dialog, int id,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));
// Saves the window as the screen shows it into the build folder, once it has drawn its changes.
void Screenshot(wxWindow& window, const char* name);

}  // namespace vlm::test

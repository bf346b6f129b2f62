#include "dialog_script.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include "gui/wx_test_support.h"
#include "screen_image.h"

namespace vlm::test {

DialogScript::DialogScript(std::deque<Step> steps)
    : steps_(std::move(steps)), watcher_([this](wxDialog& dialog) { Open(dialog); }) {}

DialogScript::~DialogScript() {
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps not reached";
}

void DialogScript::Open(wxDialog& dialog) {
    if (steps_.empty()) {
        ADD_FAILURE() << "unexpected dialog " << dialog.GetTitle();
        dialog.CallAfter([&dialog] { dialog.EndModal(wxID_CANCEL); });
        return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    dialog.CallAfter([&dialog, step] {
        step(dialog);
        if (dialog.IsModal()) {
            ADD_FAILURE() << dialog.GetTitle() << " still open after its step";
            dialog.EndModal(wxID_CANCEL);
        }
    });
}

wxButton& Button(wxDialog& dialog, int id) {
    auto* button = dynamic_cast<wxButton*>(dialog.FindWindow(id));
    EXPECT_NE(button, nullptr) << dialog.GetTitle() << " has no button " << id;
    return *button;
}

void Press(wxDialog& dialog, int id) {
    wxButton& button = Button(dialog, id);
    ASSERT_TRUE(button.IsEnabled()) << dialog.GetTitle() << " button " << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(&button);
    button.ProcessWindowEvent(click);
}

bool WaitForEnabled(wxDialog& dialog, int id, std::chrono::milliseconds limit) {
    return PumpUntil([&] { return Button(dialog, id).IsEnabled(); }, limit);
}

void Screenshot(wxWindow& window, const char* name) {
    ASSERT_TRUE(PumpUntil([&] { return window.IsShownOnScreen(); })) << name;
    // Whatever changed is drawn now, then the server has it.
    window.Refresh();
    window.Update();
    PumpPending();
    const wxImage image = ScreenImage(window.GetScreenRect());
    EXPECT_TRUE(image.IsOk() && image.SaveFile(ScreenshotPath(name), wxBITMAP_TYPE_PNG)) << name;
}

}  // namespace vlm::test

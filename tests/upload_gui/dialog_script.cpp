/*
 * Hands queued steps, one per modal dialog the watcher reports, to each dialog inside its modal
 * loop, and checks afterwards that every step was used and no dialog was left open. A dialog with
 * no step left fails and is cancelled. The free helpers find, press and wait on a dialog's
 * buttons, and take a screenshot once the screen stops changing.
 */
#include "dialog_script.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <chrono>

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
        // CallAfter defers EndModal until the modal loop is running, where it can end it.
        dialog.CallAfter([&dialog] { dialog.EndModal(wxID_CANCEL); });
        return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    // The step is captured by value, so it outlives its popped queue entry.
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
    // ASSERT returns early, so a disabled button is never clicked.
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
    // The toolkit draws a change (a button enabled a moment ago, a new selection) over its
    // next frames, not always in the next one: the picture is taken once the screen has shown
    // the same for a while.
    constexpr auto kSettled = std::chrono::milliseconds(300);
    window.Refresh();
    wxImage shown;
    auto unchangedSince = std::chrono::steady_clock::now();
    const bool settled = PumpUntil([&] {
        wxImage now = ScreenImage(window.GetScreenRect());
        // Compares 3 bytes (RGB) per pixel; on the first pass shown is empty, so the pictures
        // never count as the same.
        const bool same =
            now.IsOk() && shown.IsOk() && now.GetSize() == shown.GetSize() &&
            std::equal(now.GetData(), now.GetData() + 3 * now.GetWidth() * now.GetHeight(),
                       shown.GetData());
        if (!same) unchangedSince = std::chrono::steady_clock::now();
        shown = std::move(now);
        // True only once two consecutive pictures match and nothing has changed for kSettled.
        return same && std::chrono::steady_clock::now() - unchangedSince >= kSettled;
    });
    EXPECT_TRUE(settled && shown.SaveFile(ScreenshotPath(name), wxBITMAP_TYPE_PNG)) << name;
}

}  // namespace vlm::test

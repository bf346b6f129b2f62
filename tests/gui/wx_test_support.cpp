/*
 * Drives the wx toolkit for the GUI tests from the test thread. A global gtest environment
 * installs the application object and one active event loop before any test runs and removes them
 * after the last. PumpPending and PumpUntil run that loop by hand in place of a main loop, and
 * SaveScreenshot uses them to wait until a window is on screen and the chosen parts have painted
 * before capturing it. Every function here needs the active loop that SetUp creates.
 */
#include "wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/window.h>

#include <algorithm>
#include <memory>

#include "gui/app/upload_manager_app.h"
#include "gui/explorer/file_list_view.h"
#include "screen_image.h"
#include "worker/selected_files.h"

namespace vlm::test {
namespace {

// One application object and one event loop for the whole test program. Each test that opens
// windows closes them again.
class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The instance must be set before wxEntryStart so that the toolkit starts this application
        // class.
        wxApp::SetInstance(new CUploadManagerApp);
        // The static array gives argv writable storage that lasts as long as the program.
        static char name[] = "gui_tests";
        char* argv[] = {name, nullptr};
        int argc = 1;
        ASSERT_TRUE(wxEntryStart(argc, argv));
        // A failed toolkit assertion fails the test instead of waiting in a dialog.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& function,
                              const wxString& condition, const wxString& message) {
            ADD_FAILURE_AT(file.utf8_str().data(), line)
                << "wx assertion " << condition << " in " << function << ": " << message;
        });
        wxInitAllImageHandlers();
        // No MainLoop ever runs, so a loop is made active by hand: Pending, Dispatch and
        // DispatchTimeout all go through the active loop.
        loop_ = std::make_unique<wxGUIEventLoop>();
        wxEventLoopBase::SetActive(loop_.get());
    }
    void TearDown() override {
        // Torn down in reverse order: the loop is deactivated before it is destroyed, then the
        // toolkit is cleaned up.
        wxEventLoopBase::SetActive(nullptr);
        loop_.reset();
        wxEntryCleanup();
    }

private:
    std::unique_ptr<wxGUIEventLoop> loop_;
};

// Registration runs during static initialization, before any test. gtest takes ownership of the
// environment.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

void PumpPending() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (loop->Pending()) loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        PumpPending();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Waiting up to 20 ms for the next event avoids spinning between checks.
        wxEventLoopBase::GetActive()->DispatchTimeout(20);
    }
}

bool SaveScreenshot(wxWindow& window, const std::vector<wxWindow*>& paintedParts,
                    const std::string& path) {
    // Controls lay themselves out when idle and paint nothing before: let them do that first.
    PumpPending();
    std::vector<bool> painted(paintedParts.size(), false);
    // Unbind finds a handler by its address: the vector must not move them.
    std::vector<std::function<void(wxPaintEvent&)>> handlers;
    handlers.reserve(paintedParts.size());
    for (size_t i = 0; i < paintedParts.size(); ++i) {
        // The handler sets its part's flag and skips the event, so the control's own painting
        // still runs.
        handlers.push_back([&painted, i](wxPaintEvent& event) {
            painted[i] = true;
            event.Skip();
        });
        paintedParts[i]->Bind(wxEVT_PAINT, handlers.back());
        // Refresh asks for a new paint, so a part that painted before the handler was bound is
        // still seen painting.
        paintedParts[i]->Refresh();
    }
    const bool shown = PumpUntil([&] {
        return window.IsShownOnScreen() &&
               std::find(painted.begin(), painted.end(), false) == painted.end();
    });
    // Handlers are unbound before return, because they refer to painted, a local of this call.
    // Unbind matches each by the same function object that was bound.
    for (size_t i = 0; i < paintedParts.size(); ++i)
        paintedParts[i]->Unbind(wxEVT_PAINT, handlers[i]);
    PumpPending();
    if (!shown) return false;

    // What is captured is the screen's pixels within the window's rectangle.
    const wxImage image = ScreenImage(window.GetScreenRect());
    return image.IsOk() && image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

bool SaveScreenshot(wxWindow& window, wxWindow& paintedPart, const std::string& path) {
    return SaveScreenshot(window, std::vector<wxWindow*>{&paintedPart}, path);
}

std::string ScreenshotPath(const std::string& name) {
    return std::string(VLM_SCREENSHOT_DIR) + "/" + name;
}

std::vector<std::string> CollectedNames(const CDriveExplorerView& view) {
    std::unique_ptr<SelectedFileNode> first;
    // The selected files come back as a linked chain of nodes starting at first, which
    // SelectedFileNames flattens in order.
    view.CollectSelectedFiles(first);
    return SelectedFileNames(first.get());
}

}  // namespace vlm::test

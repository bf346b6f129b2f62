#include <windows.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/help/html_help_call.h"
#include "gui/help/show_help_topic.h"
#include "platform/wide_text.h"
#include "ui_logic/help_file_location.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The toolkit, started once for all the tests.
class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        wxApp::SetInstance(new wxApp);
        int argc = 0;
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
        ASSERT_TRUE(wxTheApp->CallOnInit());
    }
    void TearDown() override { wxEntryCleanup(); }
};
const auto* const kToolkit = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

// A Linux path of the build as Wine sees it: the whole Linux tree is its drive Z:.
std::filesystem::path SeenByWine(const std::string& linuxPath) {
    return fs::path(L"Z:" + Widen(linuxPath)).make_preferred();
}

// Runs the thread's window messages until `done` holds or `limit` passes.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(20);
    }
    return true;
}

// The help caller replaced by one that records what it is asked, for one test.
class RecordedHelpCalls {
public:
    RecordedHelpCalls() : saved_(CurrentHtmlHelpCaller()) {
        CurrentHtmlHelpCaller() = [this](const HtmlHelpCall& call) {
            calls.push_back(call);
            return true;
        };
    }
    ~RecordedHelpCalls() { CurrentHtmlHelpCaller() = saved_; }
    std::vector<HtmlHelpCall> calls;

private:
    HtmlHelpCaller saved_;
};

TEST(HtmlHelp, EachHelpRequestAsksForTheHelpFileAtItsTopicOwnedByItsWindow) {
    // A help file where the program looks for one: beside it (the test's folder) or fetched.
    const std::string path = HelpFilePath();
    const bool placed = !HelpFilePresent(path);
    if (placed) std::ofstream(fs::path(Widen(path)), std::ios::binary) << "ITSF";
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Owner");
    CTransferWorker worker;
    const struct {
        const char* name;
        const char* topic;
        wxWindow* caller;
    } cases[] = {
        {"Help > Help", kIntroTopic, frame},
        {"the startup tip's way in", kLocalTopic, frame},
        {"no window", kIntroTopic, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedHelpCalls recorded;
        ShowHelpTopic(worker, c.topic, c.caller);
        ASSERT_EQ(recorded.calls.size(), 1u);
        const HtmlHelpCall& call = recorded.calls.front();
        EXPECT_EQ(call.file, path);
        EXPECT_EQ(call.topic, c.topic);
        EXPECT_EQ(call.owner, c.caller ? c.caller->GetHWND() : nullptr);
        // The page is one the help file is made from.
        EXPECT_TRUE(fs::is_regular_file(SeenByWine(VLM_HELP_SOURCES) / c.topic));
    }
    frame->Destroy();
    if (placed) fs::remove(fs::path(Widen(path)));
}

// The system's viewer opens the help file the build made. Wine's viewer shows no page (it has no
// browser engine here), but its window, titled as the help file says, is there.
TEST(HtmlHelp, TheSystemViewerOpensTheBuiltHelpFile) {
    const fs::path file = SeenByWine(VLM_HELP_FILE);
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    ASSERT_TRUE(CurrentHtmlHelpCaller()({Narrow(file.wstring()), kIntroTopic, nullptr}));
    HWND viewer = nullptr;
    EXPECT_TRUE(PumpUntil([&] {
        viewer = ::FindWindowW(nullptr, L"Vellumor Upload Manager Help");
        return viewer != nullptr;
    }));
    if (!viewer) return;
    ::PostMessageW(viewer, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(viewer); }));
}

}  // namespace
}  // namespace vlm

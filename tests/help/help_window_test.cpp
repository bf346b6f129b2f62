// Help > Help under Xvfb: the viewer over the built help file, the download dialog against
// vlm-server, and the one message when help cannot be shown.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>

#include "gui/app/command_ids.h"
#include "gui/app/main_frame.h"
#include "gui/dialogs/help_file_dialog.h"
#include "gui/help/help_viewer.h"
#include "gui/help/show_help_topic.h"
#include "modal_dialog_watcher.h"
#include "platform/profile_strings.h"
#include "support/file_bytes.h"
#include "support/peak_memory.h"
#include "support/sandbox.h"
#include "support/server_process.h"
#include "ui_logic/help_file_location.h"
#include "ui_logic/startup_tip_logic.h"
#include "worker/transfer_worker.h"
#include "wx_test_support.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Every cell of a laid-out page, depth first.
void ForEachCell(wxHtmlCell* cell, const std::function<void(wxHtmlCell&)>& visit) {
    for (; cell; cell = cell->GetNext()) {
        visit(*cell);
        ForEachCell(cell->GetFirstChild(), visit);
    }
}

void ClickAt(const wxPoint& screen) {
    wxUIActionSimulator user;
    user.MouseMove(screen);
    test::PumpPending();
    user.MouseClick();
}

// Clicks the first link of the page that leads to `target`, as the user would.
bool ClickLink(wxHtmlWindow& html, const wxString& target) {
    wxHtmlCell* link = nullptr;
    ForEachCell(html.GetInternalRepresentation(), [&](wxHtmlCell& cell) {
        if (!link && !cell.GetFirstChild() && cell.GetLink() &&
            cell.GetLink()->GetHref() == target) {
            link = &cell;
        }
    });
    if (!link) return false;
    int unitX = 1, unitY = 1;
    html.GetScrollPixelsPerUnit(&unitX, &unitY);
    html.Scroll(0, unitY > 0 ? link->GetAbsPos().y / unitY : 0);
    test::PumpPending();
    const wxPoint middle(link->GetAbsPos().x + link->GetWidth() / 2,
                         link->GetAbsPos().y + link->GetHeight() / 2);
    ClickAt(html.ClientToScreen(html.CalcScrolledPosition(middle)));
    return true;
}

// True when the page holds a picture of at least this size: a failed one is laid out small.
bool HasPicture(wxHtmlWindow& html, int width, int height) {
    bool found = false;
    ForEachCell(html.GetInternalRepresentation(), [&](wxHtmlCell& cell) {
        found |= !cell.GetFirstChild() && cell.GetWidth() >= width && cell.GetHeight() >= height;
    });
    return found;
}

class HelpWindow : public ::testing::Test {
protected:
    HelpWindow() {
        caller_->Show();
        EXPECT_TRUE(test::PumpUntil([this] { return caller_->IsShownOnScreen(); }));
    }
    ~HelpWindow() override {
        for (wxWindow* window : wxTopLevelWindows) window->Close(true);
        EXPECT_TRUE(test::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    void PutHelpFile(const std::string& bytes) const {
        fs::create_directories(fs::path(path_).parent_path());
        test::WriteFileBytes(path_, bytes);
    }
    // The worker on its thread, fetching from the web host of `server`.
    void StartWorker(const test::ServerProcess& server) {
        DeploymentSettings settings = worker_.Settings();
        settings.webHost = server.webAddress();
        worker_.SetSettings(settings);
        worker_.Start();
    }

    test::ProfileSandbox sandbox_;
    const std::string path_ = HelpFilePath();
    const std::string builtHelp_ = test::ReadFileBytes(VLM_HELP_FILE);
    CTransferWorker worker_;
    wxFrame* caller_ =
        new wxFrame(nullptr, wxID_ANY, "Vellumor Upload Manager", wxPoint(0, 0), wxSize(400, 300));
};

TEST_F(HelpWindow, WithTheFilePresentHelpOpensIntroWithoutADownloadAndFollowsLinks) {
    PutHelpFile(builtHelp_);
    test::ModalDialogWatcher watcher;
    ShowHelpTopic(worker_, kIntroTopic, caller_);
    EXPECT_EQ(watcher.Dialogs(), Texts{});
    EXPECT_EQ(watcher.Messages(), Texts{});
    EXPECT_FALSE(worker_.PendingCommand());
    EXPECT_EQ(worker_.Result(), RESULT_IDLE);

    HelpViewer* viewer = HelpViewer::Modeless();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->CurrentPage(), "intro.html");
    EXPECT_EQ(viewer->GetTitle(), "Vellumor Upload Manager Help - Vellumor Upload Manager");
    ASSERT_TRUE(test::PumpUntil([viewer] { return viewer->IsShownOnScreen(); }));

    // A link between pages, and the picture of the next page, both out of the help file.
    ASSERT_TRUE(ClickLink(viewer->Html(), "local.html"));
    ASSERT_TRUE(test::PumpUntil([viewer] { return viewer->CurrentPage() == "local.html"; }));
    EXPECT_EQ(viewer->GetTitle(), "Vellumor Upload Manager Help - Choosing what to upload");
    EXPECT_TRUE(HasPicture(viewer->Html(), 500, 200));
    wxWindow* back = viewer->FindWindow(wxID_BACKWARD);
    EXPECT_TRUE(test::PumpUntil([back] { return back->IsEnabled(); }));
    EXPECT_TRUE(
        test::SaveScreenshot(*viewer, viewer->Html(), test::ScreenshotPath("help_window.png")));

    ClickAt(back->GetScreenRect().GetPosition() + back->GetSize() / 2);
    EXPECT_TRUE(test::PumpUntil([viewer] { return viewer->CurrentPage() == "intro.html"; }));

    // A later request reuses the open window.
    ShowHelpTopic(worker_, kLocalTopic, caller_);
    EXPECT_EQ(HelpViewer::Modeless(), viewer);
    EXPECT_EQ(viewer->CurrentPage(), "local.html");
    EXPECT_EQ(watcher.Messages(), Texts{});
}

// A help file of hundreds of megabytes (a sound one with a sparse tail of zeros the library never
// reads): the window shows its pages without holding the file in memory at any point.
TEST_F(HelpWindow, AHugeHelpFileIsShownWithoutTheWindowHoldingIt) {
    PutHelpFile(builtHelp_);
    constexpr off_t kSize = off_t{512} << 20;
    ASSERT_EQ(::truncate(path_.c_str(), kSize), 0);
    const int64_t before = test::PeakMemoryKiB();

    test::ModalDialogWatcher watcher;
    ShowHelpTopic(worker_, kIntroTopic, caller_);
    EXPECT_EQ(watcher.Messages(), Texts{});
    HelpViewer* viewer = HelpViewer::Modeless();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->CurrentPage(), "intro.html");
    viewer->OpenTopic(kLocalTopic);
    EXPECT_EQ(viewer->CurrentPage(), "local.html");
    EXPECT_TRUE(HasPicture(viewer->Html(), 500, 200));
    EXPECT_LT(test::PeakMemoryKiB() - before, kSize / 1024 / 4);
}

// A fresh machine: Help > Help in the program's own window fetches the file from the web host
// it is configured with, then opens it in a help window that belongs to the main window.
TEST_F(HelpWindow, HelpHelpInTheMainWindowFetchesTheFileThenOpensIntro) {
    test::ServerProcess server;
    server.PutWebFile(kHelpFileName, builtHelp_);
    test::ScopedEnv webHost("VELLUMOR_WEB_HOST", server.webAddress().c_str());
    ASSERT_EQ(WriteProfileString(kShowStartKey, kShowStartOff), 0);
    auto* frame = new CMainFrame(test::ApplicationWorker());
    ASSERT_TRUE(frame->Create());
    frame->Show();

    test::ModalDialogWatcher watcher;
    wxCommandEvent help(wxEVT_MENU, ID_HELP_TOPICS);
    frame->ProcessWindowEvent(help);
    EXPECT_EQ(watcher.Dialogs(), Texts{"Get Vellumor Help File"});
    EXPECT_EQ(watcher.Messages(), Texts{});
    EXPECT_EQ(test::ReadFileBytes(path_), builtHelp_);
    HelpViewer* viewer = HelpViewer::Modeless();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->GetParent(), frame);
    EXPECT_EQ(viewer->CurrentPage(), "intro.html");
}

TEST_F(HelpWindow, WithTheFileAbsentTheDialogFetchesItFromTheWebHostAndClosesItself) {
    // The web host answers late, so that the dialog is seen at work.
    test::ServerProcessOptions options;
    options.extraArgs = {"--delay-ms", "2500"};
    test::ServerProcess server(options);
    server.PutWebFile(kHelpFileName, builtHelp_);
    StartWorker(server);

    bool screenshot = false;
    std::string lastStatus;
    bool okEnabled = true;
    test::ModalDialogWatcher watcher(
        [&](wxDialog& dialog) {
            auto& download = dynamic_cast<CHelpFileDlg&>(dialog);
            download.CallAfter([&] {
                // After the first tick has shown the worker's status.
                screenshot = test::PumpUntil([&] { return !download.StatusField().IsEmpty(); }) &&
                             test::SaveScreenshot(download, download,
                                                  test::ScreenshotPath("help_file_dialog.png"));
            });
        },
        [&](wxDialog& dialog) {
            auto& download = dynamic_cast<CHelpFileDlg&>(dialog);
            lastStatus = download.StatusField().GetValue().utf8_string();
            okEnabled = download.FindWindow(wxID_OK)->IsEnabled();
        });
    ShowHelpTopic(worker_, kIntroTopic, caller_);

    EXPECT_EQ(watcher.Dialogs(), Texts{"Get Vellumor Help File"});
    EXPECT_TRUE(screenshot);
    EXPECT_EQ(lastStatus, "Get Help File Complete");
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(test::ReadFileBytes(path_), builtHelp_);
    EXPECT_FALSE(fs::exists(path_ + ".part"));
    EXPECT_EQ(watcher.Messages(), Texts{});
    ASSERT_TRUE(HelpViewer::Modeless());
    EXPECT_EQ(HelpViewer::Modeless()->CurrentPage(), "intro.html");
}

TEST_F(HelpWindow, AWebHostAnswering404LeavesNoFileAndOneClearMessage) {
    test::ServerProcess server;  // nothing in its web root
    StartWorker(server);
    test::ModalDialogWatcher watcher;
    ShowHelpTopic(worker_, kIntroTopic, caller_);

    EXPECT_EQ(watcher.Dialogs(), Texts{"Get Vellumor Help File"});
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(path_ + ".part"));
    ASSERT_EQ(watcher.Messages().size(), 1u);
    EXPECT_NE(watcher.Messages()[0].find("has not been fetched from the Vellumor web host " +
                                         server.webAddress()),
              std::string::npos)
        << watcher.Messages()[0];
    EXPECT_EQ(HelpViewer::Modeless(), nullptr);
}

TEST_F(HelpWindow, AHelpFileThatCannotBeShownGivesOneMessageAndNoDownload) {
    const struct {
        const char* what;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"damaged", [&] { PutHelpFile("not a help file"); }, "is damaged"},
        {"cut off", [&] { PutHelpFile(builtHelp_.substr(0, 200)); }, "is damaged"},
        {"a folder", [&] { fs::create_directories(path_); }, "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path_);
        c.make();
        test::ModalDialogWatcher watcher;
        ShowHelpTopic(worker_, kIntroTopic, caller_);
        EXPECT_EQ(watcher.Dialogs(), Texts{});
        ASSERT_EQ(watcher.Messages().size(), 1u);
        EXPECT_NE(watcher.Messages()[0].find(c.says), std::string::npos) << watcher.Messages()[0];
        EXPECT_EQ(HelpViewer::Modeless(), nullptr);
    }
}

}  // namespace
}  // namespace vlm

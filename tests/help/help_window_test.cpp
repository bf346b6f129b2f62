// Help > Help under Xvfb: the viewer over the built help file, the download dialog against
// vlm-server, and the one message when help cannot be shown.
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "gui/app/command_ids.h"
#include "gui/app/main_frame.h"
#include "gui/dialogs/help_file_dialog.h"
#include "gui/help/help_viewer.h"
#include "gui/help/show_help_topic.h"
#include "modal_dialog_watcher.h"
#include "platform/profile_strings.h"
#include "screen_image.h"
#include "support/file_bytes.h"
#include "support/loopback_socket.h"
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

void ClickAt(const wxPoint& screen) {
    wxUIActionSimulator user;
    user.MouseMove(screen);
    test::PumpPending();
    user.MouseClick();
}

// True once the viewer has shown `page` whole: its title (`title`) read and every part of it
// loaded.
bool Shows(HelpViewer& viewer, const std::string& page, const std::string& title) {
    auto* engine = static_cast<WebKitWebView*>(viewer.Page().GetNativeBackend());
    return test::PumpUntil([&] {
        return viewer.CurrentPage() == page && !webkit_web_view_is_loading(engine) &&
               viewer.GetTitle() == "Vellumor Upload Manager Help - " + title;
    });
}

// True once the screen shows the page's text: the engine paints it in its own time, after it
// has loaded it.
bool PagePainted(wxWebView& page) {
    return test::PumpUntil([&page] {
        const wxImage image = test::ScreenImage(page.GetScreenRect());
        if (!image.IsOk()) return false;
        const unsigned char* pixels = image.GetData();
        const size_t size = size_t(image.GetWidth()) * image.GetHeight() * 3;
        return std::any_of(pixels, pixels + size, [](unsigned char c) { return c < 64; });
    });
}

// Presses `key` in the page, as the user does.
void Press(int key) {
    wxUIActionSimulator user;
    user.Char(key);
    test::PumpPending();
}

// A help file made of `pages` (name: HTML) in `folder`, compiled as the build compiles ours.
std::string CompileHelpFile(const test::TempFolder& folder,
                            const std::map<std::string, std::string>& pages) {
    std::string project =
        "[OPTIONS]\nCompiled file=test.chm\nDefault topic=intro.html\nTitle=Test\n\n[FILES]\n";
    for (const auto& [name, html] : pages) {
        test::WriteFileBytes(folder / name, html);
        project += name + "\n";
    }
    test::WriteFileBytes(folder / "test.hhp", project);
    const std::string command =
        "cd '" + folder.path() + "' && " VLM_CHMCMD " --verbosity 1 test.hhp >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return test::ReadFileBytes(folder / "test.chm");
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
    ASSERT_TRUE(Shows(*viewer, "intro.html", "Vellumor Upload Manager"));
    ASSERT_TRUE(test::PumpUntil([viewer] { return viewer->IsShownOnScreen(); }));
    EXPECT_TRUE(PagePainted(viewer->Page()));
    EXPECT_TRUE(test::SaveScreenshot(*viewer, *viewer, test::ScreenshotPath("help_window.png")));

    // The keyboard is in the page: Tab reaches its first link, to the next page, and Enter
    // follows it.
    Press(WXK_TAB);
    Press(WXK_RETURN);
    ASSERT_TRUE(Shows(*viewer, "local.html", "Choosing what to upload"));
    wxWindow* back = viewer->FindWindow(wxID_BACKWARD);
    EXPECT_TRUE(test::PumpUntil([back] { return back->IsEnabled(); }));

    ClickAt(back->GetScreenRect().GetPosition() + back->GetSize() / 2);
    EXPECT_TRUE(Shows(*viewer, "intro.html", "Vellumor Upload Manager"));

    // A later request reuses the open window.
    ShowHelpTopic(worker_, kLocalTopic, caller_);
    EXPECT_EQ(HelpViewer::Modeless(), viewer);
    EXPECT_TRUE(Shows(*viewer, "local.html", "Choosing what to upload"));
    EXPECT_EQ(watcher.Messages(), Texts{});
}

// A page that tries to reach past the help file in every way a page without scripts can, each
// to a listener here: a style sheet, a picture, a frame and a refresh; and a script. Nothing
// connects and nothing runs. Of its links, the one to the web goes to the browser; the one to a
// file of this computer and the one of another scheme are not followed, the last with a word.
TEST_F(HelpWindow, APageReachesNothingOutsideTheHelpFile) {
    const test::LoopbackListener outside(16);
    const std::string web = "http://" + outside.address();
    const std::string page =
        "<html><head><title>Outside</title>"
        "<link rel=\"stylesheet\" href=\"" +
        web +
        "/style.css\">"
        "<meta http-equiv=\"refresh\" content=\"0; url=" +
        web +
        "/refresh\">"
        "</head><body><p>"
        "<a href=\"" +
        web +
        "/link.html\">the web</a> "
        "<a href=\"file:///etc/hostname\">a file</a> "
        "<a href=\"ftp://" +
        outside.address() +
        "/notes.txt\">ftp</a></p>"
        "<img src=\"" +
        web +
        "/picture.png\" alt=\"picture\">"
        "<iframe src=\"" +
        web +
        "/frame.html\"></iframe>"
        "<script>document.title = 'A script ran';</script></body></html>";
    const test::TempFolder sources("vlm-help-pages");
    PutHelpFile(CompileHelpFile(
        sources,
        {{"intro.html", page},
         {"local.html", "<html><head><title>Inside</title></head><body>in</body></html>"}}));
    Texts handedOut;
    const HelpViewer::BrowserOpener browser = HelpViewer::CurrentBrowserOpener();
    HelpViewer::CurrentBrowserOpener() = [&handedOut](const std::string& address) {
        handedOut.push_back(address);
        return true;
    };

    test::ModalDialogWatcher watcher;
    ShowHelpTopic(worker_, kIntroTopic, caller_);
    HelpViewer* viewer = HelpViewer::Modeless();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(Shows(*viewer, "intro.html", "Outside")) << viewer->GetTitle();  // no script ran

    for (int link = 0; link < 3; ++link) {
        Press(WXK_TAB);
        Press(WXK_RETURN);
    }
    EXPECT_TRUE(test::PumpUntil([&watcher] { return !watcher.Messages().empty(); }));
    EXPECT_EQ(handedOut, Texts{web + "/link.html"});
    ASSERT_EQ(watcher.Messages().size(), 1u);
    EXPECT_NE(watcher.Messages()[0].find("does not open ftp://" + outside.address()),
              std::string::npos)
        << watcher.Messages()[0];
    EXPECT_EQ(viewer->CurrentPage(), "intro.html");

    // The page has loaded all it was going to: one opened after it is whole.
    viewer->OpenTopic(kLocalTopic);
    EXPECT_TRUE(Shows(*viewer, "local.html", "Inside"));
    EXPECT_FALSE(outside.WaitForConnection(std::chrono::milliseconds(0)));
    EXPECT_EQ(handedOut.size(), 1u);
    HelpViewer::CurrentBrowserOpener() = browser;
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
    EXPECT_TRUE(Shows(*viewer, "intro.html", "Vellumor Upload Manager"));
    viewer->OpenTopic(kLocalTopic);
    EXPECT_TRUE(Shows(*viewer, "local.html", "Choosing what to upload"));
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
    EXPECT_TRUE(Shows(*viewer, "intro.html", "Vellumor Upload Manager"));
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
    EXPECT_TRUE(Shows(*HelpViewer::Modeless(), "intro.html", "Vellumor Upload Manager"));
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

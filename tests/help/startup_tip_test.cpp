// The startup tip under Xvfb, with a private profile: what the user does in it and what the
// next start shows.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/uiaction.h>

#include <filesystem>

#include "gui/app/main_frame.h"
#include "gui/dialogs/startup_tip_dialog.h"
#include "gui/help/help_viewer.h"
#include "modal_dialog_watcher.h"
#include "platform/profile_strings.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"
#include "support/server_process.h"
#include "ui_logic/help_file_location.h"
#include "worker/transfer_worker.h"
#include "wx_test_support.h"

namespace vlm {
namespace {

using Texts = std::vector<std::string>;

constexpr int kMoreInformationId = 1003;

// A click on `button`, delivered the way the toolkit delivers one.
void Press(wxWindow& tip, int buttonId) {
    wxWindow* button = tip.FindWindow(buttonId);
    ASSERT_TRUE(button);
    wxCommandEvent click(wxEVT_BUTTON, buttonId);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

class StartupTip : public ::testing::Test {
protected:
    ~StartupTip() override {
        for (wxWindow* window : wxTopLevelWindows) window->Close(true);
        EXPECT_TRUE(test::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    // One start of the program as far as the tip goes; `act` runs inside the tip once it is
    // up. Returns whether the tip was shown.
    bool Start(const std::function<void(CStartupTipDlg&)>& act) {
        bool shown = false;
        test::ModalDialogWatcher watcher([&](wxDialog& dialog) {
            if (dialog.GetTitle() != "Startup Tip") return;
            shown = true;
            auto& tip = dynamic_cast<CStartupTipDlg&>(dialog);
            tip.CallAfter([&tip, &act] {
                EXPECT_TRUE(test::PumpUntil([&tip] { return tip.IsShownOnScreen(); }));
                act(tip);
            });
        });
        CStartupTipDlg::ShowIfDue(worker_);
        return shown;
    }
    static void CloseWithTheCloseBox(CStartupTipDlg& tip) { tip.Close(); }

    test::ProfileSandbox sandbox_;
    CTransferWorker worker_;
};

TEST_F(StartupTip, FirstStartShowsItAndTickedOkKeepsItAwayForThisVersion) {
    EXPECT_TRUE(Start([](CStartupTipDlg& tip) {
        EXPECT_FALSE(tip.DoNotShowAgainBox().GetValue());
        EXPECT_TRUE(test::SaveScreenshot(tip, tip, test::ScreenshotPath("startup_tip.png")));
        tip.DoNotShowAgainBox().SetValue(true);
        Press(tip, wxID_OK);
    }));
    EXPECT_EQ(ReadProfileString("ShowStart"), "0,1.0.1");
    EXPECT_FALSE(Start([](CStartupTipDlg& tip) { tip.Close(); }));
}

TEST_F(StartupTip, OkWithTheBoxClearWritesNothing) {
    EXPECT_TRUE(Start([](CStartupTipDlg& tip) { Press(tip, wxID_OK); }));
    EXPECT_EQ(ReadProfileString("ShowStart", "unset"), "unset");
    EXPECT_TRUE(Start(CloseWithTheCloseBox));
}

TEST_F(StartupTip, TickedButClosedByEscOrTheCloseBoxWritesNothing) {
    const struct {
        const char* how;
        std::function<void(CStartupTipDlg&)> close;
    } cases[] = {
        {"Esc",
         [](CStartupTipDlg& tip) {
             // Without a window manager the keyboard follows the pointer.
             wxUIActionSimulator user;
             user.MouseMove(tip.GetScreenRect().GetPosition() + wxPoint(20, 20));
             test::PumpPending();
             user.Char(WXK_ESCAPE);
         }},
        {"close box", CloseWithTheCloseBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_TRUE(Start([&c](CStartupTipDlg& tip) {
            tip.DoNotShowAgainBox().SetValue(true);
            c.close(tip);
        }));
        EXPECT_EQ(ReadProfileString("ShowStart", "unset"), "unset");
        EXPECT_TRUE(Start(CloseWithTheCloseBox));  // the next start shows it again
    }
}

TEST_F(StartupTip, StoredValuesOfAnotherFormDoNotSuppressIt) {
    for (const char* stored : {"0,1.0.0", "1,1.0.1"}) {
        SCOPED_TRACE(stored);
        ASSERT_EQ(WriteProfileString("ShowStart", stored), 0);
        EXPECT_TRUE(Start(CloseWithTheCloseBox));
        EXPECT_EQ(ReadProfileString("ShowStart"), stored);
    }
}

// The program's start: the main window first, then the tip.
TEST_F(StartupTip, TheProgramShowsItAfterItsMainWindowIsUp) {
    bool mainWindowShown = false;
    test::ModalDialogWatcher watcher([&mainWindowShown](wxDialog& tip) {
        const auto* frame = dynamic_cast<CMainFrame*>(wxTheApp->GetTopWindow());
        mainWindowShown = frame && frame->IsShownOnScreen();
        tip.CallAfter([&tip] { tip.Close(); });
    });
    ASSERT_TRUE(wxTheApp->CallOnInit());
    EXPECT_TRUE(test::PumpUntil([&watcher] { return !watcher.Dialogs().empty(); }));
    EXPECT_EQ(watcher.Dialogs(), Texts{"Startup Tip"});
    EXPECT_TRUE(mainWindowShown);
}

// Without a help file the download runs first, then the help opens at "local.html" above the
// tip, which is still open once the help is closed.
TEST_F(StartupTip, MoreInformationFetchesTheHelpThenShowsLocalAndTheTipStaysOpen) {
    test::ServerProcess server;
    server.PutWebFile(kHelpFileName, test::ReadFileBytes(VLM_HELP_FILE));
    DeploymentSettings settings = worker_.Settings();
    settings.webHost = server.webAddress();
    worker_.SetSettings(settings);
    worker_.Start();

    std::string pageShown;
    std::string titleShown;
    bool tipOpenAfterHelp = false;
    test::ModalDialogWatcher helpWatcher([&](wxDialog& dialog) {
        if (auto* viewer = dynamic_cast<HelpViewer*>(&dialog)) {
            viewer->CallAfter([viewer, &pageShown, &titleShown] {
                // The caption names the page once the engine has read it.
                test::PumpUntil(
                    [viewer] { return viewer->GetTitle() != "Vellumor Upload Manager Help"; });
                pageShown = viewer->CurrentPage();
                titleShown = viewer->GetTitle().utf8_string();
                viewer->Close();
            });
        }
    });
    EXPECT_TRUE(Start([&](CStartupTipDlg& tip) {
        Press(tip, kMoreInformationId);
        tipOpenAfterHelp = tip.IsModal() && tip.IsShown();
        Press(tip, wxID_OK);
    }));
    EXPECT_EQ(helpWatcher.Dialogs(),
              (Texts{"Startup Tip", "Get Vellumor Help File", "Vellumor Upload Manager Help"}));
    EXPECT_EQ(helpWatcher.Messages(), Texts{});
    EXPECT_EQ(pageShown, "local.html");
    EXPECT_EQ(titleShown, "Vellumor Upload Manager Help - Choosing what to upload");
    EXPECT_TRUE(tipOpenAfterHelp);
    EXPECT_TRUE(std::filesystem::exists(HelpFilePath()));
}

}  // namespace
}  // namespace vlm

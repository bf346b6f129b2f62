// The "Enter Login ID and Password" dialog under Xvfb with the worker played by the test (no
// thread), so that every tick sees exactly the snapshot written here.
#include "gui/dialogs/login_dialog.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialog_script.h"
#include "gui/wx_test_support.h"
#include "support/played_worker.h"
#include "ui_logic/login_logic.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

class LoginDialog : public ::testing::Test {
protected:
    LoginDialog() {
        main_->Show();
        EXPECT_TRUE(test::PumpUntil([this] { return main_->IsShownOnScreen(); }));
    }
    ~LoginDialog() override {
        main_->Destroy();
        EXPECT_TRUE(test::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    // The status line shows `status`, wrapped or not.
    static bool Shows(CLoginDlg& dialog, const std::string& status) {
        return test::PumpUntil([&] {
            wxString shown = dialog.StatusLine().GetLabelText();
            shown.Replace("\n", " ");
            return shown.utf8_string() == status;
        });
    }

    test::PlayedWorker worker_;
    wxFrame* main_ =
        new wxFrame(nullptr, wxID_ANY, "Vellumor Upload Manager", wxPoint(0, 0), wxSize(700, 500));
};

// A help download whose dialog was cancelled is still running when the login dialog opens: the
// version check waits for it, and OK waits for the version check, not for the older command.
// The check then fails: the login goes on, without the note the fields still hold.
TEST_F(LoginDialog, WaitsForABusyWorkerThenForTheVersionCheckAndGoesOnWhenItFails) {
    CommandResult earlierCheck;
    earlierCheck.version = VersionInfo{2, 0, 0, "Version 2.0.0 is out"};
    worker_.PublishResult(RESULT_SUCCEEDED, earlierCheck);
    worker_.Post(GetHelpFile{});
    CLoginDlg dialog(worker_);
    test::DialogScript script({[&](wxDialog&) {
        ASSERT_TRUE(Shows(dialog, kWaitingForWorkerStatus));
        test::Screenshot(dialog, "login_dialog_waiting.png");
        EXPECT_TRUE(test::IsPending<GetHelpFile>(worker_));
        EXPECT_FALSE(test::Button(dialog, wxID_OK).IsEnabled());

        test::Finish(worker_, RESULT_SUCCEEDED, "Get Help File Complete");
        ASSERT_TRUE(Shows(dialog, kCheckingVersionStatus));
        EXPECT_TRUE(test::IsPending<GetVersion>(worker_));
        EXPECT_EQ(worker_.Result(), RESULT_BUSY);
        EXPECT_FALSE(test::Button(dialog, wxID_OK).IsEnabled());

        test::Finish(worker_, RESULT_FAILED, "Connect to localhost failed");
        ASSERT_TRUE(test::WaitForEnabled(dialog, wxID_OK));
        EXPECT_TRUE(Shows(
            dialog, std::string(kVersionCheckFailedStatus) + " (Connect to localhost failed)"));
        test::Screenshot(dialog, "login_dialog_check_failed.png");
        dialog.LoginIdField().SetValue("demo");
        dialog.PasswordField().SetValue("demo");
        test::Press(dialog, wxID_OK);
    }});
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(script.Messages(), std::vector<std::string>{});  // no note
    EXPECT_EQ(dialog.LoginId(), "demo");
}

}  // namespace
}  // namespace vlm

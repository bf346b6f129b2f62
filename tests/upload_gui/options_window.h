#pragma once

#include <gtest/gtest.h>
#include <wx/menu.h>

#include <map>
#include <string>

#include "gui/app/main_frame.h"
#include "gui/wx_test_support.h"
#include "platform/profile_strings.h"
#include "support/sandbox.h"
#include "ui_logic/startup_tip_logic.h"

namespace vlm::test {

// The real main window on screen with a private profile holding `profile` (and no startup
// tip), for the dialogs of its Options menu; everything it opened is closed at the end.
class OptionsWindow : public ::testing::Test {
protected:
    explicit OptionsWindow(const std::map<std::string, std::string>& profile = {}) {
        EXPECT_EQ(WriteProfileString(kShowStartKey, kShowStartOff), 0);
        for (const auto& [key, value] : profile) EXPECT_EQ(WriteProfileString(key, value), 0);
        frame_ = new CMainFrame(test::ApplicationWorker());
        EXPECT_TRUE(frame_->Create());
        frame_->Show();
        EXPECT_TRUE(PumpUntil([this] { return frame_->IsShownOnScreen(); }));
    }
    ~OptionsWindow() override {
        for (wxWindow* window : wxTopLevelWindows) window->Close(true);
        EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    // The Options menu's item `command`, labelled `label`, as a click on it sends it.
    void ChooseFromOptions(int command, const std::string& label) {
        wxMenuBar& bar = *frame_->GetMenuBar();
        wxMenu* options = bar.GetMenu(bar.FindMenu("Options"));
        ASSERT_NE(options, nullptr);
        const wxMenuItem* item = options->FindItem(command);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetItemLabelText(), label);
        wxCommandEvent click(wxEVT_MENU, command);
        frame_->ProcessWindowEvent(click);
    }

    ProfileSandbox sandbox_;
    CMainFrame* frame_ = nullptr;
};

}  // namespace vlm::test

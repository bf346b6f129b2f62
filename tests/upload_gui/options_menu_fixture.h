#pragma once

#include <gtest/gtest.h>
#include <wx/menu.h>

#include "gui/app/main_frame.h"
#include "gui/wx_test_support.h"
#include "platform/profile_strings.h"
#include "support/sandbox.h"
#include "ui_logic/startup_tip_logic.h"

namespace vlm::test {

// The real main window on the screen (no startup tip) over a profile of its own, for the
// dialogs of the Options menu; every window is closed afterwards.
class OptionsMenuTest : public ::testing::Test {
protected:
    OptionsMenuTest() {
        EXPECT_EQ(WriteProfileString(kShowStartKey, kShowStartOff), 0);
        EXPECT_TRUE(frame_->Create());
        frame_->Show();
        EXPECT_TRUE(PumpUntil([this] { return frame_->IsShownOnScreen(); }));
    }
    ~OptionsMenuTest() override {
        for (wxWindow* window : wxTopLevelWindows) window->Close(true);
        EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    // Options > `label`, as a click on the menu item `id` sends it.
    void ChooseFromTheMenu(int id, const char* label) {
        wxMenuBar& bar = *frame_->GetMenuBar();
        wxMenu* options = bar.GetMenu(bar.FindMenu("Options"));
        ASSERT_NE(options, nullptr);
        const wxMenuItem* item = options->FindItem(id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetItemLabelText(), label);
        wxCommandEvent command(wxEVT_MENU, id);
        frame_->ProcessWindowEvent(command);
    }

    ProfileSandbox sandbox_;
    CMainFrame* frame_ = new CMainFrame;
};

}  // namespace vlm::test

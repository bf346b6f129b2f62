// Options > Speed Limit in the real main window under Xvfb: the dialog opens with the stored
// limit, OK stores the one typed, a speed that does not read keeps it open with a message.
#include "gui/dialogs/speed_limit_dialog.h"

#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "dialog_script.h"
#include "gui/app/command_ids.h"
#include "options_window.h"

namespace vlm {
namespace {

using Texts = std::vector<std::string>;

class SpeedLimitMenu : public test::OptionsWindow {
protected:
    void ChooseFromTheMenu() { ChooseFromOptions(ID_SPEED_LIMIT, "Speed Limit..."); }
};

TEST_F(SpeedLimitMenu, OpensWithTheStoredLimitAndOkStoresTheTypedOne) {
    ASSERT_EQ(WriteProfileString(kSpeedLimitKey, "2M"), 0);
    test::DialogScript script({[](wxDialog& dialog) {
        auto& limit = dynamic_cast<SpeedLimitDialog&>(dialog);
        wxTextCtrl& speed = limit.SpeedField();
        EXPECT_EQ(speed.GetValue(), "2M");
        // Typed over the selected text and confirmed at once. Without a window manager the
        // keyboard follows the pointer.
        ASSERT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == &speed; }));
        wxUIActionSimulator user;
        user.MouseMove(limit.GetScreenRect().GetPosition() + wxPoint(20, 20));
        test::PumpPending();
        speed.SelectAll();
        user.Text("750k");
        ASSERT_TRUE(test::PumpUntil([&] { return speed.GetValue() == "750k"; }));
        test::Screenshot(limit, "speed_limit.png");
        test::Press(limit, wxID_OK);
    }});
    ChooseFromTheMenu();
    EXPECT_EQ(script.Dialogs(), Texts{"Speed Limit"});
    EXPECT_EQ(script.Messages(), Texts{});
    EXPECT_EQ(ReadProfileString(kSpeedLimitKey), "750K");
}

TEST_F(SpeedLimitMenu, ASpeedThatDoesNotReadSaysWhyAndCancelLeavesTheProfileAsItWas) {
    test::DialogScript script({[](wxDialog& dialog) {
        auto& limit = dynamic_cast<SpeedLimitDialog&>(dialog);
        EXPECT_EQ(limit.SpeedField().GetValue(), "");  // nothing stored: no limit
        limit.SpeedField().ChangeValue("fast");
        test::Press(limit, wxID_OK);
        EXPECT_TRUE(limit.IsModal());
        test::Press(limit, wxID_CANCEL);
    }});
    ChooseFromTheMenu();
    EXPECT_EQ(script.Messages(), Texts{"Please enter a speed such as 500K or 1.5M, from 1K to "
                                       "1024G, or leave it empty for no limit."});
    EXPECT_EQ(ReadProfileString(kSpeedLimitKey, "unset"), "unset");
}

}  // namespace
}  // namespace vlm

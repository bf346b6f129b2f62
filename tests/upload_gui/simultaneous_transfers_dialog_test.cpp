// Options > Simultaneous Transfers in the real main window under Xvfb: the dialog opens with the
// stored count, OK stores the one chosen, and a save that fails says why.
#include "gui/dialogs/simultaneous_transfers_dialog.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/uiaction.h>

#include "dialog_script.h"
#include "gui/app/command_ids.h"
#include "options_window.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

using Texts = std::vector<std::string>;

class SimultaneousTransfers : public test::OptionsWindow {
protected:
    void ChooseFromTheMenu() {
        ChooseFromOptions(ID_SIMULTANEOUS_TRANSFERS, "Simultaneous Transfers...");
    }
};

TEST_F(SimultaneousTransfers, TheOptionsMenuOpensItWithTheStoredCountAndOkStoresTheNewOne) {
    ASSERT_EQ(WriteProfileString(kSimultaneousTransfersKey, "6"), 0);
    test::DialogScript script({[](wxDialog& dialog) {
        auto& transfers = dynamic_cast<SimultaneousTransfersDialog&>(dialog);
        wxSpinCtrl& count = transfers.CountField();
        EXPECT_EQ(count.GetValue(), 6);
        EXPECT_EQ(count.GetMin(), 1);
        EXPECT_EQ(count.GetMax(), kMaxTransfers);
        // Typed over the number and confirmed at once, without leaving the field first. Without
        // a window manager the keyboard follows the pointer.
        ASSERT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == &count; }));
        wxUIActionSimulator user;
        user.MouseMove(transfers.GetScreenRect().GetPosition() + wxPoint(20, 20));
        test::PumpPending();
        count.SetSelection(-1, -1);
        user.Text("12");
        ASSERT_TRUE(test::PumpUntil([&] { return count.GetTextValue() == "12"; }));
        test::Screenshot(transfers, "simultaneous_transfers.png");
        test::Press(transfers, wxID_OK);
    }});
    ChooseFromTheMenu();
    EXPECT_EQ(script.Dialogs(), Texts{"Simultaneous Transfers"});
    EXPECT_EQ(script.Messages(), Texts{});
    EXPECT_EQ(ReadProfileString(kSimultaneousTransfersKey), "12");
}

TEST_F(SimultaneousTransfers, AFailedSaveSaysWhyAndCancelLeavesTheProfileAsItWas) {
    const test::TempFolder folder;
    const std::string notAFolder = folder.File("not-a-folder");
    {
        const test::ScopedEnv unwritable("VELLUMOR_CONFIG_DIR", notAFolder.c_str());
        test::DialogScript script({[](wxDialog& dialog) {
            auto& transfers = dynamic_cast<SimultaneousTransfersDialog&>(dialog);
            // Nothing stored: automatic, the default.
            EXPECT_TRUE(transfers.AutomaticField().GetValue());
            transfers.AutomaticField().SetValue(false);
            transfers.CountField().SetValue(2);
            test::Press(transfers, wxID_OK);
            EXPECT_TRUE(transfers.IsModal());
            test::Press(transfers, wxID_CANCEL);
        }});
        ChooseFromTheMenu();
        EXPECT_EQ(script.Messages(), Texts{"The number of simultaneous transfers could not be "
                                           "saved in " +
                                           notAFolder + "/profile.ini: Not a directory."});
    }
    EXPECT_EQ(ReadProfileString(kSimultaneousTransfersKey, "unset"), "unset");
}

}  // namespace
}  // namespace vlm

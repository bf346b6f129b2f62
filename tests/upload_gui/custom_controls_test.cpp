// The two custom controls in a real window under Xvfb.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "gui/controls/percent_progress_ctrl.h"
#include "gui/controls/tree_ctrl_ex.h"
#include "gui/wx_test_support.h"
#include "screen_image.h"

namespace vlm {
namespace {

class CustomControls : public ::testing::Test {
protected:
    ~CustomControls() override {
        frame_->Destroy();
        EXPECT_TRUE(test::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    }

    // The colour the screen shows at `at` in the client area of `window`.
    static wxColour ScreenColour(wxWindow& window, const wxPoint& at) {
        const wxImage pixel = test::ScreenImage(wxRect(window.ClientToScreen(at), wxSize(1, 1)));
        return pixel.IsOk()
                   ? wxColour(pixel.GetRed(0, 0), pixel.GetGreen(0, 0), pixel.GetBlue(0, 0))
                   : wxColour();
    }

    wxFrame* frame_ = new wxFrame(nullptr, wxID_ANY, "Controls", wxPoint(0, 0), wxSize(360, 240));
};

TEST_F(CustomControls, TheProgressBarKeepsItsOwnRangeAndFillsUpToItsPosition) {
    auto* bar = new CPercentProgressCtrl(frame_, wxID_ANY, wxSize(300, 24));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(bar, 0, wxALL, 20);
    frame_->SetSizer(sizer);
    frame_->Show();

    bar->SetRange(0, 200);
    EXPECT_EQ(bar->SetPos(80), 0);  // the previous position
    EXPECT_EQ(bar->SetStep(2), 1);
    EXPECT_EQ(bar->StepIt(), 80);
    EXPECT_EQ(bar->GetPos(), 82);
    bar->SetPos(84);  // 42%
    bar->SetLabel("Uploading ");
    EXPECT_EQ(bar->GetLabel(), "Uploading ");
    ASSERT_TRUE(
        test::SaveScreenshot(*frame_, *bar, test::ScreenshotPath("percent_progress_ctrl.png")));

    // The fill ends at 42% of the width; the top row is clear of the centred text.
    const int split = bar->GetClientSize().x * 42 / 100;
    EXPECT_EQ(ScreenColour(*bar, {split - 3, 1}),
              wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    EXPECT_EQ(ScreenColour(*bar, {split + 3, 1}), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
}

TEST_F(CustomControls, TreeItemsCarryTheirOwnColourUntilDeleted) {
    auto* tree = new CTreeCtrlEx(frame_, wxID_ANY, wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT);
    const wxTreeItemId root = tree->AddRoot("");
    const wxTreeItemId red = tree->AppendItem(root, "View only");
    const wxTreeItemId system = tree->AppendItem(root, "System text");
    const wxTreeItemId plain = tree->AppendItem(root, "Plain");
    tree->SetItemBold(red);
    tree->SetItemColour(red, 255);
    tree->SetItemColour(system, -1);
    frame_->Show();

    ASSERT_NE(tree->LookUp(red), nullptr);
    EXPECT_EQ(tree->LookUp(red)->colour, 255);
    EXPECT_EQ(tree->GetItemTextColour(red), *wxRED);
    EXPECT_TRUE(tree->IsBold(red));
    EXPECT_EQ(tree->GetItemTextColour(system),
              wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    EXPECT_EQ(tree->LookUp(plain), nullptr);

    tree->Delete(red);
    EXPECT_EQ(tree->LookUp(red), nullptr);  // the handle is only compared, never followed
}

TEST_F(CustomControls, ASelectedColouredItemKeepsItsColourWhenTheTreeLosesTheFocus) {
    auto* tree = new CTreeCtrlEx(frame_, wxID_ANY, wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT);
    auto* other = new wxTextCtrl(frame_, wxID_ANY);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(tree, 1, wxEXPAND);
    column->Add(other, 0, wxEXPAND);
    frame_->SetSizer(column);
    const wxTreeItemId root = tree->AddRoot("");
    tree->AppendItem(root, "Plain");
    const wxTreeItemId red = tree->AppendItem(root, "View only");
    tree->SetItemBold(red);
    tree->SetItemColour(red, 0x0000FF);
    frame_->Show();
    frame_->Layout();
    ASSERT_TRUE(test::PumpUntil([&] { return frame_->IsShownOnScreen(); }));
    tree->SelectItem(red);

    // Whether the screen shows the item's own red anywhere in its text.
    const auto showsRed = [&] {
        wxRect text;
        if (!tree->GetBoundingRect(red, text, true)) return false;
        const wxImage image =
            test::ScreenImage(wxRect(tree->ClientToScreen(text.GetPosition()), text.GetSize()));
        if (!image.IsOk()) return false;
        for (int y = 0; y < image.GetHeight(); ++y) {
            for (int x = 0; x < image.GetWidth(); ++x) {
                if (image.GetRed(x, y) > 180 && image.GetGreen(x, y) < 90 &&
                    image.GetBlue(x, y) < 90)
                    return true;
            }
        }
        return false;
    };
    tree->SetFocus();
    ASSERT_TRUE(test::PumpUntil([&] { return tree->HasFocus() && !showsRed(); }))
        << "with the focus, the highlight colours";
    other->SetFocus();
    EXPECT_TRUE(test::PumpUntil([&] { return !tree->HasFocus() && showsRed(); }))
        << "without it, its own colour";
    EXPECT_TRUE(test::SaveScreenshot(*frame_, std::vector<wxWindow*>{},
                                     test::ScreenshotPath("colour_tree_unfocused.png")));
}

}  // namespace
}  // namespace vlm

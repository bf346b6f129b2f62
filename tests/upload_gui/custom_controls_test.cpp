// The two custom controls in a real window under Xvfb.
#include <gtest/gtest.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <memory>

#include "gui/controls/native_access.h"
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
    // A screen reader reads the same percentage as the bar's value.
    EXPECT_EQ(AccessibleProgress(*bar), 42);
    ASSERT_TRUE(
        test::SaveScreenshot(*frame_, *bar, test::ScreenshotPath("percent_progress_ctrl.png")));

    // The fill ends at 42% of the width; the top row is clear of the centred text.
    const int split = bar->GetClientSize().x * 42 / 100;
    EXPECT_EQ(ScreenColour(*bar, {split - 3, 1}),
              wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    EXPECT_EQ(ScreenColour(*bar, {split + 3, 1}), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));

    bar->SetPos(87);  // 43.5%: the value is truncated like the label
    EXPECT_EQ(AccessibleProgress(*bar), 43);
}

TEST_F(CustomControls, TreeItemsCarryTheirOwnColourUntilDeleted) {
    const auto tree = std::make_unique<CTreeCtrlEx>(frame_, wxID_ANY);
    const TreeViewItem root;  // the invisible root
    const TreeViewItem red = tree->AppendItem(root, "View only");
    const TreeViewItem system = tree->AppendItem(root, "System text");
    const TreeViewItem plain = tree->AppendItem(root, "Plain");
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

// The colour is for the eye; the note says the same in words, on the screen and to readers.
// Selected, the item shows the highlight while the tree has the keyboard, and its red again on
// the faint selection of a tree without it.
TEST_F(CustomControls, AViewOnlyItemIsRedUnlessSelectedInTheFocusedTreeAndSaysSoInWords) {
    const auto tree = std::make_unique<CTreeCtrlEx>(frame_, wxID_ANY);
    auto* elsewhere = new wxTextCtrl(frame_, wxID_ANY);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(&tree->Window(), 1, wxEXPAND);
    column->Add(elsewhere, 0, wxEXPAND);
    frame_->SetSizer(column);
    tree->AppendItem({}, "Plain");
    const TreeViewItem red = tree->AppendItem({}, "Shared");
    tree->SetItemBold(red);
    tree->SetItemColour(red, 0x0000FF);
    tree->SetItemNote(red, "view only");
    frame_->Show();
    frame_->Layout();
    ASSERT_TRUE(test::PumpUntil([&] { return frame_->IsShownOnScreen(); }));
    EXPECT_EQ(tree->GetItemText(red), "Shared");
    EXPECT_EQ(tree->GetItemLabel(red), "Shared (view only)");

    // Whether the screen shows the item's own red anywhere in its row (the desktop's view
    // behind the tree on this toolkit).
    auto& view = dynamic_cast<wxDataViewCtrl&>(tree->Window());
    const auto showsRed = [&] {
        const wxRect row = view.GetItemRect(wxDataViewItem(red.GetID()));
        if (row.IsEmpty()) return false;
        const wxImage image =
            test::ScreenImage(wxRect(view.ClientToScreen(row.GetPosition()), row.GetSize()));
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
    EXPECT_TRUE(test::PumpUntil(showsRed)) << "not selected: its own colour";
    EXPECT_TRUE(test::SaveScreenshot(*frame_, std::vector<wxWindow*>{},
                                     test::ScreenshotPath("colour_tree.png")));
    view.SetFocus();
    tree->SelectItem(red);
    EXPECT_TRUE(test::PumpUntil([&] { return !showsRed(); })) << "selected: the highlight";
    elsewhere->SetFocus();
    EXPECT_TRUE(test::PumpUntil(showsRed)) << "selected, the keyboard elsewhere: its own colour";
    EXPECT_TRUE(test::SaveScreenshot(*frame_, std::vector<wxWindow*>{},
                                     test::ScreenshotPath("colour_tree_unfocused_selection.png")));
    view.SetFocus();
    EXPECT_TRUE(test::PumpUntil([&] { return !showsRed(); })) << "the keyboard back: highlight";
}

}  // namespace
}  // namespace vlm

// The file list's icons and its icon modes, under Xvfb.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include "gui/explorer/file_list_view.h"
#include "gui/explorer/file_name_text.h"
#include "gui/explorer/folder_tree_host.h"
#include "gui/explorer/icon_index.h"
#include "gui/explorer/icon_set.h"
#include "support/sandbox.h"
#include "wx_test_support.h"

namespace vlm {
namespace {

// For each icon source and both sizes, checks that the image list holds kIconCount square bitmaps
// of the asked size, and draws them all onto one sheet that is saved as a PNG for a person to look
// at. It also checks the folder tree's image count for each source.
TEST(IconSet, EveryRoleHasAnImageWithAndWithoutTheTheme) {
    // A sheet to look at: per source, the 32 and 16 pixel icons in rows of 13.
    constexpr int kGap = 4, kPerRow = 13, kRows = kIconCount / kPerRow;
    // Width fits 13 columns of 32 pixels plus gap, so 13 * 36 = 468 pixels. Height gives each
    // source one band of kRows rows at 32 and kRows rows at 16.
    wxBitmap sheet(kPerRow * (32 + kGap), 2 * kRows * (32 + 16 + 2 * kGap));
    wxMemoryDC dc(sheet);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    int y = 0;
    // The theme source is drawn first, so its band is the top half of the sheet.
    for (const IconSource source : {IconSource::kThemeThenDrawn, IconSource::kDrawnOnly}) {
        for (const int size : {32, 16}) {
            const auto images = MakeFileListImages(size, source);
            ASSERT_EQ(images->GetImageCount(), kIconCount);
            for (int index = 0; index < kIconCount; ++index) {
                const wxBitmap icon = images->GetBitmap(index);
                ASSERT_TRUE(icon.IsOk()) << index;
                EXPECT_EQ(icon.GetSize(), wxSize(size, size)) << index;
                // Columns step by 32 + kGap even for 16 pixel icons so both sizes line up, and
                // rows step by the icon's own size. For example, index 14 at 16 pixels lands at x
                // = 36 and y + 20. The final true draws the bitmap with its mask.
                dc.DrawBitmap(icon, index % kPerRow * (32 + kGap),
                              y + index / kPerRow * (size + kGap), true);
            }
            // Moves y past the rows just drawn, so the 16 pixel rows start below the 32 pixel
            // ones.
            y += kRows * (size + kGap);
        }
        // Icons 130 to 136, then one per kind of place.
        EXPECT_EQ(MakeFolderTreeImages(source)->GetImageCount(), kTreeImageCount);
    }
    // The bitmap is taken out of the memory DC before it is saved, as wxWidgets expects.
    dc.SelectObject(wxNullBitmap);
    EXPECT_TRUE(sheet.SaveFile(test::ScreenshotPath("file_icons.png"), wxBITMAP_TYPE_PNG));
}

// A plain name, a valid UTF-8 name and a name holding bytes that are not valid UTF-8 must all come
// back unchanged after passing through window text.
TEST(FileNameText, NamesComeBackFromTheWindowByteForByte) {
    for (const std::string name :
         {"plain.txt", "r\xC3\xA9sum\xC3\xA9.doc", "bad\xFF\xFEname.txt"}) {
        EXPECT_EQ(TextToFileName(FileNameToText(name)), name);
    }
    // Valid UTF-8 is shown as its decoded text, not byte by byte.
    EXPECT_EQ(FileNameToText("r\xC3\xA9sum\xC3\xA9.doc"),
              wxString::FromUTF8("r\xC3\xA9sum\xC3\xA9.doc"));
}

// A file list of its own in a window, filled with `count` files.
class IconFlowView : public ::testing::Test {
protected:
    // Builds a 500 by 300 frame holding a view with drawn icons only. Files are handed over from
    // file9 down to file0, with the third field equal to the number, which the size sort below
    // relies on.
    IconFlowView()
        : frame_(new wxFrame(nullptr, wxID_ANY, "files", wxDefaultPosition, wxSize(500, 300))) {
        view_ = new CDriveExplorerView(frame_, document_, IconSource::kDrawnOnly);
        std::vector<FolderItem> files;
        for (int i = 9; i >= 0; --i)
            files.push_back({"file" + std::to_string(i) + ".txt", false, i, 0});
        view_->ShowFiles(files);  // shown file0 ... file9
        frame_->Show();
        // Events are sent only after the frame is really on screen, so the icon layout exists.
        EXPECT_TRUE(test::PumpUntil([this] { return frame_->IsShownOnScreen(); }));
    }
    // wxWidgets destroys frames later, so pending events are pumped to let the frame go before the
    // next test.
    ~IconFlowView() override {
        frame_->Destroy();
        test::PumpPending();
    }

    // Sends a left press 8 pixels below the top of the cell and halfway across it.
    // CalcScrolledPosition turns the layout's own coordinates into window coordinates, so
    // scrolling does not move the hit.
    void Click(size_t index, bool control = false, bool shift = false) {
        FileIconFlow& flow = view_->IconFlow();
        const FlowCell cell = flow.CellLayout().CellOf(index);
        wxMouseEvent event(wxEVT_LEFT_DOWN);
        event.SetEventObject(&flow);
        event.SetPosition(flow.CalcScrolledPosition(wxPoint(cell.x + cell.width / 2, cell.y + 8)));
        event.SetControlDown(control);
        event.SetShiftDown(shift);
        flow.ProcessWindowEvent(event);
    }
    // Unlike Click, Press takes shift before control.
    void Press(int key, bool shift = false, bool control = false) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.SetEventObject(&view_->IconFlow());
        event.m_keyCode = key;
        event.SetShiftDown(shift);
        event.SetControlDown(control);
        view_->IconFlow().ProcessWindowEvent(event);
    }
    std::vector<size_t> Selected() { return view_->IconFlow().SelectedPositions(); }

    CDriveExplorerDoc document_;
    wxFrame* frame_;
    CDriveExplorerView* view_;
};

using Positions = std::vector<size_t>;

// Traced: click 1 gives {1}; Ctrl+click 3 adds it, giving {1, 3}; Shift+click 5 replaces the
// selection with the run from 3 to 5; Right moves to the single position 6; Shift+Home extends
// from 6 back to 0; Ctrl+A selects all 10.
TEST_F(IconFlowView, ClicksAndKeysSelectAsInTheReport) {
    view_->SetViewMode(ListViewMode::kIcon);
    // SetViewMode shows the icon flow, and the clicks need it to be on screen first.
    ASSERT_TRUE(test::PumpUntil([this] { return view_->IconFlow().IsShownOnScreen(); }));
    Click(1);
    EXPECT_EQ(Selected(), Positions{1});
    Click(3, true);
    EXPECT_EQ(Selected(), (Positions{1, 3}));
    Click(5, false, true);  // from the last Ctrl+click
    EXPECT_EQ(Selected(), (Positions{3, 4, 5}));
    Press(WXK_RIGHT);
    EXPECT_EQ(Selected(), Positions{6});
    Press(WXK_HOME, true);
    EXPECT_EQ(Selected(), (Positions{0, 1, 2, 3, 4, 5, 6}));
    Press('A', false, true);
    EXPECT_EQ(Selected().size(), 10u);
    EXPECT_EQ(test::CollectedNames(*view_).front(), "file0.txt");
}

// Selection made in small icon mode must survive a switch to report and back. Sorting twice by
// size reverses the order, so each file moves from position p to 9 - p.
TEST_F(IconFlowView, TheSelectionCarriesOverToTheReportAndBack) {
    view_->SetViewMode(ListViewMode::kSmallIcon);
    Click(2);
    Click(7, true);
    view_->SetViewMode(ListViewMode::kReport);
    EXPECT_EQ(view_->ReportList().SelectedPositions().size(), 2u);
    EXPECT_EQ(test::CollectedNames(*view_), (std::vector<std::string>{"file2.txt", "file7.txt"}));
    // The first sort keeps the order because sizes rise with the file numbers.
    view_->SortByColumn(kColumnSize);  // ascending by size: the same order
    view_->SortByColumn(kColumnSize);  // descending: file9 ... file0
    view_->SetViewMode(ListViewMode::kList);
    // The positions stay {2, 7} but now hold file7 (9 - 2) and file2 (9 - 7). So CollectedNames,
    // which follows shown order, lists file7 first.
    EXPECT_EQ(Selected(), (Positions{2, 7}));
    EXPECT_EQ(test::CollectedNames(*view_), (std::vector<std::string>{"file7.txt", "file2.txt"}));
}

}  // namespace
}  // namespace vlm

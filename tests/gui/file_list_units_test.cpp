// The window-free units of the file list: the file-type table, the Date text, the sorter with
// the list model, the column widths and the icon flow layout.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "gui/explorer/file_date_text.h"
#include "gui/explorer/file_list_columns.h"
#include "gui/explorer/file_list_model.h"
#include "gui/explorer/file_type_table.h"
#include "gui/explorer/icon_flow_layout.h"
#include "gui/explorer/icon_index.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

// Local time is UTC in these tests, so dates do not depend on the machine's zone.
class UtcZone : public ::testing::Test {
protected:
    // zone_ is built before this body runs, so tzset rereads the zone with TZ already set to UTC.
    UtcZone() { ::tzset(); }
    ~UtcZone() override { ::tzset(); }
    test::ScopedEnv zone_{"TZ", "UTC"};
};

// Every extension of a row must give the same type text and image index.
struct TypeRow {
    std::vector<const char*> extensions;
    const char* typeText;
    int image;
};

TEST(FileTypeTable, EveryRowByEveryExtensionInAnyCase) {
    const std::vector<TypeRow> rows = {
        {{".pdf"}, "PDF File", 26},
        {{".cpp"}, "VC Source", 14},
        {{".h"}, "Header File", 14},
        {{".c"}, "C Source", 14},
        {{".txt", ".LOG"}, "TEXT File", 31},
        {{".zip", ".arj", ".tgz", ".rar", ".tar", ".lzh", ".lza", ".cab"}, "ZIP File", 37},
        {{".exe", ".com", ".bat"}, "Application", 10},
        {{".au", ".wav", ".mp3"}, "SOUND File", 30},
        {{".htm", ".html"}, "HTML Document", 17},
        {{".doc"}, "WORD Document", 36},
        {{".mpg", ".mpeg", ".avi"}, "VIDEO File", 34},
        {{".hlp"}, "HELP File", 16},
        {{".bmp"}, "Bitmap File", 19},
        {{".ico"}, "Icon File", 19},
        {{".dbf", ".dbt", ".mem"}, "FOXPRO File", 13},
        {{".dll", ".sys", ".ocx", ".vxd", ".ini", ".drv"}, "DRIVERS File", 6},
        {{".jpg", ".gif", ".jpeg", ".ais", ".emf", ".iff", ".kdc", ".pcd", ".pcx", ".pic", ".pix",
          ".png", ".psd", ".sgi", ".tif", ".tiff", ".wmf"},
         "Picture File",
         19},
        {{".tsk", ".cpx", ".rom", ".cfg", ".stf", ".lst", ".inf"}, "WINDOWS File", 35},
        {{".cur", ".ani"}, "CURSOR File", 4},
        {{".fon"}, "FONT File", 12},
        {{".bak"}, "Backup File", 32},
        {{".java"}, "JAVA Source", 23},
        {{".class"}, "JAVA Class", 22},
        {{".bean"}, "JAVA Bean", 21},
        {{".reg"}, "REGISTRY File", 28},
        {{".mdb"}, "ACCESS Database", 0},
        {{".xls"}, "EXCEL File", 8},
        {{".chm"}, "HTML Help", 18},
    };
    // Each extension is tried on a lower-case name and on an all-upper one. For ".LOG" these are
    // "report.LOG" and "REPORT.LOG", so the lookup must ignore case.
    for (const auto& row : rows) {
        for (const std::string extension : row.extensions) {
            std::string upper = extension;
            // Passing the char through unsigned char keeps bytes above 127 valid input for
            // toupper.
            for (auto& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (const std::string& name : {"report" + extension, "REPORT" + upper}) {
                SCOPED_TRACE(name);
                EXPECT_EQ(GetFileTypeText(name), row.typeText);
                EXPECT_EQ(GetFileTypeImage(name), row.image);
            }
        }
    }
}

// Without a table row the text is the part after the first dot, upper-cased, plus " File". Whole
// names are checked before extensions.
TEST(FileTypeTable, WholeNamesFirstDotsAndDotFiles) {
    const struct {
        const char* name;
        const char* typeText;
        int image;
    } cases[] = {
        {"setup.exe", "SETUP File", kIconSetup},  // whole name beats ".EXE"
        {"Setup.Exe", "SETUP File", kIconSetup},
        {"ISUNINST.EXE", "UNINSTALL File", kIconUninstall},
        {"mysetup.exe", "Application", kIconApplication},
        {"setup.exe.bak", "EXE.BAK File", kIconOtherFile},  // the extension runs from the first dot
        {"archive.tar.gz", "TAR.GZ File", kIconOtherFile},
        {"my.notes.txt", "NOTES.TXT File", kIconOtherFile},
        {"README", "README File", kIconOtherFile},  // no dot: the whole name
        {"PDF", "PDF File", kIconOtherFile},
        {".profile", ".PROFILE File", kIconOtherFile},  // dot files: the whole name
        {".pdf", ".PDF File", kIconPdf},                // the image skips a leading dot only
        {"..txt", "..TXT File", kIconText},
        {"r\xC3\xA9sum\xC3\xA9.doc", "WORD Document", kIconWord},
        {"data.\xC3\xB1", "\xC3\xB1 File", kIconOtherFile},  // only ASCII letters change case
    };
    // Text and image are looked up separately and can differ, as for ".pdf": its text comes from
    // the whole name, but its image comes from the extension.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFileTypeText(c.name), c.typeText);
        EXPECT_EQ(GetFileTypeImage(c.name), c.image);
    }
}

using FileDateText = UtcZone;

// Seconds since the epoch: 1156377600 is 13384 days of 86400 seconds, and 4102444800 is 47482
// days. The largest int64 has no date and gives empty text.
TEST_F(FileDateText, EnglishMonthTwoDigitDayFourDigitYear) {
    EXPECT_EQ(FormatFileDate(1156377600), "Aug-24-2006");
    EXPECT_EQ(FormatFileDate(0), "Jan-01-1970");
    EXPECT_EQ(FormatFileDate(-86400), "Dec-31-1969");
    EXPECT_EQ(FormatFileDate(4102444800), "Jan-01-2100");  // past the 32-bit limit
    EXPECT_EQ(FormatFileDate(std::numeric_limits<int64_t>::max()), "");
}

// A key is the day count since the epoch, so each day round-trips through its text. An unknown
// month keys like January, a five-digit year still sorts after 9999, and empty text has no key.
TEST_F(FileDateText, KeysFollowTheCalendar) {
    for (const int64_t day : {-1000, -1, 0, 1, 13384, 47482}) {
        EXPECT_EQ(ParseFileDateKey(FormatFileDate(day * 86400)), day);
    }
    EXPECT_LT(ParseFileDateKey("Dec-31-2005"), ParseFileDateKey("Jan-01-2006"));
    EXPECT_LT(ParseFileDateKey("Feb-28-2000"), ParseFileDateKey("Feb-29-2000"));
    EXPECT_EQ(ParseFileDateKey("Xyz-05-2006"), ParseFileDateKey("Jan-05-2006"));
    EXPECT_LT(ParseFileDateKey("Dec-31-9999"), ParseFileDateKey("Jan-01-10000"));
    EXPECT_EQ(ParseFileDateKey(""), std::nullopt);
}

// The defaults give size 0 and a time at the epoch, which shows as Jan-01-1970 here.
FolderItem File(const char* name, int64_t size = 0, int64_t modified = 0) {
    return {name, false, size, modified};
}

// One column's texts, read top row first.
std::vector<std::string> Column(const FileListModel& model, int column) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < model.RowCount(); ++i) texts.push_back(model.TextAt(i, column));
    return texts;
}

class FileListSorting : public UtcZone {
protected:
    // InsertFileRow puts each row at the top, so a fill shows the items in reverse order.
    void Fill(const std::vector<FolderItem>& items) {
        model_.DeleteAllRows();
        for (const auto& item : items) model_.InsertFileRow(item);
    }
    // Each call is one header click on the column with nothing tracked; a second click on the same
    // column turns its direction around.
    std::vector<std::string> Sort(int column) {
        std::vector<size_t> none;
        model_.SortByColumn(column, none);
        return Column(model_, kColumnName);
    }

    FileListModel model_;
};

using Names = std::vector<std::string>;

// Filled b, a, C and shown C, a, b; the first click sorts ascending without regard to case, the
// second descending.
TEST_F(FileListSorting, RowsGoToTheTopAndNamesSortIgnoringCase) {
    Fill({File("b.txt"), File("a.txt"), File("C.txt")});
    EXPECT_EQ(Column(model_, kColumnName), (Names{"C.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(Sort(kColumnName), (Names{"a.txt", "b.txt", "C.txt"}));
    EXPECT_EQ(Sort(kColumnName), (Names{"C.txt", "b.txt", "a.txt"}));
    EXPECT_EQ(Column(model_, kColumnType), (Names{"TEXT File", "TEXT File", "TEXT File"}));
}

// The Size texts show the stored order; sorted as numbers, 9 comes before 10 and 3000000000 (more
// than 32 bits) comes last. Dates go -5 days, 0, Dec-31-2005, Jan-01-2006. Types compare as text:
// BIN, PDF, WORD, ZIP.
TEST_F(FileListSorting, SizesAsNumbersDatesByCalendarTypesAsText) {
    constexpr int64_t kDay = 86400;
    Fill({File("ten.bin", 10, 13148 * kDay),  // Dec-31-2005
          File("nine.pdf", 9, 13149 * kDay),  // Jan-01-2006
          File("huge.zip", 3'000'000'000, -5 * kDay), File("empty.doc", 0, 0)});
    EXPECT_EQ(Column(model_, kColumnSize), (Names{"0", "3000000000", "9", "10"}));
    EXPECT_EQ(Sort(kColumnSize), (Names{"empty.doc", "nine.pdf", "ten.bin", "huge.zip"}));
    EXPECT_EQ(Sort(kColumnDate), (Names{"huge.zip", "empty.doc", "ten.bin", "nine.pdf"}));
    EXPECT_EQ(Sort(kColumnType), (Names{"ten.bin", "nine.pdf", "empty.doc", "huge.zip"}));
}

// Sizes 1, 2 and 3 belong to x, y and z. A refill neither re-sorts nor resets a column's
// direction, so Size's second click is descending, giving z, y, x.
TEST_F(FileListSorting, EachColumnKeepsItsDirectionAcrossRefills) {
    Fill({File("b", 2), File("a", 1)});
    EXPECT_EQ(Sort(kColumnSize), (Names{"a", "b"}));  // Size ascending
    EXPECT_EQ(Sort(kColumnName), (Names{"a", "b"}));  // Name ascending: its own first click
    Fill({File("x", 1), File("y", 2), File("z", 3)});
    EXPECT_EQ(Column(model_, kColumnName), (Names{"z", "y", "x"}));  // no automatic re-sort
    EXPECT_EQ(Sort(kColumnSize), (Names{"z", "y", "x"}));            // second click: descending
    EXPECT_EQ(Sort(kColumnName), (Names{"z", "y", "x"}));
    EXPECT_EQ(Sort(kColumnName), (Names{"x", "y", "z"}));
}

// The undated row keys below every date: first when ascending, last when descending.
TEST_F(FileListSorting, RowsWithoutADateComeFirstAscendingAndLastDescending) {
    const int64_t never = std::numeric_limits<int64_t>::max();  // no Date text at all
    Fill({File("new", 0, 2'000'000'000), File("undated", 0, never), File("old", 0, -1)});
    EXPECT_EQ(Column(model_, kColumnDate)[1], "");
    EXPECT_EQ(Sort(kColumnDate), (Names{"undated", "old", "new"}));
    EXPECT_EQ(Sort(kColumnDate), (Names{"new", "old", "undated"}));
}

// Shown a b c d with sizes 2 1 2 1; a stable ascending sort gives b d a c. Tracked rows 0 (a) and
// 3 (d) are rewritten in place, to 2 and 1.
TEST_F(FileListSorting, EqualKeysKeepTheirOrderAndTrackedRowsMoveAlong) {
    Fill({File("d", 1), File("c", 2), File("b", 1), File("a", 2)});  // shown a b c d
    std::vector<size_t> tracked = {0, 3};                            // a and d
    model_.SortByColumn(kColumnSize, tracked);
    EXPECT_EQ(Column(model_, kColumnName), (Names{"b", "d", "a", "c"}));
    EXPECT_EQ(tracked, (std::vector<size_t>{2, 1}));
}

// No rows: false, with first left null. Rows {2,0,1} chain as a, b, c by row, not by the order
// given; NamesAt({1,0}) also follows row order.
TEST_F(FileListSorting, SelectedRowsBecomeAChainInRowOrder) {
    Fill({File("c"), File("b"), File("a")});
    std::unique_ptr<SelectedFileNode> first;
    EXPECT_FALSE(model_.CollectSelectedFiles({}, first));
    EXPECT_EQ(first, nullptr);

    ASSERT_TRUE(model_.CollectSelectedFiles({2, 0, 1}, first));
    std::vector<std::string> chain;
    for (const SelectedFileNode* node = first.get(); node; node = node->next.get())
        chain.push_back(node->name);
    EXPECT_EQ(chain, (Names{"a", "b", "c"}));
    EXPECT_EQ(model_.NamesAt({1, 0}), (Names{"a", "b"}));
}

// Of 600 pixels: a third, a quarter and two fifths, 590 in all; a width of 0 gives zeros.
TEST(FileListColumns, WidthsShareTheClientWidth) {
    EXPECT_EQ(ColumnWidths(600), (std::array<int, kColumnCount>{200, 150, 120, 120}));
    EXPECT_EQ(ColumnWidths(0), (std::array<int, kColumnCount>{0, 0, 0, 0}));
}

// Rows: 350 / 100 gives 3 per row, and 7 items need 3 rows, so the content is 300 x 60. Point
// (150,25) is row 1, column 1, giving item 4. Point (150,45) would be item 7, past the end. Band y
// 25..35 covers row 1, items [3,6).
TEST(IconFlowLayout, RowsFillTheWidthAndColumnsTheHeight) {
    // 7 items of 100 x 20 in a 350 x 50 view.
    const IconFlowLayout rows({100, 20, false}, 350, 50, 7);  // 3 per row, 3 rows
    EXPECT_EQ(rows.ContentWidth(), 300);
    EXPECT_EQ(rows.ContentHeight(), 60);
    EXPECT_EQ(rows.CellOf(4).x, 100);
    EXPECT_EQ(rows.CellOf(4).y, 20);
    EXPECT_EQ(rows.IndexAt(150, 25), 4u);
    EXPECT_EQ(rows.IndexAt(320, 5), std::nullopt);   // right of the last column
    EXPECT_EQ(rows.IndexAt(150, 45), std::nullopt);  // after the last item
    EXPECT_EQ(rows.IndicesIn(0, 25, 350, 10), (std::pair<size_t, size_t>{3, 6}));

    // Columns: 50 / 20 gives 2 per column, and 7 items need 4 columns, so the content is 400 x 40.
    // Band x 210..310 covers columns 2 and 3, items [4,7), cut at the count.
    const IconFlowLayout columns({100, 20, true}, 350, 50, 7);  // 2 per column, 4 columns
    EXPECT_EQ(columns.ContentWidth(), 400);
    EXPECT_EQ(columns.ContentHeight(), 40);
    EXPECT_EQ(columns.CellOf(3).x, 100);
    EXPECT_EQ(columns.CellOf(3).y, 20);
    EXPECT_EQ(columns.IndexAt(105, 25), 3u);
    EXPECT_EQ(columns.IndicesIn(210, 0, 100, 50), (std::pair<size_t, size_t>{4, 7}));
}

// In rows, Right steps 1 and Down steps 3; a step past item 6 stays put. PageDown: 50 / 20 gives 2
// whole rows, 0 + 2 * 3 = 6. In columns, Right steps 2 and Down steps 1, so 6 + 2 = 8 is past the
// end and stays at 6.
TEST(IconFlowLayout, KeysMoveAlongTheFlowAndStopAtTheEdges) {
    const IconFlowLayout rows({100, 20, false}, 350, 50, 7);
    EXPECT_EQ(rows.Move(4, FlowKey::kRight), 5u);
    EXPECT_EQ(rows.Move(1, FlowKey::kDown), 4u);
    EXPECT_EQ(rows.Move(4, FlowKey::kDown), 4u);  // nothing below
    EXPECT_EQ(rows.Move(4, FlowKey::kUp), 1u);
    EXPECT_EQ(rows.Move(1, FlowKey::kUp), 1u);
    EXPECT_EQ(rows.Move(6, FlowKey::kRight), 6u);
    EXPECT_EQ(rows.Move(0, FlowKey::kPageDown), 6u);  // two rows in view, clipped to the end
    EXPECT_EQ(rows.Move(5, FlowKey::kHome), 0u);
    EXPECT_EQ(rows.Move(0, FlowKey::kEnd), 6u);

    const IconFlowLayout columns({100, 20, true}, 350, 50, 7);
    EXPECT_EQ(columns.Move(2, FlowKey::kRight), 4u);
    EXPECT_EQ(columns.Move(2, FlowKey::kDown), 3u);
    EXPECT_EQ(columns.Move(6, FlowKey::kRight), 6u);
}

}  // namespace
}  // namespace vlm

// The multi-column list box: sorting by a column moves whole rows and
// alternates its direction per column, selection, hover and scrolling are
// shared by every column, and only the first column takes the focus.
#include "Controls/MultiColumnListBox.h"

#include "Controls/Button.h"
#include "Controls/ListBox.h"
#include "Controls/Scrollbar.h"
#include "ListSkins.h"
#include "ScrollDocuments.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LListBox;
using HV::LMultiColumnListBox;
using HV::RCPtr;

// These match the layout: headers 14 high, rows 14 high, columns 60 wide.
constexpr LONG kHeaderHeight = 14;
constexpr LONG kRowHeight = 14;
constexpr LONG kColumnWidth = 60;

// "table" at (0, 0), 200 x 56 with a 10-pixel vertical bar: three headers
// 14 high over three columns 60 wide of three visible 14-pixel rows from
// y 14. "empty" beside it has neither columns nor headers.
std::string TableLayout()
{
    std::string children = ScrollViewBars(10);
    for (int n = 1; n <= 3; ++n) {
        // Column n starts at (n - 1) * 60, so the header and list of columns 1 to 3 sit at x 0, 60
        // and 120.
        const std::string x = std::to_string((n - 1) * kColumnWidth);
        children += "<SubControl Class=\"Framework.Button\" Name=\"buttonColumnHeader" + std::to_string(n) +
                    "\" XPositionAbs=\"" + x + "\" XSizeAbs=\"60\" YSizeAbs=\"14\"><Skin Name=\"B\" LookList=\"Button\"/></SubControl>";
        // Each list starts under its header at y 14 and is 42 high, which is three 14-pixel rows.
        // Every column has TabStop set.
        children += "<SubControl Class=\"Framework.listboxNoScroll\" Name=\"listboxNoScroll" + std::to_string(n) +
                    "\" XPositionAbs=\"" + x + "\" YPositionAbs=\"14\" XSizeAbs=\"60\" YSizeAbs=\"42\" TabStop=\"1\">"
                    "<Skin Name=\"L\" LookList=\"White\">" + std::string(kRowTemplate) + "</Skin></SubControl>";
    }
    // Both boxes use the same class. "empty" sits at x 220 with a skin that has no children, so it
    // gets no columns.
    return R"(<SubControl Class="Framework.listbox2ColumnSortable" Name="table" XSizeAbs="200" YSizeAbs="56"><Skin Name="M" LookList="White">)" +
           children +
           R"(</Skin></SubControl><SubControl Class="Framework.listbox2ColumnSortable" Name="empty" XPositionAbs="220" XSizeAbs="50" YSizeAbs="50"><Skin Name="M" LookList="White"/></SubControl>)";
}

class MultiColumnListBoxTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        std::string document = ScrollSkin(TableLayout());
        // Adds the Row and Button looks (Button is named by the header skins) before the closing
        // LookLists tag, inside the skin document.
        document.insert(document.find("</LookLists>"),
                        FourteenLooks("Row", "White") + FourteenLooks("Button", "White"));
        app.LoadDocuments(document);
        HV::LControlFactory& factory = *app.GetControlFactory();
        HV::RegisterStandardControls(factory);
        RegisterPlainControls(factory);
        // 300 x 300 covers the table (0 to 200) and the empty box (220 to 270), and leaves room
        // below both.
        MakeWindow(300, 300);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        input = std::make_unique<SyntheticInput>(app, *window, *root);
        // The dynamic_cast gives null if "table" is another class, which the next ASSERT reports.
        table = RCPtr<LMultiColumnListBox>(
            dynamic_cast<LMultiColumnListBox*>(FindByPath(RootControl(), u"table").Get()));
        ASSERT_TRUE(table);
        ASSERT_EQ(table->GetColumnCount(), 3u);
        ASSERT_EQ(table->GetHeaderCount(), 3u);
    }

    // GetColumn is dereferenced unchecked, so c must be below the column count of 3.
    LListBox& Column(std::uint32_t c) const { return *table->GetColumn(c); }

    // Fills the table by rows, one text per column.
    void Fill(const std::vector<std::vector<std::u16string>>& rows)
    {
        for (std::uint32_t c = 0; c < 3; ++c) {
            Column(c).RemoveAllItems();
            for (const std::vector<std::u16string>& row : rows)
                Column(c).InsertItem(Column(c).GetItemCount(), HV::MakeStringTag(row[c].c_str()));
        }
    }

    // The table by rows, cells joined with "|".
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        // The row count comes from column 0. A shorter column's missing cells read as "" through
        // GetCellText.
        for (std::int32_t r = 0; r < static_cast<std::int32_t>(Column(0).GetItemCount()); ++r)
            rows.push_back(Narrow(table->GetCellText(0, r)) + "|" + Narrow(table->GetCellText(1, r)) + "|" +
                           Narrow(table->GetCellText(2, r)));
        return rows;
    }

    // Every column's selected rows.
    std::vector<std::vector<std::uint32_t>> Selections() const
    {
        std::vector<std::vector<std::uint32_t>> selections;
        for (std::uint32_t c = 0; c < 3; ++c)
            selections.push_back(Column(c).GetSelectedIndexes());
        return selections;
    }

    // Clicks the middle of header n. Example: n = 2 gives (150, 7).
    void ClickHeader(int n) { input->Click(n * kColumnWidth + 30, kHeaderHeight / 2); }
    // The middle of a visible row of a column, in window coordinates.
    static LONG CellX(int column) { return column * kColumnWidth + 30; }
    // Example: CellY(2) = 14 + 2 * 14 + 7 = 49, the middle of the third visible row.
    static LONG CellY(int row) { return kHeaderHeight + row * kRowHeight + kRowHeight / 2; }

    RCPtr<LMultiColumnListBox> table;
    std::unique_ptr<SyntheticInput> input;
};

using Selection = std::vector<std::vector<std::uint32_t>>;

TEST_F(MultiColumnListBoxTest, SortingMovesWholeRowsAscendingFirstThenAlternatingPerColumn)
{
    Fill({{u"b", u"2", u"y"}, {u"A", u"3", u"x"}, {u"c", u"1", u"z"}});
    // The row "b" carries its alternate look along.
    Column(0).SetItemAlternateLook(0, true);
    struct Step
    {
        int header;
        std::vector<std::string> rows;
        bool nextAscending;
    };
    // Each column keeps its own direction: a first click sorts ascending and the next click
    // reverses. Column 1 sorts by 1, 2, 3 and then by 3, 2, 1. Column 0's second click left it
    // ascending, so its third click, after columns 1 and 2, sorts ascending again.
    const Step steps[] = {
        {0, {"A|3|x", "b|2|y", "c|1|z"}, false},
        {0, {"c|1|z", "b|2|y", "A|3|x"}, true},
        {1, {"c|1|z", "b|2|y", "A|3|x"}, false},  // another column starts ascending
        {1, {"A|3|x", "b|2|y", "c|1|z"}, true},
        {2, {"A|3|x", "b|2|y", "c|1|z"}, false},
        {0, {"A|3|x", "b|2|y", "c|1|z"}, false},  // column 0 goes on where it was
    };
    for (const Step& step : steps) {
        ClickHeader(step.header);
        EXPECT_EQ(Rows(), step.rows) << "header " << step.header;
        EXPECT_EQ(table->GetSortAscending(static_cast<std::uint32_t>(step.header)), step.nextAscending);
        // b's place in the expected rows. The look must be on that row only, in all three columns.
        const auto b =
            static_cast<std::uint32_t>(std::find(step.rows.begin(), step.rows.end(), "b|2|y") - step.rows.begin());
        for (std::uint32_t c = 0; c < 3; ++c)
            for (std::uint32_t r = 0; r < 3; ++r)
                EXPECT_EQ(Column(c).GetItemAlternateLook(r), r == b) << "column " << c << " row " << r;
    }

    // No such column: nothing moves.
    for (const std::int32_t column : {-1, 3, 100}) {
        EXPECT_EQ(table->PerformSort(column), 0);
        EXPECT_EQ(Rows(), steps[5].rows) << column;
    }
}

TEST_F(MultiColumnListBoxTest, ASelectedRowIsSelectedInEveryColumnAtItsNewPlaceAndTheSortSendsNothing)
{
    Fill({{u"b", u"2", u"y"}, {u"A", u"3", u"x"}, {u"c", u"1", u"z"}});
    // Row 0 is selected in column 0, and the other columns follow.
    Column(0).SelectItems(0, -1, true);
    EXPECT_EQ(Selections(), (Selection{{0}, {0}, {0}}));
    const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(RCPtr<HV::LControl>(table.Get()), {u"NID_SELECTION_CHANGE"});

    EXPECT_EQ(table->PerformSort(0), 0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A|3|x", "b|2|y", "c|1|z"}));
    EXPECT_EQ(Selections(), (Selection{{1}, {1}, {1}}));
    // The sort carries the selection from row 0 to b's new row 1 in every column without sending
    // NID_SELECTION_CHANGE.
    EXPECT_TRUE(recorder->Records().empty());

    // The columns still follow each other after the sort.
    Column(2).SelectItems(2, -1, true);
    EXPECT_EQ(Selections(), (Selection{{2}, {2}, {2}}));
    EXPECT_EQ(recorder->Records().size(), 1u);
}

TEST_F(MultiColumnListBoxTest, SelectingARowInOneColumnSelectsItEverywhereAndNotifiesOnce)
{
    Fill({{u"b", u"2", u"y"}, {u"A", u"3", u"x"}, {u"c", u"1", u"z"}});
    const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(RCPtr<HV::LControl>(table.Get()),
                     {u"NID_SELECTION_CHANGE", u"NID_ITEM_ACTIVATED", u"NID_ITEM_DOUBLE_CLICKED"});

    // (90, 49) is row 2 of column 1. The single notification comes from the table, not from the
    // column clicked.
    input->Click(CellX(1), CellY(2));
    EXPECT_EQ(Selections(), (Selection{{2}, {2}, {2}}));
    ASSERT_EQ(recorder->Records().size(), 1u);
    EXPECT_EQ(recorder->Records()[0].id, "NID_SELECTION_CHANGE");
    EXPECT_EQ(recorder->Records()[0].source, "table");

    // Another row replaces it everywhere.
    recorder->Clear();
    input->Click(CellX(2), CellY(0));
    EXPECT_EQ(Selections(), (Selection{{0}, {0}, {0}}));
    EXPECT_EQ(recorder->Records().size(), 1u);

    // Activation and double clicks of any column come from the table.
    recorder->Clear();
    // The activation is called on column 1 directly, and the double click lands at (150, 35), row
    // 1 of column 2. Selection changes from the double click are filtered out below.
    Column(1).ActivateItem(1);
    input->DoubleClick(CellX(2), CellY(1));
    std::vector<std::string> ids;
    for (const RecordedNotification& record : recorder->Records())
        if (record.id != "NID_SELECTION_CHANGE")
            ids.push_back(record.id + " " + record.source);
    EXPECT_EQ(ids, (std::vector<std::string>{"NID_ITEM_ACTIVATED table", "NID_ITEM_DOUBLE_CLICKED table"}));
}

TEST_F(MultiColumnListBoxTest, HoverHighlightsTheRowAcrossEveryColumnAndLeavingClearsIt)
{
    Fill({{u"b", u"2", u"y"}, {u"A", u"3", u"x"}, {u"c", u"1", u"z"}});
    // Whether each column's row at each position is hovered or highlighted.
    const auto lit = [&] {
        std::vector<std::string> rows;
        for (std::uint32_t r = 0; r < 3; ++r) {
            std::string row;
            for (std::uint32_t c = 0; c < 3; ++c) {
                const RCPtr<HV::LControl> control = Column(c).GetRowControl(r);
                row += control && (control->IsHovered() || control->GetHoverHighlight()) ? '1' : '0';
            }
            rows.push_back(row);
        }
        return rows;
    };
    input->Move(CellX(1), CellY(0));
    EXPECT_EQ(lit(), (std::vector<std::string>{"111", "000", "000"}));
    input->Move(CellX(0), CellY(2));
    EXPECT_EQ(lit(), (std::vector<std::string>{"000", "000", "111"}));
    // (250, 250) is outside both the table (y 0 to 56) and the empty box (y 0 to 50), so every row
    // goes dark.
    input->Move(250, 250);
    EXPECT_EQ(lit(), (std::vector<std::string>{"000", "000", "000"}));
}

TEST_F(MultiColumnListBoxTest, ScrollingTheFirstColumnScrollsTheOthersAndThePanelsBar)
{
    std::vector<std::vector<std::u16string>> rows;
    for (int r = 0; r < 8; ++r) {
        const std::u16string n(1, static_cast<char16_t>(u'0' + r));
        rows.push_back({u"a" + n, u"b" + n, u"c" + n});
    }
    Fill(rows);
    // The content is the columns' width and column 0's eight rows.
    EXPECT_EQ(table->GetClientExtent().x, 3 * kColumnWidth);
    EXPECT_EQ(table->GetClientExtent().y, 8 * kRowHeight);
    const RCPtr<HV::LScrollbar> bar = table->GetVerticalBar();
    ASSERT_TRUE(bar);

    // The wheel goes over column 0's second row. Every column and the panel must end at column 0's
    // new offset.
    input->Wheel(CellX(0), CellY(1), 0);
    const double offset = Column(0).GetClientOffset().y;
    EXPECT_GT(offset, 0);
    for (std::uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(Column(c).GetClientOffset().y, offset) << c;
    EXPECT_EQ(table->GetClientOffset().y, offset);
    EXPECT_GT(bar->GetValue(), 0);

    // The panel's own offset moves every column.
    table->SetScrollOffset({0, 5 * kRowHeight});
    for (std::uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(Column(c).GetClientOffset().y, 5 * kRowHeight) << c;
    EXPECT_EQ(bar->GetValue(), 1);

    // Column 0 scrolling by itself (its caret kept in view) takes the
    // panel and the others along.
    Column(0).EnsureItemVisible(0);
    EXPECT_EQ(Column(0).GetClientOffset().y, 0);
    for (std::uint32_t c = 1; c < 3; ++c)
        EXPECT_EQ(Column(c).GetClientOffset().y, 0) << c;
    EXPECT_EQ(table->GetClientOffset().y, 0);
    EXPECT_EQ(bar->GetValue(), 0);
}

TEST_F(MultiColumnListBoxTest, OnlyTheFirstColumnTakesTheFocus)
{
    // Every column has TabStop set in the layout, yet only column 0 can take the focus.
    EXPECT_FALSE(Column(0).IsNotFocusable(false));
    EXPECT_TRUE(Column(1).IsNotFocusable(false));
    EXPECT_TRUE(Column(2).IsNotFocusable(false));
}

TEST_F(MultiColumnListBoxTest, CellsOutsideTheTableAreEmptyTextsAndATableWithoutColumnsIsAnEmptyPanel)
{
    Fill({{u"b", u"2", u"y"}, {u"A", u"3", u"x"}});
    // Column 2 loses row 1, so it holds one item fewer than the others.
    Column(2).RemoveItem(1);
    struct Case
    {
        std::int32_t column;
        std::int32_t row;
        const char* text;
    };
    // A column or row out of range, or a row missing from the short column 2, reads as "".
    const Case cases[] = {{0, 0, "b"}, {2, 0, "y"}, {2, 1, ""}, {3, 0, ""}, {-1, 0, ""}, {0, 2, ""}, {0, -1, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(table->GetCellText(c.column, c.row)), c.text) << c.column << "," << c.row;
    // A short column loses no cell in a sort: it grows to the table's rows.
    EXPECT_EQ(table->PerformSort(0), 0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A|3|", "b|2|y"}));
    EXPECT_EQ(Column(2).GetItemCount(), 2u);

    auto* empty = dynamic_cast<LMultiColumnListBox*>(FindByPath(RootControl(), u"empty").Get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetColumnCount(), 0u);
    // The rectangle starts at 1s, so zeros afterwards show GetContentRect wrote them.
    HV::RectT<double> content{1, 1, 1, 1};
    empty->GetContentRect(content);
    EXPECT_EQ(content.width, 0);
    EXPECT_EQ(content.height, 0);
    // Sorting a table with no columns still answers 0.
    EXPECT_EQ(empty->PerformSort(0), 0);
}

} // namespace
} // namespace velmora::test

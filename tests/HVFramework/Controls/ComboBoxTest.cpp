// The combo box in a 300 x 400 window: presses, keys and the focus open and
// close its list; the list is placed below or above by the room in the
// window; selection, text and items stay in step and report only real
// changes; a combo box without its list does nothing.
#include "Controls/ComboBox.h"

#include "ControlTestSupport.h"
#include "CountingClient.h"
#include "ListSkins.h"
#include "SyntheticInput.h"
#include "WindowFixture.h"
#include "Controls/ListBox.h"
#include "Controls/StandardControls.h"
#include "Notification/NotificationCenter.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace velmora::test {
namespace {

using HV::LComboBox;
using HV::LListBox;
using HV::RCPtr;


// A combo box at (x, y), 100 x 20, whose hidden, unclipped list is 100 x 70
// unless `listAttributes` say otherwise.
std::string Combo(const char* name, int x, int y, const std::string& listAttributes = "YSizeAbs=\"70\"",
                  const std::string& extra = {})
{
    return "<SubControl Class=\"Framework.ComboBox\" Name=\"" + std::string(name) + "\" XPositionAbs=\"" +
           std::to_string(x) + "\" YPositionAbs=\"" + std::to_string(y) +
           R"(" XSizeAbs="100" YSizeAbs="20" TabStop="1"><Skin Name="C" LookList="Button">
             <SubControl Class="Framework.ListBox" Name="listBox" XSizeAbs="100" )" + listAttributes +
           R"( IsVisible="False" ClipToParent="False" TabStop="1"><Skin Name="L" LookList="Plain">)" + kRowTemplate +
           "</Skin></SubControl></Skin>" + extra + "</SubControl>";
}

// A combo box at (150, 250) with a text box over its left 80 pixels.
std::string TypedCombo()
{
    std::string combo = Combo("typed", 150, 250);
    const std::string text =
        R"(<SubControl Class="Framework.TextBox" Name="textBox" XSizeAbs="80" YSizeAbs="20" TabStop="1"><Skin Name="T" LookList="Button"/></SubControl>)";
    combo.insert(combo.rfind("</Skin>"), text);
    return combo;
}

// "combo" at the top (three items), "low" near the bottom (ten items),
// "capped" whose list is at most 42 pixels high (ten items), "initial"
// that starts on its second item, "late" that asks for an item it does not
// have, "empty" without items, "typed" with a text box (three items), "bare" without a list, and "other", a plain
// focusable control.
std::string ComboSkins()
{
    auto initialIndex = [](const char* index) {
        return std::string(R"(<CreateParamList><CreateParam ID="INITIAL_SELECTED_INDEX">)") + index +
               "</CreateParam></CreateParamList>";
    };
    return ListSkinDocument(
        R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="300" YSizeAbs="400" TabStop="1"><Skin Name="M" LookList="Plain">)" +
        Combo("combo", 20, 20) + Combo("low", 20, 300) +
        Combo("capped", 150, 150, R"(YSizeAbs="70" YMaxSizeAbs="42")") +
        Combo("initial", 150, 20, "YSizeAbs=\"70\"", initialIndex("1")) +
        Combo("late", 150, 60, "YSizeAbs=\"70\"", initialIndex("3")) + Combo("empty", 150, 100) + TypedCombo() +
        R"(<SubControl Class="Framework.ComboBox" Name="bare" XPositionAbs="20" YPositionAbs="200" XSizeAbs="100" YSizeAbs="20" TabStop="1"><Skin Name="C" LookList="Button"/></SubControl>
           <SubControl Class="Test.Control" Name="other" XPositionAbs="20" YPositionAbs="250" XSizeAbs="50" YSizeAbs="20" TabStop="1"><Skin Name="O" LookList="Plain"/></SubControl>
         </Skin></SubControl>)");
}

std::string ComboStrings()
{
    std::string tables = R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_StringTable_Definitions>
  <Application Name="Tandrel"/>)";
    auto table = [&](const char* name, int count) {
        tables += std::string("<StringTable ID=\"Test.Control|") + name + "\">";
        for (int i = 0; i < count; ++i)
            tables += "<String ID=\"ITEM." + std::to_string(i) + "\"><Locale LCID=\"0x0009\">" + name + " " +
                      std::to_string(i) + "</Locale></String>";
        tables += "</StringTable>";
    };
    table("combo", 3);
    table("low", 10);
    table("capped", 10);
    table("initial", 3);
    table("late", 3);
    table("typed", 3);
    return tables + "</Halvard_StringTable_Definitions>";
}

class ComboBoxTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        app.LoadDocuments(ComboSkins(), ComboStrings());
        HV::LControlFactory& factory = *app.GetControlFactory();
        RegisterTestControls(factory);
        HV::RegisterStandardControls(factory);
        MakeWindow(300, 400);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        input.emplace(app, *window, *root);
        combo = Named(u"combo");
        ASSERT_TRUE(combo);
        list = combo->GetListBox();
        ASSERT_TRUE(list);
        recorder = NotificationRecorder::Create();
        recorder->Listen(RCPtr<HV::LControl>(combo), {u"NID_SELECTION_CHANGE", u"NID_DROPDOWN_OPENING"});
    }

    RCPtr<LComboBox> Named(const char16_t* name) const
    {
        return RCPtr<LComboBox>(dynamic_cast<LComboBox*>(RootControl()->FindChildControl(name).Get()));
    }

    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (const RecordedNotification& record : recorder->Take())
            ids.push_back(record.id);
        return ids;
    }

    static void Fill(LComboBox& box, std::initializer_list<const char16_t*> texts)
    {
        box.GetListBox()->RemoveAllItems();
        for (const char16_t* text : texts)
            box.AddItem(text);
    }

    // The combo box "combo" at (20, 20): its list opens below, at y 40.
    static constexpr LONG kComboX = 60;
    static constexpr LONG kComboY = 30;
    static constexpr LONG RowY(int row) { return 40 + 14 * row + 7; }

    std::optional<SyntheticInput> input;
    RCPtr<LComboBox> combo;
    RCPtr<LListBox> list;
    RCPtr<NotificationRecorder> recorder;
};

TEST_F(ComboBoxTest, APressOpensTheListAndAPressWhileOpenClosesItForGood)
{
    EXPECT_FALSE(combo->IsDropDownOpen());
    input->Press(kComboX, kComboY);
    EXPECT_TRUE(combo->IsDropDownOpen());
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_DROPDOWN_OPENING"}));
    // The list took over the held button and the focus.
    EXPECT_TRUE(list->HasCapture());
    EXPECT_TRUE(list->HasFocus());
    // Released on the combo box itself: the list stays.
    input->Release(kComboX, kComboY);
    EXPECT_TRUE(combo->IsDropDownOpen());

    input->Press(kComboX, kComboY);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_TRUE(combo->HasFocus());
    input->Release(kComboX, kComboY);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_TRUE(Ids().empty());

    // The next press opens it again.
    input->Click(kComboX, kComboY);
    EXPECT_TRUE(combo->IsDropDownOpen());
}

TEST_F(ComboBoxTest, TheListTakesTheHeldButtonAndTheReleaseOnARowChoosesIt)
{
    // The skin's first item is the combo box's choice and opens selected.
    ASSERT_EQ(combo->GetSelectedIndex(), 0);
    input->Press(kComboX, kComboY);
    EXPECT_EQ(list->GetSelectedIndexes(), (std::vector<std::uint32_t>{0}));
    input->Move(kComboX, RowY(0));
    input->Move(kComboX, RowY(2));
    // The selection follows the pointer; the choice waits for the release.
    EXPECT_EQ(list->GetSelectedIndexes(), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(combo->GetSelectedIndex(), 0);
    recorder->Clear();
    input->Release(kComboX, RowY(2));
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE"}));
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(Narrow(combo->GetText()), "combo 2");

    // Opening again preselects the item of the text; choosing it again is
    // no change.
    input->Press(kComboX, kComboY);
    EXPECT_EQ(list->GetSelectedIndexes(), (std::vector<std::uint32_t>{2}));
    input->Move(kComboX, RowY(2));
    input->Release(kComboX, RowY(2));
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_DROPDOWN_OPENING"}));
}

TEST_F(ComboBoxTest, AReleaseOutsideTheListAndTheComboBoxHidesTheList)
{
    struct Case
    {
        const char* where;
        LONG x, y;
        bool staysOpen;
    };
    for (const Case& c : {Case{"on the combo box", 110, 25, true}, Case{"below the list", kComboX, 200, false},
                          Case{"beside the list", 200, RowY(1), false}, Case{"above", kComboX, 5, false}}) {
        SCOPED_TRACE(c.where);
        combo->ShowDropDown(false);
        input->Press(kComboX, kComboY);
        ASSERT_TRUE(combo->IsDropDownOpen());
        input->Move(c.x, c.y);
        input->Release(c.x, c.y);
        EXPECT_EQ(combo->IsDropDownOpen(), c.staysOpen);
        EXPECT_EQ(combo->GetSelectedIndex(), 0);
    }
}

TEST_F(ComboBoxTest, KeysOpenTheFocusedBoxAndEscapeInTheListClosesIt)
{
    combo->SetFocus(true);
    input->Stroke(VK_UP);
    EXPECT_FALSE(combo->IsDropDownOpen());
    for (int key : {VK_DOWN, VK_RETURN}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(combo->HasFocus());
        input->Stroke(key);
        EXPECT_TRUE(combo->IsDropDownOpen());
        EXPECT_TRUE(list->HasFocus());
        // Down in the open list moves its selection and keeps it open.
        input->Stroke(VK_DOWN);
        EXPECT_TRUE(combo->IsDropDownOpen());
        input->Stroke(VK_ESCAPE);
        EXPECT_FALSE(combo->IsDropDownOpen());
        EXPECT_TRUE(combo->HasFocus());
    }
    EXPECT_EQ(combo->GetSelectedIndex(), 0);

    // Return in the open list chooses the item under its caret.
    input->Stroke(VK_DOWN);
    input->Stroke(VK_DOWN);
    recorder->Clear();
    input->Stroke(VK_RETURN);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE"}));
}

TEST_F(ComboBoxTest, EscapeWhileTheButtonIsStillHeldCancelsAndTheReleaseChoosesNothing)
{
    ASSERT_EQ(combo->GetSelectedIndex(), 0);
    input->Press(kComboX, kComboY);
    input->Move(kComboX, RowY(2));
    ASSERT_EQ(list->GetSelectedIndexes(), (std::vector<std::uint32_t>{2}));
    recorder->Clear();
    input->Stroke(VK_ESCAPE);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_FALSE(list->HasCapture());
    input->Release(kComboX, RowY(2));
    EXPECT_EQ(combo->GetSelectedIndex(), 0);
    EXPECT_EQ(Narrow(combo->GetText()), "combo 0");
    EXPECT_TRUE(Ids().empty());
    // The pointer works as before: the next press opens the list.
    input->Click(kComboX, kComboY);
    EXPECT_TRUE(combo->IsDropDownOpen());
}

TEST_F(ComboBoxTest, KeysTheOpenListLeavesGoNoFurtherThanTheComboBox)
{
    const RCPtr<CountingClient> hotKey(new CountingClient);
    HV::GetApplicationNotificationCenter()->RegisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(hotKey),
                                                           u"NID_APP_KEY", 0);
    app.GetHotKeys()->GetBindings().AddBinding(HV::KeyCode::FromString(u"Ctrl+VKEY_H"), u"NID_APP_KEY");
    // From the closed combo box the key reaches the application's hot keys.
    combo->SetFocus(true);
    input->Key('H', true, HV::LRootWindow::kModifierCtrl);
    Idle(1, 0.01);
    EXPECT_EQ(hotKey->count, 1);
    // From the open list it stops at the combo box.
    input->Stroke(VK_DOWN);
    ASSERT_TRUE(list->HasFocus());
    input->Key('H', true, HV::LRootWindow::kModifierCtrl);
    Idle(1, 0.01);
    EXPECT_EQ(hotKey->count, 1);
    EXPECT_TRUE(combo->IsDropDownOpen());
    HV::GetApplicationNotificationCenter()->UnregisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(hotKey),
                                                             u"NID_APP_KEY");
}

TEST_F(ComboBoxTest, TheListClosesWhenTheFocusMovesOrTheWindowLosesIt)
{
    input->Click(kComboX, kComboY);
    ASSERT_TRUE(combo->IsDropDownOpen());
    root->OnWindowFocusLost();
    EXPECT_FALSE(combo->IsDropDownOpen());

    input->Click(kComboX, kComboY);
    ASSERT_TRUE(combo->IsDropDownOpen());
    input->Click(30, 255);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_TRUE(RootControl()->FindChildControl(u"other")->HasFocus());
}

TEST_F(ComboBoxTest, TheListOpensWhereTheWindowHasRoomForIt)
{
    struct Case
    {
        const char16_t* name;
        double y;          // of the list's top edge, in the combo box
        double height;
        double limit;      // the list's maximum height while open
    };
    // "combo" at y 20: below, all three rows. "low" at y 300 (75 below,
    // 295 above): its 140 pixels fit only above, without a limit. "capped"
    // at y 150 keeps its own maximum of three rows.
    for (const Case& c : {Case{u"combo", 20, 42, 0}, Case{u"low", -140, 140, 0}, Case{u"capped", 20, 42, 42}}) {
        SCOPED_TRACE(Narrow(c.name));
        const RCPtr<LComboBox> box = Named(c.name);
        ASSERT_TRUE(box);
        ASSERT_EQ(box->ShowDropDown(true), 0);
        ASSERT_TRUE(box->IsDropDownOpen());
        const RCPtr<LListBox> dropDown = box->GetListBox();
        // Limits the skin left open: the combo box's width, one row.
        EXPECT_EQ(dropDown->GetLayoutDescriptor()->Axis(0).minimum.abs, 100);
        EXPECT_EQ(dropDown->GetLayoutDescriptor()->Axis(1).minimum.abs, 14);
        EXPECT_EQ(dropDown->GetPlacementRectangle().y, c.y);
        EXPECT_EQ(dropDown->GetPlacementRectangle().height, c.height);
        EXPECT_EQ(dropDown->GetLayoutDescriptor()->Axis(1).maximum.abs, c.limit);
        // Nothing selected: the first item is preselected.
        EXPECT_EQ(dropDown->GetSelectedIndexes(), (std::vector<std::uint32_t>{0}));
        box->ShowDropDown(false);
    }
}

TEST_F(ComboBoxTest, ALongListReplacedByAShortOneOpensAsTheShortOne)
{
    // As a panel shows a list it is given: no choice while the items
    // change, every item removed, the count set, each item named.
    const auto show = [&](const std::vector<std::u16string>& texts, std::int32_t choice) {
        combo->SelectIndex(-1);
        list->RemoveAllItems();
        combo->SetItemCount(static_cast<std::int32_t>(texts.size()));
        for (std::uint32_t i = 0; i < texts.size(); ++i)
            combo->SetItemText(i, texts[i].c_str());
        combo->SelectIndex(choice);
    };
    std::vector<std::u16string> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(u"rate " + std::u16string(HV::String::Format(u"%d", i).GetData()));
    show(many, 150);
    // Hidden, the drop-down list is as high as its items, but has rows
    // only for what can show of it at once (the window's or the screen's
    // height, more than the 400-pixel window here), and its view stays
    // where every row there would keep it.
    EXPECT_EQ(list->GetPlacementRectangle().height, 200 * 14);
    EXPECT_EQ(Narrow(combo->GetText()), "rate 150");
    EXPECT_GE(list->GetRowCount() * 14, 400u);
    EXPECT_LT(list->GetRowCount(), 100u);
    EXPECT_EQ(list->GetFirstVisible(), 0);
    EXPECT_EQ(list->GetClientOffset().y, 0);
    // Open, it shows the choice on its rows.
    ASSERT_EQ(combo->ShowDropDown(true), 0);
    const double shownHeight = list->GetPlacementRectangle().height;
    EXPECT_LT(shownHeight, 400);
    const std::int32_t row = list->RowOfItem(150);
    ASSERT_GE(row, 0);
    EXPECT_EQ(Narrow(list->GetRowControl(static_cast<std::uint32_t>(row))->GetText()), "rate 150");
    const HV::RectT<double> shown = list->GetItemRect(150);
    EXPECT_GE(shown.y - list->GetClientOffset().y, 0);
    EXPECT_LE(shown.y + shown.height - list->GetClientOffset().y, shownHeight);
    combo->ShowDropDown(false);

    show({u"a", u"b", u"c"}, 1);
    EXPECT_EQ(Narrow(combo->GetText()), "b");
    EXPECT_EQ(list->GetItemCount(), 3u);
    EXPECT_EQ(list->GetPlacementRectangle().height, 3 * 14);
    EXPECT_EQ(list->GetClientExtent().y, 3 * 14);

    ASSERT_EQ(combo->ShowDropDown(true), 0);
    EXPECT_EQ(list->GetPlacementRectangle().y, 20);
    EXPECT_EQ(list->GetPlacementRectangle().height, 3 * 14);
    EXPECT_EQ(list->GetFirstVisible(), 0);
    EXPECT_EQ(list->GetSelectedIndexes(), (std::vector<std::uint32_t>{1}));
    for (std::uint32_t p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const RCPtr<HV::LControl>& row = list->GetRowControl(p);
        ASSERT_TRUE(row);
        EXPECT_EQ(Narrow(row->GetText()), (std::vector<std::string>{"a", "b", "c", ""}[p]));
        EXPECT_EQ(row->IsEnabled(false), p < 3);
        EXPECT_EQ(row->GetPlacementRectangle().y, p * 14.0);
    }
    recorder->Clear();
    input->Move(kComboX, RowY(2));
    input->Click(kComboX, RowY(2));
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(Narrow(combo->GetText()), "c");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE"}));
}

TEST_F(ComboBoxTest, AListGrownWhileOpenShowsARowForEveryItemInTheWindow)
{
    // Items added one by one to an open list do not place it again: it
    // grows from where it opened, past the window's edge. Whatever part of
    // it shows, every point of that part lies on a row naming the item
    // there, and a click there chooses that item.
    struct Case
    {
        const char16_t* name;
        LONG x;
        int added;
        bool atFront;  // each item inserted before the others
    };
    // "low" at y 300 opens above, "combo" at y 20 below; 300 added rows
    // reach far past either edge (4,340 pixels, more than the screen's
    // 1,040), 5 leave the list inside the window.
    const Case cases[] = {
        {u"low", 60, 300, false},  {u"low", 60, 300, true}, {u"low", 60, 5, false},
        {u"combo", 60, 300, false}, {u"combo", 60, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Narrow(c.name) << " +" << c.added << (c.atFront ? " at the front" : ""));
        const RCPtr<LComboBox> box = Named(c.name);
        ASSERT_TRUE(box);
        const RCPtr<LListBox> dropDown = box->GetListBox();
        // Ten items: "low" has no room for them below.
        dropDown->RemoveAllItems();
        for (int i = 0; i < 10; ++i)
            box->AddItem(HV::String::Format(u"item %d", i));
        ASSERT_EQ(box->ShowDropDown(true), 0);
        EXPECT_EQ(dropDown->GetPlacementRectangle().y, std::u16string_view(c.name) == u"low" ? -140 : 20);
        const std::uint32_t before = dropDown->GetItemCount();
        for (int i = 0; i < c.added; ++i) {
            const std::u16string text = u"added " + std::u16string(HV::String::Format(u"%d", i).GetData());
            if (c.atFront)
                ASSERT_GE(box->InsertItem(0, HV::MakeStringTag(text.c_str())), 0);
            else
                ASSERT_GE(box->AddItem(text.c_str()), 0);
        }
        ASSERT_TRUE(box->IsDropDownOpen());
        const std::uint32_t count = dropDown->GetItemCount();
        ASSERT_EQ(count, before + static_cast<std::uint32_t>(c.added));
        HV::RectT<double> client;
        dropDown->GetRect(client, -1);
        const double top = dropDown->GetAbsolutePosition().y + client.y;
        EXPECT_EQ(client.height, count * 14.0);
        // Rows only for what can show at once: the screen's 1,040 pixels.
        EXPECT_LE(dropDown->GetRowCount(), 1040u / 14 + 2);
        // The item under a window row, or -1 outside the list.
        const auto itemAt = [&](LONG y) -> std::int64_t {
            const double offset = y - top;
            return offset >= 0 && offset < client.height ? static_cast<std::int64_t>(offset / 14) : -1;
        };
        int checked = 0;
        std::int64_t middle = -1;
        LONG middleY = 0;
        for (LONG y = 0; y < 400; y += 3) {
            const std::int64_t item = itemAt(y);
            if (item < 0)
                continue;
            HV::PointT<LONG> local{};
            const RCPtr<HV::LControl> hit = root->HitTest({c.x, y}, false, local);
            ASSERT_TRUE(hit) << "y " << y;
            ASSERT_EQ(dropDown->ItemIndexOfRowControl(hit), item) << "y " << y;
            ASSERT_EQ(Narrow(hit->GetText()), Narrow(dropDown->GetItemText(static_cast<std::uint32_t>(item))))
                << "y " << y;
            ++checked;
            if (checked == 20) {
                middle = item;
                middleY = y;
            }
        }
        EXPECT_GT(checked, 20);
        ASSERT_GE(middle, 0);
        input->Move(c.x, middleY);
        input->Click(c.x, middleY);
        EXPECT_FALSE(box->IsDropDownOpen());
        EXPECT_EQ(box->GetSelectedIndex(), middle);
        EXPECT_EQ(Narrow(box->GetText()), Narrow(dropDown->GetItemText(static_cast<std::uint32_t>(middle))));
    }
}

TEST_F(ComboBoxTest, SelectIndexReportsOnlyARealChangeAndNeverLeavesTheItems)
{
    EXPECT_EQ(combo->SelectIndex(1), 1);
    EXPECT_EQ(Narrow(combo->GetText()), "combo 1");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE"}));
    EXPECT_EQ(combo->SelectIndex(1), 1);
    EXPECT_TRUE(Ids().empty());

    // Past the end: nothing selected, the text stays, nothing sent.
    EXPECT_EQ(combo->SelectIndex(3), -1);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_EQ(Narrow(combo->GetText()), "combo 1");
    EXPECT_TRUE(Ids().empty());

    // Fewer items than the selection: cleared silently, text kept.
    combo->SelectIndex(2);
    recorder->Clear();
    EXPECT_EQ(combo->SetItemCount(2), 2);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_TRUE(list->GetSelectedIndexes().empty());
    EXPECT_EQ(Narrow(combo->GetText()), "combo 2");
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(combo->SetItemCount(-1), E_INVALIDARG);
    EXPECT_EQ(list->GetItemCount(), 2u);
}

TEST_F(ComboBoxTest, SetControlTextSelectsTheLastItemOfThatTextWhateverItsCase)
{
    struct Case
    {
        std::initializer_list<const char16_t*> items;
        const char16_t* text;
        std::int32_t selected;
    };
    for (const Case& c : {Case{{u"44100", u"48000"}, u"48000", 1}, Case{{u"48000", u"48000"}, u"48000", 1},
                          Case{{u"Auto", u"External"}, u"EXTERNAL", 1}, Case{{u"44100", u"48000"}, u"48000 Hz", -1}}) {
        SCOPED_TRACE(Narrow(c.text));
        combo->SelectIndex(-1);
        combo->SetControlText(u"");
        Fill(*combo, c.items);
        recorder->Clear();
        EXPECT_EQ(combo->SetControlText(c.text), 0);
        EXPECT_EQ(combo->GetSelectedIndex(), c.selected);
        EXPECT_EQ(Ids(), c.selected < 0 ? std::vector<std::string>{} : std::vector<std::string>{"NID_SELECTION_CHANGE"});
        // A choice shows the item's own text; that text again changes nothing.
        EXPECT_EQ(combo->SetControlText(combo->GetText()), 1);
        EXPECT_TRUE(Ids().empty());
    }
}

TEST_F(ComboBoxTest, ItemChangesKeepTheSelectedItemAndItsText)
{
    Fill(*combo, {u"44100", u"48000"});
    combo->SelectIndex(1);
    recorder->Clear();

    // An insertion before the selection moves its index, not the choice.
    EXPECT_EQ(combo->InsertItem(0, HV::MakeStringTag(u"32000")), 0);
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(list->GetSelectedIndexes(), (std::vector<std::uint32_t>{2}));
    EXPECT_TRUE(Ids().empty());

    // Renaming the selected item renames the combo box.
    EXPECT_EQ(combo->SetItemText(2, u"96000"), 0);
    EXPECT_EQ(Narrow(combo->GetText()), "96000");
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(Narrow(combo->GetItem(2)->ToString()), "96000");

    // With nothing selected, the item that shows the text exactly is taken.
    combo->SelectIndex(-1);
    EXPECT_EQ(combo->AddItem(u"96000"), 3);
    EXPECT_EQ(combo->GetSelectedIndex(), 3);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE"}));

    // Refused: past the end, a null tag, a negative place.
    EXPECT_EQ(combo->SetItem(4, HV::MakeStringTag(u"x")), E_INVALIDARG);
    EXPECT_EQ(combo->SetItem(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(combo->InsertItem(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(combo->InsertItem(-1, HV::MakeStringTag(u"x")), E_INVALIDARG);
    EXPECT_EQ(list->GetItemCount(), 4u);
    EXPECT_FALSE(combo->GetItem(4));
}

TEST_F(ComboBoxTest, TheSkinsStringTableAndInitialIndexGiveTheFirstSelection)
{
    struct Case
    {
        const char16_t* name;
        std::int32_t selected;
        const char* text;
        std::uint32_t items;
    };
    for (const Case& c : {Case{u"combo", 0, "combo 0", 3}, Case{u"initial", 1, "initial 1", 3},
                          Case{u"late", -1, "", 3}, Case{u"empty", -1, "", 0}}) {
        SCOPED_TRACE(Narrow(c.name));
        const RCPtr<LComboBox> box = Named(c.name);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->GetSelectedIndex(), c.selected);
        EXPECT_EQ(Narrow(box->GetText()), c.text);
        EXPECT_EQ(box->GetListBox()->GetItemCount(), c.items);
        EXPECT_FALSE(box->IsDropDownOpen());
        EXPECT_TRUE(box->GetListBox()->GetPopupMode());
    }
}

TEST_F(ComboBoxTest, TheLookFollowsFocusHoverOpeningAndTheEnabledState)
{
    auto look = [&] { return combo->GetFirstWeightedLook(); };
    EXPECT_EQ(look(), LComboBox::LookNormal);
    input->Move(kComboX, kComboY);
    EXPECT_EQ(look(), LComboBox::LookHovered);
    combo->SetFocus(true);
    EXPECT_EQ(look(), LComboBox::LookHoveredFocused);
    input->Move(200, 300);
    EXPECT_EQ(look(), LComboBox::LookFocused);
    combo->ShowDropDown(true);
    EXPECT_EQ(look(), LComboBox::LookOpen);
    input->Move(kComboX, kComboY);
    EXPECT_EQ(look(), LComboBox::LookOpenHovered);
    combo->ShowDropDown(false);
    combo->SetEnabled(false);
    EXPECT_EQ(look(), LComboBox::LookDisabled);
}

TEST_F(ComboBoxTest, WithoutItsListTheComboBoxStaysAndDoesNothing)
{
    const RCPtr<LComboBox> bare = Named(u"bare");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->IsCreated());
    EXPECT_FALSE(bare->GetListBox());
    EXPECT_EQ(bare->Initialize(), E_FAIL);
    EXPECT_FALSE(bare->IsDropDownOpen());
    EXPECT_EQ(bare->ShowDropDown(true), E_FAIL);
    EXPECT_EQ(bare->SetItemCount(3), E_FAIL);
    EXPECT_EQ(bare->InsertItem(0, HV::MakeStringTag(u"x")), E_FAIL);
    EXPECT_EQ(bare->AddItem(u"x"), E_FAIL);
    EXPECT_EQ(bare->SetItem(0, HV::MakeStringTag(u"x")), E_INVALIDARG);
    EXPECT_EQ(bare->SelectIndex(0), -1);
    EXPECT_FALSE(bare->GetItem(0));
    EXPECT_EQ(bare->PostInitialize(), E_FAIL);
    EXPECT_EQ(bare->SetControlText(u"text"), 0);
    EXPECT_EQ(bare->GetSelectedIndex(), -1);
    // Presses and keys reach it and change nothing.
    input->Click(60, 210);
    EXPECT_TRUE(bare->HasFocus());
    input->Stroke(VK_DOWN);
    input->Stroke(VK_ESCAPE);
    EXPECT_FALSE(bare->IsDropDownOpen());
}

TEST_F(ComboBoxTest, TheTextBoxFollowsTheChoiceAndItsValidatedTextChoosesAnItem)
{
    const RCPtr<LComboBox> typed = Named(u"typed");
    ASSERT_TRUE(typed);
    const RCPtr<HV::LTextBox> text = typed->GetTextBox();
    ASSERT_TRUE(text);
    recorder->Listen(RCPtr<HV::LControl>(typed), {u"NID_SELECTION_CHANGE", u"NID_TEXTBOX_VALIDATING",
                                                  u"NID_TEXTBOX_VALIDATED", u"NID_TEXTBOX_TEXT_CHANGE"});
    EXPECT_EQ(typed->SelectIndex(2), 2);
    EXPECT_EQ(Narrow(text->GetText()), "typed 2");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_TEXTBOX_TEXT_CHANGE", "NID_SELECTION_CHANGE"}));

    // A typed text that names an item, in any case, chooses the first such
    // item once it is validated; any other text chooses none.
    struct Case
    {
        const char16_t* typedText;
        std::int32_t selected;
        std::vector<std::string> sent;
    };
    for (const Case& c :
         {Case{u"TYPED 1", 1, {"NID_TEXTBOX_VALIDATING", "NID_TEXTBOX_TEXT_CHANGE", "NID_SELECTION_CHANGE", "NID_TEXTBOX_VALIDATED"}},
          Case{u"typed 9", -1, {"NID_TEXTBOX_VALIDATING", "NID_TEXTBOX_VALIDATED"}}}) {
        SCOPED_TRACE(Narrow(c.typedText));
        text->SetEditText(c.typedText, false);
        recorder->Clear();
        text->Validate();
        EXPECT_EQ(typed->GetSelectedIndex(), c.selected);
        EXPECT_EQ(Ids(), c.sent);
    }
}

TEST_F(ComboBoxTest, TheListHidesWhenItsTextBoxTakesTheFocus)
{
    const RCPtr<LComboBox> typed = Named(u"typed");
    ASSERT_TRUE(typed);
    ASSERT_EQ(typed->ShowDropDown(true), 0);
    ASSERT_TRUE(typed->IsDropDownOpen());
    typed->GetTextBox()->SetFocus(true);
    EXPECT_TRUE(typed->GetTextBox()->HasFocus());
    EXPECT_FALSE(typed->IsDropDownOpen());
}

} // namespace
} // namespace velmora::test

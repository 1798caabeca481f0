// The checked list box: check flags shown by each row's "checkBox", the two
// ways a click on a check box is reported, the checked count, and the row
// icons an icon list takes from its skin.
#include "Controls/Button.h"
#include "Controls/CheckedListBox.h"
#include "Controls/CheckedListBoxItem.h"

#include "ControlsTestSupport.h"
#include "ListSkins.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LCheckedListBox;
using HV::LCheckedListBoxItem;
using HV::RCPtr;

// A class of its own on the checked list, as the tree view and the popup
// menu are: it must not become an icon list.
class DerivedCheckedList : public LCheckedListBox
{
public:
    using LCheckedListBox::LCheckedListBox;
};

// 18 x 6 pixels: red, green and blue squares of 6 x 6.
constexpr char kIconsPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x12\x00\x00\x00\x06\x08\x06\x00"
    "\x00\x00\xce\x89\xce\xda\x00\x00\x00\x1a\x49\x44\x41\x54\x78\xda\x63\xf8\xcf\xc0\xf0\x1f\x1b\xc6\x09\xb1\x2b"
    "\xc7\x2d\x33\x6a\x10\xf5\x0d\x02\x00\xb0\x13\xd7\x29\xb2\x04\x52\x72\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42"
    "\x60\x82";

// A row 14 pixels high across the list, its check box the 14 x 14 square
// at its left.
constexpr const char* kCheckedRowTemplate =
    R"(<SubControl Class="Framework.CheckedListBoxItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="14"><Skin Name="R" LookList="Row">
         <SubControl Class="Framework.Button" Name="checkBox" XSizeAbs="14" YSizeAbs="14"><Skin Name="B" LookList="Button"/></SubControl>
       </Skin></SubControl>)";

// "main" (200 x 200) holds "checked" at (0, 0), 100 x 70: five rows, no
// icons; "icons" at (100, 0), an icon list whose look 3 carries the three
// squares as non-client parts; "derived" at (0, 100), a subclass with the
// same looks. The icon list's string table gives it two items.
std::string CheckedListSkins()
{
    auto list = [](const char* cls, const char* name, const char* at, const char* looks) {
        return std::string("<SubControl Class=\"") + cls + "\" Name=\"" + name + "\" " + at +
               " XSizeAbs=\"100\" YSizeAbs=\"70\"><Skin Name=\"L\" LookList=\"" + looks + "\">" +
               kCheckedRowTemplate + "</Skin></SubControl>";
    };
    std::string document = ListSkinDocument(
        R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="200" YSizeAbs="200"><Skin Name="C" LookList="Plain">)" +
        list("Framework.CheckedListBox", "checked", "", "Bar") +
        list("Framework.ListBoxWithIcons", "icons", R"(XPositionAbs="100")", "Icons") +
        list("Test.DerivedCheckedList", "derived", R"(YPositionAbs="100")", "Icons") + "</Skin></SubControl>");
    auto insertAfter = [&](const std::string& mark, const std::string& text) {
        document.insert(document.find(mark) + mark.size(), text);
    };
    insertAfter("<Parts>", R"(
      <Part Name="Icon0" Width="6" Height="6" ResizeType="Stretch" ImageFile="icons.png" ImageLocX="0" ImageLocY="0"/>
      <Part Name="Icon1" Width="6" Height="6" ResizeType="Stretch" ImageFile="icons.png" ImageLocX="6" ImageLocY="0"/>
      <Part Name="Icon2" Width="6" Height="6" ResizeType="Stretch" ImageFile="icons.png" ImageLocX="12" ImageLocY="0"/>)");
    insertAfter("<Looks>", R"(
      <Look Name="Icons">
        <ClientPart Name="White" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
        <NonClientParts>
          <NonClientPart Name="Icon0" OffsetLeft="0" OffsetTop="0" Width="1" Height="1"/>
          <NonClientPart Name="White" OffsetLeft="1" OffsetTop="0" Width="1" Height="1"/>
          <NonClientPart Name="Icon1" OffsetLeft="2" OffsetTop="0" Width="1" Height="1"/>
          <NonClientPart Name="Icon2" OffsetLeft="3" OffsetTop="0" Width="1" Height="1"/>
        </NonClientParts>
      </Look>)");
    insertAfter("<LookLists>", R"(
      <LookList Name="Icons" NumLooks="4"><Look Name="Plain" Index="0"/><Look Name="Plain" Index="1"/><Look Name="Plain" Index="2"/><Look Name="Icons" Index="3"/></LookList>)");
    return document;
}

class CheckedListBoxTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        app.Resources().Add(u"GDIPLUS", u"ICONS_PNG", std::string_view(kIconsPng, sizeof kIconsPng - 1));
        app.LoadDocuments(CheckedListSkins(),
                          ControlsStringDocument(StringTable("Test.Control|icons", {{"ITEM.0", "a"}, {"ITEM.1", "b"}})));
        HV::LControlFactory& factory = *app.GetControlFactory();
        RegisterTestControls(factory);
        HV::RegisterStandardControls(factory);
        factory.RegisterControlCreateFunction(u"Test.DerivedCheckedList",
                                              &HV::CreateControlOfClass<DerivedCheckedList>);
        MakeWindow(200, 200);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        input.emplace(app, *window, *root);
        list = Named(u"checked");
        ASSERT_NE(list, nullptr);
    }

    static std::int32_t LookOf(const RCPtr<HV::LControl>& control) { return control->GetFirstWeightedLook(); }

    LCheckedListBox* Named(const char16_t* name) const
    {
        return dynamic_cast<LCheckedListBox*>(RootControl()->FindChildControl(name).Get());
    }

    // The first item also makes the rows that cover the view.
    static void Fill(LCheckedListBox& box, int count)
    {
        box.RemoveAllItems();
        for (int i = 0; i < count; ++i)
            box.InsertItem(static_cast<std::uint32_t>(i), HV::MakeStringTag(HV::String::Format(u"item %d", i)));
        ASSERT_EQ(box.GetRowCount(), 5u);
    }

    static RCPtr<HV::LControl> CheckBox(LCheckedListBox& box, std::uint32_t row)
    {
        return box.GetRowItem(row)->GetCheckBox();
    }

    // The image every look of the row's check box shows (null when they
    // disagree or show none).
    static const HV::LBitmap* CheckBoxImage(LCheckedListBox& box, std::uint32_t row)
    {
        const RCPtr<HV::LControl> checkBox = CheckBox(box, row);
        const HV::LBitmap* image = nullptr;
        for (std::uint32_t look = 0; look < checkBox->GetLookCount(); ++look) {
            const RCPtr<HV::LVisualPart>& part = checkBox->GetLook(static_cast<std::int32_t>(look))->GetImagePart();
            const HV::LBitmap* shown = part ? part->GetImage().Get() : nullptr;
            if (look > 0 && shown != image)
                return nullptr;
            image = shown;
        }
        return image;
    }

    void Listen(std::initializer_list<const char16_t*> ids)
    {
        recorder = NotificationRecorder::Create();
        recorder->Listen(RCPtr<HV::LControl>(list), ids);
        catcher = PayloadCatcher::Create(RCPtr<HV::LControl>(list), u"NID_ITEM_CHECK_CHANGE");
        clickCatcher = PayloadCatcher::Create(RCPtr<HV::LControl>(list), u"NID_ITEM_CHECKBOX_CLICKED");
    }

    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (const RecordedNotification& record : recorder->Take())
            ids.push_back(record.id);
        return ids;
    }

    // A click on the check box of row `row`, and on the row's text.
    void ClickCheckBox(int row) { input->Click(7, row * 14 + 7); }
    void ClickText(int row) { input->Click(60, row * 14 + 7); }

    LCheckedListBox* list = nullptr;
    std::optional<SyntheticInput> input;
    RCPtr<NotificationRecorder> recorder;
    RCPtr<PayloadCatcher> catcher;
    RCPtr<PayloadCatcher> clickCatcher;
};

TEST_F(CheckedListBoxTest, OnlyThePlainClassCollectsRowIconsFromItsLookThree)
{
    struct Case {
        const char16_t* name;
        std::size_t icons;
        bool clickThrough;
    };
    const Case cases[] = {
        {u"checked", 0, false},  // three looks: no look 3
        {u"icons", 3, true},     // the non-client part without an image adds nothing
        {u"derived", 0, false},  // a subclass, whatever its class name says
    };
    for (const Case& c : cases) {
        LCheckedListBox* box = Named(c.name);
        ASSERT_NE(box, nullptr);
        SCOPED_TRACE(Narrow(HV::String(c.name)));
        Fill(*box, 1);
        EXPECT_EQ(box->GetRowIcons().size(), c.icons);
        EXPECT_EQ(box->GetCheckBoxesClickThrough(), c.clickThrough);
        auto* checkBox = dynamic_cast<HV::LButton*>(CheckBox(*box, 0).Get());
        ASSERT_NE(checkBox, nullptr);
        EXPECT_EQ(checkBox->GetClickThrough(), c.clickThrough);
    }
}

TEST_F(CheckedListBoxTest, RowIconsCycleOverTheItemsByIndex)
{
    LCheckedListBox& icons = *Named(u"icons");
    ASSERT_EQ(icons.GetRowIcons().size(), 3u);
    // The rows made for the string table's items before the icons were
    // collected show them from the start.
    ASSERT_EQ(icons.GetItemCount(), 2u);
    EXPECT_EQ(CheckBoxImage(icons, 0), icons.GetRowIcons()[0].Get());
    EXPECT_EQ(CheckBoxImage(icons, 1), icons.GetRowIcons()[1].Get());
    Fill(icons, 7);
    const std::vector<int> expected = {0, 1, 2, 0, 1, 2, 0};
    for (std::uint32_t item = 0; item < 7; ++item)
        EXPECT_EQ(icons.GetRowIcon(item).Get(), icons.GetRowIcons()[expected[item]].Get()) << item;
    EXPECT_EQ(icons.GetRowIcon(7), nullptr);
    // The rows show their items' icons, and again after scrolling to the
    // end.
    for (std::uint32_t last : {0u, 6u}) {
        icons.EnsureItemVisible(last);
        const auto first = static_cast<std::uint32_t>(icons.GetFirstVisible());
        ASSERT_EQ(first, last == 0 ? 0u : 2u);
        for (std::uint32_t row = 0; row < 5; ++row)
            EXPECT_EQ(CheckBoxImage(icons, row), icons.GetRowIcons()[expected[first + row]].Get())
                << "first " << first << " row " << row;
    }
    // Without row icons a row shows its item's own bitmap: none here.
    Fill(*list, 2);
    EXPECT_EQ(CheckBoxImage(*list, 0), nullptr);
}

TEST_F(CheckedListBoxTest, RowsPastTheLastItemHideTheirCheckBoxes)
{
    Fill(*list, 2);
    list->SetItemChecked(1, true);
    EXPECT_TRUE(CheckBox(*list, 0)->IsVisible(0));
    EXPECT_TRUE(CheckBox(*list, 1)->IsVisible(0));
    EXPECT_EQ(CheckBox(*list, 1)->GetValue(), 1.0);
    // The checked item leaves: its row now lies past the end.
    list->RemoveItem(1);
    for (std::uint32_t row = 1; row < 5; ++row) {
        EXPECT_FALSE(CheckBox(*list, row)->IsVisible(0)) << row;
        EXPECT_EQ(CheckBox(*list, row)->GetValue(), 0.0) << row;
    }
    LCheckedListBox& icons = *Named(u"icons");
    Fill(icons, 1);
    EXPECT_NE(CheckBoxImage(icons, 0), nullptr);
    EXPECT_EQ(CheckBoxImage(icons, 1), nullptr);
}

TEST_F(CheckedListBoxTest, FillingRowsWithAutoToggleOnSendsNoCheckChange)
{
    Fill(*list, 12);
    Listen({u"NID_ITEM_CHECK_CHANGE", u"NID_ITEM_CHECKBOX_CLICKED"});
    // Shown check flags change through SetItemChecked, scrolling, a sort
    // and a new count: the check boxes' values follow without a word.
    for (std::uint32_t i = 0; i < 12; i += 2)
        list->SetItemChecked(i, true);
    list->EnsureItemVisible(11);
    list->EnsureItemVisible(0);
    list->SortAllItems();
    list->SetItemCount(3);
    EXPECT_EQ(CheckBox(*list, 0)->GetValue(), 1.0);
    EXPECT_EQ(CheckBox(*list, 1)->GetValue(), 0.0);
    EXPECT_TRUE(Ids().empty());
    // The check boxes are still heard when clicked.
    ClickCheckBox(1);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_ITEM_CHECK_CHANGE"}));
}

TEST_F(CheckedListBoxTest, AClickOnACheckBoxSelectsItsRowAloneBeforeTheCheckChange)
{
    Fill(*list, 4);
    list->multipleSelection = true;
    list->multipleSelectionMode = 0;
    list->SelectItems(0, 1, true);
    list->multipleSelection = false;
    Listen({u"NID_SELECTION_CHANGE", u"NID_ITEM_CHECK_CHANGE"});
    ClickCheckBox(2);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE"}));
    EXPECT_EQ(list->GetSelectedIndexes(), (std::vector<std::uint32_t>{2}));
    const auto* payload = catcher->LastAs<HV::LIndexedDataWithValueParam>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->GetItemIndex(), 2);
    EXPECT_EQ(payload->GetValue(), 1.0);
    EXPECT_EQ(payload->GetObject(), nullptr);
    EXPECT_TRUE(list->IsItemChecked(2));
    EXPECT_EQ(list->GetCheckedCount(), 1);
    // A second click unchecks it; the selection stays.
    ClickCheckBox(2);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_ITEM_CHECK_CHANGE"}));
    EXPECT_FALSE(list->IsItemChecked(2));
    EXPECT_EQ(list->GetCheckedCount(), 0);
    // A click beside the check box selects without checking.
    ClickText(3);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE"}));
    EXPECT_FALSE(list->IsItemChecked(3));
}

TEST_F(CheckedListBoxTest, WithAutoToggleOffTheCheckBoxKeepsItsValueAndReportsTheClick)
{
    Fill(*list, 3);
    list->SetItemChecked(1, true);
    list->SetCheckBoxAutoToggle(false);
    Listen({u"NID_ITEM_CHECK_CHANGE", u"NID_ITEM_CHECKBOX_CLICKED"});
    struct Case {
        int row;
        double value;
    };
    for (const Case c : {Case{0, 0.0}, Case{1, 1.0}}) {
        ClickCheckBox(c.row);
        EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_ITEM_CHECKBOX_CLICKED"})) << c.row;
        EXPECT_EQ(CheckBox(*list, static_cast<std::uint32_t>(c.row))->GetValue(), c.value);
        const auto* payload = clickCatcher->LastAs<HV::LIndexedDataWithValueParam>();
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->GetItemIndex(), c.row);
        EXPECT_EQ(payload->GetValue(), c.value);
        EXPECT_EQ(list->IsItemChecked(static_cast<std::uint32_t>(c.row)), c.value >= 0.5);
        EXPECT_EQ(list->GetSelectedIndexes(), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.row)}));
    }
    EXPECT_EQ(list->GetCheckedCount(), 1);
    // Switched back, the check boxes toggle and report check changes again.
    list->SetCheckBoxAutoToggle(true);
    ClickCheckBox(0);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_ITEM_CHECK_CHANGE"}));
    EXPECT_TRUE(list->IsItemChecked(0));
    EXPECT_EQ(list->GetCheckedCount(), 2);
}

TEST_F(CheckedListBoxTest, TheCheckedCountIgnoresRemovalsUntilCounted)
{
    Fill(*list, 4);
    list->SetItemChecked(1, true);
    list->SetItemChecked(3, true);
    list->SetItemChecked(3, true);  // unchanged: counted once
    list->SetItemChecked(9, true);  // past the end: nothing
    EXPECT_EQ(list->GetCheckedCount(), 2);
    EXPECT_FALSE(list->IsItemChecked(9));
    list->RemoveItem(1);
    EXPECT_EQ(list->GetCheckedCount(), 2);
    list->RecountCheckedItems();
    EXPECT_EQ(list->GetCheckedCount(), 1);
    list->RemoveItem(2);
    EXPECT_EQ(list->GetCheckedCount(), 1);
    list->SetItemCount(5);
    EXPECT_EQ(list->GetCheckedCount(), 0);
}

TEST_F(CheckedListBoxTest, CheckFlagsTravelWithTheirItems)
{
    list->RemoveAllItems();
    for (const char16_t* text : {u"c", u"a", u"b"})
        list->InsertItem(list->GetItemCount(), HV::MakeStringTag(text));
    list->SetItemChecked(0, true);
    list->SortAllItems();
    EXPECT_EQ(Narrow(list->GetItemText(2)), "c");
    EXPECT_TRUE(list->IsItemChecked(2));
    EXPECT_FALSE(list->IsItemChecked(0));
    EXPECT_EQ(CheckBox(*list, 2)->GetValue(), 1.0);
    list->InsertItem(0, HV::MakeStringTag(u"new"));
    EXPECT_FALSE(list->IsItemChecked(0));
    EXPECT_TRUE(list->IsItemChecked(3));
}

TEST_F(CheckedListBoxTest, TheRowLooksHoveredWhileThePointerIsOverItsCheckBox)
{
    Fill(*list, 2);
    const RCPtr<LCheckedListBoxItem> row = list->GetRowItem(0);
    const RCPtr<HV::LControl> checkBox = row->GetCheckBox();
    EXPECT_TRUE(checkBox->IsNotFocusable(false));
    EXPECT_TRUE(checkBox->GetUseParentToolTip());
    input->Move(7, 7);
    EXPECT_TRUE(checkBox->IsHovered());
    EXPECT_TRUE(row->GetHoverHighlight());
    EXPECT_EQ(row->GetFirstWeightedLook(), 1);
    input->Move(150, 150);
    EXPECT_FALSE(row->GetHoverHighlight());
    EXPECT_EQ(row->GetFirstWeightedLook(), 0);
}

TEST_F(CheckedListBoxTest, ANewSkinKeepsEveryCheckBoxHeardOnce)
{
    Fill(*list, 3);
    list->SetItemChecked(1, true);
    list->ApplyDescriptor(list->GetControlDescriptor());
    ASSERT_EQ(list->GetRowCount(), 5u);
    EXPECT_EQ(CheckBox(*list, 1)->GetValue(), 1.0);
    Listen({u"NID_ITEM_CHECK_CHANGE", u"NID_ITEM_CHECKBOX_CLICKED"});
    ClickCheckBox(0);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_ITEM_CHECK_CHANGE"}));
    EXPECT_TRUE(list->IsItemChecked(0));
}

TEST_F(CheckedListBoxTest, AMirroringRowSelectsItsLookOnTheCheckBoxToo)
{
    Fill(*list, 1);
    const RCPtr<LCheckedListBoxItem> row = list->GetRowItem(0);
    const RCPtr<HV::LControl> checkBox = row->GetCheckBox();
    EXPECT_FALSE(list->GetMirrorLooks());
    EXPECT_FALSE(row->GetMirrorLooks());
    struct Case {
        bool mirror;
        std::int32_t look;
        int result;
        std::int32_t rowLook;
        std::int32_t checkBoxLook;
    };
    const std::int32_t before = LookOf(checkBox);
    const Case cases[] = {
        {false, 9, 1, 9, before},
        {true, 11, 1, 11, 11},
        {true, 20, 0, 11, 11},  // no such look: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.look);
        row->SetMirrorLooks(c.mirror);
        EXPECT_EQ(row->SelectLookMirrored(c.look, true), c.result);
        EXPECT_EQ(LookOf(RCPtr<HV::LControl>(row)), c.rowLook);
        EXPECT_EQ(LookOf(checkBox), c.checkBoxLook);
    }
    EXPECT_EQ(row->SelectCheckBoxLook(4), 0);
    EXPECT_EQ(LookOf(checkBox), 4);
}

} // namespace
} // namespace velmora::test

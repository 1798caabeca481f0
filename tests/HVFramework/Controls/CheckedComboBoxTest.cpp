// The checked combo box: its second set of looks while any item is
// checked, the "checkBox" part showing the selected item's check state and
// icon, the list's check changes passed on, click-through check boxes over
// shared row icons, and skins whose list is not a checked list or that have
// no "checkBox".
#include "Controls/Button.h"
#include "Controls/CheckedComboBox.h"
#include "Controls/CheckedListBox.h"
#include "Controls/CheckedListBoxItem.h"

#include "CheckedListDocuments.h"
#include "ControlsTestSupport.h"
#include "ListSkins.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::test {
namespace {

using HV::LCheckedComboBox;
using HV::LCheckedListBox;
using HV::RCPtr;

// A checked combo box `name` at (x, y), 100 x 20, whose hidden, unclipped
// list of class `listClass` with the looks `listLooks` has the rows
// `rowTemplate`; with a 14 x 14 "checkBox" button unless `checkBox` is
// false.
std::string Combo(const char* cls, const char* name, int x, int y, const char* listClass, const char* listLooks,
                  const char* rowTemplate, bool checkBox = true)
{
    return std::string("<SubControl Class=\"") + cls + "\" Name=\"" + name + "\" XPositionAbs=\"" +
           std::to_string(x) + "\" YPositionAbs=\"" + std::to_string(y) +
           R"(" XSizeAbs="100" YSizeAbs="20" TabStop="1"><Skin Name="C" LookList="Button">
             <SubControl Class=")" + listClass +
           R"(" Name="listBox" XSizeAbs="100" YSizeAbs="70" IsVisible="False" ClipToParent="False" TabStop="1"><Skin Name="L" LookList=")" +
           listLooks + "\">" + rowTemplate + "</Skin></SubControl>" +
           (checkBox ? R"(<SubControl Class="Framework.Button" Name="checkBox" XSizeAbs="14" YSizeAbs="14"><Skin Name="B" LookList="Button"/></SubControl>)"
                     : "") +
           "</Skin></SubControl>";
}

// "checked": three items, no icons; "icons": an icon list of three items
// (the squares in turn); "plainList": its list is a plain list box;
// "noBox": two items and no "checkBox".
std::string CheckedSkins()
{
    std::string document = ListSkinDocument(
        R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="300" YSizeAbs="300"><Skin Name="M" LookList="Plain">)" +
        Combo("Framework.CheckedComboBox", "checked", 20, 20, "Framework.CheckedListBox", "Bar", kCheckedRowTemplate) +
        Combo("Framework.ComboBoxWithIcons", "icons", 150, 20, "Framework.CheckedListBox", "Icons",
              kCheckedRowTemplate) +
        Combo("Framework.CheckedComboBox", "plainList", 20, 200, "Framework.ListBox", "Plain", kRowTemplate) +
        Combo("Framework.CheckedComboBox", "noBox", 150, 200, "Framework.CheckedListBox", "Bar", kCheckedRowTemplate,
              false) +
        "</Skin></SubControl>");
    AddIconLooks(document);
    return document;
}

std::string CheckedStrings()
{
    return ControlsStringDocument(
        StringTable("Test.Control|checked", {{"ITEM.0", "a"}, {"ITEM.1", "b"}, {"ITEM.2", "c"}}) +
        StringTable("Test.Control|icons", {{"ITEM.0", "red"}, {"ITEM.1", "green"}, {"ITEM.2", "blue"}}) +
        StringTable("Test.Control|noBox", {{"ITEM.0", "x"}, {"ITEM.1", "y"}}));
}

class CheckedComboBoxTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        app.Resources().Add(u"GDIPLUS", u"ICONS_PNG", std::string_view(kIconsPng, sizeof kIconsPng - 1));
        app.LoadDocuments(CheckedSkins(), CheckedStrings());
        HV::LControlFactory& factory = *app.GetControlFactory();
        RegisterTestControls(factory);
        HV::RegisterStandardControls(factory);
        MakeWindow(300, 300);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        input.emplace(app, *window, *root);
        combo = Named(u"checked");
        ASSERT_TRUE(combo);
        list = combo->GetCheckedList();
        ASSERT_TRUE(list);
    }

    RCPtr<LCheckedComboBox> Named(const char16_t* name) const
    {
        return RCPtr<LCheckedComboBox>(dynamic_cast<LCheckedComboBox*>(RootControl()->FindChildControl(name).Get()));
    }

    static RCPtr<HV::LButton> CheckBoxOf(LCheckedComboBox& box)
    {
        return RCPtr<HV::LButton>(dynamic_cast<HV::LButton*>(box.FindChildControl(u"checkBox").Get()));
    }

    static std::optional<const HV::LBitmap*> Image(const HV::LBitmap* bitmap) { return bitmap; }

    // The user toggles the check box of the list's row `row`.
    static void CheckRow(LCheckedListBox& box, std::uint32_t row, bool checked)
    {
        box.GetRowItem(row)->GetCheckBox()->SetValue(checked ? 1.0 : 0.0);
    }

    std::optional<SyntheticInput> input;
    RCPtr<LCheckedComboBox> combo;
    RCPtr<LCheckedListBox> list;
};

TEST_F(CheckedComboBoxTest, AnyCheckedItemSwitchesToTheSecondSetOfLooks)
{
    EXPECT_EQ(combo->GetFirstWeightedLook(), 0);
    CheckRow(*list, 0, true);
    EXPECT_EQ(combo->GetFirstWeightedLook(), 7);
    CheckRow(*list, 1, true);
    CheckRow(*list, 0, false);
    EXPECT_EQ(combo->GetFirstWeightedLook(), 7);
    CheckRow(*list, 1, false);
    EXPECT_EQ(combo->GetFirstWeightedLook(), 0);

    // Every state has its checked look seven further on.
    CheckRow(*list, 2, true);
    combo->SetFocus(true);
    EXPECT_EQ(combo->GetFirstWeightedLook(), 8);
    combo->ShowDropDown(true);
    EXPECT_EQ(combo->GetFirstWeightedLook(), 11);
    combo->ShowDropDown(false);
    combo->SetEnabled(false);
    EXPECT_EQ(combo->GetFirstWeightedLook(), 13);
}

TEST_F(CheckedComboBoxTest, TheListsCheckChangesReachTheComboBoxsClients)
{
    const RCPtr<PayloadCatcher> fromList = PayloadCatcher::Create(RCPtr<HV::LControl>(list), u"NID_ITEM_CHECK_CHANGE");
    const RCPtr<PayloadCatcher> fromCombo =
        PayloadCatcher::Create(RCPtr<HV::LControl>(combo), u"NID_ITEM_CHECK_CHANGE");
    CheckRow(*list, 1, true);
    CheckRow(*list, 2, true);
    CheckRow(*list, 1, false);
    EXPECT_EQ(fromCombo->count, 3);
    ASSERT_TRUE(fromCombo->LastAs<HV::LIndexedDataWithValueParam>());
    EXPECT_EQ(fromCombo->last.Get(), fromList->last.Get());
    EXPECT_EQ(fromCombo->LastAs<HV::LIndexedDataWithValueParam>()->GetItemIndex(), 1);
    EXPECT_EQ(fromCombo->LastAs<HV::LIndexedDataWithValueParam>()->GetValue(), 0.0);
}

TEST_F(CheckedComboBoxTest, SelectIndexShowsTheItemsCheckStateAndIconOnTheCheckBox)
{
    const RCPtr<LCheckedComboBox> icons = Named(u"icons");
    ASSERT_TRUE(icons);
    const RCPtr<LCheckedListBox> iconList = icons->GetCheckedList();
    const RCPtr<HV::LButton> checkBox = CheckBoxOf(*icons);
    ASSERT_TRUE(checkBox);
    ASSERT_EQ(iconList->GetRowIcons().size(), 3u);
    // From creation the check box shows the skin's first item.
    EXPECT_EQ(icons->GetSelectedIndex(), 0);
    EXPECT_EQ(ImageOfEveryLook(*checkBox), Image(iconList->GetRowIcon(0).Get()));

    iconList->SetItemChecked(2, true);
    EXPECT_EQ(icons->SelectIndex(2), 2);
    EXPECT_EQ(checkBox->GetValue(), 1.0);
    EXPECT_EQ(ImageOfEveryLook(*checkBox), Image(iconList->GetRowIcon(2).Get()));
    EXPECT_NE(iconList->GetRowIcon(2).Get(), iconList->GetRowIcon(0).Get());

    // Checking the selected item in the list shows on the check box only at
    // the next SelectIndex.
    CheckRow(*iconList, 2, false);
    EXPECT_EQ(checkBox->GetValue(), 1.0);
    icons->SelectIndex(2);
    EXPECT_EQ(checkBox->GetValue(), 0.0);

    iconList->SetItemChecked(1, true);
    icons->SelectIndex(1);
    ASSERT_EQ(checkBox->GetValue(), 1.0);
    // No selection: no images, the value stays.
    EXPECT_EQ(icons->SelectIndex(-1), -1);
    EXPECT_EQ(ImageOfEveryLook(*checkBox), Image(nullptr));
    EXPECT_EQ(checkBox->GetValue(), 1.0);
    // Past the end: the same, and the combo box selects nothing.
    icons->SelectIndex(1);
    EXPECT_EQ(icons->SelectIndex(3), -1);
    EXPECT_EQ(ImageOfEveryLook(*checkBox), Image(nullptr));
    EXPECT_EQ(checkBox->GetValue(), 1.0);

    // Without row icons the value still follows and no image shows.
    const RCPtr<HV::LButton> plainBox = CheckBoxOf(*combo);
    list->SetItemChecked(1, true);
    combo->SelectIndex(1);
    EXPECT_EQ(plainBox->GetValue(), 1.0);
    EXPECT_EQ(ImageOfEveryLook(*plainBox), Image(nullptr));
}

TEST_F(CheckedComboBoxTest, SetItemCountSelectsTheLookAtOnce)
{
    CheckRow(*list, 2, true);
    ASSERT_EQ(combo->GetFirstWeightedLook(), 7);
    // Removing the only checked item by count.
    EXPECT_GE(combo->SetItemCount(2), 0);
    EXPECT_EQ(list->GetCheckedCount(), 0);
    EXPECT_EQ(combo->GetFirstWeightedLook(), 0);

    // Removing one by item leaves the count, and so the look, until a
    // count change counts again.
    CheckRow(*list, 1, true);
    list->RemoveItem(1);
    EXPECT_EQ(combo->GetFirstWeightedLook(), 7);
    combo->SetItemCount(1);
    EXPECT_EQ(combo->GetFirstWeightedLook(), 0);
}

TEST_F(CheckedComboBoxTest, SharedRowIconsMakeTheCheckBoxClickThroughFromCreation)
{
    const RCPtr<LCheckedComboBox> icons = Named(u"icons");
    EXPECT_TRUE(icons->GetCheckBoxClickThrough());
    EXPECT_TRUE(CheckBoxOf(*icons)->GetClickThrough());
    EXPECT_FALSE(combo->GetCheckBoxClickThrough());
    EXPECT_FALSE(CheckBoxOf(*combo)->GetClickThrough());
    combo->SetCheckBoxClickThrough(true);
    EXPECT_TRUE(CheckBoxOf(*combo)->GetClickThrough());
    // Both check boxes show their combo box's tool tip; both lists pop up.
    for (const RCPtr<LCheckedComboBox>& box : {combo, icons}) {
        EXPECT_TRUE(CheckBoxOf(*box)->GetUseParentToolTip());
        EXPECT_TRUE(box->GetCheckedList()->GetPopupMode());
    }
}

TEST_F(CheckedComboBoxTest, AListThatIsNotCheckedFailsAndAMissingCheckBoxIsSkipped)
{
    const RCPtr<LCheckedComboBox> plainList = Named(u"plainList");
    ASSERT_TRUE(plainList);
    EXPECT_TRUE(plainList->IsCreated());
    EXPECT_FALSE(plainList->GetCheckedList());
    EXPECT_EQ(plainList->Initialize(), E_FAIL);
    EXPECT_EQ(plainList->GetFirstWeightedLook(), 0);

    const RCPtr<LCheckedComboBox> noBox = Named(u"noBox");
    ASSERT_TRUE(noBox);
    const RCPtr<LCheckedListBox> noBoxList = noBox->GetCheckedList();
    ASSERT_TRUE(noBoxList);
    CheckRow(*noBoxList, 0, true);
    EXPECT_EQ(noBox->GetFirstWeightedLook(), 7);
    EXPECT_EQ(noBox->SelectIndex(1), 1);
    EXPECT_EQ(Narrow(noBox->GetText()), "y");
    noBox->SetCheckBoxClickThrough(true);
    EXPECT_TRUE(noBox->GetCheckBoxClickThrough());
}

} // namespace
} // namespace velmora::test

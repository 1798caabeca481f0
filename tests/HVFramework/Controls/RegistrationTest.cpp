// Standard controls created by name from a layout: every one of the
// standard names has a creator and gives its class; a name without a
// creator raises the factory's error and leaves nothing behind.
#include "Controls/Button.h"
#include "Controls/CheckedComboBox.h"
#include "Controls/CheckedListBox.h"
#include "Controls/CheckedListBoxItem.h"
#include "Controls/ComboBox.h"
#include "Controls/ComboMenu.h"
#include "Controls/ComboSlider.h"
#include "Controls/FileDropper.h"
#include "Controls/Knob.h"
#include "Controls/Label.h"
#include "Controls/LevelMeter.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/MainMenu.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/MultiColumnListBox.h"
#include "Controls/NumericUpDown.h"
#include "Controls/Panel.h"
#include "Controls/PopupMenu.h"
#include "Controls/ProgressBar.h"
#include "Controls/Scrollbar.h"
#include "Controls/Slider.h"
#include "Controls/Splitter.h"
#include "Controls/StatusBar.h"
#include "Controls/TabControl.h"
#include "Controls/TextBox.h"
#include "Controls/ToolTip.h"
#include "Controls/TreeView.h"
#include "Controls/TreeViewItem.h"

#include "ControlsTestSupport.h"
#include "ObjectBase/ExceptionBase.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeinfo>

namespace velmora::test {
namespace {

// The class each registered name must create, exactly (not a class derived
// from it).
const std::map<std::u16string, const std::type_info*>& ExpectedClasses()
{
    // Keys match the factory's names exactly, including case, so "Framework.listboxNoScroll" must
    // be written as registered. Several names share one class here, such as the four that make an
    // LPanel; the 37 entries match the count asserted in the test below.
    static const std::map<std::u16string, const std::type_info*> classes = {
        {u"Framework.Button", &typeid(HV::LButton)},
        {u"Framework.Label", &typeid(HV::LLabel)},
        {u"Framework.ListBox", &typeid(HV::LListBox)},
        {u"Framework.listboxNoScroll", &typeid(HV::LListBox)},
        {u"Framework.ListBoxItem", &typeid(HV::LListBoxItem)},
        {u"Framework.OverlayButton", &typeid(HV::LListBoxItem)},
        {u"Framework.ScrollBar", &typeid(HV::LScrollbar)},
        {u"Framework.ScrollChannel", &typeid(HV::LPanel)},
        {u"Framework.Panel", &typeid(HV::LPanel)},
        {u"Framework.ComboSlider.DropDownPanel", &typeid(HV::LPanel)},
        {u"Framework.ToolTip", &typeid(HV::LToolTip)},
        {u"Framework.ComboBox", &typeid(HV::LComboBox)},
        {u"Framework.ComboTextBox", &typeid(HV::LComboBox)},
        {u"Framework.CheckedListBox", &typeid(HV::LCheckedListBox)},
        {u"Framework.ListBoxWithIcons", &typeid(HV::LCheckedListBox)},
        {u"Framework.CheckedListBoxItem", &typeid(HV::LCheckedListBoxItem)},
        {u"Framework.TabControl", &typeid(HV::LTabControl)},
        {u"Framework.PopupMenu", &typeid(HV::LPopupMenu)},
        {u"Framework.TextBox", &typeid(HV::LTextBox)},
        {u"Framework.MenuItem", &typeid(HV::LMenuListBoxItem)},
        {u"Framework.LevelMeter", &typeid(HV::LLevelMeter)},
        {u"Framework.ProgressBar", &typeid(HV::LProgressBar)},
        {u"Framework.SplitterH", &typeid(HV::LSplitterH)},
        {u"Framework.SplitterV", &typeid(HV::LSplitterV)},
        {u"Framework.StatusBar", &typeid(HV::LStatusBar)},
        {u"Framework.FileDropper", &typeid(HV::LFileDropper)},
        {u"Framework.TreeView", &typeid(HV::LTreeView)},
        {u"Framework.TreeViewItem", &typeid(HV::LTreeViewItem)},
        {u"Framework.Slider", &typeid(HV::LSlider)},
        {u"Framework.Knob", &typeid(HV::LKnob)},
        {u"Framework.CheckedComboBox", &typeid(HV::LCheckedComboBox)},
        {u"Framework.ComboBoxWithIcons", &typeid(HV::LCheckedComboBox)},
        {u"Framework.ComboSlider", &typeid(HV::LComboSlider)},
        {u"Framework.ComboMenu", &typeid(HV::LComboMenu)},
        {u"Framework.MainMenu", &typeid(HV::LMainMenu)},
        {u"Framework.listbox2ColumnSortable", &typeid(HV::LMultiColumnListBox)},
        {u"Framework.NumericUpDown", &typeid(HV::LNumericUpDown)},
    };
    return classes;
}

TEST_F(StandardControlsFixture, EveryStandardNameCreatesItsClass)
{
    // The count pins the table's size, so a name added to or dropped from the standard table fails
    // here until ExpectedClasses is brought in line.
    ASSERT_EQ(HV::GetStandardControlClasses().size(), 37u);
    std::string layout;
    std::vector<std::u16string> names;
    // Each name with a creator becomes one sibling control named "c<i>" in table order, so index i
    // in `names` later finds the control made from that entry.
    for (const HV::StandardControlClass& entry : HV::GetStandardControlClasses()) {
        // The table is complete: a name without a creator could not be
        // used in a layout.
        EXPECT_NE(entry.creator, nullptr) << Narrow(HV::String(entry.name)) << " has no creator";
        // Skipping without pushing to `names` keeps each index equal to the number in its
        // control's name.
        if (entry.creator == nullptr)
            continue;
        const std::string index = std::to_string(names.size());
        names.emplace_back(entry.name);
        layout += "<SubControl Class=\"" + Narrow(entry.name) + "\" Name=\"c" + index +
                  "\" XSizeAbs=\"20\" YSizeAbs=\"20\"><Skin Name=\"C\" LookList=\"Fourteen\"/></SubControl>";
    }
    // All standard controls are made in one load, so a creator that throws or fails stops the
    // whole test here.
    ASSERT_EQ(OpenLayout(layout), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = Narrow(HV::String(names[i].c_str()));
        // A registered name missing from ExpectedClasses stops the test rather than passing
        // unchecked.
        const auto expected = ExpectedClasses().find(names[i]);
        ASSERT_NE(expected, ExpectedClasses().end()) << name << " is registered but has no expected class here";
        const std::string index = std::to_string(i);
        // The index holds only ASCII digits, so widening each char to char16_t gives the same
        // text.
        const std::u16string path = u"c" + std::u16string(index.begin(), index.end());
        const HV::RCPtr<HV::LControl> control = Find(path);
        ASSERT_TRUE(control) << name;
        const HV::LControl& created = *control;
        // typeid of a reference to a polymorphic object yields its dynamic type, so a class
        // derived from the expected one does not compare equal.
        EXPECT_EQ(typeid(created), *expected->second) << name;
        EXPECT_TRUE(control->IsCreated()) << name;
    }
}

TEST_F(StandardControlsFixture, ANameWithoutACreatorRaisesTheFactorysErrorAndLeavesNothingAttached)
{
    // The first two differ from registered names only in case, and the third is not registered at
    // all, so the lookup is shown to be exact and case-sensitive.
    for (const char* className : {"Framework.listboxnoscroll", "framework.button", "Framework.Nothing"}) {
        SCOPED_TRACE(className);
        // Closing first means each pass starts with no root control, so the check at the end sees
        // only this pass's load.
        Close();
        const std::string layout = std::string(R"(
          <SubControl Class="Test.Control" Name="holder" XSizeAbs="100" YSizeAbs="50"><Skin Name="C" LookList="Red">
            <SubControl Class="Framework.Button" Name="button" XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Fourteen"/></SubControl>
            <SubControl Class=")") + className + R"(" Name="bad" XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Red"/></SubControl>
          </Skin></SubControl>)";
        // The valid button comes before the bad sibling in the layout, so it is made before the
        // failure and must still be gone afterwards.
        try {
            // The return value is ignored because the load is expected to throw before it returns.
            OpenLayout(layout);
            ADD_FAILURE() << "no error";
        } catch (const HV::ExceptionBase& error) {
            // The message must name both the error kind and the factory lookup that raised it.
            const std::string message = error.What();
            EXPECT_NE(message.find("Runtime Error"), std::string::npos) << message;
            EXPECT_NE(message.find("GetControlCreateFunction"), std::string::npos) << message;
        }
        // No partial tree survives the throw: neither the holder nor the already-made button is
        // attached as the root.
        EXPECT_FALSE(RootControl());
    }
}

} // namespace
} // namespace velmora::test

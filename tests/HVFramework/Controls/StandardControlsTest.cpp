// The table of the standard control names and their registration.
#include "Controls/StandardControls.h"

#include "ControlBase/ControlFactory.h"
#include "ObjectBase/Exception.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Comparing whole vectors checks membership and order together, so a missing, extra, duplicated or
// reordered entry in the table fails here. Any change to the table must be made in this list too.
TEST(StandardControls, TheThirtySevenNamesInRegistrationOrder)
{
    const std::vector<std::u16string> expected = {
        u"Framework.Button",
        u"Framework.OverlayButton",
        u"Framework.ListBox",
        u"Framework.listboxNoScroll",
        u"Framework.ListBoxItem",
        u"Framework.CheckedListBox",
        u"Framework.CheckedListBoxItem",
        u"Framework.ListBoxWithIcons",
        u"Framework.listbox2ColumnSortable",
        u"Framework.ScrollBar",
        u"Framework.ScrollChannel",
        u"Framework.ComboBox",
        u"Framework.ComboTextBox",
        u"Framework.CheckedComboBox",
        u"Framework.ComboBoxWithIcons",
        u"Framework.ComboSlider",
        u"Framework.ComboSlider.DropDownPanel",
        u"Framework.Slider",
        u"Framework.Knob",
        u"Framework.TabControl",
        u"Framework.Label",
        u"Framework.TextBox",
        u"Framework.NumericUpDown",
        u"Framework.Panel",
        u"Framework.ToolTip",
        u"Framework.PopupMenu",
        u"Framework.MenuItem",
        u"Framework.ComboMenu",
        u"Framework.MainMenu",
        u"Framework.FileDropper",
        u"Framework.StatusBar",
        u"Framework.SplitterH",
        u"Framework.SplitterV",
        u"Framework.LevelMeter",
        u"Framework.ProgressBar",
        u"Framework.TreeView",
        u"Framework.TreeViewItem",
    };
    // The names are copied into u16string values, so the comparison is by content whatever type
    // the table's name field has.
    std::vector<std::u16string> names;
    for (const HV::StandardControlClass& entry : HV::GetStandardControlClasses())
        names.emplace_back(entry.name);
    EXPECT_EQ(names, expected);
}

TEST(StandardControls, OnlyNamesWithACreatorAreRegistered)
{
    // A fresh factory holds nothing else, so every name it resolves was added by
    // RegisterStandardControls.
    HV::RCPtr<HV::LControlFactory> factory(new HV::LControlFactory(u"Test"));
    HV::RegisterStandardControls(*factory);
    // Each entry that has a creator must resolve to that very function. An entry with a null
    // creator must stay unknown, and the factory reports an unknown name by throwing ExceptionBase
    // rather than by returning a code.
    for (const HV::StandardControlClass& entry : HV::GetStandardControlClasses()) {
        HV::ControlCreateFunction creator = nullptr;
        if (entry.creator != nullptr) {
            EXPECT_EQ(factory->GetControlCreateFunction(entry.name, creator), 0);
            EXPECT_EQ(creator, entry.creator);
        } else {
            // The entry's name, narrowed, is streamed into the failure message so that a failing
            // entry can be identified.
            EXPECT_THROW(factory->GetControlCreateFunction(entry.name, creator), HV::ExceptionBase)
                << std::string(HV::String(entry.name).ToNarrow().GetData());
        }
    }
    // The classes that have joined the framework so far are registered.
    HV::ControlCreateFunction creator = nullptr;
    // This check is separate from the table: if these two entries lost their creators, the loop
    // above would accept it, but this one would not.
    for (const char16_t* name : {u"Framework.ToolTip", u"Framework.PopupMenu"}) {
        EXPECT_EQ(factory->GetControlCreateFunction(name, creator), 0);
        EXPECT_NE(creator, nullptr);
    }
    // Names differing only in letter case are other names.
    EXPECT_THROW(factory->GetControlCreateFunction(u"framework.button", creator), HV::ExceptionBase);
}

} // namespace

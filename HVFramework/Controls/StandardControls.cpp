/*
 * Holds the table of skin class names with their creators and registers the table with a control
 * factory, one entry at a time, in order. Entries with a null creator stay listed but are skipped.
 * A refused registration is raised as a failed-result error that names the start-up routine and a
 * line number worked out from the entry's index.
 */
#include "Controls/StandardControls.h"

#include "ControlBase/ControlCreator.h"
#include "ControlBase/ControlFactory.h"
#include "Controls/Button.h"
#include "Controls/CheckedListBox.h"
#include "Controls/CheckedListBoxItem.h"
#include "Controls/ComboBox.h"
#include "Controls/FileDropper.h"
#include "Controls/Knob.h"
#include "Controls/Label.h"
#include "Controls/LevelMeter.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/MenuListBoxItem.h"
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
#include "ObjectBase/Exception.h"

namespace HV {
namespace {

// The classes' creators enter here as the classes join the framework.
const StandardControlClass kStandardControlClasses[] = {
    {u"Framework.Button", &CreateControlOfClass<LButton>},
    {u"Framework.OverlayButton", &CreateControlOfClass<LListBoxItem>},
    {u"Framework.ListBox", &CreateControlOfClass<LListBox>},
    {u"Framework.listboxNoScroll", &CreateControlOfClass<LListBox>},
    {u"Framework.ListBoxItem", &CreateControlOfClass<LListBoxItem>},
    {u"Framework.CheckedListBox", &CreateControlOfClass<LCheckedListBox>},
    {u"Framework.CheckedListBoxItem", &CreateControlOfClass<LCheckedListBoxItem>},
    {u"Framework.ListBoxWithIcons", &CreateControlOfClass<LCheckedListBox>},
    {u"Framework.listbox2ColumnSortable", nullptr},
    {u"Framework.ScrollBar", &CreateControlOfClass<LScrollbar>},
    {u"Framework.ScrollChannel", &CreateControlOfClass<LPanel>},
    {u"Framework.ComboBox", &CreateControlOfClass<LComboBox>},
    {u"Framework.ComboTextBox", &CreateControlOfClass<LComboBox>},
    {u"Framework.CheckedComboBox", nullptr},
    {u"Framework.ComboBoxWithIcons", nullptr},
    {u"Framework.ComboSlider", nullptr},
    {u"Framework.ComboSlider.DropDownPanel", &CreateControlOfClass<LPanel>},
    {u"Framework.Slider", &CreateControlOfClass<LSlider>},
    {u"Framework.Knob", &CreateControlOfClass<LKnob>},
    {u"Framework.TabControl", &CreateControlOfClass<LTabControl>},
    {u"Framework.Label", &CreateControlOfClass<LLabel>},
    {u"Framework.TextBox", &CreateControlOfClass<LTextBox>},
    {u"Framework.NumericUpDown", nullptr},
    {u"Framework.Panel", &CreateControlOfClass<LPanel>},
    {u"Framework.ToolTip", &CreateControlOfClass<LToolTip>},
    {u"Framework.PopupMenu", &CreateControlOfClass<LPopupMenu>},
    {u"Framework.MenuItem", &CreateControlOfClass<LMenuListBoxItem>},
    {u"Framework.ComboMenu", nullptr},
    {u"Framework.MainMenu", nullptr},
    {u"Framework.FileDropper", &CreateControlOfClass<LFileDropper>},
    {u"Framework.StatusBar", &CreateControlOfClass<LStatusBar>},
    {u"Framework.SplitterH", &CreateControlOfClass<LSplitterH>},
    {u"Framework.SplitterV", &CreateControlOfClass<LSplitterV>},
    {u"Framework.LevelMeter", &CreateControlOfClass<LLevelMeter>},
    {u"Framework.ProgressBar", &CreateControlOfClass<LProgressBar>},
    {u"Framework.TreeView", nullptr},
    {u"Framework.TreeViewItem", nullptr},
};
// Holds the table at the 37 entries that the header's comment counts, so adding or removing a name
// without changing both fails to compile.
static_assert(std::size(kStandardControlClasses) == 37);

// The start-up's source line of the registration at `index`, as its
// failure names it.
int RegistrationLine(std::size_t index)
{
    // Index 0 gives 94 and index 1 gives 97. From index 2 on the line is 97 plus the index, so
    // index 2 gives 99 and the last index, 36, gives 133; no index gives 98.
    if (index == 0)
        return 94;
    if (index == 1)
        return 97;
    return static_cast<int>(97 + index);
}

} // namespace

std::span<const StandardControlClass> GetStandardControlClasses()
{
    // The span covers the whole table, entries with null creators included.
    return kStandardControlClasses;
}

void RegisterStandardControls(LControlFactory& factory)
{
    for (std::size_t i = 0; i < std::size(kStandardControlClasses); ++i) {
        const StandardControlClass& entry = kStandardControlClasses[i];
        // A null creator marks a name with no class yet, so nothing is registered for it.
        if (entry.creator == nullptr)
            continue;
        const HRESULT result = factory.RegisterControlCreateFunction(String(entry.name), entry.creator);
        // Only a negative result counts as refused. The throw ends the loop there, so names
        // already registered stay registered and later ones are not tried.
        if (result < 0)
            ThrowError<FailedResultException>({FormatResultCode(result)},
                                              "HV::LFrameworkApp::RunApplicationStartup",
                                              "Application\\FrameworkApp", RegistrationLine(i));
    }
}

} // namespace HV

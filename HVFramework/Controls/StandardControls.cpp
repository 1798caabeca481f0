#include "Controls/StandardControls.h"

#include "ControlBase/ControlCreator.h"
#include "ControlBase/ControlFactory.h"
#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/Panel.h"
#include "Controls/PopupMenu.h"
#include "Controls/Scrollbar.h"
#include "Controls/Slider.h"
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
    {u"Framework.CheckedListBox", nullptr},
    {u"Framework.CheckedListBoxItem", nullptr},
    {u"Framework.ListBoxWithIcons", nullptr},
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
    {u"Framework.Knob", nullptr},
    {u"Framework.TabControl", nullptr},
    {u"Framework.Label", &CreateControlOfClass<LLabel>},
    {u"Framework.TextBox", &CreateControlOfClass<LTextBox>},
    {u"Framework.NumericUpDown", nullptr},
    {u"Framework.Panel", &CreateControlOfClass<LPanel>},
    {u"Framework.ToolTip", &CreateControlOfClass<LToolTip>},
    {u"Framework.PopupMenu", &CreateControlOfClass<LPopupMenu>},
    {u"Framework.MenuItem", nullptr},
    {u"Framework.ComboMenu", nullptr},
    {u"Framework.MainMenu", nullptr},
    {u"Framework.FileDropper", nullptr},
    {u"Framework.StatusBar", nullptr},
    {u"Framework.SplitterH", nullptr},
    {u"Framework.SplitterV", nullptr},
    {u"Framework.LevelMeter", nullptr},
    {u"Framework.ProgressBar", nullptr},
    {u"Framework.TreeView", nullptr},
    {u"Framework.TreeViewItem", nullptr},
};
static_assert(std::size(kStandardControlClasses) == 37);

// The start-up's source line of the registration at `index`, as its
// failure names it.
int RegistrationLine(std::size_t index)
{
    if (index == 0)
        return 94;
    if (index == 1)
        return 97;
    return static_cast<int>(97 + index);
}

} // namespace

std::span<const StandardControlClass> GetStandardControlClasses()
{
    return kStandardControlClasses;
}

void RegisterStandardControls(LControlFactory& factory)
{
    for (std::size_t i = 0; i < std::size(kStandardControlClasses); ++i) {
        const StandardControlClass& entry = kStandardControlClasses[i];
        if (entry.creator == nullptr)
            continue;
        const HRESULT result = factory.RegisterControlCreateFunction(String(entry.name), entry.creator);
        if (result < 0)
            ThrowError<FailedResultException>({FormatResultCode(result)},
                                              "HV::LFrameworkApp::RunApplicationStartup",
                                              "Application\\FrameworkApp", RegistrationLine(i));
    }
}

} // namespace HV

// The control panel's three property panels in a headless window: the
// driver standard properties panel with its clock combo box, warning and
// latency labels, the buffer size panel (combo box, slider, step buttons and
// labels) and the sample rate panel (a combo box and, unless told otherwise,
// the rate buttons of 44100, 48000 and 96000 Hz), all under a root control
// that records the parameter writes the panels send through it.
#pragma once

#include "Common/BufferSizePanel.h"
#include "Common/DriverStandardPropertiesPanel.h"
#include "Common/SampleRatePanel.h"

#include "ControlBase/ControlCreator.h"
#include "ControlsTestSupport.h"
#include "PanelSkins.h"
#include "DeviceCommunicationInterface.h"
#include "RootModuleInterface.h"

#include <string>
#include <vector>

namespace velmora::test {

// The root control of the panels: a root module whose writes are recorded.
class RecordingRootControl : public HV::LControl, public IRootModule
{
public:
    // The third, unnamed bool is accepted and not used. Both bases get false, so the control is
    // built the same way whatever the skin passes.
    RecordingRootControl(const HV::RCPtr<HV::LControl>& parent, const HV::String& name, bool = true)
        : HV::LControl(parent, name, false), IRootModule(false)
    {
    }
    using HV::LControl::GetParent;

    // Nothing goes to a device: each write is appended with its ID, sub-index and value in call
    // order. Tests can then check how many writes a panel sent and in what order.
    void SendParamValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value) override
    {
        writes.emplace_back(descriptor.ID, descriptor.subIndex, value);
    }
    // Both accessors return null, so panel code that asks the root for the device or its
    // communication object gets none from this root.
    HV::RCPtr<LDeviceCommunicationInterface> GetDeviceCommunication() override { return nullptr; }
    HV::RCPtr<IDevice> GetDeviceModule() override { return nullptr; }

    // Grows with every write. Nothing in this class clears it, so a test that wants only later
    // writes must clear it itself.
    std::vector<HV::ParamValue> writes;
};

// The combo box always comes first. With buttons, three 30-wide buttons follow on the row at y 20,
// at x 0, 30 and 60.
inline std::string SampleRateChildren(bool withButtons)
{
    std::string xml = ComboXml("comboBoxSampleRate", 0, 0);
    if (withButtons)
        xml += ControlXml("Framework.Button", "button44100", 0, 20, 30, 14, "Button") +
               ControlXml("Framework.Button", "button48000", 30, 20, 30, 14, "Button") +
               ControlXml("Framework.Button", "button96000", 60, 20, 30, 14, "Button");
    return xml;
}

struct PropertiesLayout
{
    // Defaults give the full layout: the rate buttons shown and no child left out.
    bool rateButtons = true;
    std::string missingBufferChild;
    std::string missingPropertiesChild;
};

inline std::string PropertiesChildren(const PropertiesLayout& layout)
{
    // Kept as name and XML pairs so the loop at the end can drop the one child named by
    // missingPropertiesChild. A name that matches no child leaves every child in.
    std::vector<std::pair<std::string, std::string>> children{
        {"comboBoxClockSource", ComboXml("comboBoxClockSource", 0, 0)},
        {"panelBufferSize", ControlXml("ControlPanel.Panel.BufferSize", "panelBufferSize", 0, 100, 200, 60, "Plain",
                                       BufferSizeChildren(layout.missingBufferChild))},
        {"panelSampleRate", ControlXml("ControlPanel.Panel.SampleRate", "panelSampleRate", 0, 20, 200, 40, "Plain",
                                       SampleRateChildren(layout.rateButtons))},
    };
    // The labels stack in a column at x 210, 14 apart, starting at y 170 - 160 = 10. The ninth
    // label lands at 10 + 8 * 14 = 122.
    int y = 170;
    for (const char* label : {"labelBufferInfo", "labelClockExternalAbsent", "labelClockRateMismatch",
                              "labelInputLatencyLabel", "labelInputLatency", "labelOutputLatencyLabel",
                              "labelOutputLatency", "labelRoundTripLatencyLabel", "labelRoundTripLatency"}) {
        children.emplace_back(label, ControlXml("Framework.Label", label, 210, y - 160));
        y += 14;
    }
    std::string xml;
    for (const auto& [name, child] : children)
        if (name != layout.missingPropertiesChild)
            xml += child;
    return xml;
}

inline std::string PropertiesSkins(const PropertiesLayout& layout)
{
    // The root's class Test.RootModule is mapped to RecordingRootControl in Open, and Open loads
    // it by the name "main". Those strings must match the ones used there.
    return ListSkinDocument(
        R"(<SubControl Class="Test.RootModule" Name="main" XSizeAbs="400" YSizeAbs="300"><Skin Name="C" LookList="Plain">)" +
        ControlXml("ControlPanel.Panel.DriverStandardProperties", "panelDriverStandardProperties", 0, 0, 400, 300,
                   "Plain", PropertiesChildren(layout)) +
        "</Skin></SubControl>");
}

// The clock names and the not-supported texts, in the application-wide
// table as the shipped tables have them.
inline std::string PropertiesStrings()
{
    return ControlsStringDocument(StringTable(
        "|Tandrel", {{"CLOCK_SOURCE_INTERNAL", "Internal"},
                     {"CLOCK_SOURCE_SPDIF", "S/PDIF Coax"},
                     {"CLOCK_SOURCE_WORDCLOCK", "Word Clock"},
                     {"CLOCK_SOURCE_ADAT", "ADAT"},
                     {"CLOCK_SOURCE_AES", "AES"},
                     {"SAMPLE_RATE_NOT_SUPPORTED_TITLE", "Velmora Control Panel Error"},
                     {"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1", "The Sample Rate"},
                     {"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2", "is not supported."}}));
}

// Packed lists of 32-bit integers and of doubles, as the device sends them.
inline HV::Variant IntList(std::initializer_list<std::int32_t> numbers)
{
    // Each integer becomes its own Variant element, and SetArray then packs them with the element
    // count. An empty list gives a count of zero.
    std::vector<HV::Variant> elements(numbers.size());
    std::size_t i = 0;
    for (std::int32_t number : numbers)
        elements[i++] = number;
    HV::Variant list;
    list.SetArray(elements.data(), static_cast<unsigned>(elements.size()));
    return list;
}

inline HV::Variant Double(double number)
{
    HV::Variant value;
    // Type code 9 is the same code the scenario tests expect on a rate write, so values built here
    // look like the doubles the device sends.
    value.SetTyped(9, &number, sizeof number);
    return value;
}

// A rate list: the current and the fixed index, then the rates.
inline HV::Variant RateList(std::int32_t current, std::int32_t fixed, std::initializer_list<double> rates)
{
    // The two indices come first, then one double per rate. For example, RateList(0, -1, {44100,
    // 48000, 96000}) gives five elements: 0, -1 and the three rates.
    std::vector<HV::Variant> elements(2);
    elements[0] = current;
    elements[1] = fixed;
    for (double rate : rates)
        elements.push_back(Double(rate));
    HV::Variant list;
    list.SetArray(elements.data(), static_cast<unsigned>(elements.size()));
    return list;
}

class PropertiesFixture : public WindowFixture
{
protected:
    void Open(const PropertiesLayout& layout = {})
    {
        // The documents are loaded first. The factory registrations below must then come before
        // LoadRootControl, which creates each control by its class name.
        app.LoadDocuments(PropertiesSkins(layout), PropertiesStrings(), 0x0009);
        HV::LControlFactory& factory = *app.GetControlFactory();
        RegisterTestControls(factory);
        HV::RegisterStandardControls(factory);
        factory.RegisterControlCreateFunction(u"Test.RootModule", &HV::CreateControlOfClass<RecordingRootControl>);
        factory.RegisterControlCreateFunction(u"ControlPanel.Panel.DriverStandardProperties",
                                              &HV::CreateControlOfClass<HV::LDriverStandardPropertiesPanel>);
        factory.RegisterControlCreateFunction(u"ControlPanel.Panel.SampleRate",
                                              &HV::CreateControlOfClass<HV::LSampleRatePanel>);
        factory.RegisterControlCreateFunction(u"ControlPanel.Panel.BufferSize",
                                              &HV::CreateControlOfClass<HV::LBufferSizePanel>);
        MakeWindow(400, 300);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        input.emplace(app, *window, *root);
        // A dynamic_cast, so this is null if the skin's root is not the recording control.
        rootModule = dynamic_cast<RecordingRootControl*>(RootControl().Get());
        properties = As<HV::LDriverStandardPropertiesPanel>(u"panelDriverStandardProperties");
        ASSERT_NE(properties, nullptr);
        // The device view numbers the panel's parameters from 2.
        properties->SetFirstParamID(nullptr, DeviceParamOffset::kBufferSize, 0);
        bufferPanel = As<HV::LBufferSizePanel>(u"panelDriverStandardProperties/panelBufferSize");
        ratePanel = As<HV::LSampleRatePanel>(u"panelDriverStandardProperties/panelSampleRate");
    }

    template <class T>
    T* As(const std::u16string& path) const
    {
        // Returns a raw pointer that the control tree keeps owning. A control of another class
        // gives null.
        return dynamic_cast<T*>(FindByPath(RootControl(), path).Get());
    }

    // Applies a device value of the parameter with that ID.
    void Apply(std::int32_t id, const HV::Variant& value)
    {
        // The descriptor's sub-index is left empty, so the value applies to the parameter as a
        // whole. The panel takes it as a device value through SetParamValueLocal, not as a user
        // choice.
        properties->SetParamValueLocal(HV::ParamDescriptor(id, HV::Variant()), value, true);
    }
    void Apply(std::int32_t id, std::int32_t number)
    {
        HV::Variant value;
        value = number;
        Apply(id, value);
    }

    static std::vector<std::string> ItemTexts(HV::LComboBox& combo)
    {
        std::vector<std::string> texts;
        // A combo box with no list box gives an empty vector rather than failing.
        if (const HV::RCPtr<HV::LListBox>& list = combo.GetListBox())
            for (std::uint32_t i = 0; i < list->GetItemCount(); ++i)
                texts.push_back(Narrow(list->GetItemText(i)));
        return texts;
    }

    RecordingRootControl* rootModule = nullptr;
    HV::LDriverStandardPropertiesPanel* properties = nullptr;
    HV::LBufferSizePanel* bufferPanel = nullptr;
    HV::LSampleRatePanel* ratePanel = nullptr;
    // Left empty until Open, because the synthetic input needs the window and root that MakeWindow
    // and LoadRootControl create.
    std::optional<SyntheticInput> input;
};

} // namespace velmora::test

HV_TYPE_NAME("class velmora::test::RecordingRootControl", velmora::test::RecordingRootControl);

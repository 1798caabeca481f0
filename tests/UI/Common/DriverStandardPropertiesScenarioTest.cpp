// The properties panels in the running control panel: the application
// started over the engine and the stand-in client library with its
// simulated device, the main control, the device view and the three
// panels from a small skin with the shipped names. What the device reports
// is shown without being written back; each choice of the user is one
// write of its parameter.
#include "PanelDocuments.h"
#include "PanelTestSupport.h"

#include "Utilities/Storage/LHolder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora::test;

namespace {

constexpr std::int32_t kSpdifCode = 0x73706466;

std::string ScenarioSkins()
{
    const std::string deviceParts =
        ControlXml("ControlPanel.Panel.DriverStandardProperties", "panelDriverStandardProperties", 0, 0, 400, 300,
                   "Plain", PropertiesChildren({})) +
        ControlXml("Framework.Label", "labelProductName", 0, 0, 1, 1) +
        ControlXml("Framework.Button", "buttonStreamingStatus", 0, 0, 1, 1, "Button") +
        ControlXml("Framework.Button", "buttonHardwareAttachedState", 0, 0, 1, 1, "Button") +
        ControlXml("Framework.Label", "labelVersionNumber", 0, 0, 1, 1) +
        ControlXml("Framework.Button", "buttonSupport", 0, 0, 1, 1, "Button");
    return ListSkinDocument(ControlXml("ControlPanel.MainControl", "mainControl", 0, 0, 400, 300, "Plain",
                                       ControlXml("ControlPanel.View.Device", "viewDevice", 0, 0, 400, 300, "Plain",
                                                  deviceParts)));
}

// The device's calls to set a value, as the stand-in logged them.
std::vector<velmora::paramlib::CallRecord> Writes()
{
    return engine_test::CallsOf("QMV_SetParamValue");
}

class DriverStandardPropertiesScenarioTest : public PanelFixture
{
protected:
    // The device's values before the panel starts, then the panel started
    // with the real views and its first idle passes run.
    void Start(std::initializer_list<std::pair<std::int32_t, HV::Variant>> deviceValues)
    {
        InstallLibrary(true);
        for (const auto& [id, value] : deviceValues)
            pl::SetDeviceParam(engine_test::kDeviceKey, id, value);
        localeId = 0x0009;
        realPropertiesPanel = true;
        Make(ScenarioSkins(), PropertiesStrings());
        ASSERT_GE(app->RunApplicationStartup(), 0);
        ASSERT_EQ(OpenMainWindow(400, 300), 0);
        for (int i = 0; i < 3; ++i)
            IdlePass();
        properties = Find<HV::LDriverStandardPropertiesPanel>(u"viewDevice/panelDriverStandardProperties");
        ASSERT_NE(properties, nullptr);
        const std::u16string panel = u"viewDevice/panelDriverStandardProperties/";
        clockCombo = Find<HV::LComboBox>(panel + u"comboBoxClockSource");
        rateCombo = Find<HV::LComboBox>(panel + u"panelSampleRate/comboBoxSampleRate");
        bufferPanel = Find<HV::LBufferSizePanel>(panel + u"panelBufferSize");
        ratePanel = Find<HV::LSampleRatePanel>(panel + u"panelSampleRate");
        ASSERT_TRUE(clockCombo && rateCombo && bufferPanel && ratePanel);
    }

    static HV::Variant TwoClocks()
    {
        HV::Variant entries[2] = {IntList({0, kSpdifCode}), IntList({kSpdifCode, 0})};
        HV::Variant list;
        list.SetArray(entries, 2);
        return list;
    }

    HV::RCPtr<HV::LDriverStandardPropertiesPanel> properties;
    HV::RCPtr<HV::LComboBox> clockCombo;
    HV::RCPtr<HV::LComboBox> rateCombo;
    HV::RCPtr<HV::LBufferSizePanel> bufferPanel;
    HV::RCPtr<HV::LSampleRatePanel> ratePanel;
};

TEST_F(DriverStandardPropertiesScenarioTest, StartWritesNothingAndTheDeviceKeepsItsClock)
{
    HV::Variant second;
    second = 1;
    Start({{DeviceParamOffset::kClockSourceList, TwoClocks()}, {DeviceParamOffset::kClockSourceIndex, second}});
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(clockCombo->GetSelectedIndex(), 1);
    EXPECT_EQ(pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kClockSourceIndex).ToInt32(), 1);
    EXPECT_EQ(bufferPanel->SizeAtPosition(bufferPanel->GetPosition()), 256);
    EXPECT_EQ(ratePanel->GetRate(), 44100.0);
}

// A new range from the device (its rate doubled, a change of mode) is shown
// and keeps the size shown before; the combo box's items are rewritten
// meanwhile, and none of that reaches the device.
TEST_F(DriverStandardPropertiesScenarioTest, NewRangeFromTheDeviceWritesNothingAndShowsTheSizeKept)
{
    struct Case {
        const char* what;
        std::initializer_list<std::int32_t> before;
        std::int32_t size;
        std::initializer_list<std::int32_t> after;
        std::int32_t shown;
        std::int32_t comboIndex; // -1 where the combo box is hidden
    };
    const Case cases[] = {
        {"doubling from 64, then from 128", {64, 4096, -1}, 64, {128, 4096, -1}, 128, 0},
        {"doubling from 64, then from 32", {64, 4096, -1}, 1024, {32, 4096, -1}, 1024, 5},
        {"doubling, then by 32", {64, 4096, -1}, 512, {64, 4096, 32}, 512, -1},
        {"by 32, then doubling", {64, 4096, 32}, 288, {64, 4096, -1}, 512, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HV::Variant size;
        size = c.size;
        Start({{DeviceParamOffset::kBufferSizeRange, IntList(c.before)}, {DeviceParamOffset::kBufferSize, size}});
        ASSERT_EQ(bufferPanel->SizeAtPosition(bufferPanel->GetPosition()), c.size);
        pl::ClearCallLog();
        pl::SetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kBufferSizeRange, IntList(c.after));
        IdlePass();
        IdlePass();
        EXPECT_TRUE(Writes().empty()) << Writes().size() << " writes, the first of " << Writes()[0].value.ToInt32();
        EXPECT_EQ(pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kBufferSize).ToInt32(), c.size);
        EXPECT_EQ(bufferPanel->SizeAtPosition(bufferPanel->GetPosition()), c.shown);
        if (c.comboIndex >= 0) {
            const auto combo =
                Find<HV::LComboBox>(u"viewDevice/panelDriverStandardProperties/panelBufferSize/comboBoxBuffer");
            EXPECT_EQ(combo->GetSelectedIndex(), c.comboIndex);
            EXPECT_EQ(Narrow(combo->GetText()), std::to_string(c.shown));
        }
        Close();
        pl::ResetLibrary();
        velmora::platform::ResetRegistryForTests();
    }
}

// A clock list from the device whose entries change names (two kinds share
// each name) is shown with the device's own index and writes nothing.
TEST_F(DriverStandardPropertiesScenarioTest, RenamedClockListFromTheDeviceKeepsTheDevicesIndexAndWritesNothing)
{
    constexpr std::int32_t kWordClock = 0x76697274;
    constexpr std::int32_t kSpdifOptical = 0x7370646F;
    const auto clocks = [](std::initializer_list<std::int32_t> types) {
        std::vector<HV::Variant> entries;
        for (std::int32_t type : types)
            entries.push_back(IntList({type, 0}));
        HV::Variant list;
        list.SetArray(entries.data(), static_cast<unsigned>(entries.size()));
        return list;
    };
    HV::Variant index;
    index = 1;
    Start({{DeviceParamOffset::kClockSourceList, clocks({0, kWordClock, kSpdifCode})},
           {DeviceParamOffset::kClockSourceIndex, index}});
    ASSERT_EQ(clockCombo->GetSelectedIndex(), 1);
    ASSERT_EQ(Narrow(clockCombo->GetText()), "Word Clock");
    pl::ClearCallLog();
    pl::SetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kClockSourceList,
                       clocks({0, kSpdifCode, kSpdifOptical}));
    IdlePass();
    IdlePass();
    EXPECT_TRUE(Writes().empty()) << "parameter " << Writes()[0].id << " = " << Writes()[0].value.ToInt32();
    EXPECT_EQ(pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kClockSourceIndex).ToInt32(), 1);
    EXPECT_EQ(clockCombo->GetSelectedIndex(), 1);
    EXPECT_EQ(Narrow(clockCombo->GetText()), "S/PDIF Coax");
    // The external clock leaves the rate to the device.
    EXPECT_FALSE(ratePanel->IsEnabled(false));
}

TEST_F(DriverStandardPropertiesScenarioTest, UserRateIsOneWriteAndItsAnswerIsShownWithoutWritingBack)
{
    Start({{DeviceParamOffset::kSampleRateList, RateList(0, -1, {44100.0, 48000.0, 96000.0})}});
    ASSERT_TRUE(Writes().empty());
    ASSERT_TRUE(ratePanel->IsEnabled(false));
    pl::ClearCallLog();
    rateCombo->SelectIndex(2);
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].key, engine_test::kDeviceKey);
    EXPECT_EQ(writes[0].id, DeviceParamOffset::kSampleRate);
    EXPECT_EQ(writes[0].value.GetType(), 9u);
    EXPECT_EQ(writes[0].value.ToDouble(), 96000.0);

    // The device's answer comes back through the engine to the next idle
    // passes: shown, announced, the latencies read again, nothing written.
    const auto announced =
        PayloadCatcher::Create(HV::RCPtr<HV::LControl>(properties), u"NID_SAMPLE_RATE_CHANGED");
    pl::ClearCallLog();
    IdlePass();
    IdlePass();
    EXPECT_EQ(pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kSampleRate).ToDouble(), 96000.0);
    EXPECT_EQ(rateCombo->GetSelectedIndex(), 2);
    EXPECT_EQ(ratePanel->GetRate(), 96000.0);
    EXPECT_TRUE(ratePanel->IsEnabled(false));
    ASSERT_GE(announced->count, 1);
    EXPECT_EQ(announced->LastAs<HV::LHolder<double>>()->Get(), 96000.0);
    const auto reads = engine_test::CallsOf("QMV_GetParamValue");
    EXPECT_TRUE(std::any_of(reads.begin(), reads.end(),
                            [](const auto& call) { return call.id == HV::PSEUDO_PARAM_LATENCIES; }));
    EXPECT_TRUE(Writes().empty());
}

TEST_F(DriverStandardPropertiesScenarioTest, SteppedBufferSizeIsOneWriteOfAnInteger)
{
    Start({});
    const std::int32_t next = bufferPanel->SizeAtPosition(bufferPanel->GetPosition() + 1);
    pl::ClearCallLog();
    Find<HV::LButton>(u"viewDevice/panelDriverStandardProperties/panelBufferSize/buttonInc")
        ->Distribute(HV::LNotification::Create(u"NID_BUTTON_AUTOREPEAT", nullptr));
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].id, DeviceParamOffset::kBufferSize);
    EXPECT_EQ(writes[0].value.GetType(), 6u);
    EXPECT_EQ(writes[0].value.ToInt32(), next);

    pl::ClearCallLog();
    IdlePass();
    IdlePass();
    EXPECT_EQ(bufferPanel->SizeAtPosition(bufferPanel->GetPosition()), next);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(DriverStandardPropertiesScenarioTest, ClockChoiceIsOneWriteOfAnInteger)
{
    Start({{DeviceParamOffset::kClockSourceList, TwoClocks()}});
    pl::ClearCallLog();
    clockCombo->SelectIndex(1);
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].id, DeviceParamOffset::kClockSourceIndex);
    EXPECT_EQ(writes[0].value.GetType(), 6u);
    EXPECT_EQ(writes[0].value.ToInt32(), 1);

    pl::ClearCallLog();
    IdlePass();
    IdlePass();
    EXPECT_EQ(clockCombo->GetSelectedIndex(), 1);
    EXPECT_FALSE(ratePanel->IsEnabled(false));
    EXPECT_TRUE(Writes().empty());
}

TEST_F(DriverStandardPropertiesScenarioTest, UnpluggedDeviceDisablesTheChoicesAndComesBackWithoutWrites)
{
    Start({});
    ASSERT_TRUE(clockCombo->IsEnabled(false));
    ASSERT_TRUE(ratePanel->IsEnabled(false));
    ASSERT_TRUE(bufferPanel->IsChoiceEnabled());
    pl::UnplugDevice(engine_test::kDeviceKey);
    IdlePass();
    EXPECT_FALSE(clockCombo->IsEnabled(false));
    EXPECT_FALSE(ratePanel->IsEnabled(false));
    EXPECT_FALSE(bufferPanel->IsChoiceEnabled());

    pl::PlugDevice(engine_test::Device(engine_test::kDeviceKey));
    for (int i = 0; i < 3; ++i)
        IdlePass();
    EXPECT_TRUE(clockCombo->IsEnabled(false));
    EXPECT_TRUE(ratePanel->IsEnabled(false));
    EXPECT_TRUE(bufferPanel->IsChoiceEnabled());
    EXPECT_EQ(bufferPanel->SizeAtPosition(bufferPanel->GetPosition()), 256);
    EXPECT_TRUE(Writes().empty());
}

// While the device is gone its choices are off: a step of the buffer size
// asks nothing of the library. A write that reaches the library then fails
// there, and the engine refuses the later ones itself (it knows the device
// is gone), also for a while after the device is back, though the choices
// are offered again: each choice is taken back, so the panel shows the
// device's values and the step that reaches the device starts from its size.
TEST_F(DriverStandardPropertiesScenarioTest, NothingIsWrittenWhileTheDeviceIsGoneAndRefusedChoicesAreTakenBack)
{
    Start({});
    const auto step = [this] {
        Find<HV::LButton>(u"viewDevice/panelDriverStandardProperties/panelBufferSize/buttonInc")
            ->Distribute(HV::LNotification::Create(u"NID_BUTTON_AUTOREPEAT", nullptr));
    };
    const auto shown = [this] { return bufferPanel->SizeAtPosition(bufferPanel->GetPosition()); };
    pl::UnplugDevice(engine_test::kDeviceKey);
    IdlePass();
    pl::ClearCallLog();
    EXPECT_FALSE(bufferPanel->IsChoiceEnabled());
    step();
    IdlePass();
    EXPECT_TRUE(Writes().empty());

    // The main control's own write of a size.
    HV::Variant size;
    size = 288;
    auto* root = dynamic_cast<IRootModule*>(properties->GetTopLevelControl().Get());
    ASSERT_NE(root, nullptr);
    root->SendParamValue(HV::ParamDescriptor(DeviceParamOffset::kBufferSize, HV::Variant()), size);
    auto failed = Writes();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_LT(failed[0].result, 0);
    IdlePass();
    EXPECT_FALSE(app->IsExiting());
    EXPECT_EQ(shown(), 256) << "back to the device's size";
    EXPECT_EQ(Writes().size(), 1u) << "the device's size is shown without being sent";

    pl::ClearCallLog();
    pl::PlugDevice(engine_test::Device(engine_test::kDeviceKey));
    for (int i = 0; i < 3; ++i)
        IdlePass();
    EXPECT_TRUE(clockCombo->IsEnabled(false));
    EXPECT_EQ(pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kBufferSize).ToInt32(), 256);
    // Until the connection thread's next pass finds the device again the
    // engine still refuses, though the choices are offered again.
    ASSERT_TRUE(ratePanel->IsEnabled(false));
    ASSERT_TRUE(bufferPanel->IsChoiceEnabled());
    step();
    rateCombo->SelectIndex(1);
    IdlePass();
    EXPECT_EQ(shown(), 256);
    EXPECT_EQ(rateCombo->GetSelectedIndex(), 0);
    EXPECT_EQ(Narrow(rateCombo->GetText()), "44100");
    EXPECT_EQ(ratePanel->GetRate(), 44100.0);
    EXPECT_TRUE(Writes().empty());
    velmora::platform::RunFor(std::chrono::milliseconds(1600));
    IdlePass();
    IdlePass();
    EXPECT_EQ(shown(), 256);
    EXPECT_TRUE(Writes().empty());

    // The same step now reaches the device, from the size it really has.
    step();
    const auto again = Writes();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_GE(again[0].result, 0);
    EXPECT_EQ(again[0].value.ToInt32(), 288);
}

} // namespace

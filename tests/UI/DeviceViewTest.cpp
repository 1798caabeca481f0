// The device view: which controls it shows the states in, the streaming
// state from the device's parameters, the driver version from the registry
// and the support button.
#include "PanelTestSupport.h"

#include "EngineValues.h"

#include "ObjectBase/ExceptionBase.h"
#include "Utilities/Storage/VariantEx.h"
#include "Win32Records.h"
#include "win32/Process.h"

namespace velmora::test {
namespace {

using DeviceViewTest = PanelFixture;

// Two layouts: with a streaming label the label shows the state and the button is left empty and
// enabled; with only the button, the button shows it. The attached indicator is checked the same
// way, label first.
TEST_F(DeviceViewTest, StatesShowInTheLabelBeforeTheButtonAndIndicatorsTakeNoInput)
{
    struct Case {
        const char* what;
        std::string parts;
        const char16_t* streaming;  // the indicator that shows the streaming state
        const char16_t* idle;       // an indicator the view leaves alone, or null
    };
    const std::string common = Part("ControlPanel.Panel.DriverStandardProperties", "panelDriverStandardProperties") +
                               Part("Framework.Label", "labelProductName") +
                               Part("Framework.Label", "labelVersionNumber") + Part("Framework.Button", "buttonSupport");
    const Case cases[] = {
        {"label and button", common + Part("Framework.Button", "buttonStreamingStatus") +
                                 Part("Framework.Label", "labelStreamingStatus") +
                                 Part("Framework.Label", "labelAttachedState") +
                                 Part("Framework.Button", "buttonHardwareAttachedState"),
         u"labelStreamingStatus", u"buttonStreamingStatus"},
        {"button alone", common + Part("Framework.Button", "buttonStreamingStatus") +
                             Part("Framework.Button", "buttonHardwareAttachedState"),
         u"buttonStreamingStatus", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens its own skins and is closed at the end of the loop, so the cases share
        // no window or engine.
        ASSERT_GE(Open(PanelSkins(c.parts)), 0);
        // One idle pass lets the engine's defaults reach the view before the first text is read.
        IdlePass();
        const HV::RCPtr<HV::LControl> streaming = Find<HV::LControl>(std::u16string(u"viewDevice/") + c.streaming);
        ASSERT_TRUE(streaming);
        // The engine's defaults say: not streaming.
        EXPECT_EQ(Narrow(streaming->GetText()), "The Device Is Not Streaming");
        // Parameter 9 is the one the view reads as its streaming flag, as the next test checks
        // against other ids.
        PostFromEngine(9, HV::MakeBoolValue(true));
        EXPECT_EQ(Narrow(streaming->GetText()), "The Device Is Streaming");
        // The indicator's value mirrors the flag: 1.0 streaming, 0.0 not.
        EXPECT_EQ(streaming->GetValue(), 1.0);
        // The showing indicator is disabled so it takes no input.
        EXPECT_FALSE(streaming->IsEnabled(false));
        if (c.idle) {
            const HV::RCPtr<HV::LControl> idle = Find<HV::LControl>(std::u16string(u"viewDevice/") + c.idle);
            // The button left alone when the label shows the state keeps no text and stays
            // enabled.
            EXPECT_EQ(Narrow(idle->GetText()), "");
            EXPECT_TRUE(idle->IsEnabled(false));
        }
        // The attached indicator chosen follows the same rule as the streaming one: the label when
        // the layout has it, otherwise the button.
        const HV::RCPtr<HV::LControl> attached = Find<HV::LControl>(
            c.idle ? u"viewDevice/labelAttachedState" : u"viewDevice/buttonHardwareAttachedState");
        EXPECT_FALSE(attached->IsEnabled(false));
        Close();
    }
}

TEST_F(DeviceViewTest, OnlyTheStreamingFlagOfItsParametersShowsAndOthersAreRefused)
{
    ASSERT_GE(Open(), 0);
    IdlePass();
    const HV::RCPtr<HV::LDeviceView> view = DeviceView();
    const HV::RCPtr<HV::LControl> streaming = Find<HV::LControl>(u"viewDevice/buttonStreamingStatus");
    PostFromEngine(9, HV::MakeBoolValue(true));
    // Ids 0, 1 and 10 are accepted with 0 but leave the shown flag as it is.
    for (const std::int32_t id : {0, 1, 10}) {
        EXPECT_EQ(view->SetParamValueChild(HV::ParamDescriptor(id, HV::Variant()), HV::MakeBoolValue(false)), 0) << id;
        EXPECT_EQ(Narrow(streaming->GetText()), "The Device Is Streaming") << id;
        EXPECT_EQ(streaming->GetValue(), 1.0) << id;
    }
    PostFromEngine(9, HV::MakeBoolValue(false));
    EXPECT_EQ(Narrow(streaming->GetText()), "The Device Is Not Streaming");
    EXPECT_EQ(streaming->GetValue(), 0.0);
    // Any other id except 9 raises a logic_error; ids on both sides of the accepted ones and -1
    // are tried.
    for (const std::int32_t id : {2, 8, 11, -1}) {
        try {
            view->SetParamValueChild(HV::ParamDescriptor(id, HV::Variant()), HV::MakeBoolValue(true));
            ADD_FAILURE() << "nothing raised for " << id;
        } catch (const std::logic_error& error) {
            // The message text is compared exactly, so changing the thrown text or where it is
            // raised breaks this check.
            EXPECT_STREQ(error.what(), "Logic Error : HV::LDeviceView::SetParamValueChild : UI\\DeviceView : Line 174");
        }
    }
}

// The device unplugged while it streams, and plugged back: no stream
// outlives the unplug, so the view shows the device streaming only once it
// says so after its return; a flag applied while it is gone was sent before
// it went.
TEST_F(DeviceViewTest, ADetachedDeviceShowsNotStreamingUntilItReportsItsFlagOnceBack)
{
    // The client library is installed with the simulated device plugged, so flags travel from the
    // library through the engine to the view.
    InstallLibrary();
    ASSERT_GE(Open(), 0);
    IdlePass();
    const HV::RCPtr<HV::LControl> streaming = Find<HV::LControl>(u"viewDevice/buttonStreamingStatus");
    ASSERT_TRUE(streaming);
    const auto shows = [&](bool on) {
        EXPECT_EQ(Narrow(streaming->GetText()), on ? "The Device Is Streaming" : "The Device Is Not Streaming");
        EXPECT_EQ(streaming->GetValue(), on ? 1.0 : 0.0);
    };
    // Set through the library; the idle pass below delivers it.
    pl::SetDeviceParam(engine_test::kDeviceKey, 9, HV::MakeBoolValue(true));
    IdlePass();
    shows(true);

    // Unplugging alone clears the shown flag, with no flag sent.
    pl::UnplugDevice(engine_test::kDeviceKey);
    IdlePass();
    shows(false);
    pl::PlugDevice(engine_test::Device(engine_test::kDeviceKey));
    IdlePass();
    IdlePass();
    // Confirms the device is back before the streaming state is judged.
    ASSERT_EQ(Narrow(Find<HV::LControl>(u"viewDevice/buttonHardwareAttachedState")->GetText()), "Hardware is Attached");
    SCOPED_TRACE("back, before the device reports its flag");
    // The flag from before the unplug is not brought back with the device.
    shows(false);
    pl::SetDeviceParam(engine_test::kDeviceKey, 9, HV::MakeBoolValue(true));
    IdlePass();
    shows(true);

    // Flags applied while the device is gone, whatever they say, and the
    // return without a flag.
    for (const bool last : {true, false}) {
        SCOPED_TRACE(last);
        // The view hears the disconnect as this pseudo parameter, posted directly rather than
        // through the library.
        PostFromEngine(HV::PSEUDO_PARAM_DEVICE_CONNECTED, HV::MakeBoolValue(false));
        PostFromEngine(9, HV::MakeBoolValue(!last));
        PostFromEngine(9, HV::MakeBoolValue(last));
        shows(false);
        // Reconnecting shows not streaming whatever flags arrived while the device was gone; only
        // a flag after the return shows streaming.
        PostFromEngine(HV::PSEUDO_PARAM_DEVICE_CONNECTED, HV::MakeBoolValue(true));
        shows(false);
        PostFromEngine(9, HV::MakeBoolValue(true));
        shows(true);
    }
}

TEST_F(DeviceViewTest, TheVersionComesFromTheUninstallEntryOfTheProductCode)
{
    using velmora::platform::Wow64Entry;
    // The drivers key whose ProductCode value names the uninstall subkey that holds the version.
    constexpr char kDrivers[] =
        "[HKEY_LOCAL_MACHINE\\Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}]\n";
    constexpr char kUninstall[] =
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{P-1}]\n";
    constexpr char kUninstall32[] =
        "[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{P-1}]\n";
    struct Case {
        const char* what;
        std::string registry;
        Wow64Entry wow64;
        const char* shown;
    };
    // ProductCode {P-1} points at the uninstall entry of the same name.
    const std::string product = std::string(kDrivers) + "\"ProductCode\"=\"{P-1}\"\n";
    // The version is read from the 64-bit view whatever the WOW64 answer is. An entry only in the
    // 32-bit view, or a missing or non-text ProductCode or DisplayVersion, leaves the version
    // unread.
    const Case cases[] = {
        {"64-bit process", product + kUninstall + "\"DisplayVersion\"=\"2.1.0\"\n", Wow64Entry::AnswersFalse, "2.1.0"},
        {"under WOW64 the 64-bit view", product + kUninstall + "\"DisplayVersion\"=\"2.1.0\"\n",
         Wow64Entry::AnswersTrue, "2.1.0"},
        {"without IsWow64Process", product + kUninstall + "\"DisplayVersion\"=\"2.1.0\"\n", Wow64Entry::Absent,
         "2.1.0"},
        {"only in the 32-bit view", product + kUninstall32 + "\"DisplayVersion\"=\"3.0\"\n", Wow64Entry::AnswersTrue,
         "N/A"},
        {"no DisplayVersion", product + kUninstall + "\"Other\"=\"1\"\n", Wow64Entry::AnswersFalse, "N/A"},
        {"no ProductCode", std::string(kDrivers) + kUninstall + "\"DisplayVersion\"=\"2.1.0\"\n",
         Wow64Entry::AnswersFalse, "N/A"},
        {"ProductCode not a text", std::string(kDrivers) + "\"ProductCode\"=dword:00000001\n" + kUninstall +
                                       "\"DisplayVersion\"=\"2.1.0\"\n",
         Wow64Entry::AnswersFalse, "N/A"},
        {"DisplayVersion not a text", product + kUninstall + "\"DisplayVersion\"=dword:00000002\n",
         Wow64Entry::AnswersFalse, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The registry is reset for each case, and the WOW64 lookup is set to answer true, false
        // or be absent.
        velmora::platform::ResetRegistryForTests();
        engine_test::LoadRegistry(("Windows Registry Editor Version 5.00\n\n" + c.registry).c_str());
        velmora::platform::SetWow64Entry(c.wow64);
        ASSERT_GE(Open(), 0);
        // "N/A" is the label's own text from the strings document and stays when no version is
        // read; a non-text DisplayVersion instead leaves the label empty.
        EXPECT_EQ(Narrow(Find<HV::LLabel>(u"viewDevice/labelVersionNumber")->GetText()), c.shown);
        Close();
    }
}

TEST_F(DeviceViewTest, TheSupportButtonOpensTheSupportAddress)
{
    ASSERT_GE(Open(), 0);
    // Starts recorded during opening are cleared, so only the click below counts.
    velmora::platform::ClearWin32Records();
    const HV::RCPtr<HV::LButton> support = Find<HV::LButton>(u"viewDevice/buttonSupport");
    support->Distribute(HV::LNotification::Create(u"NID_LEFT_CLICK", nullptr));
    // The same notification from another control opens nothing.
    Find<HV::LControl>(u"viewDevice/labelProductName")
        ->Distribute(HV::LNotification::Create(u"NID_LEFT_CLICK", nullptr));
    // Exactly one start, with the support text from the strings document; the label's click added
    // none.
    EXPECT_EQ(velmora::platform::ProgramStarts(),
              (std::vector<velmora::platform::ProgramStart>{
                  {"open", "https://support.example/velmora", "", SW_SHOWNORMAL}}));
}

TEST_F(DeviceViewTest, AMissingPartLeavesTheViewWithoutTheRest)
{
    // Without the product label the search ends there: no indicator and no
    // version label is taken, the support click is not offered.
    engine_test::LoadRegistry(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}]\n"
        "\"ProductCode\"=\"{P-1}\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{P-1}]\n"
        "\"DisplayVersion\"=\"2.1.0\"\n");
    // The layout has no labelProductName, so the view stops looking at that point.
    const std::string parts = Part("ControlPanel.Panel.DriverStandardProperties", "panelDriverStandardProperties") +
                              Part("Framework.Button", "buttonStreamingStatus") +
                              Part("Framework.Button", "buttonHardwareAttachedState") +
                              Part("Framework.Label", "labelVersionNumber") + Part("Framework.Button", "buttonSupport");
    ASSERT_GE(Open(PanelSkins(parts)), 0);
    IdlePass();
    // Not taken by the view, the streaming button keeps its defaults: enabled and without text.
    EXPECT_TRUE(Find<HV::LControl>(u"viewDevice/buttonStreamingStatus")->IsEnabled(false));
    EXPECT_EQ(Narrow(Find<HV::LControl>(u"viewDevice/buttonStreamingStatus")->GetText()), "");
    // Id -2 carries the attached state; the attached button, not taken, stays empty.
    PostFromEngine(-2, HV::MakeBoolValue(true));
    EXPECT_EQ(Narrow(Find<HV::LControl>(u"viewDevice/buttonHardwareAttachedState")->GetText()), "");
    // The panel was found first and still hears the attached state.
    EXPECT_EQ(Panel()->attached_, (std::vector<bool>{true}));
    velmora::platform::ClearWin32Records();
    Find<HV::LButton>(u"viewDevice/buttonSupport")->Distribute(HV::LNotification::Create(u"NID_LEFT_CLICK", nullptr));
    // No start is recorded, and the version label keeps "N/A" although the registry holds a
    // version.
    EXPECT_TRUE(velmora::platform::ProgramStarts().empty());
    EXPECT_EQ(Narrow(Find<HV::LLabel>(u"viewDevice/labelVersionNumber")->GetText()), "N/A");
}

} // namespace
} // namespace velmora::test

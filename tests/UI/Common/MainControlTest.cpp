// The main control: the engine's records reach the views that own them, a
// view's change goes to the device unless it is the record being shown, and
// a library that cannot reach its driver process ends the panel.
#include "PanelTestSupport.h"

#include "EngineValues.h"
#include "ParamRecords.h"

namespace velmora::test {
namespace {

using MainControlTest = PanelFixture;

std::vector<std::int32_t> IdsOf(const std::vector<std::pair<std::int32_t, HV::Variant>>& received)
{
    std::vector<std::int32_t> ids;
    for (const auto& [id, value] : received)
        ids.push_back(id);
    return ids;
}

void PostList(const HV::ParamValues& list)
{
    HV::GetApplicationNotificationCenter()->PostNotification(
        u"NID_PARAM_MODULE_STATE_CHANGE", HV::ConstRCPtr<HV::LRefCountedObject>(new HV::ParamValuesObject(list)));
}

std::vector<pl::CallRecord> Writes()
{
    return engine_test::CallsOf("QMV_SetParamValue");
}

TEST_F(MainControlTest, RecordsReachTheirViewsInListOrder)
{
    ASSERT_GE(Open(), 0);
    IdlePass();
    // The engine's defaults: the versions are empty, 9 and 10 go to the
    // device view, the rest to the panel.
    const HV::RCPtr<TestPropertiesPanel> panel = Panel();
    EXPECT_EQ(IdsOf(panel->received_), (std::vector<std::int32_t>{2, 3, 4, 5, 6, 7, 8}));
    panel->received_.clear();

    const HV::ParamValue records[] = {
        {4, HV::Variant(), HV::MakeDoubleValue(48000.0)},
        {-8, HV::Variant(), engine_test::Text("device text")},
        {2, HV::Variant(), HV::MakeInt32Value(512)},
        {-244, HV::Variant(), HV::MakeInt32Value(7)},
        {6, HV::Variant(), HV::Variant()},  // empty: ignored
        {8, HV::Variant(), HV::MakeInt32Value(2)},
    };
    HV::ParamValues list;
    ASSERT_EQ(list.Set(records, static_cast<unsigned>(std::size(records))), 0);
    PostList(list);
    app->OnIdle(true);
    EXPECT_EQ(IdsOf(panel->received_), (std::vector<std::int32_t>{4, 2, 8}));
    EXPECT_EQ(panel->received_[0].second.ToDouble(), 48000.0);

    // A list too short to hold a record applies none; a pair applies its one.
    HV::Variant tiny;
    const std::uint8_t bytes[4] = {4, 0, 0, 0};
    tiny.SetTyped(16, bytes, sizeof bytes);
    PostList(HV::ParamValues(tiny));
    PostFromEngine(3, HV::MakeListValue({HV::MakeInt32Value(64), HV::MakeInt32Value(4096), HV::MakeInt32Value(-1)}));
    EXPECT_EQ(IdsOf(panel->received_), (std::vector<std::int32_t>{4, 2, 8, 3}));

    // A record that does not read (two elements) is passed over; the next
    // one still arrives.
    PostList(HV::ParamValues(HV::MakeListValue(
        {HV::MakeListValue({HV::MakeInt32Value(512), HV::MakeInt32Value(2)}),
         HV::MakeValueRecord(5, HV::Variant(), HV::MakeInt32Value(1))})));
    app->OnIdle(true);
    EXPECT_EQ(IdsOf(panel->received_), (std::vector<std::int32_t>{4, 2, 8, 3, 5}));
}

TEST_F(MainControlTest, TheAttachedStateShowsInTheViewAndThePanel)
{
    ASSERT_GE(Open(), 0);
    IdlePass();
    const HV::RCPtr<HV::LControl> indicator = Find<HV::LControl>(u"viewDevice/buttonHardwareAttachedState");
    PostFromEngine(-2, HV::MakeBoolValue(true));
    EXPECT_EQ(Narrow(indicator->GetText()), "Hardware is Attached");
    EXPECT_EQ(indicator->GetValue(), 1.0);
    PostFromEngine(-2, HV::MakeBoolValue(false));
    EXPECT_EQ(Narrow(indicator->GetText()), "Hardware is not Attached");
    EXPECT_EQ(indicator->GetValue(), 0.0);
    EXPECT_EQ(Panel()->attached_, (std::vector<bool>{true, false}));
    // A known state asks nothing more.
    EXPECT_TRUE(velmora::platform::MessageBoxCalls().empty());
    app->OnIdle(true);
    EXPECT_FALSE(app->IsExiting());
}

TEST_F(MainControlTest, AnUnknownAttachedStateEndsThePanelOnlyWhenTheDriverProcessCannotBeReached)
{
    struct Case {
        const char* what;
        bool library;
        bool ends;
    };
    const Case cases[] = {
        {"library reaches its process", true, false},
        {"library missing", false, true},
    };
    // The view's own table names the box; the application's gives the text.
    const std::string strings =
        PanelStrings().substr(0, PanelStrings().rfind("</Halvard")) +
        StringTable("Tandrel|mainControl", {{"HARDWARE_CONFIG_ERROR_TITLE", "Fault"}}) +
        "</Halvard_StringTable_Definitions>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.library)
            InstallLibrary();
        else
            RemoveLibrary();
        ASSERT_GE(Open(PanelSkins(), strings), 0);
        IdlePass();
        velmora::platform::ClearMessageBoxCalls();
        PostFromEngine(-2, HV::Variant());
        const std::vector<velmora::platform::MessageBoxCall> expected = {
            {nullptr, u"The Driver Interface process was not found.", u"Fault", 0x10}};
        EXPECT_EQ(velmora::platform::MessageBoxCalls(),
                  c.ends ? expected : std::vector<velmora::platform::MessageBoxCall>{});
        EXPECT_EQ(Panel()->attached_.back(), false);
        // The exit request waits for the next idle pass.
        EXPECT_FALSE(app->IsExiting());
        app->OnIdle(true);
        EXPECT_EQ(app->IsExiting(), c.ends);
        Close();
        RestoreLibrary();
        pl::ResetLibrary();
        velmora::platform::ResetRegistryForTests();
    }
}

TEST_F(MainControlTest, TheRecordBeingShownIsNotWrittenBackButOtherChangesAre)
{
    InstallLibrary();
    ASSERT_GE(Open(), 0);
    IdlePass();
    // A view answering the device's rate by changing its controls reports
    // the rate and, with it, a buffer size.
    const HV::RCPtr<TestPropertiesPanel> panel = Panel();
    panel->onValue = [](TestPropertiesPanel& self, const HV::ParamDescriptor& descriptor, const HV::Variant& value) {
        if (descriptor.ID != 4)
            return;
        self.Root().SendParamValue(HV::ParamDescriptor(4, HV::Variant()), value);
        self.Root().SendParamValue(HV::ParamDescriptor(2, HV::Variant()), HV::MakeInt32Value(512));
    };
    pl::ClearCallLog();
    pl::SetDeviceParam(engine_test::kDeviceKey, 4, HV::MakeDoubleValue(48000.0));
    IdlePass();
    ASSERT_EQ(IdsOf(panel->received_).back(), 4);
    std::vector<pl::CallRecord> writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].id, 2);
    EXPECT_EQ(writes[0].value.ToInt32(), 512);

    // Outside a record the same write goes to the device.
    panel->onValue = nullptr;
    pl::ClearCallLog();
    panel->Root().SendParamValue(HV::ParamDescriptor(4, HV::Variant()), HV::MakeDoubleValue(96000.0));
    writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].id, 4);
    EXPECT_EQ(writes[0].value.GetType(), 9u);
    EXPECT_EQ(writes[0].value.ToDouble(), 96000.0);
    EXPECT_EQ(writes[0].key, engine_test::kDeviceKey);
}

TEST_F(MainControlTest, ADeviceUnpluggedAndPluggedBackShowsInTheAttachedStateAndNothingIsWritten)
{
    InstallLibrary();
    pl::ClearCallLog();
    ASSERT_GE(Open(), 0);
    IdlePass();
    IdlePass();
    const HV::RCPtr<HV::LControl> indicator = Find<HV::LControl>(u"viewDevice/buttonHardwareAttachedState");
    EXPECT_EQ(Narrow(indicator->GetText()), "Hardware is Attached");
    const HV::RCPtr<TestPropertiesPanel> panel = Panel();
    panel->attached_.clear();
    panel->received_.clear();

    pl::UnplugDevice(engine_test::kDeviceKey);
    IdlePass();
    EXPECT_EQ(Narrow(indicator->GetText()), "Hardware is not Attached");
    EXPECT_EQ(panel->attached_, (std::vector<bool>{false}));

    pl::PlugDevice(engine_test::Device(engine_test::kDeviceKey));
    pl::SetDeviceParam(engine_test::kDeviceKey, 4, HV::MakeDoubleValue(48000.0));
    IdlePass();
    IdlePass();
    EXPECT_EQ(Narrow(indicator->GetText()), "Hardware is Attached");
    EXPECT_EQ(panel->attached_.back(), true);
    ASSERT_FALSE(panel->received_.empty());
    EXPECT_EQ(panel->received_.back().first, 4);
    EXPECT_EQ(panel->received_.back().second.ToDouble(), 48000.0);
    // Showing what the device reports never writes to it.
    EXPECT_TRUE(Writes().empty());
}

TEST_F(MainControlTest, WithoutTheDeviceViewTheControlStaysIdle)
{
    ASSERT_GE(Open(PanelSkins({}, Part("Framework.Label", "labelOther"))), 0);
    IdlePass();
    const HV::RCPtr<HV::LMainControl> main = MainControl();
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->GetDeviceModule());
    EXPECT_FALSE(main->GetModule(4));
    // Not registered for the engine's values: even the fatal case is not
    // acted on.
    velmora::platform::ClearMessageBoxCalls();
    PostFromEngine(-2, HV::Variant());
    EXPECT_TRUE(velmora::platform::MessageBoxCalls().empty());
    EXPECT_TRUE(main->CanExit());
}

} // namespace
} // namespace velmora::test

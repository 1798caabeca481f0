// The shipped panel's one fatal road: the client library cannot reach the
// process that serves its devices (its remote search fails from before the
// start, so the panel's first probe fails and the search stays off), and the
// library reports the device's attached state without a value. The panel
// then shows one error box with the application table's texts and ends.
#include "ShippedPanel.h"

#include "ShellControl.h"

namespace velmora::test {
namespace {

using FatalRoadTest = ShippedPanel;

// One record of the attached state (-2) without a value, as the library
// sends it when it cannot tell.
HV::Variant AttachedStateWithoutValue()
{
    HV::ParamValues batch;
    batch.SetSingle(HV::PSEUDO_PARAM_DEVICE_CONNECTED, HV::Variant(), HV::Variant());
    return batch;
}

TEST_F(FatalRoadTest, AnUnknownAttachedStateWithoutTheDriverProcessShowsOneBoxAndEndsThePanel)
{
    struct Case {
        const char* what;
        bool searchFails;
    };
    for (const Case& c : {Case{"remote search failing", true}, Case{"remote search answering", false}}) {
        SCOPED_TRACE(c.what);
        InstallLibrary();
        if (c.searchFails)
            pl::InjectFault("QMV_FindRemoteDevices", -1, 0);
        ASSERT_GE(OpenShipped(96), 0);
        IdlePass();
        velmora::platform::ClearMessageBoxCalls();
        pl::InjectBatch(engine_test::kDeviceKey, AttachedStateWithoutValue());
        IdlePass();
        std::vector<velmora::platform::MessageBoxCall> expected;
        if (c.searchFails)
            expected.push_back({nullptr,
                                u"This control panel must exit because the Driver Interface process was not found. "
                                u"If this error persists, you may need to reinstall the driver package.",
                                u"Error", 0x10 /* MB_ICONERROR */});
        EXPECT_EQ(velmora::platform::MessageBoxCalls(), expected);
        // The exit request is taken at the next idle pass.
        app->OnIdle(true);
        EXPECT_EQ(app->IsExiting(), c.searchFails);
        Close();
        pl::ResetLibrary();
        velmora::platform::ResetRegistryForTests();
    }
}

} // namespace
} // namespace velmora::test

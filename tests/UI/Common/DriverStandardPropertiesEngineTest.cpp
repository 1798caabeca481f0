// The driver standard properties panel reading the engine over the stand-in
// client library and its simulated device: the clock status at start and
// the latencies.
#include "EngineTestSupport.h"
#include "PanelDocuments.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

namespace pl = velmora::paramlib;

class DriverStandardPropertiesEngineTest : public PropertiesFixture
{
protected:
    void SetUp() override
    {
        velmora::platform::ResetRegistryForTests();
        engine_test::LoadRegistry(engine_test::kDriverKeyFixture);
        ASSERT_TRUE(velmora::platform::InstallModuleFile(engine_test::kInstalledLibrary, u"ParamBridge.dll"));
        pl::PlugDevice(engine_test::Device(engine_test::kDeviceKey));
        engine = LRootModuleEngine::Create();
        ASSERT_EQ(engine->Initialize(0), 0);
        SetRootModuleEngine(engine);
        Settle();
    }

    void TearDown() override
    {
        Close();
        SetRootModuleEngine(nullptr);
        engine = nullptr;
        velmora::platform::RunUntilIdle();
        pl::ResetLibrary();
        velmora::platform::RunUntilIdle();
    }

    void Settle()
    {
        ASSERT_TRUE(pl::WaitUntilDelivered(1000));
        velmora::platform::RunUntilIdle();
    }

    std::vector<std::string> Latencies() const
    {
        std::vector<std::string> texts;
        for (const char16_t* name : {u"labelInputLatency", u"labelOutputLatency", u"labelRoundTripLatency"})
            texts.push_back(
                Narrow(As<HV::LLabel>(std::u16string(u"panelDriverStandardProperties/") + name)->GetText()));
        return texts;
    }

    HV::RCPtr<LRootModuleEngine> engine;
};

TEST_F(DriverStandardPropertiesEngineTest, StartShowsTheEnginesClockStatus)
{
    HV::Variant absent;
    absent = 0;
    pl::SetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kClockStatus, absent);
    Settle();
    Open();
    EXPECT_TRUE(As<HV::LLabel>(u"panelDriverStandardProperties/labelClockExternalAbsent")->IsVisible(0));
    EXPECT_FALSE(As<HV::LLabel>(u"panelDriverStandardProperties/labelClockRateMismatch")->IsVisible(0));
}

TEST_F(DriverStandardPropertiesEngineTest, LatenciesAreReadWhileAttached)
{
    Open();
    HV::Variant frames;
    frames = 128;
    pl::SetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kBufferSize, frames);
    Settle();

    properties->SetAttached(true);
    // The simulated device reports no input latency and its buffer as the
    // output latency.
    EXPECT_EQ(Latencies(), (std::vector<std::string>{"0", "128", "128"}));

    // A buffer size from the device reads them again once a rate is known.
    frames = 64;
    pl::SetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kBufferSize, frames);
    Settle();
    Apply(DeviceParamOffset::kBufferSize, 64);
    EXPECT_EQ(Latencies()[1], "128");
    Apply(DeviceParamOffset::kSampleRate, Double(48000.0));
    EXPECT_EQ(Latencies(), (std::vector<std::string>{"0", "64", "64"}));
    // With the rate known a buffer size from the device reads them itself.
    frames = 256;
    pl::SetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kBufferSize, frames);
    Settle();
    Apply(DeviceParamOffset::kBufferSize, 256);
    EXPECT_EQ(Latencies(), (std::vector<std::string>{"0", "256", "256"}));

    // A device that reports its own pair: the round trip is their sum.
    const std::int32_t pair[2] = {32, 48};
    HV::Variant latencies;
    latencies.SetBytes(pair, sizeof pair);
    pl::SetDeviceParam(engine_test::kDeviceKey, HV::PSEUDO_PARAM_LATENCIES, latencies);
    Settle();
    Apply(DeviceParamOffset::kSampleRate, Double(48000.0));
    EXPECT_EQ(Latencies(), (std::vector<std::string>{"32", "48", "80"}));

    pl::InjectFault("QMV_GetParamValue", -1, 0);
    Apply(DeviceParamOffset::kSampleRate, Double(48000.0));
    EXPECT_EQ(Latencies(), (std::vector<std::string>{"0", "0", "0"}));
    pl::ClearFaults();

    properties->SetAttached(false);
    EXPECT_EQ(Latencies(), (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_TRUE(rootModule->writes.empty());
}

} // namespace

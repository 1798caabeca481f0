// The engine on real time with every thread racing: the library's thread
// delivering batches as fast as the device changes, the receive thread
// handing them over, the connection thread with remote discovery on, and the
// user-interface thread writing, posting change requests and draining the
// center. No deadlock, no race, and a clean tear-down.
#include "EngineTestSupport.h"

#include "EngineValues.h"
#include "ThreadTestSupport.h"

#include <atomic>

namespace {

using namespace engine_test;
using HV::ParamDescriptor;
using HV::RCPtr;
using HV::Variant;

TEST(RootModuleEngineConcurrencyTest, DeviceBatchesWritesAndDiscoveryRaceWithoutDeadlock)
{
    velmora::platform::UseRealTime();
    velmora::platform::ResetRegistryForTests();
    LoadRegistry(kDriverKeyFixture);
    ASSERT_TRUE(velmora::platform::InstallModuleFile(kInstalledLibrary, u"ParamBridge.dll"));
    pl::PlugDevice(Device(kDeviceKey));
    pl::PlugDevice(Device("Remote R", true));
    RCPtr<Recorder> recorder(new Recorder());

    RCPtr<LRootModuleEngine> engine = LRootModuleEngine::Create();
    ASSERT_EQ(engine->Initialize(0), 0);
    EXPECT_GE(engine->SetRemoteDiscoveryEnabled(true), 0);

    constexpr int kChanges = 400;
    std::atomic<bool> deviceDone{false};
    HANDLE device = velmora::test::StartThread([&] {
        for (int i = 0; i < kChanges; ++i) {
            pl::SetDeviceParam(kDeviceKey, 2, HV::MakeInt32Value(64 + 32 * (i % 16)));
            pl::SetDeviceParam(kDeviceKey, 9, HV::MakeBoolValue(i % 2 == 0));
            if (i % 100 == 50) {
                pl::UnplugDevice("Remote R");
                pl::PlugDevice(Device("Remote R", true));
            }
        }
        deviceDone = true;
    });
    ASSERT_NE(device, nullptr);

    const RCPtr<HV::LNotificationCenter> center = HV::GetApplicationNotificationCenter();
    std::size_t delivered = 0;
    for (int i = 0; !deviceDone.load() || i < 50; ++i) {
        const Variant rate = HV::MakeDoubleValue(i % 2 == 0 ? 48000.0 : 44100.0);
        engine->SetParamValue(ParamDescriptor(4, Variant()), rate);
        center->PostNotification(u"NID_PARAM_MODULE_CHANGE_REQ",
                                 RCPtr<HV::ParamValuePair>(new HV::ParamValuePair(ParamDescriptor(6, Variant()),
                                                                                  HV::MakeInt32Value(0))));
        Variant value;
        engine->GetParamValue(ParamDescriptor(2, Variant()), value);
        HV::Array<Variant> remote;
        engine->GetRemoteDevices(remote);
        delivered += recorder->Drain().size();
        Sleep(1);
    }
    ASSERT_TRUE(velmora::test::JoinThread(device));
    ASSERT_TRUE(pl::WaitUntilDelivered(60000));
    delivered += recorder->Drain().size();
    EXPECT_GT(delivered, 0u);

    // Once the device is quiet the cache comes to hold its last value (the
    // receive thread may still be handing the last batches over).
    const Variant expected = pl::GetDeviceParam(kDeviceKey, 2);
    Variant last;
    for (int wait = 0; wait < 60000; ++wait) {
        ASSERT_EQ(engine->GetParamValue(ParamDescriptor(2, Variant()), last), 0);
        if (last == expected)
            break;
        Sleep(1);
    }
    EXPECT_TRUE(last == expected);

    engine = nullptr;
    recorder->Drain();
    recorder->UnregisterAll();
    recorder = nullptr;
    HV::LNotificationCenterManager::ReleaseInstance();
    pl::ResetLibrary();
}

} // namespace

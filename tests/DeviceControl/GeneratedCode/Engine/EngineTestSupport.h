// What the engine's tests share: the client library installed where the
// registry says, a simulated device, a recorder of the application center's
// notifications and readers of the library's call log.
#pragma once

#include "ParamRecords.h"
#include "RootModuleEngine.h"
#include "paramlib/ParamBridgeControl.h"

#include "Notification/NotificationCenter.h"
#include "Utilities/Storage/LHolder.h"

#include "PlatformControl.h"
#include "RegistryControl.h"
#include "RegistryHive.h"
#include "platform/Clock.h"
#include "platform/ModuleTable.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace engine_test {

namespace pl = velmora::paramlib;
using namespace std::chrono_literals;

inline const std::string kDeviceKey = "Velmora A";
inline constexpr char16_t kInstalledLibrary[] = u"C:\\Vendor\\Bridge\\ParamBridge.dll";
inline constexpr char16_t kOldLibrary[] = u"C:\\Vendor\\Old\\ParamBridge.dll";

inline constexpr char kDriverKeyFixture[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Brightwell\Audio\Drivers\{de34d962-35a4-4fda-bd01-3c7fdb93d721}]
"SoftwarePath"="C:\\Vendor\\Bridge"
"DeviceInterfaceLib"="ParamBridge.dll"
)";

// Loads a registry fixture where this build's engine reads it: a 32-bit
// process sees HKEY_LOCAL_MACHINE\Software in its own view, so there the
// fixture's Software keys go under WOW6432Node, as a 32-bit installer's would.
inline void LoadRegistry(const char* text)
{
    std::string fixture(text);
    if constexpr (velmora::platform::ProcessRegistryView == velmora::platform::RegistryView::Wow32) {
        const std::string software = "[HKEY_LOCAL_MACHINE\\Software\\";
        for (auto at = fixture.find(software); at != std::string::npos; at = fixture.find(software, at + 1))
            fixture.insert(at + software.size(), "WOW6432Node\\");
    }
    const auto result = velmora::platform::LoadRegistryFixture(fixture);
    ASSERT_TRUE(result.Ok()) << result.line << ": " << result.message;
}

// The library's build without QMV_GetParamRanges stays loaded for the rest
// of the program: the records code linked into it keeps start-up
// allocations that its unloading would report as leaks.
inline void HoldOldLibrary()
{
    static const HMODULE held = LoadLibraryA("ParamBridgeNoRanges.dll");
    ASSERT_NE(held, nullptr);
}

inline HV::Variant Text(const std::string& text)
{
    HV::Variant value;
    value.Set(text.c_str());
    return value;
}

inline velmora::paramlib::SimulatedDeviceConfig Device(const std::string& key, bool remote = false)
{
    velmora::paramlib::SimulatedDeviceConfig device;
    device.key = key;
    device.controlPath = "\\\\?\\usb#" + key;
    device.remote = remote;
    return device;
}

// One delivered notification, decoded.
struct Delivered {
    std::string name;
    HV::ConstRCPtr<HV::LRefCountedObject> payload;

    const HV::ParamValuePair* Pair() const { return dynamic_cast<const HV::ParamValuePair*>(payload.Get()); }
    const HV::ParamValuesObject* Batch() const { return dynamic_cast<const HV::ParamValuesObject*>(payload.Get()); }
    int State() const
    {
        const auto* holder =
            dynamic_cast<const HV::LHolder<LRootModuleEngine::DeviceConnectionState>*>(payload.Get());
        return holder != nullptr ? holder->Get() : -100;
    }
    int Count() const
    {
        const auto* holder = dynamic_cast<const HV::LHolder<unsigned int>*>(payload.Get());
        return holder != nullptr ? static_cast<int>(holder->Get()) : -100;
    }
};

// Listens to the application center for the engine's three notifications.
class Recorder : public HV::LNotificationClient
{
public:
    Recorder()
    {
        const HV::ConstRCPtr<HV::LNotificationDistributor> center(HV::GetApplicationNotificationCenter());
        for (const char16_t* name : {u"NID_PARAM_MODULE_STATE_CHANGE", u"NID_DEVICE_CONNECTION_STATE_CHANGE",
                                     u"NID_REMOTE_DEVICE_LIST_CHANGE"})
            Register(center, name, 0);
    }

    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const HV::RCPtr<HV::LNotification>& notification) override
    {
        const HV::String name = HV::LNotification::GetNotificationName(notification->GetID());
        delivered.push_back({std::string(name.ToNarrow().GetData()), notification->GetPayload()});
        return 0;
    }

    // The idle pass of the user-interface thread: what was posted so far.
    std::vector<Delivered> Drain()
    {
        HV::LNotificationCenterManager::GetInstance()->ProcessAll(true);
        return std::exchange(delivered, {});
    }

    std::vector<Delivered> delivered;
};

inline std::vector<const Delivered*> Named(const std::vector<Delivered>& all, const std::string& name)
{
    std::vector<const Delivered*> result;
    for (const Delivered& d : all)
        if (d.name == name)
            result.push_back(&d);
    return result;
}

// The library calls made on `thread`, in order.
inline std::vector<pl::CallRecord> CallsOn(DWORD thread)
{
    std::vector<pl::CallRecord> calls;
    for (pl::CallRecord& call : pl::CallLog())
        if (call.threadId == thread)
            calls.push_back(std::move(call));
    return calls;
}

inline std::vector<std::string> Entries(const std::vector<pl::CallRecord>& calls)
{
    std::vector<std::string> entries;
    for (const pl::CallRecord& call : calls)
        entries.push_back(call.entry);
    return entries;
}

inline std::vector<pl::CallRecord> CallsOf(const std::string& entry)
{
    std::vector<pl::CallRecord> calls;
    for (pl::CallRecord& call : pl::CallLog())
        if (call.entry == entry)
            calls.push_back(std::move(call));
    return calls;
}

// Virtual time, an empty registry and one device plugged into the stand-in
// library; at the end the library's state goes.
class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        velmora::platform::UseVirtualTime();
        velmora::platform::ResetRegistryForTests();
        pl::PlugDevice(Device(kDeviceKey));
    }

    void TearDown() override
    {
        pl::ResetLibrary();
        velmora::platform::RunUntilIdle();
    }
};

// The stand-in library also installed at the registry's path, and the
// application center recorded; at the end the engine goes, then the center.
class EngineFixture : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        LoadRegistry(kDriverKeyFixture);
        ASSERT_TRUE(velmora::platform::InstallModuleFile(kInstalledLibrary, u"ParamBridge.dll"));
        recorder = new Recorder();
    }

    void TearDown() override
    {
        ReleaseEngine();
        recorder->UnregisterAll();
        recorder = nullptr;
        HV::LNotificationCenterManager::ReleaseInstance();
        DeviceFixture::TearDown();
    }

    void ReleaseEngine()
    {
        engine = nullptr;
        velmora::platform::RunUntilIdle();
    }

    // Initialize (0), then lets the library deliver what the connect asked for.
    void StartEngine()
    {
        engine = LRootModuleEngine::Create();
        ASSERT_EQ(engine->Initialize(0), 0);
        Settle();
    }

    void Settle()
    {
        ASSERT_TRUE(pl::WaitUntilDelivered(1000));
        velmora::platform::RunUntilIdle();
    }

    HV::RCPtr<LRootModuleEngine> engine;
    HV::RCPtr<Recorder> recorder;
};

} // namespace engine_test

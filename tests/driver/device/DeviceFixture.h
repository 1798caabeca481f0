// A device under the emulated Plug and Play host, with stand-ins for the
// objects the device context owns: they write what the context asks of them
// into one trace, so tests can check the order of calls across objects.
#pragma once

#include "../../platform/kernel/support/KernelThreads.h"
#include "DeviceContext.h"
#include "DeviceParts.h"
#include "DriverEntry.h"
#include "KernelTestControl.h"
#include "KsHost.h"
#include "PlatformControl.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <functional>
#include <tuple>
#include <vector>

namespace velmora::test {

// Declared ahead because every fake below keeps a reference to it; the fakes' methods that write
// the trace are defined after FakeParts so they can reach its members.
class FakeParts;

class FakeDevice final : public UsbAudioDevice, public PoolObject {
public:
    explicit FakeDevice(FakeParts& parts, DeviceLink* link) : UsbAudioDevice(link, u""), parts_(parts), link(link) {}
    DeviceCore* GetCore() override { return nullptr; }
    DeviceCore* GetEngineCore() override { return nullptr; }
    // FakeClient::OnSampleRate calls back through the stored listener, so the context must have
    // set it before any rate broadcast reaches a client.
    void SetListener(DeviceListener* newListener) override { listener = newListener; }
    NTSTATUS LoadCallbackDelay(PCM_RESOURCE_LIST) override;
    NTSTATUS Start() override;
    NTSTATUS Stop(StopReason reason) override;
    bool IsReady() override { return ready; }
    bool UsesExternalClock() override { return externalClock; }
    // Copies both entries of rates and returns 2, so the caller's table must hold at least two
    // values.
    ULONG GetRateTable(ULONG* table) override
    {
        std::copy(std::begin(rates), std::end(rates), table);
        return 2;
    }

    FakeParts& parts_;
    DeviceLink* link;
    DeviceListener* listener = nullptr;
    bool ready = false;
    bool externalClock = false;
    ULONG rates[2] = {44100, 48000};
};

class FakeAudioHub final : public AudioHub {
public:
    explicit FakeAudioHub(FakeParts& parts) : parts_(parts) {}
    void SetListener(HubListener* newListener) override { listener = newListener; }
    void GetConfiguration(AudioConfiguration* configuration) override
    {
        *configuration = {};
        configuration->rateCount = 2;
        configuration->rates = rates;
    }
    ULONG SetRateIndex(ULONG* key, ULONG index) override;

    FakeParts& parts_;
    HubListener* listener = nullptr;
    ULONG rates[2] = {44100, 48000};
};

// Reports MIDI ports from parts_.outputPorts and parts_.inputPorts, so a test changes those lists
// to shape the configuration.
class FakeMidiHub final : public MidiHub {
public:
    explicit FakeMidiHub(FakeParts& parts) : MidiHub(nullptr), parts_(parts) {}
    NTSTATUS GetConfiguration(MidiConfiguration* configuration) override;

    FakeParts& parts_;
};

class FakeClient final : public DirectBufferClient {
public:
    FakeClient(FakeParts& parts, PKSFILTER filter) : parts_(parts), filter_(filter) {}
    bool IsActive() override { return active; }
    void OrStatus(ULONG bits) override { status |= bits; }
    void OnSampleRate(ULONG rate) override;

    FakeParts& parts_;
    PKSFILTER filter_;
    bool active = false;
    ULONG status = 0;
    ULONG rate = 0;
};

// The parts factory installed for the driver. It creates the fakes, answers lookups from its maps
// and writes the context's requests into trace in call order. The public fields are settings a
// test changes before acting.
class FakeParts final : public DeviceParts {
public:
    UsbAudioDevice* CreateDevice(DeviceLink* link, const WCHAR* driversKey) override
    {
        // The key is stored before makeObjects is checked, so a test can read it even when
        // creation is refused; with makeObjects false the caller gets null, as if the device could
        // not be made.
        driversKeyGiven = driversKey;
        if (!makeObjects)
            return nullptr;
        device = new FakeDevice(*this, link);
        return device;
    }
    AudioHub* CreateAudioHub(UsbAudioDevice&) override { return hub = new FakeAudioHub(*this); }
    MidiHub* CreateMidiHub(UsbAudioDevice&) override { return new FakeMidiHub(*this); }

    void ApplyEndpoints(DeviceContext& context) override
    {
        trace += "endpoints(";
        // The entry records the caller's IRQL, for example endpoints(0); at passive level, so
        // tests can check where endpoints are applied.
        trace += std::to_string(KeGetCurrentIrql()) + ");";
    }
    NTSTATUS RewriteEndpointFormats(DeviceContext&, ULONG rate) override
    {
        trace += "formats(" + std::to_string(rate) + ");";
        return STATUS_SUCCESS;
    }
    void WritePinNames(DeviceContext&) override { trace += "pinNames;"; }
    void CreateMidiFilterFactory(DeviceContext&, MidiFilterKind kind, LONG output, LONG input) override
    {
        // MIDI factories go to their own list, not the trace, so their order against traced calls
        // is not recorded.
        midiFactories.emplace_back(static_cast<ULONG>(kind), output, input);
    }
    void SignalNotifyEvent(PKSFILTER) override { trace += "notify;"; }
    DirectBufferClient* DirectBufferClientOf(PKSFILTER filter) override
    {
        const auto it = clients.find(filter);
        return it == clients.end() ? nullptr : it->second.get();
    }
    // Only the key's presence counts, so an entry whose value is false still reports an active
    // pin.
    bool HasActivePin(PKSFILTER filter) override { return activeAudioFilters.count(filter) != 0; }
    ULONG CurrentSampleRate() override { return sampleRate; }

    bool makeObjects = true;
    std::u16string driversKeyGiven;
    FakeDevice* device = nullptr;
    FakeAudioHub* hub = nullptr;
    std::string trace;
    NTSTATUS startStatus = STATUS_SUCCESS;
    // FakeMidiHub hands out pointers into these vectors, so changing them after a configuration
    // was read can leave those pointers stale.
    std::vector<LONG> outputPorts{1, 2};
    std::vector<LONG> inputPorts{1, 2};
    std::vector<std::tuple<ULONG, LONG, LONG>> midiFactories;
    std::map<PKSFILTER, std::unique_ptr<FakeClient>> clients;
    std::map<PKSFILTER, bool> activeAudioFilters;
    ULONG sampleRate = 0;
};

inline NTSTATUS FakeDevice::LoadCallbackDelay(PCM_RESOURCE_LIST)
{
    parts_.trace += "loadDelay;";
    return STATUS_SUCCESS;
}

inline NTSTATUS FakeDevice::Start()
{
    parts_.trace += "start;";
    // A failing startStatus leaves the device not ready, and Start returns that same status to the
    // caller.
    ready = NT_SUCCESS(parts_.startStatus);
    return parts_.startStatus;
}

inline NTSTATUS FakeDevice::Stop(StopReason reason)
{
    parts_.trace += "stop(" + std::to_string(static_cast<ULONG>(reason)) + ");";
    ready = false;
    return STATUS_SUCCESS;
}

inline ULONG FakeAudioHub::SetRateIndex(ULONG* key, ULONG index)
{
    // Traces the index, sets *key to 1 and returns the rate at that index: index 1 writes
    // rateIndex(1); and gives 48000.
    parts_.trace += "rateIndex(" + std::to_string(index) + ");";
    *key = 1;
    return rates[index];
}

inline NTSTATUS FakeMidiHub::GetConfiguration(MidiConfiguration* configuration)
{
    *configuration = {};
    configuration->outputPortCount = static_cast<ULONG>(parts_.outputPorts.size());
    configuration->outputPortNumbers = parts_.outputPorts.data();
    configuration->inputPortCount = static_cast<ULONG>(parts_.inputPorts.size());
    configuration->inputPortNumbers = parts_.inputPorts.data();
    return STATUS_SUCCESS;
}

inline void FakeClient::OnSampleRate(ULONG newRate)
{
    // Needs a device made by CreateDevice whose listener is set, since the call goes through
    // parts_.device with no check.
    rate = newRate;
    // A client whose buffer size no longer fits raises the device event
    // itself, from inside the broadcast.
    parts_.device->listener->OnStatusChanged();
}

// The hardware id the bus driver reports for the simulated device.
inline constexpr char16_t kHardwareId[] = u"USB\\VID_1D6B&PID_0A31&REV_0102\0USB\\VID_1D6B&PID_0A31\0";

// Fixture that installs FakeParts and a physical device with a hardware id, and loads the driver
// on demand. It closes any control filters it opened before the host goes away.
class DeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::UseVirtualTime();
        InstallDeviceParts(&parts);
        physical = kernel::CreatePhysicalDevice();
        // sizeof covers the whole array, including the terminator after the last string, so the
        // full multi-string is stored.
        kernel::SetDeviceProperty(physical, DevicePropertyHardwareID, kHardwareId, sizeof kHardwareId);
    }

    void TearDown() override
    {
        // device is null before AddDevice and after RemoveDevice; by then the filters are already
        // closed and the context is gone.
        if (device != nullptr)
            CloseControlFilters();
        host.reset();
        kernel::DeletePhysicalDevice(physical);
        InstallDeviceParts(nullptr);
    }

    // Loads the driver and adds the device.
    void AddDevice()
    {
        host = std::make_unique<kernel::DriverHost>(&DriverEntry);
        ASSERT_EQ(host->EntryStatus(), STATUS_SUCCESS);
        NTSTATUS status;
        device = host->AddDevice(physical, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        context = static_cast<DeviceContext*>(device->Context);
    }

    void AddAndStart()
    {
        AddDevice();
        ASSERT_EQ(host->Start(device), STATUS_SUCCESS);
        parts.trace.clear();
    }

    // Opens a control filter the way the control filter's create does.
    PKSFILTER OpenControlFilter(bool withClient = false)
    {
        PKSFILTER filter = kernel::OpenFilter(KsDeviceGetFirstChildFilterFactory(device), nullptr);
        context->FilterOpened();
        context->AddControlFilter(filter);
        if (withClient)
            parts.clients[filter] = std::make_unique<FakeClient>(parts, filter);
        controlFilters.push_back(filter);
        return filter;
    }

    // Closes the filters and removes the device; the host deletes it.
    void RemoveDevice()
    {
        // Filters close first because Remove deletes the device, and CloseControlFilters still
        // needs the context.
        CloseControlFilters();
        host->Remove(device);
        device = nullptr;
        context = nullptr;
    }

    void CloseControlFilters()
    {
        for (PKSFILTER filter : controlFilters) {
            // Each filter leaves the context's list and its open count before the filter object is
            // closed.
            context->RemoveControlFilter(filter);
            context->FilterClosed();
            kernel::CloseFilter(filter);
        }
        controlFilters.clear();
    }

    FakeParts parts;
    PDEVICE_OBJECT physical = nullptr;
    std::unique_ptr<kernel::DriverHost> host;
    PKSDEVICE device = nullptr;
    DeviceContext* context = nullptr;
    std::vector<PKSFILTER> controlFilters;
};

} // namespace velmora::test

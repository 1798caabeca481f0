// The driver's USB layers over the simulated product device, with stand-ins
// for the engines and the streaming side that record what the device core
// asks of them.
#pragma once

#include "../../platform/kernel/support/KernelThreads.h"
#include "DeviceContext.h"
#include "DeviceCore.h"
#include "DeviceParts.h"
#include "DriverEntry.h"
#include "KernelTestControl.h"
#include "KsHost.h"
#include "PlatformControl.h"
#include "UsbAudioDevice.h"
#include "usbdevice/BusPort.h"
#include "usbdevice/SimulatedDevice.h"
#include "platform/Text.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

using usbdevice::BuildProductDescription;
using usbdevice::DeviceDescription;
using usbdevice::ProductOptions;
using usbdevice::SimulatedDevice;

// Creates every missing component of an absolute kernel registry path.
inline void CreateKeyPath(const std::u16string& whole)
{
    // Walks every prefix that ends before a backslash, then the whole path. For
    // "\Registry\Machine\Software\X" it visits "\Registry" (9 chars) and "\Registry\Machine" (17
    // chars), which are skipped, then creates "\Registry\Machine\Software" and finally the whole
    // path. The loop ends once find returns npos.
    for (std::size_t at = 0; at != std::u16string::npos;) {
        const std::size_t next = whole.find(u'\\', at + 1);
        const std::u16string walk = whole.substr(0, next);
        // The position must advance before the skip below, or the continue would search from the
        // same place forever.
        at = next;
        // Prefixes no longer than the machine root are never created; creation starts with the
        // first component below it.
        if (walk.size() <= std::char_traits<char16_t>::length(u"\\Registry\\Machine"))
            continue;
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, walk.c_str());
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        HANDLE key = nullptr;
        // On failure the assertion returns from this function at once, and the message names the
        // prefix that failed. ZwCreateKey opens keys that already exist, so repeated paths are
        // harmless.
        ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr), STATUS_SUCCESS)
            << platform::Utf16ToUtf8(walk);
        ZwClose(key);
    }
}

// Keeps fake calls as text in the order they were made. Has only checks that a call is present; it
// does not check order or count.
struct Trace {
    std::vector<std::string> calls;
    void Add(std::string call) { calls.push_back(std::move(call)); }
    bool Has(const std::string& call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

class FakeEngine final : public AudioEngine {
public:
    FakeEngine(Trace& trace, DeviceCore& core) : trace_(trace), core_(core) {}
    void GetConfiguration(AudioConfiguration* configuration) override { *configuration = configuration_; }
    LONG ApplyConfiguration(const AudioConfiguration& configuration, ULONG rateIndex) override
    {
        trace_.Add("engine.apply(" + std::to_string(configuration.outputChannelCount) + ")");
        // A negative applyResult refuses the configuration: nothing is stored and the core is not
        // told, but the call is still traced.
        if (applyResult >= 0) {
            configuration_ = configuration;
            // An out-of-range rate index leaves the previous index in place.
            if (rateIndex < configuration.rateCount)
                rateIndex_ = rateIndex;
            core_.ApplyAudioConfiguration(configuration_);
        }
        const LONG result = applyResult;
        // A result of -3 is returned once. The field then resets to 0, so the next apply is taken.
        if (applyResult == -3)
            applyResult = 0; // the empty configuration that follows is taken
        return result;
    }
    ULONG GetRateState(ULONG* configurationId) override
    {
        *configurationId = rateStateKey != 0 ? rateStateKey : configuration_.configurationId;
        return rateIndex_;
    }
    ULONG GetCurrentRate(ULONG* configurationId, ULONG* rateIndex) override
    {
        *configurationId = configuration_.configurationId;
        *rateIndex = rateIndex_;
        // An index outside the configuration's rates reads as rate 0 instead of indexing past the
        // table.
        return rateIndex_ < configuration_.rateCount ? configuration_.rates[rateIndex_] : 0;
    }
    ULONG SwitchRate(ULONG*, ULONG rateIndex) override
    {
        trace_.Add("engine.switchRate(" + std::to_string(rateIndex) + ")");
        // Unlike ApplyConfiguration, this stores the index without a range check; an out-of-range
        // index then reports rate 0.
        rateIndex_ = rateIndex;
        return rateIndex_ < configuration_.rateCount ? configuration_.rates[rateIndex_] : 0;
    }
    void SetSettlingTime(ULONG milliseconds) override { settlingTime = milliseconds; }
    bool IsListenerRunning() override { return listenerRunning; }
    void PrepareStart(bool restart) override { trace_.Add(restart ? "engine.prepare(restart)" : "engine.prepare"); }
    void Stop(bool keep) override { trace_.Add(keep ? "engine.stop(keep)" : "engine.stop"); }
    LONG ProcessPeriod(ULONG startFrame, PVOID buffers, ULONG, ULONG flags, ULONG, ULONG lateness) override
    {
        // Each call is kept in order so tests can check start frames, flags and lateness per
        // period.
        periods.push_back({startFrame, buffers, flags, lateness});
        return processResult;
    }
    void OnFill(ULONG, ULONG, ULONG, PUCHAR*, bool, LONG, ULONG) override {}
    void OnPlaybackDone(ULONG, ULONG, ULONG, PUCHAR) override {}
    void CountGroups(const AudioConfiguration& configuration, ULONG* inputGroups, ULONG* outputGroups) override
    {
        *inputGroups = configuration.inputStreamCount;
        *outputGroups = 0;
    }
    LONG GetGains(ULONG row, ULONG firstColumn, ULONG count, LONGLONG* gains) override
    {
        // Each gain packs the row above bit 8 and the column below it. Row 2, first column 3,
        // count 2 gives 0x203 and 0x204.
        for (ULONG c = 0; c < count; ++c)
            gains[c] = static_cast<LONGLONG>(row) << 8 | (firstColumn + c);
        gainRows.push_back(row);
        return 0;
    }
    LONG SetGains(ULONG row, ULONG, ULONG, const LONGLONG*) override
    {
        gainRows.push_back(row);
        return 0;
    }
    // The two readers fill with different values so a test can tell which one the core used.
    void ReadPeaks1(ULONG* peaks) override { std::fill(peaks, peaks + kPeakMeters, 1u); }
    void ReadPeaks2(ULONG* peaks) override { std::fill(peaks, peaks + kPeakMeters, 2u); }
    bool GetMixerEnable() override { return mixer; }
    LONG SetMixerEnable(bool enable) override
    {
        mixer = enable;
        return 0;
    }

    struct Period {
        ULONG startFrame;
        PVOID buffers;
        ULONG flags;
        ULONG lateness;
    };
    LONG applyResult = 0;
    LONG processResult = 0;
    bool listenerRunning = false;
    // Not 0: the configuration id the rate state reports (a stale one).
    ULONG rateStateKey = 0;
    bool mixer = false;
    ULONG settlingTime = 0;
    std::vector<Period> periods;
    std::vector<ULONG> gainRows;

private:
    Trace& trace_;
    DeviceCore& core_;
    AudioConfiguration configuration_{};
    ULONG rateIndex_ = 0;
};

class FakeMidiPort final : public MidiPort {
public:
    // The base is built with a null first argument and the core; only the core is used by this
    // fake.
    FakeMidiPort(Trace& trace, DeviceCore& core) : MidiPort(nullptr, &core), trace_(trace), core_(core) {}
    void GetConfiguration(MidiConfiguration* configuration) override { *configuration = configuration_; }
    NTSTATUS ApplyConfiguration(const MidiConfiguration& configuration) override
    {
        // A change is refused while the core streams. Otherwise the configuration is stored before
        // the core applies it, so it is kept even if the core's result is a failure.
        if (core_.IsStreaming())
            return E_FAIL;
        configuration_ = configuration;
        return core_.ApplyMidiConfiguration(configuration);
    }
    void PurgeSysEx() override { trace_.Add("midi.purge"); }

private:
    Trace& trace_;
    DeviceCore& core_;
    MidiConfiguration configuration_{};
};

class FakeMidiTransfers final : public MidiTransfers, public PoolObject {
public:
    // Only traces; nothing is started or stopped.
    explicit FakeMidiTransfers(Trace& trace) : trace_(trace) {}
    NTSTATUS Start() override
    {
        trace_.Add("midi.start");
        return STATUS_SUCCESS;
    }
    void Stop() override { trace_.Add("midi.stop"); }
    void RebuildBudgets(const MidiConfiguration&) override { trace_.Add("midi.budgets"); }

private:
    Trace& trace_;
};

// Streams the way the isochronous side does as far as the control pipe sees
// it: the configured alternate settings while it runs, 0 when it stops.
class FakeStreaming final : public IsochronousStreaming, public PoolObject {
public:
    FakeStreaming(Trace& trace, UsbTransport& transport) : trace_(trace), transport_(transport) {}
    NTSTATUS SetCallbacksAndStart(const StreamCallbacks& given, ULONG primingTarget, ULONG urbSamples) override
    {
        trace_.Add("stream.start(" + std::to_string(primingTarget) + "," + std::to_string(urbSamples) + ")");
        callbacks = given;
        // Starting selects the configured alternate settings, and the streaming flag follows the
        // status, so a failed selection leaves the fake stopped.
        const NTSTATUS status = transport_.SelectAlternateSettings(true);
        streaming = NT_SUCCESS(status);
        return status;
    }
    NTSTATUS StopStreaming() override
    {
        // A stop while stopped sends nothing and traces nothing, so repeated stops log
        // "stream.stop" once.
        if (!streaming)
            return STATUS_SUCCESS;
        trace_.Add("stream.stop");
        streaming = false;
        return transport_.SelectAlternateSettings(false);
    }
    bool IsStreaming() override { return streaming; }
    // A fixed counter, so any value the core derives from it is predictable.
    ULONGLONG GetSampleCounter() override { return 1234; }
    ULONGLONG LastMasterCompletion() override { return 0; }

    StreamCallbacks callbacks{};
    bool streaming = false;

private:
    Trace& trace_;
    UsbTransport& transport_;
};

class FakeComponents final : public CoreComponents {
public:
    // Each factory returns a new object and keeps a plain pointer to the latest one so tests can
    // reach it. The pointer does not own the object.
    AudioEngine* CreateAudioEngine(DeviceCore& core) override { return engine = new FakeEngine(trace, core); }
    MidiPort* CreateMidiPort(DeviceCore& core) override { return midi = new FakeMidiPort(trace, core); }
    // The MIDI transfers object is not kept; its calls show up only in the trace.
    MidiTransfers* CreateMidiTransfers(DeviceCore&) override { return new FakeMidiTransfers(trace); }
    IsochronousStreaming* CreateStreaming(UsbTransport& transport) override
    {
        return streaming = new FakeStreaming(trace, transport);
    }

    Trace trace;
    FakeEngine* engine = nullptr;
    FakeMidiPort* midi = nullptr;
    FakeStreaming* streaming = nullptr;
};

// A simulated device plugged into the emulated bus.
struct PluggedDevice {
    // device is declared before physical, so it is fully built before CreateUsbPhysicalDevice
    // receives it.
    explicit PluggedDevice(DeviceDescription description)
        : device(std::move(description)), physical(usbdevice::CreateUsbPhysicalDevice(device))
    {
    }
    // The physical object is deleted in the body, before the device member it was made from is
    // destroyed.
    ~PluggedDevice() { usbdevice::DeleteUsbPhysicalDevice(physical); }

    std::vector<std::string> Texts(std::vector<USHORT> functions = {}) const
    {
        return device.RequestTexts(functions);
    }

    SimulatedDevice device;
    PDEVICE_OBJECT physical;
};

// The driver loaded under a Plug and Play host, with a simulated device added
// to it. Fixtures of the whole driver derive from it.
struct HostedDriver {
    // Loads the driver and adds a device built from the description: fatal
    // test failures when either fails (callers wrap it in
    // ASSERT_NO_FATAL_FAILURE).
    void LoadDriverWithDevice(DeviceDescription description)
    {
        // The device is plugged before the host loads, so its physical object exists when
        // AddDevice is called.
        plugged = std::make_unique<PluggedDevice>(std::move(description));
        host = std::make_unique<kernel::DriverHost>(&DriverEntry);
        // A failed assertion returns here, leaving ksDevice and context null.
        ASSERT_EQ(host->EntryStatus(), STATUS_SUCCESS);
        NTSTATUS status;
        ksDevice = host->AddDevice(plugged->physical, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        context = static_cast<DeviceContext*>(ksDevice->Context);
    }

    std::unique_ptr<PluggedDevice> plugged;
    std::unique_ptr<kernel::DriverHost> host;
    PKSDEVICE ksDevice = nullptr;
    DeviceContext* context = nullptr;
};

// The transport alone, over a device link of its own.
class TransportTest : public testing::Test {
protected:
    void SetUp() override { platform::UseVirtualTime(); }
    // The transport goes first because it still refers to the plugged device's physical object
    // through the link.
    void TearDown() override
    {
        transport.reset();
        plugged.reset();
    }

    void Plug(DeviceDescription description = BuildProductDescription())
    {
        // The old transport is dropped before the device it talks to is replaced.
        transport.reset();
        plugged = std::make_unique<PluggedDevice>(std::move(description));
        // Both pointers name the simulated physical object, so the transport's requests reach the
        // device directly.
        ksDevice.NextDeviceObject = plugged->physical;
        ksDevice.PhysicalDeviceObject = plugged->physical;
        link.ksDevice = &ksDevice;
        // The link is reused across plugs, so its remove lock is set up again for each new
        // transport.
        IoInitializeRemoveLock(&link.removeLock, 0, 0, 0);
        transport.reset(new UsbTransport(&link));
    }

    // The product's streaming interface 1 uses alternate setting 1. Tests with inputs also set
    // entry 2.
    static TransportParameters ProductParameters()
    {
        TransportParameters parameters{};
        parameters.reserved1 = 16;
        parameters.alternateSettings[1] = 1;
        return parameters;
    }

    SimulatedDevice& Device() { return plugged->device; }

    KSDEVICE ksDevice{};
    DeviceLink link{};
    std::unique_ptr<PluggedDevice> plugged;
    std::unique_ptr<UsbTransport> transport;
};

// The whole driver under the Plug and Play host over the simulated device.
class UsbDeviceTest : public testing::Test, protected HostedDriver {
protected:
    void SetUp() override
    {
        platform::UseVirtualTime();
        // The fakes must be installed before any device is added, so the core builds its engine,
        // MIDI and streaming parts from them.
        InstallCoreComponents(&components);
    }

    void TearDown() override
    {
        // The host goes before the plugged device, and the fakes are uninstalled only after both
        // are gone.
        host.reset();
        plugged.reset();
        InstallCoreComponents(nullptr);
    }

    void AddDevice(DeviceDescription description = BuildProductDescription())
    {
        ASSERT_NO_FATAL_FAILURE(LoadDriverWithDevice(std::move(description)));
        // The device comes from the context that AddDevice filled in, and the core from that
        // device.
        device = context->Device();
        ASSERT_NE(device, nullptr);
        core = device->GetCore();
    }

    void AddAndStart(DeviceDescription description = BuildProductDescription())
    {
        AddDevice(std::move(description));
        ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
        // Under virtual time, work the start queued runs only when the clock is driven; this runs
        // it all before the test checks anything.
        platform::RunUntilIdle();
    }

    SimulatedDevice& Device() { return plugged->device; }
    // Valid only after the core has created its engine, that is after AddDevice.
    FakeEngine& Engine() { return *components.engine; }

    // The driver's key, as the installer leaves it.
    static void InstallDriversKey(const WCHAR* path) { CreateKeyPath(path); }

    FakeComponents components;
    UsbAudioDevice* device = nullptr;
    DeviceCore* core = nullptr;
};

} // namespace velmora::test

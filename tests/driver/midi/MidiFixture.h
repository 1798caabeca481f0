// The product under the Plug and Play host with the real MIDI engine, hub and
// transfers over the simulated device's bulk MIDI endpoints; the audio side
// is the USB tests' stand-ins. Test clients stand where the MIDI pins sit.
#pragma once

#include "../usb/UsbFixture.h"

#include "MidiHub.h"
#include "UsbMidiTransfers.h"

#include <chrono>
#include <cstring>

namespace velmora::test {

using Bytes = std::vector<UCHAR>;
using namespace std::chrono_literals;

// Factory for the core components the fixture installs in SetUp and removes in TearDown. The
// driver's core calls these two methods to get its audio engine and isochronous streaming, and
// both get the fakes built on the one trace member, so the MIDI tests run with the real MIDI path
// and a faked audio side.
class MidiComponents final : public CoreComponents {
public:
    AudioEngine* CreateAudioEngine(DeviceCore& core) override { return new FakeEngine(trace, core); }
    IsochronousStreaming* CreateStreaming(UsbTransport& transport) override
    {
        return new FakeStreaming(trace, transport);
    }
    Trace trace;
};

// A render pin's side of the hub: records the buffers handed back.
struct TestRenderOwner final : MidiRenderCallback {
    // Records each handed-back pointer in order; tests compare it with the addresses of their
    // static arrays, so a buffer handed back twice or out of order shows up as a mismatch.
    void OnBufferFree(MidiRenderClient*, const UCHAR* buffer) override { freed.push_back(buffer); }
    // Records the key, then reads the hub's current configuration and gives it to the client
    // through SetKey, all inside the callback.
    void OnFormatChange(MidiRenderClient* client, ULONG key) override
    {
        formatChanges.push_back(key);
        MidiConfiguration configuration{};
        client->Hub()->GetConfiguration(&configuration);
        client->SetKey(configuration);
    }
    std::vector<const UCHAR*> freed;
    std::vector<ULONG> formatChanges;
};

// A capture pin's side: takes events while `take` holds, else has them queued.
struct TestCaptureOwner final : MidiCaptureCallback {
    // time is the stamp the hub gives; deliveredAt is the virtual time when OnEvent ran, which the
    // input test uses to check the stamp's offset.
    struct Event {
        ULONGLONG time;
        Bytes bytes;
        bool isShort;
        ULONGLONG deliveredAt;
    };
    // Returns 1 to refuse the event while take is false (the hub then queues it) and 0 once it is
    // copied; the bytes are copied because only the pointer is passed in.
    LONG OnEvent(MidiCaptureClient*, ULONGLONG time, const UCHAR* data, ULONG count, bool isShort) override
    {
        if (!take)
            return 1;
        events.push_back({time, Bytes(data, data + count), isShort, CurrentTime100ns()});
        return 0;
    }
    // Counts notifications; the queue test expects one for a whole burst.
    void OnEventsPending(MidiCaptureClient*) override { ++pending; }
    void OnFormatChange(MidiCaptureClient*, ULONG) override {}
    bool take = true;
    std::vector<Event> events;
    int pending = 0;
};

class MidiTest : public testing::Test, protected HostedDriver {
protected:
    void SetUp() override
    {
        platform::UseVirtualTime();
        InstallCoreComponents(&components);
    }

    void TearDown() override
    {
        // hub is null when AddAndStart never ran, or when a test cleared it after removing the
        // device itself; then there are no clients to remove.
        if (hub != nullptr) {
            for (MidiRenderClient* client : renders)
                hub->RemoveRenderClient(client);
            for (MidiCaptureClient* client : captures)
                hub->RemoveCaptureClient(client);
        }
        // Lets the work that the removals queued finish before the host and the plugged device are
        // destroyed, in that order.
        platform::RunUntilIdle();
        host.reset();
        plugged.reset();
        InstallCoreComponents(nullptr);
    }

    // A fatal failure inside ends only this helper, so the test must check for it itself.
    void AddAndStart(DeviceDescription description = BuildProductDescription())
    {
        ASSERT_NO_FATAL_FAILURE(LoadDriverWithDevice(std::move(description)));
        device = context->Device();
        ASSERT_NE(device, nullptr);
        core = device->GetCore();
        hub = context->Midi();
        ASSERT_NE(hub, nullptr);
        ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
        platform::RunUntilIdle();
    }

    // Unlike AddCapture this does not activate the client; the client is kept in renders so
    // TearDown removes it.
    MidiRenderClient* AddRender(ULONG port)
    {
        MidiRenderClient* client = hub->AddRenderClient(&renderOwner, port);
        renders.push_back(client);
        return client;
    }

    // Activating the capture client at once is what starts MIDI: two IN transfers and a 1 ms timer
    // resolution.
    MidiCaptureClient* AddCapture(ULONG port)
    {
        MidiCaptureClient* client = hub->AddCaptureClient(&captureOwner, port);
        captures.push_back(client);
        hub->SetCaptureClientActive(client, true);
        return client;
    }

    SimulatedDevice& Device() { return plugged->device; }
    // The whole OUT stream since the device was plugged, as 4-byte USB MIDI packets.
    Bytes SentToDevice() const { return plugged->device.Stream(usbdevice::kMidiOutEndpoint).bytes; }

    MidiComponents components;
    UsbAudioDevice* device = nullptr;
    DeviceCore* core = nullptr;
    MidiHub* hub = nullptr;
    TestRenderOwner renderOwner;
    TestCaptureOwner captureOwner;
    std::vector<MidiRenderClient*> renders;
    std::vector<MidiCaptureClient*> captures;
};

} // namespace velmora::test

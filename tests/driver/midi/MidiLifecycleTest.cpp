#include "MidiFixture.h"

namespace velmora::test {
namespace {

using usbdevice::kMidiInEndpoint;
using usbdevice::kMidiOutEndpoint;

size_t PendingOn(const SimulatedDevice& device, UCHAR endpoint)
{
    size_t pending = 0;
    for (const auto& transfer : device.Transfers())
        pending += transfer.endpoint == endpoint && !transfer.completed;
    return pending;
}

// MIDI runs while a client is active: two input transfers wait on the IN
// endpoint and the timer resolution is 1 ms. It follows the device through
// a stop and a start, and stops by itself once no client is active.
TEST_F(MidiTest, MidiRunsWithItsClientsAndFollowsTheDevice)
{
    AddAndStart();
    EXPECT_EQ(core->MidiState(), 1u);
    EXPECT_EQ(PendingOn(Device(), kMidiInEndpoint), 0u);
    MidiCaptureClient* client = AddCapture(0);
    EXPECT_EQ(core->MidiState(), 3u);
    EXPECT_EQ(PendingOn(Device(), kMidiInEndpoint), 2u);
    EXPECT_EQ(kernel::CurrentTimerResolution(), 10000u);

    host->Stop(ksDevice);
    EXPECT_EQ(PendingOn(Device(), kMidiInEndpoint), 0u);
    EXPECT_NE(kernel::CurrentTimerResolution(), 10000u);
    EXPECT_EQ(core->MidiState(), 3u) << "kept for the next start";
    ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
    platform::RunUntilIdle();
    EXPECT_EQ(PendingOn(Device(), kMidiInEndpoint), 2u);
    Device().InjectBulkIn(kMidiInEndpoint, {0x09, 0x90, 0x3C, 0x40});
    platform::RunFor(3ms);
    EXPECT_EQ(captureOwner.events.size(), 1u);

    hub->SetCaptureClientActive(client, false);
    platform::RunFor(3ms);
    EXPECT_EQ(core->MidiState(), 1u) << "the scheduler found no active client";
    EXPECT_EQ(PendingOn(Device(), kMidiInEndpoint), 0u);
    EXPECT_NE(kernel::CurrentTimerResolution(), 10000u);
}

// Deactivating a render client drops its queued messages that are not yet
// formed, and hands back the buffers of its system-exclusive data.
TEST_F(MidiTest, DeactivationDropsTheClientsUnsentData)
{
    AddAndStart();
    AddCapture(0); // keeps MIDI running
    MidiRenderClient* client = AddRender(0);
    static const UCHAR sysEx[] = {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7};
    static const UCHAR late[] = {0x90, 0x3C, 0x40};
    const ULONGLONG later = CurrentTime100ns() + 1000000;
    EXPECT_EQ(client->Submit(later, sysEx, sizeof sysEx), 1);
    EXPECT_EQ(client->Submit(later, late, sizeof late), 0);
    static const UCHAR unfinished[] = {0xF0, 0x05};
    EXPECT_EQ(client->Submit(later, unfinished, sizeof unfinished), 1);
    EXPECT_EQ(hub->DeactivateRenderClient(client), 0);
    EXPECT_EQ(hub->DeactivateRenderClient(client), 1);
    EXPECT_EQ(renderOwner.freed, (std::vector<const UCHAR*>{sysEx, unfinished}));
    platform::RunFor(110ms);
    EXPECT_EQ(SentToDevice(), (Bytes{0x09, 0x90, 0x3C, 0x40})) << "a formed message stays queued";
    // The unfinished message is gone: data bytes no longer continue it.
    static const UCHAR data[] = {0x3C, 0x00};
    EXPECT_EQ(client->Submit(CurrentTime100ns(), data, sizeof data), 0);
    platform::RunFor(3ms);
    EXPECT_EQ(SentToDevice(), (Bytes{0x09, 0x90, 0x3C, 0x40, 0x0F, 0x3C, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00}));
}

// Unplugged: input ends, and queued system-exclusive messages are dropped
// with their buffers handed back to their clients.
TEST_F(MidiTest, UnplugDropsQueuedSystemExclusiveData)
{
    AddAndStart();
    AddCapture(0);
    MidiRenderClient* client = AddRender(0);
    static const UCHAR sysEx[] = {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7};
    EXPECT_EQ(client->Submit(CurrentTime100ns() + 1000000, sysEx, sizeof sysEx), 1);
    Device().SurpriseRemove();
    platform::RunUntilIdle();
    host->SurpriseRemove(ksDevice);
    platform::RunUntilIdle();
    EXPECT_EQ(renderOwner.freed, (std::vector<const UCHAR*>{sysEx}));
    EXPECT_EQ(PendingOn(Device(), kMidiInEndpoint), 0u);
    host->Remove(ksDevice);
    platform::RunUntilIdle();
    renders.clear();
    captures.clear();
    hub = nullptr;
}

// A device that stops taking MIDI OUT: the stop waits 1 s, aborts the pipe
// and waits again, and then returns.
TEST_F(MidiTest, StoppingGivesUpOnOutputTheDeviceDoesNotTake)
{
    AddAndStart();
    AddCapture(0);
    Device().SetCompletionDelay(100000);
    static const UCHAR note[] = {0x90, 0x3C, 0x40};
    AddRender(0)->Submit(CurrentTime100ns(), note, sizeof note);
    platform::RunFor(3ms);
    ASSERT_EQ(PendingOn(Device(), kMidiOutEndpoint), 1u);
    const ULONGLONG before = CurrentTime100ns();
    bool stopped = false;
    auto stopper = StartKernelThread([&] {
        host->Stop(ksDevice);
        stopped = true;
    });
    platform::RunUntil([&] { return stopped; }, 5s);
    EXPECT_TRUE(stopped);
    const ULONGLONG waited = CurrentTime100ns() - before;
    EXPECT_GE(waited, 10000000u);
    EXPECT_LE(waited, 20000000u);
    EXPECT_EQ(PendingOn(Device(), kMidiOutEndpoint), 0u) << "aborted";
    Device().SetCompletionDelay(0);
}


// A configuration with direct ports (negative port numbers), applied while
// MIDI is stopped: the hub takes it, counts the clients of direct ports, and
// their MIDI travels like any other.
TEST_F(MidiTest, ClientsOfDirectPortsAreCountedAndServed)
{
    AddAndStart();
    static const WCHAR* const names[] = {u"Velmora USB", u"Velmora Direct"};
    static const LONG numbers[] = {1, -1};
    static const ULONG timing[] = {0, 0};
    MidiConfiguration configuration{0x5EED, 2, names, numbers, 2, names, numbers, timing};
    ASSERT_EQ(device->ApplyMidiConfiguration(configuration), STATUS_SUCCESS);
    MidiConfiguration seen{};
    hub->GetConfiguration(&seen);
    EXPECT_EQ(seen.configurationId, 0x5EEDu);

    MidiRenderClient* plain = AddRender(0);
    EXPECT_FALSE(hub->HasDirectClients());
    MidiRenderClient* direct = AddRender(1);
    EXPECT_TRUE(hub->HasDirectClients());
    static const UCHAR note[] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(plain->Submit(CurrentTime100ns(), note, sizeof note), 0);
    EXPECT_FALSE(hub->IsAnyDirectClientActive());
    EXPECT_EQ(direct->Submit(CurrentTime100ns(), note, sizeof note), 0);
    EXPECT_TRUE(hub->IsAnyDirectClientActive());
    platform::RunFor(3ms);
    EXPECT_EQ(SentToDevice(), (Bytes{0x09, 0x90, 0x3C, 0x40, 0x19, 0x90, 0x3C, 0x40}));
    hub->DeactivateRenderClient(direct);
    EXPECT_FALSE(hub->IsAnyDirectClientActive());
}

} // namespace
} // namespace velmora::test

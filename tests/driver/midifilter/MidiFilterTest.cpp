// The MIDI filters as the system's MIDI stack uses them, over the product on
// the simulated device: what a render pin is given reaches the bulk OUT
// endpoint as USB-MIDI packets, what the device sends arrives in capture
// frames, and the filters survive device stops without being duplicated.
#include "../midi/MidiFixture.h"

#include "KsHost.h"
#include "KsStackClient.h"
#include "MidiFilter.h"

#include <dmusicks.h>

#include <algorithm>

namespace velmora::test {
namespace {

using namespace usbdevice;

constexpr ULONG kRawRenderPin = 0;
constexpr ULONG kDirectMusicRenderPin = 1;
constexpr ULONG kCapturePin = 4;

class MidiFilterTest : public MidiTest {
protected:
    void TearDown() override
    {
        CloseClients();
        MidiTest::TearDown();
    }

    // Closing completes the frames in flight, which call back into their client.
    void CloseClients()
    {
        for (auto& client : clients)
            client->Close();
        clients.clear();
    }

    std::vector<MidiFilterFactory*> Factories()
    {
        std::vector<MidiFilterFactory*> found;
        for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(ksDevice); factory != nullptr;
             factory = KsFilterFactoryGetNextSiblingFilterFactory(factory))
            if (MidiFilterFactory* object = MidiFilterFactory::OfFactory(factory))
                found.push_back(object);
        return found;
    }

    // A client of the filter of input port `port` (the product pairs each
    // input port with the output port of the same index).
    KsStackClient& Open(ULONG port)
    {
        const auto factories = Factories();
        EXPECT_GT(factories.size(), port);
        const auto paths = kernel::DeviceInterfacePaths(factories.at(port)->Factory());
        clients.push_back(std::make_unique<KsStackClient>(paths.at(0)));
        EXPECT_TRUE(clients.back()->IsOpen());
        return *clients.back();
    }

    // Connects the pin with the format the intersection gives for its first range, and runs it.
    static void ConnectAndRun(KsStackClient& client, ULONG pinId, ULONG rangeIndex = 0)
    {
        const auto ranges = client.DataRanges(pinId);
        ASSERT_GT(ranges.size(), rangeIndex);
        DWORD error = 0;
        const auto format = client.Intersect(pinId, {ranges[rangeIndex]}, error);
        ASSERT_EQ(error, ERROR_SUCCESS);
        ASSERT_TRUE(client.Connect(pinId, format, error)) << error;
        for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN})
            ASSERT_EQ(client.SetState(state), ERROR_SUCCESS);
    }

    // Plays the frames, each in a buffer of its own, and lets them reach the device.
    static void PlayAll(KsStackClient& client, const std::vector<std::vector<BYTE>>& frames)
    {
        for (const auto& frame : frames)
            client.Play(frame, static_cast<ULONG>(frame.size()), 4);
        ASSERT_TRUE(client.WaitAllDone());
        platform::RunFor(std::chrono::milliseconds(5));
    }

    // A note due 50 ms ahead on a raw render pin, which closes 5 ms later.
    void CloseAPinWithANoteDue50msAhead()
    {
        AddAndStart();
        KsStackClient& client = Open(0);
        ConnectAndRun(client, kRawRenderPin);
        client.Play(MidiFrame(50, {0x90, 0x3C, 0x40}), 12, 1);
        platform::RunFor(std::chrono::milliseconds(5));
        CloseClients();
    }

    // A running capture pin starts the device's MIDI input from a work item.
    bool InputRunning()
    {
        return platform::RunUntil([this] { return core->MidiState() == 3; }, std::chrono::milliseconds(100));
    }

    std::vector<std::unique_ptr<KsStackClient>> clients;
};

// A DirectMusic frame of events, each record padded to 8 bytes.
std::vector<BYTE> DirectMusicFrame(const std::vector<Bytes>& events)
{
    std::vector<BYTE> frame;
    for (const Bytes& bytes : events) {
        const DMUS_EVENTHEADER header{static_cast<DWORD>(bytes.size()), 0, 0, 0};
        const size_t start = frame.size();
        frame.resize(start + sizeof header);
        std::memcpy(frame.data() + start, &header, sizeof header);
        frame.insert(frame.end(), bytes.begin(), bytes.end());
        frame.resize(start + ((bytes.size() + 27) & ~size_t{7}));
    }
    return frame;
}

TEST_F(MidiFilterTest, TheProductHasOneFilterPerPortPairNamedByItsPort)
{
    AddAndStart();
    const auto factories = Factories();
    ASSERT_EQ(factories.size(), 2u);
    for (LONG port = 0; port < 2; ++port) {
        const MidiFilterFactory& factory = *factories[static_cast<size_t>(port)];
        EXPECT_EQ(factory.Kind(), MidiFilterKind::Both);
        EXPECT_EQ(factory.InputIndex(), port);
        EXPECT_EQ(factory.OutputIndex(), port);
        EXPECT_EQ(factory.Descriptor().PinDescriptorsCount, 5u);
        EXPECT_TRUE(kernel::DeviceClassesEnabled(factory.Factory()));
    }
    const auto path = kernel::DeviceInterfacePaths(factories[1]->Factory()).at(0);
    EXPECT_NE(path.find("VELMORAMIDI"), std::string::npos) << path;

    // Node 1, on the capture path of a two-way filter, describes MIDI in.
    KsStackClient& client = Open(0);
    const KSNODEPROPERTY request{{KSPROPSETID_Synth, KSPROPERTY_SYNTH_CAPS, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY},
                                 1, 0};
    SYNTHCAPS caps{};
    DWORD returned = 0;
    ASSERT_EQ(client.Property(false, &request, sizeof request, &caps, sizeof caps, returned), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(caps.Description), u"MIDI In ");
    EXPECT_EQ(caps.Flags, SYNTH_PC_EXTERNAL);
}

TEST_F(MidiFilterTest, RenderFramesReachTheDeviceAsUsbMidiPackets)
{
    struct Case {
        const char* name;
        ULONG port;
        ULONG pin;
        std::vector<std::vector<BYTE>> frames;
        Bytes packets;
    };
    const Case cases[] = {
        {"note on", 0, kRawRenderPin, {MidiFrame(0, {0x90, 0x3C, 0x40})}, {0x09, 0x90, 0x3C, 0x40}},
        {"running status over two frames", 0, kRawRenderPin, {MidiFrame(0, {0x90, 0x3C, 0x40}), MidiFrame(0, {0x3C, 0x00})},
         {0x09, 0x90, 0x3C, 0x40, 0x09, 0x90, 0x3C, 0x00}},
        {"the second port is cable 1", 1, kRawRenderPin, {MidiFrame(0, {0xC0, 0x05})}, {0x1C, 0xC0, 0x05, 0x00}},
        {"system exclusive across frames", 0, kRawRenderPin,
         {MidiFrame(0, {0xF0, 0x7E, 0x7F}), MidiFrame(0, {0x09, 0x01, 0xF7})},
         {0x04, 0xF0, 0x7E, 0x7F, 0x07, 0x09, 0x01, 0xF7}},
        {"two DirectMusic events in one frame", 0, kDirectMusicRenderPin,
         {DirectMusicFrame({{0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}})}, {0x09, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00}},
        {"a frame too short for its header is skipped", 0, kRawRenderPin,
         {std::vector<BYTE>{0x01, 0x02}, MidiFrame(0, {0xC0, 0x05})}, {0x0C, 0xC0, 0x05, 0x00}},
    };
    AddAndStart();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = SentToDevice().size();
        KsStackClient& client = Open(c.port);
        ConnectAndRun(client, c.pin);
        PlayAll(client, c.frames);
        const Bytes sent = SentToDevice();
        EXPECT_EQ(Bytes(sent.begin() + static_cast<long>(before), sent.end()), c.packets);
        for (const auto& done : client.TakeCompleted())
            EXPECT_EQ(done.status, STATUS_SUCCESS);
        client.Close();
    }
}

TEST_F(MidiFilterTest, ARenderFrameIsDueAtItsTimeDelta)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    ConnectAndRun(client, kRawRenderPin);
    client.Play(MidiFrame(5, {0x90, 0x3C, 0x40}), 12, 1);
    platform::RunFor(3ms);
    EXPECT_TRUE(SentToDevice().empty());
    platform::RunFor(4ms);
    EXPECT_EQ(SentToDevice(), (Bytes{0x09, 0x90, 0x3C, 0x40}));
}

// Raw MIDI records one after another in one frame, each padded to 4 bytes.
std::vector<BYTE> Records(const std::vector<std::vector<BYTE>>& records)
{
    std::vector<BYTE> frame;
    for (const auto& record : records)
        frame.insert(frame.end(), record.begin(), record.end());
    return frame;
}

// A record header whose byte count is not what follows it.
std::vector<BYTE> MusicHeader(ULONG timeDeltaMs, ULONG byteCount)
{
    const KSMUSICFORMAT header{timeDeltaMs, byteCount};
    std::vector<BYTE> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

// Every record of a frame is played, in order; a record whose bytes would
// run past its frame is refused, and the frame with it, without a byte read
// beyond the frame (each frame is an allocation of its own, exactly its size).
TEST_F(MidiFilterTest, EveryRecordOfARenderFrameIsPlayed)
{
    const std::vector<BYTE> noteOn = MidiFrame(0, {0x90, 0x3C, 0x40});
    const std::vector<BYTE> noteOff = MidiFrame(0, {0x80, 0x3C, 0x00});
    const std::vector<BYTE> controller = MidiFrame(0, {0xB0, 0x07, 0x64});
    const std::vector<BYTE> sysEx = MidiFrame(0, {0xF0, 0x01, 0x02, 0x03, 0xF7});
    const std::vector<BYTE> shortSysEx = MidiFrame(0, {0xF0, 0x04, 0xF7});
    const std::vector<BYTE> program = MidiFrame(0, {0xC0, 0x05});
    const Bytes noteOnPacket{0x09, 0x90, 0x3C, 0x40};
    struct Case {
        const char* name;
        std::vector<std::vector<BYTE>> frames;
        std::vector<NTSTATUS> statuses; // per frame
        Bytes packets;
    };
    const Case cases[] = {
        {"one record", {Records({noteOn})}, {STATUS_SUCCESS}, noteOnPacket},
        {"two records", {Records({noteOn, noteOff})}, {STATUS_SUCCESS},
         {0x09, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00}},
        {"four records, system exclusive among them", {Records({noteOn, controller, sysEx, noteOff})}, {STATUS_SUCCESS},
         {0x09, 0x90, 0x3C, 0x40, 0x0B, 0xB0, 0x07, 0x64, 0x04, 0xF0, 0x01, 0x02, 0x06, 0x03, 0xF7, 0x00,
          0x08, 0x80, 0x3C, 0x00}},
        {"two system-exclusive records hold the frame until both are sent", {Records({sysEx, shortSysEx})},
         {STATUS_SUCCESS},
         {0x04, 0xF0, 0x01, 0x02, 0x06, 0x03, 0xF7, 0x00, 0x07, 0xF0, 0x04, 0xF7}},
        {"the last record without its padding", {Records({noteOn, {0x00, 0, 0, 0, 2, 0, 0, 0, 0xC0, 0x05}})},
         {STATUS_SUCCESS}, {0x09, 0x90, 0x3C, 0x40, 0x0C, 0xC0, 0x05, 0x00}},
        {"a header cut short ends the frame", {Records({noteOn, {0x00, 0x00, 0x00, 0x00}}), program},
         {STATUS_SUCCESS, STATUS_SUCCESS}, {0x09, 0x90, 0x3C, 0x40, 0x0C, 0xC0, 0x05, 0x00}},
        {"a byte count past the frame", {Records({noteOn, MusicHeader(0, 4), {0x80, 0x3C, 0x00}}), program},
         {STATUS_INVALID_PARAMETER, STATUS_SUCCESS}, {0x09, 0x90, 0x3C, 0x40, 0x0C, 0xC0, 0x05, 0x00}},
        {"a byte count that wraps the record's length", {Records({noteOn, MusicHeader(0, 0xFFFFFFFE), {0x80, 0x3C}}), program},
         {STATUS_INVALID_PARAMETER, STATUS_SUCCESS}, {0x09, 0x90, 0x3C, 0x40, 0x0C, 0xC0, 0x05, 0x00}},
    };
    AddAndStart();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = SentToDevice().size();
        KsStackClient& client = Open(0);
        ConnectAndRun(client, kRawRenderPin);
        PlayAll(client, c.frames);
        const Bytes sent = SentToDevice();
        EXPECT_EQ(Bytes(sent.begin() + static_cast<long>(before), sent.end()), c.packets);
        const auto done = client.TakeCompleted();
        ASSERT_EQ(done.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const auto frame = std::find_if(done.begin(), done.end(), [&](const auto& d) { return d.data == c.frames[i]; });
            ASSERT_NE(frame, done.end()) << "frame " << i;
            EXPECT_EQ(frame->status, c.statuses[i]) << "frame " << i;
        }
        client.Close();
    }
}

// Each record is due its delta after the record before it, the first its
// delta after the frame's time.
TEST_F(MidiFilterTest, TheRecordsOfARenderFrameAreDueOneAfterAnother)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    ConnectAndRun(client, kRawRenderPin);
    client.Play(Records({MidiFrame(0, {0x90, 0x3C, 0x40}), MidiFrame(10, {0x90, 0x3E, 0x40}),
                         MidiFrame(10, {0x90, 0x40, 0x40})}),
                36, 1);
    const Bytes first{0x09, 0x90, 0x3C, 0x40};
    const Bytes second{0x09, 0x90, 0x3C, 0x40, 0x09, 0x90, 0x3E, 0x40};
    const Bytes third{0x09, 0x90, 0x3C, 0x40, 0x09, 0x90, 0x3E, 0x40, 0x09, 0x90, 0x40, 0x40};
    platform::RunFor(5ms);
    EXPECT_EQ(SentToDevice(), first);
    platform::RunFor(10ms);
    EXPECT_EQ(SentToDevice(), second);
    platform::RunFor(10ms);
    EXPECT_EQ(SentToDevice(), third);
}

TEST_F(MidiFilterTest, ALongSystemExclusiveFrameIsHeldUntilTheEngineSentItsBytes)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    ConnectAndRun(client, kRawRenderPin);
    Bytes sysEx{0xF0};
    for (int i = 0; i < 600; ++i)
        sysEx.push_back(static_cast<UCHAR>(i & 0x7F));
    sysEx.push_back(0xF7);
    client.Play(MidiFrame(0, sysEx), 8192, 1);
    platform::RunFor(1ms);
    EXPECT_EQ(client.InFlight(), 1u);
    ASSERT_TRUE(client.WaitAllDone(std::chrono::milliseconds(2000)));
    platform::RunFor(5ms);
    const Bytes sent = SentToDevice();
    ASSERT_EQ(sent.size(), (sysEx.size() + 2) / 3 * 4);
    Bytes payload;
    for (size_t i = 0; i < sent.size(); i += 4)
        payload.insert(payload.end(), sent.begin() + static_cast<long>(i) + 1, sent.begin() + static_cast<long>(i) + 4);
    payload.resize(sysEx.size());
    EXPECT_EQ(payload, sysEx);
}

// Each system-exclusive frame stays held until the engine sent its own bytes,
// also when a later frame falls due first and is freed first.
TEST_F(MidiFilterTest, SystemExclusiveFramesCompleteAsTheirOwnBytesAreSent)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    ConnectAndRun(client, kRawRenderPin);
    const std::vector<BYTE> later = MidiFrame(50, {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7});
    const std::vector<BYTE> sooner = MidiFrame(0, {0xF0, 0x11, 0x12, 0x13, 0x14, 0x15, 0xF7});
    std::vector<BYTE> frames = later;
    frames.insert(frames.end(), sooner.begin(), sooner.end());
    client.Play(frames, static_cast<ULONG>(later.size()), 2);
    const Bytes soonerPackets{0x04, 0xF0, 0x11, 0x12, 0x04, 0x13, 0x14, 0x15, 0x05, 0xF7, 0x00, 0x00};
    const Bytes laterPackets{0x04, 0xF0, 0x01, 0x02, 0x04, 0x03, 0x04, 0x05, 0x05, 0xF7, 0x00, 0x00};

    platform::RunFor(10ms);
    EXPECT_EQ(SentToDevice(), soonerPackets);
    auto done = client.TakeCompleted();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].data, sooner);
    EXPECT_EQ(done[0].status, STATUS_SUCCESS);

    ASSERT_TRUE(client.WaitAllDone());
    platform::RunFor(5ms);
    Bytes both = soonerPackets;
    both.insert(both.end(), laterPackets.begin(), laterPackets.end());
    EXPECT_EQ(SentToDevice(), both);
    done = client.TakeCompleted();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].data, later);
    EXPECT_EQ(done[0].status, STATUS_SUCCESS);
}

TEST_F(MidiFilterTest, DeviceInputArrivesInCaptureFrames)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    ConnectAndRun(client, kCapturePin);
    const ULONGLONG runAt = CurrentTime100ns();
    client.Record(8, 256, 8);
    ASSERT_TRUE(InputRunning());
    const ULONG injectMs = static_cast<ULONG>((CurrentTime100ns() - runAt) / 10000);
    Device().InjectBulkIn(kMidiInEndpoint, {0x09, 0x90, 0x3C, 0x40, 0x04, 0xF0, 0x01, 0x02, 0x06, 0x03, 0xF7, 0x00,
                                            0x19, 0x91, 0x3D, 0x41});
    platform::RunFor(3ms);
    std::vector<MidiEvent> events;
    for (const auto& done : client.TakeCompleted()) {
        EXPECT_EQ(done.status, STATUS_SUCCESS);
        EXPECT_NE(done.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID, 0u) << "the pin has a clock";
        for (const MidiEvent& event : ParseMidiFrame(done.data))
            events.push_back(event);
    }
    // Cable 1 belongs to the other filter; the system-exclusive message comes
    // in the pieces the device's packets carried, one frame each.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(events[1].bytes, (Bytes{0xF0, 0x01, 0x02}));
    EXPECT_EQ(events[2].bytes, (Bytes{0x03, 0xF7}));
    // Stamped from the start of Run, 2 ms before the transfer completed.
    EXPECT_GE(events[0].timeDeltaMs + 2, injectMs);
    EXPECT_LE(events[0].timeDeltaMs, injectMs + 1);
}

TEST_F(MidiFilterTest, InputWithoutFramesWaitsAndIsWrittenOnceFramesArrive)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    ConnectAndRun(client, kCapturePin);
    ASSERT_TRUE(InputRunning());
    Bytes burst;
    for (UCHAR note = 0; note < 20; ++note)
        burst.insert(burst.end(), {0x09, 0x90, note, 0x40});
    Device().InjectBulkIn(kMidiInEndpoint, burst);
    platform::RunFor(3ms);
    client.Record(20, 64, 4);
    ASSERT_TRUE(client.WaitAllDone());
    const auto done = client.TakeCompleted();
    ASSERT_EQ(done.size(), 20u);
    for (UCHAR note = 0; note < 20; ++note) {
        const auto events = ParseMidiFrame(done[note].data);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].bytes, (Bytes{0x90, note, 0x40}));
    }
}

// Queued system-exclusive input longer than a frame holds goes on in the
// next frames: nothing read from the queue is lost.
TEST_F(MidiFilterTest, QueuedSystemExclusiveInputLongerThanAFrameIsSplitOverFrames)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    ConnectAndRun(client, kCapturePin);
    ASSERT_TRUE(InputRunning());
    Bytes sysEx{0xF0};
    for (UCHAR i = 0; i < 91; ++i)
        sysEx.push_back(i);
    sysEx.push_back(0xF7);
    Bytes packets;
    for (size_t i = 0; i < sysEx.size(); i += 3) {
        const UCHAR code = i + 3 < sysEx.size() ? 0x04 : 0x07; // 93 bytes: the last packet ends with three
        packets.insert(packets.end(), {code, sysEx[i], sysEx[i + 1], sysEx[i + 2]});
    }
    packets.insert(packets.end(), {0x09, 0x90, 0x3C, 0x40});
    Device().InjectBulkIn(kMidiInEndpoint, packets);
    platform::RunFor(3ms);

    client.Record(3, 64, 3);
    ASSERT_TRUE(client.WaitAllDone());
    std::vector<MidiEvent> events;
    for (const auto& done : client.TakeCompleted())
        for (const MidiEvent& event : ParseMidiFrame(done.data))
            events.push_back(event);
    ASSERT_EQ(events.size(), 3u);
    Bytes received = events[0].bytes;
    received.insert(received.end(), events[1].bytes.begin(), events[1].bytes.end());
    EXPECT_EQ(received, sysEx);
    EXPECT_EQ(events[0].bytes.size(), 56u) << "a 64-byte frame holds 56 bytes after its header";
    EXPECT_EQ(events[2].bytes, (Bytes{0x90, 0x3C, 0x40}));
}

// The notes of the raw MIDI capture frames completed, in order, with their deltas.
std::vector<MidiEvent> CapturedEvents(KsStackClient& client)
{
    std::vector<MidiEvent> events;
    for (const auto& done : client.TakeCompleted())
        for (const MidiEvent& event : ParseMidiFrame(done.data))
            events.push_back(event);
    return events;
}

Bytes NoteOn(UCHAR note)
{
    return {0x90, note, 0x40};
}

// Input is stamped 2 ms before its transfer completed, so input that a pin
// gets right after it starts to run, while MIDI already runs for another
// client, can be stamped before the run start: its delta is 0, never a
// negative one read as unsigned. Run starts at each quarter of a bus frame.
TEST_F(MidiFilterTest, CaptureDeltasNeverPrecedeTheRunStart)
{
    AddAndStart();
    AddCapture(0); // another listener keeps MIDI input running
    for (const auto offset : {0us, 250us, 500us, 750us}) {
        SCOPED_TRACE(offset.count());
        KsStackClient& client = Open(0);
        const auto ranges = client.DataRanges(kCapturePin);
        DWORD error = 0;
        ASSERT_TRUE(client.Connect(kCapturePin, client.Intersect(kCapturePin, {ranges.at(0)}, error), error)) << error;
        ASSERT_EQ(client.SetState(KSSTATE_ACQUIRE), ERROR_SUCCESS);
        ASSERT_EQ(client.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
        // The first note leaves the device at the start of frame `frame`, and
        // its transfer completes one frame later, `offset` + 1 ms after Run.
        const ULONG frame = Device().CurrentFrame() + 2;
        platform::RunFor(Device().FrameStart(frame) - platform::Now() - 500us);
        Device().InjectBulkIn(kMidiInEndpoint, {0x09, 0x90, 0x30, 0x40});
        platform::RunFor(500us + offset);
        ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
        client.Record(4, 64, 4);
        for (UCHAR note = 0x31; note < 0x34; ++note) {
            Device().InjectBulkIn(kMidiInEndpoint, {0x09, 0x90, note, 0x40});
            platform::RunFor(1ms);
        }
        ASSERT_TRUE(client.WaitAllDone());
        const std::vector<MidiEvent> events = CapturedEvents(client);
        ASSERT_EQ(events.size(), 4u);
        for (UCHAR i = 0; i < 4; ++i) {
            EXPECT_EQ(events[i].bytes, NoteOn(static_cast<UCHAR>(0x30 + i)));
            EXPECT_LE(events[i].timeDeltaMs, 2u) << "note " << int{i};
        }
        EXPECT_EQ(events[0].timeDeltaMs, 0u) << "stamped before the run start";
        client.Close();
    }
}

// Input the device gives while MIDI is still starting is delivered: notes
// 1 ms apart from the moment a capture pin runs all arrive. So does input
// the device held while MIDI was stopped, once the pin runs again.
TEST_F(MidiFilterTest, InputArrivingWhileMidiStartsIsDelivered)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    ConnectAndRun(client, kCapturePin);
    client.Record(16, 64, 16);
    for (UCHAR note = 0; note < 16; ++note) {
        Device().InjectBulkIn(kMidiInEndpoint, {0x09, 0x90, note, 0x40});
        platform::RunFor(1ms);
    }
    platform::RunFor(5ms);
    std::vector<Bytes> got;
    std::vector<Bytes> expected;
    for (const MidiEvent& event : CapturedEvents(client))
        got.push_back(event.bytes);
    for (UCHAR note = 0; note < 16; ++note)
        expected.push_back(NoteOn(note));
    EXPECT_EQ(got, expected);

    // Paused, the pin's client is inactive and MIDI stops; what the device
    // has meanwhile waits in the device until input runs again.
    ASSERT_EQ(client.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
    ASSERT_TRUE(platform::RunUntil([this] { return core->MidiState() == 1; }, 100ms));
    client.TakeCompleted();
    Bytes held;
    expected.clear();
    for (UCHAR note = 0; note < 20; ++note) {
        held.insert(held.end(), {0x09, 0x90, note, 0x40});
        expected.push_back(NoteOn(note));
    }
    Device().InjectBulkIn(kMidiInEndpoint, held);
    platform::RunFor(5ms);
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    client.Record(20, 64, 20);
    platform::RunFor(20ms);
    got.clear();
    for (const MidiEvent& event : CapturedEvents(client))
        got.push_back(event.bytes);
    EXPECT_EQ(got, expected);
}

TEST_F(MidiFilterTest, DirectMusicCaptureFramesHoldOneRecord)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    ConnectAndRun(client, kCapturePin, 1);
    client.Record(2, 64, 2);
    ASSERT_TRUE(InputRunning());
    Device().InjectBulkIn(kMidiInEndpoint, {0x09, 0x90, 0x3C, 0x40});
    platform::RunFor(3ms);
    const auto done = client.TakeCompleted();
    ASSERT_EQ(done.size(), 1u);
    ASSERT_EQ(done[0].data.size(), 24u);
    DMUS_EVENTHEADER header;
    std::memcpy(&header, done[0].data.data(), sizeof header);
    EXPECT_EQ(header.cbEvent, 3u);
    EXPECT_EQ(header.dwFlags, 0u);
    EXPECT_EQ(Bytes(done[0].data.begin() + 20, done[0].data.begin() + 23), (Bytes{0x90, 0x3C, 0x40}));
}

// A pin's formed messages outlive it: a note due 50 ms ahead whose pin
// closes 5 ms later goes out at its time, MIDI output running for it alone
// (input that no client takes does not stop it), and output stops once it is
// out. A pin opened later plays its own message and nothing else.
TEST_F(MidiFilterTest, AClosedPinsMessageGoesOutAtItsTime)
{
    CloseAPinWithANoteDue50msAhead();
    platform::RunFor(10ms);
    Device().InjectBulkIn(kMidiInEndpoint, {0x09, 0x90, 0x30, 0x40});
    platform::RunFor(31ms);
    EXPECT_TRUE(SentToDevice().empty()) << "not before its time";
    platform::RunFor(6ms);
    EXPECT_EQ(SentToDevice(), (Bytes{0x09, 0x90, 0x3C, 0x40}));
    EXPECT_TRUE(platform::RunUntil([this] { return core->MidiState() == 1; }, 10ms)) << "output stops once it is out";

    platform::RunFor(200ms);
    KsStackClient& next = Open(0);
    ConnectAndRun(next, kRawRenderPin);
    next.Play(MidiFrame(0, {0x80, 0x3C, 0x00}), 12, 1);
    ASSERT_TRUE(next.WaitAllDone());
    platform::RunFor(5ms);
    EXPECT_EQ(SentToDevice(), (Bytes{0x09, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00}));
}

// With the device gone, a closed pin's message never goes out, and the
// removal does not wait for its time.
TEST_F(MidiFilterTest, AClosedPinsMessageIsNotWaitedForWhenTheDeviceGoes)
{
    CloseAPinWithANoteDue50msAhead();
    platform::RunFor(5ms);
    const auto removal = platform::Now();
    Device().SurpriseRemove();
    platform::RunUntilIdle();
    host->SurpriseRemove(ksDevice);
    platform::RunUntilIdle();
    EXPECT_LT(platform::Now() - removal, 30ms);
    EXPECT_NE(kernel::CurrentTimerResolution(), 10000u) << "MIDI output stopped with the device";
    platform::RunFor(100ms);
    EXPECT_TRUE(SentToDevice().empty());
    host->Remove(ksDevice);
    platform::RunUntilIdle();
    hub = nullptr;
}

TEST_F(MidiFilterTest, AStopAndStartReenablesTheFiltersWithoutDuplicates)
{
    for (const bool openAtStop : {false, true}) {
        SCOPED_TRACE(openAtStop ? "a filter open at the stop" : "no filter open at the stop");
        AddAndStart();
        const auto before = Factories();
        if (openAtStop)
            Open(0);
        host->Stop(ksDevice);
        for (MidiFilterFactory* factory : Factories())
            EXPECT_FALSE(kernel::DeviceClassesEnabled(factory->Factory()));
        ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
        platform::RunUntilIdle();
        EXPECT_EQ(Factories(), before);
        CloseClients();

        // The re-enabled filter streams.
        KsStackClient& client = Open(1);
        ConnectAndRun(client, kRawRenderPin);
        client.Play(MidiFrame(0, {0x90, 0x3C, 0x40}), 12, 1);
        ASSERT_TRUE(client.WaitAllDone());
        platform::RunFor(3ms);
        const Bytes sent = SentToDevice();
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(Bytes(sent.end() - 4, sent.end()), (Bytes{0x19, 0x90, 0x3C, 0x40}));
        TearDown();
        SetUp();
    }
}

TEST_F(MidiFilterTest, PendingReadsCompleteWhenTheDeviceStops)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    ConnectAndRun(client, kCapturePin);
    client.Record(4, 64, 4);
    platform::RunFor(2ms);
    EXPECT_EQ(client.InFlight(), 4u);
    host->Stop(ksDevice);
    ASSERT_TRUE(client.WaitAllDone());
    for (const auto& done : client.TakeCompleted()) {
        EXPECT_EQ(done.status, STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_TRUE(done.data.empty());
    }
}

TEST_F(MidiFilterTest, SynthesizerPropertiesAnswerAsOneExternalPortOfOneChannelGroup)
{
    AddAndStart();
    KsStackClient& client = Open(0);
    struct PortParameters {
        KSNODEPROPERTY node;
        SYNTH_PORTPARAMS params;
    };
    struct Case {
        const char* name;
        DWORD validParams;
        DWORD channelGroups;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"channel groups not asked for", 0x1, 4, STATUS_SUCCESS},
        {"one channel group asked for", 0x3, 1, STATUS_SUCCESS},
        {"more channel groups asked for", 0x2, 16, STATUS_NOT_ALL_ASSIGNED},
    };
    // User mode sees a success code only as success: the status itself is
    // the handler's, asked on a filter of the factory as the streaming class would.
    int filterContext = 0;
    PKSFILTER filter = kernel::OpenFilter(Factories().at(0)->Factory(), &filterContext);
    FILE_OBJECT file{};
    file.FsContext = filter;
    IO_STACK_LOCATION location{};
    location.FileObject = &file;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortParameters request{{{KSPROPSETID_Synth, KSPROPERTY_SYNTH_PORTPARAMETERS,
                                 KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY}, 0, 0},
                               {c.validParams, 32, c.channelGroups, 2, 48000, 0, 0}};
        SYNTH_PORTPARAMS answer{};
        DWORD returned = 0;
        EXPECT_EQ(client.Property(false, &request, sizeof request, &answer, sizeof answer, returned), ERROR_SUCCESS);
        EXPECT_EQ(answer.ValidParams, c.validParams & SYNTH_PORTPARAMS_CHANNELGROUPS);
        EXPECT_EQ(answer.ChannelGroups, 1u);
        EXPECT_EQ(answer.Voices, 32u);

        IRP irp{};
        irp.Tail.Overlay.CurrentStackLocation = &location;
        SYNTH_PORTPARAMS direct{};
        EXPECT_EQ(MidiFilterFactory::GetPortParameters(&irp, &request.node.Property, &direct), c.status);
        EXPECT_EQ(std::memcmp(&direct, &answer, sizeof answer), 0);
    }
    kernel::CloseFilter(filter);

    const KSNODEPROPERTY latency{{KSPROPSETID_Synth, KSPROPERTY_SYNTH_LATENCYCLOCK,
                                  KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY}, 0, 0};
    ULONGLONG time = 0;
    DWORD returned = 0;
    ASSERT_EQ(client.Property(false, &latency, sizeof latency, &time, sizeof time, returned), ERROR_SUCCESS);
    EXPECT_EQ(time, CurrentTime100ns() + 40000);

    const KSNODEPROPERTY caps{{KSPROPSETID_Synth, KSPROPERTY_SYNTH_CAPS, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY},
                              0, 0};
    SYNTHCAPS answer{};
    ASSERT_EQ(client.Property(false, &caps, sizeof caps, &answer, sizeof answer, returned), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(answer.Description), u"MIDI Out ");
    EXPECT_EQ(answer.MaxChannelGroups, 1u);
}

TEST_F(MidiFilterTest, LonePortsMakeOneWayFiltersAndNoPortMakesNone)
{
    AddAndStart();
    EXPECT_EQ(MidiFilterFactory::Create(*context, MidiFilterKind::OutputOnly, -1, -1), nullptr);
    EXPECT_EQ(MidiFilterFactory::Create(*context, MidiFilterKind::InputOnly, -1, 7), nullptr) << "no such port";

    const MidiFilterFactory* capture = MidiFilterFactory::Create(*context, MidiFilterKind::OutputOnly, 1, -1);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->Descriptor().PinDescriptorsCount, 2u);
    EXPECT_EQ(capture->Descriptor().CategoriesCount, 2u);
    EXPECT_EQ(capture->Descriptor().Categories[1], KSCATEGORY_CAPTURE);
    EXPECT_EQ(capture->Descriptor().PinDescriptors[1].PinDescriptor.DataFlow, KSPIN_DATAFLOW_OUT);

    const MidiFilterFactory* render = MidiFilterFactory::Create(*context, MidiFilterKind::InputOnly, -1, 1);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->Descriptor().PinDescriptorsCount, 3u);
    EXPECT_EQ(render->Descriptor().Categories[1], KSCATEGORY_RENDER);
    EXPECT_EQ(render->Descriptor().PinDescriptors[2].PinDescriptor.Communication, KSPIN_COMMUNICATION_NONE);
    EXPECT_EQ(Factories().size(), 4u);

}

TEST_F(MidiFilterTest, ALonePortNamedLikeAnotherFilterGetsAReferenceStringOfItsOwn)
{
    AddAndStart();
    // Output port 1 is named like the filter of the pair it belongs to.
    const MidiFilterFactory* lone = MidiFilterFactory::Create(*context, MidiFilterKind::OutputOnly, 1, -1);
    ASSERT_NE(lone, nullptr);
    const MidiFilterFactory* again = MidiFilterFactory::Create(*context, MidiFilterKind::InputOnly, -1, 1);
    ASSERT_NE(again, nullptr);
    const auto ending = [](const MidiFilterFactory* factory) {
        const std::string path = kernel::DeviceInterfacePaths(factory->Factory()).at(0);
        return path.substr(path.rfind('\\') + 1);
    };
    EXPECT_EQ(ending(Factories().at(1)), "VELMORAMIDI");
    EXPECT_EQ(ending(lone), "VELMORAMIDI_2");
    EXPECT_EQ(ending(again), "VELMORAMIDI_3");

    // Each path opens its own filter.
    for (const auto& [factory, pins] : {std::pair<const MidiFilterFactory*, ULONG>{Factories().at(1), 5}, {lone, 2}, {again, 3}}) {
        KsStackClient client(kernel::DeviceInterfacePaths(factory->Factory()).at(0));
        ASSERT_TRUE(client.IsOpen());
        const KSPROPERTY request{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET};
        ULONG count = 0;
        DWORD returned = 0;
        ASSERT_EQ(client.Property(false, &request, sizeof request, &count, sizeof count, returned), ERROR_SUCCESS);
        EXPECT_EQ(count, pins);
    }
}

} // namespace
} // namespace velmora::test

// The simulated device's transfers on virtual time: when OUT bytes are taken,
// when transfers complete, what IN endpoints send, and the transfer faults.
#include "UsbTestBus.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace velmora::usbdevice;
using velmora::platform::RunFor;
using velmora::platform::RunUntilIdle;
using velmora::usbdevice::test::TestBus;
using namespace std::chrono_literals;

// Packet sizes below are multiples of this. For example, 48 * kFrameBytes = 384 bytes is the
// packet that carries 48 sample frames, which the tests treat as one millisecond of output.
constexpr ULONG kFrameBytes = 8; // 4 channels of 16-bit samples

// Every test runs on virtual time. Frames advance only through RunFor and RunUntilIdle, which
// makes the frame numbers checked below exact.
class SimulatedDeviceTransferTest : public testing::Test {
protected:
    // Switches the platform clock before the test builds its TestBus, so the device's frame
    // counter starts on the virtual clock.
    void SetUp() override { velmora::platform::UseVirtualTime(); }

    // The product configured with its streaming interface in alternate setting 1.
    static void Stream(TestBus& bus)
    {
        // An ASSERT inside a void helper only returns from Stream. The calling test keeps running
        // after a failure here.
        ASSERT_EQ(bus.Configure(), STATUS_SUCCESS);
        // Selects interface 1 at alternate setting 1, with the request sized for one pipe.
        ASSERT_EQ(bus.SelectInterface(1, 1, 1), STATUS_SUCCESS);
    }

    // Consecutive byte values from seed, wrapping at 256 because the element type is UCHAR. For
    // example, Pattern(3, 7) is {7, 8, 9}. Different seeds make each packet's bytes distinct, so a
    // packet taken from the wrong place shows up.
    static Bytes Pattern(std::size_t size, UCHAR seed)
    {
        Bytes bytes(size);
        std::iota(bytes.begin(), bytes.end(), seed);
        return bytes;
    }
};

// The bytes of each packet leave the client's buffer in the frame the packet
// goes out: what the client writes after submitting but before that frame is
// sent, what it writes after is not.
TEST_F(SimulatedDeviceTransferTest, OutBytesAreTakenAtTheFrameTheyAreSent)
{
    TestBus bus;
    Stream(bus);
    // Eight frames ahead, so that RunFor(7ms) at one frame per millisecond stops just before the
    // first packet is due.
    const ULONG first = bus.device.CurrentFrame() + 8;
    // 48 * 8 = 384 bytes, one millisecond of four-channel samples per packet.
    const ULONG packet = 48 * kFrameBytes;
    Bytes buffer;
    // IsoUrb resizes buffer to 3 * 384 zero bytes and points the URB at it, so the writes below go
    // straight into the transfer buffer.
    auto urb = bus.IsoUrb(kAudioOutEndpoint, 3, packet, buffer, static_cast<LONG>(first));
    ASSERT_EQ(bus.Submit(urb->get()), STATUS_PENDING);

    // Now at frame first - 1, so the bytes copied next are still in time for packet 0.
    RunFor(7ms); // frame first - 1: nothing sent yet
    EXPECT_TRUE(bus.device.Stream(kAudioOutEndpoint).packets.empty());
    const Bytes a = Pattern(packet, 1);
    std::copy(a.begin(), a.end(), buffer.begin());
    // Frame first sends packet 0 and takes pattern a from the buffer.
    RunFor(1ms); // packet 0 goes out
    const Bytes b = Pattern(packet, 2);
    const Bytes c = Pattern(packet, 3);
    std::copy(b.begin(), b.end(), buffer.begin() + packet);
    std::copy(c.begin(), c.end(), buffer.begin() + 2 * packet);
    // This overwrites packet 0's region after it was taken. The recorded bytes must still be a,
    // not 0xFF.
    std::fill(buffer.begin(), buffer.begin() + packet, 0xFF); // too late for packet 0
    // Frames first + 1 and first + 2 send packets 1 and 2. Completion comes one frame after the
    // last packet, so nothing has completed yet.
    RunFor(2ms);
    EXPECT_TRUE(bus.completions.empty()); // the last packet went out in this frame

    RunFor(1ms);
    // The completion runs at first + 3, the frame after the last of the three packets.
    ASSERT_EQ(bus.completions.size(), 1u);
    EXPECT_EQ(bus.completions[0].status, STATUS_SUCCESS);
    EXPECT_EQ(bus.completions[0].frame, first + 3);
    EXPECT_EQ(bus.completions[0].irql, DISPATCH_LEVEL);
    EXPECT_EQ((*urb)->UrbHeader.Status, USBD_STATUS_SUCCESS);

    const StreamRecord record = bus.device.Stream(kAudioOutEndpoint);
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(record.bytes, expected);
    // Each packet went out in its own frame: 384 bytes in each of first, first + 1 and first + 2.
    EXPECT_EQ(record.BytesPerFrame(), (std::map<ULONG, ULONG>{{first, packet}, {first + 1, packet}, {first + 2, packet}}));
    // Nothing is left on the clock once the pipe is idle.
    EXPECT_EQ(velmora::platform::PendingDueCount(), 0u);
}

// As soon as possible continues after the pipe's last queued frame, and the
// chosen frame is written back; an explicit start frame must lie ahead.
TEST_F(SimulatedDeviceTransferTest, StartFramesAsapAndExplicit)
{
    TestBus bus;
    Stream(bus);
    // All expected frames below are relative to this frame, read before any submission.
    const ULONG now = bus.device.CurrentFrame();
    Bytes b1, b2, b3, b4;
    // A start frame of -1 makes IsoUrb set the ASAP flag. On an idle pipe the device picks now + 1
    // and writes it back.
    auto asap1 = bus.IsoUrb(kAudioOutEndpoint, 2, kFrameBytes, b1, -1);
    // This one queues behind asap1's two packets (now + 1, now + 2), so it starts at now + 3.
    auto asap2 = bus.IsoUrb(kAudioOutEndpoint, 2, kFrameBytes, b2, -1);
    // Starts at the current frame, which is not ahead, so the device rejects it.
    auto late = bus.IsoUrb(kAudioOutEndpoint, 1, kFrameBytes, b3, static_cast<LONG>(now));
    // Far ahead of the current frame; the device rejects this one too.
    auto far = bus.IsoUrb(kAudioOutEndpoint, 1, kFrameBytes, b4, static_cast<LONG>(now + 2000));
    for (auto* urb : {asap1.get(), asap2.get(), late.get(), far.get()})
        EXPECT_EQ(bus.Submit(urb->get()), STATUS_PENDING);
    EXPECT_EQ((*asap1)->UrbIsochronousTransfer.StartFrame, now + 1);
    EXPECT_EQ((*asap2)->UrbIsochronousTransfer.StartFrame, now + 3);

    RunFor(10ms);
    // All four complete within 10 frames, in frame order: the two rejected at now + 1, asap1 at
    // now + 3 (after packets at now + 1 and now + 2), and asap2 at now + 5.
    ASSERT_EQ(bus.completions.size(), 4u);
    struct Expected {
        PURB urb;
        ULONG frame;
        NTSTATUS status;
        USBD_STATUS usbd;
    };
    const Expected expected[] = {
        {late->get(), now + 1, STATUS_UNSUCCESSFUL, USBD_STATUS_BAD_START_FRAME},
        {far->get(), now + 1, STATUS_UNSUCCESSFUL, USBD_STATUS_BAD_START_FRAME},
        {asap1->get(), now + 3, STATUS_SUCCESS, USBD_STATUS_SUCCESS},
        {asap2->get(), now + 5, STATUS_SUCCESS, USBD_STATUS_SUCCESS},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        // Tags any failure in this iteration with its index.
        SCOPED_TRACE(i);
        EXPECT_EQ(bus.completions[i].urb, expected[i].urb);
        EXPECT_EQ(bus.completions[i].frame, expected[i].frame);
        EXPECT_EQ(bus.completions[i].status, expected[i].status);
        // The URB's own USBD status must agree with the NTSTATUS passed to the completion.
        EXPECT_EQ(expected[i].urb->UrbHeader.Status, expected[i].usbd);
    }

    // The transfer log keeps them in submission order.
    const std::vector<TransferRecord> log = bus.device.Transfers();
    // One entry per submitted URB, rejected ones included.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].endpoint, kAudioOutEndpoint);
    EXPECT_TRUE(log[0].asap);
    EXPECT_EQ(log[0].packets, 2u);
    // asap2's start frame is logged as now + 3, the one written back.
    EXPECT_EQ(log[1].startFrame, now + 3);
    EXPECT_EQ(log[1].completedFrame, now + 5);
    EXPECT_FALSE(log[2].asap);
    // The rejected URB logs the frame that was asked for, now, even though it never ran.
    EXPECT_EQ(log[2].startFrame, now);
    EXPECT_EQ(log[2].usbdStatus, USBD_STATUS_BAD_START_FRAME);
    // far's completion frame is logged as now + 1, though it asked for now + 2000.
    EXPECT_EQ(log[3].completedFrame, now + 1);
}

// Malformed transfers fail inside the submission, completion included.
TEST_F(SimulatedDeviceTransferTest, MalformedTransfersFailAtOnce)
{
    TestBus bus;
    Stream(bus);
    struct Case {
        const char* name;
        ULONG packets;
        ULONG packetBytes;
        std::function<void(_URB_ISOCH_TRANSFER&)> breakIt;
    };
    const Case cases[] = {
        {"part of a sample frame", 1, 12, {}},
        {"larger than the endpoint's packets", 1, 100 * kFrameBytes, {}},
        {"packet beyond the buffer", 2, 8, [](_URB_ISOCH_TRANSFER& iso) { iso.IsoPacket[1].Offset = 12; }},
        {"no packets", 1, 8, [](_URB_ISOCH_TRANSFER& iso) { iso.NumberOfPackets = 0; }},
        {"request too short for its packets", 4, 8, [](_URB_ISOCH_TRANSFER& iso) { iso.Hdr.Length = GET_ISO_URB_SIZE(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer;
        // Builds a well-formed URB. breakIt then damages one field, so each case fails for one
        // reason only.
        auto urb = bus.IsoUrb(kAudioOutEndpoint, c.packets, c.packetBytes, buffer, -1);
        if (c.breakIt)
            c.breakIt((*urb)->UrbIsochronousTransfer);
        // Clears earlier cases' completions, so index 0 below is this case's completion.
        bus.completions.clear();
        EXPECT_EQ(bus.Submit(urb->get()), STATUS_INVALID_PARAMETER);
        EXPECT_EQ((*urb)->UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
        // The completion has already run inside Submit, with no time advanced.
        ASSERT_EQ(bus.completions.size(), 1u);
        EXPECT_EQ(bus.completions[0].status, STATUS_INVALID_PARAMETER);
    }
    // None of the rejected URBs stayed queued on the device.
    EXPECT_EQ(bus.device.PendingTransfers(), 0u);
}

// At high speed a packet goes out every 2^(bInterval-1) micro-frames of
// 125 us; the transfer still completes at the next 1 ms frame.
TEST_F(SimulatedDeviceTransferTest, HighSpeedPacketsGoOutInMicroframes)
{
    struct Case {
        UCHAR interval;
        ULONG packetsPerMs;
    };
    // Each bInterval maps to 8 / 2^(interval - 1) packets per millisecond: 1 gives 8, 2 gives 4, 3
    // gives 2, 4 gives 1.
    for (const Case c : {Case{1, 8}, Case{2, 4}, Case{3, 2}, Case{4, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.interval));
        ProductOptions options;
        options.highSpeed = true;
        options.audioInterval = c.interval;
        TestBus bus(BuildProductDescription(options));
        Stream(bus);
        // Splits 48 frames evenly across the millisecond. For example, with interval 2 each packet
        // is 48 / 4 = 12 frames, or 96 bytes.
        const ULONG packetBytes = 48 / c.packetsPerMs * kFrameBytes;
        const ULONG first = bus.device.CurrentFrame() + 2;
        Bytes buffer;
        // Two milliseconds of packets, starting two frames ahead.
        auto urb = bus.IsoUrb(kAudioOutEndpoint, c.packetsPerMs * 2, packetBytes, buffer, static_cast<LONG>(first));
        ASSERT_EQ(bus.Submit(urb->get()), STATUS_PENDING);
        // Ends at 400 us into frame first. Micro-frames start at 0, 125, 250 and 375 us, so 8
        // packets per ms give 4, 4 give 2, and 2 or 1 give 1. That is (packetsPerMs + 1) / 2.
        RunFor(2ms + 400us); // the first 0.4 ms of the first frame
        const StreamRecord halfway = bus.device.Stream(kAudioOutEndpoint);
        EXPECT_EQ(halfway.packets.size(), (c.packetsPerMs + 1) / 2);
        RunFor(2ms);
        ASSERT_EQ(bus.completions.size(), 1u);
        // Completion waits for the 1 ms frame boundary after the last micro-frame, frame first +
        // 2.
        EXPECT_EQ(bus.completions[0].frame, first + 2);
        const StreamRecord record = bus.device.Stream(kAudioOutEndpoint);
        ASSERT_EQ(record.packets.size(), c.packetsPerMs * 2);
        for (ULONG j = 0; j < record.packets.size(); ++j) {
            // Packet j belongs to frame first + j / packetsPerMs, at micro-frame (j %
            // packetsPerMs) times the spacing. For example, with 2 packets per ms the packets fall
            // at micro-frames 0 and 4.
            EXPECT_EQ(record.packets[j].frame, first + j / c.packetsPerMs);
            EXPECT_EQ(record.packets[j].microframe, (j % c.packetsPerMs) * (8 / c.packetsPerMs));
        }
        // Each frame totals 384 bytes whatever the interval, because packetBytes was chosen to sum
        // to 48 frames.
        EXPECT_EQ(record.BytesPerFrame().at(first), 48 * kFrameBytes);
    }
}

// An input endpoint sends its rate's frames per millisecond, 44.1 kHz as
// nine times 44 and once 45, carrying the injected samples bit-exact, with
// silence once they run out; damaged packets arrive empty or failed.
TEST_F(SimulatedDeviceTransferTest, InputSendsTheRatesFramesAndTheInjectedSamples)
{
    ProductOptions options;
    options.inputChannels = 2;
    TestBus bus(BuildProductDescription(options));
    ASSERT_EQ(bus.Configure(), STATUS_SUCCESS);
    // Interface 2 at alternate setting 1 with one endpoint, the input stream of this product.
    ASSERT_EQ(bus.SelectInterface(2, 1, 1), STATUS_SUCCESS);
    const ULONG inFrame = 4; // 2 channels of 16 bits
    // 300 frames of 4 bytes, 1200 bytes in all. That is fewer than the 20 ms read below, so the
    // tail must be silence.
    const Bytes samples = Pattern(300 * inFrame, 7);
    bus.device.InjectInput(kAudioInEndpoint, samples);

    // Each packet is given the endpoint's full maximum size, so the device decides the actual
    // length.
    const USHORT maxPacket = bus.pipes[kAudioInEndpoint].MaximumPacketSize;
    Bytes buffer;
    auto urb = bus.IsoUrb(kAudioInEndpoint, 20, maxPacket, buffer, -1);
    ASSERT_EQ(bus.Submit(urb->get()), STATUS_PENDING);
    // An ASAP start at the next frame puts the 20 packets in frames now + 1 to now + 20 and the
    // completion at now + 21, within the 21 ms.
    RunFor(21ms);
    ASSERT_EQ(bus.completions.size(), 1u);
    const _URB_ISOCH_TRANSFER& iso = (*urb)->UrbIsochronousTransfer;
    Bytes received;
    for (ULONG j = 0; j < 20; ++j) {
        SCOPED_TRACE(j);
        // Packets 9 and 19 carry 45 frames and the rest carry 44, which gives 18 * 44 + 2 * 45 =
        // 882 frames in 20 ms.
        EXPECT_EQ(iso.IsoPacket[j].Length, (j % 10 == 9 ? 45u : 44u) * inFrame);
        EXPECT_EQ(iso.IsoPacket[j].Status, USBD_STATUS_SUCCESS);
        // Each packet's data is read at its own Offset. Only Length bytes were filled, so packets
        // are joined without the gaps.
        received.insert(received.end(), buffer.begin() + iso.IsoPacket[j].Offset,
                        buffer.begin() + iso.IsoPacket[j].Offset + iso.IsoPacket[j].Length);
    }
    // 882 frames * 4 = 3528 bytes.
    ASSERT_EQ(received.size(), 882u * inFrame);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), received.begin()));
    // Every byte after the injected 1200 is zero, which is the silence.
    EXPECT_TRUE(std::all_of(received.begin() + samples.size(), received.end(), [](UCHAR b) { return b == 0; }));

    // One empty packet and one failed one.
    bus.device.DamageInputPackets(kAudioInEndpoint, 1, USBD_STATUS_SUCCESS);
    // Damage requests queue in order: the first packet is empty but successful, the second fails
    // with a CRC error, and the third is undamaged.
    bus.device.DamageInputPackets(kAudioInEndpoint, 1, USBD_STATUS_CRC);
    // IsoUrb reassigns the shared buffer to 3 packets of zeros for this URB.
    auto damaged = bus.IsoUrb(kAudioInEndpoint, 3, maxPacket, buffer, -1);
    ASSERT_EQ(bus.Submit(damaged->get()), STATUS_PENDING);
    RunFor(4ms);
    // completions accumulates across both URBs, so the damaged URB's completion is index 1.
    ASSERT_EQ(bus.completions.size(), 2u);
    const _URB_ISOCH_TRANSFER& hurt = (*damaged)->UrbIsochronousTransfer;
    EXPECT_EQ(hurt.IsoPacket[0].Length, 0u);
    EXPECT_EQ(hurt.IsoPacket[0].Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(hurt.IsoPacket[1].Length, 0u);
    EXPECT_EQ(hurt.IsoPacket[1].Status, USBD_STATUS_CRC);
    EXPECT_GT(hurt.IsoPacket[2].Length, 0u);
    // Only the failed packet counts as an error; the empty successful packet does not.
    EXPECT_EQ(hurt.ErrorCount, 1u);
    EXPECT_EQ(bus.completions[1].status, STATUS_SUCCESS); // partly damaged is not failed
}

// The feedback endpoint reports the stream's rate as samples per frame in
// 10.14 at full speed and per micro-frame in 16.16 at high speed.
TEST_F(SimulatedDeviceTransferTest, FeedbackValuesFollowTheSpeedsFormat)
{
    struct Case {
        bool highSpeed;
        ULONG rate;
        Bytes expected;
    };
    // Rates other than 0 or the sentinel are set explicitly. The expected bytes are the
    // little-endian fixed-point value, three bytes at full speed and four at high speed.
    const Case cases[] = {
        {false, 0xFFFFFFFF, {0x66, 0x06, 0x0B}}, // 44100: 44.1 x 2^14 = 722534.4
        {false, 48000, {0x00, 0x00, 0x0C}},
        {false, 46000, {0x00, 0x80, 0x0B}},
        {true, 48000, {0x00, 0x00, 0x06, 0x00}}, // 6 per micro-frame
        {false, 0, {}},                          // silent endpoint: empty packets
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highSpeed << " " << c.rate);
        ProductOptions options;
        options.explicitFeedback = true;
        options.highSpeed = c.highSpeed;
        TestBus bus(BuildProductDescription(options));
        ASSERT_EQ(bus.Configure(), STATUS_SUCCESS);
        // Interface 1 at alternate setting 1 with two endpoints, the data endpoint plus the
        // feedback endpoint that explicitFeedback adds.
        ASSERT_EQ(bus.SelectInterface(1, 1, 2), STATUS_SUCCESS);
        ASSERT_EQ(bus.pipes.count(kFeedbackEndpoint), 1u);
        // 0xFFFFFFFF skips SetFeedbackRate, so the device reports its own default rate.
        if (c.rate != 0xFFFFFFFF)
            bus.device.SetFeedbackRate(c.rate);
        Bytes buffer;
        // One packet with room for four bytes, enough for either format.
        auto urb = bus.IsoUrb(kFeedbackEndpoint, 1, 4, buffer, -1);
        ASSERT_EQ(bus.Submit(urb->get()), STATUS_PENDING);
        RunFor(3ms);
        ASSERT_EQ(bus.completions.size(), 1u);
        // The device writes back how many bytes it sent. Only those are compared, so a silent
        // endpoint compares an empty range.
        const ULONG length = (*urb)->UrbIsochronousTransfer.IsoPacket[0].Length;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), c.expected);
    }
}

// MIDI over bulk: OUT bytes are taken at the next frame and the transfer
// completes with the one after; an IN transfer waits for the device to have
// something, then takes what fits.
TEST_F(SimulatedDeviceTransferTest, BulkTransfersCarryMidiBothWays)
{
    TestBus bus;
    // The MIDI bulk pipes come from Configure at alternate setting 0; no SelectInterface call is
    // needed.
    ASSERT_EQ(bus.Configure(), STATUS_SUCCESS);
    const ULONG now = bus.device.CurrentFrame();
    Bytes out = {0x09, 0x90, 0x3C, 0x7F, 0x19, 0x80, 0x3C, 0x00};
    auto send = bus.BulkUrb(kMidiOutEndpoint, out);
    Bytes in(64, 0);
    // 64 bytes of room, more than the injected message, to show an IN transfer takes only what the
    // device has.
    auto receive = bus.BulkUrb(kMidiInEndpoint, in);
    ASSERT_EQ(bus.Submit(send->get()), STATUS_PENDING);
    ASSERT_EQ(bus.Submit(receive->get()), STATUS_PENDING);
    // The OUT bytes go at now + 1 and the transfer completes at now + 2. The IN transfer keeps
    // waiting because nothing has been injected.
    RunFor(5ms);
    ASSERT_EQ(bus.completions.size(), 1u);
    EXPECT_EQ(bus.completions[0].urb, send->get());
    EXPECT_EQ(bus.completions[0].frame, now + 2);
    EXPECT_EQ(bus.device.Stream(kMidiOutEndpoint).bytes, out);

    // Once bytes are available, the pending IN transfer completes within the next frames.
    bus.device.InjectBulkIn(kMidiInEndpoint, {0x0B, 0xB0, 0x07, 0x64});
    RunFor(3ms);
    ASSERT_EQ(bus.completions.size(), 2u);
    EXPECT_EQ(bus.completions[1].status, STATUS_SUCCESS);
    // TransferBufferLength is overwritten with the number of bytes actually received, here 4.
    const ULONG got = (*receive)->UrbBulkOrInterruptTransfer.TransferBufferLength;
    EXPECT_EQ(Bytes(in.begin(), in.begin() + got), (Bytes{0x0B, 0xB0, 0x07, 0x64}));
}

// Transfer faults, each on a fresh device streaming one 2-packet URB.
TEST_F(SimulatedDeviceTransferTest, TransferFaults)
{
    struct Outcome {
        NTSTATUS status;
        USBD_STATUS usbd;
        ULONG framesAfterStart; // when the completion ran
        std::size_t bytesRecorded;
    };
    struct Case {
        const char* name;
        std::function<void(TestBus&)> before;
        Outcome outcome;
    };
    // Two packets of 384 bytes each, so a successful run records 768 bytes.
    const ULONG packet = 48 * kFrameBytes;
    const Case cases[] = {
        {"none", {}, {STATUS_SUCCESS, USBD_STATUS_SUCCESS, 2, 2 * packet}},
        {"stalled endpoint", [](TestBus& bus) { bus.device.StallEndpoint(kAudioOutEndpoint); },
         {STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, 2, 0}},
        {"stall cleared by a pipe reset",
         [](TestBus& bus) {
             bus.device.StallEndpoint(kAudioOutEndpoint);
             // Resetting the pipe before submission clears the stall, so the transfer runs
             // normally.
             EXPECT_EQ(bus.PipeRequest(URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, kAudioOutEndpoint), STATUS_SUCCESS);
         },
         {STATUS_SUCCESS, USBD_STATUS_SUCCESS, 2, 2 * packet}},
        {"error status", [](TestBus& bus) { bus.device.FailTransfers(kAudioOutEndpoint, 1, USBD_STATUS_ISOCH_REQUEST_FAILED); },
         {STATUS_UNSUCCESSFUL, USBD_STATUS_ISOCH_REQUEST_FAILED, 2, 0}},
        {"completions 3 frames late", [](TestBus& bus) { bus.device.SetCompletionDelay(3); },
         {STATUS_SUCCESS, USBD_STATUS_SUCCESS, 5, 2 * packet}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        Stream(bus);
        // Injects the fault before the URB exists, so it applies to the first transfer.
        if (c.before)
            c.before(bus);
        Bytes buffer;
        auto urb = bus.IsoUrb(kAudioOutEndpoint, 2, packet, buffer, -1);
        // Read before Submit: an ASAP start on an idle pipe is the next frame.
        const ULONG start = bus.device.CurrentFrame() + 1;
        ASSERT_EQ(bus.Submit(urb->get()), STATUS_PENDING);
        // 10 ms covers the latest case, start + 5.
        RunFor(10ms);
        ASSERT_EQ(bus.completions.size(), 1u);
        EXPECT_EQ(bus.completions[0].status, c.outcome.status);
        EXPECT_EQ((*urb)->UrbHeader.Status, c.outcome.usbd);
        EXPECT_EQ(bus.completions[0].frame, start + c.outcome.framesAfterStart);
        // A failed or stalled transfer records no bytes at all.
        EXPECT_EQ(bus.device.Stream(kAudioOutEndpoint).bytes.size(), c.outcome.bytesRecorded);
    }
}

// Ending transfers early: inline completion, abort, cancel (at once or at
// the next frame), a new alternate setting, and the device leaving the bus.
TEST_F(SimulatedDeviceTransferTest, TransfersEndedEarly)
{
    const ULONG packet = 48 * kFrameBytes;
    {
        SCOPED_TRACE("completed inside the submission");
        TestBus bus;
        Stream(bus);
        // Makes the next one transfer complete during SubmitUrb itself.
        bus.device.CompleteTransfersInline(1);
        Bytes buffer;
        auto urb = bus.IsoUrb(kAudioOutEndpoint, 1, packet, buffer, -1);
        // Submit still reports pending although the completion has already run.
        EXPECT_EQ(bus.Submit(urb->get()), STATUS_PENDING);
        ASSERT_EQ(bus.completions.size(), 1u);
        // The inline completion also runs at DISPATCH_LEVEL.
        EXPECT_EQ(bus.completions[0].irql, DISPATCH_LEVEL);
    }
    {
        SCOPED_TRACE("abort");
        TestBus bus;
        Stream(bus);
        Bytes b1, b2;
        // Two 4-packet URBs queue back to back. After 1 ms the first has started and the second
        // has not.
        auto first = bus.IsoUrb(kAudioOutEndpoint, 4, packet, b1, -1);
        auto second = bus.IsoUrb(kAudioOutEndpoint, 4, packet, b2, -1);
        bus.Submit(first->get());
        bus.Submit(second->get());
        RunFor(1ms);
        // Abort completes both the running URB and the queued one before it returns.
        ASSERT_EQ(bus.PipeRequest(URB_FUNCTION_ABORT_PIPE, kAudioOutEndpoint), STATUS_SUCCESS);
        ASSERT_EQ(bus.completions.size(), 2u); // before the abort returned
        for (const auto& seen : bus.completions) {
            EXPECT_EQ(seen.status, STATUS_CANCELLED);
            EXPECT_EQ(seen.urb->UrbHeader.Status, USBD_STATUS_CANCELED);
        }
        // Nothing remains queued after the abort.
        EXPECT_EQ(bus.device.PendingTransfers(), 0u);
    }
    for (bool later : {false, true}) {
        SCOPED_TRACE(later ? "cancel completing at the next frame" : "cancel completing at once");
        TestBus bus;
        Stream(bus);
        // Chooses whether a cancel completes inside CancelUrb or at the next frame.
        bus.device.CompleteCancelsAtNextFrame(later);
        Bytes buffer;
        auto urb = bus.IsoUrb(kAudioOutEndpoint, 4, packet, buffer, -1);
        bus.Submit(urb->get());
        // CancelUrb reports true for a URB that is still pending.
        EXPECT_TRUE(bus.device.CancelUrb(urb->get()));
        // An immediate cancel has already completed; a deferred one has not.
        EXPECT_EQ(bus.completions.size(), later ? 0u : 1u);
        RunFor(1ms);
        // After one frame, both modes have completed exactly once.
        ASSERT_EQ(bus.completions.size(), 1u);
        EXPECT_EQ(bus.completions[0].status, STATUS_CANCELLED);
        EXPECT_EQ(bus.completions[0].irql, DISPATCH_LEVEL);
    }
    {
        SCOPED_TRACE("alternate setting 0 while streaming");
        TestBus bus;
        Stream(bus);
        Bytes buffer;
        auto urb = bus.IsoUrb(kAudioOutEndpoint, 4, packet, buffer, -1);
        bus.Submit(urb->get());
        // Switching to alternate setting 0 with no endpoints cancels the stream's pending URB
        // before the call returns.
        ASSERT_EQ(bus.SelectInterface(1, 0, 0), STATUS_SUCCESS);
        ASSERT_EQ(bus.completions.size(), 1u);
        EXPECT_EQ(bus.completions[0].status, STATUS_CANCELLED);
    }
    {
        SCOPED_TRACE("surprise removal");
        TestBus bus;
        Stream(bus);
        Bytes b1, b2;
        // Eight packets, so the iso URB is still running after 2 ms. The bulk IN URB waits for
        // data that never comes.
        auto iso = bus.IsoUrb(kAudioOutEndpoint, 8, packet, b1, -1);
        Bytes in(64, 0);
        auto midi = bus.BulkUrb(kMidiInEndpoint, in);
        bus.Submit(iso->get());
        bus.Submit(midi->get());
        RunFor(2ms);
        bus.device.SurpriseRemove();
        EXPECT_TRUE(bus.completions.empty()); // not inside the caller's call
        // Both completions are delivered once the scheduled work runs.
        RunUntilIdle();
        ASSERT_EQ(bus.completions.size(), 2u);
        for (const auto& seen : bus.completions) {
            EXPECT_EQ(seen.status, STATUS_DEVICE_NOT_CONNECTED);
            EXPECT_EQ(seen.urb->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
            EXPECT_EQ(seen.irql, DISPATCH_LEVEL);
        }
        // Whatever comes later fails at once.
        auto after = bus.IsoUrb(kAudioOutEndpoint, 1, packet, b2, -1);
        // A submission after removal fails synchronously and still calls its completion, which
        // makes the count 3.
        EXPECT_EQ(bus.Submit(after->get()), STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(bus.completions.size(), 3u);
        // Control requests fail the same way.
        EXPECT_EQ(bus.SetRate(kAudioOutEndpoint, 48000), STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(bus.device.PendingTransfers(), 0u);
        // No scheduled work is left on the clock.
        EXPECT_EQ(velmora::platform::PendingDueCount(), 0u);
    }
}

} // namespace

// The streaming engine alone over the transport and the simulated device,
// with recording callbacks: device variants the product itself never is (an
// explicit feedback endpoint, an input stream).
#include "StreamFixture.h"

#include <map>
#include <numeric>
#include <set>

namespace velmora::test {
namespace {

// Gathers what the stream reports back. Fill and PlaybackDone do nothing, so these tests check
// only the sizes of the OUT packets and not their contents. The context pointer is the recorder
// itself, so it must outlive the stream.
struct Recorder {
    std::vector<UCHAR> captured;
    std::vector<ULONG> captureSamples;
    ULONG stopRequests = 0;

    static void Fill(PVOID, ULONG, ULONG, ULONG, PUCHAR*, bool, LONG, ULONG) {}
    static void PlaybackDone(PVOID, ULONG, ULONG, ULONG, PUCHAR) {}
    static void Capture(PVOID context, ULONG, ULONG samples, ULONG, PUCHAR buffer, ULONG, ULONG, ULONG)
    {
        auto* self = static_cast<Recorder*>(context);
        self->captureSamples.push_back(samples);
        // Appends samples × 4 bytes, which is two 16-bit channels per frame, as in the input
        // test's inputChannels = 2. A null buffer still records the count in captureSamples.
        if (buffer != nullptr)
            self->captured.insert(self->captured.end(), buffer, buffer + samples * 2 * 2);
    }
    // Counts requests for a restart. Every test expects 0 except implausible feedback that is not
    // tolerated, which expects 1.
    static void StopRequest(PVOID context) { ++static_cast<Recorder*>(context)->stopRequests; }

    StreamCallbacks Callbacks() { return {this, Fill, PlaybackDone, Capture, StopRequest}; }
};

class IsochronousTest : public TransportTest {
protected:
    // The order matters: the transport is started and its rate set before the stream exists, and
    // the stream is registered with the transport before it starts. An ASSERT failing here returns
    // only from this helper, and the test goes on with whatever was set up.
    void Start(const ProductOptions& options, ULONG rate, bool explicitFeedback, bool tolerated = false)
    {
        Plug(BuildProductDescription(options));
        TransportParameters parameters = ProductParameters();
        // Index 2 gets alternate setting 1 only when the product has input channels, and 0
        // otherwise.
        parameters.alternateSettings[2] = options.inputChannels != 0 ? 1 : 0;
        parameters.explicitFeedback = explicitFeedback ? 1 : 0;
        parameters.toleratesMissingFeedback = tolerated ? 1 : 0;
        ASSERT_EQ(transport->Start(parameters), STATUS_SUCCESS);
        ASSERT_EQ(transport->SetSampleRate(rate, true), STATUS_SUCCESS);
        stream = std::make_unique<IsochronousStream>(*transport);
        transport->SetStreaming(stream.get());
        ASSERT_TRUE(NT_SUCCESS(stream->SetCallbacksAndStart(recorder.Callbacks(), 0, 1)));
    }

    // The stream is unregistered from the transport before it is destroyed, so the transport never
    // keeps a pointer to a freed stream.
    void Stop()
    {
        stream->StopStreaming();
        transport->SetStreaming(nullptr);
        stream.reset();
    }

    // Stops a stream that a failed or early-ending test left running. A test that called Stop has
    // already reset the stream, so nothing is stopped twice.
    void TearDown() override
    {
        if (stream != nullptr)
            Stop();
        TransportTest::TearDown();
    }

    // Frames per packet of the OUT endpoint, four 16-bit channels.
    std::vector<ULONG> OutFrames() const
    {
        std::vector<ULONG> frames;
        // Each frame is 8 bytes (four channels × 2 bytes), so a 360-byte packet counts as 45
        // frames.
        for (const PacketRecord& packet : plugged->device.Stream(0x01).packets)
            frames.push_back(packet.length / 8);
        return frames;
    }

    Recorder recorder;
    std::unique_ptr<IsochronousStream> stream;
};

TEST_F(IsochronousTest, AcceptedExplicitFeedbackSetsTheRateTheOutputRunsAt)
{
    ProductOptions options;
    options.explicitFeedback = true;
    Start(options, 44100, true);
    // At one packet a millisecond, 45000 Hz is 45 frames per packet, the value checked below.
    Device().SetFeedbackRate(45000);
    platform::RunFor(200ms);
    EXPECT_TRUE(stream->FeedbackValid());
    EXPECT_EQ(stream->MeasuredRate(), 45000u);
    const std::vector<ULONG> frames = OutFrames();
    ASSERT_GT(frames.size(), 150u);
    // Only the last 100 packets are checked, because those sent before the feedback took hold
    // carry 44100's 44 or 45 frames.
    for (std::size_t i = frames.size() - 100; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], 45u) << i;
    EXPECT_EQ(recorder.stopRequests, 0u);
}

TEST_F(IsochronousTest, ARateSetWhileStreamingIsTheWholeRateOfTheNextPackets)
{
    // 44100 Hz averages 44.1 frames a millisecond, so packets mix 44 and 45 frames. 48000 Hz is
    // exactly 48, which makes any leftover fraction show.
    Start({}, 44100, false);
    platform::RunFor(30ms);
    ASSERT_EQ(transport->SetSampleRate(48000, true), STATUS_SUCCESS);
    platform::RunFor(40ms);
    EXPECT_EQ(Device().SamplingFrequency(0x01), 48000u);
    EXPECT_EQ(stream->MeasuredRate(), 48000u);
    // Past the URBs in flight, no trace of 44100's fraction is left.
    const std::vector<ULONG> frames = OutFrames();
    ASSERT_GT(frames.size(), 60u);
    for (std::size_t i = frames.size() - 20; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], 48u) << i;
    EXPECT_EQ(recorder.stopRequests, 0u);
}

TEST_F(IsochronousTest, ImplausibleFeedbackKeepsTheNominalRateAndAsksForARestartUnlessTolerated)
{
    // The same fixture runs twice. recorder is reset and Stop ends each pass, so the second Start
    // begins from nothing and TearDown finds no stream.
    for (const bool tolerated : {false, true}) {
        ProductOptions options;
        options.explicitFeedback = true;
        recorder = {};
        Start(options, 44100, true, tolerated);
        Device().SetFeedbackRate(48000); // 109 % of the nominal rate
        platform::RunFor(100ms);
        EXPECT_FALSE(stream->FeedbackValid());
        // The rejected value leaves the measured rate at the nominal 44100.
        EXPECT_EQ(stream->MeasuredRate(), 44100u);
        EXPECT_EQ(recorder.stopRequests, tolerated ? 0u : 1u) << tolerated;
        Stop();
    }
}

TEST_F(IsochronousTest, FeedbackValuesAreAcceptedWithinNinetySixToOneHundredFivePercent)
{
    ProductOptions options;
    options.explicitFeedback = true;
    Start(options, 44100, true);
    // 10.14 samples per frame at 44100 Hz: 42 to 46 whole samples.
    for (const auto& [integer, accepted] : {std::pair{41u, false}, {42u, true}, {46u, true}, {47u, false}})
        EXPECT_EQ(stream->AcceptFeedback(integer << 14, 3), accepted) << integer;
    // 0x2000 is half of 1 << 14, so the value is 44.5 samples per millisecond, which is 44500 Hz.
    EXPECT_TRUE(stream->AcceptFeedback(44u << 14 | 0x2000, 3));
    EXPECT_EQ(stream->MeasuredRate(), 44500u);
    Stop();

    Start(options, 48000, true);
    // 16.16 samples per micro-frame at 48000 Hz: 5 and 6 after the integer bounds.
    for (const auto& [integer, accepted] : {std::pair{4u, false}, {5u, true}, {6u, true}, {7u, false}})
        EXPECT_EQ(stream->AcceptFeedback(integer << 16, 4), accepted) << integer;
    // 6 << 16 is 6 samples per 125 µs micro-frame, and 6 × 8000 = 48000 Hz. The third argument is
    // 3 for the 10.14 values and 4 for the 16.16 ones.
    EXPECT_TRUE(stream->AcceptFeedback(6u << 16, 4));
    EXPECT_EQ(stream->MeasuredRate(), 48000u);
}

TEST_F(IsochronousTest, InputSamplesArriveInOrderAndPaceTheOutput)
{
    ProductOptions options;
    options.inputChannels = 2;
    // The buffer is 22050 frames of two 16-bit channels, half a second at 44100 Hz.
    std::vector<UCHAR> input(44100 / 2 * 4);
    // Each 16-bit word is numbered in order from 1 and stored little-endian. The largest number,
    // 44100, still fits in 16 bits.
    for (std::size_t i = 0; i < input.size(); i += 2) {
        const auto frame = static_cast<std::uint16_t>(i / 2 + 1);
        input[i] = static_cast<UCHAR>(frame);
        input[i + 1] = static_cast<UCHAR>(frame >> 8);
    }
    Start(options, 44100, false);
    Device().InjectInput(0x81, input);
    platform::RunFor(300ms);

    // The priming pass discards the first milliseconds; the rest follows on.
    ASSERT_GT(recorder.captured.size(), 4u * 44 * 250);
    std::uint16_t first;
    std::memcpy(&first, recorder.captured.data(), 2);
    ASSERT_GT(first, 0u);
    // Word k sits at byte (k − 1) × 2, so a first word of 89 means the capture began 176 bytes
    // into the input.
    const std::size_t offset = (first - 1u) * 2u;
    ASSERT_LE(offset + recorder.captured.size(), input.size());
    EXPECT_TRUE(std::equal(recorder.captured.begin(), recorder.captured.end(), input.begin() + offset));
    // 44.1 frames a millisecond can only be delivered as 44 or 45.
    for (ULONG samples : recorder.captureSamples)
        ASSERT_TRUE(samples == 44 || samples == 45) << samples;
    // The output replays the input's frames per millisecond.
    ULONG total = 0;
    const std::vector<ULONG> frames = OutFrames();
    ASSERT_GT(frames.size(), 250u);
    for (std::size_t i = frames.size() - 100; i < frames.size(); ++i)
        total += frames[i];
    // 100 packets at an average of 44.1 frames come to exactly 4410.
    EXPECT_EQ(total, 4410u);
}

// At high speed each millisecond's frames are spread over its packets, the
// larger shares first, as evenly as whole frames allow.
TEST_F(IsochronousTest, HighSpeedPacketsSplitEachMillisecondOverItsMicroFrames)
{
    struct Case {
        ULONG rate;
        // The interval field names the packet rate.
        UCHAR interval; // 1-4: 8, 4, 2 or 1 packets per millisecond
        // Maps the frame total of one millisecond to the frames expected in each packet.
        std::map<ULONG, std::vector<ULONG>> splits; // frames of a millisecond -> frames per packet
    };
    const Case cases[] = {
        {44100, 1, {{44, {6, 6, 5, 6, 5, 6, 5, 5}}, {45, {6, 6, 6, 6, 5, 6, 5, 5}}}},
        {48000, 1, {{48, {6, 6, 6, 6, 6, 6, 6, 6}}}},
        {44100, 2, {{44, {11, 11, 11, 11}}, {45, {11, 12, 11, 11}}}},
        {44100, 3, {{44, {22, 22}}, {45, {23, 22}}}},
        {48000, 4, {{48, {48}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, interval " << unsigned{c.interval});
        ProductOptions options;
        options.highSpeed = true;
        options.audioInterval = c.interval;
        Start(options, c.rate, false);
        platform::RunFor(40ms);
        std::map<ULONG, std::vector<ULONG>> milliseconds;
        for (const PacketRecord& packet : plugged->device.Stream(0x01).packets)
            milliseconds[packet.frame].push_back(packet.length / 8);
        // The last millisecond may still be missing packets, so it would fail the count check.
        milliseconds.erase(std::prev(milliseconds.end())); // the one still being sent
        ASSERT_GT(milliseconds.size(), 20u);
        // Every split listed in one case has the same number of packets, so the first one gives
        // the count.
        const size_t packetsPerMs = c.splits.begin()->second.size();
        std::set<ULONG> seen;
        for (const auto& [frame, frames] : milliseconds) {
            ASSERT_EQ(frames.size(), packetsPerMs) << "frame " << frame;
            const ULONG total = std::accumulate(frames.begin(), frames.end(), 0u);
            const auto split = c.splits.find(total);
            ASSERT_NE(split, c.splits.end()) << "frame " << frame << ": " << total << " frames";
            EXPECT_EQ(frames, split->second) << "frame " << frame;
            seen.insert(total);
        }
        // Each listed total must actually occur, so at 44100 Hz both the 44-frame and the 45-frame
        // split are exercised.
        EXPECT_EQ(seen.size(), c.splits.size());
        Stop();
    }
}

// A transfer whose IRP reports the device gone ends streaming whatever its
// URB status says, and asks for no restart: there is nothing to restart on.
TEST_F(IsochronousTest, AnIrpReportingTheDeviceGoneStopsStreamingWithoutARestart)
{
    // Either IRP status alone must end streaming, while the URB status stays a plain isochronous
    // failure.
    for (const NTSTATUS irpStatus : {STATUS_NO_SUCH_DEVICE, STATUS_DEVICE_NOT_CONNECTED}) {
        SCOPED_TRACE(testing::Message() << std::hex << irpStatus);
        recorder = {};
        Start({}, 48000, false);
        platform::RunFor(30ms);
        ASSERT_TRUE(stream->IsStreaming());
        Device().FailTransfers(0x01, 1, USBD_STATUS_ISOCH_REQUEST_FAILED, irpStatus);
        platform::RunFor(30ms);
        EXPECT_FALSE(stream->IsStreaming());
        // Takes a packet count that must not grow over the next 30 ms.
        const size_t packets = plugged->device.Stream(0x01).packets.size();
        platform::RunFor(30ms);
        EXPECT_EQ(plugged->device.Stream(0x01).packets.size(), packets) << "nothing is sent any more";
        EXPECT_EQ(recorder.stopRequests, 0u);
        Stop();
    }
}

TEST_F(IsochronousTest, StopRetiresEveryTransferWhetherCancelsCompleteInsideTheCallOrAFrameLater)
{
    // With later false, cancelled transfers complete inside the Stop call. With later true, they
    // complete at the next frame.
    for (const bool later : {false, true}) {
        Start(ProductOptions{}, 48000, false);
        platform::RunFor(50ms);
        ASSERT_TRUE(stream->IsStreaming());
        Device().CompleteCancelsAtNextFrame(later);
        // Inside the call the master's completions run on the stopping thread
        // while it holds the cancel lock.
        Stop();
        // Stop must not return until every transfer has come back, in both cases.
        EXPECT_EQ(Device().PendingTransfers(), 0u) << later;
        // The stream's interface is back at alternate setting 0.
        EXPECT_EQ(Device().AlternateSetting(1), 0) << later;
        EXPECT_EQ(recorder.stopRequests, 0u) << later;
    }
}

} // namespace
} // namespace velmora::test

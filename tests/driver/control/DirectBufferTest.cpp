// A user-mode direct-buffer client doing what the ASIO driver does, on
// virtual time: it owns its client, hands over two halves per channel and two
// events, starts, and trades halves with the driver while the simulated
// device receives the output.
#include "ControlFixture.h"

#include <algorithm>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

constexpr ULONG kFrames = 256;
constexpr ULONG kOutputs = 4;

class DirectClientTest : public OpenControlFilterTest {
protected:
    void SetUp() override
    {
        OpenControlFilterTest::SetUp();
        for (auto& half : output_)
            for (auto& channel : half)
                channel.assign(kFrames, 0);
    }

    // What the ASIO driver does up to START: discovery (RELEASE_EVENTS owns
    // the client), the buffer size, the buffers and the events.
    void Prepare(ULONG frames = kFrames)
    {
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
        ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, frames), ERROR_SUCCESS);
        BufferList outputs{};
        for (ULONG c = 0; c < kOutputs; ++c)
            for (ULONG h = 0; h < 2; ++h)
                outputs.halves[c][h] = output_[h][c].data();
        outputs.bytesPerHalf = frames * 4;
        ASSERT_EQ(handle_->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_OUTPUT_BUFFERS, outputs),
                  ERROR_SUCCESS);
        BufferList inputs{};
        inputs.bytesPerHalf = frames * 4;
        ASSERT_EQ(handle_->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS, inputs),
                  ERROR_SUCCESS);
        events_[0] = NewEvent();
        events_[1] = NewEvent();
        // Two pointer-sized handles in the item's 16 bytes.
        BYTE payload[16] = {};
        std::memcpy(payload, events_, sizeof events_);
        ASSERT_EQ(handle_->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_EVENTS, payload), ERROR_SUCCESS);
    }

    // Fills an output half with samples whose top 16 bits tell block,
    // channel and frame apart; the low 16 bits are noise the device drops.
    void Fill(ULONG half, ULONG block)
    {
        for (ULONG c = 0; c < kOutputs; ++c)
            for (ULONG f = 0; f < kFrames; ++f)
                output_[half][c][f] = static_cast<LONG>((block * 0x40 + c * 0x10 + (f & 0xF) + 1) << 16 | 0x5A5A);
    }

    // The bytes the device must receive for a half: 16-bit little-endian
    // frames of four channels.
    std::vector<BYTE> Expected(ULONG half) const
    {
        std::vector<BYTE> bytes;
        for (ULONG f = 0; f < kFrames; ++f)
            for (ULONG c = 0; c < kOutputs; ++c) {
                const ULONG top = static_cast<ULONG>(output_[half][c][f]) >> 16;
                bytes.push_back(static_cast<BYTE>(top));
                bytes.push_back(static_cast<BYTE>(top >> 8));
            }
        return bytes;
    }

    bool Received(const std::vector<BYTE>& expected)
    {
        const auto bytes = Device().Stream(usbdevice::kAudioOutEndpoint).bytes;
        return std::search(bytes.begin(), bytes.end(), expected.begin(), expected.end()) != bytes.end();
    }

    // Waits for the next switch; the index of the event that came.
    int NextSwitch() { return NextHalfEvent(events_, 100ms); }

    // Completions late enough to make the driver restart its stream, which
    // asks the client to restart at the host's next release of half 1; the
    // host takes its time, and the stream's restart is long past.
    void RestartTheStream()
    {
        Device().SetCompletionDelay(6);
        platform::RunFor(20ms);
        Device().SetCompletionDelay(0);
        platform::RunFor(300ms);
        ASSERT_TRUE(context_->Device()->GetCore()->IsAudioRunning());
    }

    ULONGLONG Position()
    {
        ULONGLONG position[2] = {};
        EXPECT_EQ(handle_->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_POSITION, position), ERROR_SUCCESS);
        return position[0];
    }

    std::vector<LONG> output_[2][kOutputs];
    HANDLE events_[2] = {};
};

TEST_F(DirectClientTest, HalvesAlternateFromEventOneAndTheirSamplesReachTheDeviceAsTheirTopBits)
{
    Prepare();
    Fill(1, 0); // the device plays half 1 first
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE), 0u);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE), 1u);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_STREAMING), 1u);

    // Event 1 comes first, one block after START.
    ASSERT_EQ(NextSwitch(), 1);
    EXPECT_EQ(Position(), kFrames);
    std::vector<std::vector<BYTE>> played{Expected(1)};

    ULONG block = 1;
    int expected = 0;
    for (int round = 0; round < 6; ++round) {
        // Signalled for half h, the host works on the other half and releases it.
        const ULONG half = static_cast<ULONG>(expected);
        Fill(half, block++);
        played.push_back(Expected(half));
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, half), ERROR_SUCCESS);
        ASSERT_EQ(NextSwitch(), expected);
        expected ^= 1;
    }
    EXPECT_EQ(Position(), 7 * kFrames);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), 0u);
    platform::RunFor(20ms);
    for (std::size_t i = 0; i + 1 < played.size(); ++i)
        EXPECT_TRUE(Received(played[i])) << "block " << i;
}

TEST_F(DirectClientTest, OutputReleasedAfterTheDevicePlayedItsPlaceIsRefusedAndNeverPlayed)
{
    Prepare();
    Fill(1, 0);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 1);
    // The host misses the switch: the device finds no output for the next
    // block, and with input half 0 still the host's, it waits there.
    ASSERT_EQ(NextSwitch(), 0);
    EXPECT_EQ(NextSwitch(), -1);
    EXPECT_EQ(Position(), 2 * kFrames);

    // Released long after the device played its place: the block caught up
    // is refused, the host learns so from the status word, and the client
    // keeps trading halves. The half is not played, then or a pass of the
    // device ring later.
    Fill(0, 1);
    const auto late0 = Expected(0);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, 0), ERROR_SUCCESS);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), 0x01u);
    ASSERT_EQ(NextSwitch(), 1);
    platform::RunFor(100ms);
    EXPECT_FALSE(Received(late0));
}

// A host on small halves that stalls while the device plays on, then comes
// back and trades halves as before. The blocks caught up on its return are
// behind the device by more than the ring can tell from room far ahead: each
// is dropped, none lingers in the device ring to be mixed a pass later into
// the half written there then. Every frame the device plays is one half's
// frame, or silence.
TEST_F(DirectClientTest, BlocksCaughtUpAfterTheDevicePlayedTheirPlaceAreNotMixedIntoALaterPass)
{
    constexpr ULONG kSmall = 48;
    Prepare(kSmall);
    Fill(1, 0);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 1);
    // The host serves each half it is signalled for; after a stall both may
    // be waiting. A refused block makes the next release fail until the host
    // reads the status word.
    ULONG block = 1;
    const auto serve = [&](int switches) {
        for (int n = 0; n < switches; ++n) {
            ASSERT_TRUE(platform::RunUntil([&] { return Signalled(events_[0]) || Signalled(events_[1]); }, 100ms));
            const ULONG half = Signalled(events_[0]) ? 0 : 1;
            ResetEvent(events_[half]);
            Fill(half, block++);
            if (handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, half) != ERROR_SUCCESS)
                handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS);
        }
    };
    ASSERT_NO_FATAL_FAILURE(serve(20));
    platform::RunFor(30ms); // a pass of the device ring is 38 ms
    ASSERT_NO_FATAL_FAILURE(serve(200));
    platform::RunFor(20ms);

    // A sample of channel c holds c in bits 4 and 5 above its low bits; two
    // halves added up do not (for channels 1 and 2, whatever their frames).
    const auto bytes = Device().Stream(usbdevice::kAudioOutEndpoint).bytes;
    std::size_t mixed = 0;
    for (std::size_t at = 0; at + 2 * kOutputs <= bytes.size(); at += 2 * kOutputs)
        for (ULONG c = 1; c <= 2; ++c) {
            const ULONG sample = bytes[at + 2 * c] | static_cast<ULONG>(bytes[at + 2 * c + 1]) << 8;
            mixed += sample != 0 && ((sample - 1) >> 4 & 3) != c ? 1 : 0;
        }
    EXPECT_EQ(mixed, 0u);
}

// Completions late enough to make the driver restart its stream: the client
// learns of it and, at the host's next release of half 1, stops and starts
// again. Its stop reaches the device core from inside the engine's mixer lock
// and waits in a work item, its start comes at once; when the host is slower
// than the window in which stops are refused, that old stop must not end the
// stream under an active client.
TEST_F(DirectClientTest, AClientRestartingAfterAStreamRestartKeepsTheStreamRunning)
{
    Prepare();
    Fill(1, 0);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 1);
    Fill(0, 1);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, 0), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 0);

    ASSERT_NO_FATAL_FAILURE(RestartTheStream());
    DeviceCore& core = *context_->Device()->GetCore();

    Fill(1, 2);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, 1), ERROR_SUCCESS);
    EXPECT_EQ(Position(), 0u) << "the client started again";
    platform::RunUntilIdle();

    // The halves come again from event 1, and keep coming.
    ASSERT_TRUE(core.IsAudioRunning());
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_STREAMING), 1u);
    ASSERT_EQ(NextSwitch(), 1);
    int expected = 0;
    for (ULONG block = 3; block < 40; ++block) {
        const ULONG half = static_cast<ULONG>(expected);
        Fill(half, block);
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, half), ERROR_SUCCESS);
        ASSERT_EQ(NextSwitch(), expected) << "block " << block;
        expected ^= 1;
    }
    EXPECT_TRUE(core.IsAudioRunning());
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE), 1u);
}

// The stream restarts under the client, and its host stops and starts
// before it next releases half 1 (a host's own reset). The start places the
// client afresh: the restart the earlier stream asked of it is owed no more,
// and the host's first release of half 1 restarts nothing: the position
// runs on from the start.
TEST_F(DirectClientTest, AClientStoppedAndStartedAfterAStreamRestartIsNotRestartedAtItsFirstRelease)
{
    Prepare();
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 1);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, 0), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 0);
    ASSERT_NO_FATAL_FAILURE(RestartTheStream());

    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 1);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, 0), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 0);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, 1), ERROR_SUCCESS);
    EXPECT_EQ(Position(), 2 * kFrames) << "the client was restarted";
    ASSERT_EQ(NextSwitch(), 1);
    EXPECT_EQ(Position(), 3 * kFrames);
}

// The meters over a known signal: bank 1 holds the render side in the
// client's 32 bits, bank 2 the device side in its 16 (each a left-justified
// magnitude, -v - 1 for a negative v); a read takes the bank.
TEST_F(DirectClientTest, PeakBanksReadTheSignalPlayedAndClearWithTheRead)
{
    Prepare();
    const LONG values[kOutputs] = {0x11115A5A, -0x22225A5A, 0x7FFF1234, 0};
    const auto magnitude = [](LONG v) { return static_cast<ULONG>(v < 0 ? -(v + 1) : v); };
    for (auto& half : output_)
        for (ULONG c = 0; c < kOutputs; ++c)
            half[c].assign(kFrames, values[c]);
    ULONG peaks[64];
    // The first read switches metering on; nothing was measured before it.
    std::memset(peaks, 0xCC, sizeof peaks);
    ASSERT_EQ(handle_->Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_PEAKS_1, peaks), ERROR_SUCCESS);
    EXPECT_EQ(std::count(peaks, peaks + 64, 0u), 64);

    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 1);
    int expected = 0;
    for (int round = 0; round < 6; ++round) {
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, static_cast<ULONG>(expected)), ERROR_SUCCESS);
        ASSERT_EQ(NextSwitch(), expected);
        expected ^= 1;
    }

    std::memset(peaks, 0xCC, sizeof peaks);
    ASSERT_EQ(handle_->Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_PEAKS_1, peaks), ERROR_SUCCESS);
    for (ULONG c = 0; c < kOutputs; ++c)
        EXPECT_EQ(peaks[c], magnitude(values[c])) << c;
    EXPECT_EQ(std::count(peaks + kOutputs, peaks + 64, 0u), 64 - static_cast<long>(kOutputs));
    std::memset(peaks, 0xCC, sizeof peaks);
    ASSERT_EQ(handle_->Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_PEAKS_2, peaks), ERROR_SUCCESS);
    for (ULONG c = 0; c < kOutputs; ++c)
        EXPECT_EQ(peaks[c], magnitude(static_cast<LONG>(static_cast<ULONG>(values[c]) & 0xFFFF0000u))) << c;
    EXPECT_EQ(std::count(peaks + kOutputs, peaks + 64, 0u), 64 - static_cast<long>(kOutputs));

    // Taken by the read: the next one starts from nothing.
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
    platform::RunFor(50ms);
    ASSERT_EQ(handle_->Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_PEAKS_2, peaks), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_PEAKS_2, peaks), ERROR_SUCCESS);
    EXPECT_EQ(std::count(peaks, peaks + 64, 0u), 64);
}

TEST_F(DirectClientTest, PositionAndLatenciesFollowTheClient)
{
    Prepare();
    EXPECT_EQ(Position(), 0u);
    ULONG latencies[2] = {0xEEEEEEEE, 0xEEEEEEEE};
    ASSERT_EQ(handle_->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_LATENCIES, latencies), ERROR_SUCCESS);
    ULONG input = 0;
    ULONG output = 0;
    context_->Device()->GetLatencies(44100, kFrames, &input, &output);
    EXPECT_EQ(latencies[0], input);
    EXPECT_EQ(latencies[1], output);

    ULONGLONG before[2];
    ASSERT_EQ(handle_->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_POSITION, before), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 1);
    ULONGLONG after[2];
    ASSERT_EQ(handle_->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_POSITION, after), ERROR_SUCCESS);
    EXPECT_EQ(after[0], kFrames);
    // The time is the performance counter in nanoseconds: at least one block's worth later.
    EXPECT_GE(after[1] - before[1], 1'000'000'000ull * kFrames / 44100 - 1'000'000);

    platform::RunFor(200ms);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
    EXPECT_EQ(Position(), 0u); // reset once the client is inactive
}

// --- Every buffer size, bit for bit ------------------------------------------------------

// Halves switch once per service period (one millisecond of frames) at most;
// the smallest size the driver accepts holds a whole period.
constexpr ULONG kSmallestServedSize = 48;
constexpr ULONG kLargestServedSize = 2048;
constexpr ULONG kInputs = 2;

// A host that answers every switch at once, playing a ramp per channel whose
// top 16 bits (what the device keeps) count frames; the device's recording
// must hold the ramp bit for bit after its leading silence and first half.
// Every half of every channel is an allocation of its own, exactly as long
// as the list says, so that a read or write past one is reported.
class RampHostTest : public OpenControlFilterTest {
protected:
    static LONG RampSample(ULONG frame, ULONG channel)
    {
        return static_cast<LONG>(((frame + 1 + channel * 0x4000) & 0xFFFF) << 16 | 0x5A5A);
    }

    // Sends a list of `channels` channels with fresh zeroed halves of `bytes`
    // each (only null pointers with `channels` 0); the Win32 error.
    DWORD SendList(bool input, ULONG channels, ULONG bytes)
    {
        auto& halves = input ? inputs_ : outputs_;
        BufferList list{};
        for (ULONG h = 0; h < 2; ++h) {
            halves[h].clear();
            for (ULONG c = 0; c < channels; ++c) {
                halves[h].push_back(std::make_unique<BYTE[]>(bytes));
                list.halves[c][h] = halves[h].back().get();
            }
        }
        list.bytesPerHalf = bytes;
        return handle_->Set(KSPROPSETID_DirectBuffer,
                            input ? KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS : KSPROPERTY_DIRECTBUFFER_OUTPUT_BUFFERS, list);
    }

    DWORD SendEvents()
    {
        events_[0] = NewEvent();
        events_[1] = NewEvent();
        BYTE payload[16] = {};
        std::memcpy(payload, events_, sizeof events_);
        return handle_->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_EVENTS, payload);
    }

    // Fills output half `half` of `frames` frames with the ramp from `firstFrame`.
    void FillHalf(ULONG half, ULONG frames, ULONG firstFrame)
    {
        for (ULONG c = 0; c < outputs_[half].size(); ++c)
            for (ULONG f = 0; f < frames; ++f) {
                const LONG sample = RampSample(firstFrame + f, c);
                std::memcpy(outputs_[half][c].get() + f * 4, &sample, 4);
            }
    }

    int NextSwitch() { return NextHalfEvent(events_, 200ms); }

    ULONGLONG Position()
    {
        ULONGLONG position[2] = {};
        EXPECT_EQ(handle_->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_POSITION, position), ERROR_SUCCESS);
        return position[0];
    }

    // With half 1 holding the ramp's first `frames` frames and the client
    // started, the host serves `halves` switches: signalled for half h, it
    // fills the other half with the ramp's next frames and hands it back at
    // once. Each switch comes one half of frames after the one before, and
    // the device's recording holds every frame from the second half on.
    void PlayRamp(ULONG frames, ULONG halves)
    {
        ULONG written = frames;
        ULONGLONG position = 0;
        for (ULONG i = 0; i < halves; ++i) {
            const int which = NextSwitch();
            ASSERT_GE(which, 0) << "switch " << i;
            // The first switch comes one block after the start.
            const ULONGLONG now = Position();
            if (i > 0) {
                ASSERT_EQ(now - position, frames) << "switch " << i;
            }
            position = now;
            const ULONG half = static_cast<ULONG>(which ^ 1);
            FillHalf(half, frames, written);
            written += frames;
            ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, half), ERROR_SUCCESS)
                << "switch " << i << ", status "
                << handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS);
        }
        ASSERT_GE(NextSwitch(), 0);
        ASSERT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), 0u);
        platform::RunFor(50ms);
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);

        const auto bytes = Device().Stream(usbdevice::kAudioOutEndpoint).bytes;
        const size_t recorded = bytes.size() / (kOutputs * 2);
        const auto sample = [&](size_t frame, ULONG channel) {
            std::uint16_t value;
            std::memcpy(&value, bytes.data() + (frame * kOutputs + channel) * 2, 2);
            return value;
        };
        const auto top = [](ULONG frame, ULONG channel) {
            return static_cast<std::uint16_t>(static_cast<ULONG>(RampSample(frame, channel)) >> 16);
        };
        size_t start = 0;
        while (start < recorded && sample(start, 0) != top(frames, 0))
            ++start;
        ASSERT_LT(start, recorded) << "the second half never reached the device";
        ASSERT_GE(recorded - start, written - frames);
        for (ULONG f = frames; f < written; ++f)
            for (ULONG ch = 0; ch < kOutputs; ++ch)
                ASSERT_EQ(sample(start + f - frames, ch), top(f, ch)) << "frame " << f << " channel " << ch;
    }

    // At least eight halves, and some 6000 frames.
    static ULONG HalvesFor(ULONG frames) { return std::max<ULONG>(8, 6000 / frames); }

    // Frames the device has received so far.
    size_t RecordedFrames() { return Device().Stream(usbdevice::kAudioOutEndpoint).bytes.size() / (kOutputs * 2); }

    // The host serves `switches` switches as PlayRamp does, the ramp going on
    // from `next_`; answers how many frames the device received between the
    // release of the last half and that half's first frame (-1: never played).
    long ServeAndMeasureLag(ULONG frames, ULONG switches)
    {
        size_t releasedAt = 0;
        ULONG releasedFrame = 0;
        // A few more switches than measured, so that the last measured half is played.
        for (ULONG i = 0; i < switches + 4; ++i) {
            const int which = NextSwitch();
            if (which < 0) {
                ADD_FAILURE() << "no switch " << i;
                return -1;
            }
            const ULONG half = static_cast<ULONG>(which ^ 1);
            FillHalf(half, frames, next_);
            if (i < switches) {
                releasedAt = RecordedFrames();
                releasedFrame = next_;
            }
            next_ += frames;
            EXPECT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, half), ERROR_SUCCESS) << "switch " << i;
        }
        const auto bytes = Device().Stream(usbdevice::kAudioOutEndpoint).bytes;
        const auto wanted = static_cast<std::uint16_t>(static_cast<ULONG>(RampSample(releasedFrame, 0)) >> 16);
        for (size_t frame = releasedAt; frame < bytes.size() / (kOutputs * 2); ++frame) {
            std::uint16_t value;
            std::memcpy(&value, bytes.data() + frame * kOutputs * 2, 2);
            if (value == wanted)
                return static_cast<long>(frame - releasedAt);
        }
        return -1;
    }

    std::vector<std::unique_ptr<BYTE[]>> outputs_[2];
    std::vector<std::unique_ptr<BYTE[]>> inputs_[2];
    HANDLE events_[2] = {};
    // The ramp frame the host's next half begins with.
    ULONG next_ = 0;
};

struct SizeCase {
    ULONG rate;
    ULONG frames;
};

class DirectSizeTest : public RampHostTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(DirectSizeTest, EveryAcceptedSizePlaysTheHostsFramesBitForBit)
{
    const SizeCase c = GetParam();
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, c.rate), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    ULONG sizes[4];
    ASSERT_EQ(handle_->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_BUFFER_SIZES, sizes), ERROR_SUCCESS);
    EXPECT_EQ(sizes[0], kSmallestServedSize);
    const DWORD set = handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, c.frames);
    if (c.frames < kSmallestServedSize) {
        EXPECT_NE(set, ERROR_SUCCESS);
        return;
    }
    ASSERT_EQ(set, ERROR_SUCCESS);

    ASSERT_EQ(SendList(false, kOutputs, c.frames * 4), ERROR_SUCCESS);
    ASSERT_EQ(SendList(true, kInputs, c.frames * 4), ERROR_SUCCESS);
    ASSERT_EQ(SendEvents(), ERROR_SUCCESS);
    // Half 1 plays first.
    FillHalf(1, c.frames, 0);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(PlayRamp(c.frames, HalvesFor(c.frames)));
    EXPECT_EQ(Device().SamplingFrequency(usbdevice::kAudioOutEndpoint), c.rate);
}

std::vector<SizeCase> SizeCases()
{
    std::vector<SizeCase> cases;
    for (ULONG rate : {44100u, 48000u}) {
        for (ULONG frames = 16; frames <= 128; frames += 16)
            cases.push_back({rate, frames});
        cases.push_back({rate, 512});
        cases.push_back({rate, 2048});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, DirectSizeTest, testing::ValuesIn(SizeCases()),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.frames);
                         });

// A rate switch asked while the stream runs on without clients (their last
// stop came too soon after its start to be carried out) is carried out with
// the stream stopped, once its turn comes. A client that started meanwhile
// streams from the stream the switch stops and starts again: it is told of
// the restart and placed afresh, never left to find its blocks dropped as
// late ones.
TEST_F(RampHostTest, ARateSwitchCarriedOutUnderAClientThatStartedMeanwhileRestartsIt)
{
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, 256), ERROR_SUCCESS);
    ASSERT_EQ(SendList(false, kOutputs, 256 * 4), ERROR_SUCCESS);
    ASSERT_EQ(SendList(true, kInputs, 256 * 4), ERROR_SUCCESS);
    ASSERT_EQ(SendEvents(), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ASSERT_EQ(NextSwitch(), 1);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
    platform::RunFor(10ms);
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, 48000), ERROR_SUCCESS);
    ASSERT_NE(Device().SamplingFrequency(usbdevice::kAudioOutEndpoint), 48000u) << "the switch is not owed";

    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ULONGLONG last = 0;
    bool restarted = false;
    for (int n = 0; n < 60; ++n) {
        const int which = NextSwitch();
        ASSERT_GE(which, 0) << "switch " << n;
        const ULONGLONG position = Position();
        restarted = restarted || position < last;
        last = position;
        const ULONG half = static_cast<ULONG>(which ^ 1);
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, half), ERROR_SUCCESS)
            << "switch " << n << ", status "
            << handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS);
    }
    EXPECT_EQ(Device().SamplingFrequency(usbdevice::kAudioOutEndpoint), 48000u);
    EXPECT_TRUE(restarted) << "the client streams on through the switch as if nothing had happened";
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
}

// A host that starts again without a stop (the ASIO driver then sends
// RELEASE_EVENTS, EVENTS and START) has its client placed afresh, as a STOP
// and a START place it: the first switch comes one block after the START,
// and a half it releases reaches the device as soon as after its first
// start. The period serving the client never meets it half placed.
TEST_F(RampHostTest, AStartWhileStreamingPlacesTheClientAfreshAsAStopAndAStartDo)
{
    // Four service periods: every switch comes at the same place in a period.
    constexpr ULONG kHalf = 192;
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, 48000), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, kHalf), ERROR_SUCCESS);
    ASSERT_EQ(SendList(false, kOutputs, kHalf * 4), ERROR_SUCCESS);
    ASSERT_EQ(SendList(true, kInputs, kHalf * 4), ERROR_SUCCESS);
    ASSERT_EQ(SendEvents(), ERROR_SUCCESS);
    const auto startAgain = [&](bool stopFirst) {
        if (stopFirst) {
            ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
        }
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
        ASSERT_EQ(SendEvents(), ERROR_SUCCESS);
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
        ASSERT_EQ(NextSwitch(), 1);
        EXPECT_EQ(Position(), kHalf);
        EXPECT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, 0), ERROR_SUCCESS);
    };
    FillHalf(1, kHalf, 0);
    next_ = kHalf;
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    const long first = ServeAndMeasureLag(kHalf, 8);
    ASSERT_GT(first, 0);
    ASSERT_NO_FATAL_FAILURE(startAgain(true));
    const long lag = ServeAndMeasureLag(kHalf, 8);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("START alone " + std::to_string(round + 1));
        ASSERT_NO_FATAL_FAILURE(startAgain(false));
        EXPECT_EQ(ServeAndMeasureLag(kHalf, 8), lag) << "after the first start: " << first;
    }
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), 0u);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
}

// --- Halves of any length ---------------------------------------------------------------

// Lists of halves the hub cannot stream are refused as the buffer size
// refuses their length, and START fails without them: a client START
// accepts streams, one switch at a time, and one it refuses never signals.
class HalfLengthTest : public RampHostTest, public testing::WithParamInterface<ULONG> {};

TEST_P(HalfLengthTest, StartSucceedsExactlyWhereTheClientThenStreams)
{
    const ULONG frames = GetParam();
    const bool streams = frames >= kSmallestServedSize && frames <= kLargestServedSize;
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    EXPECT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, frames) == ERROR_SUCCESS, streams);

    const DWORD refused = streams ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    EXPECT_EQ(SendList(false, kOutputs, frames * 4), refused);
    EXPECT_EQ(SendList(true, kInputs, frames * 4), refused);
    ASSERT_EQ(SendEvents(), ERROR_SUCCESS);
    FillHalf(1, frames, 0);
    const DWORD start = handle_->Direct(KSPROPERTY_DIRECTBUFFER_START);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE), streams ? 1u : 0u);
    if (!streams) {
        EXPECT_NE(start, ERROR_SUCCESS);
        platform::RunFor(100ms);
        EXPECT_FALSE(Signalled(events_[0]) || Signalled(events_[1]));
        return;
    }
    ASSERT_EQ(start, ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(PlayRamp(frames, 8));
}

INSTANTIATE_TEST_SUITE_P(Lengths, HalfLengthTest, testing::Values(8u, 16u, 47u, 48u, 2048u, 2049u, 4096u),
                         [](const testing::TestParamInfo<ULONG>& info) { return std::to_string(info.param); });

// Hosts that change their halves after locking them: the hub client's block
// follows every change of the locked length, so that nothing is read or
// written outside the halves, and the device plays the host's frames at the
// length the host uses last.
class HalvesChangedTest;

struct ChangeCase {
    const char* name;
    // Steps up to the last list, with half 1 of the outputs holding the
    // ramp's first frames (events and START left to the test unless
    // `started`); the length of the halves the host then plays.
    void (*steps)(HalvesChangedTest& test, ControlHandle& handle);
    ULONG frames;
    bool started;
};

class HalvesChangedTest : public RampHostTest, public testing::WithParamInterface<ChangeCase> {
public:
    using RampHostTest::FillHalf;
    using RampHostTest::NextSwitch;
    using RampHostTest::SendEvents;
    using RampHostTest::SendList;
};

// The buffer size set after the halves were locked, to a length that takes
// two blocks a half where the default took one.
void BufferSizeAfterLocking(HalvesChangedTest& test, ControlHandle& handle)
{
    ASSERT_EQ(handle.Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, 512), ERROR_SUCCESS);
    ASSERT_EQ(test.SendList(false, kOutputs, 528 * 4), ERROR_SUCCESS);
    ASSERT_EQ(test.SendList(true, kInputs, 528 * 4), ERROR_SUCCESS);
    ASSERT_EQ(handle.Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, 528), ERROR_SUCCESS);
    test.FillHalf(1, 528, 0);
}

// Outputs of three bytes a half (no whole frame) are refused; the inputs
// then set the length, and outputs of that length are taken.
void ListShorterThanAFrame(HalvesChangedTest& test, ControlHandle&)
{
    ASSERT_EQ(test.SendList(false, kOutputs, 3), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(test.SendList(true, kInputs, 1024), ERROR_SUCCESS);
    ASSERT_EQ(test.SendList(false, kOutputs, 1024), ERROR_SUCCESS);
    test.FillHalf(1, 256, 0);
}

// Outputs first sent as null pointers lock nothing, so a second list is
// taken while the client streams: it restarts at the new length and says so.
void OutputsLockedWhileStreaming(HalvesChangedTest& test, ControlHandle& handle)
{
    ASSERT_EQ(test.SendList(false, 0, 1024), ERROR_SUCCESS);
    ASSERT_EQ(test.SendList(true, kInputs, 1024), ERROR_SUCCESS);
    ASSERT_EQ(test.SendEvents(), ERROR_SUCCESS);
    ASSERT_EQ(handle.Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    for (ULONG half = 1; half < 5; ++half) {
        ASSERT_EQ(test.NextSwitch(), static_cast<int>(half & 1));
        ASSERT_EQ(handle.Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, (half & 1) ^ 1), ERROR_SUCCESS);
    }
    // Filled before the device reads it: nothing runs until the request returns.
    ASSERT_EQ(test.SendList(false, kOutputs, 64 * 4), ERROR_SUCCESS);
    test.FillHalf(1, 64, 0);
    EXPECT_EQ(handle.GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE), 1u);
    EXPECT_EQ(handle.GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), kDirectStatusRestarted);
}

TEST_P(HalvesChangedTest, NothingOutsideTheLockedHalvesIsTouchedAndTheDevicePlaysTheNewLength)
{
    const ChangeCase& c = GetParam();
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(c.steps(*this, *handle_));
    if (!c.started) {
        ASSERT_EQ(SendEvents(), ERROR_SUCCESS);
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    }
    ASSERT_NO_FATAL_FAILURE(PlayRamp(c.frames, HalvesFor(c.frames)));
}

INSTANTIATE_TEST_SUITE_P(Sequences, HalvesChangedTest,
                         testing::Values(ChangeCase{"BufferSizeAfterLocking", &BufferSizeAfterLocking, 528, false},
                                         ChangeCase{"ListShorterThanAFrame", &ListShorterThanAFrame, 256, false},
                                         ChangeCase{"OutputsLockedWhileStreaming", &OutputsLockedWhileStreaming, 64,
                                                    true}),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// --- What a host is told ------------------------------------------------------------------

// A host is told the rate it sets, and a change of rate or buffer size by a
// refused hand-back whose status says 0x20 (it then reads the rate again) or
// 0x10. A change made while it is stopped reaches it at its next start as one
// made while it streams does, whoever makes it: it never plays at a rate it
// was not told, and LATENCIES describe the rate the device runs at.
enum class Moment { BeforeTheFirstStart, WhileStopped, WhileStreaming };
enum class Who { Panel, SecondHost, TheHost };

struct ToldCase {
    const char* name;
    Moment when;
    Who who;
    ULONG rate;   // the rate set then (0: none)
    ULONG frames; // the buffer size set then (0: none)
    DWORD answer; // what the set answers
    ULONG told;   // what the host learns from the status word (0x10, 0x20)
};

class ToldHostTest : public RampHostTest, public testing::WithParamInterface<ToldCase> {
protected:
    static constexpr ULONG kHalf = 256;

    // What the ASIO driver does up to START: it sets the rate it was told
    // (at its discovery), owns its client, sets its size and sends its lists
    // and events.
    void Prepare()
    {
        ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, 44100), ERROR_SUCCESS);
        rate_ = 44100;
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
        ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, kHalf), ERROR_SUCCESS);
        ASSERT_EQ(SendList(false, kOutputs, kHalf * 4), ERROR_SUCCESS);
        ASSERT_EQ(SendList(true, kInputs, kHalf * 4), ERROR_SUCCESS);
        ASSERT_EQ(SendEvents(), ERROR_SUCCESS);
    }
    void StartAndServe()
    {
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
        Serve();
    }
    // Switches served; a refused hand-back is followed by a read of the status word.
    void Serve()
    {
        for (int n = 0; n < 12; ++n) {
            const int which = NextSwitch();
            ASSERT_GE(which, 0) << "switch " << n;
            if (handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, static_cast<ULONG>(which ^ 1)) == ERROR_SUCCESS)
                continue;
            const ULONG status = handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS);
            told_ |= status & (kDirectStatusBufferSizeChanged | kDirectStatusRestarted);
            if ((status & kDirectStatusRestarted) != 0)
                rate_ = handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE);
        }
    }
    void Stop() { ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS); }
    ULONG DeviceRate() { return Device().SamplingFrequency(usbdevice::kAudioOutEndpoint); }
    void ExpectLatenciesOfTheDevicesRate()
    {
        ULONG latencies[2] = {};
        ASSERT_EQ(handle_->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_LATENCIES, latencies), ERROR_SUCCESS);
        ULONG input = 0;
        ULONG output = 0;
        context_->Device()->GetLatencies(DeviceRate(), kHalf, &input, &output);
        EXPECT_EQ(latencies[0], input) << "at " << DeviceRate() << " Hz";
        EXPECT_EQ(latencies[1], output) << "at " << DeviceRate() << " Hz";
    }

    ULONG rate_ = 0; // the rate the host was told
    ULONG told_ = 0; // what the status word told it
};

// The host prepares; streams and stops, or streams on, unless the change
// comes before its first start; the change is made; the host streams (and
// stops, which lets the stream idle) if it streamed through the change;
// then it starts and streams.
TEST_P(ToldHostTest, TheHostPlaysAtTheRateItWasToldAndHearsOfEveryChange)
{
    const ToldCase& c = GetParam();
    const std::unique_ptr<ControlHandle> other = Open();
    ASSERT_NE(other, nullptr);
    ASSERT_NO_FATAL_FAILURE(Prepare());
    if (c.when != Moment::BeforeTheFirstStart) {
        ASSERT_NO_FATAL_FAILURE(StartAndServe());
    }
    if (c.when == Moment::WhileStopped) {
        ASSERT_NO_FATAL_FAILURE(Stop());
    }

    ControlHandle& setter = c.who == Who::TheHost ? *handle_ : *other;
    if (c.who == Who::SecondHost) {
        ASSERT_EQ(other->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    }
    if (c.rate != 0) {
        ASSERT_EQ(setter.Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, c.rate), c.answer);
    }
    if (c.who == Who::TheHost && c.answer == ERROR_SUCCESS)
        rate_ = c.rate;
    if (c.frames != 0) {
        ASSERT_EQ(setter.Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, c.frames), c.answer);
    }
    if (c.when == Moment::WhileStreaming) {
        ASSERT_NO_FATAL_FAILURE(Serve());
        ExpectLatenciesOfTheDevicesRate();
        ASSERT_NO_FATAL_FAILURE(Stop());
        // The stream winds down; a rate asked for while it ran is taken at that idle moment.
        platform::RunFor(300ms);
    }

    ASSERT_NO_FATAL_FAILURE(StartAndServe());
    EXPECT_EQ(DeviceRate(), rate_) << "the rate the host was told";
    EXPECT_EQ(told_, c.told);
    ExpectLatenciesOfTheDevicesRate();
    ASSERT_NO_FATAL_FAILURE(Stop());
}

constexpr DWORD kRefused = 31; // ERROR_GEN_FAILURE

INSTANTIATE_TEST_SUITE_P(
    Changes, ToldHostTest,
    testing::Values(
        ToldCase{"RefusedRateWhileStreaming", Moment::WhileStreaming, Who::Panel, 48000, 0, kRefused,
                 kDirectStatusRestarted},
        ToldCase{"PanelRateWhileStopped", Moment::WhileStopped, Who::Panel, 48000, 0, ERROR_SUCCESS,
                 kDirectStatusRestarted},
        ToldCase{"PanelRateBeforeTheFirstStart", Moment::BeforeTheFirstStart, Who::Panel, 48000, 0, ERROR_SUCCESS,
                 kDirectStatusRestarted},
        ToldCase{"SecondHostsRateWhileStopped", Moment::WhileStopped, Who::SecondHost, 48000, 0, ERROR_SUCCESS,
                 kDirectStatusRestarted},
        ToldCase{"PanelSizeWhileStopped", Moment::WhileStopped, Who::Panel, 0, 128, ERROR_SUCCESS,
                 kDirectStatusBufferSizeChanged},
        ToldCase{"PanelSizeBeforeTheFirstStart", Moment::BeforeTheFirstStart, Who::Panel, 0, 128, ERROR_SUCCESS,
                 kDirectStatusBufferSizeChanged},
        // Controls: the host's own stop, rate and start, and a size set while it streams.
        ToldCase{"OwnStopRateAndStart", Moment::WhileStopped, Who::TheHost, 48000, 0, ERROR_SUCCESS, 0},
        ToldCase{"PanelSizeWhileStreaming", Moment::WhileStreaming, Who::Panel, 0, 128, ERROR_SUCCESS,
                 kDirectStatusBufferSizeChanged}),
    [](const testing::TestParamInfo<ToldCase>& info) { return std::string(info.param.name); });

// --- Every request in every device state -------------------------------------------------

// A host streams; the device then passes into a state, where the host sends
// every direct-buffer request in turn, and back. Every half is an allocation
// of its own, exactly as long as its list says: nothing outside one is
// touched, whatever the state. A request either fails or is served: a list
// the client streams from at its length, a START whose switches come, a STOP
// after which none does, a size or rate read back as set.
class DeviceStateTest;

struct DeviceStateCase {
    const char* name;
    void (*enter)(DeviceStateTest& test);
    // Null: the device does not come back.
    void (*leave)(DeviceStateTest& test);
};

class DeviceStateTest : public RampHostTest, public testing::WithParamInterface<DeviceStateCase> {
public:
    kernel::DriverHost& Host() { return *host_; }
    PKSDEVICE KsDevice() { return ksDevice_; }

protected:
    bool Active() { return handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE) == 1; }
    void ResetEvents()
    {
        for (HANDLE event : events_)
            ResetEvent(event);
    }
    bool Switched(std::chrono::milliseconds within)
    {
        return platform::RunUntil([&] { return Signalled(events_[0]) || Signalled(events_[1]); }, within);
    }

    // A successful START streams: its switches come.
    void ExpectStartServed(DWORD result)
    {
        if (result != ERROR_SUCCESS)
            return;
        EXPECT_TRUE(Active());
        ResetEvents();
        EXPECT_TRUE(Switched(100ms)) << "a START that succeeded brings no switch";
    }
    // After a successful STOP no switch comes.
    void ExpectStopServed(DWORD result)
    {
        if (result != ERROR_SUCCESS)
            return;
        EXPECT_FALSE(Active());
        platform::RunFor(5ms);
        ResetEvents();
        platform::RunFor(50ms);
        EXPECT_FALSE(Signalled(events_[0]) || Signalled(events_[1])) << "a switch after a STOP that succeeded";
    }
};

TEST_P(DeviceStateTest, EachRequestFailsOrIsServedAndNothingOutsideTheHalvesIsTouched)
{
    const DeviceStateCase& c = GetParam();
    // Outputs of null pointers lock nothing, so the outputs of the state
    // are taken while the client streams.
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, 256), ERROR_SUCCESS);
    ASSERT_EQ(SendList(false, 0, 256 * 4), ERROR_SUCCESS);
    ASSERT_EQ(SendList(true, kInputs, 256 * 4), ERROR_SUCCESS);
    ASSERT_EQ(SendEvents(), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    for (ULONG half = 1; half < 5; ++half) {
        ASSERT_EQ(NextSwitch(), static_cast<int>(half & 1));
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, (half & 1) ^ 1), ERROR_SUCCESS);
    }

    c.enter(*this);
    // Shorter halves than the client streams from: taken only where the
    // client then streams from them at their length.
    const DWORD list = SendList(false, kOutputs, 64 * 4);
    FillHalf(0, 64, 0);
    FillHalf(1, 64, 0);
    if (list == ERROR_SUCCESS && Active()) {
        ResetEvents();
        EXPECT_TRUE(Switched(100ms));
    }
    for (ULONG half : {0u, 1u})
        if (handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, half) == ERROR_SUCCESS) {
            EXPECT_TRUE(Active()) << "a hand-back taken for a client that does not stream";
        }
    ExpectStopServed(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP));
    if (handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, 64) == ERROR_SUCCESS) {
        EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_BUFFER_SIZE), 64u);
    }
    if (handle_->Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, 48000) == ERROR_SUCCESS) {
        EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE), 48000u);
    }
    if (handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS) == ERROR_SUCCESS) {
        EXPECT_EQ(SendEvents(), ERROR_SUCCESS);
    }
    ExpectStartServed(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START));
    // Inputs again while they are locked: refused, nothing changes.
    EXPECT_NE(SendList(true, kInputs, 64 * 4), ERROR_SUCCESS);
    if (c.leave == nullptr)
        return;

    // Back: a client still streaming is served from the halves it was
    // left with, at their length; then the host sets up again and streams
    // the ramp in full.
    c.leave(*this);
    ASSERT_TRUE(context_->IsDeviceReady() || platform::RunUntil([&] { return context_->IsDeviceReady(); }, 200ms));
    // The host hands back both halves (those refused meanwhile too), then
    // each half it is signalled for.
    const auto handBack = [&](ULONG half) {
        if (handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, half) != ERROR_SUCCESS)
            handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS);
    };
    if (Active()) {
        handBack(0);
        handBack(1);
    }
    for (int n = 0; n < 40 && Active() && Switched(100ms); ++n) {
        const ULONG half = Signalled(events_[0]) ? 1 : 0;
        ResetEvents();
        handBack(half);
    }
    // A rate switch taken while the stream ran on for a stop too soon after
    // its start is carried out once its turn comes, and restarts the stream
    // under a client set up before then: the ramp below waits it out.
    platform::RunFor(200ms);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_INPUT), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, 256), ERROR_SUCCESS);
    ASSERT_EQ(SendList(false, kOutputs, 256 * 4), ERROR_SUCCESS);
    ASSERT_EQ(SendList(true, kInputs, 256 * 4), ERROR_SUCCESS);
    ASSERT_EQ(SendEvents(), ERROR_SUCCESS);
    FillHalf(1, 256, 0);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(PlayRamp(256, 8));
}

void NoChange(DeviceStateTest&) {}
void QueryStop(DeviceStateTest& t) { ASSERT_EQ(t.Host().QueryStop(t.KsDevice()), STATUS_SUCCESS); }
void CancelStop(DeviceStateTest& t) { t.Host().CancelStop(t.KsDevice()); }
void QueryRemove(DeviceStateTest& t) { ASSERT_EQ(t.Host().QueryRemove(t.KsDevice()), STATUS_SUCCESS); }
void CancelRemove(DeviceStateTest& t) { t.Host().CancelRemove(t.KsDevice()); }
void PnpStop(DeviceStateTest& t)
{
    ASSERT_EQ(t.Host().QueryStop(t.KsDevice()), STATUS_SUCCESS);
    t.Host().Stop(t.KsDevice());
    platform::RunUntilIdle();
}
void PnpStart(DeviceStateTest& t) { ASSERT_EQ(t.Host().Start(t.KsDevice()), STATUS_SUCCESS); }
void PowerDown(DeviceStateTest& t)
{
    t.Host().SetPower(t.KsDevice(), PowerDeviceD3);
    platform::RunUntilIdle();
}
void PowerUp(DeviceStateTest& t) { t.Host().SetPower(t.KsDevice(), PowerDeviceD0); }
void SurpriseRemove(DeviceStateTest& t)
{
    t.Host().SurpriseRemove(t.KsDevice());
    platform::RunUntilIdle();
}

INSTANTIATE_TEST_SUITE_P(States, DeviceStateTest,
                         testing::Values(DeviceStateCase{"Started", &NoChange, &NoChange},
                                         DeviceStateCase{"StopPending", &QueryStop, &CancelStop},
                                         DeviceStateCase{"RemovePending", &QueryRemove, &CancelRemove},
                                         DeviceStateCase{"Stopped", &PnpStop, &PnpStart},
                                         DeviceStateCase{"PoweredDown", &PowerDown, &PowerUp},
                                         DeviceStateCase{"SurpriseRemoved", &SurpriseRemove, nullptr}),
                         [](const testing::TestParamInfo<DeviceStateCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace velmora::test

// Audio from a render client of the hub to the simulated device, clocked by
// the device's own completions.
#include "StreamFixture.h"

namespace velmora::test {
namespace {

constexpr ULONG kChannels = 4;

// The index of the first output frame that carries the signal; the frames
// before it must be silent.
std::size_t FirstSignalFrame(const std::vector<std::uint16_t>& samples)
{
    const std::size_t frames = samples.size() / kChannels;
    for (std::size_t f = 0; f < frames; ++f) {
        for (ULONG c = 0; c < kChannels; ++c) {
            if (samples[f * kChannels + c] != 0)
                return f;
        }
    }
    return frames;
}

// How many frames from `first` on follow the signal from its start.
std::size_t ContinuousFrames(const std::vector<std::uint16_t>& samples, std::size_t first)
{
    const std::size_t frames = samples.size() / kChannels;
    std::size_t n = 0;
    for (std::size_t f = first; f < frames; ++f, ++n) {
        for (ULONG c = 0; c < kChannels; ++c) {
            if (samples[f * kChannels + c] != SignalSample(static_cast<std::uint32_t>(n), c))
                return n;
        }
    }
    return n;
}

class RenderAtRate : public StreamTest, public testing::WithParamInterface<ULONG> {};

TEST_P(RenderAtRate, ClientSignalReachesTheDeviceBitExactAtFortyEightKilohertz)
{
    const ULONG bytes = GetParam();
    AddAndStart();
    ASSERT_EQ(Device().SamplingFrequency(0x01), 44100u);
    SwitchRate(1);
    EXPECT_EQ(Device().SamplingFrequency(0x01), 48000u);
    Device().ClearRequests();

    SignalPlayer player(Hub(), 256, bytes, kChannels);
    ASSERT_EQ(player.Configure(), 0);
    const ULONG startFrame = Device().CurrentFrame();
    player.Start();
    platform::RunFor(1500ms);

    // The stream starts in the streaming alternate setting with seven
    // one-millisecond transfers, the first eight frames ahead.
    EXPECT_EQ(Device().AlternateSetting(1), 1);
    std::vector<TransferRecord> out;
    for (const TransferRecord& record : Device().Transfers()) {
        if (record.endpoint == 0x01)
            out.push_back(record);
    }
    ASSERT_GT(out.size(), 7u);
    EXPECT_EQ(out[0].startFrame, out[0].submittedFrame + 8);
    EXPECT_GE(out[0].submittedFrame, startFrame);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(out[i].startFrame, out[0].startFrame + i);
        EXPECT_EQ(out[i].packets, 1u);
    }

    // Every millisecond carries 48 frames of four 16-bit channels.
    const auto stream = Device().Stream(0x01);
    for (const PacketRecord& packet : stream.packets)
        ASSERT_EQ(packet.length, 48u * kChannels * 2) << "frame " << packet.frame;

    // Silence while priming and settling, then the signal without a gap or a
    // repeat, across many packets that straddle a page of the device ring.
    const std::vector<std::uint16_t> samples = OutputSamples();
    const std::size_t first = FirstSignalFrame(samples);
    ASSERT_GE(first, 7u * 48);
    const std::size_t continuous = ContinuousFrames(samples, first);
    EXPECT_EQ(first + continuous, samples.size() / kChannels);
    EXPECT_GT(continuous, 48u * 1400);
    EXPECT_EQ(player.hubFlags, 0u);

    player.Stop();
    platform::RunFor(300ms);
    EXPECT_FALSE(Stream().IsStreaming());
    EXPECT_EQ(Device().AlternateSetting(1), 0);
    EXPECT_EQ(Device().PendingTransfers(), 0u);
    // Back at the driver-wide rate once the stream stopped.
    EXPECT_EQ(Device().SamplingFrequency(0x01), 44100u);
}

INSTANTIATE_TEST_SUITE_P(SampleBytes, RenderAtRate, testing::Values(2u, 4u));

} // namespace
} // namespace velmora::test

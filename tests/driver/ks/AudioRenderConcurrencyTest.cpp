// A render pin on real time: stream frames arrive from the stack (and are
// processed on the streaming class's worker thread) while the hub's periods
// write the pin's blocks and ask for the next ones on the bus thread. A
// block is never submitted twice: no sample reaches the device twice or out
// of order, and every frame completes as played. (A bus running late on a
// busy machine can leave the device without some frames, or restart the
// stream and drop what its ring held: completeness is not asserted here.)
#include "AudioDeviceFixture.h"

namespace velmora::test {
namespace {

constexpr ULONG kDeviceChannels = 4;

class RenderRaceTest : public AudioDeviceTest {
protected:
    void SetUp() override { platform::UseRealTime(); }
};

// Frame i of the signal is {i + 1, -(i + 1)}: no silent frame, and each
// frame tells its index.
std::vector<BYTE> IndexSignal(ULONG frames)
{
    std::vector<BYTE> bytes;
    for (ULONG i = 0; i < frames; ++i) {
        const int16_t samples[2] = {static_cast<int16_t>(i + 1), static_cast<int16_t>(-static_cast<LONG>(i + 1))};
        const auto* p = reinterpret_cast<const BYTE*>(samples);
        bytes.insert(bytes.end(), p, p + sizeof samples);
    }
    return bytes;
}

TEST_F(RenderRaceTest, FramesArrivingAgainstHubPeriodsReachTheDeviceOnceInOrder)
{
    AddAndStart();
    KsStackClient client(PathOf(u"Velmora Out 3-4"));
    ASSERT_TRUE(client.IsOpen());
    DWORD error = 0;
    ASSERT_TRUE(client.Connect(0, PcmFormat(2, 48000, 16, 16), error)) << error;
    ASSERT_EQ(client.SetState(KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));

    // Frames shorter than a period, so that one arrives in almost every
    // period while the period writes the block before it.
    const ULONG frames = 24000;
    client.Play(IndexSignal(frames), 40 * 4, 8);
    ASSERT_TRUE(client.WaitAllDone(std::chrono::seconds(60)));
    const auto completed = client.TakeCompleted();
    ASSERT_EQ(completed.size(), frames / 40);
    for (const auto& done : completed)
        ASSERT_EQ(done.status, STATUS_SUCCESS);
    platform::RunUntil([] { return false; }, std::chrono::milliseconds(100));

    ASSERT_EQ(client.SetState(KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));

    const auto bytes = Device().Stream(usbdevice::kAudioOutEndpoint).bytes;
    std::vector<LONG> received;
    for (size_t f = 0; f + 1 <= bytes.size() / (kDeviceChannels * 2); ++f) {
        int16_t samples[kDeviceChannels];
        std::memcpy(samples, bytes.data() + f * kDeviceChannels * 2, sizeof samples);
        if (samples[2] == 0 && samples[3] == 0)
            continue;
        ASSERT_EQ(samples[3], static_cast<int16_t>(-samples[2])) << "device frame " << f;
        received.push_back(samples[2] - 1);
    }
    ASSERT_FALSE(received.empty());
    for (size_t k = 1; k < received.size(); ++k)
        ASSERT_GT(received[k], received[k - 1]) << "signal frame " << received[k] << " after " << received[k - 1];
    client.Close();
}

} // namespace
} // namespace velmora::test

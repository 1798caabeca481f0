// The host sequence over the kernel driver itself: the emulated kernel runs
// the driver on the simulated device, the client library records the control
// filter's path, and Wrenfield streams through it on virtual time.
#include "HostHarness.h"
#include "RealDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace wrenfield_test {
namespace {

using namespace std::chrono_literals;
namespace vp = velmora::platform;

class RealDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vp::UseVirtualTime();
        vp::ClearWin32Records();
        device = std::make_unique<RealDevice>();
        pl::PlugDevice(wrenfield_test::Device("A", 0x10, device->ControlPath()));
    }
    void TearDown() override
    {
        host.Unload();
        pl::ResetLibrary();
        device.reset();
    }

    std::unique_ptr<RealDevice> device;
    Host host;
};

TEST_F(RealDriverTest, FullHostSequenceStreamsOneSwitchPerHalfAndTheDevicePlaysTheTopBits)
{
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);

    const LONG channels = static_cast<LONG>(device->Outputs());
    LONG inputs = -1, outputs = -1;
    ASSERT_EQ(host.driver->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 0);
    ASSERT_EQ(outputs, channels);
    for (LONG c = 0; c < outputs; ++c) {
        ASIOChannelInfo info = Channel(c, false);
        ASSERT_EQ(host.driver->getChannelInfo(&info), ASE_OK);
        EXPECT_EQ(std::string(info.name), "Out " + std::to_string(c + 1));
        EXPECT_EQ(info.channelGroup, 0); // one kind of channel throughout
        EXPECT_EQ(info.type, ASIOSTInt32LSB);
    }
    ASIOChannelInfo none = Channel(0, true);
    EXPECT_EQ(host.driver->getChannelInfo(&none), ASE_InvalidParameter);

    // Both answered by the kernel driver: the host's variables change.
    LONG input = -1, output = -1;
    EXPECT_EQ(host.driver->getLatencies(&input, &output), ASE_OK);
    EXPECT_GT(input, 0);
    EXPECT_GT(output, 0);
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = -1;
    EXPECT_EQ(host.driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(minimum, 16);
    EXPECT_EQ(maximum, 2048);
    EXPECT_EQ(preferred, 512);
    EXPECT_EQ(granularity, 16);

    EXPECT_EQ(host.driver->canSampleRate(44100.0), ASE_OK);
    EXPECT_EQ(host.driver->canSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(host.driver->canSampleRate(96000.0), ASE_NoClock);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(host.driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(host.driver->setSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(host.driver->setSampleRate(96000.0), ASE_NoClock);
    EXPECT_EQ(host.driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    vp::RunFor(20ms);
    EXPECT_EQ(device->OutputRate(), 48000u);

    host.supportsTimeInfo = true;
    constexpr LONG kFrames = 256;
    ASSERT_EQ(host.CreateOutputs(outputs, kFrames), ASE_OK);
    // The device plays half 1 before the host's first switch: the host
    // finds it silent; marked here, it shows on the device's record.
    constexpr std::int32_t kMark = 0x7FFF1234;
    for (const ASIOBufferInfo& buffer : host.buffers)
        for (int half = 0; half < 2; ++half) {
            auto* samples = static_cast<std::int32_t*>(buffer.buffers[half]);
            ASSERT_TRUE(std::all_of(samples, samples + kFrames, [](std::int32_t s) { return s == 0; }));
            if (half == 1)
                std::fill(samples, samples + kFrames, kMark);
        }

    ASSERT_EQ(host.driver->start(), ASE_OK);
    ASSERT_TRUE(vp::RunUntil([&] { return host.switches.size() >= 8; }, 500ms));
    EXPECT_EQ(host.driver->stop(), ASE_OK);
    const std::size_t switches = host.switches.size();
    for (std::size_t n = 0; n < switches; ++n) {
        EXPECT_EQ(host.switches[n].half, static_cast<LONG>(n % 2)) << n;
        EXPECT_EQ(host.switches[n].position, static_cast<ULONGLONG>(kFrames) * (n + 1)) << n;
    }
    vp::RunFor(50ms);
    EXPECT_EQ(host.switches.size(), switches);
    EXPECT_EQ(host.driver->disposeBuffers(), ASE_OK);
    host.ReleaseDriver();

    // Each channel: the marked half once, then the n-th switch's samples
    // (n << 16 | 0x8000) as n, half after half.
    for (unsigned c = 0; c < device->Outputs(); ++c) {
        SCOPED_TRACE(c);
        const auto played = device->Played(c);
        const auto first = std::find(played.begin(), played.end(), static_cast<std::int16_t>(kMark >> 16));
        ASSERT_NE(first, played.end());
        const std::size_t at = static_cast<std::size_t>(first - played.begin());
        ASSERT_GE(played.size(), at + kFrames * switches);
        for (std::size_t f = 0; f < kFrames; ++f)
            ASSERT_EQ(played[at + f], static_cast<std::int16_t>(kMark >> 16)) << f;
        // The last switch's half may still be on its way when the host stops.
        for (std::size_t n = 1; n < switches; ++n)
            for (std::size_t f = 0; f < kFrames; ++f)
                ASSERT_EQ(played[at + n * kFrames + f], static_cast<std::int16_t>(n)) << n << ' ' << f;
    }
}

} // namespace
} // namespace wrenfield_test

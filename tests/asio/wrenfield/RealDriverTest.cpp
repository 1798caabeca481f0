// The host sequence over the kernel driver itself.
#include "RealDriverHarness.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace wrenfield_test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace vp = velmora::platform;

TEST_F(RealDriverTest, FullHostSequenceStreamsOneSwitchPerHalfAndTheDevicePlaysTheTopBits)
{
    Plug();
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
    EXPECT_EQ(minimum, 48);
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

TEST_F(RealDriverTest, ClockSourcesAreTheDevicesOneInternalSourceAndItsSelectionIsReportedOnce)
{
    Plug();
    host.supportsTimeInfo = true;
    Stream();

    struct ListCase {
        LONG capacity;
        bool filled;
    };
    for (const ListCase& c : {ListCase{0, false}, ListCase{1, true}, ListCase{5, true}}) {
        SCOPED_TRACE(c.capacity);
        ASIOClockSource sources[5];
        std::memset(sources, 0x5A, sizeof sources);
        LONG count = c.capacity;
        ASSERT_EQ(host.driver->getClockSources(sources, &count), ASE_OK);
        EXPECT_EQ(count, 1);
        if (c.filled) {
            EXPECT_EQ(sources[0].index, 0);
            EXPECT_EQ(sources[0].associatedChannel, 0);
            EXPECT_EQ(sources[0].associatedGroup, 0);
            EXPECT_EQ(sources[0].isCurrentSource, ASIOTrue);
            EXPECT_STREQ(sources[0].name, "Internal");
        } else {
            EXPECT_EQ(sources[0].index, 0x5A5A5A5A);
        }
        EXPECT_EQ(sources[1].index, 0x5A5A5A5A);
    }

    // The device refuses to select the source it already runs on; index 0
    // is answered as selected all the same. Indexes beyond its one source
    // never reach it.
    struct SetCase {
        LONG index;
        ASIOError result;
        std::size_t requests;
    };
    for (const SetCase& c : {SetCase{0, ASE_OK, 1}, SetCase{1, ASE_NotPresent, 0}, SetCase{-1, ASE_NotPresent, 0}}) {
        SCOPED_TRACE(c.index);
        device->ClearRequests();
        EXPECT_EQ(host.driver->setClockSource(c.index), c.result);
        const auto sets = device->Requests(0, false, kClockSources);
        ASSERT_EQ(sets.size(), c.requests);
        for (const ControlRequest& set : sets) {
            EXPECT_EQ(set.flags, 2u);
            ASSERT_EQ(set.payload.size(), 580u);
            ULONG index = ~0u;
            std::memcpy(&index, set.payload.data() + 4, sizeof index);
            EXPECT_EQ(index, 0u);
            EXPECT_FALSE(set.succeeded);
        }
    }

    // The next switch carries the change; the one after it no longer does.
    const std::size_t before = host.switches.size();
    ASSERT_TRUE(RunUntilSwitches(before + 2));
    EXPECT_EQ(host.switches[before].flags, kSystemTimeValid | kSamplePositionValid | kSampleRateValid | kClockSourceChanged);
    EXPECT_EQ(host.switches[before + 1].flags, kSystemTimeValid | kSamplePositionValid | kSampleRateValid);
    EXPECT_EQ(host.driver->stop(), ASE_OK);
}

TEST_F(RealDriverTest, EachSwitchHandsItsHalfBackAfterItReturnsUntilTheHostCallsOutputReady)
{
    Plug();
    // At the end of each switch: the hand-backs the device has seen so far.
    std::vector<std::size_t> handedBack;
    host.afterSwitch = [&] { handedBack.push_back(device->Requests(0, false, kHalfDone).size()); };
    Stream();
    ASSERT_TRUE(RunUntilSwitches(4));
    const std::size_t first = host.switches.size();
    host.callOutputReady = true;
    ASSERT_TRUE(RunUntilSwitches(first + 4));
    EXPECT_EQ(host.driver->stop(), ASE_OK);

    // Each hand-back names the half the host was just given, and the
    // driver takes it: no status is pending.
    const auto requests = device->Requests(0, false, kHalfDone);
    const auto halves = Words(0, false, kHalfDone);
    ASSERT_EQ(halves.size(), host.switches.size());
    for (std::size_t n = 0; n < halves.size(); ++n) {
        EXPECT_EQ(halves[n], static_cast<ULONG>(host.switches[n].half)) << n;
        EXPECT_TRUE(requests[n].succeeded) << n;
    }
    // Without outputReady the buffer-switch thread hands the half back once
    // the host has returned; from the host's first outputReady on, only
    // outputReady does, before the switch returns.
    for (std::size_t n = 0; n < handedBack.size(); ++n)
        EXPECT_EQ(handedBack[n], n < first ? n : n + 1) << n;
}

TEST_F(RealDriverTest, MonitoringSelectorsSetThePseudoParametersOfTheListedDevice)
{
    constexpr std::int32_t kMode = -240, kEnable = -241, kGain = -242;
    Plug();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    vp::RunUntilIdle();
    const auto value = [](std::int32_t id) { return pl::GetDeviceParam("A", id).ToBool(); };
    EXPECT_FALSE(value(kMode));
    EXPECT_FALSE(value(kEnable));

    // "PT09" sets the mode at once, "Gd02" the enable through the worker.
    struct Case {
        LONG selector;
        LONG on;
        std::int32_t id;
    };
    for (const Case& c : {Case{Selector("PT09"), 1, kMode}, Case{Selector("Gd02"), 1, kEnable},
                          Case{Selector("PT09"), 0, kMode}, Case{Selector("Gd02"), 0, kEnable}}) {
        SCOPED_TRACE(c.selector);
        LONG on = c.on;
        EXPECT_EQ(host.driver->future(c.selector, &on), ASE_SUCCESS);
        vp::RunUntilIdle();
        EXPECT_EQ(value(c.id), c.on != 0);
    }

    // Input monitoring switches both on; the device has no inputs, so no
    // gain has a device to go to.
    pl::ClearCallLog();
    ASIOInputMonitor monitor{0, 0, 0x20000000, ASIOTrue, 0};
    host.driver->future(kAsioSetInputMonitor, &monitor);
    vp::RunUntilIdle();
    EXPECT_TRUE(value(kMode));
    EXPECT_TRUE(value(kEnable));
    for (const pl::CallRecord& call : pl::CallLog())
        EXPECT_NE(call.id, kGain);

    // The clock report reads the device's rate and clock status.
    struct {
        LONG rate, deviceRate, clock, valid;
    } report{};
    ASSERT_EQ(host.driver->future(Selector("Dg02"), &report), ASE_SUCCESS);
    EXPECT_EQ(report.rate, 44100);
    EXPECT_EQ(report.deviceRate, 44100);
    EXPECT_EQ(report.clock, 0);
    EXPECT_EQ(report.valid, 1);
}

// The first switch waits for the device's stream to start: the first
// packet goes out 8 frames after the start, the 7 one-millisecond URBs of
// the first pass prime the pipe without a period, and the engine settles
// for 15 ms; the period that ends the settling places the host's client,
// and one block later the first half is complete. Later switches come one
// block apart.
TEST_F(RealDriverTest, TheFirstSwitchComesOneBlockAfterTheStreamHasStartedUpAndLaterOnesOneBlockApart)
{
    constexpr milliseconds kStartUp = milliseconds(8) + milliseconds(7) + milliseconds(15);
    struct Case {
        double rate;
        LONG frames;
        milliseconds block; // whole frames of the device's packets
    };
    for (const Case& c : {Case{44100.0, 256, milliseconds(6)}, Case{48000.0, 512, milliseconds(11)}}) {
        SCOPED_TRACE(c.frames);
        // A driver just loaded: the first pass of a later start may hold
        // another URB, after the lateness the last run saw.
        host.Unload();
        pl::ResetLibrary();
        device.reset();
        Plug();
        host.Create();
        ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
        ASSERT_EQ(host.driver->setSampleRate(c.rate), ASE_OK);
        ASSERT_EQ(host.CreateOutputs(static_cast<LONG>(device->Outputs()), c.frames), ASE_OK);
        host.switches.clear();
        const vp::Instant start = vp::Now();
        ASSERT_EQ(host.driver->start(), ASE_OK);
        ASSERT_TRUE(RunUntilSwitches(12));
        EXPECT_EQ(host.driver->stop(), ASE_OK);
        EXPECT_EQ(host.switches[0].time - start, kStartUp + c.block);
        // Ten blocks' time, to the millisecond of the device's frames.
        const std::chrono::duration<double, std::milli> span = host.switches[11].time - host.switches[1].time;
        EXPECT_NEAR(span.count(), 10 * c.frames * 1000.0 / c.rate, 1.0);
        ASSERT_EQ(host.driver->disposeBuffers(), ASE_OK);
    }
}

// A stream less than 100 ms old is not stopped: the host's client goes, the
// stream runs on, and a rate set now reaches the device while it streams.
// A host that starts again at once joins that stream, which must run at the
// new rate.
TEST_F(RealDriverTest, ARateSetRightAfterAShortRunIsTheRateTheNextRunPlaysAt)
{
    Plug();
    Stream(256);
    ASSERT_TRUE(RunUntilSwitches(4));
    ASSERT_EQ(host.driver->stop(), ASE_OK);
    ASSERT_EQ(host.driver->disposeBuffers(), ASE_OK);

    ASSERT_EQ(host.driver->setSampleRate(48000.0), ASE_OK);
    ASSERT_EQ(host.CreateOutputs(static_cast<LONG>(device->Outputs()), 480), ASE_OK);
    host.switches.clear();
    ASSERT_EQ(host.driver->start(), ASE_OK);
    ASSERT_TRUE(RunUntilSwitches(30));
    EXPECT_EQ(host.driver->stop(), ASE_OK);
    EXPECT_EQ(device->OutputRate(), 48000u);
    // Once the URBs built at the old rate are through: 10 ms a switch.
    const std::chrono::duration<double, std::milli> span = host.switches[29].time - host.switches[19].time;
    EXPECT_NEAR(span.count(), 100.0, 1.0);
}

} // namespace
} // namespace wrenfield_test

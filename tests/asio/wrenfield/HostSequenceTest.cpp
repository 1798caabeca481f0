// The whole host sequence against one device: the queries, buffers, the
// stream with one buffer switch per half, and the way back.
#include "HostHarness.h"

#include "Win32Records.h"

#include <algorithm>

#include <limits>

namespace wrenfield_test {
namespace {

using HostSequenceTest = WrenfieldTest;
namespace vp = velmora::platform;

TEST_F(HostSequenceTest, QueriesAnswerFromTheControlFilter)
{
    FakeControlFilter& filter = PlugOne({.inputs = 2, .outputs = 4, .clockSources = {"Internal", "Word Clock"}});
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    char text[128] = {'x'};
    host.driver->getErrorMessage(text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(host.driver->getDriverVersion(), 3501);

    LONG inputs = 0, outputs = 0;
    host.driver->getChannels(&inputs, &outputs);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 4);
    ASIOChannelInfo info = Channel(3, false);
    ASSERT_EQ(host.driver->getChannelInfo(&info), ASE_OK);
    EXPECT_STREQ(info.name, "Out 4");
    EXPECT_EQ(info.type, ASIOSTInt32LSB);
    EXPECT_EQ(info.channelGroup, 1);
    EXPECT_EQ(info.isActive, ASIOFalse);
    for (ASIOChannelInfo bad : {Channel(4, false), Channel(-1, false), Channel(2, true)})
        EXPECT_EQ(host.driver->getChannelInfo(&bad), ASE_InvalidParameter) << bad.channel;

    LONG input = 0, output = 0;
    EXPECT_EQ(host.driver->getLatencies(&input, &output), ASE_OK);
    EXPECT_EQ(input, 11);
    EXPECT_EQ(output, 300);
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = -1;
    EXPECT_EQ(host.driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(minimum, 64);
    EXPECT_EQ(maximum, 1024);
    EXPECT_EQ(preferred, 256);
    EXPECT_EQ(granularity, 0);

    EXPECT_EQ(host.driver->canSampleRate(44100.0), ASE_OK);
    EXPECT_EQ(host.driver->canSampleRate(96000.0), ASE_NoClock);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(host.driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(host.driver->setSampleRate(44100.0), ASE_OK);
    EXPECT_EQ(host.driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(host.driver->setSampleRate(96000.0), ASE_NoClock);

    // Room for one of two sources: the count is the device's.
    ASIOClockSource clocks[2] = {};
    LONG count = 1;
    EXPECT_EQ(host.driver->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(clocks[0].name, "Internal");
    EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
    EXPECT_EQ(clocks[1].name[0], '\0');
    EXPECT_EQ(host.driver->setClockSource(1), ASE_OK);
    EXPECT_EQ(host.driver->setClockSource(2), ASE_NotPresent);
    const auto sets = filter.Requests(false, kClockSources);
    ASSERT_FALSE(sets.empty());
    ULONG index = 0;
    std::memcpy(&index, sets.back().payload.data() + 4, 4);
    EXPECT_EQ(sets.back().flags, 2u);
    EXPECT_EQ(sets.back().payload.size(), 580u);
    EXPECT_EQ(index, 1u);
}

TEST_F(HostSequenceTest, StreamsOneBufferSwitchPerHalfAndTheDeviceGetsWhatTheHostWrote)
{
    FakeControlFilter& filter = PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    host.supportsTimeInfo = true;
    ASSERT_EQ(host.CreateOutputs(2, 128), ASE_OK);

    // 128 frames: blocks of 1024 bytes whose second half starts 512 bytes in.
    EXPECT_EQ(static_cast<BYTE*>(host.buffers[0].buffers[1]) - static_cast<BYTE*>(host.buffers[0].buffers[0]), 512);
    const auto lists = filter.Requests(false, kOutputBuffers);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].payload.size(), kBufferListBytes);
    void* pairs[4];
    std::memcpy(pairs, lists[0].payload.data(), sizeof pairs);
    EXPECT_EQ(pairs[0], host.buffers[0].buffers[0]);
    EXPECT_EQ(pairs[3], host.buffers[1].buffers[1]);
    ULONG halfBytes = 0;
    std::memcpy(&halfBytes, lists[0].payload.data() + 40 * sizeof(void*), 4);
    EXPECT_EQ(halfBytes, 512u);
    ASIOChannelInfo info = Channel(1, false);
    host.driver->getChannelInfo(&info);
    EXPECT_EQ(info.isActive, ASIOTrue);

    filter.ClearLog();
    ASSERT_EQ(host.driver->start(), ASE_OK);
    // 128 frames at 48 kHz: 2.667 ms per half.
    vp::RunFor(std::chrono::microseconds(2667 * 6 + 100));
    ASSERT_GE(host.switches.size(), 6u);
    for (std::size_t n = 0; n < host.switches.size(); ++n) {
        EXPECT_EQ(host.switches[n].half, static_cast<LONG>(n % 2)) << n;
        EXPECT_EQ(host.switches[n].position, 128u * (n + 1)) << n;
    }
    // Without outputReady each switch hands its half back.
    auto halfDone = filter.Requests(false, kHalfDone);
    ASSERT_EQ(halfDone.size(), host.switches.size());
    for (std::size_t n = 0; n < halfDone.size(); ++n) {
        ULONG half = 9;
        std::memcpy(&half, halfDone[n].payload.data(), 4);
        EXPECT_EQ(half, n % 2);
    }
    // From the first outputReady on, only outputReady hands halves back.
    host.callOutputReady = true;
    const std::size_t before = host.switches.size();
    vp::RunFor(std::chrono::microseconds(2667 * 4));
    halfDone = filter.Requests(false, kHalfDone);
    EXPECT_EQ(halfDone.size(), host.switches.size());
    ULONG lastHalf = 9;
    std::memcpy(&lastHalf, halfDone.back().payload.data(), 4);
    EXPECT_EQ(lastHalf, static_cast<ULONG>(host.switches.back().half));
    EXPECT_GT(host.switches.size(), before);

    // Events, start and the thread's scheduling.
    EXPECT_EQ(filter.Requests(false, kEvents).size(), 1u);
    const auto mm = vp::MmThreadCalls();
    ASSERT_EQ(mm.size(), 2u);
    EXPECT_EQ(mm[0].task, "Pro Audio");
    EXPECT_EQ(mm[1].priority, 2);
    EXPECT_EQ(vp::ActiveTimerPeriods(), 1);

    EXPECT_EQ(host.driver->stop(), ASE_OK);
    EXPECT_EQ(vp::ActiveTimerPeriods(), 0);
    const unsigned periods = filter.Periods();
    EXPECT_EQ(host.driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(filter.Requests(false, kReleaseOutput).size(), 1u);

    // One leading half of silence, then the host's n-th switch, half by half.
    const auto played = filter.Played(1);
    ASSERT_EQ(played.size(), 128u * periods);
    for (unsigned f = 0; f < 128; ++f)
        ASSERT_EQ(played[f], 0) << f;
    for (unsigned p = 1; p < periods; ++p)
        ASSERT_EQ(played[128 * p], static_cast<std::int16_t>(p)) << p;
    host.Unload();
    EXPECT_EQ(filter.OpenFiles(), 0);
}

TEST_F(HostSequenceTest, StopEndsTheThreadOnceAndAFailedMasterStillEndsIt)
{
    FakeControlFilter& filter = PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.CreateOutputs(4, 256), ASE_OK);
    const std::size_t idle = vp::LiveThreadCount();
    ASSERT_EQ(host.driver->start(), ASE_OK);
    // A second start without stop replaces the first thread.
    ASSERT_EQ(host.driver->start(), ASE_OK);
    EXPECT_EQ(vp::LiveThreadCount(), idle + 1);
    vp::RunFor(std::chrono::milliseconds(20));
    EXPECT_EQ(host.driver->stop(), ASE_OK);
    EXPECT_EQ(host.driver->stop(), ASE_OK);
    EXPECT_EQ(filter.Requests(false, kReleaseEvents).size(), 1u + 2u); // discovery, the restart, the stop

    // START refused: the thread waits until stop, which ends it even after the
    // device has gone.
    filter.Refuse(false, kStart);
    EXPECT_EQ(host.driver->start(), ASE_HWMalfunction);
    EXPECT_EQ(vp::LiveThreadCount(), idle + 1);
    // The device-event thread sees the removal, closes the devices and ends;
    // not running, it leaves the buffer-switch thread to stop.
    filter.Remove();
    vp::RunUntilIdle();
    EXPECT_EQ(vp::LiveThreadCount(), idle);
    EXPECT_EQ(host.driver->stop(), ASE_HWMalfunction);
    EXPECT_EQ(vp::LiveThreadCount(), idle - 1);
}

// A stream the kernel driver stopped on its own (its restart refused) sends
// neither a switch nor a status: the host is asked for a reset within a
// bounded time, once. A stream that only stalls, still active, is left be.
// The host's way up to a running stream on four outputs of 256 frames.
void StartStreaming(Host& host)
{
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.CreateOutputs(4, 256), ASE_OK);
    ASSERT_EQ(host.driver->start(), ASE_OK);
}

long Resets(const Host& host)
{
    return std::count(host.messages.begin(), host.messages.end(), Message{kAsioResetRequest, 0});
}

TEST_F(HostSequenceTest, AStreamTheDriverStoppedOnItsOwnBringsOneResetRequest)
{
    FakeControlFilter& filter = PlugOne({.manualHalves = true});
    ASSERT_NO_FATAL_FAILURE(StartStreaming(host));
    const auto resets = [&] { return Resets(host); };
    vp::RunFor(std::chrono::seconds(2));
    EXPECT_EQ(resets(), 0) << "a stalled stream that still runs";

    filter.DropStreams();
    EXPECT_TRUE(vp::RunUntil([&] { return resets() > 0; }, std::chrono::seconds(1)));
    vp::RunFor(std::chrono::seconds(2));
    EXPECT_EQ(resets(), 1);
    EXPECT_EQ(host.driver->stop(), ASE_OK);
}

// The START after a rate change refused: the stream is dead, and the host
// hears so from setSampleRate and by a reset request.
TEST_F(HostSequenceTest, ARateChangeWhoseStartIsRefusedFailsAndAsksForAReset)
{
    FakeControlFilter& filter = PlugOne();
    ASSERT_NO_FATAL_FAILURE(StartStreaming(host));
    ASSERT_TRUE(vp::RunUntil([&] { return host.switches.size() >= 4; }, std::chrono::seconds(1)));
    filter.Refuse(false, kStart);
    EXPECT_NE(host.driver->setSampleRate(44100.0), ASE_OK);
    EXPECT_TRUE(vp::RunUntil([&] { return Resets(host) > 0; }, std::chrono::seconds(1)));
    EXPECT_EQ(host.driver->stop(), ASE_OK);
}

// A rate change that keeps the device longer than the buffer-switch thread
// waits for a switch: the host's own call has stopped the stream meanwhile,
// and the thread, finding it inactive then, asks for no reset; the stream
// runs on at the new rate.
TEST_F(HostSequenceTest, ARateChangeSlowerThanTheSwitchPatienceAsksForNoReset)
{
    FakeControlFilter& filter = PlugOne();
    ASSERT_NO_FATAL_FAILURE(StartStreaming(host));
    ASSERT_TRUE(vp::RunUntil([&] { return host.switches.size() >= 4; }, std::chrono::seconds(1)));
    filter.Slow(true, kSampleRate, std::chrono::milliseconds(600));
    EXPECT_EQ(host.driver->setSampleRate(44100.0), ASE_OK);
    const std::size_t switches = host.switches.size();
    EXPECT_TRUE(vp::RunUntil([&] { return host.switches.size() >= switches + 4; }, std::chrono::seconds(1)));
    EXPECT_EQ(Resets(host), 0);
    EXPECT_EQ(host.driver->stop(), ASE_OK);
}

TEST_F(HostSequenceTest, CreateBuffersChecksBoundsAndASecondCallGivesTheFirstBuffersBack)
{
    FakeControlFilter& filter = PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    // Channel 4 of 4 outputs: refused, nothing kept (the sanitizer sees any leak).
    EXPECT_EQ(host.CreateOutputs(5, 256), ASE_InvalidParameter);
    // More entries than the direction has channels.
    std::vector<ASIOBufferInfo> twice(5, ASIOBufferInfo{ASIOFalse, 0, {}});
    EXPECT_EQ(host.driver->createBuffers(twice.data(), 5, 256, nullptr), ASE_InvalidParameter);
    // A size the kernel driver refuses.
    EXPECT_EQ(host.CreateOutputs(2, 100), ASE_InvalidParameter);

    // The same channel twice: two blocks, the second pair goes to the device.
    ASSERT_EQ(host.driver->createBuffers(twice.data(), 2, 256, nullptr), ASE_OK);
    EXPECT_NE(twice[0].buffers[0], twice[1].buffers[0]);
    void* first = nullptr;
    std::memcpy(&first, filter.Requests(false, kOutputBuffers).back().payload.data(), sizeof first);
    EXPECT_EQ(first, twice[1].buffers[0]);
    // Two refusals disposed what they had made; the second createBuffers
    // gives the first one's buffers back before it makes new ones.
    ASSERT_EQ(filter.Requests(false, kReleaseOutput).size(), 2u);
    ASSERT_EQ(host.CreateOutputs(4, 512), ASE_OK);
    EXPECT_EQ(filter.Requests(false, kReleaseOutput).size(), 3u);
}

TEST_F(HostSequenceTest, ClockSourcesNeverReadPastTwelveAndFallBackWithoutAnAnswer)
{
    FakeControlFilter& filter = PlugOne();
    filter.SetClockSourceCount(40);
    host.Create();
    ASIOClockSource clocks[40] = {};
    LONG count = 40;
    EXPECT_EQ(host.driver->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 12);
    filter.Refuse(false, kClockSources);
    count = 40;
    EXPECT_EQ(host.driver->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(clocks[0].name, "See Control Panel");
    EXPECT_EQ(clocks[0].associatedChannel, -1);
    // Index 0 answers success even when the device refuses it.
    EXPECT_EQ(host.driver->setClockSource(0), ASE_OK);
}

TEST_F(HostSequenceTest, ControlPanelStartsTheRegisteredProgramWhenNoWindowIsOpen)
{
    PlugOne();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}", 0,
                              nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char folder[] = "C:\\Program Files\\Velmora";
    const char program[] = "Velmora.exe";
    const char name[] = "Velmora USB";
    RegSetValueExA(key, "SoftwarePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof folder);
    RegSetValueExA(key, "ControlPanelApp", 0, REG_SZ, reinterpret_cast<const BYTE*>(program), sizeof program);
    RegSetValueExA(key, "DriverName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    RegCloseKey(key);

    host.Create();
    EXPECT_EQ(host.driver->controlPanel(), ASE_OK);
    const auto starts = vp::ProgramStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].file, "C:\\Program Files\\Velmora\\Velmora.exe");
    EXPECT_EQ(starts[0].showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(vp::WindowCalls()[0].className, "{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel");
    char driverName[32] = {};
    host.driver->getDriverName(driverName);
    EXPECT_STREQ(driverName, "Velmora USB ASIO");
}

} // namespace
} // namespace wrenfield_test

namespace wrenfield_test {
namespace {

TEST_F(HostSequenceTest, BothHalvesPendingAreServedOlderFirst)
{
    FakeControlFilter& filter = PlugOne({.manualHalves = true});
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.CreateOutputs(1, 256), ASE_OK);
    ASSERT_EQ(host.driver->start(), ASE_OK);

    // Event 1 is expected: the wait reports event 0, but event 1 is older.
    filter.SignalHalves({0, 1});
    vp::RunUntilIdle();
    ASSERT_EQ(host.switches.size(), 2u);
    EXPECT_EQ(host.switches[0].half, 0);
    EXPECT_EQ(host.switches[1].half, 1);

    // Event 1 is expected again; then both with event 0 expected: 0 first.
    filter.SignalHalves({1});
    vp::RunUntilIdle();
    filter.SignalHalves({0, 1});
    vp::RunUntilIdle();
    ASSERT_EQ(host.switches.size(), 5u);
    EXPECT_EQ(host.switches[2].half, 0);
    EXPECT_EQ(host.switches[3].half, 1);
    EXPECT_EQ(host.switches[4].half, 0);

    // Live position: the position comes from the device at each request.
    EXPECT_EQ(host.driver->future(Selector("Dg03"), nullptr), ASE_SUCCESS);
    const std::size_t before = filter.Requests(false, kPosition).size();
    ASIOSamples samples{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(host.driver->getSamplePosition(&samples, &stamp), ASE_OK);
    EXPECT_EQ(filter.Requests(false, kPosition).size(), before + 1);
    EXPECT_EQ(host.driver->stop(), ASE_OK);
}

} // namespace
} // namespace wrenfield_test

namespace wrenfield_test {
namespace {

TEST_F(HostSequenceTest, ChannelNamesAreCutToThirtyOneCharacters)
{
    PlugOne({.channelPrefix = "A channel name of forty characters, no "});
    host.Create();
    ASIOChannelInfo info = Channel(0, false);
    ASSERT_EQ(host.driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(std::string(info.name), std::string("A channel name of forty charact"));
}

} // namespace
} // namespace wrenfield_test

namespace wrenfield_test {
namespace {

// Where a host stops its own stream from the buffer-switch thread.
enum class StopFrom { Switch, DisposeInSwitch, ResetMessage };

std::string StopFromName(const ::testing::TestParamInfo<StopFrom>& info)
{
    static const char* const names[] = {"StopInSwitch", "DisposeInSwitch", "StopInResetMessage"};
    return names[static_cast<int>(info.param)];
}

class StopOnTheSwitchThreadTest : public HostSequenceTest, public ::testing::WithParamInterface<StopFrom>
{
};

TEST_P(StopOnTheSwitchThreadTest, ReturnsAtOnceAndTheThreadEndsWhenTheCallbackReturns)
{
    FakeControlFilter& filter = PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.CreateOutputs(4, 256), ASE_OK);
    const std::size_t idle = vp::LiveThreadCount();
    vp::Instant asked{};
    vp::Duration waited = std::chrono::hours(1);
    ASIOError result = -1;
    auto stopHere = [&] {
        asked = vp::Now();
        result = GetParam() == StopFrom::DisposeInSwitch ? host.driver->disposeBuffers() : host.driver->stop();
        waited = vp::Now() - asked;
    };
    if (GetParam() == StopFrom::ResetMessage) {
        host.onMessage = [&](LONG selector) {
            if (selector == kAsioResetRequest && result == -1)
                stopHere();
        };
    } else {
        host.afterSwitch = [&] {
            if (host.switches.size() == 3)
                stopHere();
        };
    }
    ASSERT_EQ(host.driver->start(), ASE_OK);
    vp::RunFor(std::chrono::milliseconds(20));
    if (GetParam() == StopFrom::ResetMessage) {
        // A stream restarted under the host: the status poll asks for a reset.
        filter.RaiseStatus(0x20);
        vp::RunFor(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(result, ASE_OK);
    EXPECT_EQ(waited, vp::Duration::zero());
    const std::size_t switches = host.switches.size();
    vp::RunFor(std::chrono::milliseconds(50));
    EXPECT_EQ(host.switches.size(), switches);
    EXPECT_EQ(vp::LiveThreadCount(), idle);
    // The host's next stop closes what the thread left.
    EXPECT_EQ(host.driver->stop(), ASE_OK);
    EXPECT_EQ(host.driver->disposeBuffers(), ASE_OK);
}

INSTANTIATE_TEST_SUITE_P(HostSequenceTest, StopOnTheSwitchThreadTest,
                         ::testing::Values(StopFrom::Switch, StopFrom::DisposeInSwitch, StopFrom::ResetMessage),
                         StopFromName);

TEST_F(HostSequenceTest, AChangeMadeWhileTheHostWorksIsInTheNextTimeInfo)
{
    PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    host.supportsTimeInfo = true;
    ASSERT_EQ(host.CreateOutputs(1, 256), ASE_OK);
    host.afterSwitch = [&] {
        if (host.switches.size() == 2)
            host.driver->setClockSource(0);
        if (host.switches.size() == 4)
            host.driver->setSampleRate(44100.0);
    };
    ASSERT_EQ(host.driver->start(), ASE_OK);
    vp::RunFor(std::chrono::milliseconds(50));
    ASSERT_GE(host.switches.size(), 7u);
    constexpr ULONG kValid = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    const ULONG expected[] = {kValid, kValid, kValid | kClockSourceChanged, kValid, kValid | kSampleRateChanged, kValid,
                              kValid};
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        EXPECT_EQ(host.switches[n].flags, expected[n]) << n;
        EXPECT_EQ(host.switches[n].rate, n < 4 ? 48000.0 : 44100.0) << n;
    }
    EXPECT_EQ(host.driver->stop(), ASE_OK);
}

TEST_F(HostSequenceTest, RatesWithoutAThirtyTwoBitFormAreNotSupportedAndReachNoDevice)
{
    FakeControlFilter& filter = PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.CreateOutputs(1, 256), ASE_OK);
    filter.ClearLog();
    const double inf = std::numeric_limits<double>::infinity();
    for (double rate : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 2147483648.0, -2147483649.0, 1e300}) {
        EXPECT_EQ(host.driver->canSampleRate(rate), ASE_NoClock) << rate;
        EXPECT_EQ(host.driver->setSampleRate(rate), ASE_NoClock) << rate;
    }
    EXPECT_TRUE(filter.Log().empty());
    EXPECT_TRUE(host.rateChanges.empty());
    // The largest rate that has one is asked for, and the device refuses it.
    EXPECT_EQ(host.driver->canSampleRate(2147483647.9), ASE_NoClock);
    const auto checks = filter.Requests(false, kRateCheck);
    ASSERT_EQ(checks.size(), 1u);
    ULONG sent = 0;
    std::memcpy(&sent, checks[0].payload.data(), 4);
    EXPECT_EQ(sent, 0x7FFFFFFFu);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(host.driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
}

} // namespace
} // namespace wrenfield_test

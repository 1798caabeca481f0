// The driver's threads against the host's on real time: a stop after a
// removal racing the host's own stop and disposeBuffers, and the time info
// and sample position the buffer-switch thread shares with the host.
#include "HostHarness.h"

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace wrenfield_test {
namespace {

namespace vp = velmora::platform;
using Clock = std::chrono::steady_clock;

constexpr const char* kPath = "\\\\?\\usb#vid_1234&pid_0001#a#{de34d962-35a4-4fda-bd01-3c7fdb93d721}";

// Waits, with a limit no load reaches, until `done` holds.
template <class Done>
bool WaitFor(Done done)
{
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// What the host's callbacks see; they carry no context, so one at a time.
struct HostState {
    std::vector<ASIOBufferInfo> buffers;
    LONG frames = 0;
    std::atomic<int> switches{0};
    std::atomic<int> inSwitch{0};
    // How long a switch keeps writing its half, in microseconds (a period
    // of 64 frames at 48 kHz is 1333).
    std::atomic<int> busy{200};
    std::atomic<bool> stopped{false};
    std::atomic<int> switchesAfterStop{0};
    std::atomic<bool> resetRequested{false};
    // Removed by the next switch as it begins, which then stays busy: the
    // device stops at once, so it never plays a half the host is writing.
    std::atomic<FakeControlFilter*> removeOnNextSwitch{nullptr};
    bool timeInfo = false;
    // Time-info hosts: the flags each switch carried, by switch number.
    std::mutex lock;
    std::vector<ULONG> flags;
    std::set<std::pair<ULONGLONG, ULONGLONG>> stamps; // position, system time
};
HostState* g_host = nullptr;

ULONGLONG Whole(ULONG hi, ULONG lo)
{
    return (static_cast<ULONGLONG>(hi) << 32) | lo;
}

// Writes the half on every channel, again and again while the host is busy.
void WriteHalf(LONG half)
{
    HostState& host = *g_host;
    const auto until = Clock::now() + std::chrono::microseconds(host.busy);
    std::int32_t value = 0;
    do {
        for (ASIOBufferInfo& buffer : host.buffers) {
            auto* samples = static_cast<std::int32_t*>(buffer.buffers[half]);
            for (LONG f = 0; f < host.frames; ++f)
                samples[f] = ++value;
        }
    } while (Clock::now() < until);
}

void BufferSwitch(LONG half, ASIOBool)
{
    HostState& host = *g_host;
    ++host.inSwitch;
    if (host.stopped)
        ++host.switchesAfterStop;
    ++host.switches;
    if (FakeControlFilter* filter = host.removeOnNextSwitch.exchange(nullptr)) {
        filter->Remove();
        host.busy = 3000;
    }
    WriteHalf(half);
    --host.inSwitch;
}

ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool)
{
    HostState& host = *g_host;
    {
        std::lock_guard guard(host.lock);
        host.flags.push_back(time->timeInfo.flags);
        host.stamps.insert({Whole(time->timeInfo.samplePosition.hi, time->timeInfo.samplePosition.lo),
                            Whole(time->timeInfo.systemTime.hi, time->timeInfo.systemTime.lo)});
    }
    ++host.switches;
    WriteHalf(half);
    return nullptr;
}

void SampleRateDidChange(ASIOSampleRate) {}

LONG AsioMessage(LONG selector, LONG, void*, double*)
{
    if (selector == kAsioSupportsTimeInfo)
        return g_host->timeInfo ? 1 : 0;
    if (selector == kAsioResetRequest)
        g_host->resetRequested = true;
    return 0;
}

class HostStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vp::UseRealTime();
        g_host = &state;
    }
    void TearDown() override
    {
        host.Unload();
        filter.reset();
        pl::ResetLibrary();
        g_host = nullptr;
    }

    // One device with four outputs, a driver on it, buffers of `frames`.
    void Stream(LONG frames)
    {
        filter = std::make_unique<FakeControlFilter>(kPath, FakeDeviceConfig{.bufferSizes = {64, 128, 256}, .playOutputs = false});
        pl::PlugDevice(Device("A", 0x10, kPath));
        host.Create();
        ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
        state.frames = frames;
        state.buffers.assign(4, ASIOBufferInfo{ASIOFalse, 0, {nullptr, nullptr}});
        for (LONG i = 0; i < 4; ++i)
            state.buffers[i].channelNum = i;
        ASSERT_EQ(host.driver->createBuffers(state.buffers.data(), 4, frames, &callbacks), ASE_OK);
        ASSERT_EQ(host.driver->start(), ASE_OK);
        ASSERT_TRUE(WaitFor([&] { return state.switches >= 3; }));
    }

    HostState state;
    ASIOCallbacks callbacks{&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};
    Host host;
    std::unique_ptr<FakeControlFilter> filter;
};

// After a removal the device-event thread stops the stream while the host,
// told to reset, stops and disposes its buffers: whichever stop comes second
// must still wait for the host's callback, which writes the buffers dispose
// frees.
TEST_F(HostStreamTest, RemovalStopRacingTheHostsStopAndDisposeReturnsOnlyAfterTheLastCallback)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        state.busy = 200;
        state.stopped = false;
        state.resetRequested = false;
        state.switches = 0;
        ASSERT_NO_FATAL_FAILURE(Stream(64));
        state.removeOnNextSwitch = filter.get();
        // The host reacts to the reset request, sooner or later.
        ASSERT_TRUE(WaitFor([&] { return state.resetRequested.load(); }));
        std::this_thread::sleep_for(std::chrono::microseconds(round % 3 * 500));
        host.driver->stop();
        EXPECT_EQ(state.inSwitch, 0);
        state.stopped = true;
        EXPECT_EQ(host.driver->disposeBuffers(), ASE_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(state.switchesAfterStop, 0);
        host.ReleaseDriver();
        filter.reset();
        pl::ResetLibrary();
    }
}

// The host changes the clock source and the rate while the stream runs and
// reads the sample position: every change arrives in a later time info, and
// every position read is one a switch handed over, with that switch's time.
TEST_F(HostStreamTest, ChangesReachALaterTimeInfoAndThePositionIsReadWithItsOwnTime)
{
    state.timeInfo = true;
    state.busy = 700;
    ASSERT_NO_FATAL_FAILURE(Stream(64));
    std::vector<std::pair<ULONGLONG, ULONGLONG>> read;
    for (int change = 0; change < 40; ++change) {
        SCOPED_TRACE(change);
        std::size_t before = 0;
        {
            std::lock_guard guard(state.lock);
            before = state.flags.size();
        }
        const ULONG flag = change % 4 == 3 ? kSampleRateChanged : kClockSourceChanged;
        if (flag == kSampleRateChanged)
            ASSERT_EQ(host.driver->setSampleRate(change % 8 == 3 ? 44100.0 : 48000.0), ASE_OK);
        else
            ASSERT_EQ(host.driver->setClockSource(0), ASE_OK);
        // A switch that began after the change was asked for carries it.
        const bool reported = WaitFor([&] {
            ASIOSamples position{};
            ASIOTimeStamp time{};
            host.driver->getSamplePosition(&position, &time);
            read.push_back({Whole(position.hi, position.lo), Whole(time.hi, time.lo)});
            std::lock_guard guard(state.lock);
            for (std::size_t n = before; n < state.flags.size(); ++n) {
                if ((state.flags[n] & flag) != 0)
                    return true;
            }
            return false;
        });
        ASSERT_TRUE(reported);
    }
    EXPECT_EQ(host.driver->stop(), ASE_OK);
    std::lock_guard guard(state.lock);
    for (const auto& pair : read) {
        if (pair.first != 0) {
            EXPECT_EQ(state.stamps.count(pair), 1u) << pair.first << " at " << pair.second;
        }
    }
}

} // namespace
} // namespace wrenfield_test

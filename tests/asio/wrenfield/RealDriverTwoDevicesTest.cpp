// Two devices on the kernel driver under one host: what goes to every listed
// device, to every active one and only to the clock master.
#include "RealDriverHarness.h"

#include <algorithm>

namespace wrenfield_test {
namespace {

namespace vp = velmora::platform;

TEST_F(RealDriverTest, TwoDevicesShareRatesSizesAndBuffersWhileOnlyTheMasterStreams)
{
    Plug(2);
    // A third listed device whose port has nothing on it: listed, not active.
    pl::PlugDevice(Device("C", 0x30, "\\\\?\\usb#vid_1234&pid_0001#port9#{de34d962-35a4-4fda-bd01-3c7fdb93d721}"));
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    LONG inputs = 0, outputs = 0;
    ASSERT_EQ(host.driver->getChannels(&inputs, &outputs), ASE_OK);
    ASSERT_EQ(outputs, static_cast<LONG>(2 * device->Outputs()));
    LONG input = 0, output = 0;
    ASSERT_EQ(host.driver->getLatencies(&input, &output), ASE_OK);
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(host.driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    ASSERT_EQ(host.driver->setSampleRate(48000.0), ASE_OK);
    ASIOSampleRate rate = 0;
    ASSERT_EQ(host.driver->getSampleRate(&rate), ASE_OK);
    ASIOClockSource sources[2];
    LONG count = 2;
    ASSERT_EQ(host.driver->getClockSources(sources, &count), ASE_OK);
    ASSERT_EQ(host.CreateOutputs(outputs, 256), ASE_OK);
    ASSERT_EQ(host.driver->start(), ASE_OK);
    ASSERT_TRUE(RunUntilSwitches(4));
    ASSERT_EQ(host.driver->stop(), ASE_OK);
    ASSERT_EQ(host.driver->disposeBuffers(), ASE_OK);
    host.ReleaseDriver();
    vp::RunUntilIdle();

    const auto count0 = [&](bool set, ULONG id) { return device->Requests(0, set, id).size(); };
    const auto count1 = [&](bool set, ULONG id) { return device->Requests(1, set, id).size(); };
    struct Item {
        bool deviceControl;
        ULONG id;
        const char* name;
    };
    // Every listed device registers the device-change event; every active
    // one gets the rates, buffer sizes, buffer lists and their releases.
    for (const Item& item : {Item{true, kNotifyEvent, "notify event"}, Item{true, kNotifyRelease, "notify release"},
                             Item{true, kInfo, "info"}, Item{true, kSampleRate, "sample rate"},
                             Item{true, kBufferSize, "buffer size"}, Item{false, kRateCheck, "rate check"},
                             Item{false, kInputBuffers, "input buffers"}, Item{false, kOutputBuffers, "output buffers"},
                             Item{false, kReleaseInput, "release input"}, Item{false, kReleaseOutput, "release output"}}) {
        SCOPED_TRACE(item.name);
        EXPECT_GT(count0(item.deviceControl, item.id), 0u);
        EXPECT_EQ(count1(item.deviceControl, item.id), count0(item.deviceControl, item.id));
    }
    // Only the master: the stream's events, start and stop, the half
    // hand-back and position, and the single-device queries.
    for (const Item& item : {Item{false, kEvents, "events"}, Item{false, kStart, "start"}, Item{false, kStop, "stop"},
                             Item{false, kHalfDone, "half done"}, Item{false, kPosition, "position"},
                             Item{false, kLatencies, "latencies"}, Item{false, kBufferSizes, "buffer sizes"},
                             Item{false, kClockSources, "clock sources"}, Item{true, kRateSelection, "rate selection"},
                             Item{true, kRateEntry, "rate entry"}, Item{true, kVersion, "version"}}) {
        SCOPED_TRACE(item.name);
        EXPECT_GT(count0(item.deviceControl, item.id), 0u);
        EXPECT_EQ(count1(item.deviceControl, item.id), 0u);
    }
    // Releasing the events: both at discovery, which makes each handle the
    // owner of its client; then the master alone at stop.
    EXPECT_EQ(count1(false, kReleaseEvents), 1u);
    EXPECT_EQ(count0(false, kReleaseEvents), 2u);

    // Both devices run at the rate set; B's buffer list starts with the
    // host's channel 4.
    EXPECT_EQ(Words(1, true, kSampleRate).back(), 48000u);
    EXPECT_EQ(device->OutputRate(0), 48000u);
    EXPECT_EQ(device->OutputRate(1), 48000u);
    const auto lists = device->Requests(1, false, kOutputBuffers);
    ASSERT_EQ(lists.size(), 1u);
    void* first = nullptr;
    std::memcpy(&first, lists[0].payload.data(), sizeof first);
    EXPECT_EQ(first, host.buffers[device->Outputs()].buffers[0]);
    // Started only on the master, B never plays.
    EXPECT_FALSE(device->Played(0, 0).empty());
    EXPECT_TRUE(device->Played(0, 1).empty());

    // The monitoring pseudo parameters went to every listed device, the
    // inactive one too: enable off, then mode off, at discovery and again
    // at release (where nothing changes, so nothing more is sent).
    std::vector<std::string> keys;
    for (const pl::CallRecord& call : pl::CallLog())
        if (call.entry == "QMV_SetParamValue" && call.id == -241)
            keys.push_back(call.key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "C"}));
}

} // namespace
} // namespace wrenfield_test

// Discovery through the client library: which devices take slots, which
// slot is the master, and what goes to every device and only to the master.
#include "HostHarness.h"

namespace wrenfield_test {
namespace {

using DiscoveryTest = WrenfieldTest;
namespace vp = velmora::platform;

// A takes slot 0 even though B was plugged before it, so plug order alone does not decide the
// slots.
TEST_F(DiscoveryTest, DevicesWithoutAStoredPathTakeNoSlot)
{
    // B is listed first but has no "LastPath": A takes slot 0 and is master.
    pl::PlugDevice(Device("B", 0x20, ""));
    FakeControlFilter& a = PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    // A's handle stays open after init, and B, with no path, has nothing to open.
    EXPECT_EQ(a.OpenFiles(), 1);
    LONG inputs = 0, outputs = 0;
    host.driver->getChannels(&inputs, &outputs);
    // All four outputs are A's; B adds no channels.
    EXPECT_EQ(outputs, 4);
    // The device's instance key names both IDs in upper-case hexadecimal.
    HKEY key = nullptr;
    // KEY_WOW64_32KEY looks in the 32-bit registry view, so the instance key has to exist there
    // once init has succeeded.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}\\"
                            "101112131415161718191A1B1C1D1E1F\\Instances\\F0EFEEEDECEBEAE9E8E7E6E5E4E3E2E1",
                            0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(DiscoveryTest, NoUsableDeviceMeansNoHardware)
{
    // Each case gives A one reason to be unusable. Designated initializers keep every other field
    // at its FakeDeviceConfig default, so {.build = 0} still has four outputs.
    struct Case {
        const char* what;
        FakeDeviceConfig config;
        bool refuseRate;
    } cases[] = {
        {"no channels", {.outputs = 0}, false},
        {"more outputs than a buffer list holds", {.outputs = 21}, false},
        {"no version", {.build = 0}, false},
        {"refused sample rate", {}, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The filter lives for one iteration only; its destructor unregisters kPathA before the
        // next case registers it again.
        FakeControlFilter filter(kPathA, c.config);
        // The version item is also refused, so the driver gets no version record at all.
        if (c.config.build == 0)
            filter.Refuse(true, kVersion);
        if (c.refuseRate)
            filter.Refuse(true, kSampleRate);
        pl::PlugDevice(Device("A", 0x10, kPathA));
        // Each case gets its own Host, so every init starts from a freshly created driver, and
        // Unload ends that driver before the filter is destroyed.
        Host local;
        local.Create();
        EXPECT_EQ(local.driver->init(nullptr), ASIOFalse);
        local.Unload();
        // After Unload, no file the driver opened while probing A is still open.
        EXPECT_EQ(filter.OpenFiles(), 0);
        pl::ResetLibrary();
    }
}

TEST_F(DiscoveryTest, MissingClientLibraryMeansNoHardware)
{
    PlugOne();
    host.Load();
    // The failure is armed only after host.Load, so that load has already succeeded; only loads
    // attempted later can meet the injected failure.
    velmora::platform::InjectFailure("LoadLibrary", 4);
    host.Create();
    EXPECT_EQ(host.driver->init(nullptr), ASIOFalse);
}

TEST_F(DiscoveryTest, MasterIsSlotZeroWhenUsableElseTheLastUsableSlot)
{
    // A has a stored path but no outputs, so it holds slot 0 without being usable, and the master
    // has to come from a later slot.
    filters.push_back(std::make_unique<FakeControlFilter>(kPathA, FakeDeviceConfig{.outputs = 0}));
    filters.push_back(std::make_unique<FakeControlFilter>(kPathB, FakeDeviceConfig{.outputs = 2}));
    filters.push_back(std::make_unique<FakeControlFilter>(kPathC, FakeDeviceConfig{.outputs = 4}));
    pl::PlugDevice(Device("A", 0x10, kPathA));
    pl::PlugDevice(Device("B", 0x20, kPathB));
    pl::PlugDevice(Device("C", 0x30, kPathC));
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    LONG inputs = 0, outputs = 0;
    host.driver->getChannels(&inputs, &outputs);
    // 2 + 4 are B's and C's outputs; A adds none and keeps no handle open.
    EXPECT_EQ(outputs, 6);
    EXPECT_EQ(filters[0]->OpenFiles(), 0);
    // Channel 2 is C's first output.
    ASIOChannelInfo info = Channel(2, false);
    ASSERT_EQ(host.driver->getChannelInfo(&info), ASE_OK);
    // The name uses C's own numbering (prefix plus index + 1), not the host's channel number.
    EXPECT_STREQ(info.name, "Out 1");
    LONG input = 0, output = 0;
    host.driver->getLatencies(&input, &output);
    // getLatencies asks only the master, which is C, the last usable slot.
    EXPECT_EQ(filters[2]->Requests(false, kLatencies).size(), 1u);
    EXPECT_TRUE(filters[1]->Requests(false, kLatencies).empty());
}

TEST_F(DiscoveryTest, TwoDevicesGetBuffersAndRatesButOnlyTheMasterStreams)
{
    filters.push_back(std::make_unique<FakeControlFilter>(kPathA, FakeDeviceConfig{.outputs = 4}));
    filters.push_back(std::make_unique<FakeControlFilter>(kPathB, FakeDeviceConfig{.outputs = 2}));
    pl::PlugDevice(Device("A", 0x10, kPathA));
    pl::PlugDevice(Device("B", 0x20, kPathB));
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    // Six host outputs of 256 frames each: host channels 0 to 3 are A's and 4 and 5 are B's.
    ASSERT_EQ(host.CreateOutputs(6, 256), ASE_OK);
    ASSERT_EQ(host.driver->setSampleRate(44100.0), ASE_OK);
    ASSERT_EQ(host.driver->start(), ASE_OK);
    // At 44100 Hz a 256-frame period is 1'000'000'000 * 256 / 44100 = 5'804'988 ns, so 30 ms
    // covers five full periods of the master's clock.
    vp::RunFor(std::chrono::milliseconds(30));
    ASSERT_EQ(host.driver->stop(), ASE_OK);
    ASSERT_EQ(host.driver->disposeBuffers(), ASE_OK);

    FakeControlFilter& master = *filters[0];
    FakeControlFilter& other = *filters[1];
    // Every active device.
    for (FakeControlFilter* filter : {&master, &other}) {
        EXPECT_EQ(filter->Requests(true, kBufferSize).size(), 3u); // discovery's read, createBuffers' set and read
        EXPECT_EQ(filter->Requests(false, kOutputBuffers).size(), 1u);
        EXPECT_EQ(filter->Requests(false, kRateCheck).size(), 1u);
        EXPECT_EQ(filter->Requests(false, kReleaseOutput).size(), 1u);
        EXPECT_EQ(filter->Requests(true, kNotifyEvent).size(), 1u);
    }
    // B's buffer list starts with host channel 4.
    void* first = nullptr;
    // The logged payload is the list as the driver sent it, and its first pointer is half 0 of B's
    // first channel.
    std::memcpy(&first, other.Requests(false, kOutputBuffers)[0].payload.data(), sizeof first);
    EXPECT_EQ(first, host.buffers[4].buffers[0]);
    // Only the master.
    for (ULONG id : {kEvents, kStart, kHalfDone, kPosition}) {
        EXPECT_FALSE(master.Requests(false, id).empty()) << id;
        EXPECT_TRUE(other.Requests(false, id).empty()) << id;
    }
}

} // namespace
} // namespace wrenfield_test

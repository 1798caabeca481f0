// The audio engine and the hub on the period path, driven directly on an idle
// started device: ring sizes, render write results, packets straight from the
// ring or copied across a page, the mixer and the meters, and capture
// delivery on a configuration with inputs.
#include "StreamFixture.h"

#include "KernelTestControl.h"

namespace velmora::test {
namespace {

constexpr ULONG kProductCapacity = 1680;

class EngineTest : public StreamTest {
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        AddAndStart();
        Engine().GetConfiguration(&configuration);
    }

    // Writes `frames` frames of one explicit channel holding `value` at `channel`.
    LONG WriteChannel(LONG* position, ULONG frames, ULONG channel, std::int16_t value)
    {
        std::vector<std::int16_t> block(frames, value);
        const BYTE* buffers[1] = {reinterpret_cast<const BYTE*>(block.data())};
        return Engine().RenderWrite(configuration.configurationId, position, buffers, frames, SAMPLE_LE16, 1, channel);
    }

    std::int16_t DeviceSample(ULONG frame, ULONG channel) const
    {
        std::int16_t sample;
        std::memcpy(&sample, components.engine->DeviceRing().Plane(0) + frame * 8 + channel * 2, 2);
        return sample;
    }

    AudioConfiguration configuration{};
};

TEST_F(EngineTest, TheProductConfigurationSizesRingsMatrixAndBanks)
{
    EXPECT_EQ(Engine().DeviceRing().Capacity(), kProductCapacity);
    EXPECT_EQ(Engine().ClientRing().Capacity(), kProductCapacity);
    EXPECT_EQ(Engine().DeviceRing().MirrorFrames(), 399u);
    EXPECT_EQ(Engine().Matrix().RowCount(), 4u);
    EXPECT_EQ(Engine().Matrix().ColumnCount(), 4u);
    EXPECT_TRUE(Engine().Matrix().RowsIdentity(0, 4));
    EXPECT_FALSE(Engine().Matrix().RowsMuted(0, 4));
    EXPECT_EQ(Engine().PeakCells1(), 4u);
    EXPECT_EQ(Engine().PeakCells2(), 4u);
}

// A configuration with two physical input groups, whichever allocation of its
// apply fails: either the device core gathers both groups' deliveries of a
// period and the engine meters both, or the configuration falls back to the
// empty one. Never is one group's sample bytes read as the engine's array of
// group pointers (the bytes below would be wild pointers).
TEST_F(EngineTest, TwoInputGroupsAreGatheredOrTheirConfigurationFallsBackWhateverAllocationFails)
{
    UsbAudioDevice& device = *context->Device();
    DeviceCore& core = *device.GetCore();
    const StreamEntry entries[2] = {{SAMPLE_LE16, 2, 0, 0}, {SAMPLE_LE16, 2, 0, 0}};
    AudioConfiguration twoGroups = configuration;
    twoGroups.inputDeviceChannels = 4;
    twoGroups.inputChannelCount = 4;
    twoGroups.inputStreamCount = 2;
    twoGroups.inputStreams = entries;
    const std::vector<std::uint16_t> first(48 * 2, 0x1111);
    const std::vector<std::uint16_t> second(48 * 2, 0x2222);

    // Applies the configuration under a new id, delivers a period of both
    // groups, and puts the product's configuration back; the apply's result.
    ULONG nextId = configuration.configurationId + 1000;
    auto applyAndDeliver = [&](ULONG failing) {
        twoGroups.configurationId = ++nextId;
        if (failing != 0)
            kernel::PoolFailNthAllocation(failing);
        const LONG result = device.ApplyAudioConfiguration(twoGroups, 0);
        kernel::PoolClearFaults();
        AudioConfiguration applied{};
        Engine().GetConfiguration(&applied);
        if (result == -3) {
            EXPECT_EQ(applied.configurationId, twoGroups.configurationId + 0x7FFFFFFF);
            EXPECT_EQ(applied.inputStreamCount, 0u);
        }
        Engine().SetSettlingTime(0);
        ULONG cells[64];
        ULONG count = 64;
        Engine().ReadPeaks1(cells, &count); // metering on, the bank cleared
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<std::uint16_t*>(first.data()));
        core.OnCapture(100, 48, 0, bytes, 0, 48, 0);
        bytes = reinterpret_cast<PUCHAR>(const_cast<std::uint16_t*>(second.data()));
        core.OnCapture(100, 48, 1, bytes, 0, 48, 0);
        if (result == 0 && applied.configurationId == twoGroups.configurationId) {
            EXPECT_EQ(core.InputGroupCount(), 2u);
            count = 64;
            Engine().ReadPeaks1(cells, &count);
            EXPECT_EQ(count, 8u);
            EXPECT_EQ(cells[4], 0x11110000u);
            EXPECT_EQ(cells[6], 0x22220000u);
        }
        EXPECT_GE(device.ApplyAudioConfiguration(configuration, AudioEngine::kAllOnes), 0);
        return result;
    };

    const ULONGLONG before = kernel::PoolAllocationCount();
    ASSERT_EQ(applyAndDeliver(0), 0);
    const ULONG allocations = static_cast<ULONG>(kernel::PoolAllocationCount() - before);
    ULONG fallbacks = 0;
    for (ULONG n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        fallbacks += applyAndDeliver(n) == -3 ? 1 : 0;
    }
    EXPECT_GT(fallbacks, 0u);
}

TEST_F(EngineTest, RenderWritesAreRefusedWhenTheClientIsUnplacedStaleOrOutOfRoom)
{
    struct Case {
        LONG position;
        ULONG frames;
        bool staleKey;
        LONG result;
        LONG positionAfter;
    };
    // The read index is 0: from position p there are 1679 - p frames free.
    const Case cases[] = {
        {-1, 64, false, E_PENDING, -1},
        {0, 64, true, E_PENDING, 0},
        {1200, 64, false, AudioEngine::kBehind, 1264},
        {779, 512, false, AudioEngine::kNoRoom, 1291},
        {1600, 100, false, AudioEngine::kBehind, 20},
        {100, 512, false, 0, 612},
    };
    for (const Case& c : cases) {
        LONG position = c.position;
        std::vector<std::int16_t> block(c.frames * 4, 0x1234);
        const BYTE* buffers[1] = {reinterpret_cast<const BYTE*>(block.data())};
        const ULONG key = configuration.configurationId + (c.staleKey ? 1 : 0);
        EXPECT_EQ(Engine().RenderWrite(key, &position, buffers, c.frames, SAMPLE_LE16, 4, 0), c.result)
            << "position " << c.position;
        EXPECT_EQ(position, c.positionAfter) << "position " << c.position;
    }
    // Only the accepted block reached the ring.
    EXPECT_EQ(DeviceSample(100, 3), 0x1234);
    EXPECT_EQ(DeviceSample(1200, 0), 0);
}

TEST_F(EngineTest, PacketsComeStraightFromTheRingUnlessTheyCrossAPage)
{
    PUCHAR own[2];
    std::vector<UCHAR> copy(4 * 24 * 8, 0xEE);
    // The first packet of a run starts the ring; 504 frames lie within page 0.
    own[0] = copy.data();
    Engine().OnFill(100, 504, 0, &own[0], false, 99, 0);
    EXPECT_EQ(own[0], Engine().DeviceRing().Plane(0));
    // The next slot starts 64 bytes before the page's end: it is copied.
    own[1] = copy.data();
    Engine().OnFill(101, 24, 0, &own[1], false, 100, 504);
    EXPECT_EQ(own[1], copy.data());
    EXPECT_EQ(Engine().PendingCopyCount(), 1u);
    // Another pipe's packet of the same slot gets the same place.
    PUCHAR again = nullptr;
    Engine().OnFill(101, 24, 0, &again, false, 100, 504);
    EXPECT_EQ(again, Engine().DeviceRing().Plane(0) + 504 * 8);
    // An older slot that was never skipped has nothing to play.
    PUCHAR old = copy.data();
    Engine().OnFill(90, 24, 0, &old, false, 89, 24);
    EXPECT_EQ(old, nullptr);

    // A later write over those frames reaches the copy too.
    LONG position = 510;
    ASSERT_EQ(WriteChannel(&position, 8, 1, 0x0777), 0);
    std::int16_t sample;
    std::memcpy(&sample, copy.data() + (510 - 504) * 8 + 2, 2);
    EXPECT_EQ(sample, 0x0777);
    std::memcpy(&sample, copy.data() + (517 - 504) * 8 + 2, 2);
    EXPECT_EQ(sample, 0x0777);

    Engine().OnPlaybackDone(101, 24, 0, copy.data());
    EXPECT_EQ(Engine().PendingCopyCount(), 0u);
}

TEST_F(EngineTest, ThePeriodSettlesBeforeItServesAndStopsWithoutClients)
{
    // 15 ms of 44100 Hz: the sixteenth period of 44 frames delivers.
    for (int period = 0; period < 15; ++period)
        ASSERT_EQ(Engine().ProcessPeriod(0, nullptr, 44, 0, 44, 0), 1) << period;
    EXPECT_FALSE(Engine().IsDelivering());
    EXPECT_EQ(Engine().ProcessPeriod(0, nullptr, 44, 0, 44, 0), -1);
    EXPECT_TRUE(Engine().IsDelivering());
}

TEST_F(EngineTest, GainsRouteRenderChannelsOnlyOnceTheMatrixIsInUse)
{
    // Before any gain write the matrix is not consulted.
    LONG position = 0;
    ASSERT_EQ(WriteChannel(&position, 16, 0, 0x1000), 0);
    EXPECT_EQ(DeviceSample(0, 0), 0x1000);
    EXPECT_EQ(DeviceSample(0, 1), 0);

    // A refused write still switches matrix mixing on.
    const LONGLONG unity[4] = {UNITY_GAIN, UNITY_GAIN, 0, 0};
    EXPECT_EQ(Engine().SetMixerGains(4, 0, 1, unity), E_INVALIDARG);
    EXPECT_EQ(Engine().SetMixerGains(0, 3, 2, unity), E_INVALIDARG);
    LONGLONG read[4] = {};
    EXPECT_EQ(Engine().GetMixerGains(0, 0, 5, read), E_INVALIDARG);

    // Row 0 to channels 0 and 1.
    ASSERT_EQ(Engine().SetMixerGains(0, 0, 4, unity), 0);
    ASSERT_EQ(Engine().GetMixerGains(0, 0, 4, read), 0);
    EXPECT_EQ(read[1], UNITY_GAIN);
    EXPECT_FALSE(Engine().Matrix().RowsIdentity(0, 1));
    ASSERT_GE(WriteChannel(&position, 16, 0, 0x0100), 0);
    EXPECT_EQ(DeviceSample(16, 0), 0x0100);
    EXPECT_EQ(DeviceSample(16, 1), 0x0100);

    // A muted row moves the write index and touches nothing.
    const LONGLONG zero[4] = {};
    ASSERT_EQ(Engine().SetMixerGains(2, 0, 4, zero), 0);
    EXPECT_TRUE(Engine().Matrix().RowsMuted(2, 1));
    ASSERT_GE(WriteChannel(&position, 16, 2, 0x0200), 0);
    EXPECT_EQ(position, 48);
    EXPECT_EQ(Engine().DeviceRing().WriteIndex(), 48u);
    for (ULONG c = 0; c < 4; ++c)
        EXPECT_EQ(DeviceSample(32, c), 0) << c;
}

TEST_F(EngineTest, PeakReadsStartMeteringAndTakeTheBank)
{
    ULONG cells[64];
    ULONG count = 64;
    // Nothing is measured before the first read.
    LONG position = 0;
    ASSERT_EQ(WriteChannel(&position, 44, 1, 0x4000), 0);
    Engine().ProcessPeriod(0, nullptr, 44, 0, 44, 0);
    ASSERT_TRUE(Engine().ReadPeaks2(cells, &count));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(cells[1], 0u);

    ASSERT_EQ(WriteChannel(&position, 44, 1, 0x4000), 0);
    Engine().ProcessPeriod(0, nullptr, 44, 0, 44, 0);
    count = 64;
    ASSERT_TRUE(Engine().ReadPeaks2(cells, &count));
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(cells[0], 0u);
    EXPECT_EQ(cells[1], 0x40000000u);
    count = 64;
    ASSERT_TRUE(Engine().ReadPeaks1(cells, &count));
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(cells[1], 0x40000000u);

    // The read cleared the bank; a smaller room takes fewer cells.
    count = 2;
    ASSERT_TRUE(Engine().ReadPeaks2(cells, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(cells[1], 0u);
}

TEST_F(EngineTest, MixerHoldKeepsTheEngineServingWithoutClients)
{
    for (int period = 0; period < 16; ++period)
        Engine().ProcessPeriod(0, nullptr, 44, 0, 44, 0);
    EXPECT_EQ(Engine().ProcessPeriod(0, nullptr, 44, 0, 44, 0), -1);
    ASSERT_EQ(Engine().SetMixerEnable(true), 0);
    EXPECT_TRUE(Engine().GetMixerEnable());
    EXPECT_EQ(Engine().ProcessPeriod(0, nullptr, 44, 0, 44, 0), 44);
    // A stop request while the mixer holds the engine asks nothing.
    EXPECT_EQ(Engine().Request(0), 0);
    EXPECT_EQ(Engine().Request(7), E_FAIL);
    ASSERT_EQ(Engine().SetMixerEnable(false), 0);
    EXPECT_EQ(Engine().ProcessPeriod(0, nullptr, 44, 0, 44, 0), -1);
    platform::RunFor(300ms);
}

TEST_F(EngineTest, TheHubPlacesQueuesAndRefusesRenderBlocks)
{
    PVOID data[32] = {};
    const ULONG key = configuration.configurationId;
    EXPECT_EQ(Hub().ServicePeriod(key, data, 44, 0, 0), -1);

    // Sample sizes the format kernels do not know, and blocks that can never
    // fit the device ring beside one maximum block, are refused up front.
    SignalPlayer narrow(Hub(), 64, 1, 4);
    EXPECT_EQ(narrow.Configure(), E_FAIL);
    SignalPlayer huge(Hub(), 1200, 2, 4);
    ASSERT_EQ(huge.Configure(), 0);
    EXPECT_EQ(huge.Start(), E_FAIL);
    EXPECT_FALSE(Hub().HasActiveClients());

    SignalPlayer player(Hub(), 64, 2, 4);
    ASSERT_EQ(player.Configure(), 0);
    // Unplaced: the block waits for the next period, and only one may wait.
    EXPECT_EQ(player.Start(), E_PENDING);
    EXPECT_EQ(Hub().SubmitRenderBlock(player.client), E_FAIL);
    EXPECT_EQ(Hub().ServicePeriod(key + 1, data, 44, 100, 0), -1);
    EXPECT_EQ(Hub().ServicePeriod(key, data, 44, 100, 0), 1);
    EXPECT_EQ(player.periods, 1u);
    EXPECT_EQ(player.client->Position(), 164);
    EXPECT_EQ(DeviceSample(100, 2), static_cast<std::int16_t>(SignalSample(0, 2)));
    // The next block waits until the engine has consumed the last one.
    EXPECT_TRUE(player.client->IsQueued());
    EXPECT_EQ(Hub().ServicePeriod(key, data, 44, 144, 0), 20);
    EXPECT_EQ(player.periods, 1u);

    // No rate switch while a client runs.
    ULONG asked = key;
    EXPECT_EQ(Hub().SetRateIndex(&asked, 1), 44100u);
    EXPECT_EQ(asked, key);

    player.Stop();
    EXPECT_EQ(Hub().StopRenderClient(player.client), 1);
    platform::RunFor(300ms);
}

// A block the engine refuses never counts as played: it stays queued, its
// owner hears nothing, and a later period offers it again. Behind the
// transport the client is placed afresh; with no room ahead of the
// transport it keeps its place.
TEST_F(EngineTest, ARefusedRenderBlockStaysQueuedUntilAPeriodWritesItWhole)
{
    PVOID data[32] = {};
    const ULONG key = configuration.configurationId;
    SignalPlayer behind(Hub(), 64, 2, 4);
    SignalPlayer ahead(Hub(), 64, 2, 4);
    ASSERT_EQ(behind.Configure(), 0);
    ASSERT_EQ(ahead.Configure(), 0);
    ASSERT_EQ(ahead.Start(), E_PENDING);
    // The transport reads at 0: 550 frames free before it from 1129 (less
    // than the block and one maximum block), 179 from 1500 (less than one
    // maximum block).
    EXPECT_EQ(Hub().ServicePeriod(key, data, 44, 1129, 0), 1);
    ASSERT_EQ(behind.Start(), E_PENDING);
    EXPECT_EQ(Hub().ServicePeriod(key, data, 44, 1500, 0), 1);
    for (SignalPlayer* player : {&behind, &ahead}) {
        EXPECT_EQ(player->periods, 0u);
        EXPECT_TRUE(player->client->IsQueued());
        EXPECT_LE(player->client->Pending(), 0);
    }
    EXPECT_EQ(ahead.client->Position(), 1129);
    EXPECT_EQ(behind.client->Position(), -1);
    EXPECT_EQ(behind.hubFlags, kHubFlagRenderBehind);
    EXPECT_EQ(DeviceSample(1129, 0), 0);
    EXPECT_EQ(DeviceSample(1500, 0), 0);

    EXPECT_EQ(Hub().ServicePeriod(key, data, 44, 200, 0), 1);
    EXPECT_EQ(behind.periods, 1u);
    EXPECT_EQ(ahead.periods, 0u);
    for (ULONG f = 0; f < 64; ++f)
        for (ULONG c = 0; c < 4; ++c)
            ASSERT_EQ(DeviceSample(200 + f, c), static_cast<std::int16_t>(SignalSample(f, c))) << f;
    EXPECT_EQ(ahead.client->Position(), 1129);
    ahead.Stop();
    behind.Stop();
    platform::RunFor(300ms);
}

} // namespace
} // namespace velmora::test

class HubClientProbe {
public:
    static void HoldBusy(HubClient& client) { client.TakeBusy(); }
    static void ReleaseBusy(HubClient& client) { client.ReleaseBusy(); }
};

namespace velmora::test {
namespace {

// A client busy when its period comes (its owner changing it at that
// moment): the block is not written then and its owner is not told it
// played; a later period writes it whole, once, and the blocks after it
// follow without a gap.
TEST_F(EngineTest, ARenderClientBusyForAPeriodLosesNoBlockAndPlaysNoneTwice)
{
    PVOID data[32] = {};
    const ULONG key = configuration.configurationId;
    SignalPlayer player(Hub(), 64, 2, 4);
    ASSERT_EQ(player.Configure(), 0);
    ASSERT_EQ(player.Start(), E_PENDING);

    HubClientProbe::HoldBusy(*player.client);
    Hub().ServicePeriod(key, data, 44, 100, 0);
    HubClientProbe::ReleaseBusy(*player.client);
    EXPECT_EQ(player.periods, 0u);
    EXPECT_TRUE(player.client->IsQueued());
    EXPECT_EQ(DeviceSample(100, 0), 0);

    // The transport moves on by one period each time; the client's blocks
    // land ahead of it.
    ULONG transport = 144;
    for (int period = 0; period < 8; ++period, transport += 44)
        Hub().ServicePeriod(key, data, 44, static_cast<LONG>(transport), 0);
    ASSERT_GE(player.periods, 2u);

    // Signal frame 0 is on the device exactly once, and every frame the
    // hub reported written follows it in order.
    const ULONG capacity = components.engine->DeviceRing().Capacity();
    std::vector<ULONG> at;
    for (ULONG f = 0; f < capacity; ++f)
        if (DeviceSample(f, 0) == static_cast<std::int16_t>(SignalSample(0, 0)))
            at.push_back(f);
    ASSERT_EQ(at.size(), 1u);
    for (ULONG f = 0; f < player.periods * 64; ++f)
        for (ULONG c = 0; c < 4; ++c)
            ASSERT_EQ(DeviceSample((at[0] + f) % capacity, c), static_cast<std::int16_t>(SignalSample(f, c))) << f;
    player.Stop();
    platform::RunFor(300ms);
}

// Capture clients: a configuration with two 24-bit inputs.
class CaptureTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        inputs = configuration;
        inputs.configurationId = configuration.configurationId + 100;
        inputs.inputDeviceChannels = 2;
        inputs.inputChannelCount = 2;
        inputs.inputStreamCount = 1;
        inputs.inputStreams = &inputEntry;
        ASSERT_EQ(Engine().ApplyConfiguration(inputs, 1), 0);
        Engine().SetSettlingTime(0);
    }

    void TearDown() override
    {
        Engine().ApplyConfiguration(configuration, AudioEngine::kAllOnes);
        EngineTest::TearDown();
    }

    StreamEntry inputEntry{SAMPLE_LE24, 2, 0, 0};
    AudioConfiguration inputs{};
};

class CaptureRecorder final : public CaptureClientCallback {
public:
    void OnPeriod(CaptureHubClient*) override { ++blocks; }
    void OnFormatChange(CaptureHubClient*, ULONG key) override { keys.push_back(key); }
    void OnHubFlags(CaptureHubClient*, ULONG flags) override { hubFlags |= flags; }
    ULONG blocks = 0;
    ULONG hubFlags = 0;
    std::vector<ULONG> keys;
};

TEST_F(CaptureTest, CapturedFramesReachTheClientBitExactAndOverflowIsCounted)
{
    CaptureRecorder recorder;
    CaptureHubClient* client = Hub().AddCaptureClient(&recorder);
    ASSERT_NE(client, nullptr);
    // Blocks below the per-rate minimum cannot run; a wrong sample size never configures.
    EXPECT_EQ(client->Configure(inputs, 64, 5, 2, 0), E_FAIL);
    ASSERT_EQ(client->Configure(inputs, 8, 4, 2, 0), 0);
    EXPECT_EQ(Hub().SetCaptureClientActive(client, true), E_FAIL);
    ASSERT_EQ(client->Configure(inputs, 96, 4, 2, 0), 0);
    std::vector<std::int32_t> block(96 * 2, 0);
    ASSERT_EQ(client->SetBuffer(block.data(), 0), 0);
    ASSERT_EQ(Hub().SetCaptureClientActive(client, true), 0);
    EXPECT_EQ(Hub().SetCaptureClientActive(client, true), 1);

    // Two periods of 48 frames of 24-bit input.
    std::vector<UCHAR> input(48 * 2 * 3);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<UCHAR>(i * 7 + 1);
    for (int period = 0; period < 2; ++period)
        ASSERT_GT(Engine().ProcessPeriod(0, input.data(), 48, 0, 48, 0), 0);
    ASSERT_EQ(recorder.blocks, 1u);
    for (ULONG f = 0; f < 96; ++f) {
        for (ULONG c = 0; c < 2; ++c) {
            const UCHAR* s = &input[((f % 48) * 2 + c) * 3];
            const std::int32_t expected = static_cast<std::int32_t>(s[0] << 8 | s[1] << 16 | s[2] << 24);
            ASSERT_EQ(block[f * 2 + c], expected) << f << "," << c;
        }
    }
    // The owner is slow: the ring keeps 388 frames, then frames are counted
    // as overflow and flagged.
    for (int period = 0; period < 9; ++period)
        Engine().ProcessPeriod(0, input.data(), 48, 0, 48, 0);
    EXPECT_EQ(recorder.hubFlags & kHubFlagCaptureOverflow, kHubFlagCaptureOverflow);
    EXPECT_EQ(client->Overflow(), 9u * 48 - 387);

    // A new configuration re-targets the client once.
    AudioConfiguration next = inputs;
    next.configurationId += 1;
    Hub().OnConfiguration(next);
    ASSERT_EQ(recorder.keys.size(), 1u);
    EXPECT_EQ(recorder.keys[0], next.configurationId);
    EXPECT_EQ(client->Position(), -1);
    Hub().OnConfiguration(inputs);

    Hub().RemoveCaptureClient(client);
    platform::RunFor(300ms);
}

} // namespace
} // namespace velmora::test

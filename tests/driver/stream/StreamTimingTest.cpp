// The stream's timing: samples per millisecond, lateness and restarts,
// endpoint errors and the device leaving while audio runs.
#include "StreamFixture.h"

namespace velmora::test {
namespace {

constexpr ULONG kFrameBytes = 4 * 2;

TEST_F(StreamTest, AtFortyFourOneKilohertzNineMillisecondsInTenCarryFortyFourFrames)
{
    AddAndStart();
    SignalPlayer player(Hub(), 256, 2, 4);
    ASSERT_EQ(player.Configure(), 0);
    player.Start();
    platform::RunFor(300ms);

    const auto packets = Device().Stream(0x01).packets;
    ASSERT_GT(packets.size(), 250u);
    std::vector<ULONG> frames;
    for (const PacketRecord& packet : packets)
        frames.push_back(packet.length / kFrameBytes);
    // The 45-frame milliseconds come every tenth millisecond.
    std::size_t firstLong = 0;
    while (firstLong < frames.size() && frames[firstLong] != 45)
        ++firstLong;
    ASSERT_LT(firstLong, 10u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], (i + 10 - firstLong) % 10 == 0 ? 45u : 44u) << "millisecond " << i;
    player.Stop();
    platform::RunFor(200ms);
}

TEST_F(StreamTest, LateCompletionsRaiseTheLatenessThenForceARestartWithALongerRing)
{
    AddAndStart();
    SignalPlayer player(Hub(), 256, 2, 4);
    ASSERT_EQ(player.Configure(), 0);
    player.Start();
    // The lateness window opens after five seconds of master time.
    platform::RunFor(5100ms);
    EXPECT_EQ(Stream().LongTermLateness(), 1);
    EXPECT_EQ(Stream().UrbCount(), 7u);

    // Two frames late: measured, and the schedule still holds.
    Device().SetCompletionDelay(2);
    platform::RunFor(100ms);
    EXPECT_EQ(Stream().LongTermLateness(), 3);
    EXPECT_TRUE(Stream().IsStreaming());
    EXPECT_FALSE(player.client->TakeRestartRequest());

    // Six frames late: the next start frames are no longer ahead of the bus.
    const ULONG restartFrame = Device().CurrentFrame();
    Device().SetCompletionDelay(6);
    ASSERT_TRUE(platform::RunUntil([&] { return player.client->TakeRestartRequest(); }, 1s));
    EXPECT_TRUE(Stream().IsStreaming());
    // The new ring holds seven plus the lateness of the run before.
    EXPECT_EQ(Stream().UrbCount(), 10u);
    ULONG firstPass = 0;
    LONG firstStart = -1;
    for (const TransferRecord& record : Device().Transfers()) {
        if (record.endpoint != 0x01 || record.submittedFrame < restartFrame + 1)
            continue;
        if (firstStart < 0)
            firstStart = static_cast<LONG>(record.submittedFrame);
        if (static_cast<LONG>(record.submittedFrame) == firstStart)
            ++firstPass;
    }
    EXPECT_EQ(firstPass, 10u);

    Device().SetCompletionDelay(0);
    player.Stop();
    platform::RunFor(300ms);
    EXPECT_FALSE(Stream().IsStreaming());
}

// A start on a busy machine: the first completions come long after their
// frames. The lateness the stream keeps (for minutes) moves the render
// position ahead only as far as the ring of transfers reaches, so the
// client's blocks still fit the device ring and play.
TEST_F(StreamTest, AStartFarBehindTheBusStillPlaysTheClientsBlocks)
{
    AddAndStart();
    SignalPlayer player(Hub(), 256, 2, 4);
    ASSERT_EQ(player.Configure(), 0);
    Device().SetCompletionDelay(25);
    player.Start();
    ASSERT_TRUE(platform::RunUntil([&] { return Stream().LongTermLateness() >= 20; }, 1s));
    Device().SetCompletionDelay(0);
    platform::RunFor(500ms);
    EXPECT_GE(Stream().LongTermLateness(), 20);
    EXPECT_GT(player.periods, 10u);
    EXPECT_EQ(player.hubFlags & kHubFlagRenderBehind, 0u);
    player.Stop();
    platform::RunFor(300ms);
}

TEST_F(StreamTest, AStalledEndpointOnlySetsItsErrorFlagAndADirectClientIsServedWithoutInputs)
{
    AddAndStart();
    DirectRecorder direct(Hub(), 64);
    ASSERT_EQ(direct.Start(), 0);
    platform::RunFor(200ms);
    // An output-only device still gives the direct client its periods.
    EXPECT_GT(direct.blocks, 100u);
    EXPECT_EQ(direct.hubFlags, 0u);

    Device().StallEndpoint(0x01);
    platform::RunFor(50ms);
    EXPECT_EQ(direct.hubFlags & IsochronousStream::kOutputError, IsochronousStream::kOutputError);
    EXPECT_TRUE(Stream().IsStreaming());
    const ULONG blocks = direct.blocks;
    platform::RunFor(50ms);
    EXPECT_GT(direct.blocks, blocks);

    direct.Stop();
    platform::RunFor(300ms);
    EXPECT_FALSE(Stream().IsStreaming());
}

// A direct client writing output while the stream restarts under it: its
// place went with the old stream's positions, and the hub places it afresh
// where the new stream plays. From the block it writes in the new stream's
// first period on, the device plays its frames one after another, bit for
// bit, and none of its writes falls behind.
TEST_F(StreamTest, ADirectClientIsPlacedAfreshWhenTheStreamRestartsUnderItAndItsFramesPlayBitForBit)
{
    constexpr ULONG kOutputs = 4;
    AddAndStart();
    DirectRecorder direct(Hub(), 64, kOutputs);
    ASSERT_EQ(direct.Start(), 0);
    platform::RunFor(200ms);
    ASSERT_EQ(direct.hubFlags, 0u);

    Device().FailTransfers(0x01, 1, USBD_STATUS_BAD_START_FRAME);
    ASSERT_TRUE(platform::RunUntil([&] { return (direct.hubFlags & kHubFlagRestart) != 0; }, 200ms));
    const std::uint32_t first = direct.restartedAt;
    direct.hubFlags = 0;
    platform::RunFor(200ms);
    EXPECT_EQ(direct.hubFlags, 0u);
    const std::uint32_t count = 4096; // well within what the device has played by now
    ASSERT_GT(direct.next, first + count);
    EXPECT_TRUE(PlayedSignalFrom(first, count, kOutputs)) << "from the block written at the restart";
    direct.Stop();
    platform::RunFor(300ms);
}

// A plain capture client: served every period from its activation on.
class CaptureCounter final : public CaptureClientCallback {
public:
    CaptureCounter(AudioHub& hub, ULONG frames) : hub_(hub), frames_(frames) { client = hub_.AddCaptureClient(this); }
    ~CaptureCounter() { hub_.RemoveCaptureClient(client); }

    LONG Start() { return StartCaptureClient(hub_, client, frames_, buffers_); }
    void Stop() { hub_.SetCaptureClientActive(client, false); }

    void OnPeriod(CaptureHubClient*) override
    {
        ++blocks;
        client->SetBuffer(buffers_, 0);
    }
    void OnFormatChange(CaptureHubClient*, ULONG) override {}
    void OnHubFlags(CaptureHubClient*, ULONG) override {}

    CaptureHubClient* client = nullptr;
    ULONG blocks = 0;

private:
    AudioHub& hub_;
    ULONG frames_;
    PVOID buffers_[1] = {};
};

// The stream stops and starts again under a direct client without telling
// it (a start that is no restart): the transport's read count goes back,
// and the client's next write finds its place gone with the old stream's
// positions. It is placed afresh in the next period and served in that
// same period, as a client the stream restarted under: it receives every
// frame a plain capture client receives, and its frames play one after
// another, bit for bit, from the block it writes in that period on.
TEST_F(StreamTest, ADirectClientWhoseReadCountWentBackIsPlacedAndServedInTheSamePeriod)
{
    constexpr ULONG kOutputs = 4;
    constexpr ULONG kFrames = 64;
    AddAndStart();
    DirectRecorder direct(Hub(), kFrames, kOutputs);
    CaptureCounter plain(Hub(), kFrames);
    ASSERT_EQ(plain.Start(), 0);
    ASSERT_EQ(direct.Start(), 0);
    platform::RunFor(200ms);
    ASSERT_EQ(direct.hubFlags, 0u);
    // The frames each client has received since its start: whole blocks,
    // the block being filled, and what waits past it.
    const auto received = [](ULONG blocks, CaptureHubClient* client) {
        return blocks * kFrames + client->Filled() + client->Overflow();
    };
    const ULONG directBefore = received(direct.blocks, direct.client);
    const ULONG plainBefore = received(plain.blocks, plain.client);

    DeviceCore& core = *context->Device()->GetCore();
    ASSERT_EQ(core.RequestState(StreamRequest::Stop, false), kRequestDone);
    ASSERT_EQ(core.RequestState(StreamRequest::Start, false), kRequestDone);
    ASSERT_TRUE(platform::RunUntil([&] { return (direct.hubFlags & kHubFlagRenderBehind) != 0; }, 200ms))
        << "the client's write after the start found its place gone";
    const std::uint32_t first = direct.next;
    platform::RunFor(200ms);
    EXPECT_EQ(direct.hubFlags, kHubFlagRenderBehind) << "no restart flag came, and no write failed since";
    EXPECT_EQ(received(direct.blocks, direct.client) - directBefore, received(plain.blocks, plain.client) - plainBefore);
    EXPECT_TRUE(PlayedSignalFrom(first, 4096, kOutputs)) << "from the block written in the period of the new place";
    plain.Stop();
    direct.Stop();
    platform::RunFor(300ms);
}

TEST_F(StreamTest, SurpriseRemovalWhileStreamingRetiresEverythingAndTellsTheClients)
{
    AddAndStart();
    auto player = std::make_unique<SignalPlayer>(Hub(), 256, 2, 4);
    ASSERT_EQ(player->Configure(), 0);
    player->Start();
    platform::RunFor(100ms);
    ASSERT_TRUE(Stream().IsStreaming());

    Device().SurpriseRemove();
    host->SurpriseRemove(ksDevice, DISPATCH_LEVEL);
    platform::RunFor(100ms);
    EXPECT_FALSE(Stream().IsStreaming());
    host->Stop(ksDevice);
    platform::RunFor(10ms);
    // The engine's stop reached the render client.
    EXPECT_FALSE(player->streamEvents.empty());
    player.reset();
    // Removal waits for every remove-lock holder; the pool check follows.
    host->Remove(ksDevice);
    removed = true;
    EXPECT_EQ(Device().PendingTransfers(), 0u);
}

} // namespace
} // namespace velmora::test

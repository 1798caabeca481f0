// Starting the stream when things go wrong: a pool allocation or the remove
// lock missing anywhere in a start, a device start that failed part-way, and
// a rate switch while the mixer holds the engine.
#include "StreamFixture.h"

#include "KernelTestControl.h"
#include "platform/FailureInjection.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>

namespace velmora::test {
namespace {

class StreamStartTest : public StreamTest {
protected:
    DeviceCore& Core() { return *context->Device()->GetCore(); }

    // The stream runs: its position advances and the device takes packets.
    void ExpectStreaming()
    {
        const ULONGLONG position = Stream().GetSampleCounter();
        const std::size_t bytes = Device().Stream(0x01).bytes.size();
        platform::RunFor(60ms);
        EXPECT_TRUE(Stream().IsStreaming());
        EXPECT_GT(Stream().GetSampleCounter(), position);
        EXPECT_GT(Device().Stream(0x01).bytes.size(), bytes);
    }

    // The frames in which the device was asked to select an interface's
    // alternate setting, one entry per request.
    std::vector<ULONG> SelectionFrames() const
    {
        std::vector<ULONG> frames;
        for (const usbdevice::RequestRecord& request : plugged->device.Requests())
            if (request.function == URB_FUNCTION_SELECT_INTERFACE)
                frames.push_back(request.frame);
        return frames;
    }
    std::size_t Selections() const { return SelectionFrames().size(); }

    // The pauses (frames) between the tries that selected alternate settings
    // after the first `before` selections; each try selects in a frame of
    // its own.
    std::vector<ULONG> PausesBetweenTries(std::size_t before) const
    {
        const std::vector<ULONG> frames = SelectionFrames();
        const std::set<ULONG> tries(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end());
        std::vector<ULONG> pauses;
        for (auto at = tries.begin(); at != tries.end() && std::next(at) != tries.end(); ++at)
            pauses.push_back(*std::next(at) - *at);
        return pauses;
    }

    // The player streams; then a restart of the stream fails its start: the
    // device refuses `refusals` selections of an alternate setting (the
    // restart's first failure comes from the bus).
    void FailARestartUnder(SignalPlayer& player, ULONG refusals)
    {
        ASSERT_EQ(player.Configure(), 0);
        player.Start();
        platform::RunFor(200ms);
        ASSERT_TRUE(Stream().IsStreaming());
        player.client->TakeRestartRequest();
        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, refusals, USBD_STATUS_STALL_PID);
        Device().FailTransfers(0x01, 1, USBD_STATUS_BAD_START_FRAME);
    }

    // The player streams, then its restart fails and the device goes on
    // refusing while the player keeps the stream: the pause between tries
    // grows to a second.
    void RefuseUntilTheTriesAreASecondApart(SignalPlayer& player)
    {
        FailARestartUnder(player, 100000);
        platform::RunFor(5s);
        ASSERT_FALSE(Stream().IsStreaming());
    }

    // Stops the stream once a stop is no longer refused as too soon.
    void StopStream()
    {
        platform::RunFor(150ms);
        Core().RequestState(StreamRequest::Stop, false);
        platform::RunUntilIdle();
        ASSERT_FALSE(Core().IsAudioRunning());
    }
};

enum class Fault { Allocation, RemoveLock };

// Whichever pool allocation or remove-lock acquisition of a start fails, the
// start either runs whole or fails whole: it says so, nothing stays in flight,
// the interface is back at alternate setting 0, and the remove lock is given
// back only where it was taken (the kernel ends the process otherwise). The
// next start streams.
TEST_F(StreamStartTest, AStartMissingAnAllocationOrTheRemoveLockFailsCleanlyAndTheNextOneStreams)
{
    AddAndStart();
    // The first start sends the rate and runs from a work item; the ones
    // below start at once, so everything a start takes is taken in the call.
    Core().RequestState(StreamRequest::Start, false);
    platform::RunUntilIdle();
    ASSERT_TRUE(Core().IsAudioRunning());
    ASSERT_NO_FATAL_FAILURE(StopStream());

    const ULONGLONG before = kernel::PoolAllocationCount();
    ASSERT_EQ(Core().RequestState(StreamRequest::Start, false), kRequestDone);
    const ULONG allocations = static_cast<ULONG>(kernel::PoolAllocationCount() - before);
    ASSERT_GT(allocations, 3u * 7) << "each of the seven transfers takes three";
    ASSERT_NO_FATAL_FAILURE(ExpectStreaming());
    ASSERT_NO_FATAL_FAILURE(StopStream());

    // A start takes the remove lock fewer times than it allocates.
    for (Fault fault : {Fault::Allocation, Fault::RemoveLock}) {
        for (ULONG n = 1; n <= allocations; ++n) {
            SCOPED_TRACE((fault == Fault::Allocation ? "allocation " : "remove lock ") + std::to_string(n));
            if (fault == Fault::Allocation)
                kernel::PoolFailNthAllocation(n);
            else
                platform::InjectFailure("IoAcquireRemoveLock", 1, n - 1);
            const LONG result = Core().RequestState(StreamRequest::Start, false);
            kernel::PoolClearFaults();
            platform::ClearInjectedFailures();
            if (!Core().IsAudioRunning()) {
                EXPECT_EQ(result, kRequestImpossible);
                EXPECT_FALSE(Stream().IsStreaming());
                EXPECT_EQ(Device().PendingTransfers(), 0u);
                EXPECT_EQ(Device().AlternateSetting(1), 0);
                ASSERT_EQ(Core().RequestState(StreamRequest::Start, false), kRequestDone);
            }
            ASSERT_NO_FATAL_FAILURE(ExpectStreaming());
            ASSERT_NO_FATAL_FAILURE(StopStream());
        }
    }
}

// A device start that fails part-way (the configuration's length never
// settles) keeps nothing half read: once the device answers, the next start
// reads it afresh, and a client's audio reaches the device.
TEST_F(StreamStartTest, AfterADeviceStartFailedPartWayTheNextStartReadsTheDeviceAfreshAndStreams)
{
    ASSERT_NO_FATAL_FAILURE(LoadDriverWithDevice(BuildProductDescription()));
    Device().GrowConfigurationOnFullRead(8);
    EXPECT_EQ(host->Start(ksDevice), STATUS_DEVICE_DATA_ERROR);
    platform::RunUntilIdle();
    EXPECT_EQ(Device().SelectedConfiguration(), 0);

    Device().GrowConfigurationOnFullRead(0);
    ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
    platform::RunUntilIdle();
    EXPECT_EQ(Device().SelectedConfiguration(), 1);
    SignalPlayer player(Hub(), 256, 2, 4);
    ASSERT_EQ(player.Configure(), 0);
    player.Start();
    platform::RunFor(200ms);
    EXPECT_TRUE(Stream().IsStreaming());
    const std::vector<std::uint16_t> samples = OutputSamples();
    EXPECT_NE(std::find(samples.begin(), samples.end(), SignalSample(0, 0)), samples.end())
        << "the client's first frame reached the device";
    player.Stop();
}

// Restarts whose start fails, and what the client does before the retry
// comes. The restart's stop and start each select an alternate setting and
// both fail once, so its start fails and is tried again 10 ms later. A try
// acts only while the restart is still owed: a client that stopped the
// stream has ended it, and a start since has brought the stream back, which
// a try would stop and start once more (two selections, a gap in the audio
// and a second restart for the clients). A client that the stream restarted
// under learns of the restart once; one that stopped and started is placed
// afresh by its own start and learns of none.
TEST_F(StreamStartTest, ARestartWhoseStartFailedIsTriedAgainOnlyWhileItIsOwed)
{
    enum class Client { Waits, Stops, StopsAndStarts, IsJoinedByAnother };
    struct Case {
        const char* name;
        Client client;
        bool restarted; // the client learns of one restart
        bool streaming; // afterwards
    };
    const Case cases[] = {
        {"the client waits: the retry starts the stream", Client::Waits, true, true},
        {"the client stops: nothing more is asked of the device", Client::Stops, false, false},
        {"the client stops and starts: its start brings the stream back", Client::StopsAndStarts, false, true},
        {"another client joins: its start brings the stream back", Client::IsJoinedByAnother, true, true},
    };
    AddAndStart();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignalPlayer player(Hub(), 256, 2, 4);
        DirectRecorder other(Hub(), 64);
        FailARestartUnder(player, 2);
        ASSERT_TRUE(platform::RunUntil([&] { return !Core().IsAudioRunning(); }, 100ms));
        ASSERT_FALSE(Stream().IsStreaming()) << "the restart's start failed";
        switch (c.client) {
        case Client::Waits:
            break;
        case Client::Stops:
            player.Stop();
            break;
        case Client::StopsAndStarts:
            player.Stop();
            player.Start();
            break;
        case Client::IsJoinedByAnother:
            ASSERT_EQ(other.Start(), 0);
            break;
        }
        const auto selections = Selections();
        if (c.restarted) {
            EXPECT_TRUE(platform::RunUntil([&] { return player.client->TakeRestartRequest(); }, 300ms));
        }
        platform::RunFor(300ms);
        EXPECT_FALSE(player.client->TakeRestartRequest()) << "no further restart under the client";
        if (c.client != Client::Waits) {
            EXPECT_EQ(Selections(), selections) << "no try after the client's own request";
        }
        EXPECT_EQ(Stream().IsStreaming(), c.streaming);
        EXPECT_EQ(Core().IsAudioRunning(), c.streaming);

        other.Stop();
        player.Stop();
        platform::RunFor(300ms);
        ASSERT_FALSE(Core().IsAudioRunning());
    }
}

// A device that keeps refusing its alternate setting (too little bandwidth
// on the bus) while the client keeps the stream open: the restart is tried
// again after 10 ms, then after twice as long each time, up to a second.
// Once the device accepts, the stream starts within one such step.
TEST_F(StreamStartTest, ARestartThatCannotStartIsTriedAgainLessAndLessOftenUntilTheDeviceAccepts)
{
    AddAndStart();
    SignalPlayer player(Hub(), 256, 2, 4);
    FailARestartUnder(player, 100000);
    const std::size_t before = Selections();
    platform::RunFor(10s);
    EXPECT_FALSE(Stream().IsStreaming());
    // The restart, then tries after 10, 30, 70, 150, 310, 630 and 1270 ms
    // and every second from there: 16 in 10 s. Each try selects alternate
    // settings in one frame of its own.
    const std::vector<ULONG> frames = SelectionFrames();
    const std::set<ULONG> tries(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end());
    EXPECT_EQ(tries.size(), 16u);

    Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);
    ASSERT_TRUE(platform::RunUntil([&] { return Stream().IsStreaming(); }, 1000ms));
    platform::RunFor(200ms);
    EXPECT_TRUE(Core().IsAudioRunning());
    EXPECT_TRUE(player.client->TakeRestartRequest());
    player.Stop();
}

// The device stops while its restart is owed: the tries end with it and
// leave nothing holding the device (its removal waits for every holder), and
// when the device returns it carries the restart out.
TEST_F(StreamStartTest, ADeviceStopEndsTheTriesOfAnOwedRestartAndItsReturnCarriesItOut)
{
    AddAndStart();
    SignalPlayer player(Hub(), 256, 2, 4);
    FailARestartUnder(player, 100000);
    platform::RunFor(500ms);
    ASSERT_FALSE(Stream().IsStreaming());

    host->Stop(ksDevice);
    platform::RunFor(50ms);
    const std::size_t stopped = Selections();
    platform::RunFor(3s);
    EXPECT_EQ(Selections(), stopped);

    Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);
    ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
    EXPECT_TRUE(platform::RunUntil([&] { return Stream().IsStreaming(); }, 100ms));
    player.Stop();
}

// The device comes back owing the stream it stopped, and its start fails;
// the client stops, while the device is away or after its return. Nobody
// wants the stream: it is not tried again, and the restart is owed no more.
// A client that starts the stream later is placed afresh by its own start
// and learns of no restart (a direct client told of one would restart under
// its host, which would be asked for a reset just after it started).
TEST_F(StreamStartTest, AFailedRestartNobodyWantsIsOwedNoMoreToAClientThatStartsLater)
{
    AddAndStart();
    for (const bool stopsWhileAway : {true, false}) {
        SCOPED_TRACE(stopsWhileAway ? "the client stops while the device is away"
                                    : "the client stops once the device is back");
        SignalPlayer player(Hub(), 256, 2, 4);
        ASSERT_EQ(player.Configure(), 0);
        player.Start();
        platform::RunFor(200ms);
        ASSERT_TRUE(Stream().IsStreaming());
        host->Stop(ksDevice);
        platform::RunFor(50ms);
        if (stopsWhileAway)
            player.Stop();

        // The device's own bring-up (alternate setting 0) is accepted, the
        // stream's selection refused.
        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);
        ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 100000, USBD_STATUS_STALL_PID);
        platform::RunFor(300ms);
        ASSERT_FALSE(Stream().IsStreaming());
        if (!stopsWhileAway)
            player.Stop();
        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);
        const std::size_t selections = Selections();
        platform::RunFor(2s);
        EXPECT_EQ(Selections(), selections) << "a try for a stream nobody wants";

        DirectRecorder other(Hub(), 64);
        ASSERT_EQ(other.Start(), 0);
        ASSERT_TRUE(platform::RunUntil([&] { return other.blocks >= 16; }, 500ms));
        EXPECT_EQ(other.hubFlags & kHubFlagRestart, 0u) << "a client that started the stream was told of a restart";
        other.Stop();
        platform::RunFor(300ms);
        ASSERT_FALSE(Core().IsAudioRunning());
    }
}

// The hub asks for the stream's stop after letting go of its count, so a
// client's start can come between the last client's stop and that request:
// the stop, landing late, leaves the stream to the client that is active.
TEST_F(StreamStartTest, AStopThatLandsAfterAnotherClientsStartLeavesItsStream)
{
    AddAndStart();
    DirectRecorder client(Hub(), 64);
    ASSERT_EQ(client.Start(), 0);
    ASSERT_TRUE(platform::RunUntil([&] { return client.blocks >= 4; }, 500ms));
    for (const bool raised : {false, true}) {
        SCOPED_TRACE(raised ? "asked at dispatch level" : "asked at passive level");
        // The stop an earlier client's last stop decided on.
        KIRQL irql = PASSIVE_LEVEL;
        if (raised)
            KeRaiseIrql(DISPATCH_LEVEL, &irql);
        Engine().Request(0);
        if (raised)
            KeLowerIrql(irql);
        platform::RunFor(300ms);
        EXPECT_TRUE(Core().IsAudioRunning());
        const ULONG blocks = client.blocks;
        EXPECT_TRUE(platform::RunUntil([&] { return client.blocks >= blocks + 4; }, 500ms));
    }
    client.Stop();
    platform::RunFor(300ms);
    EXPECT_FALSE(Core().IsAudioRunning());
}

// Whoever asked for the stream, and whatever they did while the device
// refused its alternate setting: once the device accepts again, a stream a
// client still wants runs within one back-off step (a second at most), is
// then asked for no selection while it runs, and nothing is asked of the
// device once the last client has stopped. The clients are a render client
// (the player), a direct client (the other) and the mixer's hold; their
// actions come one after another or, for a stop and start at once (a host's
// reset, a pin's STOP then RUN), together. A restart under the player is
// caused by a transfer the bus refuses.
class StreamWantedTest : public StreamStartTest {
protected:
    enum class Act {
        Start,     // the player starts
        Stop,      // the player stops
        StopStart, // the player stops and starts at once
        Join,      // the other client starts (when it does not run)
        Leave,     // the other client stops
        MixerOn,   // the mixer holds the engine
        RateSwitch,
        BusFault, // the stream restarts (its start then fails)
        DeviceStop, // a Plug and Play stop (when the device is there)
        DeviceStart,
        PowerDown, // (when the device is there)
        PowerUp,
        QueryStop, // a stop is asked for (when the device is there), then
        CancelStop, // vetoed: the stream runs on meanwhile
    };
    enum class Away { No, Stopped, PoweredDown };
    struct Scene {
        SignalPlayer player;
        DirectRecorder other;
        bool playing = false;
        bool joined = false;
        bool mixer = false;
        Away away = Away::No;
        bool querying = false;
        bool Wanted() const { return playing || joined || mixer; }
    };

    // Carries out an action, then lets `pause` pass.
    void Apply(Scene& scene, Act act, std::chrono::milliseconds pause)
    {
        switch (act) {
        case Act::Start:
            scene.player.Start();
            scene.playing = true;
            break;
        case Act::Stop:
            scene.player.Stop();
            scene.playing = false;
            break;
        case Act::StopStart:
            scene.player.Stop();
            scene.player.Start();
            scene.playing = true;
            break;
        case Act::Join:
            if (!scene.joined) {
                ASSERT_EQ(scene.other.Start(), 0);
            }
            scene.joined = true;
            break;
        case Act::Leave:
            scene.other.Stop();
            scene.joined = false;
            break;
        case Act::MixerOn:
            ASSERT_EQ(Engine().SetMixerEnable(true), 0);
            scene.mixer = true;
            break;
        case Act::RateSwitch: {
            ULONG id = 0;
            SwitchRate(Engine().GetRateState(&id) ^ 1);
            break;
        }
        case Act::BusFault:
            ASSERT_TRUE(Core().IsAudioRunning());
            Device().FailTransfers(0x01, 1, USBD_STATUS_BAD_START_FRAME);
            ASSERT_TRUE(platform::RunUntil([&] { return !Core().IsAudioRunning(); }, 100ms));
            break;
        case Act::DeviceStop:
            if (scene.away == Away::No) {
                // A stop asked for first is carried out.
                scene.querying = false;
                host->Stop(ksDevice);
                scene.away = Away::Stopped;
            }
            break;
        case Act::DeviceStart:
            if (scene.away == Away::Stopped) {
                ASSERT_EQ(AcceptingBringUp([&] { return host->Start(ksDevice); }), STATUS_SUCCESS);
                scene.away = Away::No;
            }
            break;
        case Act::QueryStop:
            if (scene.away == Away::No && !scene.querying) {
                ASSERT_EQ(host->QueryStop(ksDevice), STATUS_SUCCESS);
                scene.querying = true;
            }
            break;
        case Act::CancelStop:
            if (scene.querying) {
                host->CancelStop(ksDevice);
                scene.querying = false;
            }
            break;
        case Act::PowerDown:
            if (scene.away == Away::No) {
                host->SetPower(ksDevice, PowerDeviceD3);
                scene.away = Away::PoweredDown;
            }
            break;
        case Act::PowerUp:
            if (scene.away == Away::PoweredDown) {
                AcceptingBringUp([&] {
                    host->SetPower(ksDevice, PowerDeviceD0);
                    return STATUS_SUCCESS;
                });
                scene.away = Away::No;
            }
            break;
        }
        platform::RunFor(pause);
    }

    // The device's own bring-up selects alternate setting 0 of each
    // interface, which takes no bandwidth: the device accepts it, and goes on
    // refusing after. The stream's start comes from a work item once the
    // rate is sent again.
    NTSTATUS AcceptingBringUp(const std::function<NTSTATUS()>& bringUp)
    {
        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);
        const NTSTATUS status = bringUp();
        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 100000, USBD_STATUS_STALL_PID);
        return status;
    }

    // Stops every client: the stream stops, and stays stopped without a
    // request to the device.
    void StopAll(Scene& scene)
    {
        scene.player.Stop();
        scene.other.Stop();
        ASSERT_EQ(Engine().SetMixerEnable(false), 0);
        scene.playing = scene.joined = scene.mixer = false;
        platform::RunFor(300ms);
        ASSERT_FALSE(Core().IsAudioRunning());
        const std::size_t selections = Selections();
        platform::RunFor(2500ms);
        EXPECT_EQ(Selections(), selections) << "a selection after the last client stopped";
        EXPECT_FALSE(Stream().IsStreaming());
    }

    // `before` runs with the device accepting, `refused` while it refuses
    // every selection; then it accepts again.
    void Run(const std::vector<Act>& before, const std::vector<Act>& refused, std::chrono::milliseconds pause)
    {
        Scene scene{{Hub(), 256, 2, 4}, {Hub(), 64}};
        ASSERT_EQ(scene.player.Configure(), 0);
        for (Act act : before)
            ASSERT_NO_FATAL_FAILURE(Apply(scene, act, 200ms));
        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 100000, USBD_STATUS_STALL_PID);
        for (Act act : refused)
            ASSERT_NO_FATAL_FAILURE(Apply(scene, act, pause));
        ASSERT_NO_FATAL_FAILURE(Apply(scene, Act::CancelStop, 0ms));
        ASSERT_NO_FATAL_FAILURE(Apply(scene, scene.away == Away::Stopped ? Act::DeviceStart : Act::PowerUp, pause));
        const std::size_t refusedSelections = Selections();
        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);

        if (scene.Wanted()) {
            // Nothing may be due at all while the stream waits for nobody:
            // the time passes in steps.
            auto waited = 0ms;
            while (!Stream().IsStreaming() && waited < 1000ms + 20ms) {
                platform::RunFor(5ms);
                waited += 5ms;
            }
            EXPECT_TRUE(Stream().IsStreaming()) << "a wanted stream does not run a back-off step after the device accepts";
            platform::RunFor(100ms);
            EXPECT_TRUE(Core().IsAudioRunning());
            const std::size_t running = Selections();
            platform::RunFor(2500ms);
            EXPECT_EQ(Selections(), running) << "a selection while the stream runs";
            EXPECT_TRUE(Stream().IsStreaming());
        } else {
            platform::RunFor(2500ms);
            EXPECT_EQ(Selections(), refusedSelections) << "a selection for a stream nobody wants";
            EXPECT_FALSE(Stream().IsStreaming());
        }
        ASSERT_NO_FATAL_FAILURE(StopAll(scene));
    }
};

TEST_F(StreamWantedTest, AStreamAClientStillWantsRunsOnceTheDeviceAcceptsWhoeverStartFailed)
{
    struct Case {
        const char* name;
        std::vector<Act> before;
        std::vector<Act> refused;
    };
    using A = Act;
    const Case cases[] = {
        {"a restart fails; the client waits", {A::Start}, {A::BusFault}},
        {"a restart fails; the client stops and starts at once", {A::Start}, {A::BusFault, A::StopStart}},
        {"a restart fails; the client stops", {A::Start}, {A::BusFault, A::Stop}},
        {"a restart fails; the client stops, then starts", {A::Start}, {A::BusFault, A::Stop, A::Start}},
        {"a restart fails; another client joins and leaves", {A::Start}, {A::BusFault, A::Join, A::Leave}},
        {"a restart fails; another client joins, the first stops", {A::Start}, {A::BusFault, A::Join, A::Stop}},
        {"a restart fails; both clients stop", {A::Start}, {A::BusFault, A::Join, A::Stop, A::Leave}},
        {"a client's own start fails", {}, {A::Start}},
        {"a client's own start fails; it stops and starts at once", {}, {A::Start, A::StopStart}},
        {"a client's own start fails; it stops", {}, {A::Start, A::Stop}},
        {"a joining client's start fails", {}, {A::Join}},
        {"the mixer's start fails", {}, {A::MixerOn}},
        {"a rate switch under the mixer's hold fails its start", {A::MixerOn}, {A::RateSwitch}},
        {"a start at a new rate fails", {}, {A::RateSwitch, A::Start}},
        {"a restart fails; the client stops and starts, the device stops and starts",
         {A::Start},
         {A::BusFault, A::StopStart, A::DeviceStop, A::DeviceStart}},
        {"a client's own start fails; the device powers down and up",
         {},
         {A::Start, A::PowerDown, A::PowerUp}},
        {"a restart fails; the device powers down and up", {A::Start}, {A::BusFault, A::PowerDown, A::PowerUp}},
        {"a client starts while the device is stopped", {}, {A::DeviceStop, A::Start, A::DeviceStart}},
        {"a client's own start fails while a stop is asked for, which is then vetoed",
         {},
         {A::QueryStop, A::Start, A::CancelStop}},
        {"a restart fails while a stop is asked for; the client stops and starts at once",
         {A::Start},
         {A::QueryStop, A::BusFault, A::StopStart, A::CancelStop}},
        {"a client starts while the device is powered down", {}, {A::PowerDown, A::Start, A::PowerUp}},
        {"a client stops and starts while the device is powered down",
         {A::Start},
         {A::PowerDown, A::StopStart, A::PowerUp}},
        {"a restart fails; the client stops, the device stops and starts",
         {A::Start},
         {A::BusFault, A::Stop, A::DeviceStop, A::DeviceStart}},
    };
    AddAndStart();
    for (const Case& c : cases) {
        for (auto pause : {0ms, 25ms, 1500ms}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pause.count()) + " ms between actions");
            ASSERT_NO_FATAL_FAILURE(Run(c.before, c.refused, pause));
        }
    }
}

// Seeded sequences of the same actions, each with pauses of its own.
TEST_F(StreamWantedTest, SeededSequencesOfClientActionsEndWithTheStreamRunningExactlyWhenWanted)
{
    constexpr Act kActs[] = {Act::Start, Act::Stop, Act::StopStart, Act::Join,
                             Act::Leave, Act::MixerOn, Act::DeviceStop, Act::DeviceStart,
                             Act::PowerDown, Act::PowerUp, Act::QueryStop, Act::CancelStop};
    constexpr std::chrono::milliseconds kPauses[] = {0ms, 5ms, 40ms, 300ms};
    AddAndStart();
    std::mt19937 random(56);
    for (int sequence = 0; sequence < 32; ++sequence) {
        std::vector<Act> acts;
        const int length = 2 + static_cast<int>(random() % 5);
        for (int n = 0; n < length; ++n)
            acts.push_back(kActs[random() % std::size(kActs)]);
        const auto pause = kPauses[random() % std::size(kPauses)];
        SCOPED_TRACE("sequence " + std::to_string(sequence));
        ASSERT_NO_FATAL_FAILURE(Run({}, acts, pause));
    }
}

// A device that keeps refusing its alternate setting while the client keeps
// the stream: the pause between tries has grown to a second. When the device
// comes back from a stop or a power-down, whatever refused may have gone with
// it: the tries start from the shortest pause again, 10 ms, then twice as
// long each time. Its own bring-up (alternate setting 0, no bandwidth) is
// accepted.
TEST_F(StreamStartTest, TheTriesStartFromTheShortestPauseAgainWhenTheDeviceComesBack)
{
    enum class Away { Stopped, PoweredDown };
    AddAndStart();
    for (Away away : {Away::Stopped, Away::PoweredDown}) {
        SCOPED_TRACE(away == Away::Stopped ? "Plug and Play stop" : "power-down");
        SignalPlayer player(Hub(), 256, 2, 4);
        ASSERT_NO_FATAL_FAILURE(RefuseUntilTheTriesAreASecondApart(player));

        if (away == Away::Stopped)
            host->Stop(ksDevice);
        else
            host->SetPower(ksDevice, PowerDeviceD3);
        platform::RunFor(50ms);
        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);
        if (away == Away::Stopped)
            ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
        else
            host->SetPower(ksDevice, PowerDeviceD0);
        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 100000, USBD_STATUS_STALL_PID);
        const std::size_t back = Selections();
        platform::RunFor(400ms);
        EXPECT_EQ(PausesBetweenTries(back), (std::vector<ULONG>{10, 20, 40, 80, 160}));

        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);
        EXPECT_TRUE(platform::RunUntil([&] { return Stream().IsStreaming(); }, 400ms));
        player.Stop();
        platform::RunFor(300ms);
        ASSERT_FALSE(Core().IsAudioRunning());
    }
}

// A device that refused its alternate setting while the client kept the
// stream, until the pause between tries had grown to a second; then either
// the device accepted and the stream ran, or the client stopped. A later
// start that fails (a restart under the running stream, or another client's
// own start) is tried again from the shortest pause, 10 ms, then twice as
// long each time; not first after a second. (The other client is a direct
// one, whose start asks for the stream once.)
TEST_F(StreamStartTest, TheTriesStartFromTheShortestPauseAgainAfterAStartAndWhenNobodyWantsTheStream)
{
    enum class Then { TheStreamRuns, TheClientStops };
    AddAndStart();
    for (Then then : {Then::TheStreamRuns, Then::TheClientStops}) {
        SCOPED_TRACE(then == Then::TheStreamRuns ? "the stream ran" : "the client stopped");
        SignalPlayer player(Hub(), 256, 2, 4);
        DirectRecorder other(Hub(), 64);
        ASSERT_NO_FATAL_FAILURE(RefuseUntilTheTriesAreASecondApart(player));

        std::size_t before = 0;
        if (then == Then::TheStreamRuns) {
            Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);
            ASSERT_TRUE(platform::RunUntil([&] { return Stream().IsStreaming(); }, 1100ms));
            platform::RunFor(200ms);
            before = Selections();
            Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 100000, USBD_STATUS_STALL_PID);
            Device().FailTransfers(0x01, 1, USBD_STATUS_BAD_START_FRAME);
        } else {
            player.Stop();
            platform::RunFor(300ms);
            before = Selections();
            ASSERT_EQ(other.Start(), 0);
        }
        platform::RunFor(400ms);
        EXPECT_EQ(PausesBetweenTries(before), (std::vector<ULONG>{10, 20, 40, 80, 160}));

        Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);
        EXPECT_TRUE(platform::RunUntil([&] { return Stream().IsStreaming(); }, 400ms));
        other.Stop();
        player.Stop();
        platform::RunFor(300ms);
        ASSERT_FALSE(Core().IsAudioRunning());
    }
}

// With the mixer holding the engine and no client, a rate switch stops the
// stream, sends the rate, and starts the stream again, in that order.
TEST_F(StreamStartTest, AMixerHeldRateSwitchStopsSendsTheRateAndStartsInThatOrder)
{
    AddAndStart();
    // The switch is this test's own, as a pin's would be: the driver-wide
    // rate is not put back when the stream stops for it.
    context->SetSuppressRateReapply(true);
    ASSERT_EQ(Engine().SetMixerEnable(true), 0);
    platform::RunFor(200ms);
    ASSERT_TRUE(Stream().IsStreaming());
    Device().ClearRequests();

    SwitchRate(1);
    EXPECT_EQ(plugged->Texts({URB_FUNCTION_SELECT_INTERFACE, URB_FUNCTION_CLASS_ENDPOINT}),
              (std::vector<std::string>{"SELECT_INTERFACE 1 alt 0", "SELECT_INTERFACE 1 alt 1",
                                        "CLASS_ENDPOINT SET_CUR 0x01 freq 48000", "SELECT_INTERFACE 1 alt 0",
                                        "SELECT_INTERFACE 1 alt 1"}));
    EXPECT_TRUE(Stream().IsStreaming());
    platform::RunFor(50ms);
    const auto packets = Device().Stream(0x01).packets;
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().length, 48u * 4 * 2) << "the stream runs at the new rate";
    ASSERT_EQ(Engine().SetMixerEnable(false), 0);
}

} // namespace
} // namespace velmora::test

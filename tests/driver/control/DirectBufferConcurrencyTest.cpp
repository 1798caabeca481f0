// Hosts that misbehave while they stream, on real time: the period runs on
// the simulated device's clock thread while a host releases its buffers or
// closes its handle with its switch thread still answering, while it
// releases the events the period signals, and while two of its threads
// register a notify event at once. Another client streams all along.
#include "ControlFixture.h"

#include <functional>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The smallest halves: a switch every service period.
constexpr ULONG kFrames = 48;
constexpr ULONG kOutputs = 4;
constexpr ULONG kInputs = 2;
// Far beyond what any step takes on a loaded machine: a step that never
// comes fails the test instead of holding it.
constexpr auto kPatience = 20s;

HANDLE NewEventHandle()
{
    return platform::HandleTable::Instance().Insert(
        platform::MakeRef<platform::EventObject>(platform::EventObject::ResetMode::Auto, false));
}

void CloseEventHandle(HANDLE event)
{
    platform::HandleTable::Instance().Close(event);
}

void Pause(platform::Duration duration)
{
    platform::WaitForObjects({}, platform::WaitMode::Any, duration, "pause");
}

bool WaitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Pause(1ms);
    }
    return true;
}

using Thread = platform::Ref<platform::ThreadObject>;

Thread Spawn(std::function<void()> body)
{
    platform::ThreadOptions options;
    options.name = "host";
    return platform::ThreadObject::Create(
        [body = std::move(body)] {
            body();
            return 0u;
        },
        options);
}

bool Join(const Thread& thread)
{
    platform::DispatcherObject* object = thread.get();
    return platform::WaitForObjects({&object, 1}, platform::WaitMode::Any, kPatience, "join") == 0;
}

// One host of a direct-buffer client: its handle, its halves (each an
// allocation of its own), its events, and a switch thread that answers
// every switch with the half the device is done with.
class Host {
public:
    explicit Host(std::unique_ptr<ControlHandle> handle) : handle_(std::move(handle))
    {
        for (ULONG h = 0; h < 2; ++h) {
            events_[h] = NewEventHandle();
            eventObjects_[h] =
                platform::RefCast<platform::EventObject>(platform::HandleTable::Instance().Reference(events_[h]));
        }
    }
    ~Host()
    {
        stop_ = true;
        if (thread_ != nullptr) {
            EXPECT_TRUE(Join(thread_));
        }
        // The handle closes first: the halves stay while the client may read them.
        handle_.reset();
        for (HANDLE event : events_)
            CloseEventHandle(event);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // What the ASIO driver does up to START; the Win32 error of the first
    // step that fails.
    DWORD Prepare(ULONG outputs = kOutputs)
    {
        DWORD error = handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS);
        if (error == ERROR_SUCCESS)
            error = handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, kFrames);
        if (error == ERROR_SUCCESS)
            error = SendOutputs(outputs, *handle_);
        if (error == ERROR_SUCCESS)
            error = SendInputs(*handle_);
        if (error == ERROR_SUCCESS) {
            BYTE payload[16] = {};
            std::memcpy(payload, events_, sizeof events_);
            error = handle_->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_EVENTS, payload);
        }
        return error;
    }

    // Starts the client and its switch thread.
    DWORD Start()
    {
        const DWORD error = handle_->Direct(KSPROPERTY_DIRECTBUFFER_START);
        if (error == ERROR_SUCCESS)
            thread_ = Spawn([this] { Serve(); });
        return error;
    }

    // The switch thread drops the host's handle between two answers, as the
    // host's process ending would; the close runs there while the client streams.
    void Die() { die_ = true; }
    bool Dead() const { return dead_; }

    // The handle of the host's thread that prepares and starts the client,
    // which its switch thread takes over; other threads of the host share
    // the open file.
    ControlHandle& Handle() { return *handle_; }
    std::shared_ptr<ControlHandle> Share() const { return handle_->Share(); }
    ULONG Switches() const { return switches_; }

    // Outputs of `channels` channels (none: null pointers, which lock
    // nothing), through `via` (another thread's share of the handle).
    DWORD SendOutputs(ULONG channels, ControlHandle& via)
    {
        return SendList(KSPROPERTY_DIRECTBUFFER_OUTPUT_BUFFERS, outputs_, channels, via);
    }
    DWORD SendInputs(ControlHandle& via)
    {
        return SendList(KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS, inputs_, kInputs, via);
    }

private:
    DWORD SendList(ULONG id, std::vector<LONG> (&halves)[2][AudioDirectBufferClient::kChannels], ULONG channels,
                   ControlHandle& via)
    {
        BufferList list{};
        for (ULONG h = 0; h < 2; ++h)
            for (ULONG c = 0; c < channels; ++c) {
                halves[h][c].assign(kFrames, static_cast<LONG>(c + 1) << 16);
                list.halves[c][h] = halves[h][c].data();
            }
        list.bytesPerHalf = kFrames * 4;
        return via.Set(KSPROPSETID_DirectBuffer, id, list);
    }

    void Serve()
    {
        while (!stop_) {
            if (die_) {
                handle_.reset();
                dead_ = true;
                return;
            }
            platform::DispatcherObject* objects[2] = {eventObjects_[0].get(), eventObjects_[1].get()};
            const std::size_t which = platform::WaitForObjects(objects, platform::WaitMode::Any, 5ms, "half events");
            if (which == platform::kWaitTimedOut)
                continue;
            ++switches_;
            // Signalled for half h, the host hands back the other one; a
            // refused hand-back is read from the status word.
            const auto half = static_cast<ULONG>(which ^ 1);
            if (handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, half) != ERROR_SUCCESS)
                handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS);
        }
    }

    std::unique_ptr<ControlHandle> handle_;
    std::vector<LONG> outputs_[2][AudioDirectBufferClient::kChannels];
    std::vector<LONG> inputs_[2][AudioDirectBufferClient::kChannels];
    HANDLE events_[2] = {};
    platform::Ref<platform::EventObject> eventObjects_[2];
    Thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> die_{false};
    std::atomic<bool> dead_{false};
    std::atomic<ULONG> switches_{0};
};

class DirectBufferConcurrencyTest : public ControlFilterTest {
protected:
    void ChooseClock() override { platform::UseRealTime(); }

    void SetUp() override
    {
        ControlFilterTest::SetUp();
        Start();
        // The client that streams through the whole test.
        auto handle = Open();
        ASSERT_NE(handle, nullptr);
        other_ = std::make_unique<Host>(std::move(handle));
        ASSERT_EQ(other_->Prepare(), ERROR_SUCCESS);
        ASSERT_EQ(other_->Start(), ERROR_SUCCESS);
    }

    void TearDown() override
    {
        other_.reset();
        ControlFilterTest::TearDown();
    }

    // Another client switches the rate back and forth until `done`; the
    // thread that does it. The rate switches only while no client streams:
    // the client that streams through the test stops first.
    Thread SwitchRates(const std::atomic<bool>& done)
    {
        EXPECT_EQ(other_->Share()->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
        const std::shared_ptr<ControlHandle> rating = Open();
        EXPECT_NE(rating, nullptr);
        return Spawn([&done, rating] {
            for (ULONG n = 0; rating != nullptr && !done; ++n)
                rating->Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, n % 2 == 0 ? 48000 : 44100);
        });
    }

    // The other client goes on switching, and streams.
    void ExpectOtherStreaming()
    {
        const ULONG before = other_->Switches();
        EXPECT_TRUE(WaitUntil([&] { return other_->Switches() >= before + 4; }));
        EXPECT_EQ(other_->Share()->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE), 1u);
    }

    std::unique_ptr<Host> other_;
};

// A host that releases its buffers, or whose handle closes, while its switch
// thread answers and the period serves its client: the client leaves the hub
// whole, while requests of other clients ask whether any client is active.
TEST_F(DirectBufferConcurrencyTest, AClientReleasedOrClosedWhileItStreamsLeavesTheOthersStreaming)
{
    constexpr int kRounds = 40;
    std::atomic<bool> done{false};
    const Thread watcher = Spawn([&] {
        while (!done) {
            context_->IsAnyClientActive();
            platform::YieldThread();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        auto handle = Open();
        ASSERT_NE(handle, nullptr);
        Host host(std::move(handle));
        ASSERT_EQ(host.Prepare(), ERROR_SUCCESS) << "round " << round;
        ASSERT_EQ(host.Start(), ERROR_SUCCESS) << "round " << round;
        ASSERT_TRUE(WaitUntil([&] { return host.Switches() >= 2; })) << "round " << round;
        if (round % 2 == 0) {
            const auto releasing = host.Share();
            EXPECT_EQ(releasing->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT), ERROR_SUCCESS);
            EXPECT_EQ(releasing->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_INPUT), ERROR_SUCCESS);
            EXPECT_EQ(releasing->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE), 0u);
        } else {
            host.Die();
            ASSERT_TRUE(WaitUntil([&] { return host.Dead(); })) << "round " << round;
        }
    }
    done = true;
    EXPECT_TRUE(Join(watcher));
    ExpectOtherStreaming();
}

// A host that drops its events and closes their handles while the period
// signals them: the period never reaches an event after its release.
TEST_F(DirectBufferConcurrencyTest, EventsReleasedWhileThePeriodSignalsThemAreNeverSignalledAfterwards)
{
    constexpr int kRounds = 300;
    auto handle = Open();
    ASSERT_NE(handle, nullptr);
    Host host(std::move(handle));
    ASSERT_EQ(host.Prepare(), ERROR_SUCCESS);
    ASSERT_EQ(host.Start(), ERROR_SUCCESS);
    // Switches go on without the host's events: a second thread hands both
    // halves back in turn, whichever event the period signals.
    std::atomic<bool> done{false};
    const Thread answerer = Spawn([&, answering = host.Share()] {
        for (ULONG half = 0; !done; half ^= 1) {
            if (answering->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, half) != ERROR_SUCCESS)
                answering->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS);
            platform::YieldThread();
        }
    });
    const auto registering = host.Share();
    for (int round = 0; round < kRounds; ++round) {
        HANDLE events[2] = {NewEventHandle(), NewEventHandle()};
        ASSERT_EQ(registering->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
        BYTE payload[16] = {};
        std::memcpy(payload, events, sizeof events);
        ASSERT_EQ(registering->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_EVENTS, payload), ERROR_SUCCESS);
        if (round % 8 == 0)
            Pause(1ms);
        ASSERT_EQ(registering->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
        for (HANDLE event : events)
            CloseEventHandle(event);
    }
    done = true;
    EXPECT_TRUE(Join(answerer));
    ExpectOtherStreaming();
}

// Two threads of a host register a notify event at once: one registration
// holds, the other is refused and gives its reference back.
TEST_F(DirectBufferConcurrencyTest, OfTwoNotifyEventsRegisteredAtOnceOneHolds)
{
    constexpr int kRounds = 40;
    const auto handle = Open();
    ASSERT_NE(handle, nullptr);
    for (int round = 0; round < kRounds; ++round) {
        HANDLE events[2] = {NewEventHandle(), NewEventHandle()};
        std::atomic<int> ready{0};
        std::atomic<int> held{0};
        Thread registrations[2];
        for (ULONG i = 0; i < 2; ++i)
            registrations[i] = Spawn([&, event = events[i], mine = handle->Share()] {
                ++ready;
                const auto deadline = std::chrono::steady_clock::now() + kPatience;
                while (ready < 2 && std::chrono::steady_clock::now() < deadline)
                    platform::YieldThread();
                // The handle travels in its 8-byte field on every build.
                const ULONGLONG field = reinterpret_cast<ULONG_PTR>(event);
                if (mine->Set(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT, field) == ERROR_SUCCESS)
                    ++held;
            });
        for (const Thread& registration : registrations)
            ASSERT_TRUE(Join(registration));
        EXPECT_EQ(held, 1) << "round " << round;
        ASSERT_EQ(handle->SetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_NOTIFY_RELEASE),
                  ERROR_SUCCESS);
        for (HANDLE event : events)
            CloseEventHandle(event);
    }
    ExpectOtherStreaming();
}

// Every direct-buffer client of the open control filters.
std::vector<AudioDirectBufferClient*> DirectClients(PKSFILTERFACTORY factory)
{
    std::vector<AudioDirectBufferClient*> clients;
    for (PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(factory); filter != nullptr;
         filter = KsFilterGetNextSiblingFilter(filter))
        if (DirectBufferClient* client = Parts().DirectBufferClientOf(filter))
            clients.push_back(static_cast<AudioDirectBufferClient*>(client));
    return clients;
}

// The hub's configuration changes again and again, each change stopping,
// reconfiguring and starting every streaming client from the hub's side,
// and the stream asks the clients to restart at their next hand-back of
// half 1; meanwhile a host locks new halves and hands halves back. The
// client's requests and the hub's callbacks take turns.
TEST_F(DirectBufferConcurrencyTest, AFormatChangeTakesTurnsWithAListAndAHandBackRestart)
{
    constexpr int kRounds = 80;
    auto handle = Open();
    ASSERT_NE(handle, nullptr);
    Host host(std::move(handle));
    ASSERT_EQ(host.Prepare(0), ERROR_SUCCESS);
    ASSERT_EQ(host.Start(), ERROR_SUCCESS);
    AudioHub* hub = context_->Hub();
    AudioConfiguration held{};
    hub->GetConfiguration(&held);
    const std::vector<AudioDirectBufferClient*> clients = DirectClients(factory_);
    std::atomic<bool> done{false};
    const Thread changer = Spawn([&] {
        AudioConfiguration next = held;
        next.configurationId += 1;
        while (!done) {
            hub->OnConfiguration(next);
            for (AudioDirectBufferClient* client : clients)
                client->OnHubFlags(nullptr, kHubFlagRestart);
            hub->OnConfiguration(held);
            Pause(1ms);
        }
    });
    const auto requests = host.Share();
    for (int round = 0; round < kRounds; ++round) {
        // The outputs go (and the hub client with them), come back as null
        // pointers, and are locked while the client streams.
        EXPECT_EQ(requests->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT), ERROR_SUCCESS);
        EXPECT_EQ(host.SendOutputs(0, *requests), ERROR_SUCCESS);
        requests->Direct(KSPROPERTY_DIRECTBUFFER_START);
        Pause(1ms);
        host.SendOutputs(kOutputs, *requests);
        Pause(1ms);
    }
    done = true;
    EXPECT_TRUE(Join(changer));
    hub->OnConfiguration(held);
    // Back on the hub's own configuration, the host streams again.
    requests->Direct(KSPROPERTY_DIRECTBUFFER_STOP);
    requests->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS);
    EXPECT_EQ(requests->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    const ULONG before = host.Switches();
    EXPECT_TRUE(WaitUntil([&] { return host.Switches() >= before + 4; }));
    ExpectOtherStreaming();
    // No hub client left the hub active: the two streaming clients are all
    // the hub counts.
    EXPECT_EQ(hub->GetActiveClientCount(), 2);
}

// One client's SAMPLE_RATE reaches every other client's rate callback while
// such a client sets its buffer size and asks for the sizes near it.
TEST_F(DirectBufferConcurrencyTest, AnotherClientsSampleRateTakesTurnsWithABufferSize)
{
    constexpr int kRounds = 200;
    auto sizing = Open();
    ASSERT_NE(sizing, nullptr);
    ASSERT_EQ(sizing->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    std::atomic<bool> done{false};
    const Thread rates = SwitchRates(done);
    for (int round = 0; round < kRounds; ++round) {
        const ULONG frames = round % 2 == 0 ? 64 : 128;
        EXPECT_EQ(sizing->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, frames), ERROR_SUCCESS) << round;
        ULONG sizes[4] = {};
        EXPECT_EQ(sizing->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_BUFFER_SIZES, sizes), ERROR_SUCCESS);
        EXPECT_EQ(sizing->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_BUFFER_SIZE), frames);
    }
    done = true;
    EXPECT_TRUE(Join(rates));
    ASSERT_EQ(other_->Share()->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ExpectOtherStreaming();
}

// A host releases and sends its lists again and again, each list naming
// its owner, while another client's SAMPLE_RATE reaches this client's rate
// callback (which sizes its buffer from the owner and the locked length)
// and another thread of the host reads its buffer size. The owner, the
// length the last released list leaves and the hub client's block are
// changed under the client's lock, which those readers hold.
TEST_F(DirectBufferConcurrencyTest, ListsReleasedAndSentTakeTurnsWithAnotherClientsRateAndTheHostsBufferSize)
{
    constexpr int kRounds = 200;
    auto handle = Open();
    ASSERT_NE(handle, nullptr);
    Host host(std::move(handle));
    ASSERT_EQ(host.Handle().Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    std::atomic<bool> done{false};
    const Thread rates = SwitchRates(done);
    const Thread sizes = Spawn([&, reading = host.Share()] {
        while (!done)
            reading->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_BUFFER_SIZE);
    });
    const auto requests = host.Share();
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(host.SendOutputs(kOutputs, *requests), ERROR_SUCCESS) << round;
        EXPECT_EQ(host.SendInputs(*requests), ERROR_SUCCESS) << round;
        platform::YieldThread();
        EXPECT_EQ(requests->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT), ERROR_SUCCESS) << round;
        EXPECT_EQ(requests->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_INPUT), ERROR_SUCCESS) << round;
    }
    done = true;
    EXPECT_TRUE(Join(rates));
    EXPECT_TRUE(Join(sizes));
    // Its lists sent once more, the host streams, and so does the other client.
    ASSERT_EQ(host.Prepare(), ERROR_SUCCESS);
    ASSERT_EQ(host.Start(), ERROR_SUCCESS);
    EXPECT_TRUE(WaitUntil([&] { return host.Switches() >= 4; }));
    ASSERT_EQ(other_->Share()->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ExpectOtherStreaming();
}

// A host that starts again and again without a stop, from a thread of its
// own, while its switch thread answers and the period serves its client:
// each START places the client afresh only once the period no longer serves
// it, and the client streams on.
TEST_F(DirectBufferConcurrencyTest, StartsOfAStreamingClientTakeTurnsWithThePeriod)
{
    const auto starting = other_->Share();
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(starting->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS) << round;
        Pause(1ms);
    }
    ExpectOtherStreaming();
}

// A host reads its client's position from a thread of its own while the
// period counts it on: the count and the read take turns. (On real time a
// late completion may restart the stream, and the client with it, so the
// position may start again from 0 between two reads.)
TEST_F(DirectBufferConcurrencyTest, AHostReadsItsPositionWhileThePeriodCountsIt)
{
    const auto reading = other_->Share();
    const ULONG before = other_->Switches();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (other_->Switches() < before + 8 && std::chrono::steady_clock::now() < deadline) {
        ULONGLONG position[2] = {};
        ASSERT_EQ(reading->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_POSITION, position),
                  ERROR_SUCCESS);
    }
    ExpectOtherStreaming();
}

} // namespace
} // namespace velmora::test

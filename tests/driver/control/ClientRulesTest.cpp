// The rules of the direct-buffer client that a host meets: the clock poll
// at HALF_DONE, rate changes while streaming, the driver-wide buffer size,
// and what bad requests from user mode get.
#include "ControlFixture.h"
#include "MinimumHub.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

constexpr ULONG kClientFrames = 256;

class ClientRulesTest : public OpenControlFilterTest {
protected:
    void SetUp() override
    {
        OpenControlFilterTest::SetUp();
        for (auto& half : output_)
            half.assign(kClientFrames, 0);
    }
    void TearDown() override
    {
        other_.reset();
        OpenControlFilterTest::TearDown();
    }

    void Prepare(ControlHandle& handle)
    {
        ASSERT_EQ(handle.Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
        ASSERT_EQ(handle.Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, kClientFrames), ERROR_SUCCESS);
        BufferList outputs{};
        outputs.halves[0][0] = output_[0].data();
        outputs.halves[0][1] = output_[1].data();
        outputs.bytesPerHalf = kClientFrames * 4;
        ASSERT_EQ(handle.Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_OUTPUT_BUFFERS, outputs), ERROR_SUCCESS);
        BufferList inputs{};
        inputs.bytesPerHalf = kClientFrames * 4;
        ASSERT_EQ(handle.Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS, inputs), ERROR_SUCCESS);
    }

    // Enables the device-control event on the handle; the event's handle.
    HANDLE EnableChanged(ControlHandle& handle)
    {
        const HANDLE event = NewEvent();
        KSEVENT request{KSEVENTSETID_DeviceControl, KSEVENT_DEVICECONTROL_CHANGED, KSEVENT_TYPE_ENABLE};
        changedData_ = KSEVENTDATA{};
        changedData_.NotificationType = KSEVENTF_EVENT_HANDLE;
        changedData_.EventHandle.Event = event;
        DWORD returned = 0;
        EXPECT_EQ(handle.File().Control(IOCTL_KS_ENABLE_EVENT, &request, sizeof request, &changedData_,
                                        sizeof changedData_, returned),
                  ERROR_SUCCESS);
        return event;
    }

    std::unique_ptr<ControlHandle> other_;
    std::vector<LONG> output_[2];
    KSEVENTDATA changedData_{};
};

TEST_F(ClientRulesTest, ARateChangeWhileStreamingIsRefusedWithItsEventAndTakesEffectAfterTheStop)
{
    Prepare(*handle_);
    const HANDLE changed = EnableChanged(*handle_);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    platform::RunFor(150ms);
    ResetEvent(changed);

    EXPECT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, 48000), 31u); // ERROR_GEN_FAILURE
    EXPECT_TRUE(Signalled(changed));
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE), 44100u);
    // A rate outside the table fails as well, and still tells user mode.
    ResetEvent(changed);
    EXPECT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, 12345), 31u);
    EXPECT_TRUE(Signalled(changed));

    platform::RunFor(300ms);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
    platform::RunFor(300ms);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_STREAMING), 0u);
    // The rate asked for while streaming is the one the device runs at now;
    // a new set is accepted.
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE), 48000u);
    EXPECT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, 44100), ERROR_SUCCESS);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE), 44100u);
}

TEST_F(ClientRulesTest, AStopSoonAfterTheStartLeavesTheDeviceStreamingAndANewRateIsThenAccepted)
{
    Prepare(*handle_);
    DeviceCore& core = *context_->Device()->GetCore();
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    platform::RunFor(50ms);

    // The client stops at once; the device refuses to stop its stream so
    // soon after the start and winds it down only later.
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE), 0u);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_STREAMING), 0u);
    platform::RunFor(20ms);
    EXPECT_TRUE(core.IsStarted());
    platform::RunFor(300ms);
    EXPECT_FALSE(core.IsStarted());
    EXPECT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, 48000), ERROR_SUCCESS);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE), 48000u);

    // Later than that, the stream stops with the client.
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    platform::RunFor(150ms);
    ASSERT_TRUE(core.IsStarted());
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_STOP), ERROR_SUCCESS);
    platform::RunFor(20ms);
    EXPECT_FALSE(core.IsStarted());
}

TEST_F(ClientRulesTest, ABufferSizeFromAHandleWithoutOwnershipBecomesTheDefaultAndTellsEveryClient)
{
    other_ = Open();
    ASSERT_NE(other_, nullptr);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS); // owned from here

    // The owner's size is its own.
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, 256), ERROR_SUCCESS);
    ULONG sizes[4];
    ASSERT_EQ(other_->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_BUFFER_SIZES, sizes), ERROR_SUCCESS);
    EXPECT_EQ(sizes[2], 512u);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), 0u);

    // A size between two valid ones is refused; the other handle's valid one is the driver's default.
    EXPECT_EQ(other_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, 100), 31u);
    ASSERT_EQ(other_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, 128), ERROR_SUCCESS);
    ASSERT_EQ(other_->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_BUFFER_SIZES, sizes), ERROR_SUCCESS);
    EXPECT_EQ(sizes[2], 128u);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), 0x10u);
    EXPECT_EQ(other_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), 0x10u);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), 0u); // read clears
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_BUFFER_SIZE), 256u);
    EXPECT_EQ(other_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_BUFFER_SIZE), 128u);

    // A size of 0 never becomes the default.
    EXPECT_EQ(other_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, 0), 31u);
    EXPECT_EQ(other_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_BUFFER_SIZE), 128u);
}

TEST_F(ClientRulesTest, TheNotifyEventIsRegisteredOnceAndNeverSignalledAfterItsRelease)
{
    const HANDLE notify = NewEvent();
    ULONGLONG field = reinterpret_cast<ULONG_PTR>(notify);
    ASSERT_EQ(handle_->Set(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT, field), ERROR_SUCCESS);
    EXPECT_EQ(handle_->Set(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT, field), 31u);
    context_->SignalNotifyEvents();
    EXPECT_TRUE(Signalled(notify));
    ResetEvent(notify);
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_NOTIFY_RELEASE, 0), ERROR_SUCCESS);
    context_->SignalNotifyEvents();
    EXPECT_FALSE(Signalled(notify));
    // A handle that fails to reference stays recorded until the release.
    ULONGLONG bogus = 0x7777;
    EXPECT_EQ(handle_->Set(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT, bogus),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(handle_->Set(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT, field), 31u);
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_NOTIFY_RELEASE, 0), ERROR_SUCCESS);
    EXPECT_EQ(handle_->Set(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT, field), ERROR_SUCCESS);
}

struct BadRequest {
    const char* what;
    GUID set;
    ULONG id;
    ULONG flags;
    DWORD propertyBytes;
    DWORD dataBytes;
    ULONG fill; // every data word
    DWORD error;
};

const GUID kUnknownSet = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr ULONG G = KSPROPERTY_TYPE_GET;
constexpr ULONG S = KSPROPERTY_TYPE_SET;
const GUID& DC = KSPROPSETID_DeviceControl;
const GUID& DB = KSPROPSETID_DirectBuffer;

TEST_F(ClientRulesTest, BadRequestsFromUserModeGetTheirStatusAndLeaveNothingLocked)
{
    const BadRequest cases[] = {
        {"property part short", DC, KSPROPERTY_DEVICECONTROL_INFO, G, 16, 344, 0, 1784},
        {"indexed item without its index", DC, KSPROPERTY_DEVICECONTROL_RATE_ENTRY, G, 24, 12, 0, 1784},
        {"unknown set", kUnknownSet, 0, G, 24, 4, 0, 1170},
        {"undefined id 3", DC, 3, G, 24, 4, 0, 1168},
        {"undefined id 6", DC, 6, S, 24, 4, 0, 1168},
        {"id past the set", DC, 25, G, 24, 4, 0, 1168},
        {"id past the direct set", DB, 21, S, 24, 4, 0, 1168},
        {"no direction", DC, KSPROPERTY_DEVICECONTROL_STREAMING, 0, 24, 4, 0, ERROR_NOT_SUPPORTED},
        {"both directions", DB, KSPROPERTY_DIRECTBUFFER_ACTIVE, G | S, 24, 4, 0, ERROR_NOT_SUPPORTED},
        {"get of a set-only item", DC, KSPROPERTY_DEVICECONTROL_CLIENT_FLAG, G, 24, 4, 0, ERROR_INVALID_FUNCTION},
        {"set of a get-only item", DB, KSPROPERTY_DIRECTBUFFER_POSITION, S, 24, 16, 0, ERROR_INVALID_FUNCTION},
        {"data short", DC, KSPROPERTY_DEVICECONTROL_INFO, G, 24, 343, 0, ERROR_INSUFFICIENT_BUFFER},
        {"buffer list short", DB, KSPROPERTY_DIRECTBUFFER_OUTPUT_BUFFERS, S, 24, 100, 0, ERROR_INSUFFICIENT_BUFFER},
        {"size query", DC, KSPROPERTY_DEVICECONTROL_VERSION, G, 24, 0, 0, ERROR_MORE_DATA},
        {"oversized get", DC, KSPROPERTY_DEVICECONTROL_CLOCK_STATUS, G, 24, 4096, 0xEEEEEEEE, ERROR_SUCCESS},
        {"oversized property part", DB, KSPROPERTY_DIRECTBUFFER_ACTIVE, G, 200, 4, 0, ERROR_SUCCESS},
        {"reserved item", DB, KSPROPERTY_DIRECTBUFFER_RESERVED, G, 24, 4, 0, 31},
        {"half index out of range", DB, KSPROPERTY_DIRECTBUFFER_HALF_DONE, S, 24, 4, 7, 31},
        {"start without buffers", DB, KSPROPERTY_DIRECTBUFFER_START, S, 24, 4, 0xFFFFFFFF, 31},
        {"garbage rate", DC, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, S, 24, 4, 0xFFFFFFFF, 31},
        {"garbage buffer size", DC, KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, S, 24, 4, 0xFFFFFFFF, 31},
        {"rate index far out", DC, KSPROPERTY_DEVICECONTROL_RATE_ENTRY, G, 32, 12, 0, 31},
        {"channel name of a missing input", DB, KSPROPERTY_DIRECTBUFFER_INPUT_CHANNEL_NAME, G, 32, 132, 0, 31},
        {"garbage notify handle", DC, KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT, S, 24, 8, 0xABABABAB,
         ERROR_INVALID_HANDLE},
        {"garbage mixer window", DC, KSPROPERTY_DEVICECONTROL_MIXER_GAINS, S, 24, 32784, 0xFFFFFFFF, 31},
    };
    for (const BadRequest& c : cases) {
        SCOPED_TRACE(c.what);
        // Misaligned on purpose: user mode need not align its buffers.
        std::vector<BYTE> property(c.propertyBytes + 1, 0);
        KSPROPERTY head{c.set, c.id, c.flags};
        std::memcpy(property.data() + 1, &head, std::min<std::size_t>(sizeof head, c.propertyBytes));
        if (c.propertyBytes >= 32) {
            const ULONG index = 0x40000000;
            std::memcpy(property.data() + 1 + 24, &index, sizeof index);
        }
        std::vector<BYTE> data(c.dataBytes + 1, 0);
        for (DWORD at = 1; at + 4 <= data.size(); at += 4)
            std::memcpy(data.data() + at, &c.fill, 4);
        DWORD returned = 0;
        EXPECT_EQ(handle_->File().Control(IOCTL_KS_PROPERTY, property.data() + 1, c.propertyBytes,
                                          c.dataBytes != 0 ? data.data() + 1 : nullptr, c.dataBytes, returned),
                  c.error);
    }

    // Buffers user mode cannot hand over are skipped without failing the list.
    std::vector<LONG> hidden(kClientFrames);
    kernel::MarkInaccessible(hidden.data(), hidden.size() * 4);
    BufferList outputs{};
    outputs.halves[0][0] = hidden.data();
    outputs.halves[1][0] = reinterpret_cast<void*>(~std::uintptr_t{0} - 8); // wraps
    outputs.bytesPerHalf = kClientFrames * 4;
    EXPECT_EQ(handle_->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_OUTPUT_BUFFERS, outputs), ERROR_SUCCESS);
    kernel::ClearInaccessibleRanges();
    EXPECT_TRUE(kernel::LockedRanges().empty());
    EXPECT_EQ(kernel::LiveMdlCount(), 0u);
    if constexpr (sizeof(void*) == 8) {
        // The 64-bit list is longer than the 164 bytes the class checks.
        std::vector<BYTE> list(164, 0x41);
        DWORD returned = 0;
        KSPROPERTY head{DB, KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS, S};
        EXPECT_EQ(handle_->File().Control(IOCTL_KS_PROPERTY, &head, sizeof head, list.data(), 164, returned),
                  ERROR_INSUFFICIENT_BUFFER);
    }
    EXPECT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT), ERROR_SUCCESS);
    EXPECT_TRUE(kernel::LockedRanges().empty());
}

// A device whose clock poll never finds a valid clock.
class UnclockedDevice final : public UsbAudioDevice, public PoolObject {
public:
    UnclockedDevice(DeviceLink* link, const WCHAR* key) : UsbAudioDevice(link, key), core_(*this, 0) {}
    NTSTATUS Start() override
    {
        AudioConfiguration audio{};
        MidiConfiguration midi{};
        GetProductAudioConfiguration(0, &audio);
        GetProductMidiConfiguration(&midi);
        ApplyAudioConfiguration(audio, kNoRateIndex);
        ApplyMidiConfiguration(midi);
        return UsbAudioDevice::Start();
    }
    ULONG PollClockStatus() override { return kClockUnlocked; }
    DeviceCore* GetCore() override { return &core_; }
    DeviceCore* GetEngineCore() override { return &core_; }
    TransportParameters GetTransportParameters() override
    {
        TransportParameters parameters{};
        parameters.reserved1 = 16;
        parameters.alternateSettings[1] = 1;
        return parameters;
    }

private:
    DeviceCore core_;
};

class UnclockedParts final : public DeviceParts {
public:
    UsbAudioDevice* CreateDevice(DeviceLink* link, const WCHAR* key) override { return new UnclockedDevice(link, key); }
};

class UnclockedClientTest : public ClientRulesTest {
protected:
    UnclockedClientTest() { parts_ = &parts; }
    UnclockedParts parts;
};

TEST_F(UnclockedClientTest, HalfDoneFailsWithoutAValidClockAndTheStatusTellsWhy)
{
    Prepare(*handle_);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_CLOCK_STATUS), 0u);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    platform::RunFor(20ms);
    EXPECT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, 0), 31u);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), 0x80u);
    EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS), 0u);
}

// --- A hub that refuses to activate a client -------------------------------------------------

// A client whose hub refuses to activate it: a START says so, and a client
// the driver stopped to restart it and could not start again is left
// inactive, without a switch, and its status claims no restart.
class RefusingHubTest : public ClientRulesTest {
protected:
    RefusingHubTest() { parts_ = &parts; }

    // Prepared as the ASIO driver does; outputs of null pointers lock
    // nothing (another list is taken later).
    void PrepareWithEvents(bool nullOutputs = false)
    {
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
        ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, kClientFrames), ERROR_SUCCESS);
        ASSERT_EQ(SendOutputs(nullOutputs), ERROR_SUCCESS);
        BufferList inputs{};
        inputs.bytesPerHalf = kClientFrames * 4;
        ASSERT_EQ(handle_->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS, inputs), ERROR_SUCCESS);
        events_[0] = NewEvent();
        events_[1] = NewEvent();
        BYTE payload[16] = {};
        std::memcpy(payload, events_, sizeof events_);
        ASSERT_EQ(handle_->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_EVENTS, payload), ERROR_SUCCESS);
    }
    DWORD SendOutputs(bool null = false, ULONG frames = kClientFrames)
    {
        BufferList outputs{};
        if (!null) {
            outputs.halves[0][0] = output_[0].data();
            outputs.halves[0][1] = output_[1].data();
        }
        outputs.bytesPerHalf = frames * 4;
        return handle_->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_OUTPUT_BUFFERS, outputs);
    }
    int NextSwitch() { return NextHalfEvent(events_, 100ms); }
    // Streams through a few switches, the host handing back every half.
    void Stream()
    {
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
        for (int n = 0; n < 4; ++n) {
            const int which = NextSwitch();
            ASSERT_GE(which, 0);
            ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, static_cast<ULONG>(which ^ 1)),
                      ERROR_SUCCESS);
        }
    }
    bool Active() { return handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE) == 1; }
    // Stopped for good: inactive, no switch comes, no restart claimed.
    void ExpectStoppedWithoutRestart()
    {
        EXPECT_FALSE(Active());
        EXPECT_EQ(handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS) &
                      kDirectStatusRestarted,
                  0u);
        platform::RunFor(5ms);
        ResetEvent(events_[0]);
        ResetEvent(events_[1]);
        platform::RunFor(50ms);
        EXPECT_FALSE(Signalled(events_[0]) || Signalled(events_[1]));
    }

    MinimumHubParts parts;
    HANDLE events_[2] = {};
};

TEST_F(RefusingHubTest, StartFailsWhileTheHubRefusesToActivateTheClient)
{
    ASSERT_NE(parts.hub, nullptr);
    PrepareWithEvents();
    parts.hub->Refuse(true);
    EXPECT_NE(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    ExpectStoppedWithoutRestart();
    parts.hub->Refuse(false);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    EXPECT_EQ(NextSwitch(), 1);
}

TEST_F(RefusingHubTest, AFormatChangeWhoseStartIsRefusedLeavesTheClientStoppedWithoutClaimingARestart)
{
    ASSERT_NE(parts.hub, nullptr);
    PrepareWithEvents();
    ASSERT_NO_FATAL_FAILURE(Stream());
    parts.hub->Refuse(true);
    AudioConfiguration held{};
    parts.hub->GetConfiguration(&held);
    AudioConfiguration next = held;
    next.configurationId += 1;
    parts.hub->OnConfiguration(next);
    ExpectStoppedWithoutRestart();
    parts.hub->OnConfiguration(held);
}

TEST_F(RefusingHubTest, AHalfDoneRestartWhoseStartIsRefusedFailsAndLeavesTheClientStopped)
{
    ASSERT_NE(parts.hub, nullptr);
    PrepareWithEvents();
    ASSERT_NO_FATAL_FAILURE(Stream());
    // Completions late enough to make the stream restart: the client is to
    // restart at the host's next hand-back of half 1.
    Device().SetCompletionDelay(6);
    platform::RunFor(20ms);
    Device().SetCompletionDelay(0);
    platform::RunFor(300ms);
    // The host has read what the status word held (the late blocks).
    handle_->GetWord(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS);
    parts.hub->Refuse(true);
    EXPECT_NE(handle_->Direct(KSPROPERTY_DIRECTBUFFER_HALF_DONE, 1), ERROR_SUCCESS);
    ExpectStoppedWithoutRestart();
}

TEST_F(RefusingHubTest, AListWhoseRestartIsRefusedFailsAndLeavesTheClientStopped)
{
    ASSERT_NE(parts.hub, nullptr);
    PrepareWithEvents(true);
    ASSERT_NO_FATAL_FAILURE(Stream());
    parts.hub->Refuse(true);
    EXPECT_NE(SendOutputs(), ERROR_SUCCESS);
    ExpectStoppedWithoutRestart();
}

// The hub takes shorter blocks from its next configuration on, which stops
// the streaming client for good. A list whose halves still make blocks too
// long for the hub fails (STATUS_INVALID_DEVICE_STATE), as the start after
// it does, rather than answering success for halves that never switch;
// halves whose blocks the hub takes stream.
TEST_F(RefusingHubTest, AListWhoseBlocksTheHubCannotTakeFailsAndShorterHalvesStream)
{
    constexpr DWORD kInvalidDeviceState = 22; // ERROR_BAD_COMMAND
    ASSERT_NE(parts.hub, nullptr);
    PrepareWithEvents(true);
    ASSERT_NO_FATAL_FAILURE(Stream());
    AudioConfiguration held{};
    parts.hub->GetConfiguration(&held);
    parts.hub->LimitBlocks(kClientFrames / 2);
    parts.hub->ChangeFormat();
    ExpectStoppedWithoutRestart();
    // The hub serves the engine's configuration again, its blocks still
    // limited; the stopped client is not called back.
    parts.hub->OnConfiguration(held);

    EXPECT_EQ(SendOutputs(false, kClientFrames / 2 + kClientFrames / 4), kInvalidDeviceState);
    EXPECT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), kInvalidDeviceState);
    EXPECT_FALSE(Active());

    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT), ERROR_SUCCESS);
    ASSERT_EQ(SendOutputs(false, kClientFrames / 2), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), ERROR_SUCCESS);
    EXPECT_EQ(NextSwitch(), 1);
}

// The hub client is made, and takes its block, when the second list of a
// pair comes: that list, inputs or outputs, fails as every list with blocks
// too long for the hub does, and so does the START after it.
TEST_F(RefusingHubTest, TheListThatCompletesAPairWhoseBlocksTheHubCannotTakeFails)
{
    constexpr DWORD kInvalidDeviceState = 22; // ERROR_BAD_COMMAND
    ASSERT_NE(parts.hub, nullptr);
    parts.hub->LimitBlocks(kClientFrames / 2);
    parts.hub->ChangeFormat();
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS), ERROR_SUCCESS);
    ASSERT_EQ(handle_->Control(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, kClientFrames), ERROR_SUCCESS);
    BufferList inputs{};
    inputs.bytesPerHalf = kClientFrames * 4;
    const auto sendInputs = [&] {
        return handle_->Set(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS, inputs);
    };
    for (const bool outputsFirst : {true, false}) {
        SCOPED_TRACE(outputsFirst ? "outputs, then inputs" : "inputs, then outputs");
        EXPECT_EQ(outputsFirst ? SendOutputs() : sendInputs(), ERROR_SUCCESS);
        EXPECT_EQ(outputsFirst ? sendInputs() : SendOutputs(), kInvalidDeviceState);
        EXPECT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_START), kInvalidDeviceState);
        EXPECT_FALSE(Active());
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT), ERROR_SUCCESS);
        ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_INPUT), ERROR_SUCCESS);
    }
}

// A streaming client whose halves go: its hub client leaves the hub's list
// while still active, and is stopped only then (a period under way, which
// the unlinking waits for, may still start it again from its owner's format
// callback); it leaves the hub while its owner still has it, and only then
// is forgotten (a reader of the owner, another client's request, finds it
// whole or not at all, never freed).
TEST_F(RefusingHubTest, AReleasedClientLeavesTheListActiveAndTheHubBeforeItsOwnerForgetsIt)
{
    ASSERT_NE(parts.hub, nullptr);
    PrepareWithEvents();
    ASSERT_NO_FATAL_FAILURE(Stream());
    PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(factory_);
    ASSERT_NE(filter, nullptr);
    parts.hub->owner = Parts().DirectBufferClientOf(filter);
    ASSERT_NE(parts.hub->owner, nullptr);
    ASSERT_EQ(handle_->Direct(KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT), ERROR_SUCCESS);
    EXPECT_TRUE(parts.hub->ownerActiveAtRemoval);
    EXPECT_TRUE(parts.hub->activeAtUnlink);
    EXPECT_FALSE(parts.hub->owner->IsActive());
    EXPECT_EQ(context_->Hub()->GetActiveClientCount(), 0);
    parts.hub->owner = nullptr;
}

} // namespace
} // namespace velmora::test

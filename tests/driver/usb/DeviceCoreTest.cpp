#include "UsbFixture.h"

#include "StreamLayout.h"

#include <chrono>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The product under the Plug and Play host: the device object applies the
// product's configuration, starts the core over the simulated device, selects
// the internal clock and sends the rate at the engine's rate index.
TEST_F(UsbDeviceTest, TheProductStartsWithItsConfigurationAndRate)
{
    AddAndStart();
    EXPECT_TRUE(device->IsReady());
    EXPECT_TRUE(core->IsDeviceStarted());
    EXPECT_EQ(Device().SelectedConfiguration(), 1);
    EXPECT_EQ(Device().SamplingFrequency(0x01), 44100u);
    EXPECT_EQ(Device().AlternateSetting(1), 0);

    AudioConfiguration configuration{};
    device->GetConfiguration(&configuration);
    EXPECT_EQ(configuration.outputChannelCount, 4u);
    EXPECT_EQ(configuration.inputChannelCount, 0u);
    ASSERT_EQ(configuration.rateCount, 2u);
    EXPECT_EQ(configuration.rates[0], 44100u);
    EXPECT_EQ(configuration.rates[1], 48000u);
    EXPECT_EQ(configuration.periodFrames[0], 46u);
    EXPECT_EQ(configuration.periodFrames[1], 50u);
    EXPECT_EQ(configuration.outputStreams[0].formatCode, 0x80000001u);
    EXPECT_EQ(std::u16string(configuration.outputChannelNames[3]), u"Out 4");
    EXPECT_EQ(configuration.outputChannelKinds[0], 0x6C696E65u);
    EXPECT_EQ(core->Configuration().configurationId, configuration.configurationId);

    MidiConfiguration midi{};
    device->GetMidiConfiguration(&midi);
    EXPECT_EQ(midi.outputPortCount, 2u);
    EXPECT_EQ(std::u16string(midi.inputPortNames[1]), u"Velmora MIDI");
    EXPECT_EQ(midi.timing[1], 3000u);

    ULONG rates[UsbAudioDevice::kRateTableEntries];
    const ULONG count = device->GetRateTable(rates);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(rates[1], 48000u);
    EXPECT_EQ(device->ClockSourceIndex(), 0);
    EXPECT_FALSE(device->IsPollTimerArmed());
    EXPECT_EQ(Engine().settlingTime, 15u);
    EXPECT_EQ(std::u16string(device->GetHardwareId()), u"USB\\VID_2B7A&PID_0107");
    EXPECT_EQ(device->GetVendorId(), core->GetVendorId());
    EXPECT_EQ(device->GetProductId(), core->GetProductId());

    ULONG major, minor, sub, build;
    device->GetFirmwareVersion(true, &major, &minor, &sub, &build);
    EXPECT_EQ(std::vector<ULONG>({major, minor, sub, build}), std::vector<ULONG>({12, 3, 4, 0}));
    device->GetFirmwareVersion(false, &major, &minor, &sub, &build);
    EXPECT_EQ(std::vector<ULONG>({major, minor, sub, build}), std::vector<ULONG>({1, 23, 4, 0}));
}

// A start, then a rate switch: the core sends exactly the control requests
// the rate needs, defers the stream's start to a work item after the rate
// was set, and the streaming side starts with priming 0 and 1-sample URBs.
TEST_F(UsbDeviceTest, ARateSwitchSendsTheRateThenStartsFromAWorkItem)
{
    AddAndStart();
    Device().ClearRequests();
    components.trace.calls.clear();
    EXPECT_EQ(core->RequestState(StreamRequest::Start, false), kRequestDone);
    EXPECT_TRUE(core->IsAudioRunning());
    EXPECT_EQ(plugged->Texts(), (std::vector<std::string>{"SELECT_INTERFACE 1 alt 1"}));
    EXPECT_EQ(components.trace.calls, (std::vector<std::string>{"engine.prepare", "stream.start(0,1)"}));

    // The hub switches to 48000 while no client runs; a refresh restarts.
    platform::RunFor(200ms);
    ULONG key = 0;
    Engine().SwitchRate(&key, 1);
    Device().ClearRequests();
    components.trace.calls.clear();
    EXPECT_EQ(core->RequestState(StreamRequest::Refresh, false), kRequestDone);
    EXPECT_FALSE(core->IsAudioRunning()) << "the start waits for its work item";
    platform::RunUntilIdle();
    EXPECT_TRUE(core->IsAudioRunning());
    EXPECT_EQ(plugged->Texts(),
              (std::vector<std::string>{"SELECT_INTERFACE 1 alt 0", "SELECT_INTERFACE 1 alt 1",
                                        "CLASS_ENDPOINT SET_CUR 0x01 freq 48000", "SELECT_INTERFACE 1 alt 0",
                                        "SELECT_INTERFACE 1 alt 1"}));
    EXPECT_EQ(Device().SamplingFrequency(0x01), 48000u);
    EXPECT_EQ(core->Transport().NominalRate(), 48000u);
    // The start the rate defers is the restart's own.
    EXPECT_EQ(components.trace.calls,
              (std::vector<std::string>{"stream.stop", "engine.stop", "engine.prepare(restart)",
                                        "engine.prepare(restart)", "stream.start(0,1)"}));
}

// The stream state machine at passive and raised IRQL.
TEST_F(UsbDeviceTest, StopsTooSoonAfterAStartAreRefusedAndRaisedRequestsAreDeferredOnce)
{
    AddAndStart();
    ASSERT_EQ(core->RequestState(StreamRequest::Start, false), kRequestDone);
    platform::RunFor(50ms);
    EXPECT_EQ(core->RequestState(StreamRequest::Stop, false), kRequestTooSoon);
    EXPECT_TRUE(core->IsAudioRunning());
    EXPECT_EQ(core->RequestState(StreamRequest::Start, false), kRequestNothingToDo);

    // Two refreshes from a completion routine queue one work item.
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    EXPECT_EQ(core->RequestState(StreamRequest::Refresh, false), kRequestDeferred);
    EXPECT_EQ(core->RequestState(StreamRequest::Refresh, false), kRequestPending);
    KeLowerIrql(irql);
    EXPECT_EQ(kernel::PendingWorkItems(), 1u);
    platform::RunUntilIdle();
    EXPECT_TRUE(core->IsAudioRunning());

    // A stop from dispatch level that comes too soon is dropped by its work item.
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    EXPECT_EQ(core->RequestState(StreamRequest::Stop, false), kRequestDeferred);
    EXPECT_EQ(core->RequestState(StreamRequest::Stop, false), kRequestPending);
    KeLowerIrql(irql);
    platform::RunUntilIdle();
    EXPECT_TRUE(core->IsAudioRunning());

    platform::RunFor(150ms);
    EXPECT_EQ(core->RequestState(StreamRequest::Stop, false), kRequestDone);
    EXPECT_FALSE(core->IsAudioRunning());
    EXPECT_EQ(core->RequestState(StreamRequest::Stop, false), kRequestNothingToDo);
    EXPECT_EQ(Device().AlternateSetting(1), 0);

    // Through the interface: 0 stops, anything else starts.
    core->QueueRequest(1);
    EXPECT_TRUE(core->IsAudioRunning());
}

// Requests through the interface, some made at dispatch level (deferred to a
// work item), some at passive level: however their work runs, the stream ends
// as the newest request asked. A client that stops and starts again inside
// one call does so: its stop comes under the engine's mixer lock, its start
// at passive level. A period the engine could not serve in between (it had
// no client then) stops the stream only if no client asked for it since.
TEST_F(UsbDeviceTest, TheStreamFollowsTheNewestQueuedRequest)
{
    constexpr ULONG kUnservedPeriod = 2; // not a request: a period the engine refuses, at dispatch level
    struct Request {
        bool raised;
        ULONG value;
    };
    struct Case {
        const char* name;
        std::vector<Request> requests;
        bool running;
    };
    const Case cases[] = {
        {"raised stop, passive start", {{true, 0}, {false, 1}}, true},
        {"raised stop, raised start", {{true, 0}, {true, 1}}, true},
        {"raised stop, passive start, passive stop", {{true, 0}, {false, 1}, {false, 0}}, false},
        {"raised stop alone", {{true, 0}}, false},
        {"passive stop, passive start", {{false, 0}, {false, 1}}, true},
        {"passive start, raised stop", {{false, 1}, {true, 0}}, false},
        {"raised stop, unserved period, passive start", {{true, 0}, {true, kUnservedPeriod}, {false, 1}}, true},
        {"raised stop, unserved period", {{true, 0}, {true, kUnservedPeriod}}, false},
    };
    AddAndStart();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!core->IsAudioRunning()) {
            ASSERT_EQ(core->RequestState(StreamRequest::Start, false), kRequestDone);
        }
        // Past the window in which a stop after a start is refused.
        platform::RunFor(150ms);
        for (const Request& request : c.requests) {
            KIRQL irql = PASSIVE_LEVEL;
            if (request.raised)
                KeRaiseIrql(DISPATCH_LEVEL, &irql);
            if (request.value == kUnservedPeriod) {
                UCHAR buffer[16] = {};
                Engine().processResult = -1;
                core->OnCapture(7, 46, 0, buffer, 0, 46, 0);
                Engine().processResult = 0;
            } else {
                core->QueueRequest(request.value);
            }
            if (request.raised)
                KeLowerIrql(irql);
        }
        platform::RunUntilIdle();
        EXPECT_EQ(core->IsAudioRunning(), c.running);
        EXPECT_EQ(core->Transport().IsStreaming(), c.running);
    }
}

// The MIDI engine's work item checks the state when it runs, so a stop from
// dispatch level followed by a start at passive level leaves MIDI running.
TEST_F(UsbDeviceTest, MidiFollowsTheNewestRequestAcrossItsWorkItem)
{
    AddAndStart();
    core->RequestMidi(1);
    ASSERT_EQ(core->MidiState(), 3u);
    components.trace.calls.clear();
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    core->SetMidiState(0, false);
    KeLowerIrql(irql);
    core->SetMidiState(1, false);
    platform::RunUntilIdle();
    EXPECT_EQ(core->MidiState(), 3u);
    EXPECT_FALSE(components.trace.Has("midi.stop"));

    // And the other way round, from a stopped engine: the later stop wins.
    core->SetMidiState(0, false);
    ASSERT_EQ(core->MidiState(), 1u);
    components.trace.calls.clear();
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    core->SetMidiState(1, false);
    KeLowerIrql(irql);
    EXPECT_EQ(core->MidiState(), 2u);
    core->SetMidiState(0, false);
    platform::RunUntilIdle();
    EXPECT_EQ(core->MidiState(), 1u);
    EXPECT_FALSE(components.trace.Has("midi.start"));
}

// A negative answer from the engine's period stops the stream; the restart
// marker set by a device restart reaches the next delivery as flag 0x100.
TEST_F(UsbDeviceTest, CaptureHandOffCarriesLatenessInFramesAndStopsOnAnEngineFailure)
{
    AddAndStart();
    ASSERT_EQ(core->RequestState(StreamRequest::Start, false), kRequestDone);
    UCHAR buffer[16] = {};
    components.streaming->callbacks.capture(components.streaming->callbacks.context, 7, 46, 0, buffer, 1, 46, 2);
    ASSERT_EQ(Engine().periods.size(), 1u);
    EXPECT_EQ(Engine().periods[0].startFrame, 7u);
    EXPECT_EQ(Engine().periods[0].buffers, buffer);
    EXPECT_EQ(Engine().periods[0].lateness, 2u * 46u);
    EXPECT_EQ(Engine().periods[0].flags, 1u);

    platform::RunFor(200ms);
    Engine().processResult = -1;
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    core->OnCapture(8, 46, 0, buffer, 0, 46, 0);
    KeLowerIrql(irql);
    platform::RunUntilIdle();
    EXPECT_FALSE(core->IsAudioRunning());

    // Power down and up while running: the stream comes back, flagged.
    Engine().processResult = 0;
    ASSERT_EQ(core->RequestState(StreamRequest::Start, false), kRequestDone);
    host->SetPower(ksDevice, PowerDeviceD3);
    EXPECT_TRUE(core->IsAudioRunning()) << "a power-down keeps the stream's state";
    host->SetPower(ksDevice, PowerDeviceD0);
    platform::RunUntilIdle();
    EXPECT_TRUE(core->IsAudioRunning());
    core->OnCapture(9, 46, 0, buffer, 0, 46, 0);
    EXPECT_EQ(Engine().periods.back().flags, 0x100u);
}

// With several input groups, the deliveries of one start frame are gathered
// and handed to the engine together, once the last group has delivered.
TEST_F(UsbDeviceTest, InputGroupsOfOneFrameAreGatheredBeforeTheEngineSeesThem)
{
    AddAndStart();
    AudioConfiguration configuration{};
    device->GetProductAudioConfiguration(0, &configuration);
    configuration.configurationId = 90;
    configuration.inputDeviceChannels = 4;
    configuration.inputStreamCount = 2; // the stand-in engine counts one group per entry
    ASSERT_EQ(device->ApplyAudioConfiguration(configuration, 0), 0);
    ASSERT_EQ(core->InputGroupCount(), 2u);

    UCHAR first[8] = {}, second[8] = {}, other[8] = {};
    core->OnCapture(100, 46, 1, second, 0x2, 46, 1);
    core->OnCapture(101, 46, 0, other, 0, 46, 1);
    core->OnCapture(100, 46, 5, other, 0, 46, 1); // no such group
    EXPECT_TRUE(Engine().periods.empty());
    core->OnCapture(100, 46, 0, first, 0x1, 46, 1);
    ASSERT_EQ(Engine().periods.size(), 1u);
    EXPECT_EQ(Engine().periods[0].startFrame, 100u);
    EXPECT_EQ(Engine().periods[0].flags, 0x3u);
    auto** buffers = static_cast<PVOID*>(Engine().periods[0].buffers);
    EXPECT_EQ(buffers[0], first);
    EXPECT_EQ(buffers[1], second);
}

// MIDI through the seams: started on request, stopped with the device and
// started again with it; a surprise removal drops queued system-exclusive data.
TEST_F(UsbDeviceTest, MidiFollowsTheDevice)
{
    AddAndStart();
    EXPECT_FALSE(core->IsStreaming());
    components.trace.calls.clear();
    core->RequestMidi(1);
    EXPECT_EQ(core->MidiState(), 3u);
    EXPECT_TRUE(core->IsStreaming());
    core->RequestMidi(1);
    host->Stop(ksDevice);
    EXPECT_EQ(core->MidiState(), 3u) << "the state is kept for the next start";
    ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
    EXPECT_EQ(components.trace.calls, (std::vector<std::string>{"midi.start", "midi.stop", "midi.start"}));
    host->SurpriseRemove(ksDevice);
    Device().SurpriseRemove();
    EXPECT_TRUE(components.trace.Has("midi.purge"));
}

// The callback delay lives under a key built from the USB ids and a value
// named after the port's topology address.
TEST_F(UsbDeviceTest, TheCallbackDelayIsReadAndWrittenUnderTheDevicesKey)
{
    AddAndStart();
    InstallDriversKey(context->DriversKey());
    EXPECT_EQ(core->GetCallbackDelay(), 3u) << "no value yet";
    const std::u16string driversKey = context->DriversKey();
    EXPECT_EQ(std::u16string(core->RegistryKeyPath()), driversKey + u"\\010203047A2B000007010000DECAFBAD");
    EXPECT_EQ(std::u16string(core->RegistryValueName()), u"0.20.0.3.0.0.0.0.0");

    // A real stop writes it.
    device->SetCallbackDelay(5);
    ASSERT_EQ(core->RequestState(StreamRequest::Start, false), kRequestDone);
    platform::RunFor(200ms);
    ASSERT_EQ(core->RequestState(StreamRequest::Stop, false), kRequestDone);
    device->SetCallbackDelay(0);
    device->LoadCallbackDelay(nullptr);
    EXPECT_EQ(device->GetCallbackDelay(), 5u);

    // A value beyond the bound is taken as the bound.
    HANDLE key = nullptr;
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, core->RegistryKeyPath());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    ASSERT_EQ(ZwOpenKey(&key, KEY_ALL_ACCESS, &attributes), STATUS_SUCCESS);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, core->RegistryValueName());
    ULONG huge = 100000;
    ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_DWORD, &huge, sizeof huge), STATUS_SUCCESS);
    device->LoadCallbackDelay(nullptr);
    EXPECT_EQ(device->GetCallbackDelay(), kMaximumCallbackDelay);

    // Too short a value is no value.
    UCHAR two[2] = {9, 0};
    ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_BINARY, two, sizeof two), STATUS_SUCCESS);
    device->LoadCallbackDelay(nullptr);
    EXPECT_EQ(device->GetCallbackDelay(), 3u);
    ZwClose(key);

    // Latency terms at 48000 Hz with delay 3: c = 50 from the period table.
    ULONG input = 0, output = 0;
    device->GetLatencies(48000, 64, &input, &output);
    EXPECT_EQ(input, 175u + 64u);
    EXPECT_EQ(output, 75u + 64u);
    device->GetLatencies(96000, 0, &input, &output); // nearest entry 48000 again
    EXPECT_EQ(input, 175u);
}

// An old-style value (named after the hardware id and the topology address,
// under the driver's key) moves to the new key and is deleted.
TEST_F(UsbDeviceTest, AnOldStyleCallbackDelayIsMovedToTheNewKey)
{
    AddDevice();
    HANDLE key = nullptr;
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, context->DriversKey());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    InstallDriversKey(context->DriversKey());
    ASSERT_EQ(ZwOpenKey(&key, KEY_ALL_ACCESS, &attributes), STATUS_SUCCESS);
    UNICODE_STRING oldName;
    RtlInitUnicodeString(&oldName, u"USB\\VID_2B7A&PID_0107.0.20.0.3.0.0.0.0.0");
    ULONG seven = 7;
    ASSERT_EQ(ZwSetValueKey(key, &oldName, 0, REG_DWORD, &seven, sizeof seven), STATUS_SUCCESS);

    ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
    EXPECT_EQ(core->GetCallbackDelay(), 7u);
    ULONG size = 0;
    EXPECT_EQ(ZwQueryValueKey(key, &oldName, KeyValueFullInformation, nullptr, 0, &size),
              STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(key);
    device->SetCallbackDelay(1);
    device->LoadCallbackDelay(nullptr);
    EXPECT_EQ(device->GetCallbackDelay(), 7u) << "read from the new key";
}

// Configuration application through the device object.
TEST_F(UsbDeviceTest, ApplyingConfigurations)
{
    AddAndStart();
    AudioConfiguration configuration{};
    device->GetProductAudioConfiguration(0, &configuration);
    EXPECT_EQ(device->ApplyAudioConfiguration(configuration, kNoRateIndex), 1) << "already applied at start";

    AudioConfiguration threeRates = configuration;
    threeRates.configurationId = 77;
    threeRates.rateCount = 3;
    EXPECT_EQ(device->ApplyAudioConfiguration(threeRates, kNoRateIndex), E_INVALIDARG);

    // Refused while running: nothing is recorded as applied.
    AudioConfiguration other = configuration;
    other.configurationId = 78;
    Engine().applyResult = E_FAIL;
    EXPECT_EQ(device->ApplyAudioConfiguration(other, kNoRateIndex), E_FAIL);
    EXPECT_EQ(device->ConfigurationId(), configuration.configurationId);
    Engine().applyResult = 0;
    EXPECT_EQ(device->ApplyAudioConfiguration(other, 1), 0);
    EXPECT_EQ(device->ConfigurationId(), 78u);
    EXPECT_EQ(device->PreviousConfigurationId(), configuration.configurationId);
    EXPECT_EQ(core->Configuration().configurationId, 78u);

    // The engine cannot take it: an empty configuration under a new id.
    AudioConfiguration big = configuration;
    big.configurationId = 79;
    Engine().applyResult = -3;
    EXPECT_EQ(device->ApplyAudioConfiguration(big, kNoRateIndex), -3);
    EXPECT_EQ(device->ConfigurationId(), 79u + 0x7FFFFFFFu);
    AudioConfiguration now{};
    device->GetConfiguration(&now);
    EXPECT_EQ(now.outputChannelCount, 0u);
    EXPECT_EQ(now.outputStreamCount, 0u);
    EXPECT_EQ(now.rateCount, 2u);
}

// A configuration whose rate index is not in its rate table has no rate to
// start at: a start gives up and says so, and no work item keeps trying.
TEST_F(UsbDeviceTest, AStartWithNoRateInTheTableGivesUp)
{
    AddAndStart();
    AudioConfiguration configuration{};
    device->GetProductAudioConfiguration(0, &configuration);
    configuration.configurationId = 91;
    configuration.rateCount = 0;
    ASSERT_EQ(device->ApplyAudioConfiguration(configuration, 0), 0);
    components.trace.calls.clear();

    EXPECT_EQ(core->RequestState(StreamRequest::Start, false), kRequestImpossible);
    EXPECT_FALSE(core->IsAudioRunning());
    EXPECT_TRUE(components.trace.Has("engine.stop"));
    EXPECT_FALSE(components.trace.Has("stream.start(0,1)"));
    core->QueueRequest(1);
    platform::RunUntilIdle();
    EXPECT_EQ(kernel::PendingWorkItems(), 0u);
    EXPECT_FALSE(core->IsAudioRunning());
}

TEST_F(UsbDeviceTest, RatesClockAndQuestions)
{
    AddAndStart();
    struct Case {
        ULONG rate;
        ULONG index;
    };
    for (const Case c : {Case{8000, 0}, Case{44100, 0}, Case{46049, 0}, Case{46050, 0}, Case{46051, 1},
                         Case{48000, 1}, Case{192000, 1}}) {
        ULONG nearest = 0, id = 0;
        EXPECT_EQ(device->FindNearestRate(c.rate, &nearest, &id), c.index) << c.rate;
        EXPECT_EQ(id, device->ConfigurationId());
    }
    EXPECT_TRUE(device->IsRateSupported(48000));
    EXPECT_FALSE(device->IsRateSupported(96000));
    Engine().listenerRunning = true;
    EXPECT_FALSE(device->IsRateSupported(48000)) << "clients run at 44100";
    EXPECT_EQ(device->GetSampleRate(), 44100u);

    EXPECT_EQ(device->SelectClockSource(0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(device->SelectClockSource(1), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(device->IsPollTimerArmed());
    EXPECT_EQ(device->PollClockStatus(), kClockLocked);
    ClockSourceList list{};
    EXPECT_EQ(device->GetClockSources(&list), 0);
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(std::string(list.entries[0].name), "Internal");
    EXPECT_EQ(list.entries[0].isCurrent, 1u);
    ClockSourceEntry entry{};
    EXPECT_EQ(device->GetClockSourceEntry(1, &entry), STATUS_UNSUCCESSFUL);

    // A rate index whose configuration id never agrees with the
    // configuration's: the read gives up after its tries instead of spinning.
    AudioConfiguration configuration{};
    ULONG index = 9;
    EXPECT_TRUE(ReadConsistentRates(*device, &configuration, &index));
    EXPECT_EQ(index, 0u);
    Engine().rateStateKey = configuration.configurationId + 1;
    EXPECT_FALSE(ReadConsistentRates(*device, &configuration, &index));
    Engine().rateStateKey = 0;
}

// The mixer's row and column walks stay inside the payload's 64 x 64 gains.
TEST_F(UsbDeviceTest, MixerWalksStayInsideThePayload)
{
    AddAndStart();
    auto payload = std::make_unique<MixerGainsPayload>();
    payload->firstRow = 62;
    payload->rowCount = 5;
    payload->firstColumn = 60;
    payload->columnCount = 8;
    EXPECT_EQ(device->GetMixerGains(payload.get()), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Engine().gainRows, (std::vector<ULONG>{62, 63}));
    EXPECT_EQ(payload->gains[63][63], (63 << 8 | 63));
    EXPECT_EQ(device->SetMixerGains(payload.get()), STATUS_UNSUCCESSFUL);

    payload->firstRow = 0;
    payload->rowCount = 2;
    payload->firstColumn = 0;
    payload->columnCount = 64;
    Engine().gainRows.clear();
    EXPECT_EQ(device->GetMixerGains(payload.get()), STATUS_SUCCESS);
    EXPECT_EQ(Engine().gainRows, (std::vector<ULONG>{0, 1}));
    EXPECT_EQ(payload->gains[1][5], (1 << 8 | 5));
}

// Class requests through the device object reach the device's interface.
TEST_F(UsbDeviceTest, ClassRequestsNeedTheMarkerAndBothPointers)
{
    AddAndStart();
    ClassRequestProperty property{};
    property.marker = kClassRequestMarker;
    property.request = {0x81, 0, 0x0100, 0x0000, 0, 2};
    UCHAR data[kClassRequestDataBytes] = {};
    EXPECT_EQ(device->ClassRequestGet(&property, data), STATUS_SUCCESS);
    EXPECT_EQ(device->ClassRequestGet(&property, nullptr), STATUS_INVALID_PARAMETER);
    property.marker = 1;
    EXPECT_EQ(device->ClassRequestSet(&property, data), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(plugged->Texts({URB_FUNCTION_CLASS_INTERFACE}).back(),
              "CLASS_INTERFACE in req 0x81 value 0x0100 index 0x0000 len 2");
}

// The device leaves while it is being configured: the start fails, the host
// removes the device, and no pool, work item or bus reference is left.
TEST_F(UsbDeviceTest, SurpriseRemovalDuringConfigurationLeavesNothingBehind)
{
    AddDevice();
    Device().HoldControlRequests(true);
    NTSTATUS status = STATUS_PENDING;
    auto starter = StartKernelThread([&] { status = host->Start(ksDevice); });
    platform::RunFor(10ms);
    host->SurpriseRemove(ksDevice);
    Device().SurpriseRemove();
    platform::RunUntilIdle();
    ASSERT_TRUE(starter->IsFinished());
    EXPECT_FALSE(device->IsReady());
    host->Remove(ksDevice);
    host.reset();
    EXPECT_EQ(Device().BusInterfaceReferences(), 0);
    EXPECT_EQ(Device().PendingTransfers(), 0u);
    EXPECT_EQ(kernel::PendingWorkItems(), 0u);
    plugged.reset();
    EXPECT_EQ(kernel::PoolLiveBlocks(), 0u) << kernel::PoolLeakReport();
}

} // namespace
} // namespace velmora::test

// Pins of the streaming class, driven by a tiny audio driver of the test's
// own and the stack client the OS side of the tests uses: format
// negotiation, pin creation, state walks, frames through stream pointers.
#include "KernelTestControl.h"
#include "KsHost.h"
#include "KsStackClient.h"
#include "KsTestControl.h"
#include "PlatformControl.h"

#include <ksmedia.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ks_pin_test {

namespace platform = velmora::platform;
namespace kernel = velmora::kernel;
using velmora::test::KsStackClient;

// Reference GUID in the filter descriptor; it identifies the filter factory whose first interface
// path SetUp hands to every client.
constexpr GUID kReference = {0x1B2C3D4E, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x11}};
constexpr GUID kAudioCategory = {0xAAAA0002, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x12}};
// Property set of the render pin's own automation table; its item 1 answers with the pin's Id
// through GetPinId.
constexpr GUID kPinSet = {0x5E700003, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x13}};
// Pin ids are indexes into kPins, so these values and the order of that array must stay in step.
constexpr ULONG kRender = 0;
constexpr ULONG kCapture = 1;
constexpr ULONG kMidiOut = 2; // MIDI from the host
constexpr ULONG kMidiIn = 3;  // MIDI to the host

// What the device of the test driver did.
struct Device {
    // Bytes the render pin handed on, in arrival order; the render test compares them with the
    // whole signal.
    std::vector<BYTE> played;
    // One (from, to) pair per SetState call, recorded in the order the framework stepped the pin.
    std::vector<std::pair<KSSTATE, KSSTATE>> transitions;
    int setFormats = 0;
    // Set only on the first SetFormat call, when the pin is still being created.
    bool firstFormatHadNoOld = false;
    int pinCreates = 0;
    int pinCloses = 0;
    int processCalls = 0;
    // IRQL seen by the latest process call; the capture test expects DISPATCH_LEVEL there.
    KIRQL processIrql = PASSIVE_LEVEL;
    bool holdFrames = false; // render keeps a clone on each frame until Release
    // Returned by SetState only for the Acquire to Pause step, so one test can stop a walk midway.
    NTSTATUS refuseState = STATUS_SUCCESS;
    // Running counter for capture data; the BYTE cast wraps it every 256 values.
    ULONG captureByte = 0;
    bool pinFromIrpMatched = false;
    bool parentMatched = false;
    std::vector<velmora::test::MidiEvent> midiReceived;
    std::vector<BYTE> midiToSend;
};
// Global because the dispatch callbacks get no test context; SetUp resets it before each test.
Device g_device;

// Free callback for the pin's bag, so the context is freed when the pin is.
void FreeBagItem(PVOID item)
{
    ExFreePool(item);
}

NTSTATUS PinCreate(PKSPIN pin, PIRP)
{
    ++g_device.pinCreates;
    // A context in the pin's bag: the pool check of every test sees it freed with the pin.
    PVOID context = ExAllocatePoolWithTag(NonPagedPool, 32, 0x6E695054);
    // If the bag refuses the item it does not own it, so it is freed here to keep the pool
    // balanced.
    if (!NT_SUCCESS(KsAddItemToObjectBag(pin->Bag, context, &FreeBagItem)))
        ExFreePool(context);
    // During Create the pin has not yet joined its filter, so the filter's first child for this id
    // is still null.
    g_device.parentMatched = KsFilterGetFirstChildPin(KsPinGetParentFilter(pin), pin->Id) == nullptr;
    return STATUS_SUCCESS;
}

NTSTATUS PinClose(PKSPIN, PIRP)
{
    ++g_device.pinCloses;
    return STATUS_SUCCESS;
}

NTSTATUS SetFormat(PKSPIN pin, PKSDATAFORMAT old, PKSMULTIPLE_ITEM, const KSDATARANGE*, const KSATTRIBUTE_LIST*)
{
    // The post-increment tests the old count, so only the very first call records whether an old
    // format was passed.
    if (g_device.setFormats++ == 0)
        g_device.firstFormatHadNoOld = old == nullptr;
    const auto* format = reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(pin->ConnectionFormat);
    // The size is checked before WaveFormatEx is read, because that field lies past KSDATAFORMAT;
    // shorter formats are refused as no match.
    if (pin->ConnectionFormat->FormatSize < sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX))
        return STATUS_NO_MATCH;
    // Only 16-bit samples pass, although the range allows 16 to 32. A 24-bit format fails here and
    // no pin is created.
    return format->WaveFormatEx.wBitsPerSample == 16 ? STATUS_SUCCESS : STATUS_NO_MATCH;
}

NTSTATUS SetState(PKSPIN, KSSTATE to, KSSTATE from)
{
    g_device.transitions.emplace_back(from, to);
    // Only Acquire to Pause can fail. A walk up to Run that is refused there leaves the pin in
    // Acquire.
    return to == KSSTATE_PAUSE && from == KSSTATE_ACQUIRE ? g_device.refuseState : STATUS_SUCCESS;
}

// Render: everything at the leading edge goes to the device; with
// holdFrames each frame keeps a clone until the test releases it.
NTSTATUS RenderProcess(PKSPIN pin)
{
    ++g_device.processCalls;
    g_device.processIrql = KeGetCurrentIrql();
    // Locked leading edge of the queue; null means no frame is waiting.
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    while (leading != nullptr) {
        const ULONG bytes = leading->OffsetIn.Remaining;
        g_device.played.insert(g_device.played.end(), leading->OffsetIn.Data, leading->OffsetIn.Data + bytes);
        if (g_device.holdFrames) {
            PKSSTREAM_POINTER clone = nullptr;
            // The clone, made with no context, holds the frame so it does not complete when the
            // leading edge moves on. If cloning fails, the loop ends and the edge is unlocked
            // below.
            if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
                break;
        }
        // Consuming all remaining input moves the edge to the next frame. STATUS_DEVICE_NOT_READY
        // means the queue ran out, and the pointer is then left as it is, without an unlock.
        if (KsStreamPointerAdvanceOffsets(leading, bytes, 0, FALSE) == STATUS_DEVICE_NOT_READY)
            return STATUS_SUCCESS;
    }
    // Only reached after a failed clone broke the loop with the edge still locked.
    if (leading != nullptr)
        KsStreamPointerUnlock(leading, FALSE);
    return STATUS_SUCCESS;
}

// Capture: fills each frame with a running byte count.
NTSTATUS CaptureProcess(PKSPIN pin)
{
    ++g_device.processCalls;
    g_device.processIrql = KeGetCurrentIrql();
    for (PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
         leading != nullptr;) {
        // Only half of each frame is written. A 64-byte frame gets 32 bytes, and the counter
        // carries on into the next frame.
        const ULONG bytes = leading->OffsetOut.Remaining / 2; // half of each frame
        for (ULONG i = 0; i < bytes; ++i)
            leading->OffsetOut.Data[i] = static_cast<BYTE>(g_device.captureByte++);
        // Marks the header so the client can see a flag the pin set; the capture test checks it on
        // the second frame.
        leading->StreamHeader->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
        // Ejecting after `bytes` of output ends the frame there, so the client gets only what was
        // written (32 of 64).
        if (KsStreamPointerAdvanceOffsets(leading, 0, bytes, TRUE) == STATUS_DEVICE_NOT_READY)
            break;
    }
    return STATUS_SUCCESS;
}

// MIDI from the host: each frame holds one raw event.
NTSTATUS MidiOutProcess(PKSPIN pin)
{
    for (PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
         leading != nullptr;) {
        // Copied out so the parser gets a vector holding exactly the frame's remaining bytes.
        const std::vector<BYTE> frame(leading->OffsetIn.Data, leading->OffsetIn.Data + leading->OffsetIn.Remaining);
        for (auto& event : velmora::test::ParseMidiFrame(frame))
            g_device.midiReceived.push_back(std::move(event));
        // Moves past the whole frame. STATUS_DEVICE_NOT_READY means no further frame is queued.
        if (KsStreamPointerAdvance(leading) == STATUS_DEVICE_NOT_READY)
            break;
    }
    return STATUS_SUCCESS;
}

// MIDI to the host: the bytes the device has go into the next frame as one event.
NTSTATUS MidiInProcess(PKSPIN pin)
{
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    // With no frame, or nothing to send, the frame stays queued for a later KsPinAttemptProcessing
    // call. The edge is unlocked so that call can lock it again.
    if (leading == nullptr || g_device.midiToSend.empty()) {
        if (leading != nullptr)
            KsStreamPointerUnlock(leading, FALSE);
        return STATUS_SUCCESS;
    }
    // Time delta 0; the test's parser reads the event back from the completed frame.
    const std::vector<BYTE> frame = velmora::test::MidiFrame(0, g_device.midiToSend);
    g_device.midiToSend.clear();
    // The event goes to the start of the frame; the MIDI test records into 64-byte frames.
    std::memcpy(leading->OffsetOut.Data, frame.data(), frame.size());
    // Ejecting after exactly the event's size reports that length to the host and completes the
    // frame.
    KsStreamPointerAdvanceOffsets(leading, 0, static_cast<ULONG>(frame.size()), TRUE);
    return STATUS_SUCCESS;
}

// The test's intersection: 16-bit stereo at the caller's highest rate.
NTSTATUS Intersect(PVOID context, PIRP irp, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE ownRange, ULONG size,
                   PVOID data, PULONG dataSize)
{
    // The context has to be the filter the request came through; any other context is refused.
    if (context != KsGetFilterFromIrp(irp))
        return STATUS_INVALID_PARAMETER;
    // A caller range shorter than KSDATARANGE_AUDIO lacks the sample-rate fields read below.
    if (callerRange->FormatSize < sizeof(KSDATARANGE_AUDIO))
        return STATUS_NO_MATCH;
    const auto* caller = reinterpret_cast<const KSDATARANGE_AUDIO*>(callerRange);
    const auto* own = reinterpret_cast<const KSDATARANGE_AUDIO*>(ownRange);
    // The overlap is [max of minimums, min of maximums]. For caller 8000..44100 against own
    // 44100..48000: rate = 44100 and the lower bound is 44100, so it matches. For caller
    // 96000..192000: rate 48000 < 96000, so no match.
    const ULONG rate = std::min(caller->MaximumSampleFrequency, own->MaximumSampleFrequency);
    if (rate < std::max(caller->MinimumSampleFrequency, own->MinimumSampleFrequency))
        return STATUS_NO_MATCH;
    *dataSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
    // A zero-sized buffer is a size query: dataSize is already set and the caller can retry with
    // that much room.
    if (size == 0)
        return STATUS_BUFFER_OVERFLOW;
    if (size < *dataSize)
        return STATUS_BUFFER_TOO_SMALL;
    KSDATAFORMAT_WAVEFORMATEX format{};
    // Copying the pin's own range header carries over its major format, subformat and specifier.
    format.DataFormat = own->DataRange;
    format.DataFormat.FormatSize = *dataSize;
    // Two channels of 16 bits give a block align of 4, so the average bytes per second is rate ×
    // 4, e.g. 44100 × 4 = 176400.
    format.WaveFormatEx = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    std::memcpy(data, &format, *dataSize);
    return STATUS_SUCCESS;
}

NTSTATUS GetPinId(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    PKSPIN pin = KsGetPinFromIrp(irp);
    // True only when the pin found from the request belongs to the filter found from that same
    // request.
    g_device.pinFromIrpMatched = pin != nullptr && KsGetFilterFromIrp(irp) == KsPinGetParentFilter(pin);
    std::memcpy(data, &pin->Id, sizeof(ULONG));
    return STATUS_SUCCESS;
}

// Up to 2 channels, 16 to 32 bits, 44100 to 48000 Hz; the intersection picks from this range and
// SetFormat narrows it to 16 bits.
const KSDATARANGE_AUDIO kRange = {
    {sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
     KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
    2, 16, 32, 44100, 48000,
};
const PKSDATARANGE kRanges[] = {const_cast<PKSDATARANGE>(&kRange.DataRange)};
const KSDATARANGE_MUSIC kMusicRange = {
    {sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI, KSDATAFORMAT_SPECIFIER_NONE},
    {}, 0, 0, 0xFFFF,
};
const PKSDATARANGE kMusicRanges[] = {const_cast<PKSDATARANGE>(&kMusicRange.DataRange)};
// The MIDI pins register only a process callback, so creating, closing or stepping them leaves the
// create, close, format and state counters alone.
const KSPIN_DISPATCH kMidiOutDispatch = {nullptr, nullptr, &MidiOutProcess, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr};
const KSPIN_DISPATCH kMidiInDispatch = {nullptr, nullptr, &MidiInProcess, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr};
// Item 1 needs a plain KSPROPERTY in and at least 4 bytes out, enough for the ULONG pin id
// GetPinId writes.
const KSPROPERTY_ITEM kPinItems[] = {{1, &GetPinId, sizeof(KSPROPERTY), 4, nullptr, nullptr, 0, nullptr, nullptr, 0}};
const KSPROPERTY_SET kPinSets[] = {{&kPinSet, 1, kPinItems, 0, nullptr}};
const KSAUTOMATION_TABLE kPinAutomation = {1, sizeof(KSPROPERTY_ITEM), kPinSets, 0, 0, nullptr, 0, 0, nullptr};
const KSPIN_DISPATCH kRenderDispatch = {&PinCreate, &PinClose, &RenderProcess, nullptr, &SetFormat, &SetState,
                                        nullptr, nullptr, nullptr, nullptr};
const KSPIN_DISPATCH kCaptureDispatch = {&PinCreate, &PinClose, &CaptureProcess, nullptr, &SetFormat, &SetState,
                                         nullptr, nullptr, nullptr, nullptr};
// Render processes only in Run and allows 1 instance. Capture is not started by arriving frames,
// processes at dispatch level and allows 2 instances. MidiIn is not started by arriving frames and
// runs only in Run. Only the audio pins have an intersection handler.
const KSPIN_DESCRIPTOR_EX kPins[] = {
    {&kRenderDispatch, &kPinAutomation,
     {0, nullptr, 0, nullptr, 1, kRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, nullptr, nullptr, {}},
     KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY, 1, 0, nullptr, &Intersect},
    {&kCaptureDispatch, nullptr,
     {0, nullptr, 0, nullptr, 1, kRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, nullptr, nullptr, {}},
     KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING | KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING, 2, 0, nullptr, &Intersect},
    {&kMidiOutDispatch, nullptr,
     {0, nullptr, 0, nullptr, 1, kMusicRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, nullptr, nullptr, {}},
     KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY, 1, 0, nullptr, nullptr},
    {&kMidiInDispatch, nullptr,
     {0, nullptr, 0, nullptr, 1, kMusicRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, nullptr, nullptr, {}},
     KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY, 1, 0, nullptr, nullptr},
};
const GUID kCategories[] = {kAudioCategory};
// Four pin descriptors, one category and no nodes; kReference is the reference GUID.
const KSFILTER_DESCRIPTOR kFilter = {
    nullptr, nullptr, KSFILTER_DESCRIPTOR_VERSION, 0, &kReference, 4, sizeof(KSPIN_DESCRIPTOR_EX), kPins,
    1, kCategories, 0, sizeof(KSNODE_DESCRIPTOR), nullptr, 0, nullptr, nullptr,
};
const KSFILTER_DESCRIPTOR* const kFilters[] = {&kFilter};
// One filter descriptor, so the device has one filter factory.
const KSDEVICE_DESCRIPTOR kDevice = {nullptr, 1, kFilters, KSDEVICE_DESCRIPTOR_VERSION, 0};

// Driver entry handed to DriverHost; it registers kDevice with the framework.
NTSTATUS TestDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path)
{
    return KsInitializeDriver(driver, path, &kDevice);
}

std::vector<BYTE> Bytes(const void* data, size_t size)
{
    return std::vector<BYTE>(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
}

// A copy of the pin's own range with only the rates replaced, so type, subtype and specifier
// always match and only the rates decide.
std::vector<BYTE> ClientRange(ULONG minimumRate, ULONG maximumRate)
{
    KSDATARANGE_AUDIO range = kRange;
    range.MinimumSampleFrequency = minimumRate;
    range.MaximumSampleFrequency = maximumRate;
    return Bytes(&range, sizeof range);
}

class KsPinTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Virtual time makes RunFor, RunUntilIdle and the reference clock check deterministic.
        platform::UseVirtualTime();
        g_device = Device{};
        host_ = std::make_unique<kernel::DriverHost>(&TestDriverEntry);
        pdo_ = kernel::CreatePhysicalDevice();
        device_ = host_->AddDevice(pdo_);
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
        // Every client in a test opens this same first interface path of the device's one factory.
        path_ = kernel::DeviceInterfacePaths(KsDeviceGetFirstChildFilterFactory(device_)).at(0);
    }
    void TearDown() override
    {
        // The host goes first so the pins, filters and device are gone before the physical device
        // is deleted. The final RunUntilIdle drains any work still queued.
        host_.reset();
        kernel::DeletePhysicalDevice(pdo_);
        platform::RunUntilIdle();
    }

    // A client with a pin made from the negotiated format.
    std::unique_ptr<KsStackClient> Connected(ULONG pinId)
    {
        auto client = std::make_unique<KsStackClient>(path_);
        EXPECT_TRUE(client->IsOpen());
        DWORD error = 0;
        // Against the pin's 44100..48000 this yields 48000 Hz, the lower of the two maximums.
        const auto format = client->Intersect(pinId, {ClientRange(8000, 48000)}, error);
        EXPECT_EQ(error, ERROR_SUCCESS);
        EXPECT_TRUE(client->Connect(pinId, format, error));
        return client;
    }

    std::unique_ptr<kernel::DriverHost> host_;
    PDEVICE_OBJECT pdo_ = nullptr;
    PKSDEVICE device_ = nullptr;
    std::string path_;
};

TEST_F(KsPinTest, TheClientReadsThePinsRangesAndNegotiatesAFormatThroughTheIntersection)
{
    KsStackClient client(path_);
    ASSERT_TRUE(client.IsOpen());
    const auto ranges = client.DataRanges(kRender);
    ASSERT_EQ(ranges.size(), 1u);
    // The range comes back byte for byte as declared in kRange.
    EXPECT_EQ(ranges[0], Bytes(&kRange, sizeof kRange));

    DWORD error = 0;
    // A range the handler cannot serve, then one it can: the first that works wins.
    const auto format = client.Intersect(kRender, {ClientRange(96000, 192000), ClientRange(8000, 44100)}, error);
    ASSERT_EQ(error, ERROR_SUCCESS);
    ASSERT_EQ(format.size(), sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX));
    KSDATAFORMAT_WAVEFORMATEX answer;
    std::memcpy(&answer, format.data(), format.size());
    // The first range fails, so the second decides: min(44100, 48000) = 44100.
    EXPECT_EQ(answer.WaveFormatEx.nSamplesPerSec, 44100u);
    EXPECT_EQ(answer.WaveFormatEx.nChannels, 2u);

    client.Intersect(kRender, {ClientRange(96000, 192000)}, error);
    EXPECT_EQ(error, 1169u); // ERROR_NO_MATCH
    KSDATARANGE music{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI,
                      KSDATAFORMAT_SPECIFIER_NONE};
    client.Intersect(kRender, {Bytes(&music, sizeof music)}, error);
    EXPECT_EQ(error, 1169u); // no range of the pin matches: the handler is not asked

    // A list whose sizes lie is refused before any handler reads it.
    std::vector<BYTE> bad(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + 8);
    const KSP_PIN pin{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, kRender, 0};
    std::memcpy(bad.data(), &pin, sizeof pin);
    // The header claims one range in 8 bytes of data, smaller than any KSDATARANGE.
    const KSMULTIPLE_ITEM lying{sizeof(KSMULTIPLE_ITEM) + 8, 1};
    std::memcpy(bad.data() + sizeof pin, &lying, sizeof lying);
    BYTE out[128];
    DWORD returned = 0;
    EXPECT_EQ(client.Property(false, bad.data(), static_cast<DWORD>(bad.size()), out, sizeof out, returned), 1784u);
    // Pin 7 is past the four descriptors.
    const KSP_PIN noSuchPin{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, 7, 0};
    EXPECT_EQ(client.Property(false, &noSuchPin, sizeof noSuchPin, out, sizeof out, returned), ERROR_INVALID_PARAMETER);
}

TEST_F(KsPinTest, PinsAreMadeOnlyForTheirRangesAndInstancesAndWalkEveryStateOnTheWay)
{
    KsStackClient client(path_);
    DWORD error = 0;
    KSDATAFORMAT_WAVEFORMATEX format{};
    format.DataFormat = kRange.DataRange;
    format.DataFormat.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
    // 48000 Hz stereo 16-bit: 48000 × 4 = 192000 bytes per second, block align 4.
    format.WaveFormatEx = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    std::vector<BYTE> bytes = Bytes(&format, format.DataFormat.FormatSize);

    // Pin 5 does not exist.
    EXPECT_FALSE(client.Connect(5, bytes, error));
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    format.WaveFormatEx.wBitsPerSample = 24; // the driver's SetDataFormat refuses it
    EXPECT_FALSE(client.Connect(kRender, Bytes(&format, format.DataFormat.FormatSize), error));
    EXPECT_EQ(error, 1169u);
    EXPECT_EQ(g_device.pinCreates, 0);
    // SetFormat ran for the 24-bit attempt with no old format, since the pin was still being
    // created.
    EXPECT_TRUE(g_device.firstFormatHadNoOld);

    ASSERT_TRUE(client.Connect(kRender, bytes, error));
    EXPECT_TRUE(g_device.parentMatched); // the pin joins its filter only once Create succeeded
    KsStackClient second(path_);
    ASSERT_TRUE(second.IsOpen());
    // The second client opens its own filter, so it gets that filter's single render instance.
    EXPECT_TRUE(second.Connect(kRender, bytes, error)); // one instance per filter
    KSPIN_CONNECT connect{};
    // A zeroed KSPIN_CONNECT asks for pin 0 on the first client's filter, whose one render
    // instance is already taken.
    EXPECT_EQ(kernel::CreatePin(client.FilterRef(), connect,
                                reinterpret_cast<const KSDATAFORMAT*>(bytes.data()), error),
              nullptr);
    EXPECT_EQ(error, 1450u);

    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    ASSERT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
    // Going up from Stop to Run and back each passes through Acquire and Pause, one step at a
    // time.
    const std::vector<std::pair<KSSTATE, KSSTATE>> walk = {
        {KSSTATE_STOP, KSSTATE_ACQUIRE}, {KSSTATE_ACQUIRE, KSSTATE_PAUSE}, {KSSTATE_PAUSE, KSSTATE_RUN},
        {KSSTATE_RUN, KSSTATE_PAUSE},    {KSSTATE_PAUSE, KSSTATE_ACQUIRE}, {KSSTATE_ACQUIRE, KSSTATE_STOP},
    };
    EXPECT_EQ(g_device.transitions, walk);

    // A refused step ends the walk where it was refused.
    g_device.transitions.clear();
    g_device.refuseState = STATUS_INSUFFICIENT_RESOURCES;
    // Refused at Acquire to Pause, so the pin stays in Acquire, as the state property then shows.
    EXPECT_EQ(client.SetState(KSSTATE_RUN), 1450u);
    KSSTATE state = KSSTATE_RUN;
    const KSPROPERTY get{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET};
    DWORD returned = 0;
    ASSERT_EQ(client.Property(true, &get, sizeof get, &state, sizeof state, returned), ERROR_SUCCESS);
    EXPECT_EQ(state, KSSTATE_ACQUIRE);

    // The pin's own automation sees its pin through the request.
    const KSPROPERTY id{kPinSet, 1, KSPROPERTY_TYPE_GET};
    // Seeded with an id no pin has, so a reply that left the value untouched would fail the check.
    ULONG pinId = 9;
    ASSERT_EQ(client.Property(true, &id, sizeof id, &pinId, sizeof pinId, returned), ERROR_SUCCESS);
    EXPECT_EQ(pinId, kRender);
    EXPECT_TRUE(g_device.pinFromIrpMatched);

    // Closing steps the pin down to Stop and runs its Close.
    g_device.transitions.clear();
    client.ClosePin();
    // From Acquire, only one step down is left.
    EXPECT_EQ(g_device.transitions, (std::vector<std::pair<KSSTATE, KSSTATE>>{{KSSTATE_ACQUIRE, KSSTATE_STOP}}));
    EXPECT_EQ(g_device.pinCloses, 1);
}

TEST_F(KsPinTest, RenderFramesReachTheDeviceInOrderAndCompleteWhenEveryPointerLeftThem)
{
    auto client = Connected(kRender);
    // 4000 bytes cut into 480-byte frames give 8 full frames and one of 160, hence 9 completions
    // below.
    std::vector<BYTE> signal(4000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<BYTE>(i * 7);
    // Frames queued before Run wait there: this pin processes only in Run.
    ASSERT_EQ(client->SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
    client->Play(signal, 480, 3);
    // While the pin is in Pause the queued frames wait, and no process call has run yet.
    EXPECT_EQ(g_device.processCalls, 0);
    ASSERT_EQ(client->SetState(KSSTATE_RUN), ERROR_SUCCESS);
    ASSERT_TRUE(client->WaitAllDone());
    EXPECT_EQ(g_device.played, signal);
    const auto completed = client->TakeCompleted();
    ASSERT_EQ(completed.size(), 9u);
    for (const auto& frame : completed)
        EXPECT_EQ(frame.status, STATUS_SUCCESS);

    // Held by clones, frames complete as the clones go, with the status set on them.
    g_device.holdFrames = true;
    client->Play(std::vector<BYTE>(960, 1), 480, 2);
    platform::RunUntilIdle();
    // Both frames are held by clones, so neither has completed yet.
    EXPECT_EQ(client->InFlight(), 2u);
    PKSPIN pin = KsFilterGetFirstChildPin(KsFilterFactoryGetFirstChildFilter(KsDeviceGetFirstChildFilterFactory(device_)),
                                          kRender);
    // Clones are walked from the first; the second clone sits on the later frame, and there is no
    // third.
    PKSSTREAM_POINTER first = KsPinGetFirstCloneStreamPointer(pin);
    ASSERT_NE(first, nullptr);
    PKSSTREAM_POINTER second = KsStreamPointerGetNextClone(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(KsStreamPointerGetNextClone(second), nullptr);
    // The status set on the clone becomes its frame's completion status once the clone is deleted.
    KsStreamPointerSetStatusCode(second, STATUS_DEVICE_NOT_CONNECTED);
    KsStreamPointerDelete(second);
    auto done = client->TakeCompleted();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, STATUS_DEVICE_NOT_CONNECTED);
    // Deleting the last clone on the first frame completes it with the default success status.
    KsStreamPointerDelete(first);
    done = client->TakeCompleted();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, STATUS_SUCCESS);
}

TEST_F(KsPinTest, StoppingCancelsTheFramesStillQueued)
{
    auto client = Connected(kRender);
    ASSERT_EQ(client->SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
    client->Play(std::vector<BYTE>(1440, 3), 480, 3);
    // Stopping from Pause cancels all three queued frames; process never ran, so nothing was
    // played.
    ASSERT_EQ(client->SetState(KSSTATE_STOP), ERROR_SUCCESS);
    const auto completed = client->TakeCompleted();
    ASSERT_EQ(completed.size(), 3u);
    for (const auto& frame : completed)
        EXPECT_EQ(frame.status, STATUS_CANCELLED);
    EXPECT_TRUE(g_device.played.empty());
    KSSTREAM_HEADER header{};
    // A frame submitted to the stopped pin is refused.
    EXPECT_EQ(client->Submit(std::vector<BYTE>(16), header), STATUS_INVALID_DEVICE_STATE);
}

TEST_F(KsPinTest, ACapturePinProcessesWhenAskedAtDispatchLevelAndReportsWhatItWrote)
{
    auto client = Connected(kCapture);
    ASSERT_EQ(client->SetState(KSSTATE_RUN), ERROR_SUCCESS);
    // Two 64-byte capture frames are queued; the pin's flags keep their arrival from starting
    // processing.
    client->Record(2, 64, 2);
    platform::RunUntilIdle();
    EXPECT_EQ(g_device.processCalls, 0); // frames do not start processing on this pin

    PKSPIN pin = KsFilterGetFirstChildPin(KsFilterFactoryGetFirstChildFilter(KsDeviceGetFirstChildFilterFactory(device_)),
                                          kCapture);
    KIRQL irql;
    // The processing request is made at DISPATCH_LEVEL, and the callback runs later, not inside
    // KsPinAttemptProcessing.
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    KsPinAttemptProcessing(pin, TRUE);
    KeLowerIrql(irql);
    EXPECT_EQ(g_device.processCalls, 0); // on a worker, not here
    ASSERT_TRUE(client->WaitAllDone());
    EXPECT_EQ(g_device.processCalls, 1);
    EXPECT_EQ(g_device.processIrql, DISPATCH_LEVEL);
    const auto completed = client->TakeCompleted();
    ASSERT_EQ(completed.size(), 2u);
    // Half of the 64-byte frame: 32 bytes holding counter values 0 to 31.
    EXPECT_EQ(completed[0].data.size(), 32u);
    EXPECT_EQ(completed[0].data[31], 31);
    // The second frame continues the count at 32.
    EXPECT_EQ(completed[1].data[0], 32);
    EXPECT_NE(completed[1].header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID, 0u);

    PIKSREFERENCECLOCK clock = nullptr;
    ASSERT_EQ(KsPinGetReferenceClockInterface(pin, &clock), STATUS_SUCCESS);
    // After 3 ms of virtual time the pin's clock reads the same as the interrupt time.
    platform::RunFor(std::chrono::milliseconds(3));
    EXPECT_EQ(clock->GetTime(), static_cast<LONGLONG>(KeQueryInterruptTime()));
    clock->Release();
}

TEST_F(KsPinTest, APinOpenWhenTheDeviceGoesIsClosedWithItsFramesAndFailsAfterwards)
{
    auto client = Connected(kRender);
    ASSERT_EQ(client->SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
    client->Play(std::vector<BYTE>(480, 5), 480, 1);
    // Removing the device while the pin is open in Pause closes the pin once and cancels its
    // queued frame.
    host_->Remove(device_);
    EXPECT_EQ(g_device.pinCloses, 1);
    const auto completed = client->TakeCompleted();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].status, STATUS_CANCELLED);
    EXPECT_EQ(client->SetState(KSSTATE_RUN), 1167u);
    client->Close();
    // Closing the client afterwards does not run the pin's Close a second time.
    EXPECT_EQ(g_device.pinCloses, 1);
}

TEST_F(KsPinTest, TheMidiClientStreamsRawEventsBothWays)
{
    KsStackClient client(path_);
    KSDATAFORMAT format{sizeof(KSDATAFORMAT), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI,
                        KSDATAFORMAT_SPECIFIER_NONE};
    DWORD error = 0;
    ASSERT_TRUE(client.Connect(kMidiOut, Bytes(&format, sizeof format), error));
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    KSSTREAM_HEADER header{};
    // A 5 ms delta and a three-byte note event; the parser recovers both delta and bytes in
    // MidiOutProcess.
    EXPECT_EQ(client.Submit(velmora::test::MidiFrame(5, {0x90, 0x3C, 0x40}), header), STATUS_PENDING);
    EXPECT_EQ(client.Submit(velmora::test::MidiFrame(0, {0xF8}), header), STATUS_PENDING);
    ASSERT_TRUE(client.WaitAllDone());
    ASSERT_EQ(g_device.midiReceived.size(), 2u);
    EXPECT_EQ(g_device.midiReceived[0].timeDeltaMs, 5u);
    EXPECT_EQ(g_device.midiReceived[0].bytes, (std::vector<BYTE>{0x90, 0x3C, 0x40}));
    EXPECT_EQ(g_device.midiReceived[1].bytes, (std::vector<BYTE>{0xF8}));

    // This client opens another filter, so the loop below searches the filters for the one that
    // holds a MidiIn pin.
    KsStackClient input(path_);
    ASSERT_TRUE(input.Connect(kMidiIn, Bytes(&format, sizeof format), error));
    ASSERT_EQ(input.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    input.Record(1, 64, 1);
    // Set after the frame is queued; MidiInProcess sends it only when processing is attempted.
    g_device.midiToSend = {0xB0, 0x07, 0x64};
    PKSPIN pin = nullptr;
    for (PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(KsDeviceGetFirstChildFilterFactory(device_));
         filter != nullptr && pin == nullptr; filter = KsFilterGetNextSiblingFilter(filter))
        pin = KsFilterGetFirstChildPin(filter, kMidiIn);
    ASSERT_NE(pin, nullptr);
    // MidiIn does not start processing when frames arrive, so the test asks for it directly.
    KsPinAttemptProcessing(pin, FALSE);
    ASSERT_TRUE(input.WaitAllDone());
    const auto frames = input.TakeCompleted();
    ASSERT_EQ(frames.size(), 1u);
    const auto events = velmora::test::ParseMidiFrame(frames[0].data);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes, (std::vector<BYTE>{0xB0, 0x07, 0x64}));
}

} // namespace ks_pin_test

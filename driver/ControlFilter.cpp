/*
 * Builds the control filter, a kernel-streaming filter with one topology-category pin whose
 * automation table carries four property sets (device control, direct buffer, class request, MIDI
 * direct buffer) and three event sets. Every property item goes through the Handle template, which
 * finds the ControlFilterInstance behind the request and calls a body. The body reads or writes
 * the caller's data part at fixed byte offsets and forwards to the device object, the audio hub,
 * or the instance's direct-buffer and MIDI direct clients, usually only once the device context
 * reports the device ready. The instance is attached to the filter when the filter is opened and
 * registers with the device context. It holds at most one notify event at a time, behind a queued
 * lock: RegisterNotifyEvent records it, SignalNotifyEvent sets it and ReleaseNotifyEvent drops it.
 */
#include "ControlFilter.h"

#include "AudioFilterFactory.h"
#include "DeviceContext.h"
#include "DeviceEvents.h"

#include <cstring>

namespace {

// Priority boost given to KeSetEvent when the notify event is signaled, so the waiting thread is
// scheduled promptly.
constexpr KPRIORITY kEventIncrement = 8;
// Written where no rate index applies: GetRateSelection uses it for an empty answer and for an
// idle device whose rate cannot be inferred.
constexpr ULONG kNoIndex = 0xFFFFFFFF;

// --- The instance behind a request ---------------------------------------------------------

using Body = NTSTATUS (*)(ControlFilterInstance& instance, PIRP irp, PKSPROPERTY property, PVOID data);

// For these property requests the output buffer length is the size of the caller's data part.
// Handle zeroes exactly this many bytes, the buffer-list and class-request bodies take it as their
// length, and the class-request get reports it as the bytes returned.
ULONG DataBytes(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

// The file object the request arrived on; the bodies record it as the owner of the direct client
// or of the notify event.
PFILE_OBJECT FileObjectOf(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->FileObject;
}

// Every item's handler: finds the caller's instance and runs the body. A GET
// answer starts zeroed, so bytes a body leaves untouched never carry stale
// memory to the caller; a body that reads what to answer from the caller's
// data part (`readsData`) answers every byte itself.
template <Body body, bool readsData = false>
NTSTATUS Handle(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    // The filter context may hold another ContextObject kind; a request reaching a filter without
    // a control instance is refused before any body runs.
    auto* instance = dynamic_cast<ControlFilterInstance*>(FilterContextOf(irp));
    if (instance == nullptr)
        return STATUS_INVALID_PARAMETER_1;
    // Only GET requests with a data part are zeroed; a SET's data part is the caller's input and
    // must reach the body unchanged.
    if (!readsData && (request->Flags & KSPROPERTY_TYPE_GET) != 0 && data != nullptr)
        std::memset(data, 0, DataBytes(irp));
    return body(*instance, irp, request, data);
}

// memcpy rather than a ULONG store, so the payload offsets need no alignment. Every offset used in
// this file lies inside the item's declared minimum data size.
void PutUlong(PVOID data, ULONG offset, ULONG value)
{
    std::memcpy(static_cast<BYTE*>(data) + offset, &value, sizeof value);
}

ULONG GetUlong(const void* data, ULONG offset)
{
    ULONG value;
    std::memcpy(&value, static_cast<const BYTE*>(data) + offset, sizeof value);
    return value;
}

// For items whose minimum property size is kIndexed, the caller's index is the first ULONG after
// the KSPROPERTY header. The kernel-streaming layer has already checked that the property part is
// long enough to hold it.
ULONG IndexOf(PKSPROPERTY property)
{
    return GetUlong(property, sizeof(KSPROPERTY));
}

// Returns the device even when it is not ready. Bodies that only read cached description data use
// this, while bodies that talk to the hardware use ReadyDevice.
UsbAudioDevice* DeviceOf(ControlFilterInstance& instance)
{
    return instance.Context() != nullptr ? instance.Context()->Device() : nullptr;
}

// The device object of a ready device, or null.
UsbAudioDevice* ReadyDevice(ControlFilterInstance& instance)
{
    DeviceContext* context = instance.Context();
    return context != nullptr && context->IsDeviceReady() ? context->Device() : nullptr;
}

// --- KSPROPSETID_DeviceControl -----------------------------------------------------------------

NTSTATUS GetInfo(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    // Needs both the device and the hub, because the channel layout comes from the hub's
    // configuration and the identity fields come from the device.
    UsbAudioDevice* device = DeviceOf(instance);
    if (device == nullptr || instance.Context()->Hub() == nullptr)
        return STATUS_UNSUCCESSFUL;
    AudioConfiguration configuration{};
    instance.Context()->Hub()->GetConfiguration(&configuration);
    // Fixed layout of the 344-byte answer: input count at 0, output count at 4, product id at 8,
    // the constant 1 at 12, then the device's info value at 16.
    PutUlong(data, 0, configuration.inputChannelCount);
    PutUlong(data, 4, configuration.outputChannelCount);
    PutUlong(data, 8, device->GetProductId());
    PutUlong(data, 12, 1);
    PutUlong(data, 16, device->GetInfoValueA());
    const char* name = device->GetProductNameA();
    if (name != nullptr) {
        // At most 31 bytes of the name are copied into the 32-byte field at 20..51. The answer was
        // zeroed by Handle, so the field always ends in at least one zero byte.
        const std::size_t length = strnlen(name, 31);
        std::memcpy(static_cast<BYTE*>(data) + 20, name, length);
    }
    // Up to 36 channel kinds per direction, 4 bytes each. Inputs fill 52..195 (52 + 36 * 4 = 196),
    // outputs fill 196..339, and the priming target sits at 340, ending at 344, the item's
    // minimum. Channels beyond 36 are left out, and a null kinds array leaves the fields zero.
    constexpr ULONG kKinds = 36;
    for (ULONG c = 0; c < configuration.inputChannelCount && c < kKinds && configuration.inputChannelKinds; ++c)
        PutUlong(data, 52 + 4 * c, configuration.inputChannelKinds[c]);
    for (ULONG c = 0; c < configuration.outputChannelCount && c < kKinds && configuration.outputChannelKinds; ++c)
        PutUlong(data, 196 + 4 * c, configuration.outputChannelKinds[c]);
    PutUlong(data, 340, device->GetPrimingTarget());
    return STATUS_SUCCESS;
}

NTSTATUS GetVersion(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // Five fixed words fill bytes 0..19 and four firmware words fill 20..35, which makes the
    // item's 36-byte minimum.
    const ULONG words[5] = {7, 0, 0, 3501, 0};
    std::memcpy(data, words, sizeof words);
    ULONG firmware[4] = {};
    device->GetFirmwareVersion(false, &firmware[0], &firmware[1], &firmware[2], &firmware[3]);
    std::memcpy(static_cast<BYTE*>(data) + 20, firmware, sizeof firmware);
    return STATUS_SUCCESS;
}

NTSTATUS SetClientFlag(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID)
{
    instance.DirectClient().SetFlag();
    return STATUS_SUCCESS;
}

NTSTATUS GetSampleRate(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = DeviceOf(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    PutUlong(data, 0, device->GetSampleRate());
    return STATUS_SUCCESS;
}

NTSTATUS SetSampleRate(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    // Setting a rate touches the hardware, so it needs the hub, the device and a ready state,
    // unlike GetSampleRate, which only needs the device object.
    DeviceContext* context = instance.Context();
    if (context == nullptr || context->Hub() == nullptr || context->Device() == nullptr || !context->IsDeviceReady())
        return STATUS_UNSUCCESSFUL;
    const ULONG rate = GetUlong(data, 0);
    AudioConfiguration configuration{};
    context->Hub()->GetConfiguration(&configuration);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // The rate must be one of the configuration's listed rates; the first matching index is the
    // one used. An unlisted rate leaves the status unsuccessful, yet the change event below is
    // still raised.
    for (ULONG i = 0; i < configuration.rateCount; ++i) {
        if (configuration.rates[i] != rate)
            continue;
        // The direct client hears of the asked rate whenever it is listed, even if the device then
        // refuses it or the switch lands elsewhere.
        instance.DirectClient().OnSampleRate(rate);
        if (context->Device()->IsRateSupported(rate)) {
            // The switch names the configuration the index belongs to.
            ULONG key = configuration.configurationId;
            // SetRateIndex returns the rate the hub ended up at. Only an exact match counts as
            // success, and only then are all clients told of the new rate.
            if (context->Hub()->SetRateIndex(&key, i) == rate) {
                context->BroadcastClientRate(rate);
                instance.DirectClient().OnOwnRate(rate);
                status = STATUS_SUCCESS;
            }
        }
        break;
    }
    // Raised on every path that passed the readiness check, success or not, so listeners re-read
    // the rate state either way.
    context->GenerateDeviceEvent(KSEVENTSETID_DeviceControl, KSEVENT_DEVICECONTROL_CHANGED);
    return status;
}

NTSTATUS GetBufferSize(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    PutUlong(data, 0, instance.DirectClient().GetBufferSize());
    return STATUS_SUCCESS;
}

NTSTATUS SetBufferSize(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    if (instance.Context() == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The direct client validates the size itself; its status goes back to the caller unchanged.
    return instance.DirectClient().SetBufferSize(GetUlong(data, 0));
}

NTSTATUS SetNotifyEvent(ControlFilterInstance& instance, PIRP irp, PKSPROPERTY, PVOID data)
{
    HANDLE handle;
    // The handle is read pointer-sized from offset 0; the item's 8-byte minimum covers a 64-bit
    // handle.
    std::memcpy(&handle, data, sizeof handle);
    return instance.RegisterNotifyEvent(handle, FileObjectOf(irp));
}

NTSTATUS SetNotifyRelease(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID)
{
    return instance.ReleaseNotifyEvent();
}

NTSTATUS GetStreaming(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    AudioHub* hub = instance.Context() != nullptr ? instance.Context()->Hub() : nullptr;
    if (hub == nullptr)
        return STATUS_UNSUCCESSFUL;
    // 1 while the hub has any active client, else 0.
    PutUlong(data, 0, hub->HasActiveClients() ? 1 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS GetClockStatus(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = DeviceOf(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    const ULONG status = device->PollClockStatus();
    // Only the two recognized clock states are passed on; any other reading is reported as 0.
    PutUlong(data, 0, status == kClockLocked || status == kClockOtherRate ? status : 0);
    return STATUS_SUCCESS;
}

NTSTATUS SetOption(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    USHORT on;
    USHORT value;
    std::memcpy(&on, data, sizeof on);
    std::memcpy(&value, static_cast<BYTE*>(data) + 2, sizeof value);
    // Two USHORTs, at 0 and 2. The first is normalized to 0 or 1 before it reaches the device.
    device->SetOption(on != 0 ? 1 : 0, value);
    return STATUS_SUCCESS;
}

NTSTATUS GetClockSource(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    ClockSourceSelection selection{};
    device->GetClockSourceSelection(&selection);
    // Ties the answer to the item's 12-byte minimum, so the copy can never outgrow the caller's
    // data part.
    static_assert(sizeof selection == 12);
    std::memcpy(data, &selection, sizeof selection);
    return STATUS_SUCCESS;
}

NTSTATUS SetClockSource(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    ClockSourceSelection selection{};
    device->GetClockSourceSelection(&selection);
    // The first word must equal the current selection's reserved field. Otherwise the request
    // succeeds without changing anything. The source to select is read from offset 8.
    if (GetUlong(data, 0) != selection.reserved)
        return STATUS_SUCCESS;
    return device->SelectClockSource(static_cast<LONG>(GetUlong(data, 8)));
}

NTSTATUS GetClockSourceEntry(ControlFilterInstance& instance, PIRP, PKSPROPERTY property, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    ClockSourceEntry entry{};
    // The entry is copied only on success; on failure the caller gets the zeroed answer along with
    // the device's status.
    const NTSTATUS status = device->GetClockSourceEntry(IndexOf(property), &entry);
    if (NT_SUCCESS(status))
        std::memcpy(data, &entry, sizeof entry);
    return status;
}

NTSTATUS GetRateSelection(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    AudioHub* hub = instance.Context() != nullptr ? instance.Context()->Hub() : nullptr;
    if (device == nullptr || hub == nullptr)
        return STATUS_UNSUCCESSFUL;
    AudioConfiguration configuration{};
    ULONG current = 0;
    // When the rates cannot be read consistently the answer is configuration 0, no rates, selected
    // 0 and active kNoIndex, and the request still succeeds.
    if (!ReadConsistentRates(*device, &configuration, &current)) {
        const ULONG empty[4] = {0, 0, 0, kNoIndex};
        std::memcpy(data, empty, sizeof empty);
        return STATUS_SUCCESS;
    }
    // Answer layout: configuration id at 0, rate count at 4, selected index at 8, active index at
    // 12.
    PutUlong(data, 0, configuration.configurationId);
    PutUlong(data, 4, configuration.rateCount);
    // The active index is the current one only while the hub streams. When idle it can still be
    // inferred if exactly one listed rate is supported: with rates {44100, 48000, 96000} and only
    // 48000 supported, active is 1. With two or more supported it stays kNoIndex.
    ULONG active = hub->HasActiveClients() ? current : kNoIndex;
    if (active == kNoIndex && configuration.rateCount > 1) {
        ULONG supported = 0;
        ULONG last = kNoIndex;
        for (ULONG i = 0; i < configuration.rateCount; ++i) {
            if (device->IsRateSupported(configuration.rates[i])) {
                ++supported;
                last = i;
            }
        }
        if (supported == 1)
            active = last;
    }
    PutUlong(data, 12, active);
    // Selected is the index of the globally current sample rate when that rate is listed and the
    // device supports it; otherwise it falls back to the index ReadConsistentRates reported.
    ULONG selected = current;
    const ULONG rate = CurrentSampleRate();
    for (ULONG i = 0; i < configuration.rateCount; ++i) {
        if (configuration.rates[i] == rate && device->IsRateSupported(rate)) {
            selected = i;
            break;
        }
    }
    PutUlong(data, 8, selected);
    return STATUS_SUCCESS;
}

NTSTATUS GetRateEntry(ControlFilterInstance& instance, PIRP, PKSPROPERTY property, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    AudioConfiguration configuration{};
    // The rate list is read from the device's configuration here, not the hub's. The index must be
    // below rateCount, and the 12-byte answer is configuration id, index and rate.
    device->GetConfiguration(&configuration);
    const ULONG index = IndexOf(property);
    if (index >= configuration.rateCount)
        return STATUS_UNSUCCESSFUL;
    PutUlong(data, 0, configuration.configurationId);
    PutUlong(data, 4, index);
    PutUlong(data, 8, configuration.rates[index]);
    return STATUS_SUCCESS;
}

NTSTATUS SetExt(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    return device != nullptr ? device->SetExtValue(GetUlong(data, 0)) : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetExtFlagA(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    // Without a ready device the answer is 0 rather than a failure; the same holds for GetExtFlagB
    // and GetExtValue.
    PutUlong(data, 0, device != nullptr && device->GetExtFlagA() != 0 ? 1 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS GetExtFlagB(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    PutUlong(data, 0, device != nullptr && device->GetExtFlagB() != 0 ? 1 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS GetExtBlock(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    return device != nullptr ? device->GetExtBlock(data) : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetExtValue(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    ULONG value = 0;
    if (UsbAudioDevice* device = ReadyDevice(instance))
        device->GetExtValue(&value);
    PutUlong(data, 0, value);
    return STATUS_SUCCESS;
}

// The mixer window travels as {first row, row count, first column, column
// count, 64 x 64 gains}; the device object keeps its own field order.
constexpr ULONG kGainsOffset = 16;

// Allocates a zeroed payload and copies only the four window words; the gains start zero, for the
// caller to fill or for the device to fill around the window. Returns null when allocation fails,
// and the caller must free the payload with DeleteZeroed.
MixerGainsPayload* ReadMixerWindow(const void* data)
{
    auto* payload = NewZeroed<MixerGainsPayload>();
    if (payload != nullptr) {
        payload->firstRow = GetUlong(data, 0);
        payload->rowCount = GetUlong(data, 4);
        payload->firstColumn = GetUlong(data, 8);
        payload->columnCount = GetUlong(data, 12);
    }
    return payload;
}

NTSTATUS GetMixerGains(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    MixerGainsPayload* payload = ReadMixerWindow(data);
    if (payload == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The matrix is copied back even when the device reports failure; the caller gets the device's
    // status alongside whatever the payload holds.
    const NTSTATUS status = device->GetMixerGains(payload);
    // The window stays as the caller sent it; the matrix carries the
    // window's gains and zeros around them (the payload started zeroed).
    std::memcpy(static_cast<BYTE*>(data) + kGainsOffset, payload->gains, sizeof payload->gains);
    DeleteZeroed(payload);
    return status;
}

NTSTATUS SetMixerGains(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    MixerGainsPayload* payload = ReadMixerWindow(data);
    if (payload == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // A set takes the whole 64 x 64 matrix from the caller; the device reads the part inside the
    // window.
    std::memcpy(payload->gains, static_cast<const BYTE*>(data) + kGainsOffset, sizeof payload->gains);
    const NTSTATUS status = device->SetMixerGains(payload);
    DeleteZeroed(payload);
    return status;
}

NTSTATUS GetPeaks(ControlFilterInstance& instance, PVOID data, bool second)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The array starts zeroed and is copied out whatever the read returns, so meters the device
    // left untouched read as 0.
    ULONG peaks[kPeakMeters] = {};
    const NTSTATUS status = second ? device->ReadPeaks2(peaks) : device->ReadPeaks1(peaks);
    std::memcpy(data, peaks, sizeof peaks);
    return status;
}

NTSTATUS GetPeaks1(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    return GetPeaks(instance, data, false);
}

NTSTATUS GetPeaks2(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    return GetPeaks(instance, data, true);
}

NTSTATUS GetMixerEnable(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    UCHAR enable = 0;
    const NTSTATUS status = device->GetMixerEnable(&enable);
    PutUlong(data, 0, enable != 0 ? 1 : 0);
    return status;
}

NTSTATUS SetMixerEnable(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    return device != nullptr ? device->SetMixerEnable(GetUlong(data, 0) != 0) : STATUS_UNSUCCESSFUL;
}

// --- KSPROPSETID_DirectBuffer -----------------------------------------------------------------

constexpr ULONG kClockSourcePayload = 580;
constexpr ULONG kClockSourceEntries = 12;
constexpr ULONG kClockSourceEntryBytes = 48;

NTSTATUS GetClockSources(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = DeviceOf(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    ClockSourceList list{};
    device->GetClockSources(&list);
    // The copy is limited to kMaximumClockSources entries of 48 bytes each after the count word.
    // The static_asserts pin the 580-byte minimum as 4 + 12 * 48.
    const ULONG count = list.count < kMaximumClockSources ? list.count : kMaximumClockSources;
    static_assert(sizeof(ClockSourceListEntry) == kClockSourceEntryBytes);
    static_assert(4 + kClockSourceEntries * kClockSourceEntryBytes == kClockSourcePayload);
    PutUlong(data, 0, list.count);
    std::memcpy(static_cast<BYTE*>(data) + 4, list.entries, count * kClockSourceEntryBytes);
    return STATUS_SUCCESS;
}

NTSTATUS SetClockSources(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = DeviceOf(instance);
    // Here the source index is read from offset 4, and only the device object is needed, not a
    // ready device.
    return device != nullptr ? device->SelectClockSource(static_cast<LONG>(GetUlong(data, 4))) : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetActive(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    PutUlong(data, 0, instance.DirectClient().IsStreaming() ? 1 : 0);
    return STATUS_SUCCESS;
}

// Gates most direct-buffer and MIDI bodies: the device context must exist and report the device
// ready.
bool Ready(ControlFilterInstance& instance)
{
    return instance.Context() != nullptr && instance.Context()->IsDeviceReady();
}

NTSTATUS SetInputBuffers(ControlFilterInstance& instance, PIRP irp, PKSPROPERTY, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    // Every buffer and event request first records the requesting file object as the direct
    // client's owner, then acts.
    instance.DirectClient().SetOwner(FileObjectOf(irp));
    // The full data length is passed on; the client checks the list against the running build's
    // layout.
    return instance.DirectClient().LockInputBuffers(data, DataBytes(irp));
}

NTSTATUS SetOutputBuffers(ControlFilterInstance& instance, PIRP irp, PKSPROPERTY, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    instance.DirectClient().SetOwner(FileObjectOf(irp));
    return instance.DirectClient().LockOutputBuffers(data, DataBytes(irp));
}

NTSTATUS SetEvents(ControlFilterInstance& instance, PIRP irp, PKSPROPERTY, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    instance.DirectClient().SetOwner(FileObjectOf(irp));
    HANDLE handles[2];
    // Two pointer-sized handles from offset 0; the item's 16-byte minimum covers two 64-bit
    // handles.
    std::memcpy(handles, data, sizeof handles);
    return instance.DirectClient().SetEvents(handles[0], handles[1]);
}

NTSTATUS SetReleaseEvents(ControlFilterInstance& instance, PIRP irp, PKSPROPERTY, PVOID)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    instance.DirectClient().SetOwner(FileObjectOf(irp));
    return instance.DirectClient().ReleaseEvents();
}

NTSTATUS SetReleaseInput(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID)
{
    return Ready(instance) ? instance.DirectClient().ReleaseInputBuffers() : STATUS_UNSUCCESSFUL;
}

NTSTATUS SetReleaseOutput(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID)
{
    return Ready(instance) ? instance.DirectClient().ReleaseOutputBuffers() : STATUS_UNSUCCESSFUL;
}

NTSTATUS SetHalfDone(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    return Ready(instance) ? instance.DirectClient().HalfDone(GetUlong(data, 0)) : STATUS_UNSUCCESSFUL;
}

NTSTATUS SetStart(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID)
{
    return Ready(instance) ? instance.DirectClient().Start() : STATUS_UNSUCCESSFUL;
}

NTSTATUS SetStop(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID)
{
    return Ready(instance) ? instance.DirectClient().Stop() : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetStatus(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    PutUlong(data, 0, instance.DirectClient().TakeStatus());
    return STATUS_SUCCESS;
}

NTSTATUS GetWait(ControlFilterInstance& instance, PIRP irp, PKSPROPERTY, PVOID)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    // The answer carries no bytes; PendWait decides whether the request completes now or pends
    // until a wake.
    irp->IoStatus.Information = 0;
    return instance.DirectClient().PendWait(irp);
}

NTSTATUS SetWake(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    instance.DirectClient().Wake();
    return STATUS_SUCCESS;
}

NTSTATUS GetPosition(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    ULONGLONG words[2];
    // Two 64-bit position words, filling the item's 16-byte minimum.
    instance.DirectClient().GetPosition(&words[0], &words[1]);
    std::memcpy(data, words, sizeof words);
    return STATUS_SUCCESS;
}

constexpr ULONG kNameBytes = 128;

// The name field of a name item: zero-filled, then at most 32 characters.
void PutName(PVOID data, const WCHAR* name)
{
    // The field is 128 bytes (64 UTF-16 units), but at most 32 units are copied. A 40-character
    // name keeps its first 32 characters in bytes 0..63, with zeros after. A null name leaves the
    // field all zero.
    constexpr SIZE_T kNameUnits = 32;
    std::memset(data, 0, kNameBytes);
    if (name == nullptr)
        return;
    SIZE_T units = 0;
    while (units < kNameUnits && name[units] != 0)
        ++units;
    std::memcpy(data, name, units * sizeof(WCHAR));
}

NTSTATUS GetChannelName(ControlFilterInstance& instance, PKSPROPERTY property, PVOID data, bool input)
{
    UsbAudioDevice* device = DeviceOf(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    AudioConfiguration configuration{};
    device->GetConfiguration(&configuration);
    const ULONG count = input ? configuration.inputChannelCount : configuration.outputChannelCount;
    const ULONG* kinds = input ? configuration.inputChannelKinds : configuration.outputChannelKinds;
    const WCHAR* const* names = input ? configuration.inputChannelNames : configuration.outputChannelNames;
    const ULONG index = IndexOf(property);
    if (index >= count)
        return STATUS_UNSUCCESSFUL;
    // The group is the number of kind changes between neighbouring channels up to the index. Kinds
    // {A, A, B, B, A} at index 4 give group 2. It is written at 128, right after the name, which
    // makes the 132-byte answer.
    ULONG group = 0;
    // k never exceeds the index, which is below the channel count, so the kinds array is read only
    // within the channel list.
    for (ULONG k = 1; k <= index && kinds != nullptr; ++k)
        if (kinds[k] != kinds[k - 1])
            ++group;
    PutUlong(data, kNameBytes, group);
    PutName(data, names != nullptr ? names[index] : nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS GetInputChannelName(ControlFilterInstance& instance, PIRP, PKSPROPERTY property, PVOID data)
{
    return GetChannelName(instance, property, data, true);
}

NTSTATUS GetOutputChannelName(ControlFilterInstance& instance, PIRP, PKSPROPERTY property, PVOID data)
{
    return GetChannelName(instance, property, data, false);
}

NTSTATUS SetRateCheck(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    DeviceContext* context = instance.Context();
    UsbAudioDevice* device = DeviceOf(instance);
    if (device == nullptr || context->Hub() == nullptr)
        return STATUS_UNSUCCESSFUL;
    const ULONG rate = GetUlong(data, 0);
    // When this direct client is the hub's only active client and the device runs on its own
    // clock, any listed rate passes, because the client can switch to it. In every other case the
    // device must support the rate as it stands.
    if (context->Hub()->GetActiveClientCount() == 1 && instance.DirectClient().IsActive() &&
        !device->UsesExternalClock()) {
        AudioConfiguration configuration{};
        device->GetConfiguration(&configuration);
        for (ULONG i = 0; i < configuration.rateCount; ++i)
            if (configuration.rates[i] == rate)
                return STATUS_SUCCESS;
        return STATUS_UNSUCCESSFUL;
    }
    return device->IsRateSupported(rate) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetLatencies(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = DeviceOf(instance);
    // Without a device the request still succeeds, and the zeroed answer reports both latencies as
    // 0.
    if (device == nullptr)
        return STATUS_SUCCESS;
    // Those of the rate the device runs at: a rate asked for while it streams
    // is taken only once it idles.
    const ULONG running = RunningRate(*device);
    // The device's two latency values for the chosen rate and the direct client's buffer size, at
    // offsets 0 and 4.
    ULONG latencies[2] = {};
    device->GetLatencies(running != 0 ? running : CurrentSampleRate(), instance.DirectClient().GetBufferSize(),
                         &latencies[0], &latencies[1]);
    std::memcpy(data, latencies, sizeof latencies);
    return STATUS_SUCCESS;
}

NTSTATUS GetBufferSizes(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    UsbAudioDevice* device = ReadyDevice(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    AudioConfiguration configuration{};
    ULONG index = 0;
    // Inconsistent rates give a successful, all-zero answer.
    if (!ReadConsistentRates(*device, &configuration, &index))
        return STATUS_SUCCESS;
    // An out-of-range current index falls back to the first rate, so the granularity and minimum
    // are still computed for a real entry.
    if (index >= configuration.rateCount)
        index = 0;
    const ULONG granularity = device->GetBufferGranularity(index);
    // Answer layout: minimum frames at 0, maximum at 4, default at 8, granularity at 12.
    PutUlong(data, 0, MinimumDirectBufferFrames(configuration, index, granularity));
    PutUlong(data, 4, configuration.maximumBufferFrames);
    PutUlong(data, 8, DefaultBufferFrames());
    PutUlong(data, 12, granularity);
    return STATUS_SUCCESS;
}

// --- KSPROPSETID_ClassRequest ------------------------------------------------------------------

// A class request to an interface of the device, in the direction of the
// request: get reads from the device, set writes to it. The property part's
// request record goes to the device unchanged.
NTSTATUS TransferClassRequest(ControlFilterInstance& instance, PIRP irp, PKSPROPERTY property, PVOID data)
{
    if (property == nullptr || data == nullptr)
        return STATUS_INVALID_PARAMETER;
    ClassRequestProperty request;
    // The request record is copied from the property part, so it must fit inside the item's
    // minimum property size, which the kernel-streaming layer has already checked.
    static_assert(sizeof request <= kClassRequestPropertyBytes);
    std::memcpy(&request, property, sizeof request);
    // A property part without the expected marker is refused before the device is touched.
    if (request.marker != kClassRequestPropertyMarker)
        return STATUS_UNSUCCESSFUL;
    // The transfer never reaches past the caller's data part.
    if (request.request.length > DataBytes(irp))
        return STATUS_BUFFER_TOO_SMALL;
    UsbAudioDevice* device = DeviceOf(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // A set sends the caller's data part to the device; the get path below fills it from the
    // device.
    if ((property->Flags & KSPROPERTY_TYPE_GET) == 0)
        return device->ClassRequestSet(&request, data);
    // The whole data part goes back: what the device sent, zeros after it.
    irp->IoStatus.Information = DataBytes(irp);
    return device->ClassRequestGet(&request, data);
}

// --- KSPROPSETID_MidiDirectBuffer ----------------------------------------------------------

ULONGLONG GetPointerField(const void* data, ULONG offset)
{
    // Always a 64-bit field, whether the build is 32- or 64-bit, so the layout of the caller's
    // structure does not change with the build.
    ULONGLONG value;
    std::memcpy(&value, static_cast<const BYTE*>(data) + offset, sizeof value);
    return value;
}

NTSTATUS GetMidiInputCount(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    PutUlong(data, 0, instance.MidiClient().GetInputCount());
    return STATUS_SUCCESS;
}

NTSTATUS GetMidiOutputCount(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    PutUlong(data, 0, instance.MidiClient().GetOutputCount());
    return STATUS_SUCCESS;
}

NTSTATUS SetMidiEvent(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    HANDLE handle;
    std::memcpy(&handle, data, sizeof handle);
    return instance.MidiClient().SetEvent(handle);
}

NTSTATUS SetMidiReleaseEvent(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID)
{
    return instance.MidiClient().ReleaseEvent();
}

NTSTATUS SetMidiOpenInput(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    return Ready(instance) ? instance.MidiClient().OpenInput(GetUlong(data, 0)) : STATUS_UNSUCCESSFUL;
}

NTSTATUS SetMidiOpenOutput(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    return Ready(instance) ? instance.MidiClient().OpenOutput(GetUlong(data, 0)) : STATUS_UNSUCCESSFUL;
}

NTSTATUS SetMidiCloseInput(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    return instance.MidiClient().CloseInput(GetUlong(data, 0));
}

NTSTATUS SetMidiCloseOutput(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    return instance.MidiClient().CloseOutput(GetUlong(data, 0));
}

NTSTATUS SetMidiCloseAll(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID)
{
    return instance.MidiClient().CloseAll();
}

template <ULONG (MidiDirectClient::*mask)()>
NTSTATUS GetMidiMask(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    // Calls the selected mask getter through the member pointer; the three mask items are
    // instances of this one template.
    PutUlong(data, 0, (instance.MidiClient().*mask)());
    return STATUS_SUCCESS;
}

// The property part: +24 port, +32 the caller's buffer (8 bytes), +40 its length.
NTSTATUS GetMidiRead(ControlFilterInstance& instance, PIRP irp, PKSPROPERTY property, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    // The read result goes into the data part as a MidiDirectReadResult; the request itself is
    // passed along so the client can set the bytes it returns.
    return instance.MidiClient().Read(GetUlong(property, 24), GetPointerField(property, 32), GetUlong(property, 40),
                                      irp, static_cast<MidiDirectReadResult*>(data));
}

// The data part: +0 port, +8 the caller's bytes (8 bytes), +16 their length.
NTSTATUS SetMidiWrite(ControlFilterInstance& instance, PIRP, PKSPROPERTY, PVOID data)
{
    if (!Ready(instance))
        return STATUS_UNSUCCESSFUL;
    return instance.MidiClient().Write(GetUlong(data, 0), GetPointerField(data, 8), GetUlong(data, 16));
}

NTSTATUS GetMidiPortName(ControlFilterInstance& instance, PKSPROPERTY property, PVOID data, bool input)
{
    UsbAudioDevice* device = DeviceOf(instance);
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    MidiConfiguration configuration{};
    device->GetMidiConfiguration(&configuration);
    // Maps the caller's index to a position in the configuration's port lists; kNoPort means no
    // such port and the request fails.
    const ULONG list = MidiDirectClient::DirectPortIndex(configuration, input, true, IndexOf(property));
    if (list == MidiDirectClient::kNoPort)
        return STATUS_UNSUCCESSFUL;
    const LONG* numbers = input ? configuration.inputPortNumbers : configuration.outputPortNumbers;
    const WCHAR* const* names = input ? configuration.inputPortNames : configuration.outputPortNames;
    // The port number goes at 128, right after the 128-byte name field, making the 132-byte
    // answer, the same shape as the channel-name items.
    PutUlong(data, kNameBytes, static_cast<ULONG>(numbers[list]));
    PutName(data, names != nullptr ? names[list] : nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS GetMidiInputPortName(ControlFilterInstance& instance, PIRP, PKSPROPERTY property, PVOID data)
{
    return GetMidiPortName(instance, property, data, true);
}

NTSTATUS GetMidiOutputPortName(ControlFilterInstance& instance, PIRP, PKSPROPERTY property, PVOID data)
{
    return GetMidiPortName(instance, property, data, false);
}

// Answers both get and set with failure without going through Handle, so the caller's data part is
// left as it came.
NTSTATUS Reserved(PIRP, PKSIDENTIFIER, PVOID)
{
    return STATUS_UNSUCCESSFUL;
}

// --- Tables -----------------------------------------------------------------------------------------

constexpr ULONG kProperty = sizeof(KSPROPERTY);
// The KSPROPERTY header plus two ULONGs; IndexOf reads the first of them.
constexpr ULONG kIndexed = sizeof(KSPROPERTY) + 2 * sizeof(ULONG);

// Builds an item with only the id, the handlers and the minimum sizes; the remaining fields are
// zero, so no values, relations or support handler.
constexpr KSPROPERTY_ITEM Item(ULONG id, PFNKSHANDLER get, PFNKSHANDLER set, ULONG minData, ULONG minProperty = kProperty)
{
    return KSPROPERTY_ITEM{id, get, minProperty, minData, set, nullptr, 0, nullptr, nullptr, 0};
}

const KSPROPERTY_ITEM kDeviceControlItems[] = {
    Item(KSPROPERTY_DEVICECONTROL_INFO, &Handle<GetInfo>, nullptr, 344),
    Item(KSPROPERTY_DEVICECONTROL_VERSION, &Handle<GetVersion>, nullptr, 36),
    Item(KSPROPERTY_DEVICECONTROL_CLIENT_FLAG, nullptr, &Handle<SetClientFlag>, 4),
    Item(KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, &Handle<GetSampleRate>, &Handle<SetSampleRate>, 4),
    Item(KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, &Handle<GetBufferSize>, &Handle<SetBufferSize>, 4),
    Item(KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT, nullptr, &Handle<SetNotifyEvent>, 8),
    Item(KSPROPERTY_DEVICECONTROL_NOTIFY_RELEASE, nullptr, &Handle<SetNotifyRelease>, 4),
    Item(KSPROPERTY_DEVICECONTROL_STREAMING, &Handle<GetStreaming>, nullptr, 4),
    Item(KSPROPERTY_DEVICECONTROL_CLOCK_STATUS, &Handle<GetClockStatus>, nullptr, 4),
    Item(KSPROPERTY_DEVICECONTROL_OPTION, nullptr, &Handle<SetOption>, 4),
    Item(KSPROPERTY_DEVICECONTROL_CLOCK_SOURCE, &Handle<GetClockSource>, &Handle<SetClockSource>, 12),
    Item(KSPROPERTY_DEVICECONTROL_CLOCK_SOURCE_ENTRY, &Handle<GetClockSourceEntry>, nullptr, 16, kIndexed),
    Item(KSPROPERTY_DEVICECONTROL_RATE_SELECTION, &Handle<GetRateSelection>, nullptr, 16),
    Item(KSPROPERTY_DEVICECONTROL_RATE_ENTRY, &Handle<GetRateEntry>, nullptr, 12, kIndexed),
    Item(KSPROPERTY_DEVICECONTROL_EXT_SET, nullptr, &Handle<SetExt>, 4),
    Item(KSPROPERTY_DEVICECONTROL_EXT_FLAG_A, &Handle<GetExtFlagA>, nullptr, 4),
    Item(KSPROPERTY_DEVICECONTROL_EXT_FLAG_B, &Handle<GetExtFlagB>, nullptr, 4),
    Item(KSPROPERTY_DEVICECONTROL_EXT_BLOCK, &Handle<GetExtBlock>, nullptr, kExtBlockBytes),
    Item(KSPROPERTY_DEVICECONTROL_EXT_VALUE, &Handle<GetExtValue>, nullptr, 4),
    Item(KSPROPERTY_DEVICECONTROL_MIXER_GAINS, &Handle<GetMixerGains, true>, &Handle<SetMixerGains>,
         kGainsOffset + sizeof(MixerGainsPayload::gains)),
    Item(KSPROPERTY_DEVICECONTROL_PEAKS_1, &Handle<GetPeaks1>, nullptr, 4 * kPeakMeters),
    Item(KSPROPERTY_DEVICECONTROL_PEAKS_2, &Handle<GetPeaks2>, nullptr, 4 * kPeakMeters),
    Item(KSPROPERTY_DEVICECONTROL_MIXER_ENABLE, &Handle<GetMixerEnable>, &Handle<SetMixerEnable>, 4),
};
// Pins the table length to the count given for this set in kPropertySets.
static_assert(sizeof kDeviceControlItems / sizeof kDeviceControlItems[0] == 23);

// The buffer lists' minimum is the 32-bit layout's; the client refuses a
// shorter list of a 64-bit build itself.
constexpr ULONG kBufferListMinimum = 164;

const KSPROPERTY_ITEM kDirectBufferItems[] = {
    Item(KSPROPERTY_DIRECTBUFFER_CLOCK_SOURCES, &Handle<GetClockSources>, &Handle<SetClockSources>,
         kClockSourcePayload),
    Item(KSPROPERTY_DIRECTBUFFER_ACTIVE, &Handle<GetActive>, nullptr, 4),
    Item(KSPROPERTY_DIRECTBUFFER_RESERVED, &Reserved, &Reserved, 4),
    Item(KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS, nullptr, &Handle<SetInputBuffers>, kBufferListMinimum),
    Item(KSPROPERTY_DIRECTBUFFER_OUTPUT_BUFFERS, nullptr, &Handle<SetOutputBuffers>, kBufferListMinimum),
    Item(KSPROPERTY_DIRECTBUFFER_EVENTS, nullptr, &Handle<SetEvents>, 16),
    Item(KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS, nullptr, &Handle<SetReleaseEvents>, 4),
    Item(KSPROPERTY_DIRECTBUFFER_RELEASE_INPUT, nullptr, &Handle<SetReleaseInput>, 4),
    Item(KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT, nullptr, &Handle<SetReleaseOutput>, 4),
    Item(KSPROPERTY_DIRECTBUFFER_HALF_DONE, nullptr, &Handle<SetHalfDone>, 4),
    Item(KSPROPERTY_DIRECTBUFFER_START, nullptr, &Handle<SetStart>, 4),
    Item(KSPROPERTY_DIRECTBUFFER_STOP, nullptr, &Handle<SetStop>, 4),
    Item(KSPROPERTY_DIRECTBUFFER_STATUS, &Handle<GetStatus>, nullptr, 4),
    Item(KSPROPERTY_DIRECTBUFFER_WAIT, &Handle<GetWait>, nullptr, 24),
    Item(KSPROPERTY_DIRECTBUFFER_WAKE, nullptr, &Handle<SetWake>, 4),
    Item(KSPROPERTY_DIRECTBUFFER_POSITION, &Handle<GetPosition>, nullptr, 16),
    Item(KSPROPERTY_DIRECTBUFFER_INPUT_CHANNEL_NAME, &Handle<GetInputChannelName>, nullptr, 132, kIndexed),
    Item(KSPROPERTY_DIRECTBUFFER_OUTPUT_CHANNEL_NAME, &Handle<GetOutputChannelName>, nullptr, 132, kIndexed),
    Item(KSPROPERTY_DIRECTBUFFER_RATE_CHECK, nullptr, &Handle<SetRateCheck>, 4),
    Item(KSPROPERTY_DIRECTBUFFER_LATENCIES, &Handle<GetLatencies>, nullptr, 8),
    Item(KSPROPERTY_DIRECTBUFFER_BUFFER_SIZES, &Handle<GetBufferSizes>, nullptr, 16),
};
static_assert(sizeof kDirectBufferItems / sizeof kDirectBufferItems[0] == 21);

const KSPROPERTY_ITEM kClassRequestItems[] = {
    Item(KSPROPERTY_CLASSREQUEST_TRANSFER, &Handle<TransferClassRequest>, &Handle<TransferClassRequest>,
         kClassRequestDataBytes, kClassRequestPropertyBytes),
};

const KSPROPERTY_ITEM kMidiDirectItems[] = {
    Item(KSPROPERTY_MIDIDIRECT_INPUT_COUNT, &Handle<GetMidiInputCount>, nullptr, 4),
    Item(KSPROPERTY_MIDIDIRECT_OUTPUT_COUNT, &Handle<GetMidiOutputCount>, nullptr, 4),
    Item(KSPROPERTY_MIDIDIRECT_EVENT, nullptr, &Handle<SetMidiEvent>, 8),
    Item(KSPROPERTY_MIDIDIRECT_RELEASE_EVENT, nullptr, &Handle<SetMidiReleaseEvent>, 4),
    Item(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, nullptr, &Handle<SetMidiOpenInput>, 4),
    Item(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT, nullptr, &Handle<SetMidiOpenOutput>, 4),
    Item(KSPROPERTY_MIDIDIRECT_CLOSE_INPUT, nullptr, &Handle<SetMidiCloseInput>, 4),
    Item(KSPROPERTY_MIDIDIRECT_CLOSE_OUTPUT, nullptr, &Handle<SetMidiCloseOutput>, 4),
    Item(KSPROPERTY_MIDIDIRECT_CLOSE_ALL, nullptr, &Handle<SetMidiCloseAll>, 4),
    Item(KSPROPERTY_MIDIDIRECT_OPEN_INPUT_MASK, &Handle<GetMidiMask<&MidiDirectClient::GetOpenInputMask>>, nullptr, 4),
    Item(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT_MASK, &Handle<GetMidiMask<&MidiDirectClient::GetOpenOutputMask>>, nullptr,
         4),
    Item(KSPROPERTY_MIDIDIRECT_OUTPUT_STATE_MASK, &Handle<GetMidiMask<&MidiDirectClient::GetOutputStateMask>>,
         nullptr, 4),
    Item(KSPROPERTY_MIDIDIRECT_READ, &Handle<GetMidiRead>, nullptr, sizeof(MidiDirectReadResult),
         kMidiDirectReadPropertyBytes),
    Item(KSPROPERTY_MIDIDIRECT_WRITE, nullptr, &Handle<SetMidiWrite>, 24),
    Item(KSPROPERTY_MIDIDIRECT_INPUT_PORT_NAME, &Handle<GetMidiInputPortName>, nullptr, 132, kIndexed),
    Item(KSPROPERTY_MIDIDIRECT_OUTPUT_PORT_NAME, &Handle<GetMidiOutputPortName>, nullptr, 132, kIndexed),
};
static_assert(sizeof kMidiDirectItems / sizeof kMidiDirectItems[0] == 16);

// The item counts here must match the arrays, which the static_asserts after each table check (23,
// 21, 16; the class-request set has one).
const KSPROPERTY_SET kPropertySets[] = {
    {&KSPROPSETID_DeviceControl, 23, kDeviceControlItems, 0, nullptr},
    {&KSPROPSETID_DirectBuffer, 21, kDirectBufferItems, 0, nullptr},
    {&KSPROPSETID_ClassRequest, 1, kClassRequestItems, 0, nullptr},
    {&KSPROPSETID_MidiDirectBuffer, 16, kMidiDirectItems, 0, nullptr},
};

// The caller's KSEVENTDATA must hold at least its notification type and handle.
constexpr ULONG kEventDataInput = 16;
// One event item with id 0, shared by all three event sets; it only sets a minimum input size and
// declares no handlers.
const KSEVENT_ITEM kChangedEvent[] = {{0, kEventDataInput, 0, nullptr, nullptr, nullptr}};

const KSEVENT_SET kEventSets[] = {
    {&KSEVENTSETID_DeviceControl, 1, kChangedEvent},
    {&KSEVENTSETID_ClassRequest, 1, kChangedEvent},
    {&KSEVENTSETID_MidiDirectBuffer, 1, kChangedEvent},
};

// Four property sets, no methods, three event sets.
const KSAUTOMATION_TABLE kAutomation = {
    4, sizeof(KSPROPERTY_ITEM), kPropertySets, 0, 0, nullptr, 3, sizeof(KSEVENT_ITEM), kEventSets,
};

// Only create and close; the filter has no process or reset callbacks.
const KSFILTER_DISPATCH kDispatch = {&ControlFilterInstance::Create, &ControlFilterInstance::Close, nullptr, nullptr};

const KSPIN_INTERFACE kInterfaces[] = {{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}};
const KSPIN_MEDIUM kMediums[] = {{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}};

KSDATARANGE MakeAnalogRange()
{
    KSDATARANGE range{};
    range.FormatSize = sizeof(KSDATARANGE);
    range.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
    range.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    return range;
}

// Non-const because the pin descriptor's range table takes non-const PKSDATARANGE pointers.
KSDATARANGE g_analogRange = MakeAnalogRange();
const PKSDATARANGE kRanges[] = {&g_analogRange};

// One outbound pin with communication NONE, so it cannot be instantiated. The filter is reached
// only through its properties and events.
KSPIN_DESCRIPTOR_EX MakePin()
{
    KSPIN_DESCRIPTOR_EX pin{};
    pin.PinDescriptor.InterfacesCount = 1;
    pin.PinDescriptor.Interfaces = kInterfaces;
    pin.PinDescriptor.MediumsCount = 1;
    pin.PinDescriptor.Mediums = kMediums;
    pin.PinDescriptor.DataRangesCount = 1;
    pin.PinDescriptor.DataRanges = kRanges;
    pin.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
    pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_NONE;
    pin.PinDescriptor.Category = &KSCATEGORY_AUDIO;
    return pin;
}

const KSPIN_DESCRIPTOR_EX kPins[] = {MakePin()};
const GUID kCategories[] = {KSCATEGORY_TOPOLOGY};

// A topology-category filter with the one pin, no nodes and no connections.
const KSFILTER_DESCRIPTOR kDescriptor = {
    &kDispatch,
    &kAutomation,
    KSFILTER_DESCRIPTOR_VERSION,
    0,
    &DriverPackageGuid,
    1,
    sizeof(KSPIN_DESCRIPTOR_EX),
    kPins,
    1,
    kCategories,
    0,
    sizeof(KSNODE_DESCRIPTOR),
    nullptr,
    0,
    nullptr,
    &kDriverComponentId,
};

} // namespace

const KSFILTER_DESCRIPTOR& ControlFilterDescriptor()
{
    return kDescriptor;
}

ControlFilterInstance* ControlFilterInstanceOf(PKSFILTER filter)
{
    // The filter's context holds a ContextObject; the dynamic_cast yields null when it is some
    // other kind.
    return filter != nullptr ? dynamic_cast<ControlFilterInstance*>(static_cast<ContextObject*>(filter->Context))
                             : nullptr;
}

// --- The instance -------------------------------------------------------------------------------------

ControlFilterInstance::ControlFilterInstance(PKSFILTER filter, DeviceContext* context)
    : filter_(filter), context_(context), directBufferClient_(context), midiDirectClient_(context)
{
    // The lock must exist before any notify request or signal can reach the instance.
    KeInitializeSpinLock(&notifyLock_);
}

ControlFilterInstance::~ControlFilterInstance()
{
    // Drops the event reference if one is still held, so a client that never released does not
    // keep it after close.
    ReleaseNotifyEvent();
}

NTSTATUS ControlFilterInstance::Create(PKSFILTER filter, PIRP)
{
    DeviceContext* context = DeviceContextOf(filter);
    // AttachContext hands the instance to the filter, and a failing attach is reported directly.
    auto* instance = new ControlFilterInstance(filter, context);
    const NTSTATUS status = AttachContext(filter, instance);
    if (!NT_SUCCESS(status))
        return status;
    if (context == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Registration happens only when a device context exists; Close undoes both calls in reverse
    // order.
    context->FilterOpened();
    context->AddControlFilter(filter);
    return STATUS_SUCCESS;
}

NTSTATUS ControlFilterInstance::Close(PKSFILTER filter, PIRP)
{
    // Close leaves the instance itself alone; its destructor drops the event.
    if (DeviceContext* context = DeviceContextOf(filter)) {
        context->RemoveControlFilter(filter);
        context->FilterClosed();
    }
    return STATUS_SUCCESS;
}

void ControlFilterInstance::SignalNotifyEvent()
{
    // Held across KeSetEvent so a concurrent release cannot drop the last reference while the
    // event is being set.
    QueuedLockGuard guard(notifyLock_);
    if (notifyEvent_ != nullptr)
        KeSetEvent(notifyEvent_, kEventIncrement, FALSE);
}

NTSTATUS ControlFilterInstance::RegisterNotifyEvent(HANDLE handle, PFILE_OBJECT fileObject)
{
    PVOID object = nullptr;
    const NTSTATUS status =
        ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr);
    // When the reference fails the event is null, but the status below keeps the failure.
    const auto event = NT_SUCCESS(status) ? static_cast<PKEVENT>(object) : nullptr;
    // Tested and recorded in one step: of two registrations at once, one is
    // refused and gives its reference back. A handle that could not be
    // referenced is recorded too and holds the place until the release.
    bool registered = false;
    {
        QueuedLockGuard guard(notifyLock_);
        if (notifyEventHandle_ == nullptr) {
            notifyEventHandle_ = handle;
            notifyEvent_ = event;
            notifyFileObject_ = fileObject;
            registered = true;
        }
    }
    // The winner gets the reference's status, so a handle that failed to reference is recorded yet
    // reported as a failure.
    if (registered)
        return status;
    // A refused registration gives back its own reference; the one recorded earlier stays.
    if (event != nullptr)
        ObDereferenceObject(event);
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS ControlFilterInstance::ReleaseNotifyEvent()
{
    PKEVENT event;
    {
        // The event is taken out under the lock and dereferenced after it is released. Clearing
        // the handle lets a new registration take the place.
        QueuedLockGuard guard(notifyLock_);
        event = notifyEvent_;
        notifyEvent_ = nullptr;
        notifyEventHandle_ = nullptr;
    }
    if (event != nullptr)
        ObDereferenceObject(event);
    return STATUS_SUCCESS;
}

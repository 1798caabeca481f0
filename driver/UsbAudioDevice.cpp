/*
 * Adapts a fixed USB audio product with four outputs, no audio inputs and two MIDI ports in each
 * direction to the driver's device interface. Most queries are passed to the core from GetCore()
 * or the engine from GetEngineCore(), or answered from product constants. The class itself keeps
 * the applied configuration ids under lock_, the rate table under rateLock_, and the clock-source
 * index and last clock status. ProductUsbAudioDevice::Start applies the product's audio and MIDI
 * configurations before the base Start, which reads the configuration back to decide on clock
 * selection. A poll timer, started by the product's SelectClockSource while the index is not 0,
 * reaches PollClockStatus through OnPollTimer.
 */
#include "UsbAudioDevice.h"

#include "StreamLayout.h"

#include <cstring>

namespace {

// --- The product's configuration ------------------------------------------------

constexpr ULONG kLineKind = 0x6C696E65; // "line"
constexpr ULONG kOutputKinds[4] = {kLineKind, kLineKind, kLineKind, kLineKind};
constexpr const WCHAR* kOutputNames[4] = {u"Out 1", u"Out 2", u"Out 3", u"Out 4"};
constexpr StreamEntry kOutputStreams[1] = {{SAMPLE_LE16, 4, 0, 0}};
// FindNearestRate assumes the configured rate list is ascending, and this one is.
constexpr ULONG kRates[2] = {44100, 48000};
constexpr ULONG kPeriodFrames[2] = {46, 50};
constexpr ULONG kMinimumBufferFrames[2] = {16, 16};
constexpr ULONG kMaximumBufferFrames = 2048;
constexpr ULONG kMaximumBlockFrames = 512;
// ApplyAudioConfiguration refuses any record listing more rates than this.
constexpr ULONG kMaximumRates = 2;

struct RateLatency {
    ULONG rate;
    ULONG extraInputFrames;
    ULONG extraOutputFrames;
};
// BuildRateTable copies the rate column from here. GetLatencies adds the extra frames for a
// matching rate, and every one is zero here.
constexpr RateLatency kRateLatencies[2] = {{44100, 0, 0}, {48000, 0, 0}};
constexpr ULONG kBufferGranularity[2] = {16, 16};
constexpr ULONG kBlockUnit = 16;
constexpr ULONG kInfoValueA = 512;
constexpr ULONG kSettlingTimeMs = 15;

constexpr const WCHAR* kMidiPortNames[2] = {u"Velmora USB", u"Velmora MIDI"};
constexpr LONG kMidiPortNumbers[2] = {1, 2};
constexpr ULONG kMidiTiming[2] = {0, 3000};

constexpr const WCHAR* kProductNameW = u"Velmora";
constexpr const char* kProductNameA = "Velmora";
constexpr const char* kInternalClockName = "Internal";

// The object's address, cut to 32 bits, becomes the configuration id. Each Start of the same
// device therefore offers the same ids, and ApplyAudioConfiguration treats a repeat as already
// applied.
ULONG IdOf(const void* object)
{
    return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(object));
}

} // namespace

// --- Construction -----------------------------------------------------------------------

UsbAudioDevice::UsbAudioDevice(DeviceLink* contextLink, const WCHAR* driversKey)
    : contextLink_(contextLink), pollTimer_(contextLink, kClockPollMs, &UsbAudioDevice::PollTimerRoutine, this)
{
    KeInitializeSpinLock(&lock_);
    KeInitializeSpinLock(&rateLock_);
    // The copy is bounded by the buffer's size. With no key the path is left as the constructor's
    // initialisers made it.
    if (driversKey != nullptr)
        RtlStringCbCopyW(driversKeyPath_, sizeof driversKeyPath_, driversKey);
}

UsbAudioDevice::~UsbAudioDevice()
{
    // Stops the timer so its routine cannot call OnPollTimer on a destroyed object.
    pollTimer_.Stop();
}

void UsbAudioDevice::PollTimerRoutine(PVOID context)
{
    // The context is the device given to pollTimer_ in the constructor.
    static_cast<UsbAudioDevice*>(context)->OnPollTimer();
}

// --- Start, stop, configuration ------------------------------------------------------------

void UsbAudioDevice::SetListener(DeviceListener* listener)
{
    listener_ = listener;
}

NTSTATUS UsbAudioDevice::LoadCallbackDelay(PCM_RESOURCE_LIST)
{
    GetCore()->LoadCallbackDelay();
    return STATUS_SUCCESS;
}

NTSTATUS UsbAudioDevice::Start()
{
    // A second Start while ready does nothing and does not restart the core.
    if (ready_)
        return STATUS_SUCCESS;
    DeviceCore& core = *GetCore();
    const NTSTATUS status = core.Start();
    if (!NT_SUCCESS(status))
        return status;
    BuildRateTable();
    AudioConfiguration configuration{};
    GetConfiguration(&configuration);
    // Clock and rate setup happens only when the engine holds a configuration with channels.
    if (configuration.outputChannelCount != 0 || configuration.inputChannelCount != 0) {
        ULONG id = 0;
        const ULONG index = GetRateIndex(&id);
        // Clearing the index to -1 makes the current source differ from 0 before selecting 0. If
        // selection fails, index 0 is assumed while the rate is set, and selection is tried once
        // more from -1, falling back to 0.
        clockSourceIndex_ = -1;
        if (NT_SUCCESS(SelectClockSource(0))) {
            core.SetRateIndex(id, index);
        } else {
            clockSourceIndex_ = 0;
            if (NT_SUCCESS(core.SetRateIndex(id, index))) {
                clockSourceIndex_ = -1;
                if (!NT_SUCCESS(SelectClockSource(0)))
                    clockSourceIndex_ = 0;
            }
        }
    }
    // The listener hears of the start before ready_ is set, so IsReady still answers false during
    // OnDeviceStarted.
    if (listener_ != nullptr)
        listener_->OnDeviceStarted();
    ready_ = true;
    return status;
}

NTSTATUS UsbAudioDevice::Stop(StopReason reason)
{
    GetCore()->Stop(reason);
    pollTimer_.Stop();
    ready_ = false;
    return STATUS_SUCCESS;
}

bool UsbAudioDevice::IsReady()
{
    return ready_;
}

LONG UsbAudioDevice::ApplyAudioConfiguration(const AudioConfiguration& configuration, ULONG rateIndex)
{
    if (configuration.rateCount > kMaximumRates)
        return E_INVALIDARG;
    AudioEngine& engine = GetEngineCore()->Engine();
    LONG result;
    {
        QueuedLockGuard guard(lock_);
        // The same id as the running configuration returns 1 without touching the engine. Lock_ is
        // released on this early return too.
        if (configurationId_ == configuration.configurationId)
            return 1;
        const ULONG oldId = configurationId_;
        const ULONG oldPrevious = previousConfigurationId_;
        applied_ = configuration;
        previousConfigurationId_ = configurationId_;
        configurationId_ = configuration.configurationId;
        result = engine.ApplyConfiguration(applied_, rateIndex);
        // Result -3 is still returned to the caller. The stored id becomes one no record carries,
        // so a later attempt with the original record is applied again.
        if (result == -3) {
            // The engine cannot take it: run an empty configuration under a new id.
            applied_.configurationId += 0x7FFFFFFF;
            configurationId_ = applied_.configurationId;
            applied_.outputDeviceChannels = 0;
            applied_.outputChannelCount = 0;
            applied_.outputGroupCount = 0;
            applied_.outputStreamCount = 0;
            applied_.inputDeviceChannels = 0;
            applied_.inputChannelCount = 0;
            applied_.inputGroupCount = 0;
            applied_.inputStreamCount = 0;
            // The empty configuration's own result is ignored.
            engine.ApplyConfiguration(applied_, kNoRateIndex);
        } else if (result == E_FAIL) {
            // Refused (the engine runs): nothing was applied, so a later
            // attempt with the same record must not be taken as done.
            configurationId_ = oldId;
            previousConfigurationId_ = oldPrevious;
        }
        // Only non-negative results reach the listener, so neither the -3 nor the E_FAIL path
        // announces a change.
        if (result >= 0 && listener_ != nullptr)
            listener_->OnConfigurationApplied();
    }
    return result;
}

NTSTATUS UsbAudioDevice::ApplyMidiConfiguration(const MidiConfiguration& configuration)
{
    QueuedLockGuard guard(lock_);
    // The MIDI id is recorded whatever the engine answers.
    midiConfigurationId_ = configuration.configurationId;
    return GetEngineCore()->Midi().ApplyConfiguration(configuration);
}

void UsbAudioDevice::GetProductAudioConfiguration(ULONG, AudioConfiguration* configuration)
{
    *configuration = {};
    configuration->configurationId = IdOf(this);
    configuration->outputDeviceChannels = 4;
    configuration->outputChannelCount = 4;
    configuration->outputChannelKinds = kOutputKinds;
    configuration->outputChannelNames = kOutputNames;
    configuration->outputStreamCount = 1;
    configuration->outputStreams = kOutputStreams;
    // The tables put in below are static, so the record stays valid after this call returns.
    configuration->outputStreamSelector = 2;
    configuration->rateCount = 2;
    configuration->rates = kRates;
    configuration->periodFrames = kPeriodFrames;
    configuration->minimumBufferFrames = kMinimumBufferFrames;
    configuration->maximumBufferFrames = kMaximumBufferFrames;
    configuration->maximumBlockFrames = kMaximumBlockFrames;
}

void UsbAudioDevice::GetProductMidiConfiguration(MidiConfiguration* configuration)
{
    *configuration = {};
    configuration->configurationId = IdOf(this);
    configuration->outputPortCount = 2;
    configuration->outputPortNames = kMidiPortNames;
    configuration->outputPortNumbers = kMidiPortNumbers;
    configuration->inputPortCount = 2;
    configuration->inputPortNames = kMidiPortNames;
    configuration->inputPortNumbers = kMidiPortNumbers;
    configuration->timing = kMidiTiming;
}

void UsbAudioDevice::EmptyHook() {}

void UsbAudioDevice::BuildRateTable()
{
    QueuedLockGuard guard(rateLock_);
    // The table is rebuilt from constants under rateLock_, so GetRateTable never sees a
    // half-written table.
    rateCount_ = kRateTableEntries;
    for (ULONG i = 0; i < kRateTableEntries; ++i)
        rateTable_[i] = kRateLatencies[i].rate;
}

ULONG UsbAudioDevice::GetRateTable(ULONG* rates)
{
    QueuedLockGuard guard(rateLock_);
    // The caller's array must hold rateCount_ entries.
    for (ULONG i = 0; i < rateCount_; ++i)
        rates[i] = rateTable_[i];
    return rateCount_;
}

TransportParameters UsbAudioDevice::GetTransportParameters()
{
    return {};
}

// --- Questions about the device ----------------------------------------------------------------

void UsbAudioDevice::GetChannelCounts(ULONG* outputs, ULONG* inputs)
{
    *outputs = 4;
    *inputs = 0;
}

void UsbAudioDevice::GetMidiPortCounts(ULONG* outputs, ULONG* inputs)
{
    *outputs = 2;
    *inputs = 2;
}

void UsbAudioDevice::GetConfiguration(AudioConfiguration* configuration)
{
    GetEngineCore()->Engine().GetConfiguration(configuration);
}

void UsbAudioDevice::GetMidiConfiguration(MidiConfiguration* configuration)
{
    GetEngineCore()->Midi().GetConfiguration(configuration);
}

ULONGLONG UsbAudioDevice::GetInterruptTime()
{
    return KeQueryInterruptTime();
}

const WCHAR* UsbAudioDevice::GetHardwareId()
{
    return nullptr;
}

USHORT UsbAudioDevice::GetVendorId()
{
    return ProductUsbAudioDevice::kVendorId;
}

USHORT UsbAudioDevice::GetProductId()
{
    return ProductUsbAudioDevice::kProductIds[0];
}

const WCHAR* UsbAudioDevice::GetProductNameW()
{
    return kProductNameW;
}

const char* UsbAudioDevice::GetProductNameA()
{
    return kProductNameA;
}

ULONG UsbAudioDevice::GetInfoValueA()
{
    return kInfoValueA;
}

ULONG UsbAudioDevice::GetPrimingTarget()
{
    return 0;
}

NTSTATUS UsbAudioDevice::GetLatencies(ULONG rate, ULONG bufferFrames, ULONG* inputLatency, ULONG* outputLatency)
{
    ULONG first = 0;
    ULONG second = 0;
    GetCore()->ComputeLatencyTerms(rate, &first, &second);
    // Terms of 10 and 12 frames with a 256-frame buffer give latencies of 266 and 268. A rate
    // missing from kRateLatencies adds nothing.
    for (const RateLatency& entry : kRateLatencies) {
        if (entry.rate == rate) {
            first += entry.extraInputFrames;
            second += entry.extraOutputFrames;
            break;
        }
    }
    *inputLatency = first + bufferFrames;
    *outputLatency = second + bufferFrames;
    return STATUS_SUCCESS;
}

ULONG UsbAudioDevice::GetCallbackDelay()
{
    return GetCore()->GetCallbackDelay();
}

void UsbAudioDevice::SetCallbackDelay(ULONG milliseconds)
{
    GetCore()->SetCallbackDelay(milliseconds);
}

ULONG UsbAudioDevice::GetBufferGranularity(ULONG rateIndex)
{
    // Any index of 2 or more uses the last entry.
    return kBufferGranularity[rateIndex < 2 ? rateIndex : 1];
}

ULONG UsbAudioDevice::GetBlockUnit()
{
    return kBlockUnit;
}

void UsbAudioDevice::GetFirmwareVersion(bool twoDigitMajor, ULONG* major, ULONG* minor, ULONG* sub, ULONG* build)
{
    GetCore()->GetFirmwareVersion(twoDigitMajor, major, minor, sub, build);
}

NTSTATUS UsbAudioDevice::ClassRequestGet(const ClassRequestProperty* property, PVOID data)
{
    return GetCore()->ClassRequestGet(property, data);
}

NTSTATUS UsbAudioDevice::ClassRequestSet(const ClassRequestProperty* property, PVOID data)
{
    return GetCore()->ClassRequestSet(property, data);
}

NTSTATUS UsbAudioDevice::SetExtValue(ULONG)
{
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS UsbAudioDevice::SetPassThrough(bool)
{
    return STATUS_UNSUCCESSFUL;
}

UCHAR UsbAudioDevice::GetExtFlagA()
{
    return extFlagA_;
}

UCHAR UsbAudioDevice::GetExtFlagB()
{
    return GetCore()->ExtFlagB();
}

LONG UsbAudioDevice::SetOption(ULONG, ULONG)
{
    return E_FAIL;
}

LONG UsbAudioDevice::GetExtValue(ULONG* value)
{
    *value = 0;
    return E_NOTIMPL;
}

NTSTATUS UsbAudioDevice::GetExtBlock(PVOID block)
{
    // The caller's block must hold at least kExtBlockBytes.
    std::memset(block, 0, kExtBlockBytes);
    return STATUS_SUCCESS;
}

// --- Rates ----------------------------------------------------------------------------------

ULONG UsbAudioDevice::GetSampleRate()
{
    return GetCore()->GetCurrentRate();
}

ULONG UsbAudioDevice::GetRateIndex(ULONG* configurationId)
{
    return GetEngineCore()->Engine().GetRateState(configurationId);
}

bool ReadConsistentRates(UsbAudioDevice& device, AudioConfiguration* configuration, ULONG* rateIndex)
{
    // The configuration and the rate state are read separately. The index is trusted only when the
    // rate state's id matches the configuration's id, so it refers to that rate list. An empty
    // list, or kConsistentReadTries mismatches in a row, gives false.
    for (ULONG attempt = 0; attempt < kConsistentReadTries; ++attempt) {
        device.GetConfiguration(configuration);
        if (configuration->rateCount == 0)
            return false;
        ULONG id = 0;
        *rateIndex = device.GetRateIndex(&id);
        if (id == configuration->configurationId)
            return true;
    }
    return false;
}

ULONG RunningRate(UsbAudioDevice& device)
{
    AudioConfiguration configuration{};
    ULONG index = 0;
    // An index outside the list or a missing list reads as rate 0.
    if (!ReadConsistentRates(device, &configuration, &index) || index >= configuration.rateCount ||
        configuration.rates == nullptr)
        return 0;
    return configuration.rates[index];
}

ULONG UsbAudioDevice::FindNearestRate(ULONG rate, ULONG* nearest, ULONG* configurationId)
{
    AudioConfiguration configuration{};
    GetConfiguration(&configuration);
    *configurationId = configuration.configurationId;
    const ULONG count = configuration.rateCount;
    const ULONG* rates = configuration.rates;
    if (count == 0 || rates == nullptr) {
        *nearest = 0;
        return 0;
    }
    ULONG index = 0;
    // With rates {44100, 48000} and 46000 asked, the distances are 2000 up and 1900 down, so index
    // 0 (44100) is chosen. Rates outside the list clamp to its ends.
    if (rate <= rates[0]) {
        index = 0;
    } else if (rate >= rates[count - 1]) {
        index = count - 1;
    } else {
        for (ULONG i = 1; i < count; ++i) {
            if (rate <= rates[i]) {
                // The lower neighbour wins a tie.
                index = rates[i] - rate < rate - rates[i - 1] ? i : i - 1;
                break;
            }
        }
    }
    *nearest = rates[index];
    return index;
}

bool UsbAudioDevice::IsRateSupported(ULONG rate)
{
    AudioEngine& engine = GetEngineCore()->Engine();
    // While the listener runs or an external clock is selected, the only supported rate is the
    // current one.
    if (engine.IsListenerRunning() || UsesExternalClock()) {
        ULONG id = 0;
        ULONG index = 0;
        return rate == engine.GetCurrentRate(&id, &index);
    }
    AudioConfiguration configuration{};
    GetConfiguration(&configuration);
    for (ULONG i = 0; i < configuration.rateCount && configuration.rates != nullptr; ++i) {
        if (configuration.rates[i] == rate)
            return true;
    }
    return false;
}

// --- Clock sources ------------------------------------------------------------------------------

void UsbAudioDevice::GetClockSourceSelection(ClockSourceSelection* selection)
{
    *selection = {0, 1, clockSourceIndex_};
}

NTSTATUS UsbAudioDevice::GetClockSourceEntry(ULONG index, ClockSourceEntry* entry)
{
    if (index != 0)
        return STATUS_UNSUCCESSFUL;
    *entry = {};
    return STATUS_SUCCESS;
}

bool UsbAudioDevice::UsesExternalClock()
{
    // Any index but 0 counts as external, including the -1 that Start sets while choosing.
    return clockSourceIndex_ != 0;
}

LONG UsbAudioDevice::GetClockSources(ClockSourceList* list)
{
    *list = {};
    list->count = 1;
    list->entries[0].isCurrent = clockSourceIndex_ == 0 ? 1 : 0;
    RtlStringCbCopyA(list->entries[0].name, sizeof list->entries[0].name, kInternalClockName);
    // The list shows only the internal source. The return value is the raw index, which can be -1.
    return clockSourceIndex_;
}

NTSTATUS UsbAudioDevice::SelectClockSource(LONG index)
{
    // The base class accepts only the source already selected, so it never changes the index.
    return index == clockSourceIndex_ ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

ULONG UsbAudioDevice::GetClockStatus()
{
    return clockStatus_;
}

void UsbAudioDevice::OnPollTimer()
{
    // With the internal clock there is nothing to measure, so the timer does nothing.
    if (UsesExternalClock())
        PollClockStatus();
}

ULONG UsbAudioDevice::PollClockStatus()
{
    if (!UsesExternalClock()) {
        clockStatus_ = kClockLocked;
        return kClockLocked;
    }
    // The flag stops a timer poll and a direct call from polling at the same time. The one that
    // loses returns the last status unchanged.
    if (InterlockedExchange(&pollBusy_, 1) != 0)
        return clockStatus_;
    DeviceCore& core = *GetCore();
    AudioEngine& engine = GetEngineCore()->Engine();
    ULONG id = 0;
    ULONG index = 0;
    const ULONG current = engine.GetCurrentRate(&id, &index);
    bool locked = false;
    ULONG measured = 0;
    // When the device cannot report its rate, lock is assumed and the core's measured rate is
    // used. A result of 1 from GetMeasuredRate means the current rate is taken as measured.
    if (!NT_SUCCESS(core.ReadDeviceRate(&locked, &measured))) {
        locked = true;
        if (core.GetMeasuredRate(&measured) == 1)
            measured = current;
    }
    ULONG nearest = 0;
    ULONG tableId = 0;
    const ULONG nearestIndex = FindNearestRate(measured, &nearest, &tableId);
    // An unlocked clock is reported as unlocked whatever its rate. A locked one is locked only
    // when the nearest table rate equals the running rate.
    const ULONG status = !locked ? kClockUnlocked : nearest == current ? kClockLocked : kClockOtherRate;
    const bool coreStarted = core.IsStarted();
    // When the core stops, the remembered rate is forgotten. The next locked poll then counts as a
    // change and is reported again.
    if (lastCoreStarted_ && !coreStarted)
        lastNearestRate_ = 0;
    lastCoreStarted_ = coreStarted;
    // A status unchanged since the last poll only fires OnStatusChanged, and only when the raw
    // measured rate moved.
    if (status == clockStatus_ && (!locked || nearest == lastNearestRate_)) {
        if (measured != lastMeasuredRate_ && listener_ != nullptr)
            listener_->OnStatusChanged();
    } else {
        clockStatus_ = status;
        if (listener_ != nullptr)
            listener_->OnClockState(static_cast<ULONG>(clockSourceIndex_), status, nearest);
        // The engine is switched to the measured rate only while the core is stopped, and only for
        // a new lock at a different rate.
        if (locked && nearest != lastNearestRate_ && !coreStarted && nearest != current) {
            ULONG key = id;
            engine.SwitchRate(&key, nearestIndex);
        }
    }
    lastNearestRate_ = nearest;
    lastMeasuredRate_ = measured;
    // The busy flag is released only after the last* fields are written, so the next poll sees
    // them whole.
    InterlockedExchange(&pollBusy_, 0);
    return clockStatus_;
}

// --- Mixer and meters ---------------------------------------------------------------------------------

// Walks the rows of the payload's window, handing `apply` each row with the
// window's first column and column count. Rows and columns beyond the
// payload's own matrix are refused, never touched: the walk transfers what
// fits and answers STATUS_UNSUCCESSFUL, as it does when `apply` fails.
template <class Payload, class Apply>
NTSTATUS UsbAudioDevice::WalkMixerWindow(Payload* payload, Apply apply)
{
    NTSTATUS status = STATUS_SUCCESS;
    const ULONG firstColumn = payload->firstColumn;
    ULONG columns = payload->columnCount;
    // With firstColumn = kMixerPayloadSize - 2 and columnCount 5, the window is cut to 2 columns
    // and the walk still answers STATUS_UNSUCCESSFUL.
    if (firstColumn >= kMixerPayloadSize || columns > kMixerPayloadSize - firstColumn) {
        status = STATUS_UNSUCCESSFUL;
        columns = firstColumn >= kMixerPayloadSize ? 0 : kMixerPayloadSize - firstColumn;
    }
    for (ULONG r = 0; r < payload->rowCount; ++r) {
        const ULONG row = payload->firstRow + r;
        // The second test catches firstRow + r wrapping past the top of ULONG.
        if (row >= kMixerPayloadSize || row < payload->firstRow) {
            status = STATUS_UNSUCCESSFUL;
            break;
        }
        // An apply failure on one row marks the status but does not stop the later rows.
        if (columns != 0 && apply(row, firstColumn, columns, &payload->gains[row][firstColumn]) < 0)
            status = STATUS_UNSUCCESSFUL;
    }
    return status;
}

NTSTATUS UsbAudioDevice::GetMixerGains(MixerGainsPayload* payload)
{
    AudioEngine& engine = GetEngineCore()->Engine();
    // The engine writes each row's gains straight into the payload's matrix at the window's
    // position.
    return WalkMixerWindow(payload, [&](ULONG row, ULONG first, ULONG count, LONGLONG* gains) {
        return engine.GetGains(row, first, count, gains);
    });
}

NTSTATUS UsbAudioDevice::SetMixerGains(const MixerGainsPayload* payload)
{
    AudioEngine& engine = GetEngineCore()->Engine();
    return WalkMixerWindow(payload, [&](ULONG row, ULONG first, ULONG count, const LONGLONG* gains) {
        return engine.SetGains(row, first, count, gains);
    });
}

NTSTATUS UsbAudioDevice::ReadPeaks1(ULONG* peaks)
{
    GetEngineCore()->Engine().ReadPeaks1(peaks);
    return STATUS_SUCCESS;
}

NTSTATUS UsbAudioDevice::ReadPeaks2(ULONG* peaks)
{
    GetEngineCore()->Engine().ReadPeaks2(peaks);
    return STATUS_SUCCESS;
}

NTSTATUS UsbAudioDevice::GetMixerEnable(UCHAR* enable)
{
    *enable = GetEngineCore()->Engine().GetMixerEnable() ? 1 : 0;
    return STATUS_SUCCESS;
}

NTSTATUS UsbAudioDevice::SetMixerEnable(bool enable)
{
    return GetEngineCore()->Engine().SetMixerEnable(enable) < 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

// --- The product ------------------------------------------------------------------------------------

ProductUsbAudioDevice::ProductUsbAudioDevice(DeviceLink* contextLink, const WCHAR* driversKey)
    : UsbAudioDevice(contextLink, driversKey), core_(*this, 0)
{
}

ProductUsbAudioDevice::~ProductUsbAudioDevice() = default;

NTSTATUS ProductUsbAudioDevice::Start()
{
    // When the id appears more than once, the last match wins. An unknown id falls back to variant
    // 0.
    const USHORT productId = core_.GetProductId();
    ULONG variant = 0;
    for (ULONG i = 0; i < sizeof kProductIds / sizeof kProductIds[0]; ++i) {
        if (kProductIds[i] == productId)
            variant = i;
    }
    AudioConfiguration audio{};
    MidiConfiguration midi{};
    GetProductAudioConfiguration(variant, &audio);
    GetProductMidiConfiguration(&midi);
    // Applying first matters because the base Start reads the configuration back and skips clock
    // setup when it has no channels.
    ApplyAudioConfiguration(audio, kNoRateIndex);
    ApplyMidiConfiguration(midi);
    // The settling time is set before the core starts.
    core_.Engine().SetSettlingTime(kSettlingTimeMs);
    return UsbAudioDevice::Start();
}

const WCHAR* ProductUsbAudioDevice::GetHardwareId()
{
    // The id is rebuilt into hardwareId_ on every call. The pointer stays valid as long as the
    // device exists.
    RtlStringCchPrintfW(hardwareId_, sizeof hardwareId_ / sizeof hardwareId_[0], u"USB\\VID_%04X&PID_%04X",
                        static_cast<ULONG>(kVendorId), static_cast<ULONG>(kProductIds[0]));
    return hardwareId_;
}

LONG ProductUsbAudioDevice::GetClockSources(ClockSourceList* list)
{
    *list = {};
    list->count = 1;
    ClockSourceListEntry& entry = list->entries[0];
    entry.index = 0;
    entry.channel = 0;
    entry.group = 0;
    entry.isCurrent = clockSourceIndex_ == 0 ? 1 : 0;
    RtlStringCbCopyA(entry.name, sizeof entry.name, kInternalClockName);
    return clockSourceIndex_;
}

NTSTATUS ProductUsbAudioDevice::SelectClockSource(LONG index)
{
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // Only source 0 is accepted, and only as a change. Selecting 0 when it is already selected
    // answers STATUS_UNSUCCESSFUL.
    if (index == 0 && clockSourceIndex_ != 0) {
        clockSourceIndex_ = 0;
        if (listener_ != nullptr)
            listener_->OnClockState(0, clockStatus_, core_.GetCurrentRate());
        status = STATUS_SUCCESS;
    }
    // The timer follows the final index: it runs only while a non-internal source is selected.
    if (clockSourceIndex_ != 0)
        pollTimer_.Start(0);
    else
        pollTimer_.Stop();
    return status;
}

TransportParameters ProductUsbAudioDevice::GetTransportParameters()
{
    TransportParameters parameters{};
    parameters.reserved0 = 0;
    parameters.reserved1 = 16;
    // Word 2 is 256: interface 1 streams in alternate setting 1.
    parameters.alternateSettings[1] = 1;
    return parameters;
}

UsbAudioDevice* CreateProductDevice(DeviceLink* contextLink, const WCHAR* driversKey)
{
    auto* device = new ProductUsbAudioDevice(contextLink, driversKey);
    // A device whose core did not finish building is deleted, and the caller gets nullptr.
    if (device != nullptr && !device->GetCore()->IsComplete()) {
        delete device;
        return nullptr;
    }
    return device;
}

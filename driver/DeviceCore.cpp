#include "DeviceCore.h"

#include "IsochronousStream.h"
#include "UsbAudioDevice.h"
#include "UsbMidiTransfers.h"

#include <cstring>

namespace {

CoreComponents g_driverComponents;
CoreComponents* g_components = &g_driverComponents;

constexpr ULONG kStopRefusalMs = 100;
// The pause before a start that failed while a client wants the stream is
// first tried again: long enough for what failed (a bus that fell behind, a
// busy pool) to pass, short enough that the device plays silence no longer
// than a few periods more. Each further try waits twice as long, up to the
// limit: a device that keeps refusing its alternate setting (too little
// bandwidth on the bus) would otherwise be asked a hundred times a second,
// each try a stop event to the clients, for as long as a client keeps the
// stream open.
constexpr ULONG kRestartRetryMs = 10;
constexpr ULONG kRestartRetryLimitMs = 1000;
constexpr ULONG kGuardFrames = 400;
constexpr ULONG kRestartFlag = 0x100;
constexpr ULONG kCallbackDelayNotLoaded = 0x6F;
constexpr SIZE_T kHardwareIdPrefixCharacters = 21;
constexpr ULONG kRegistryKeyCharacters = 255;

// Opens a key by its full path.
NTSTATUS OpenKey(PHANDLE key, const WCHAR* path, ACCESS_MASK access, bool create)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    return create ? ZwCreateKey(key, access, &attributes, 0, nullptr, 0, nullptr) : ZwOpenKey(key, access, &attributes);
}

// A value's first four bytes (little-endian), when the whole value could be
// read and holds at least four.
bool QueryDword(HANDLE key, const WCHAR* valueName, ULONG* value)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    ULONG size = 0;
    NTSTATUS status = ZwQueryValueKey(key, &name, KeyValueFullInformation, nullptr, 0, &size);
    if (status != STATUS_BUFFER_TOO_SMALL && status != STATUS_BUFFER_OVERFLOW)
        return false;
    auto* info = static_cast<PKEY_VALUE_FULL_INFORMATION>(PoolAllocZeroed(size));
    if (info == nullptr)
        return false;
    ULONG read = 0;
    status = ZwQueryValueKey(key, &name, KeyValueFullInformation, info, size, &read);
    bool found = false;
    if (status == STATUS_SUCCESS && read <= size && info->DataLength >= sizeof(ULONG) &&
        info->DataOffset + sizeof(ULONG) <= read) {
        const auto* data = reinterpret_cast<const UCHAR*>(info) + info->DataOffset;
        *value = static_cast<ULONG>(data[0]) | static_cast<ULONG>(data[1]) << 8 | static_cast<ULONG>(data[2]) << 16 |
                 static_cast<ULONG>(data[3]) << 24;
        found = true;
    }
    PoolFree(info);
    return found;
}

ULONG BoundedDelay(ULONG milliseconds)
{
    return milliseconds < kMaximumCallbackDelay ? milliseconds : kMaximumCallbackDelay;
}

} // namespace

AudioEngine* CoreComponents::CreateAudioEngine(DeviceCore& core)
{
    return new AudioEngine(core);
}
MidiPort* CoreComponents::CreateMidiPort(DeviceCore& core)
{
    return new MidiPort(&core.Device(), &core);
}
MidiTransfers* CoreComponents::CreateMidiTransfers(DeviceCore& core)
{
    return new UsbMidiTransfers(core);
}
IsochronousStreaming* CoreComponents::CreateStreaming(UsbTransport& transport)
{
    return new IsochronousStream(transport);
}

CoreComponents& Components()
{
    return *g_components;
}

void InstallCoreComponents(CoreComponents* components)
{
    g_components = components != nullptr ? components : &g_driverComponents;
}

// --- Construction -------------------------------------------------------------------

DeviceCore::DeviceCore(UsbAudioDevice& owner, ULONG minimumStartGapMs)
    : owner_(owner), minimumStartGapMs_(minimumStartGapMs), retryDelayMs_(kRestartRetryMs),
      retryTimer_(owner.Link(), kRestartRetryMs, &DeviceCore::OnRetryTimer, this), transport_(owner.Link())
{
    configuration_.configurationId = 0xFFFFFFFF;
    midiConfiguration_.configurationId = 0xFFFFFFFF;
    KeInitializeMutex(&stateMutex_, 0);
    engine_ = Components().CreateAudioEngine(*this);
    midiPort_ = Components().CreateMidiPort(*this);
    midiTransfers_ = Components().CreateMidiTransfers(*this);
    streaming_ = Components().CreateStreaming(transport_);
    transport_.SetStreaming(streaming_);
}

DeviceCore::~DeviceCore()
{
    FreeSlots();
    transport_.SetStreaming(nullptr);
    delete streaming_;
    delete midiTransfers_;
    delete midiPort_;
    delete engine_;
}

bool DeviceCore::IsComplete() const
{
    return engine_ != nullptr && midiPort_ != nullptr && midiTransfers_ != nullptr && streaming_ != nullptr;
}

// --- Device bring-up -------------------------------------------------------------------

NTSTATUS DeviceCore::Start()
{
    if (started_.load())
        return STATUS_SUCCESS;
    rateDirty_ = true;
    const NTSTATUS status = transport_.Start(owner_.GetTransportParameters());
    started_.store(NT_SUCCESS(status));
    if (NT_SUCCESS(status)) {
        {
            KernelMutexGuard guard(stateMutex_);
            // The device is back: whatever refused the stream before may
            // have gone with its stop, so the tries start from the shortest
            // pause again.
            retryDelayMs_ = kRestartRetryMs;
            if (audioRunning_.load() || restartOwed_.load()) {
                restartMarker_.store(true);
                RequestState(StreamRequest::Refresh, false);
            } else if (audioWanted_.load()) {
                // A client's own start that failed, or came while the
                // device was away.
                RequestState(StreamRequest::Start, false);
            }
        }
        if (midiState_ >= 2) {
            midiTransfers_->Start();
            midiState_ = 3;
        }
    }
    return status;
}

void DeviceCore::Stop(StopReason reason)
{
    if (started_.load()) {
        KernelMutexGuard guard(stateMutex_);
        RequestState(StreamRequest::Stop, true);
        // A stream still wanted waits for the device's return (Start), and
        // the armed timer would hold the device's remove lock meanwhile.
        retryTimer_.Stop();
        midiTransfers_->Stop();
        started_.store(false);
        transport_.Shutdown();
    }
    if (reason == StopReason::SurpriseRemoval)
        midiPort_->PurgeSysEx();
}

// --- The stream state machine -----------------------------------------------------------

ULONGLONG DeviceCore::TickCount()
{
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    return static_cast<ULONGLONG>(ticks.QuadPart);
}

ULONG DeviceCore::MillisecondsSince(ULONGLONG ticks) const
{
    const ULONGLONG elapsed = (TickCount() - ticks) * KeQueryTimeIncrement() / 10000;
    return elapsed > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<ULONG>(elapsed);
}

LONG DeviceCore::RequestState(StreamRequest kind, bool keep)
{
    if (!started_.load())
        return kRequestImpossible;
    const bool raised = KeGetCurrentIrql() > PASSIVE_LEVEL;
    if (kind == StreamRequest::Refresh && refreshPending_.load())
        return kRequestPending;
    if (kind == StreamRequest::Stop && stopPending_.load() && raised)
        return kRequestPending;
    if (startPending_.load())
        return kRequestImpossible;

    const bool defer = raised || (kind == StreamRequest::Start && MillisecondsSince(lastRateChangeTicks_) <
                                                                       minimumStartGapMs_);
    if (defer) {
        std::atomic<bool>& pending = kind == StreamRequest::Stop    ? stopPending_
                                     : kind == StreamRequest::Start ? startPending_
                                                                    : refreshPending_;
        if (pending.exchange(true))
            return kind == StreamRequest::Start ? kRequestImpossible : kRequestPending;
        if (!QueueWork(static_cast<WorkKind>(kind), 0, 0)) {
            pending.store(false);
            return kRequestImpossible;
        }
        return kRequestDeferred;
    }

    KernelMutexGuard guard(stateMutex_);
    if (!started_.load())
        return kRequestImpossible;
    const bool running = audioRunning_.load();
    if (running && kind == StreamRequest::Start) {
        lastStartTicks_ = TickCount();
        return kRequestNothingToDo;
    }
    if (!running && kind == StreamRequest::Stop) {
        // A restart still owed is a stream the client has: its stop ends
        // the restart too (a device stop keeps it for the device's return).
        if (!keep)
            restartOwed_.store(false);
        return kRequestNothingToDo;
    }
    if (!running && kind == StreamRequest::Refresh && !restartOwed_.load())
        return kRequestNothingToDo;
    if (kind == StreamRequest::Stop && !keep && MillisecondsSince(lastStartTicks_) <= kStopRefusalMs)
        return kRequestTooSoon;
    if (kind != StreamRequest::Start && running) {
        StopAudio(keep);
        if (!keep)
            audioRunning_.store(false);
    }
    if (kind == StreamRequest::Stop) {
        if (!keep)
            restartOwed_.store(false);
        return kRequestDone;
    }
    // From here until a start succeeds, the stream a refresh stopped is
    // owed: the start that brings it back is the restart's, whoever asks for
    // it (the refresh itself, a try after it failed, the start a rate change
    // defers to a work item, a client joining).
    if (kind == StreamRequest::Refresh)
        restartOwed_.store(true);
    ULONG id = 0;
    const ULONG index = engine_->GetRateState(&id);
    const ULONG rate =
        index < configuration_.rateCount && configuration_.rates != nullptr ? configuration_.rates[index] : 0;
    // A start that brings back a stream a restart stopped is that restart's
    // start, whoever asks for it: the clients it served learn of it.
    const LONG result = StartStreaming(rate, restartOwed_.load());
    if (result < 0) {
        // Whoever's start failed (a restart's, a client's own, the one after
        // a rate switch), a stream a client wants is tried again until it
        // runs; one nobody wants is left stopped, and a restart it owed is
        // owed to nobody (the clients it served have all stopped): the next
        // start is a client's own, which tells nobody of a restart.
        if (audioWanted_.load())
            RetryStart();
        else
            restartOwed_.store(false);
        return kRequestImpossible; // the stream could not start: say so
    }
    if (result != kStartDeferred) {
        audioRunning_.store(true);
        restartOwed_.store(false);
        lastStartTicks_ = TickCount();
        // Running: no try is due, and the next failure's tries start from
        // the shortest pause.
        retryTimer_.Stop();
        retryDelayMs_ = kRestartRetryMs;
    }
    return kRequestDone;
}

void DeviceCore::RetryStart()
{
    // Under the state mutex. The timer is armed afresh from now: one try at
    // a time, each after the pause that follows the last.
    const ULONG delay = retryDelayMs_;
    retryDelayMs_ = delay < kRestartRetryLimitMs / 2 ? 2 * delay : kRestartRetryLimitMs;
    if (!NT_SUCCESS(retryTimer_.Start(delay))) {
        // The device is going away: nothing can restart it.
        restartOwed_.store(false);
    }
}

void DeviceCore::OnRetryTimer(PVOID context)
{
    DeviceCore& core = *static_cast<DeviceCore*>(context);
    KernelMutexGuard guard(core.stateMutex_);
    // A try acts only while a client wants the stream and it does not run.
    // A client that started the stream since has brought it back, and the
    // last client's stop has ended the wish: a try then would stop a running
    // stream once more (a gap in the audio and a second restart for the
    // clients), or start one nobody wants. A try is a start: it carries the
    // restart's flag while a restart is owed, and tells nobody otherwise.
    // As every work item: nothing is asked of a device that is stopped or
    // powered down; the stream waits, still wanted, for its return.
    PKSDEVICE device = core.owner_.KsDevice();
    const bool live = device->Started && device->DevicePowerState == PowerDeviceD0;
    if (live && core.audioWanted_.load() && !core.audioRunning_.load())
        core.RequestState(StreamRequest::Start, false);
    if (!core.audioWanted_.load() || core.audioRunning_.load())
        core.retryTimer_.Stop();
}

void DeviceCore::StopAudio(bool keep)
{
    transport_.StopStreaming();
    engine_->Stop(keep);
    if (!keep)
        WriteCallbackDelay(callbackDelay_);
}

LONG DeviceCore::StartStreaming(ULONG rate, bool restart)
{
    KernelMutexGuard guard(stateMutex_);
    if (!started_.load())
        return E_FAIL;
    if (transport_.IsStreaming())
        return STATUS_SUCCESS;
    engine_->PrepareStart(restart);
    if (rate != transport_.NominalRate() || rateDirty_) {
        ULONG id = 0;
        const ULONG index = engine_->GetRateState(&id);
        const NTSTATUS status = SetRateIndex(configuration_.configurationId, index);
        if (!NT_SUCCESS(status)) {
            engine_->Stop(false);
            return status;
        }
        // The stream starts from a work item, with the device at the new rate.
        if (startPending_.exchange(true) || !QueueWork(WorkKind::Start, 0, 0)) {
            startPending_.store(false);
            engine_->Stop(false);
            return STATUS_UNSUCCESSFUL;
        }
        return kStartDeferred;
    }
    ULONG priming = owner_.GetPrimingTarget();
    if (priming != 0 && owner_.CanSkipPriming() && !rateSet_)
        priming = 0;
    rateSet_ = false;
    const StreamCallbacks callbacks = {this, FillThunk, PlaybackDoneThunk, CaptureThunk, StopRequestThunk};
    const NTSTATUS status = streaming_->SetCallbacksAndStart(callbacks, priming, 1);
    if (status < 0)
        engine_->Stop(false);
    return status;
}

NTSTATUS DeviceCore::SetRateIndex(ULONG configurationId, ULONG rateIndex)
{
    if (configurationId != configuration_.configurationId)
        return STATUS_UNSUCCESSFUL;
    if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
        // A stop asked for just before the switch (the mixer's hold lifted
        // for it) is carried out before the rate, whatever comes after.
        const bool stopFirst = !audioWanted_.load();
        return QueueWork(WorkKind::SetRate, configurationId, rateIndex, stopFirst) ? STATUS_SUCCESS
                                                                                   : STATUS_UNSUCCESSFUL;
    }
    KernelMutexGuard guard(stateMutex_);
    NTSTATUS status = STATUS_SUCCESS;
    if (started_.load() && !owner_.UsesExternalClock()) {
        // No rate to send: a start waiting for one must not wait for ever.
        if (rateIndex >= configuration_.rateCount || configuration_.rates == nullptr)
            return STATUS_INVALID_PARAMETER;
        rateSet_ = true;
        const ULONG rate = configuration_.rates[rateIndex];
        if (rate != transport_.NominalRate() || rateDirty_) {
            status = transport_.SetSampleRate(rate, true);
            lastRateChangeTicks_ = TickCount();
            rateDirty_ = false;
        }
    }
    return status;
}

void DeviceCore::QueueRequest(ULONG value)
{
    // The stream follows the newest request, whatever order the requests are
    // carried out in. A client that stops and starts again in one call makes
    // its stop under the engine's mixer lock and its start at passive level:
    // the stop's work item runs last, and carrying out the old stop then
    // would leave an active client with no stream. So the work item carries
    // out what is wanted when it runs, not what it was queued with.
    audioWanted_.store(value != 0);
    // A stop ends a restart still owed, whenever its work item comes: the
    // clients the restart was owed to have all stopped, and one that starts
    // again is placed afresh by its own start, which is then no restart
    // (and, should it fail, is tried again as every start of a wanted
    // stream).
    if (value == 0)
        restartOwed_.store(false);
    if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
        QueueWork(WorkKind::Queue, value, 0);
        return;
    }
    ApplyWantedAudio();
}

void DeviceCore::ApplyWantedAudio()
{
    KernelMutexGuard guard(stateMutex_);
    if (!audioWanted_.load()) {
        RequestState(StreamRequest::Stop, false);
        // Nobody wants the stream: no try is due, and the tries of the
        // next start that fails begin from the shortest pause.
        retryTimer_.Stop();
        retryDelayMs_ = kRestartRetryMs;
    } else if (!audioRunning_.load())
        RequestState(StreamRequest::Start, false);
}

// --- Work items ----------------------------------------------------------------------------

bool DeviceCore::QueueWork(WorkKind kind, ULONG first, ULONG second, bool stopFirst)
{
    if (!owner_.AcquireRemoveLock())
        return false;
    auto* work = static_cast<WorkContext*>(PoolAllocZeroed(sizeof(WorkContext)));
    PIO_WORKITEM item = IoAllocateWorkItem(owner_.KsDevice()->FunctionalDeviceObject);
    if (work == nullptr || item == nullptr) {
        if (item != nullptr)
            IoFreeWorkItem(item);
        PoolFree(work);
        owner_.ReleaseRemoveLock();
        return false;
    }
    *work = {item, this, kind, first, second, stopFirst};
    IoQueueWorkItem(item, OnWorkItem, DelayedWorkQueue, work);
    return true;
}

void DeviceCore::OnWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<WorkContext*>(context);
    DeviceCore& core = *work->core;
    core.RunWork(*work);
    IoFreeWorkItem(work->item);
    PoolFree(work);
    core.owner_.ReleaseRemoveLock();
}

void DeviceCore::RunWork(const WorkContext& work)
{
    PKSDEVICE device = owner_.KsDevice();
    const bool live = device->Started && device->DevicePowerState == PowerDeviceD0;
    switch (work.kind) {
    case WorkKind::Stop:
        // Queued from a period the engine could not serve, for want of a
        // client: a client that asked for the stream since (one that stops
        // and starts again around a restart does so) keeps it running.
        if (live && !audioWanted_.load() && RequestState(StreamRequest::Stop, false) == kRequestTooSoon)
            SleepMilliseconds(kStopRefusalMs);
        stopPending_.store(false);
        break;
    case WorkKind::Start:
        if (live) {
            const ULONG since = MillisecondsSince(lastRateChangeTicks_);
            if (since < minimumStartGapMs_)
                SleepMilliseconds(minimumStartGapMs_ - since);
        }
        startPending_.store(false);
        if (live)
            RequestState(StreamRequest::Start, false);
        break;
    case WorkKind::Refresh:
        refreshPending_.store(false);
        if (live)
            RequestState(StreamRequest::Refresh, false);
        break;
    case WorkKind::SetRate:
        if (live) {
            KernelMutexGuard guard(stateMutex_);
            // The switch comes between a stop and a start queued around it:
            // the stop takes effect first, so that the device gets its rate
            // with the stream stopped, and the newest request then decides
            // whether it runs again, now at the new rate. The stop is the
            // switch's own and is not refused for coming soon after a start.
            if (work.stopFirst && audioRunning_.load()) {
                // A client that started since the stop was asked streams
                // from the stream stopped here: the start that brings it
                // back at the new rate is a restart, which it learns of.
                if (engine_->IsListenerRunning())
                    restartOwed_.store(true);
                StopAudio(false);
                audioRunning_.store(false);
            }
            SetRateIndex(work.first, work.second);
            if (work.stopFirst)
                ApplyWantedAudio();
        }
        break;
    case WorkKind::Queue:
        if (live)
            ApplyWantedAudio();
        break;
    case WorkKind::Midi:
        if (live) {
            KernelMutexGuard guard(stateMutex_);
            if (work.first != 0 && midiState_ == 2) {
                midiTransfers_->Start();
                midiState_ = 3;
            } else if (work.first == 0 && midiState_ == 0) {
                midiTransfers_->Stop();
                midiState_ = 1;
            }
        }
        break;
    }
}

// --- Configuration ----------------------------------------------------------------------------

void DeviceCore::FreeSlots()
{
    for (AggregationSlot& slot : slots_) {
        PoolFree(slot.buffers);
        slot = {};
    }
}

LONG DeviceCore::ApplyAudioConfiguration(const AudioConfiguration& configuration)
{
    if (configuration.configurationId == configuration_.configurationId)
        return STATUS_SUCCESS;
    if (started_.load())
        RequestState(StreamRequest::Stop, false);
    configuration_ = configuration;
    FreeSlots();
    ULONG inputGroups = 0;
    ULONG outputGroups = 0;
    engine_->CountGroups(configuration_, &inputGroups, &outputGroups);
    if (configuration_.inputDeviceChannels == 0)
        inputGroups = 0;
    inputGroups_ = inputGroups;
    outputGroups_ = outputGroups;
    if (configuration_.inputDeviceChannels != 0 && inputGroups + outputGroups != 0) {
        for (AggregationSlot& slot : slots_) {
            slot.buffers = static_cast<PVOID*>(PoolAllocZeroed((inputGroups + outputGroups) * sizeof(PVOID)));
            if (slot.buffers == nullptr) {
                // The engine reads one pointer per group and several groups
                // cannot be gathered without the arrays: the configuration
                // cannot run, and until another replaces it nothing is
                // delivered (OnCapture).
                FreeSlots();
                return E_OUTOFMEMORY;
            }
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS DeviceCore::ApplyMidiConfiguration(const MidiConfiguration& configuration)
{
    if (configuration.configurationId == midiConfiguration_.configurationId)
        return STATUS_SUCCESS;
    midiConfiguration_ = configuration;
    if (started_.load())
        SetMidiState(0, false);
    midiTransfers_->RebuildBudgets(midiConfiguration_);
    return STATUS_SUCCESS;
}

void DeviceCore::RequestMidi(ULONG)
{
    SetMidiState(1, false);
}

void DeviceCore::SetMidiState(ULONG request, bool keep)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
        const ULONG state = midiState_;
        if (request == 1 && (state == 2 || state == 3))
            return;
        if (request == 0 && (state == 0 || state == 1))
            return;
        midiState_ = request == 0 ? 0 : 2;
        QueueWork(WorkKind::Midi, request, 0);
        return;
    }
    KernelMutexGuard guard(stateMutex_);
    if (!started_.load())
        return;
    const bool running = midiState_ == 2 || midiState_ == 3;
    if (request == 1 && running)
        return;
    if (request == 0) {
        if (!running)
            return;
        if (!keep)
            midiState_ = 0;
        midiTransfers_->Stop();
        if (!keep)
            midiState_ = 1;
        return;
    }
    midiState_ = 2;
    midiTransfers_->Start();
    midiState_ = 3;
}

// --- Simple answers ------------------------------------------------------------------------------

bool DeviceCore::IsStarted()
{
    return audioRunning_.load();
}

bool DeviceCore::IsStreaming()
{
    return midiState_ == 2 || midiState_ == 3;
}

ULONGLONG DeviceCore::GetSampleCounter()
{
    return streaming_->GetSampleCounter();
}

ULONG DeviceCore::GetGuardFrames()
{
    return kGuardFrames;
}

ULONG DeviceCore::GetCallbackDelay()
{
    if (!delayLoaded_)
        KeBugCheckEx(kCallbackDelayNotLoaded, reinterpret_cast<ULONG_PTR>(this), 0, 0, 0);
    return callbackDelay_;
}

void DeviceCore::SetCallbackDelay(ULONG milliseconds)
{
    callbackDelay_ = BoundedDelay(milliseconds);
}

USHORT DeviceCore::GetVendorId()
{
    const USB_DEVICE_DESCRIPTOR* descriptor = transport_.GetDeviceDescriptor();
    return descriptor != nullptr ? descriptor->idVendor : 0;
}

USHORT DeviceCore::GetProductId()
{
    const USB_DEVICE_DESCRIPTOR* descriptor = transport_.GetDeviceDescriptor();
    return descriptor != nullptr ? descriptor->idProduct : 0;
}

void DeviceCore::GetFirmwareVersion(bool twoDigitMajor, ULONG* major, ULONG* minor, ULONG* sub, ULONG* build)
{
    const USB_DEVICE_DESCRIPTOR* descriptor = transport_.GetDeviceDescriptor();
    const ULONG bcd = descriptor != nullptr ? descriptor->bcdDevice : 0;
    const ULONG d3 = bcd >> 12 & 0xF, d2 = bcd >> 8 & 0xF, d1 = bcd >> 4 & 0xF, d0 = bcd & 0xF;
    if (twoDigitMajor) {
        *major = 10 * d3 + d2;
        *minor = d1;
    } else {
        *major = d3;
        *minor = 10 * d2 + d1;
    }
    *sub = d0;
    *build = 0;
}

NTSTATUS DeviceCore::SendInterfaceCommand(bool cycle, USHORT value, USHORT index, bool vendor)
{
    return transport_.SendInterfaceCommand(cycle, value, index, vendor);
}

NTSTATUS DeviceCore::ClassRequest(const ClassRequestProperty* property, PVOID data, ULONG flags)
{
    if (property == nullptr || data == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (property->marker != kClassRequestMarker)
        return STATUS_UNSUCCESSFUL;
    return transport_.ClassInterfaceTransfer(flags, &property->request, data, kClassRequestDataBytes);
}

NTSTATUS DeviceCore::ClassRequestGet(const ClassRequestProperty* property, PVOID data)
{
    return ClassRequest(property, data, 3);
}

NTSTATUS DeviceCore::ClassRequestSet(const ClassRequestProperty* property, PVOID data)
{
    return ClassRequest(property, data, 0);
}

ULONG DeviceCore::GetMeasuredRate(ULONG* rate)
{
    *rate = transport_.MeasuredRate();
    return audioRunning_.load() ? 0 : 1;
}

ULONG DeviceCore::GetCurrentRate()
{
    if (audioRunning_.load() && owner_.UsesExternalClock())
        return transport_.MeasuredRate();
    ULONG id = 0;
    ULONG index = 0;
    return engine_->GetCurrentRate(&id, &index);
}

NTSTATUS DeviceCore::ReadDeviceRate(bool*, ULONG*)
{
    return E_NOTIMPL;
}

void DeviceCore::ComputeLatencyTerms(ULONG rate, ULONG* first, ULONG* second)
{
    ULONG c = rate / 1000 + 2;
    if (configuration_.rateCount != 0 && configuration_.periodFrames != nullptr) {
        ULONG nearest = 0;
        ULONG id = 0;
        const ULONG index = owner_.FindNearestRate(rate, &nearest, &id);
        if (id == configuration_.configurationId && index < configuration_.rateCount)
            c = configuration_.periodFrames[index];
    }
    const ULONG delay = callbackDelay_;
    *first = c * (delay > 1 ? delay - 1 : 0) + c + c / 2;
    *second = c + c / 2;
}

// --- Capture hand-off ------------------------------------------------------------------------------

void DeviceCore::OnCapture(ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR buffer, ULONG flags,
                           ULONG outputSamples, ULONG lateness)
{
    if (restartMarker_.exchange(false))
        flags += kRestartFlag;
    PVOID buffers = buffer;
    AggregationSlot* slot = nullptr;
    if (inputGroups_ > 1) {
        if (streamIndex >= inputGroups_ || slots_[0].buffers == nullptr)
            return;
        for (AggregationSlot& candidate : slots_) {
            if (candidate.delivered != 0 && candidate.startFrame == startFrame) {
                slot = &candidate;
                break;
            }
        }
        for (AggregationSlot* candidate = slots_; slot == nullptr && candidate != slots_ + 4; ++candidate) {
            if (candidate->delivered == 0)
                slot = candidate;
        }
        if (slot == nullptr) {
            slot = &slots_[0];
            for (AggregationSlot& candidate : slots_) {
                if (static_cast<LONG>(candidate.startFrame - slot->startFrame) < 0)
                    slot = &candidate;
            }
        }
        if (slot->delivered == 0 || slot->startFrame != startFrame) {
            std::memset(slot->buffers, 0, (inputGroups_ + outputGroups_) * sizeof(PVOID));
            slot->delivered = 0;
            slot->flags = 0;
            slot->startFrame = startFrame;
        }
        slot->buffers[streamIndex] = buffer;
        slot->flags |= flags;
        if (++slot->delivered < inputGroups_)
            return;
        buffers = slot->buffers;
        flags = slot->flags;
    }
    ULONG id = 0;
    const ULONG index = owner_.GetRateIndex(&id);
    const ULONG period = index < configuration_.rateCount && configuration_.periodFrames != nullptr
                             ? configuration_.periodFrames[index]
                             : 0;
    const LONG result = engine_->ProcessPeriod(startFrame, buffers, samples, flags, outputSamples, lateness * period);
    if (slot != nullptr) {
        slot->delivered = 0;
        slot->flags = 0;
    }
    if (result < 0)
        RequestState(StreamRequest::Stop, false);
}

void DeviceCore::FillThunk(PVOID context, ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR* buffer,
                           bool forceCopy, LONG previousStartFrame, ULONG previousTotal)
{
    static_cast<DeviceCore*>(context)->engine_->OnFill(startFrame, samples, streamIndex, buffer, forceCopy,
                                                       previousStartFrame, previousTotal);
}

void DeviceCore::PlaybackDoneThunk(PVOID context, ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR buffer)
{
    static_cast<DeviceCore*>(context)->engine_->OnPlaybackDone(startFrame, samples, streamIndex, buffer);
}

void DeviceCore::CaptureThunk(PVOID context, ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR buffer,
                              ULONG flags, ULONG outputSamples, ULONG lateness)
{
    static_cast<DeviceCore*>(context)->OnCapture(startFrame, samples, streamIndex, buffer, flags, outputSamples,
                                                 lateness);
}

void DeviceCore::StopRequestThunk(PVOID context)
{
    static_cast<DeviceCore*>(context)->RequestState(StreamRequest::Refresh, false);
}

// --- The callback delay in the registry ------------------------------------------------------------

bool DeviceCore::BuildRegistryNames()
{
    if (keyPath_[0] != 0)
        return true;
    // Without the device's ids the names would be wrong for good: wait for them.
    const USB_DEVICE_DESCRIPTOR* descriptor = transport_.GetDeviceDescriptor();
    if (descriptor == nullptr)
        return false;
    const ULONG vendor = descriptor->idVendor;
    const ULONG product = descriptor->idProduct;
    if (!NT_SUCCESS(RtlStringCchPrintfW(keyPath_, kRegistryKeyCharacters + 1,
                                        u"%ws\\01020304%02X%02X%02X%02X%02X%02X%02X%02XDECAFBAD", owner_.DriversKey(),
                                        vendor & 0xFF, vendor >> 8 & 0xFF, vendor >> 16 & 0xFF, vendor >> 24 & 0xFF,
                                        product & 0xFF, product >> 8 & 0xFF, product >> 16 & 0xFF,
                                        product >> 24 & 0xFF))) {
        keyPath_[0] = 0;
        return false;
    }
    USB_TOPOLOGY_ADDRESS address{};
    if (NT_SUCCESS(transport_.GetTopologyAddress(&address))) {
        RtlStringCchPrintfW(valueName_, kRegistryKeyCharacters + 1, u"%d.%d.%d.%d.%d.%d.%d.%d.%d",
                            address.PciBusNumber, address.PciDeviceNumber, address.PciFunctionNumber,
                            address.RootHubPortNumber, address.HubPortNumber[0], address.HubPortNumber[1],
                            address.HubPortNumber[2], address.HubPortNumber[3], address.HubPortNumber[4]);
    } else {
        RtlStringCchCopyW(valueName_, kRegistryKeyCharacters + 1, u"CallbackDelay");
    }
    return true;
}

bool DeviceCore::ReadCallbackDelay(ULONG* value)
{
    HANDLE key = nullptr;
    if (!NT_SUCCESS(OpenKey(&key, keyPath_, KEY_READ, false)))
        return false;
    const bool found = QueryDword(key, valueName_, value);
    ZwClose(key);
    return found;
}

bool DeviceCore::ReadOldCallbackDelay(ULONG* value)
{
    // The old name: the first characters of the device's first hardware id
    // and the topology address, under the driver's own key.
    PDEVICE_OBJECT physicalDevice = owner_.KsDevice()->PhysicalDeviceObject;
    WCHAR hardwareId[kHardwareIdPrefixCharacters + 1] = {};
    ULONG length = 0;
    if (IoGetDeviceProperty(physicalDevice, DevicePropertyHardwareID, 0, nullptr, &length) != STATUS_BUFFER_TOO_SMALL)
        return false;
    auto* ids = static_cast<WCHAR*>(PoolAllocZeroed(length + sizeof(WCHAR)));
    if (ids == nullptr)
        return false;
    const bool haveIds =
        NT_SUCCESS(IoGetDeviceProperty(physicalDevice, DevicePropertyHardwareID, length, ids, &length));
    if (haveIds)
        RtlStringCchCopyW(hardwareId, kHardwareIdPrefixCharacters + 1, ids);
    PoolFree(ids);
    if (!haveIds)
        return false;
    USB_TOPOLOGY_ADDRESS address{};
    if (!NT_SUCCESS(transport_.GetTopologyAddress(&address)))
        return false;
    WCHAR oldName[kRegistryKeyCharacters + 1] = {};
    RtlStringCchPrintfW(oldName, kRegistryKeyCharacters + 1, u"%ws.%d.%d.%d.%d.%d.%d.%d.%d.%d", hardwareId,
                        address.PciBusNumber, address.PciDeviceNumber, address.PciFunctionNumber,
                        address.RootHubPortNumber, address.HubPortNumber[0], address.HubPortNumber[1],
                        address.HubPortNumber[2], address.HubPortNumber[3], address.HubPortNumber[4]);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(OpenKey(&key, owner_.DriversKey(), KEY_READ | KEY_WRITE, false)))
        return false;
    const bool found = QueryDword(key, oldName, value);
    if (found && NT_SUCCESS(WriteCallbackDelay(*value))) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, oldName);
        ZwDeleteValueKey(key, &name);
    }
    ZwClose(key);
    return found;
}

NTSTATUS DeviceCore::WriteCallbackDelay(ULONG value)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL || !BuildRegistryNames())
        return STATUS_UNSUCCESSFUL;
    HANDLE key = nullptr;
    NTSTATUS status = OpenKey(&key, keyPath_, KEY_ALL_ACCESS, true);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName_);
    status = ZwSetValueKey(key, &name, 0, REG_DWORD, &value, sizeof value);
    ZwClose(key);
    return status;
}

void DeviceCore::LoadCallbackDelay()
{
    ULONG value = kDefaultCallbackDelay;
    if (BuildRegistryNames() && !ReadCallbackDelay(&value) && !ReadOldCallbackDelay(&value))
        value = kDefaultCallbackDelay;
    callbackDelay_ = BoundedDelay(value);
    delayLoaded_ = true;
}

#include "DirectBuffer.h"

#include "DeviceContext.h"
#include "DeviceEvents.h"

#include <cstring>

namespace {

constexpr ULONG kLoadBufferFrames = 512;
constexpr ULONG kBytesPerSample = 4;
constexpr KPRIORITY kEventIncrement = 8;

volatile LONG g_defaultBufferFrames = kLoadBufferFrames;
volatile LONG g_currentSampleRate = kDefaultSampleRate;

ULONG ReadShared(volatile LONG& value)
{
    return static_cast<ULONG>(InterlockedCompareExchange(&value, 0, 0));
}

// Replaces `word` by `change(word)` in one step, whatever other threads OR in meanwhile.
template <class Change>
void ChangeWord(volatile LONG& word, Change change)
{
    LONG seen = InterlockedCompareExchange(&word, 0, 0);
    for (;;) {
        const LONG previous = InterlockedCompareExchange(&word, change(seen), seen);
        if (previous == seen)
            return;
        seen = previous;
    }
}

// The layout of a buffer list as this build sees it: two pointers per
// channel, then the byte length of one half.
constexpr ULONG kLengthOffset = AudioDirectBufferClient::kChannels * 2 * sizeof(void*);
constexpr ULONG kBufferListBytes = kLengthOffset + sizeof(ULONG);

} // namespace

ULONG DefaultBufferFrames()
{
    return ReadShared(g_defaultBufferFrames);
}

ULONG CurrentSampleRate()
{
    return ReadShared(g_currentSampleRate);
}

void ResetDriverWideValues()
{
    InterlockedExchange(&g_defaultBufferFrames, kLoadBufferFrames);
    InterlockedExchange(&g_currentSampleRate, kDefaultSampleRate);
}

ULONG MinimumDirectBufferFrames(const AudioConfiguration& configuration, ULONG index, ULONG granularity)
{
    if (index >= configuration.rateCount || configuration.minimumBufferFrames == nullptr)
        return 0;
    // Halves switch on the hub's period, once per service period of one
    // millisecond. A half shorter than that completes twice within one
    // period, before the host can answer the first switch: both events fire
    // at once and the second half's output is never there to be written.
    // The smallest size is therefore the first one on the walk that holds a
    // whole period.
    const ULONG period = configuration.rates != nullptr ? (configuration.rates[index] + 999) / 1000 : 0;
    ULONG frames = configuration.minimumBufferFrames[index];
    while (frames < period) {
        const ULONG next = granularity > 0 ? frames + granularity : frames * 2;
        if (next <= frames)
            return period;
        frames = next;
    }
    return frames;
}

AudioDirectBufferClient::AudioDirectBufferClient(DeviceContext* context) : context_(context)
{
    configuration_.configurationId = 0xFFFFFFFF;
    InitializeListHead(&waitQueue_);
    KeInitializeSpinLock(&waitLock_);
    KeInitializeSpinLock(&hubLock_);
    KeInitializeSpinLock(&eventLock_);
    KeInitializeSpinLock(&configLock_);
    KeInitializeMutex(&requestMutex_, 0);
}

AudioDirectBufferClient::~AudioDirectBufferClient()
{
    // A closing handle cancels its pended WAITs before the filter closes;
    // any left are completed so no caller waits on a client that is gone.
    while (PIRP irp = KsRemoveIrpFromCancelableQueue(&waitQueue_, &waitLock_, KsListEntryHead, KsAcquireAndRemove)) {
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    // No request of the client is under way once its filter closes.
    ReleaseBuffersLocked(true);
    ReleaseBuffersLocked(false);
    ReleaseEventsLocked();
}

void AudioDirectBufferClient::OrStatus(ULONG bits)
{
    ChangeWord(status_, [bits](LONG word) { return word | static_cast<LONG>(bits); });
}

void AudioDirectBufferClient::SetOwner(PFILE_OBJECT fileObject)
{
    QueuedLockGuard config(configLock_);
    ownerFileObject_ = fileObject;
}

void AudioDirectBufferClient::OnOwnRate(ULONG rate)
{
    QueuedLockGuard config(configLock_);
    toldRate_ = rate;
}

// --- Buffers --------------------------------------------------------------------------

NTSTATUS AudioDirectBufferClient::LockInputBuffers(const void* payload, ULONG payloadBytes)
{
    return LockBuffers(payload, payloadBytes, true);
}

NTSTATUS AudioDirectBufferClient::LockOutputBuffers(const void* payload, ULONG payloadBytes)
{
    return LockBuffers(payload, payloadBytes, false);
}

NTSTATUS AudioDirectBufferClient::LockBuffers(const void* payload, ULONG payloadBytes, bool input)
{
    // The streaming class checks only the 32-bit layout's size; a 64-bit
    // build's list is longer and is refused before any of it is read.
    if (payloadBytes < kBufferListBytes)
        return STATUS_BUFFER_TOO_SMALL;
    KernelMutexGuard request(requestMutex_);
    ULONG& mask = input ? inputChannelMask_ : outputChannelMask_;
    PMDL(&mdls)[kChannels][2] = input ? inputMdls_ : outputMdls_;
    {
        QueuedLockGuard config(configLock_);
        mask = 0;
    }
    for (ULONG c = 0; c < kChannels; ++c)
        if (mdls[c][0] != nullptr || mdls[c][1] != nullptr)
            return input ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;

    const auto* bytes = static_cast<const BYTE*>(payload);
    ULONG length;
    std::memcpy(&length, bytes + kLengthOffset, sizeof length);
    const ULONG frames = length / kBytesPerSample;
    // The hub reads and writes the halves a block at a time at offsets that
    // the length sets. Halves it could not stream, or shorter than one frame
    // of a channel, are refused: those of sizes the buffer size refuses.
    if (!StreamableHalf(frames))
        return STATUS_INVALID_PARAMETER;

    // The halves are locked and mapped before anything of the client changes.
    PMDL locked[kChannels][2] = {};
    BYTE* mapped[2][kChannels] = {};
    ULONG channels = 0;
    for (ULONG c = 0; c < kChannels; ++c) {
        for (ULONG h = 0; h < 2; ++h) {
            void* pointer;
            std::memcpy(&pointer, bytes + (2 * c + h) * sizeof(void*), sizeof pointer);
            if (pointer == nullptr)
                continue;
            channels |= 1u << c;
            PMDL mdl = IoAllocateMdl(pointer, length, FALSE, FALSE, nullptr);
            if (mdl == nullptr)
                continue;
            try {
                MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
            } catch (const KERNEL_RAISED_STATUS&) {
                IoFreeMdl(mdl);
                continue;
            }
            PVOID system = (mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0
                               ? mdl->MappedSystemVa
                               : MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE,
                                                              NormalPagePriority);
            if (system == nullptr) {
                MmUnlockPages(mdl);
                IoFreeMdl(mdl);
                continue;
            }
            locked[c][h] = mdl;
            mapped[h][c] = static_cast<BYTE*>(system);
        }
    }

    // A list may come while a hub client exists (one of null pointers locks
    // nothing, so another list is let through), in any state of the device:
    // the client is stopped through the hub whatever the state, so that no
    // period reads the addresses while they change; it takes the new length
    // and, if it was streaming, starts again. A start that is refused leaves
    // it stopped, and says so.
    DirectHubClient* client = hubClient_;
    bool wasActive = false;
    bool served = true;
    {
        QueuedLockGuard config(configLock_);
        const auto change = [&] {
            if (client != nullptr) {
                client->LockDelivery();
                client->UnlockDelivery();
            }
            const ULONG before = framesPerHalf_;
            if (framesPerHalf_ == 0 || framesPerHalf_ > frames)
                framesPerHalf_ = frames;
            mask = channels;
            for (ULONG c = 0; c < kChannels; ++c) {
                for (ULONG h = 0; h < 2; ++h) {
                    mdls[c][h] = locked[c][h];
                    (input ? inputAddresses_ : outputAddresses_)[h][c] = mapped[h][c];
                }
            }
            if (client != nullptr && framesPerHalf_ != before)
                ConfigureHubClient(client);
        };
        if (client != nullptr)
            served = RestartAround(client, change, &wasActive);
        else
            change();
    }
    // The list that completes a pair makes the hub client, which takes its
    // block only then.
    SetBufferFlag(input ? kInputsSet : kOutputsSet);
    {
        // Halves the hub client could not take its block for would be
        // streamed at the old one's length, or never: the list says so.
        QueuedLockGuard config(configLock_);
        served = served && (hubClient_ == nullptr || configured_);
    }
    if (wasActive)
        RaiseChanged();
    return served ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS AudioDirectBufferClient::ReleaseInputBuffers()
{
    KernelMutexGuard request(requestMutex_);
    return ReleaseBuffersLocked(true);
}

NTSTATUS AudioDirectBufferClient::ReleaseOutputBuffers()
{
    KernelMutexGuard request(requestMutex_);
    return ReleaseBuffersLocked(false);
}

NTSTATUS AudioDirectBufferClient::ReleaseBuffersLocked(bool input)
{
    // The hub client that reads the buffers goes first.
    ClearBufferFlag(input ? kInputsSet : kOutputsSet);
    // The halves are forgotten under the client's lock, and unlocked and
    // freed once it is let go.
    PMDL(&mdls)[kChannels][2] = input ? inputMdls_ : outputMdls_;
    PMDL released[kChannels][2];
    {
        QueuedLockGuard config(configLock_);
        for (ULONG c = 0; c < kChannels; ++c) {
            for (ULONG h = 0; h < 2; ++h) {
                (input ? inputAddresses_ : outputAddresses_)[h][c] = nullptr;
                released[c][h] = mdls[c][h];
                mdls[c][h] = nullptr;
            }
        }
    }
    for (ULONG c = 0; c < kChannels; ++c) {
        for (ULONG h = 0; h < 2; ++h) {
            if (PMDL mdl = released[c][h]) {
                MmUnlockPages(mdl);
                IoFreeMdl(mdl);
            }
        }
    }
    return STATUS_SUCCESS;
}

void AudioDirectBufferClient::SetBufferFlag(ULONG flag)
{
    bufferSetFlags_ |= flag;
    if ((bufferSetFlags_ & (kInputsSet | kOutputsSet)) != (kInputsSet | kOutputsSet) || hubClient_ != nullptr)
        return;
    AudioHub* hub = context_ != nullptr ? context_->Hub() : nullptr;
    if (hub == nullptr)
        return;
    DirectHubClient* client = hub->AddDirectClient(this);
    if (client == nullptr)
        return;
    client->SetRenderSink(hub);
    {
        QueuedLockGuard guard(hubLock_);
        hubClient_ = client;
    }
    OnFormatChange(client, configuration_.configurationId + 1);
}

void AudioDirectBufferClient::ClearBufferFlag(ULONG flag)
{
    const bool bothBefore = (bufferSetFlags_ & (kInputsSet | kOutputsSet)) == (kInputsSet | kOutputsSet);
    bufferSetFlags_ &= ~flag;
    const ULONG left = bufferSetFlags_ & (kInputsSet | kOutputsSet);
    if (bothBefore && left != (kInputsSet | kOutputsSet) && hubClient_ != nullptr)
        DropHubClient();
    if (left == 0) {
        QueuedLockGuard config(configLock_);
        framesPerHalf_ = 0;
    }
}

void AudioDirectBufferClient::DropHubClient()
{
    DirectHubClient* client = hubClient_;
    AudioHub* hub = context_->Hub();
    // Out of the hub first: the removal waits for a period under way, and no
    // later period reaches the client; as it waits, it is made outside the
    // client's lock. Only then is the client forgotten, under that lock and
    // the one that readers outside the client's requests take, and freed; a
    // reader that found it before finds it whole.
    hub->RemoveDirectClient(client);
    {
        QueuedLockGuard config(configLock_);
        configured_ = false;
        QueuedLockGuard guard(hubLock_);
        hubClient_ = nullptr;
    }
    hub->DeleteDirectClient(client);
}

// --- Events ------------------------------------------------------------------------------

NTSTATUS AudioDirectBufferClient::SetEvents(HANDLE half0, HANDLE half1)
{
    KernelMutexGuard request(requestMutex_);
    const HANDLE handles[2] = {half0, half1};
    PKEVENT taken[2] = {};
    for (ULONG h = 0; h < 2; ++h) {
        if (handles[h] == nullptr)
            continue;
        PVOID object = nullptr;
        // An event that cannot be referenced stays null and is never signalled.
        if (NT_SUCCESS(ObReferenceObjectByHandle(handles[h], EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object,
                                                 nullptr)))
            taken[h] = static_cast<PKEVENT>(object);
    }
    // Tested and recorded in one step; events recorded already stay, and
    // the references just taken go again.
    bool recorded;
    {
        QueuedLockGuard guard(eventLock_);
        recorded = eventHandles_[0] != nullptr || eventHandles_[1] != nullptr;
        if (!recorded) {
            for (ULONG h = 0; h < 2; ++h) {
                eventHandles_[h] = handles[h];
                events_[h] = taken[h];
            }
        }
    }
    if (!recorded) {
        bufferSetFlags_ |= kEventsSet;
        return STATUS_SUCCESS;
    }
    for (PKEVENT event : taken)
        if (event != nullptr)
            ObDereferenceObject(event);
    return STATUS_SUCCESS;
}

NTSTATUS AudioDirectBufferClient::ReleaseEvents()
{
    KernelMutexGuard request(requestMutex_);
    return ReleaseEventsLocked();
}

NTSTATUS AudioDirectBufferClient::ReleaseEventsLocked()
{
    // Taken out under the lock the period signals them under: once out, the
    // period no longer reaches them, and their references can go.
    PKEVENT released[2];
    {
        QueuedLockGuard guard(eventLock_);
        for (ULONG h = 0; h < 2; ++h) {
            released[h] = events_[h];
            events_[h] = nullptr;
            eventHandles_[h] = nullptr;
        }
    }
    bufferSetFlags_ &= ~kEventsSet;
    for (PKEVENT event : released)
        if (event != nullptr)
            ObDereferenceObject(event);
    return STATUS_SUCCESS;
}

void AudioDirectBufferClient::SignalHalfEvent(ULONG half)
{
    QueuedLockGuard guard(eventLock_);
    if (PKEVENT event = events_[half])
        KeSetEvent(event, kEventIncrement, FALSE);
}

// --- Blocks --------------------------------------------------------------------------------

void AudioDirectBufferClient::ComputeBlocks()
{
    // Blocks are cut from the halves the host locked, whatever buffer size
    // it set: a block longer than the engine's is not played whole, and one
    // shorter than the hub's smallest is never started.
    ULONG n = framesPerHalf_;
    const ULONG m = configuration_.maximumBlockFrames;
    blocksPerHalf_ = 1;
    if (m != 0) {
        while (n > m) {
            n /= 2;
            blocksPerHalf_ *= 2;
        }
    }
}

void AudioDirectBufferClient::ConfigureHubClient(DirectHubClient* client)
{
    ComputeBlocks();
    configured_ = client->Configure(configuration_, framesPerHalf_ / blocksPerHalf_, kBytesPerSample, 0, 0) >= 0;
}

void AudioDirectBufferClient::ComputeInputPointers()
{
    const ULONG offset = kBytesPerSample * inputBlock_ * (framesPerHalf_ / blocksPerHalf_);
    for (ULONG c = 0; c < kChannels; ++c) {
        BYTE* base = inputAddresses_[inputHalf_][c];
        blockPointers_[c] = base != nullptr ? base + offset : nullptr;
    }
}

void AudioDirectBufferClient::ComputeOutputPointers()
{
    const ULONG offset = kBytesPerSample * outputBlock_ * (framesPerHalf_ / blocksPerHalf_);
    for (ULONG c = 0; c < kChannels; ++c) {
        BYTE* base = outputAddresses_[outputHalf_][c];
        blockPointers_[kChannels + c] = base != nullptr ? base + offset : nullptr;
    }
}

void AudioDirectBufferClient::WriteOutputBlock(DirectHubClient* client)
{
    client->WriteOutput(&blockPointers_[kChannels]);
    if (++outputBlock_ == blocksPerHalf_) {
        outputReady_[outputHalf_] = 0;
        outputBlock_ = 0;
        outputHalf_ ^= 1;
    }
    ComputeOutputPointers();
}

// --- Hub callbacks ----------------------------------------------------------------------------

template <class Change>
bool AudioDirectBufferClient::RestartAround(DirectHubClient* client, Change change, bool* wasActive)
{
    *wasActive = client->IsActive();
    if (*wasActive)
        StopClient(client);
    change();
    if (!*wasActive)
        return true;
    if (!NT_SUCCESS(StartClient(client)))
        return false;
    OrStatus(kDirectStatusRestarted);
    return true;
}

void AudioDirectBufferClient::RaiseChanged()
{
    context_->GenerateDeviceEvent(KSEVENTSETID_DeviceControl, KSEVENT_DEVICECONTROL_CHANGED);
}

// The hub calls back with the client it made for this one, a direct client.
// A client that was streaming streams again in the new format, or, when
// its start is refused, stays stopped: its host finds it inactive.
void AudioDirectBufferClient::OnFormatChange(CaptureHubClient* hubClient, ULONG configurationId)
{
    if (hubClient == nullptr)
        return;
    auto* client = static_cast<DirectHubClient*>(hubClient);
    bool wasActive = false;
    {
        QueuedLockGuard config(configLock_);
        if (configurationId == configuration_.configurationId)
            return;
        RestartAround(client, [&] { ApplyFormat(client); }, &wasActive);
    }
    if (wasActive)
        RaiseChanged();
}

void AudioDirectBufferClient::ApplyFormat(DirectHubClient* client)
{
    context_->Hub()->GetConfiguration(&configuration_);
    ConfigureHubClient(client);
}

void AudioDirectBufferClient::OnHubFlags(CaptureHubClient*, ULONG flags)
{
    if ((flags & kHubFlagRestart) != 0)
        restartRequested_.store(true);
    if (const ULONG rest = flags & ~kHubFlagRestart)
        OrStatus(rest);
}

// The period reaches the client through the hub, never through `hubClient_`,
// which the client's requests clear.
void AudioDirectBufferClient::OnPeriod(CaptureHubClient* hubClient)
{
    auto* client = static_cast<DirectHubClient*>(hubClient);
    samplePosition_.fetch_add(client->GetFrames(), std::memory_order_relaxed);
    bool switched = false;
    if (++inputBlock_ == blocksPerHalf_) {
        inputState_[inputHalf_] = 1;
        inputBlock_ = 0;
        inputHalf_ ^= 1;
        switched = true;
    }
    ComputeInputPointers();

    if (firstPeriod_) {
        context_->Hub()->AdvanceRenderPosition(client, client->GetFrames());
        firstPeriod_ = false;
    }
    if (outputReady_[inputHalf_] != 0)
        WriteOutputBlock(client);
    else
        ++missedOutputBlocks_;

    if (switched)
        SignalHalfEvent(inputHalf_);
    if (inputState_[inputHalf_] != 1) {
        inputState_[inputHalf_] = 0;
        client->SetBuffer(blockPointers_, 0);
    }
}

// --- Streaming ------------------------------------------------------------------------------------

bool AudioDirectBufferClient::Startable(DirectHubClient* client)
{
    return context_ != nullptr && context_->State() == PnpState::Started && context_->IsDeviceReady() &&
           client != nullptr;
}

NTSTATUS AudioDirectBufferClient::Start()
{
    return ChangeStreaming(&AudioDirectBufferClient::StartAfresh);
}

NTSTATUS AudioDirectBufferClient::ChangeStreaming(NTSTATUS (AudioDirectBufferClient::*change)(DirectHubClient*))
{
    KernelMutexGuard request(requestMutex_);
    NTSTATUS status;
    bool wasActive;
    {
        QueuedLockGuard config(configLock_);
        wasActive = hubClient_ != nullptr && hubClient_->IsActive();
        status = (this->*change)(hubClient_);
    }
    // A refused START of a client that streamed has stopped it: that is told too.
    if (NT_SUCCESS(status) || wasActive)
        RaiseChanged();
    return status;
}

// A client that streams (its host started again without a stop) is placed
// afresh, as a STOP and a START place it. Its halves, blocks and place are
// set only once the period no longer serves it; the hub would otherwise keep
// it where it is, and its output would go on a block later with every such
// start.
NTSTATUS AudioDirectBufferClient::StartAfresh(DirectHubClient* client)
{
    if (client != nullptr && client->IsActive())
        StopClient(client);
    return StartClient(client);
}

NTSTATUS AudioDirectBufferClient::StartClient(DirectHubClient* client)
{
    if (!Startable(client))
        return STATUS_UNSUCCESSFUL;
    // A client the hub would not stream is refused here: started in name
    // only, it would leave its host waiting for a switch that never comes.
    if (!configured_ || !StreamableHalf(framesPerHalf_))
        return STATUS_INVALID_DEVICE_STATE;
    // What the stream before reported goes with it; a change of size or rate
    // its host has not read yet stays, so that one made while it was stopped
    // reaches it at its first hand-back, as one made while it streams does.
    ChangeWord(status_, [](LONG word) { return word & static_cast<LONG>(kDirectStatusChanges); });
    {
        QueuedLockGuard guard(eventLock_);
        for (PKEVENT event : events_)
            if (event != nullptr)
                KeClearEvent(event);
    }
    inputState_[0] = inputState_[1] = 2;
    inputHalf_ = 0;
    inputBlock_ = blocksPerHalf_ - 1;
    outputReady_[0] = 0;
    outputReady_[1] = 1;
    outputHalf_ = 1;
    outputBlock_ = 0;
    missedOutputBlocks_ = 0;
    firstPeriod_ = true;
    // Placed afresh by this start: a restart the stream asked of an earlier
    // one is owed no more.
    restartRequested_.store(false);
    ComputeInputPointers();
    ComputeOutputPointers();
    client->SetBuffer(blockPointers_, 0);
    samplePosition_.store(0, std::memory_order_relaxed);
    if (context_->Hub()->SetCaptureClientActive(client, true) < 0)
        return STATUS_INVALID_DEVICE_STATE;
    TellRunningRate();
    return STATUS_SUCCESS;
}

// Read once the client is active: from then on the rate changes only with a
// restart of the stream, which starts the client again. A rate switched
// while it was stopped (by another handle, or at the idle moment that takes
// a rate asked for while it streamed) is told as a restart would tell it.
void AudioDirectBufferClient::TellRunningRate()
{
    const ULONG rate = RunningRate(*context_->Device());
    if (rate == 0)
        return;
    if (toldRate_ != 0 && toldRate_ != rate)
        OrStatus(kDirectStatusRestarted);
    toldRate_ = rate;
}

NTSTATUS AudioDirectBufferClient::Stop()
{
    return ChangeStreaming(&AudioDirectBufferClient::StopClient);
}

// Stopped through the hub in every state of the device: a client left
// active while the device waits to be stopped or removed would be served
// from halves its host has changed or let go.
NTSTATUS AudioDirectBufferClient::StopClient(DirectHubClient* client)
{
    if (client == nullptr || context_ == nullptr || context_->Hub() == nullptr)
        return STATUS_UNSUCCESSFUL;
    context_->Hub()->SetCaptureClientActive(client, false);
    return STATUS_SUCCESS;
}

bool AudioDirectBufferClient::IsActive()
{
    QueuedLockGuard guard(hubLock_);
    return hubClient_ != nullptr && hubClient_->IsActive();
}

bool AudioDirectBufferClient::IsStreaming()
{
    QueuedLockGuard config(configLock_);
    return IsActive();
}

NTSTATUS AudioDirectBufferClient::HalfDone(ULONG index)
{
    KernelMutexGuard request(requestMutex_);
    DirectHubClient* client = hubClient_;
    if (context_ == nullptr || context_->State() != PnpState::Started || index > 1 || client == nullptr ||
        !client->IsActive())
        return STATUS_UNSUCCESSFUL;
    const ULONG clock = context_->Device()->PollClockStatus();
    const ULONG clockBits = clock == kClockUnlocked    ? kDirectStatusNoClock
                            : clock == kClockOtherRate ? kDirectStatusClockOtherRate
                                                       : 0;
    if (clockBits != 0)
        OrStatus(clockBits);
    NTSTATUS result = StatusResult();

    bool restarted = false;
    {
        QueuedLockGuard config(configLock_);
        // A format change may have stopped the client since.
        if (!client->IsActive())
            return STATUS_UNSUCCESSFUL;
        client->LockDelivery();
        outputReady_[index] = 1;
        while (outputReady_[outputHalf_] != 0 && missedOutputBlocks_ > 0) {
            WriteOutputBlock(client);
            --missedOutputBlocks_;
        }
        inputState_[index] = 2;
        if (!client->IsFilling()) {
            inputState_[inputHalf_] = 0;
            client->SetBuffer(blockPointers_, 0);
        }
        client->UnlockDelivery();

        if (index == 1 && restartRequested_.exchange(false)) {
            // The stream started again under the client: so does the client,
            // or, refused, it stays stopped and this hand-back fails. Placed
            // afresh, it owes nothing to the stream before: what that stream
            // reported (a block the restart made late) goes with it, and the
            // hand-back answers for the clock it polled and the changes its
            // host has still to read.
            StopClient(client);
            restarted = true;
            if (!NT_SUCCESS(StartClient(client))) {
                result = STATUS_UNSUCCESSFUL;
            } else {
                if (clockBits != 0)
                    OrStatus(clockBits);
                result = StatusResult();
            }
        }
    }
    if (restarted)
        RaiseChanged();
    return result;
}

void AudioDirectBufferClient::GetPosition(ULONGLONG* position, ULONGLONG* nanoseconds)
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    *nanoseconds = TicksToNanoseconds(static_cast<ULONGLONG>(frequency.QuadPart),
                                      static_cast<ULONGLONG>(counter.QuadPart));
    // The period counts on while the host reads; a stopped client is at 0.
    *position = IsActive() ? samplePosition_.load(std::memory_order_relaxed) : 0;
}

NTSTATUS AudioDirectBufferClient::PendWait(PIRP irp)
{
    if (context_ == nullptr || context_->State() != PnpState::Started)
        return STATUS_UNSUCCESSFUL;
    IoMarkIrpPending(irp);
    KsAddIrpToCancelableQueue(&waitQueue_, &waitLock_, irp, KsListEntryTail, nullptr);
    return STATUS_PENDING;
}

void AudioDirectBufferClient::Wake()
{
    if (PIRP irp = KsRemoveIrpFromCancelableQueue(&waitQueue_, &waitLock_, KsListEntryHead, KsAcquireAndRemove)) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
}

// --- Buffer size ------------------------------------------------------------------------------------

ULONG AudioDirectBufferClient::GetBufferSize()
{
    QueuedLockGuard config(configLock_);
    return ownerFileObject_ != nullptr && ownBufferFrames_ != 0 ? ownBufferFrames_ : DefaultBufferFrames();
}

bool AudioDirectBufferClient::ReadConsistentConfiguration(AudioConfiguration* configuration, ULONG* rateIndex)
{
    return ReadConsistentRates(*context_->Device(), configuration, rateIndex) && *rateIndex < configuration->rateCount;
}

bool AudioDirectBufferClient::ReadSizeRange(ULONG* low, ULONG* high, ULONG* step)
{
    AudioConfiguration configuration{};
    ULONG index = 0;
    if (!ReadConsistentConfiguration(&configuration, &index))
        return false;
    *step = context_->Device()->GetBufferGranularity(index);
    *low = MinimumDirectBufferFrames(configuration, index, *step);
    *high = configuration.maximumBufferFrames;
    return true;
}

bool AudioDirectBufferClient::StreamableHalf(ULONG frames)
{
    ULONG low = 0;
    ULONG high = 0;
    ULONG step = 0;
    if (context_ == nullptr || context_->Device() == nullptr || !ReadSizeRange(&low, &high, &step))
        return false;
    return frames != 0 && frames >= low && frames <= high;
}

ULONG AudioDirectBufferClient::NearestBufferSize(ULONG n)
{
    QueuedLockGuard config(configLock_);
    return NearestBufferSizeLocked(n);
}

ULONG AudioDirectBufferClient::NearestBufferSizeLocked(ULONG n)
{
    if (context_ == nullptr || !context_->IsDeviceReady() || context_->Device() == nullptr)
        return 0;
    bool hasClient;
    bool active;
    {
        QueuedLockGuard guard(hubLock_);
        hasClient = hubClient_ != nullptr;
        active = hasClient && hubClient_->IsActive();
    }
    LONGLONG low;
    LONGLONG high;
    LONGLONG step;
    if (active && ownBufferFrames_ != 0)
        return ownBufferFrames_;
    if (active) {
        low = 1;
        high = 0;
        step = 0;
    } else {
        ULONG lowest = 0;
        ULONG highest = 0;
        ULONG granularity = 0;
        if (!ReadSizeRange(&lowest, &highest, &granularity))
            return 0;
        low = lowest;
        high = highest;
        step = granularity;
        if (hasClient && high > framesPerHalf_)
            high = framesPerHalf_;
    }
    if (n <= low)
        return static_cast<ULONG>(low);
    if (n >= high)
        return static_cast<ULONG>(high);
    LONGLONG below = low;
    for (LONGLONG c = low; c <= high; c = step > 0 ? c + step : c * 2) {
        if (c == n)
            return static_cast<ULONG>(c);
        if (c > n)
            return static_cast<ULONG>(n - below < c - n ? below : c);
        below = c;
        if (c == 0)
            break;
    }
    return static_cast<ULONG>(below);
}

NTSTATUS AudioDirectBufferClient::SetBufferSize(ULONG n)
{
    SizeNotice notice;
    NTSTATUS status;
    {
        QueuedLockGuard config(configLock_);
        status = SetBufferSizeLocked(n, &notice);
    }
    Tell(notice);
    return status;
}

NTSTATUS AudioDirectBufferClient::SetBufferSizeLocked(ULONG n, SizeNotice* notice)
{
    // A size of 0 is what an unready device answers as nearest; it never
    // becomes anyone's size.
    if (n == 0 || n != NearestBufferSizeLocked(n))
        return STATUS_UNSUCCESSFUL;
    if (n != DefaultBufferFrames() && ownerFileObject_ == nullptr) {
        InterlockedExchange(&g_defaultBufferFrames, static_cast<LONG>(n));
        notice->defaultChanged = true;
        ownBufferFrames_ = n;
        notice->changed = true;
    } else if (n != ownBufferFrames_ && ownerFileObject_ != nullptr) {
        ownBufferFrames_ = n;
        notice->changed = true;
    }
    return STATUS_SUCCESS;
}

void AudioDirectBufferClient::Tell(const SizeNotice& notice)
{
    if (notice.defaultChanged)
        context_->BroadcastClientStatus(kDirectStatusBufferSizeChanged);
    if (notice.changed)
        RaiseChanged();
}

void AudioDirectBufferClient::OnSampleRate(ULONG rate)
{
    InterlockedExchange(&g_currentSampleRate, static_cast<LONG>(rate));
    SizeNotice notice;
    {
        QueuedLockGuard config(configLock_);
        if (IsActive() || (ownBufferFrames_ != 0 && NearestBufferSizeLocked(ownBufferFrames_) == ownBufferFrames_))
            return;
        const ULONG defaultFrames = DefaultBufferFrames();
        if (NearestBufferSizeLocked(defaultFrames) == defaultFrames)
            SetBufferSizeLocked(defaultFrames, &notice);
        else
            SetBufferSizeLocked(NearestBufferSizeLocked(ownBufferFrames_), &notice);
    }
    Tell(notice);
}

/*
 * Sits between clients, the device transport and the device core. A configuration sets up two
 * rings: the client ring, one LE32 entry over all output channels, and the device ring, one plane
 * per output stream. It also sets up a gain matrix (output rows, then physical input rows) and two
 * peak banks. RenderWrite puts client audio into both rings, mixing through the matrix once gains
 * have been set. OnFill hands the transport pointers into the device ring, or copies that later
 * writes refresh. ProcessPeriod advances both rings, delivers input and loopback to the listener,
 * mixes monitored input, meters, and fills silence behind the read. Ring and position state sits
 * under stateLock_, the banks under their own locks, mixer flags under mixerLock_, and periods are
 * serialized by periodLock_.
 */
#include "AudioEngine.h"

#include "DeviceCore.h"
#include "FormatRunners.h"
#include "PoolTags.h"
#include "UsbAudioDevice.h"

#include <cstring>

namespace {

// Passed to the device ring's allocator setup, where the client ring gets 1; OnFill separately
// tests 4096-byte page crossings by shifting by 12.
constexpr ULONG kPageBytes = 4096;
// Caps the stream entries and per-channel row pointers handled in one call.
constexpr ULONG kMaxEntries = MultiChannelRing::kMaxPlanes;

// A spin lock of the engine held for a scope; the lock is a plain
// KSPIN_LOCK taken as an in-stack queued lock.
using Guard = QueuedLockGuard;

} // namespace

// Locks and the unset configuration id are set up before any configuration arrives.
AudioEngine::AudioEngine()
    : deviceAllocator_(RING_POOL_TAG), deviceRing_(&deviceAllocator_, kPageBytes),
      clientAllocator_(NonPagedPool, RING_POOL_TAG), clientRing_(&clientAllocator_, 1)
{
    Initialise();
}

// An engine with a core forwards rate, request and start decisions to it; without one,
// ApplyConfiguration uses default guard frames and callback delay, and Request returns E_FAIL.
AudioEngine::AudioEngine(DeviceCore& core) : AudioEngine()
{
    core_ = &core;
}

AudioEngine::~AudioEngine()
{
    // Release takes no lock, so no other call may still be running.
    Release();
}

void AudioEngine::Initialise()
{
    KeInitializeSpinLock(&stateLock_);
    KeInitializeSpinLock(&periodLock_);
    KeInitializeSpinLock(&bank1Lock_);
    KeInitializeSpinLock(&bank2Lock_);
    KeInitializeSpinLock(&mixerLock_);
    // An all-ones id until the first configuration is applied, so client keys and the state from
    // before ApplyConfiguration are seen apart.
    configuration_.configurationId = kAllOnes;
}

// Drops the listener and core pointers and frees the banks, matrix and rings.
void AudioEngine::Release()
{
    listener_ = nullptr;
    rate_ = 0;
    core_ = nullptr;
    bank1_.Release();
    bank2_.Release();
    matrix_.Clear();
    deviceRing_.Release();
    clientRing_.Release();
}

void AudioEngine::SetListener(EngineListener* listener)
{
    listener_ = listener;
}

void AudioEngine::GetConfiguration(AudioConfiguration* configuration)
{
    Guard guard(stateLock_);
    *configuration = configuration_;
}

// Returns the rate, and passes the configuration id and rate index out, all read under one lock so
// they agree.
ULONG AudioEngine::GetRateState(ULONG* configurationId, ULONG* rateIndex)
{
    Guard guard(stateLock_);
    *configurationId = configuration_.configurationId;
    *rateIndex = rateIndex_;
    return rate_;
}

// Unlike the overload above, this one returns the rate index, not the rate.
ULONG AudioEngine::GetRateState(ULONG* configurationId)
{
    ULONG index = 0;
    GetRateState(configurationId, &index);
    return index;
}

ULONG AudioEngine::GetCurrentRate(ULONG* configurationId, ULONG* rateIndex)
{
    return GetRateState(configurationId, rateIndex);
}

void AudioEngine::SetSettlingTime(ULONG milliseconds)
{
    settleTime_ = milliseconds;
}

bool AudioEngine::IsListenerRunning()
{
    return listener_ != nullptr && listener_->IsRunning();
}

// Wraps only when the device ring has planes and a capacity. With capacity 3072, 3000 + 200 gives
// 128.
ULONG AudioEngine::WrapPosition(ULONG a, ULONG b) const
{
    const ULONG sum = a + b;
    const ULONG capacity = deviceRing_.Capacity();
    return deviceRing_.PlaneCount() != 0 && capacity != 0 ? sum % capacity : sum;
}

ULONG AudioEngine::FramesRead()
{
    Guard guard(stateLock_);
    return outputTotal_;
}

// Signed distance from the device ring's read index to position, folded into (-capacity/2,
// capacity/2]. With capacity 1000 and read index 900, position 100 gives 200, and position 800
// gives 900 - 1000 = -100.
LONG AudioEngine::LeadOf(ULONG position)
{
    Guard guard(stateLock_);
    const ULONG capacity = deviceRing_.Capacity();
    if (capacity == 0)
        return 0;
    const ULONG ahead = (position % capacity + capacity - deviceRing_.ReadIndex()) % capacity;
    return ahead <= capacity / 2 ? static_cast<LONG>(ahead) : static_cast<LONG>(ahead) - static_cast<LONG>(capacity);
}

// Returns 0 when the rate index is outside the table or there is no period table.
ULONG AudioEngine::PeriodFrames() const
{
    return rateIndex_ < configuration_.rateCount && configuration_.periodFrames != nullptr
               ? configuration_.periodFrames[rateIndex_]
               : 0;
}

// Three maximum blocks plus the callback delay in milliseconds at the table's last rate. For
// example, 512-frame blocks, a 10 ms delay and 192000 Hz give 1536 + 1920 = 3456 frames.
ULONG AudioEngine::RingCapacity() const
{
    ULONG capacity = 3 * configuration_.maximumBlockFrames;
    if (configuration_.rateCount != 0 && configuration_.rates != nullptr) {
        const ULONG delay = core_ != nullptr ? core_->GetCallbackDelay() : kDefaultCallbackDelay;
        capacity += delay * configuration_.rates[configuration_.rateCount - 1] / 1000;
    }
    return capacity;
}

// The input entries holding the device's own channels: Locate finds the entry that contains
// channel inputDeviceChannels, and the entries after it carry loopback. Entries of 8 and 2
// channels with 8 device channels give 1.
ULONG AudioEngine::PhysicalInputEntries() const
{
    const StreamLayout input{configuration_.inputStreamCount, configuration_.inputStreams};
    ULONG entry = 0;
    ULONG channel = 0;
    input.Locate(configuration_.inputDeviceChannels, &entry, &channel);
    return entry < input.count ? entry : input.count;
}

ULONG AudioEngine::PhysicalInputChannels() const
{
    const StreamLayout physical{PhysicalInputEntries(), configuration_.inputStreams};
    return physical.UsableCount();
}

// Splits the input entries at the same point: the physical ones count as input groups and the rest
// as output groups.
void AudioEngine::CountGroups(const AudioConfiguration& configuration, ULONG* inputGroups, ULONG* outputGroups)
{
    const StreamLayout input{configuration.inputStreamCount, configuration.inputStreams};
    ULONG entry = 0;
    ULONG channel = 0;
    input.Locate(configuration.inputDeviceChannels, &entry, &channel);
    *inputGroups = entry < input.count ? entry : input.count;
    *outputGroups = input.count - *inputGroups;
}

// --- Configuration and rate -----------------------------------------------------------------

LONG AudioEngine::ApplyConfiguration(const AudioConfiguration& configuration, ULONG rateIndex)
{
    // Without a device core (an engine measured on its own) nothing runs
    // and the core's defaults apply.
    if (core_ != nullptr && core_->IsStarted())
        return E_FAIL;
    // Cleared before the state lock, so every new configuration starts with the matrix's default
    // gains.
    matrix_.Clear();
    const ULONG guardFrames = core_ != nullptr ? core_->GetGuardFrames() : kDefaultGuardFrames;
    LONG result = 0;
    bool rateChanged = false;
    ULONG rate = 0;
    {
        Guard guard(stateLock_);
        const ULONG oldRate = rate_;
        configuration_ = configuration;
        // An all-ones index keeps the current rate when the new table has it, otherwise index 0.
        // For example, 48000 Hz against a new table of 44100 and 48000 gives index 1.
        if (rateIndex == kAllOnes) {
            rateIndex = 0;
            for (ULONG i = 0; i < configuration_.rateCount; ++i) {
                if (configuration_.rates[i] == oldRate) {
                    rateIndex = i;
                    break;
                }
            }
        }
        // An index outside the table falls back to 0, and to a rate of 0 when the table is empty.
        rateIndex_ = rateIndex < configuration_.rateCount ? rateIndex : 0;

        // Computed after configuration_ is replaced, so it uses the new block size and rate table.
        const ULONG capacity = RingCapacity();
        LONG ringStatus = 0;
        // The client ring is one LE32 entry over all output channels; the device ring follows the
        // output stream layout. The client ring is configured first, and the device ring only if
        // that succeeded.
        if (configuration_.outputChannelCount > 0) {
            const StreamEntry clientEntry = {SAMPLE_LE32, configuration_.outputChannelCount, 0, 0};
            ringStatus = clientRing_.Configure(capacity, 1, &clientEntry, guardFrames);
            if (ringStatus >= 0)
                ringStatus = deviceRing_.Configure(capacity, configuration_.outputStreamCount,
                                                   configuration_.outputStreams, guardFrames);
            // A ring that could not take its planes is left without them.
            if (ringStatus >= 0 && (clientRing_.PlaneCount() == 0 || deviceRing_.PlaneCount() == 0))
                ringStatus = E_OUTOFMEMORY;
        } else {
            // With no outputs both rings are emptied, and later writes and fills see no planes.
            clientRing_.Configure(0, 0, nullptr, guardFrames);
            deviceRing_.Configure(0, 0, nullptr, guardFrames);
        }
        // -3 marks a configuration that cannot run because of its rings; a later core refusal
        // reports the same.
        if (ringStatus < 0)
            result = -3;

        const ULONG outputs = configuration_.outputChannelCount;
        const ULONG physical = PhysicalInputChannels();
        const ULONG columns = deviceRing_.UsableChannelCount();
        // Rows are the output channels followed by the physical input channels, and columns are
        // the device ring's usable channels. The input rows get the constant pattern with value 0.
        bool ok = matrix_.Resize(outputs + physical, columns);
        if (ok && matrix_.RowCount() != 0 && physical != 0)
            ok = matrix_.FillBlock(outputs, physical, 0, columns, GAIN_PATTERN_CONSTANT, 0);
        const StreamLayout outputLayout{configuration_.outputStreamCount, configuration_.outputStreams};
        {
            Guard bank(bank1Lock_);
            // Bank 1 holds a cell per output channel, then a cell per input channel; ProcessPeriod
            // meters inputs from the cell after the outputs.
            ok = bank1_.Resize(configuration_.inputChannelCount + outputs) && ok;
        }
        {
            Guard bank(bank2Lock_);
            ok = bank2_.Resize(outputLayout.UsableCount()) && ok;
        }
        // A memory failure is reported only if the rings have not already reported -3.
        if (!ok && result == 0)
            result = E_OUTOFMEMORY;

        rate = rateIndex_ < configuration_.rateCount ? configuration_.rates[rateIndex_] : 0;
        rateChanged = rate != rate_;
        rate_ = rate;
    }
    // The listener and core are told outside the state lock; positions are reset after the
    // listener hears of the configuration.
    if (listener_ != nullptr)
        listener_->OnConfiguration(configuration);
    ResetPositions();
    // A device core that cannot take the configuration (no room to gather
    // its input groups) makes it one that cannot run, as rings that cannot
    // be configured do: the device object then runs the empty one.
    if (core_ != nullptr && core_->ApplyAudioConfiguration(configuration) < 0)
        result = -3;
    // The rate change is reported last, with the new configuration's id.
    if (rateChanged && listener_ != nullptr)
        listener_->OnRateChanged(configuration.configurationId, rate);
    return result;
}

// key is in and out: a stale key, an index outside the table, the current index or a missing core
// changes nothing, and key receives the current id. The current rate is always returned.
ULONG AudioEngine::SwitchRate(ULONG* key, ULONG rateIndex)
{
    bool changed = false;
    ULONG rate;
    // Asked before the state lock: the hub's count lock comes before it.
    const bool listenerRunning = IsListenerRunning();
    {
        Guard guard(stateLock_);
        if (*key == configuration_.configurationId && rateIndex < configuration_.rateCount &&
            rateIndex != rateIndex_ && core_ != nullptr) {
            // Lock order is state then mixer. An enabled mixer's hold is dropped around the core's
            // rate change and taken again afterwards, whether or not the change succeeded.
            bool held;
            {
                Guard mixer(mixerLock_);
                held = mixerEnabled_;
                if (held)
                    HoldEngine(false, listenerRunning);
            }
            // The engine's rate moves only when the core accepts the new index.
            if (NT_SUCCESS(core_->SetRateIndex(*key, rateIndex))) {
                rateIndex_ = rateIndex;
                rate_ = configuration_.rates[rateIndex];
                changed = true;
            }
            if (held) {
                Guard mixer(mixerLock_);
                HoldEngine(true, listenerRunning);
            }
        } else {
            *key = configuration_.configurationId;
        }
        rate = rate_;
    }
    if (changed && listener_ != nullptr)
        listener_->OnRateChanged(*key, rate);
    return rate;
}

// Kind 0 asks the core to stop, kinds 1 and 2 to start; any other kind fails.
LONG AudioEngine::Request(ULONG kind)
{
    if (core_ == nullptr)
        return E_FAIL;
    switch (kind) {
    case 0: {
        // The hub decides on its last client's stop under its count lock and
        // asks here after letting go of it, as it does for a first client's
        // start: another client may have started between the two and asked
        // already. A stop is carried out only while no client is active, so
        // that it cannot land after that start and leave the client without
        // a stream.
        Guard mixer(mixerLock_);
        // A stop is dropped while the mixer holds the engine or a client is running.
        if (mixerHold_ || IsListenerRunning())
            return 0;
        core_->QueueRequest(0);
        return 0;
    }
    case 1:
    case 2: {
        // Past a stop that is deciding under the mixer lock now: one that
        // found no client active, this one not yet counted, is asked for
        // before this start, never after it.
        { Guard mixer(mixerLock_); }
        // Queued after the mixer lock has been taken and let go, so any stop deciding under that
        // lock has already been queued.
        core_->QueueRequest(kind);
        return 0;
    }
    default:
        return E_FAIL;
    }
}

// --- Stream start and stop ------------------------------------------------------------------

void AudioEngine::PrepareStart(bool restart)
{
    {
        Guard guard(stateLock_);
        lastStartFrame_ = -1;
        lastSamples_ = 0;
        capturedTotal_ = 0;
        outputTotal_ = 0;
        head_ = tail_ = 0;
        // The clients served before a restart learn of it at its first
        // delivery, also when the restart's first start failed and a later
        // one brings the stream back. A plain start owes that to nobody: the
        // clients of a stream whose restart ended in a stop are placed
        // afresh when they start, and a leftover flag would restart them once
        // more.
        restartMarker_ = restart && (restartMarker_ || delivering_);
        delivering_ = false;
        // -1 means unset: both positions are placed at the first delivering period.
        monitorPosition_ = -1;
        loopbackPosition_ = -1;
        silencePosition_ = 0;
        outputDebt_ = 0;
    }
    // Event 2 marks a start; Stop sends 1 when keep is set and 0 otherwise.
    if (listener_ != nullptr)
        listener_->OnStreamEvent(2);
}

void AudioEngine::Stop(bool keep)
{
    ResetPositions();
    if (listener_ != nullptr)
        listener_->OnStreamEvent(keep ? 1 : 0);
}

void AudioEngine::ResetPositions()
{
    Guard guard(stateLock_);
    deviceRing_.ResetPositions();
    clientRing_.ResetPositions();
    packetPosition_ = 0;
}

// --- Output packets -----------------------------------------------------------------------------

void AudioEngine::OnFill(ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR* buffer, bool forceCopy,
                         LONG previousStartFrame, ULONG previousTotal)
{
    // Called per transport slot: the start frame, its sample count, and the previous slot's start
    // and total. packetPosition_ follows the device-ring frame of the newest slot.
    Guard guard(stateLock_);
    if (deviceRing_.PlaneCount() == 0) {
        *buffer = nullptr;
        return;
    }
    const LONG start = static_cast<LONG>(startFrame);
    // A zero count is treated as one frame.
    const ULONG n = samples > 1 ? samples : 1;
    // A repeated call for the same slot with more samples widens that slot.
    if (start == lastStartFrame_ && n > lastSamples_)
        lastSamples_ = n;
    // A stream index past the device ring's planes falls back to plane 0.
    if (streamIndex >= deviceRing_.PlaneCount())
        streamIndex = 0;

    ULONG position = packetPosition_;
    LONG delta = start - lastStartFrame_;
    // The first call after a start counts as moving on from previousStartFrame.
    if (lastSamples_ == 0) {
        delta = 1;
        lastStartFrame_ = previousStartFrame;
    }
    // A new slot advances by the previous slot's samples when that slot was the last one seen. For
    // example, the last start 100 with 6 samples at position 600 and a call for 101 with previous
    // 100 gives 606. Otherwise the unseen slot is recorded as skipped, at position +
    // previousTotal.
    if (delta > 0) {
        if (previousStartFrame == lastStartFrame_) {
            lastStartFrame_ = start;
            packetPosition_ = WrapPosition(packetPosition_, lastSamples_);
        } else {
            // The slot before this one was never seen: its frames are skipped.
            skippedStartFrame_ = previousStartFrame;
            skippedTotal_ = previousTotal;
            skippedPosition_ = WrapPosition(packetPosition_, previousTotal);
            lastStartFrame_ = start;
            packetPosition_ = WrapPosition(skippedPosition_, n);
        }
        lastSamples_ = n;
        position = packetPosition_;
    } else if (delta == 0) {
        position = packetPosition_;
    } else if (start == skippedStartFrame_) {
        position = skippedPosition_;
    } else {
        *buffer = nullptr;
        return;
    }

    BYTE* ring = nullptr;
    BYTE* second = nullptr;
    ULONG firstBytes = 0;
    ULONG secondBytes = 0;
    // The guard frames let the block be read straight from ring even across the wrap.
    if (deviceRing_.ReadPointers(streamIndex, position, &ring, &firstBytes, &second, &secondBytes, true, true) < 0) {
        *buffer = nullptr;
        return;
    }
    // A caller without its own buffer always gets the ring pointer.
    if (*buffer == nullptr) {
        *buffer = ring;
        return;
    }
    const ULONG frameSize = deviceRing_.FrameSize(streamIndex);
    const ULONG offset = static_cast<ULONG>(ring - deviceRing_.Plane(streamIndex));
    const ULONG length = frameSize * n;
    // A block inside one 4096-byte page is handed out directly unless a copy is forced. Offset
    // 4000 with length 200 crosses a page (4000 >> 12 = 0, 4199 >> 12 = 1) and is copied.
    if (!forceCopy && (offset >> 12) == ((offset + length - 1) >> 12)) {
        *buffer = ring;
        return;
    }
    // One slot stays empty to tell a full queue from an empty one; when the queue is full the ring
    // pointer is handed out instead of a copy.
    if ((head_ + 1) % kPendingCopies == tail_) {
        *buffer = ring;
        return;
    }
    // The guard frames make the block contiguous from the ring pointer.
    std::memcpy(*buffer, ring, length);
    const ULONG firstLength = firstBytes < length ? firstBytes : length;
    // Recorded so that writes landing on these ring bytes before playback ends can recopy them
    // (RefreshPending).
    pending_[head_] = {streamIndex, ring, firstLength, second, length - firstLength, *buffer};
    head_ = (head_ + 1) % kPendingCopies;
}

// Removes the first pending copy with this stream and buffer, keeping the entries between tail and
// head contiguous.
void AudioEngine::OnPlaybackDone(ULONG, ULONG, ULONG streamIndex, PUCHAR buffer)
{
    Guard guard(stateLock_);
    for (ULONG i = tail_; i != head_; i = (i + 1) % kPendingCopies) {
        if (pending_[i].streamIndex != streamIndex || pending_[i].buffer != buffer)
            continue;
        pending_[i] = {};
        // At the tail, the tail just moves on.
        if (i == tail_) {
            tail_ = (tail_ + 1) % kPendingCopies;
        } else if (i > tail_) {
            std::memmove(&pending_[tail_ + 1], &pending_[tail_], (i - tail_) * sizeof(PendingCopy));
            pending_[tail_] = {};
            tail_ = (tail_ + 1) % kPendingCopies;
        } else {
            std::memmove(&pending_[i], &pending_[i + 1], (head_ - i - 1) * sizeof(PendingCopy));
            head_ = (head_ + kPendingCopies - 1) % kPendingCopies;
            pending_[head_] = {};
        }
        return;
    }
}

// After frames were written at position, recopies every pending copy whose ring bytes overlap the
// written span on the same plane, including the part wrapped to the plane base.
void AudioEngine::RefreshPending(ULONG position, ULONG frames)
{
    if (head_ == tail_)
        return;
    for (ULONG plane = deviceRing_.PlaneCount(); plane-- > 0;) {
        BYTE* pointer = nullptr;
        BYTE* base = nullptr;
        ULONG toEnd = 0;
        ULONG fromStart = 0;
        if (deviceRing_.PlaneSpan(plane, position, &pointer, &toEnd, &base, &fromStart) < 0)
            continue;
        const ULONG bytes = deviceRing_.FrameSize(plane) * frames;
        const ULONG firstBytes = bytes < toEnd ? bytes : toEnd;
        const ULONG secondBytes = bytes - firstBytes;
        auto overlaps = [&](const BYTE* start, ULONG length) {
            if (start == nullptr || length == 0)
                return false;
            const bool first = start < pointer + firstBytes && pointer < start + length;
            const bool second = secondBytes != 0 && start < base + secondBytes && base < start + length;
            return first || second;
        };
        for (ULONG i = tail_; i != head_; i = (i + 1) % kPendingCopies) {
            PendingCopy& copy = pending_[i];
            if (copy.streamIndex != plane || copy.buffer == nullptr)
                continue;
            // The whole copy is redone from its ring pointer, relying on the same guard-frame
            // contiguity as OnFill.
            if (overlaps(copy.ring, copy.firstLength) || overlaps(copy.second, copy.secondLength))
                std::memcpy(copy.buffer, copy.ring, copy.firstLength + copy.secondLength);
        }
    }
}

// --- Render writes ------------------------------------------------------------------------------

LONG AudioEngine::RenderWrite(ULONG key, LONG* position, const BYTE* const* buffers, ULONG frames, ULONG formatCode,
                              ULONG channels, ULONG firstChannel)
{
    // A negative position or a stale key returns E_PENDING and leaves position unchanged.
    if (*position < 0)
        return E_PENDING;
    Guard guard(stateLock_);
    if (key != configuration_.configurationId)
        return E_PENDING;
    // Without device planes nothing is written and position does not move.
    if (deviceRing_.PlaneCount() == 0)
        return 0;
    const ULONG start = static_cast<ULONG>(*position);
    deviceRing_.AdvanceWrite(start, 0, true);
    const ULONG free = deviceRing_.FreeFrom(start);
    const ULONG maximumBlock = configuration_.maximumBlockFrames;
    LONG result;
    // Less than one maximum block free reports kBehind, and room for the frames plus one block
    // short reports kNoRoom. With 512-frame blocks, 256 frames and 600 free, the result is
    // kNoRoom. In both cases nothing is written, but position still advances.
    if (free < maximumBlock) {
        result = kBehind;
    } else if (free < frames + maximumBlock) {
        result = kNoRoom;
    } else {
        StreamEntry entries[kMaxEntries];
        ULONG entryCount;
        ULONG n;
        // A channel count describes one interleaved entry; zero means one single-channel entry per
        // output channel, up to kMaxEntries.
        if (channels > 0) {
            entries[0] = {formatCode, channels, 0, 0};
            entryCount = 1;
            n = channels;
        } else {
            n = configuration_.outputChannelCount < kMaxEntries ? configuration_.outputChannelCount : kMaxEntries;
            for (ULONG i = 0; i < n; ++i)
                entries[i] = {formatCode, 1, 0, 0};
            entryCount = n;
        }
        const StreamLayout layout{entryCount, entries};
        // The client ring always receives the unmixed data.
        clientRing_.AdvanceWrite(start, 0, true);
        clientRing_.WriteFrames(frames, true, firstChannel, layout, buffers, 0, n, 0);

        // Until SetMixerGains is first called, writes go straight to the device ring.
        const bool inUse = InterlockedCompareExchange(&matrixInUse_, 0, 0) != 0;
        // Identity rows write directly, and muted rows only advance the write position; otherwise
        // each channel is mixed with its matrix row, and channels past the matrix get a null row.
        if (!inUse || matrix_.RowsIdentity(firstChannel, n)) {
            result = deviceRing_.WriteFrames(frames, true, firstChannel, layout, buffers, 0, n, 0);
        } else if (matrix_.RowsMuted(firstChannel, n)) {
            result = deviceRing_.AdvanceWrite(start, frames, true);
        } else {
            // Rows outside the matrix have no gains: they contribute nothing.
            const LONGLONG* rows[kMaxEntries] = {};
            for (ULONG k = 0; k < n && k < kMaxEntries; ++k)
                rows[k] = firstChannel + k < matrix_.RowCount() ? matrix_.Rows()[firstChannel + k] : nullptr;
            result = deviceRing_.MixFrames(frames, 0, layout, buffers, 0, n, rows);
        }
        RefreshPending(start, frames);
    }
    *position = static_cast<LONG>(WrapPosition(start, frames));
    return result;
}

// Mixes the physical input channels into the device ring through the input rows of the matrix, at
// the monitor position.
LONG AudioEngine::MonitorMix(LONG* position, const BYTE* const* data, ULONG frames)
{
    Guard guard(stateLock_);
    if (deviceRing_.PlaneCount() == 0)
        return 0;
    const StreamLayout input{PhysicalInputEntries(), configuration_.inputStreams};
    const ULONG start = static_cast<ULONG>(*position);
    deviceRing_.AdvanceWrite(start, 0, true);
    const ULONG free = deviceRing_.FreeFrom(start);
    const ULONG maximumBlock = configuration_.maximumBlockFrames;
    LONG result = 0;
    if (free < maximumBlock) {
        result = kBehind;
    } else if (free < frames + maximumBlock) {
        // Unlike kBehind, kNoRoom returns here without advancing position, so the same frames are
        // tried again at the same place.
        return kNoRoom;
    } else {
        const ULONG outputs = configuration_.outputChannelCount;
        const ULONG physical = input.UsableCount();
        if (matrix_.RowsMuted(outputs, physical)) {
            deviceRing_.AdvanceWrite(start, frames, true);
        } else {
            const LONGLONG* rows[kMaxEntries] = {};
            for (ULONG k = 0; k < physical && k < kMaxEntries; ++k)
                rows[k] = outputs + k < matrix_.RowCount() ? matrix_.Rows()[outputs + k] : nullptr;
            deviceRing_.MixFrames(frames, 0, input, data, 0, physical, rows);
        }
        RefreshPending(start, frames);
    }
    *position = static_cast<LONG>(WrapPosition(start, frames));
    return result;
}

// --- The service period --------------------------------------------------------------------------

void AudioEngine::MapLoopback(PVOID* data, ULONG frames)
{
    // Entries after the physical ones are pointed at the device ring at loopbackPosition_, so
    // clients receive the output as loopback input; loopbackPosition_ then moves on by frames.
    const ULONG first = PhysicalInputEntries();
    for (ULONG entry = first; entry < configuration_.inputStreamCount && entry < kMaxEntries; ++entry) {
        BYTE* pointer = nullptr;
        BYTE* second = nullptr;
        ULONG firstBytes = 0;
        ULONG secondBytes = 0;
        // An entry without a device-ring plane of its index keeps what was captured.
        if (deviceRing_.ReadPointers(entry, static_cast<ULONG>(loopbackPosition_), &pointer, &firstBytes, &second,
                                     &secondBytes, true, true) >= 0)
            data[entry] = pointer;
    }
    loopbackPosition_ = static_cast<LONG>(WrapPosition(static_cast<ULONG>(loopbackPosition_), frames));
}

LONG AudioEngine::ProcessPeriod(ULONG, PVOID buffers, ULONG frames, ULONG flags, ULONG outputFrames,
                                ULONG lateness)
{
    // a counts the captured frames and c the output frames consumed; periodLock_ serializes whole
    // periods.
    Guard period(periodLock_);
    ULONG a = frames;
    ULONG c = outputFrames;
    const bool planes = deviceRing_.PlaneCount() != 0;
    ULONG r = 0;
    if (planes) {
        Guard guard(stateLock_);
        r = deviceRing_.ReadIndex();
        // Both rings advance by the output consumed, and both running totals are updated.
        deviceRing_.AdvanceRead(c, false, true);
        clientRing_.AdvanceRead(c, false, true);
        outputTotal_ += c;
        capturedTotal_ += a;
        // The render position is the read index at the start of the period, plus the frames
        // captured but not yet played, plus one period and the lateness.
        renderPosition_ = WrapPosition(r, capturedTotal_ - outputTotal_ + PeriodFrames() + lateness);
    }
    // c is bounded by a, and the difference is carried as debt. For example, a=48 and c=64 gives
    // c=48 with debt 16; a next period of a=48 and c=32 then gives c=48 with debt 0. The silence
    // fill below therefore keeps pace with capture.
    if (a > c) {
        const ULONG x = a - c < outputDebt_ ? a - c : outputDebt_;
        c += x;
        outputDebt_ -= x;
    } else if (a < c) {
        outputDebt_ += c - a;
        c = a;
    }
    // Delivery starts once the frames captured reach the settling time. For example, 100 ms at
    // 48000 Hz is 4800 frames. A pending restart is flagged on that first delivery only.
    if (!delivering_ && static_cast<ULONGLONG>(capturedTotal_) >= static_cast<ULONGLONG>(settleTime_) * rate_ / 1000) {
        delivering_ = true;
        if (restartMarker_) {
            flags |= kRestartFlag;
            restartMarker_ = false;
        }
    }

    // One pointer per input stream entry; the array exists even without
    // inputs, so that the hub serves its clients on an output-only device.
    PVOID data[kMaxEntries] = {};
    // With several physical entries, buffers is an array of pointers; with one, buffers is the
    // data itself.
    const ULONG physicalEntries = PhysicalInputEntries();
    if (physicalEntries > 1 && buffers != nullptr)
        std::memcpy(data, buffers, physicalEntries * sizeof(PVOID));
    else if (physicalEntries == 1)
        data[0] = buffers;

    const bool metering = InterlockedCompareExchange(&meteringOn_, 0, 0) != 0;
    LONG result = 1;
    if (delivering_) {
        // Loopback starts at this period's read index, and monitoring starts at the render
        // position.
        if (loopbackPosition_ < 0)
            loopbackPosition_ = static_cast<LONG>(r);
        MapLoopback(data, a);
        if (metering) {
            Guard bank(bank1Lock_);
            const ULONG outputs = configuration_.outputChannelCount;
            // Input peaks go to the cells after the output cells.
            if (bank1_.Count() > outputs)
                MeasureLayoutPeaks({configuration_.inputStreamCount, configuration_.inputStreams},
                                   reinterpret_cast<const BYTE* const*>(data), a, bank1_.Cells() + outputs,
                                   bank1_.Count() - outputs);
        }
        if (monitorPosition_ < 0)
            monitorPosition_ = static_cast<LONG>(renderPosition_);
        // Monitor mixing runs only once gains have been set.
        if (InterlockedCompareExchange(&matrixInUse_, 0, 0) != 0)
            MonitorMix(&monitorPosition_, reinterpret_cast<const BYTE* const*>(data), a);
        if (listener_ != nullptr) {
            if (listener_->IsRunning()) {
                result = listener_->ServicePeriod(configuration_.configurationId, data, a,
                                                  static_cast<LONG>(renderPosition_), flags);
            } else {
                bool held;
                {
                    Guard mixer(mixerLock_);
                    held = mixerHold_;
                }
                // A stopped listener gets frames per millisecond while the mixer holds the engine
                // and -1 otherwise; before delivery starts the result stays 1.
                result = held ? static_cast<LONG>(rate_ / 1000) : -1;
            }
        } else {
            result = -1;
        }
    }
    if (planes) {
        // The consumed region is metered before it is overwritten with silence.
        if (metering) {
            {
                Guard bank(bank1Lock_);
                MeasureRingPeaks(clientRing_, silencePosition_, c, bank1_.Cells(), bank1_.Count());
            }
            Guard bank(bank2Lock_);
            MeasureRingPeaks(deviceRing_, silencePosition_, c, bank2_.Cells(), bank2_.Count());
        }
        Guard guard(stateLock_);
        deviceRing_.FillSilence(silencePosition_, c);
        clientRing_.FillSilence(silencePosition_, c);
        // The silence position advances by the bounded c, not by the output consumed.
        silencePosition_ = WrapPosition(silencePosition_, c);
    }
    return result;
}

// --- Meters -------------------------------------------------------------------------------------------

void AudioEngine::MeasureLayoutPeaks(const StreamLayout& layout, const BYTE* const* buffers, ULONG frames,
                                     ULONG* cells, ULONG cellCount)
{
    // Fills cells in channel order from the first usable channel and stops as soon as a run would
    // overflow the bank; entries with a null buffer still use up their cells.
    ULONG channel = 0;
    if (cells == nullptr || layout.FirstUsableChannel(&channel) < 0)
        return;
    ULONG entry = 0;
    ULONG inEntry = 0;
    layout.Locate(channel, &entry, &inEntry);
    ULONG cell = 0;
    for (; entry < layout.count; ++entry, inEntry = 0) {
        const StreamEntry& e = layout.entries[entry];
        ULONG runStart = 0;
        ULONG runLength = 0;
        for (ULONG at = inEntry; layout.NextRun(entry, at, true, &runStart, &runLength); at = runStart + runLength) {
            if (cell + runLength > cellCount)
                return;
            if (buffers[entry] != nullptr) {
                const ChannelRun run{e.formatCode, e.channels, runStart, runLength};
                MeasureRunPeaks(frames, run, buffers[entry], cells + cell);
            }
            cell += runLength;
        }
    }
}

// Meters c frames from the first span and the rest from the span after the wrap into the same
// cells. An entry whose pointers cannot be read is skipped without using cells.
void AudioEngine::MeasureRingPeaks(const LayoutRing& ring, ULONG position, ULONG frames, ULONG* cells,
                                   ULONG cellCount)
{
    if (cells == nullptr)
        return;
    const StreamLayout& layout = ring.Layout();
    ULONG cell = 0;
    for (ULONG entry = 0; entry < layout.count; ++entry) {
        const StreamEntry& e = layout.entries[entry];
        BYTE* first = nullptr;
        BYTE* second = nullptr;
        ULONG firstBytes = 0;
        ULONG secondBytes = 0;
        if (ring.ReadPointers(entry, position, &first, &firstBytes, &second, &secondBytes, false, true) < 0)
            continue;
        const ULONG frameSize = e.FrameSize();
        // c is the number of whole frames before the wrap, capped at frames.
        const ULONG c = frameSize != 0 && firstBytes / frameSize < frames ? firstBytes / frameSize : frames;
        ULONG runStart = 0;
        ULONG runLength = 0;
        for (ULONG at = 0; layout.NextRun(entry, at, true, &runStart, &runLength); at = runStart + runLength) {
            if (cell + runLength > cellCount)
                return;
            const ChannelRun run{e.formatCode, e.channels, runStart, runLength};
            MeasureRunPeaks(c, run, first, cells + cell);
            if (frames > c && second != nullptr)
                MeasureRunPeaks(frames - c, run, second, cells + cell);
            cell += runLength;
        }
    }
}

BOOL AudioEngine::ReadPeaks1(ULONG* cells, ULONG* count)
{
    // The first read turns metering on for later periods; TakeAll hands out the bank's cells.
    InterlockedExchange(&meteringOn_, 1);
    Guard guard(stateLock_);
    Guard bank(bank1Lock_);
    bank1_.TakeAll(cells, count);
    return TRUE;
}

BOOL AudioEngine::ReadPeaks2(ULONG* cells, ULONG* count)
{
    InterlockedExchange(&meteringOn_, 1);
    Guard guard(stateLock_);
    Guard bank(bank2Lock_);
    bank2_.TakeAll(cells, count);
    return TRUE;
}

// Reads up to kPeakMeters cells.
void AudioEngine::ReadPeaks1(ULONG* peaks)
{
    ULONG count = kPeakMeters;
    ReadPeaks1(peaks, &count);
}

void AudioEngine::ReadPeaks2(ULONG* peaks)
{
    ULONG count = kPeakMeters;
    ReadPeaks2(peaks, &count);
}

// --- Mixer ----------------------------------------------------------------------------------------------

LONG AudioEngine::GetMixerGains(ULONG row, ULONG firstColumn, ULONG count, LONGLONG* gains)
{
    Guard guard(stateLock_);
    // The last test catches wrap-around: firstColumn 0xFFFFFFFF with count 2 sums to 1, which is
    // below 2, so it is rejected.
    if (row >= matrix_.RowCount() || firstColumn + count > matrix_.ColumnCount() || firstColumn + count < count)
        return E_INVALIDARG;
    matrix_.GetRowGains(row, gains, firstColumn, count);
    return 0;
}

LONG AudioEngine::SetMixerGains(ULONG row, ULONG firstColumn, ULONG count, const LONGLONG* gains)
{
    // Marks the matrix in use before taking the lock; from then on RenderWrite and ProcessPeriod
    // route audio through it.
    InterlockedExchange(&matrixInUse_, 1);
    Guard guard(stateLock_);
    if (row >= matrix_.RowCount() || firstColumn + count > matrix_.ColumnCount() || firstColumn + count < count)
        return E_INVALIDARG;
    matrix_.SetRowGains(row, gains, firstColumn, count);
    return 0;
}

LONG AudioEngine::GetGains(ULONG row, ULONG firstColumn, ULONG count, LONGLONG* gains)
{
    return GetMixerGains(row, firstColumn, count, gains);
}

LONG AudioEngine::SetGains(ULONG row, ULONG firstColumn, ULONG count, const LONGLONG* gains)
{
    return SetMixerGains(row, firstColumn, count, gains);
}

bool AudioEngine::GetMixerEnable()
{
    Guard mixer(mixerLock_);
    return mixerEnabled_;
}

LONG AudioEngine::SetMixerEnable(bool enable)
{
    Guard mixer(mixerLock_);
    // Only a real change of the enable flag calls SetMixerHold.
    const bool changed = enable != mixerEnabled_;
    mixerEnabled_ = enable;
    return changed ? SetMixerHold(enable) : 0;
}

// Called with the mixer lock held.
LONG AudioEngine::SetMixerHold(bool on)
{
    return HoldEngine(on, IsListenerRunning());
}

// Turning the hold on queues a start; turning it off queues a stop only when no client is running.
// Without a core only the flag changes.
LONG AudioEngine::HoldEngine(bool on, bool listenerRunning)
{
    mixerHold_ = on;
    if (core_ == nullptr)
        return 0;
    if (on) {
        core_->QueueRequest(1);
        return 0;
    }
    if (!listenerRunning)
        core_->QueueRequest(0);
    return 0;
}

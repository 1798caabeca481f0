#include "IsochronousStream.h"

#include <cstring>

namespace {

using Guard = QueuedLockGuard;

// Starting value of windowClock_, which only master completions advance, by their milliseconds:
// the first 5000 ms after a start leave longTermLateness_ untouched by the window logic.
constexpr LONG kWindowStart = -5000;
// Length in milliseconds of one lateness window; at its end the lateness falls to the largest
// delay seen within it.
constexpr LONG kWindowLength = 300000;
// Upper clamp for BoundedLateness, in milliseconds.
constexpr ULONG kMaximumLateness = 8;
// Added to the bounded lateness to give the ring's length in milliseconds before it is divided
// into transfers.
constexpr ULONG kRingBase = 7;
// Frames between the current bus frame and the first transfer's start frame, so the ring is
// submitted before its first frame comes due.
constexpr ULONG kStartLead = 8;
constexpr LONGLONG kStopWait = -5 * 10000000LL; // 5 s, relative
// Nested submissions on one feedback slot at or above this count request a restart.
constexpr ULONG kFeedbackNestingLimit = 5;
// Bad feedback readings, or frames since the first start frame, tolerated before a
// missing-feedback restart.
constexpr ULONG kFeedbackTolerance = 10;
// Restarts that missing feedback may request before further ones are suppressed.
constexpr ULONG kFeedbackRestartLimit = 12;
// A run of consecutive bad feedback longer than this refills the restart budget at the next start.
constexpr ULONG kFeedbackCounterReset = 10000;
// Implicit-rate entries needed before ProcessInput derives measuredRate_ from them.
constexpr ULONG kMinimumImplicitEntries = 16;

// Completion results after which OnMasterCompleted retires a master transfer instead of
// resubmitting it; STATUS_UNSUCCESSFUL is also what ProcessDataCompletion returns after requesting
// a restart.
bool RetiringStatus(NTSTATUS status)
{
    return status == STATUS_CANCELLED || status == STATUS_UNSUCCESSFUL || status == STATUS_ACCESS_VIOLATION ||
           status == static_cast<NTSTATUS>(USBD_STATUS_DEVICE_GONE) || status == STATUS_DEVICE_NOT_CONNECTED ||
           status == STATUS_NO_SUCH_DEVICE;
}

ULONG PacketsOf(PURB urb)
{
    return urb->UrbIsochronousTransfer.NumberOfPackets;
}

} // namespace

// Both spin locks must be initialised before any transfer can complete, since every completion
// path takes slotLock_ and master retirement may take cancelLock_.
IsochronousStream::IsochronousStream(UsbTransport& transport) : transport_(transport)
{
    KeInitializeSpinLock(&slotLock_);
    KeInitializeSpinLock(&cancelLock_);
}

IsochronousStream::~IsochronousStream() = default;

// --- Start ---------------------------------------------------------------------------------------

NTSTATUS IsochronousStream::SetCallbacksAndStart(const StreamCallbacks& callbacks, ULONG primingTarget,
                                                 ULONG urbSamples)
{
    callbacks_ = callbacks;
    primingTarget_ = primingTarget;
    // A zero request becomes one sample, so ComputeUrbCounts has a length to halve.
    requestedLength_ = urbSamples != 0 ? urbSamples : 1;
    return StartStreaming();
}

// The long-term lateness as far as the stream acts on it: the ring holds
// transfers for at most kMaximumLateness milliseconds of it, and so clients
// need to write no further ahead than that. Passed on unbounded, one start
// on a busy machine (the first completion 21 ms late, say) would move the
// render position by more than the device ring holds: every client block
// would be "behind" at every period, for the minutes the lateness lasts.
ULONG IsochronousStream::BoundedLateness() const
{
    const LONG lateness = longTermLateness_;
    // Clamps to the range 0 to kMaximumLateness: -3 gives 0, 21 gives 8 and 5 stays 5.
    return lateness < 0 ? 0 : static_cast<ULONG>(lateness) > kMaximumLateness ? kMaximumLateness : lateness;
}

// Halves the requested length until the ring of (lateness + kRingBase) milliseconds splits into at
// least two transfers of millisecondsPerUrb_. Example at 48000 Hz with 480 samples requested and
// no lateness: k is 48; 480 gives 11 ms and 0 transfers, 240 gives 6 ms and 1, 120 gives 3 ms and
// 2, so the ring has 2 transfers and urbLength_ is 120. Once length / k reaches 0,
// millisecondsPerUrb_ is 1 and the count is at least kRingBase, which ends the loop.
ULONG IsochronousStream::ComputeUrbCounts()
{
    const ULONG k = nominalRate_ / 1000 != 0 ? nominalRate_ / 1000 : 1;
    const ULONG l = BoundedLateness();
    ULONG length = 2 * requestedLength_;
    ULONG d = 0;
    do {
        length /= 2;
        d = length / k;
        millisecondsPerUrb_ = d + 1;
        urbCount_ = (l + kRingBase) / millisecondsPerUrb_;
    } while (urbCount_ < 2 && length > 0);
    // The ring has at least two and at most kPipeBuffers transfers, the size of each pipe's
    // per-slot arrays.
    if (urbCount_ < 2)
        urbCount_ = 2;
    if (urbCount_ > kPipeBuffers)
        urbCount_ = kPipeBuffers;
    // With under one millisecond per transfer, a transfer targets one millisecond's k samples
    // instead of the halved length.
    urbLength_ = d == 0 ? k : length;
    return urbCount_;
}

// Counts the streamable pipes; AdvanceSlot uses the count as the completions expected for a
// priming round.
ULONG IsochronousStream::CountAudioPipes()
{
    ULONG count = 0;
    for (ULONG i = 0; i < transport_.PipeCount(); ++i) {
        UsbPipe* pipe = transport_.PipeAt(i);
        if (pipe != nullptr && pipe->IsStreamable())
            ++count;
    }
    return count;
}

bool IsochronousStream::HasAudioInPipe()
{
    return transport_.LastAudioInPipe() != nullptr;
}

// Bit 0x80 of the endpoint address marks an IN endpoint. With several pipes in one direction the
// stream index is half the pipe's channel offset; a lone pipe is stream 0.
ULONG IsochronousStream::StreamIndex(const UsbPipe* pipe) const
{
    const bool in = (pipe->info.EndpointAddress & 0x80) != 0;
    const ULONG pipes = in ? transport_.AudioInPipeCount() : transport_.AudioOutPipeCount();
    return pipes > 1 ? static_cast<ULONG>(pipe->channelOffset) / 2 : 0;
}

NTSTATUS IsochronousStream::StartStreaming()
{
    starting_.store(true);
    transport_.SelectAlternateSettings(true);
    // -1 marks the start frame correction as not yet measured; the first priming completion
    // replaces it.
    startFrameCorrection_ = -1;
    // windowClock_ restarts below zero, so lateness tracking waits out kWindowStart milliseconds
    // of master completions.
    windowClock_ = kWindowStart;
    windowMaximum_ = 1;

    nominalRate_ = transport_.NominalRate();
    measuredRate_ = nominalRate_;
    transport_.SetMeasuredRate(measuredRate_);
    // The sub-millisecond remainder, in thousandths of a sample per millisecond: 44100 Hz gives
    // 100, so every tenth millisecond gets one extra sample.
    fractionalPart_ = nominalRate_ % 1000;
    accumulator_ = 0;
    carry_ = 0;
    position_.store(0);
    ULONG audioPipes = 0;
    for (ULONG i = 0; i < transport_.PipeCount(); ++i) {
        UsbPipe* pipe = transport_.PipeAt(i);
        if (pipe == nullptr || !pipe->IsStreamable())
            continue;
        ++audioPipes;
        pipe->outstanding = 0;
        pipe->master = 0;
        // Per-slot transfer pointers and completion counts must be clear, because AdvanceSlot and
        // PreviousScheduleTotal compare the counts against the fresh slots' lastCompletionSeen of
        // zero.
        std::memset(pipe->transfers, 0, sizeof pipe->transfers);
        std::memset(pipe->completionCounts, 0, sizeof pipe->completionCounts);
        KeInitializeEvent(&pipe->allDone, NotificationEvent, FALSE);
        if ((pipe->info.EndpointAddress & 0x80) == 0) {
            // Output buffers are cleared for their full four milliseconds, the most a slot is
            // scheduled for.
            for (ULONG b = 0; b < kPipeBuffers; ++b) {
                if (pipe->buffers[b] != nullptr)
                    std::memset(pipe->buffers[b], 0, static_cast<SIZE_T>(pipe->bytesPerMs) * 4);
            }
        }
    }
    // Feedback pipes are reset too, ahead of StartFeedback submitting on them.
    for (ULONG i = 0; i < transport_.PipeCount(); ++i) {
        UsbPipe* pipe = transport_.PipeAt(i);
        if (pipe != nullptr && (pipe->IsStreamable() || pipe->IsFeedback()))
            transport_.ResetPipe(pipe->info.PipeHandle);
    }

    NTSTATUS result = STATUS_SUCCESS;
    bool feedbackStarted = false;
    feedbackValid_.store(false);
    if (transport_.Parameters().explicitFeedback != 0) {
        // A previous run that ended with more than kFeedbackCounterReset bad readings in a row
        // gets its restart budget refilled.
        if (consecutiveBadFeedback_ > kFeedbackCounterReset)
            feedbackRestarts_ = 0;
        consecutiveBadFeedback_ = 0;
        firstStartFrameSeen_ = 0;
        if (UsbPipe* feedback = transport_.LastFeedbackPipe()) {
            result = StartFeedback(feedback);
            feedbackStarted = true;
        }
    }

    // An input pipe is preferred as master, so input completions pace the ring; output-only
    // devices fall back to the last output pipe.
    master_ = transport_.LastAudioInPipe();
    if (master_ == nullptr)
        master_ = transport_.LastAudioOutPipe();
    if (master_ != nullptr && NT_SUCCESS(result)) {
        produced_ = consumed_ = implicitSum_ = implicitEntries_ = 0;
        ComputeUrbCounts();
        master_->master = 1;
        totalMilliseconds_ = 0;
        // Each slot starts where the previous one ends: slot 0 at current frame + kStartLead, slot
        // 1 that frame plus slot 0's milliseconds, and so on.
        LONG frame = static_cast<LONG>(transport_.GetCurrentFrame() + kStartLead);
        firstStartFrameSeen_ = static_cast<ULONG>(frame);
        // Priming passes per transfer, rounded up so the ring together makes at least
        // primingTarget_ passes: a target of 10 over 4 transfers gives 3 each; a target no larger
        // than the ring gives 1.
        const ULONG priming = primingTarget_ > urbCount_ ? (primingTarget_ - 1) / urbCount_ + 1 : 1;
        for (ULONG i = 0; i < urbCount_; ++i) {
            slots_[i] = {};
            slots_[i].nextStartFrame = frame;
            ScheduleSlot(i);
            UrbTransfer* transfer = NewTransfer(master_, i, frame, priming, transport_.MaximumPacketsPerUrb());
            if (transfer == nullptr) {
                result = STATUS_INSUFFICIENT_RESOURCES;
                break;
            }
            master_->transfers[i] = transfer;
            BuildDataUrb(transfer);
            // totalMilliseconds_ ends as the whole ring's span, which AdvanceSlot adds to a slot's
            // start frame to get its next one.
            frame += static_cast<LONG>(slots_[i].milliseconds);
            totalMilliseconds_ += static_cast<LONG>(slots_[i].milliseconds);
        }
        errorFlags_.store(0);
        // A ring that could not be built whole does not run at all: the
        // start fails and the next one builds it again.
        if (NT_SUCCESS(result)) {
            // streaming_ is set before the first submission, because a transfer may complete
            // before Submit returns and its completion path checks streaming_.
            streaming_.store(true);
            for (ULONG i = 0; i < urbCount_; ++i) {
                const NTSTATUS status =
                    Submit(static_cast<UrbTransfer*>(master_->transfers[i]), false, Routine::Master);
                if (!NT_SUCCESS(status)) {
                    result = status;
                    break;
                }
                // The result carries the latest submission status, which may be a success code
                // other than STATUS_SUCCESS. A completion that cleared streaming_ during this loop
                // fails the start.
                result = status;
                if (!streaming_.load()) {
                    result = STATUS_UNSUCCESSFUL;
                    break;
                }
            }
        }
    } else if (master_ == nullptr && !feedbackStarted) {
        result = STATUS_INVALID_PARAMETER;
    }
    // No streamable pipe and no feedback pipe means there was nothing to stream.
    if (audioPipes == 0 && !feedbackStarted)
        result = STATUS_INVALID_PARAMETER;
    // A failed start leaves nothing behind: no transfer in flight, the
    // interfaces back at alternate setting 0, not streaming.
    if (!NT_SUCCESS(result))
        StopStreaming();
    starting_.store(false);
    return result;
}

// --- Transfers ------------------------------------------------------------------------------------

IsochronousStream::UrbTransfer* IsochronousStream::NewTransfer(UsbPipe* pipe, ULONG slot, LONG startFrame,
                                                               ULONG primingPasses, ULONG packets)
{
    // The URB is sized for the largest packet count this transfer will carry; BuildDataUrb later
    // caps its packets to MaximumPacketsPerUrb.
    auto* transfer = static_cast<UrbTransfer*>(PoolAllocZeroed(sizeof(UrbTransfer)));
    auto urb = static_cast<PURB>(PoolAllocZeroed(GET_ISO_URB_SIZE(packets)));
    PDEVICE_OBJECT lower = transport_.LowerDevice();
    PIRP irp = lower != nullptr ? IoAllocateIrp(static_cast<CCHAR>(lower->StackSize + 1), FALSE) : nullptr;
    // A partial allocation is undone before returning null, and the caller then skips or fails
    // that slot.
    if (transfer == nullptr || urb == nullptr || irp == nullptr) {
        if (irp != nullptr)
            IoFreeIrp(irp);
        PoolFree(urb);
        PoolFree(transfer);
        return nullptr;
    }
    *transfer = {irp, urb, slot, startFrame, pipe, primingPasses};
    return transfer;
}

void IsochronousStream::FreeTransfer(UrbTransfer* transfer)
{
    if (transfer == nullptr)
        return;
    if (transfer->irp != nullptr)
        IoFreeIrp(transfer->irp);
    PoolFree(transfer->urb);
    PoolFree(transfer);
}

// Takes slotLock_ because AdvanceSlot runs ScheduleSlot, which reads these fields, under the same
// lock.
void IsochronousStream::OnNominalRate(ULONG rate)
{
    // The whole rate, fraction included: the fraction left from the old rate
    // would run the stream off the device's new rate.
    Guard guard(slotLock_);
    nominalRate_ = rate;
    measuredRate_ = rate;
    fractionalPart_ = rate % 1000;
    accumulator_ = 0;
}

// Fills up to four milliseconds of sample counts for one slot. With implicit entries recorded from
// input they come from implicitRing_ (a zero entry falls back to k); otherwise k plus the
// accumulated fraction. It stops after one millisecond when transfers are one millisecond long, or
// when the total plus carry_ reaches urbLength_. Example from ComputeUrbCounts with urbLength_ 120
// at 48 per ms: 48, 96, 144 stops at 3 ms with carry 24; the next slot stops at 2 ms, 96 + 24
// reaching 120, with carry 0.
ULONG IsochronousStream::ScheduleSlot(ULONG index)
{
    UrbSlot& slot = slots_[index];
    const ULONG k = measuredRate_ / 1000;
    ULONG total = 0;
    ULONG ms = 0;
    while (ms < 4) {
        ULONG value;
        // Implicit entries are used only while streaming and while the consumer lags the producer;
        // the initial slots built by StartStreaming take the nominal path, because streaming_ is
        // not yet set when they are scheduled.
        if (streaming_.load() && produced_ != consumed_) {
            const SHORT entry = implicitRing_[consumed_ % kImplicitEntries];
            ++consumed_;
            value = entry != 0 ? static_cast<ULONG>(entry) : k;
        } else {
            // accumulator_ is shared with ProcessInput, which also adds fractionalPart_ for
            // substituted input milliseconds.
            accumulator_ += fractionalPart_;
            value = k;
            if (accumulator_ >= 1000) {
                accumulator_ -= 1000;
                ++value;
            }
        }
        slot.samples[ms++] = static_cast<USHORT>(value);
        total += value;
        if (millisecondsPerUrb_ == 1)
            break;
        if (total + carry_ >= urbLength_) {
            const ULONGLONG excess = static_cast<ULONGLONG>(total) + carry_ - urbLength_;
            // The excess is carried into the next slot's test, clamped to the largest LONG value.
            carry_ = excess > 2147483647ull ? 2147483647u : static_cast<ULONG>(excess);
            break;
        }
    }
    slot.milliseconds = ms;
    slot.total = total;
    return ms;
}

// Rebuilds a transfer's URB from its slot's schedule: packet count, layout, buffer and start
// frame. Output buffers are either zeroed for priming or filled by the client's fill callback.
void IsochronousStream::BuildDataUrb(UrbTransfer* transfer)
{
    UsbPipe* pipe = transfer->pipe;
    const UrbSlot& slot = slots_[transfer->slot];
    ULONG packets = slot.milliseconds * pipe->packetsPerMs;
    // A slot of m milliseconds needs m * packetsPerMs packets, capped to what the URB was
    // allocated for.
    if (packets > transport_.MaximumPacketsPerUrb())
        packets = transport_.MaximumPacketsPerUrb();
    PURB urb = transfer->urb;
    const ULONG length = GET_ISO_URB_SIZE(packets);
    std::memset(urb, 0, length);
    auto& iso = urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(length);
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = pipe->info.PipeHandle;
    iso.NumberOfPackets = packets;
    PUCHAR buffer = pipe->buffers[transfer->slot];
    const ULONG maximumPacket = pipe->info.MaximumPacketSize;
    // Input packets each get a full maximum-size area at fixed offsets; ProcessInput later
    // compacts the received lengths.
    if ((pipe->info.EndpointAddress & 0x80) != 0) {
        iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
        iso.TransferBufferLength = packets * maximumPacket;
        for (ULONG j = 0; j < packets; ++j)
            iso.IsoPacket[j].Offset = j * maximumPacket;
    } else {
        const ULONG frameBytes = BytesPerFrame(pipe);
        ULONG offset = 0;
        ULONG packet = 0;
        // Each millisecond's samples are spread over its packets, each taking its share of what is
        // left, rounded. Example: 45 samples in 8 packets gives 6, 6, 6, 6, 5, 6, 5 and 5; the
        // last packet takes the remainder, so the sum is always exact.
        for (ULONG ms = 0; ms < slot.milliseconds && packet < packets; ++ms) {
            ULONG s = slot.samples[ms];
            for (ULONG p = 0; p < pipe->packetsPerMs && packet < packets; ++p, ++packet) {
                const ULONG left = pipe->packetsPerMs - p;
                ULONG take = s;
                if (left > 1) {
                    take = s / left;
                    if (s % left >= left / 2)
                        ++take;
                    if (take > s)
                        take = s;
                }
                s -= take;
                iso.IsoPacket[packet].Offset = offset;
                iso.IsoPacket[packet].Length = take * frameBytes;
                offset += take * frameBytes;
            }
        }
        iso.TransferBufferLength = offset;
        // Priming transfers carry silence, and the client is not asked for data until the ring's
        // timing is corrected.
        if (transfer->primingPasses != 0) {
            std::memset(buffer, 0, static_cast<SIZE_T>(pipe->bytesPerMs) * 4);
        } else if (callbacks_.fill != nullptr) {
            const ULONG previous = (transfer->slot + urbCount_ - 1) % urbCount_;
            PUCHAR filled = buffer;
            callbacks_.fill(callbacks_.context, static_cast<ULONG>(transfer->startFrame), slot.total,
                            StreamIndex(pipe), &filled, false, slots_[previous].nextStartFrame,
                            slots_[previous].total);
            if (filled == nullptr) {
                // Nothing to play for this slot: it goes out as silence.
                std::memset(buffer, 0, offset);
                filled = buffer;
            }
            buffer = filled;
        }
    }
    iso.TransferBuffer = buffer;
    // Only a master transfer with no known start frame asks for the next possible frame.
    if (pipe->master != 0 && transfer->startFrame == -1)
        iso.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    else
        iso.StartFrame = static_cast<ULONG>(transfer->startFrame);
}

// Sends a transfer down with the completion routine for its role. With counted false, the pipe's
// outstanding count takes a hold for this transfer, which its retirement or completion later
// drops; resubmitted master transfers pass true, as their hold is still taken. Each successful
// call holds the remove lock once, which the completion path releases.
NTSTATUS IsochronousStream::Submit(UrbTransfer* transfer, bool counted, Routine routine)
{
    UsbPipe* pipe = transfer->pipe;
    if (!counted)
        InterlockedIncrement(&pipe->outstanding);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(transfer->irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = transfer->urb;
    PIO_COMPLETION_ROUTINE completion = routine == Routine::Master      ? MasterCompletion
                                        : routine == Routine::Secondary ? SecondaryCompletion
                                                                        : FeedbackCompletion;
    IoSetCompletionRoutine(transfer->irp, completion, transfer, TRUE, TRUE, TRUE);
    if (!RemoveLockAcquire(transport_.Owner())) {
        // Refused: give back only what this call took. The caller still owns
        // the transfer, and the remove lock was never held for it.
        if (!counted)
            DropOutstanding(pipe);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // nestedSubmissions counts calls in progress for this slot, so a completion that runs while
    // IoCallDriver for the same slot has not returned sees a nonzero count and requests a restart.
    ULONG& nested = pipe->nestedSubmissions[transfer->slot];
    // The transfer may complete and be retired on another thread before
    // IoCallDriver returns; this hold keeps a stop from releasing the pipe
    // while the nesting count below is still touched.
    InterlockedIncrement(&pipe->outstanding);
    InterlockedIncrement(reinterpret_cast<volatile LONG*>(&nested));
    const NTSTATUS status = IoCallDriver(transport_.LowerDevice(), transfer->irp);
    InterlockedDecrement(reinterpret_cast<volatile LONG*>(&nested));
    DropOutstanding(pipe);
    // A failure status is reported as success, because the completion routine, set to run on error
    // too, retires or resubmits the transfer.
    return status < 0 ? STATUS_SUCCESS : status;
}

// Reaching zero signals allDone, which StopPipe waits on.
void IsochronousStream::DropOutstanding(UsbPipe* pipe)
{
    if (InterlockedDecrement(&pipe->outstanding) == 0)
        KeSetEvent(&pipe->allDone, IO_NO_INCREMENT, FALSE);
}

// Ends a master transfer's trip: drops its outstanding hold and the remove lock its last
// submission took, and frees its IRP. The transfer and URB stay in pipe->transfers for StopPipe to
// free.
void IsochronousStream::Retire(UrbTransfer* transfer)
{
    // Inside StopPipe's IoCancelIrp this thread already holds cancelLock_; taking the spin lock
    // again would deadlock.
    const bool nested = canceller_.load() == KeGetCurrentThread();
    KIRQL irql = PASSIVE_LEVEL;
    if (!nested)
        KeAcquireSpinLock(&cancelLock_, &irql);
    PIRP irp = transfer->irp;
    // Cleared under the lock, so StopPipe's cancel loop skips a transfer whose IRP is being freed.
    transfer->irp = nullptr;
    DropOutstanding(transfer->pipe);
    if (!nested)
        KeReleaseSpinLock(&cancelLock_, irql);
    RemoveLockRelease(transport_.Owner());
    if (irp != nullptr)
        IoFreeIrp(irp);
}

// The exchange makes only the first request of a run call stopRequest.
void IsochronousStream::RequestRestart()
{
    if (streaming_.exchange(false) && callbacks_.stopRequest != nullptr)
        callbacks_.stopRequest(callbacks_.context);
}

// While stopped the flags are left in place and zero is reported.
ULONG IsochronousStream::ReadAndClearErrors()
{
    if (!streaming_.load())
        return 0;
    return errorFlags_.exchange(0);
}

// --- Slots ------------------------------------------------------------------------------------------

NTSTATUS IsochronousStream::AdvanceSlot(UrbTransfer* transfer)
{
    // A slot is shared by the master and any secondary transfers; the first completion of a new
    // round, whose count passes lastCompletionSeen, reschedules the slot, and later completions of
    // that round only add to completionsCounted.
    Guard guard(slotLock_);
    UrbSlot& slot = slots_[transfer->slot];
    UsbPipe* pipe = transfer->pipe;
    const ULONG count = pipe->completionCounts[transfer->slot];
    if (count > slot.lastCompletionSeen) {
        slot.lastCompletionSeen = count;
        // During priming the round is counted as if every streamable pipe had completed;
        // afterwards counting starts at one.
        slot.completionsCounted = transfer->primingPasses != 0 ? CountAudioPipes() : 1;
        const ULONG old = PacketsOf(transfer->urb) / pipe->packetsPerMs;
        const LONG before = totalMilliseconds_;
        const ULONG fresh = ScheduleSlot(transfer->slot);
        // The ring span follows the slot's new length: a slot going from 3 ms to 2 ms shrinks
        // totalMilliseconds_ by one.
        totalMilliseconds_ += static_cast<LONG>(fresh) - static_cast<LONG>(old);
        slot.olderTotal = slot.newerTotal;
        slot.newerTotal = slot.total;
        const ULONG start = transfer->urb->UrbIsochronousTransfer.StartFrame;
        if (firstStartFrameSeen_ == 0)
            firstStartFrameSeen_ = start;
        transfer->startFrame = static_cast<LONG>(start);
        // The slot next starts one whole ring span after the frame this transfer used: a 9 ms ring
        // and a start at frame 1000 give 1009.
        slot.nextStartFrame = static_cast<LONG>(start) + before;
        return STATUS_SUCCESS;
    }
    // A pipe whose count is behind the slot's latest round is reported with
    // STATUS_INFO_LENGTH_MISMATCH and changes nothing.
    if (count < slot.lastCompletionSeen)
        return STATUS_INFO_LENGTH_MISMATCH;
    ++slot.completionsCounted;
    return STATUS_SUCCESS;
}

// Returns the sample total the completed transfer was built with: before the slot is rescheduled
// for this round that is newerTotal, after it olderTotal.
ULONG IsochronousStream::PreviousScheduleTotal(const UrbTransfer* transfer)
{
    Guard guard(slotLock_);
    const UrbSlot& slot = slots_[transfer->slot];
    return slot.lastCompletionSeen < transfer->pipe->completionCounts[transfer->slot] ? slot.newerTotal
                                                                                       : slot.olderTotal;
}

// --- Completions -----------------------------------------------------------------------------------------

NTSTATUS IsochronousStream::ProcessDataCompletion(UrbTransfer* transfer)
{
    // Turns a data completion into a result for the caller: STATUS_CANCELLED-like results retire
    // the transfer, other failures only set error flags. It also corrects start frames during
    // priming, tracks long-term lateness and reports positions and buffers through the client
    // callbacks.
    PIRP irp = transfer->irp;
    PURB urb = transfer->urb;
    UsbPipe* pipe = transfer->pipe;
    if (irp == nullptr || urb == nullptr || pipe == nullptr)
        return STATUS_UNSUCCESSFUL;
    const bool in = (pipe->info.EndpointAddress & 0x80) != 0;
    const ULONG errorFlag = in ? kInputError : kOutputError;
    NTSTATUS result = irp->IoStatus.Status;
    if (result < 0 && streaming_.load())
        errorFlags_.fetch_or(errorFlag);
    auto& iso = urb->UrbIsochronousTransfer;
    USBD_STATUS urbStatus = iso.Hdr.Status;
    // A vanished device is treated alike whether the IRP or the URB reports it, and stops
    // streaming.
    if (result == STATUS_NO_SUCH_DEVICE || result == STATUS_DEVICE_NOT_CONNECTED)
        urbStatus = USBD_STATUS_DEVICE_GONE;
    if (urbStatus == USBD_STATUS_DEVICE_GONE)
        streaming_.store(false);
    if (USBD_ERROR(urbStatus)) {
        // A cancelled URB returns at once, with no callbacks and no timing work.
        if (urbStatus == USBD_STATUS_CANCELED)
            return irp->IoStatus.Status;
        errorFlags_.fetch_or(errorFlag);
        result = static_cast<NTSTATUS>(urbStatus);
    }
    const bool priming = transfer->primingPasses != 0;
    // After priming, a completion that ran inside its own slot's submission or a bad start frame
    // means the ring has fallen behind, so a restart is requested and the transfer is retired.
    if (!priming && (pipe->nestedSubmissions[transfer->slot] != 0 || urbStatus == USBD_STATUS_BAD_START_FRAME)) {
        RequestRestart();
        result = STATUS_UNSUCCESSFUL;
    }

    const ULONG milliseconds = PacketsOf(urb) / pipe->packetsPerMs;
    if (streaming_.load()) {
        if (priming) {
            // Only the first priming completion measures the correction; later priming completions
            // reuse it.
            if (startFrameCorrection_ == -1) {
                const ULONG current = transport_.GetCurrentFrame();
                if (current == 0) {
                    startFrameCorrection_ = 0;
                } else {
                    // Frames the transfer finished late: started at 1000, 3 ms long and completed
                    // at frame 1005 gives 1005 - 1000 - 3 + 1 = 3.
                    const LONG d = static_cast<LONG>(current - iso.StartFrame - milliseconds + 1);
                    if (longTermLateness_ == 0)
                        longTermLateness_ = d;
                    // More than one frame late pushes the ring back by the delay less one plus a
                    // full ring span; a delay of 3 with a 2 x 3 ms ring gives 2 + 6 = 8 frames.
                    startFrameCorrection_ =
                        d <= 1 ? 0 : d - 1 + static_cast<LONG>(millisecondsPerUrb_ * urbCount_);
                }
            }
            // The corrected StartFrame is what AdvanceSlot reads, so each later slot start shifts
            // as well.
            iso.StartFrame += static_cast<ULONG>(startFrameCorrection_);
            if (transfer->startFrame != -1)
                transfer->startFrame += startFrameCorrection_;
        } else if (in || !HasAudioInPipe()) {
            // After priming, lateness is tracked on input completions, or on output ones when
            // there is no input pipe.
            const ULONG current = transport_.GetCurrentFrame();
            if (current != 0) {
                const LONG d = static_cast<LONG>(current - iso.StartFrame - milliseconds + 1);
                LONG next;
                {
                    Guard guard(slotLock_);
                    const UrbSlot& slot = slots_[transfer->slot];
                    next = slot.lastCompletionSeen < pipe->completionCounts[transfer->slot]
                               ? static_cast<LONG>(iso.StartFrame) + totalMilliseconds_
                               : slot.nextStartFrame;
                }
                // Fewer than two frames between now and the slot's next start cannot be met, so
                // the ring restarts.
                if (next - static_cast<LONG>(current) < 2) {
                    RequestRestart();
                    return STATUS_UNSUCCESSFUL;
                }
                // Only the master advances the window clock, so several pipes do not count the
                // same milliseconds twice.
                if (pipe->master != 0)
                    windowClock_ += static_cast<LONG>(milliseconds);
                if (windowClock_ >= 0) {
                    // A new maximum raises the lateness at once and opens a new window; the
                    // lateness falls only to the largest delay of a full window without a new
                    // maximum.
                    if (d > longTermLateness_) {
                        longTermLateness_ = d;
                        windowClock_ = 0;
                        windowMaximum_ = 1;
                    } else {
                        if (d > windowMaximum_)
                            windowMaximum_ = d;
                        if (windowClock_ >= kWindowLength) {
                            if (windowMaximum_ < longTermLateness_)
                                longTermLateness_ = windowMaximum_;
                            windowClock_ = 0;
                            windowMaximum_ = 1;
                        }
                    }
                }
                // From here on the correction holds the latest measured delay.
                startFrameCorrection_ = d;
            }
        }
    }

    if (in) {
        ProcessInput(transfer, milliseconds, &result);
    } else {
        const ULONG frameBytes = BytesPerFrame(pipe);
        // The sample count implied by the URB's length, used to flag an empty output transfer.
        ULONG samples = frameBytes != 0 ? iso.TransferBufferLength / frameBytes : 0;
        if (streaming_.load() && !priming) {
            if (samples == 0)
                errorFlags_.fetch_or(kOutputError);
            // The scheduled total the transfer was built with replaces it for the position and
            // callbacks.
            samples = PreviousScheduleTotal(transfer);
            // A master output pipe exists only without input; its completions advance the position
            // and report timing through capture with no buffer.
            if (pipe->master != 0) {
                position_.fetch_add(samples);
                if (callbacks_.capture != nullptr)
                    callbacks_.capture(callbacks_.context, iso.StartFrame, samples, StreamIndex(pipe), nullptr,
                                       ReadAndClearErrors(), samples, BoundedLateness());
            }
        }
        // playbackDone sees every output completion except the master's priming passes.
        if (!(pipe->master != 0 && priming) && callbacks_.playbackDone != nullptr)
            callbacks_.playbackDone(callbacks_.context, iso.StartFrame, samples, StreamIndex(pipe),
                                    static_cast<PUCHAR>(iso.TransferBuffer));
    }
    return result;
}

// Compacts a completed input transfer, with one millisecond of packets after another, into
// contiguous samples, replaces damaged or implausible milliseconds with silence of the expected
// length, records per-millisecond counts for the implicit rate, and passes the result to capture.
void IsochronousStream::ProcessInput(UrbTransfer* transfer, ULONG milliseconds, NTSTATUS* result)
{
    UsbPipe* pipe = transfer->pipe;
    auto& iso = transfer->urb->UrbIsochronousTransfer;
    const bool priming = transfer->primingPasses != 0;
    const ULONG maximumPackets = transport_.MaximumPacketsPerUrb();
    // Counts are recorded only from the last input pipe, only while explicit feedback is not
    // valid, only on a transfer's last priming pass or later, and only while the ring keeps room
    // for a full URB's worth of entries.
    const bool record = pipe == transport_.LastAudioInPipe() && iso.NumberOfPackets != 0 &&
                        produced_ - consumed_ < kImplicitEntries - 1 - maximumPackets && !feedbackValid_.load() &&
                        transfer->primingPasses <= 1;
    const ULONG frameBytes = BytesPerFrame(pipe);
    if (frameBytes == 0)
        return;
    auto* buffer = static_cast<PUCHAR>(iso.TransferBuffer);
    const ULONG k = nominalRate_ / 1000;
    ULONG write = 0; // bytes of compacted samples so far
    ULONG samples = 0;
    bool anyDamaged = false;
    ULONG packet = 0;
    for (ULONG ms = 0; ms < milliseconds; ++ms) {
        bool damaged = false;
        const ULONG msStart = write;
        for (ULONG p = 0; p < pipe->packetsPerMs && packet < iso.NumberOfPackets; ++p, ++packet) {
            const USBD_ISO_PACKET_DESCRIPTOR& descriptor = iso.IsoPacket[packet];
            ULONG length = descriptor.Length;
            if (USBD_ERROR(descriptor.Status)) {
                errorFlags_.fetch_or(kInputError);
                *result = static_cast<NTSTATUS>(USBD_STATUS_BAD_START_FRAME);
                length = 0;
            }
            if (length == 0) {
                damaged = true;
                continue;
            }
            // Received data moves down to the write position, so the buffer holds the samples
            // without the gaps the fixed packet offsets left.
            if (buffer != nullptr && descriptor.Offset != write)
                std::memmove(buffer + write, buffer + descriptor.Offset, length);
            write += length;
        }
        ULONG msSamples = (write - msStart) / frameBytes;
        const ULONG expected = measuredRate_ / 1000;
        // A millisecond within two samples of the expected count is taken as is: at 48000 Hz, 46
        // to 50 samples pass.
        if (!damaged && msSamples + 2 >= expected && msSamples <= expected + 2) {
            accumulator_ = 0;
        } else {
            // Damaged or implausible: silence of the expected length keeps the timing.
            accumulator_ += fractionalPart_;
            // Substitutes the nominal k plus the fractional carry, keeping the capture length in
            // step with the rate.
            msSamples = k;
            if (accumulator_ >= 1000) {
                accumulator_ -= 1000;
                ++msSamples;
            }
            write = msStart + msSamples * frameBytes;
            // Silence is written only when it stays within the buffer's four milliseconds.
            if (buffer != nullptr && write <= pipe->bytesPerMs * 4)
                std::memset(buffer + msStart, 0, msSamples * frameBytes);
            anyDamaged = anyDamaged || damaged;
        }
        if (record) {
            implicitRing_[produced_ % kImplicitEntries] = static_cast<SHORT>(msSamples);
            ++produced_;
            implicitSum_ += msSamples;
            // implicitSum_ covers at most kImplicitEntries - 1 entries; once full, each new entry
            // pushes the oldest one out of the sum.
            if (implicitEntries_ < kImplicitEntries - 1)
                ++implicitEntries_;
            else
                implicitSum_ -= static_cast<ULONG>(implicitRing_[(produced_ - kImplicitEntries) % kImplicitEntries]);
        }
        samples += msSamples;
    }
    if (anyDamaged) {
        errorFlags_.fetch_or(kInputError);
    } else if (record && implicitEntries_ >= kMinimumImplicitEntries) {
        // The average count per millisecond times 1000 gives samples per second: 16 entries
        // summing 769 give 48062.
        measuredRate_ = static_cast<ULONG>(static_cast<ULONGLONG>(implicitSum_) * 1000 / implicitEntries_);
        // The fraction is taken against the nominal whole part: 48062 against 48000 Hz gives 62.
        fractionalPart_ = measuredRate_ - (nominalRate_ / 1000) * 1000;
        transport_.SetMeasuredRate(measuredRate_);
    }
    if (streaming_.load() && !priming) {
        if (pipe->master != 0)
            position_.fetch_add(samples);
        // With an output pipe present, capture also gets the total scheduled for output in this
        // slot.
        const ULONG outputSamples = transport_.LastAudioOutPipe() != nullptr ? PreviousScheduleTotal(transfer)
                                                                             : samples;
        if (callbacks_.capture != nullptr)
            callbacks_.capture(callbacks_.context, iso.StartFrame, samples, StreamIndex(pipe), buffer,
                               ReadAndClearErrors(), outputSamples, BoundedLateness());
    }
}

NTSTATUS IsochronousStream::MasterCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    auto* transfer = static_cast<UrbTransfer*>(context);
    auto* self = static_cast<IsochronousStream*>(transfer->pipe->transport->Streaming());
    self->OnMasterCompleted(transfer);
    // The IRP belongs to this driver and is reused or freed by it, so its completion stops here.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void IsochronousStream::OnMasterCompleted(UrbTransfer* transfer)
{
    UsbPipe* pipe = transfer->pipe;
    {
        // The count is raised before processing, because ProcessDataCompletion and AdvanceSlot
        // compare it with the slot's lastCompletionSeen.
        Guard guard(slotLock_);
        ++pipe->completionCounts[transfer->slot];
    }
    lastMasterCompletion_.store(CurrentTime100ns());
    const NTSTATUS result = ProcessDataCompletion(transfer);
    // A retiring result or a stop ends this slot's trip.
    if (RetiringStatus(result) || !streaming_.load()) {
        Retire(transfer);
        return;
    }
    AdvanceSlot(transfer);
    // After its last priming pass the slot is started on the other pipes, so they begin with real
    // data at the slot's next start frame.
    if (transfer->primingPasses == 1)
        StartSlotOnOtherPipes(transfer->slot, pipe);
    if (transfer->primingPasses != 0)
        --transfer->primingPasses;
    // The next trip starts at the frame AdvanceSlot computed.
    transfer->startFrame = slots_[transfer->slot].nextStartFrame;
    BuildDataUrb(transfer);
    if (!ReuseUnlessStopping(transfer)) {
        Retire(transfer);
        return;
    }
    // counted is true: the transfer's outstanding hold from its first submission is still taken.
    const NTSTATUS status = Submit(transfer, true, Routine::Master);
    if (status == STATUS_INSUFFICIENT_RESOURCES) {
        // The device is going away: nothing more goes out on this slot.
        Retire(transfer);
        return;
    }
    // Releases the remove lock held for the trip that just completed; Submit took a new one for
    // the next trip.
    RemoveLockRelease(transport_.Owner());
    transport_.SignalMasterCompleted();
}

// A stop cancels the master pipe's IRPs under the cancel lock, after it has
// cleared streaming_: the IRP is reset for its next trip under the same lock,
// so that IoCancelIrp never meets it half reset, and not at all once the stop
// has begun. (Called inside that stop's IoCancelIrp, the lock is held already.)
bool IsochronousStream::ReuseUnlessStopping(UrbTransfer* transfer)
{
    const bool nested = canceller_.load() == KeGetCurrentThread();
    KIRQL irql = PASSIVE_LEVEL;
    if (!nested)
        KeAcquireSpinLock(&cancelLock_, &irql);
    const bool streaming = streaming_.load();
    if (streaming)
        IoReuseIrp(transfer->irp, STATUS_SUCCESS);
    if (!nested)
        KeReleaseSpinLock(&cancelLock_, irql);
    return streaming;
}

// Gives every other streamable pipe a one-shot transfer for this slot, starting at the master's
// next start frame.
void IsochronousStream::StartSlotOnOtherPipes(ULONG slot, UsbPipe* master)
{
    for (ULONG i = 0; i < transport_.PipeCount(); ++i) {
        UsbPipe* pipe = transport_.PipeAt(i);
        if (pipe == nullptr || pipe == master || !pipe->IsStreamable())
            continue;
        UrbTransfer* transfer =
            NewTransfer(pipe, slot, slots_[slot].nextStartFrame, 0, transport_.MaximumPacketsPerUrb());
        if (transfer == nullptr)
            continue;
        // Copies the master's count, so the secondary's first completion falls in the same round
        // AdvanceSlot already counted for the master.
        pipe->completionCounts[slot] = master->completionCounts[slot];
        pipe->transfers[slot] = transfer;
        BuildDataUrb(transfer);
        if (Submit(transfer, false, Routine::Secondary) == STATUS_INSUFFICIENT_RESOURCES) {
            pipe->transfers[slot] = nullptr;
            FreeTransfer(transfer);
        }
    }
}

NTSTATUS IsochronousStream::SecondaryCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    auto* transfer = static_cast<UrbTransfer*>(context);
    auto* self = static_cast<IsochronousStream*>(transfer->pipe->transport->Streaming());
    self->OnSecondaryCompleted(transfer);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Secondary transfers are one-shot: each completion frees its transfer and, while streaming,
// builds and submits a new one for the same slot.
void IsochronousStream::OnSecondaryCompleted(UrbTransfer* transfer)
{
    UsbPipe* pipe = transfer->pipe;
    const ULONG slot = transfer->slot;
    {
        Guard guard(slotLock_);
        ++pipe->completionCounts[slot];
    }
    const NTSTATUS result = ProcessDataCompletion(transfer);
    AdvanceSlot(transfer);
    // The pointer is cleared before freeing, so StopPipe never finds a freed transfer here.
    pipe->transfers[slot] = nullptr;
    FreeTransfer(transfer);
    const bool stop = result == STATUS_CANCELLED || result == STATUS_UNSUCCESSFUL ||
                      result == STATUS_ACCESS_VIOLATION || result == STATUS_DEVICE_NOT_CONNECTED ||
                      result == STATUS_NO_SUCH_DEVICE;
    if (!stop && streaming_.load()) {
        UrbTransfer* next =
            NewTransfer(pipe, slot, slots_[slot].nextStartFrame, 0, transport_.MaximumPacketsPerUrb());
        if (next != nullptr) {
            pipe->transfers[slot] = next;
            BuildDataUrb(next);
            if (Submit(next, false, Routine::Secondary) == STATUS_INSUFFICIENT_RESOURCES) {
                pipe->transfers[slot] = nullptr;
                FreeTransfer(next);
            }
        }
    }
    // Drops the hold the completed transfer's Submit took and the remove lock that Submit
    // acquired; the next transfer's Submit took its own.
    DropOutstanding(pipe);
    RemoveLockRelease(transport_.Owner());
}

// --- Explicit feedback ----------------------------------------------------------------------------------

NTSTATUS IsochronousStream::StartFeedback(UsbPipe* pipe)
{
    // The hold keeps allDone unsignalled until both transfers have been submitted, even if one
    // completes first.
    pipe->outstanding = 1; // a hold, released once both transfers went out
    KeInitializeEvent(&pipe->allDone, NotificationEvent, FALSE);
    // 0xFFFFFFFF reads as -1 through a LONG cast, meaning no feedback frame is known yet.
    pipe->format.lastFeedbackFrame = 0xFFFFFFFF;
    pipe->format.feedbackInterval = kFeedbackInterval;
    NTSTATUS result = STATUS_SUCCESS;
    UrbTransfer* built[kFeedbackUrbs] = {};
    for (ULONG slot = 0; slot < kFeedbackUrbs; ++slot) {
        built[slot] = NewTransfer(pipe, slot, -1, 0, 1);
        if (built[slot] == nullptr) {
            result = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        BuildFeedbackUrb(built[slot]);
    }
    // Set before submission, so feedback completions resubmit.
    streaming_.store(true);
    for (UrbTransfer* transfer : built) {
        if (transfer == nullptr)
            break;
        pipe->transfers[transfer->slot] = transfer;
        if (Submit(transfer, false, Routine::Feedback) == STATUS_INSUFFICIENT_RESOURCES) {
            pipe->transfers[transfer->slot] = nullptr;
            FreeTransfer(transfer);
        }
    }
    // A transfer that could not be built leaves the start failed while any that were built still
    // run.
    DropOutstanding(pipe);
    return result;
}

void IsochronousStream::BuildFeedbackUrb(UrbTransfer* transfer)
{
    UsbPipe* pipe = transfer->pipe;
    PURB urb = transfer->urb;
    std::memset(urb, 0, GET_ISO_URB_SIZE(1));
    auto& iso = urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(1));
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = pipe->info.PipeHandle;
    iso.NumberOfPackets = 1;
    // Four bytes receive either a 3- or a 4-byte feedback value.
    iso.TransferBufferLength = 4;
    iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
    // The pipe's per-slot words: the receive buffers of the two transfers.
    iso.TransferBuffer = &pipe->slotWords[transfer->slot];
    iso.IsoPacket[0].Offset = 0;
    iso.IsoPacket[0].Length = 0;
    if (transfer->startFrame == -1)
        iso.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    else
        iso.StartFrame = static_cast<ULONG>(transfer->startFrame);
}

// Turns a feedback value into samples per second, rejecting integer parts outside 96 to 105
// percent of the nominal rate. Accepted values replace measuredRate_ and fractionalPart_, which
// ScheduleSlot reads.
bool IsochronousStream::AcceptFeedback(ULONG value, ULONG length)
{
    const ULONG r = nominalRate_;
    ULONG measured;
    ULONG fraction;
    // Three bytes are read as 10 integer and 14 fraction bits of samples per millisecond; at 48000
    // Hz integers 46 to 50 pass, and 48.5 gives 48500.
    if (length == 3) {
        const ULONG integer = value >> 14 & 0x3FF;
        if (integer < r * 96 / 100000 || integer > r * 105 / 100000)
            return false;
        fraction = ((value & 0x3FFF) * 1000) >> 14;
        measured = integer * 1000 + fraction;
    } else if (length == 4) {
        const ULONG integer = value >> 16;
        if (integer < r * 96 / 800000 || integer > r * 105 / 800000)
            return false;
        measured = integer * 8000 + static_cast<ULONG>((static_cast<ULONGLONG>(value & 0xFFFF) * 8000) / 65536);
        fraction = measured - (r / 1000) * 1000;
    } else {
        return false;
    }
    measuredRate_ = measured;
    fractionalPart_ = fraction;
    transport_.SetMeasuredRate(measured);
    return true;
}

NTSTATUS IsochronousStream::FeedbackCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    auto* transfer = static_cast<UrbTransfer*>(context);
    auto* self = static_cast<IsochronousStream*>(transfer->pipe->transport->Streaming());
    self->OnFeedbackCompleted(transfer);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Reads one feedback value and schedules the next read kFeedbackInterval frames on. Each
// completion frees its transfer and, while streaming and not stopped, submits a fresh one for the
// same slot.
void IsochronousStream::OnFeedbackCompleted(UrbTransfer* transfer)
{
    UsbPipe* pipe = transfer->pipe;
    auto& iso = transfer->urb->UrbIsochronousTransfer;
    NTSTATUS status = transfer->irp->IoStatus.Status;
    // An IRP success still yields the first URB or packet error.
    if (NT_SUCCESS(status) && USBD_ERROR(iso.Hdr.Status))
        status = static_cast<NTSTATUS>(iso.Hdr.Status);
    if (NT_SUCCESS(status) && USBD_ERROR(iso.IsoPacket[0].Status))
        status = static_cast<NTSTATUS>(iso.IsoPacket[0].Status);
    bool stopPipe = status == STATUS_CANCELLED || status == STATUS_UNSUCCESSFUL ||
                    status == STATUS_ACCESS_VIOLATION || status == STATUS_DEVICE_NOT_CONNECTED ||
                    status == STATUS_NO_SUCH_DEVICE || iso.Hdr.Status == USBD_STATUS_CANCELED ||
                    iso.Hdr.Status == USBD_STATUS_DEVICE_GONE;
    // Too many nested submissions on one slot ask for a restart and end this slot's feedback
    // reads.
    if (!stopPipe && pipe->nestedSubmissions[transfer->slot] >= kFeedbackNestingLimit) {
        RequestRestart();
        stopPipe = true;
    }
    LONG next = -1;
    const LONG last = static_cast<LONG>(pipe->format.lastFeedbackFrame);
    if (!stopPipe) {
        const ULONG received = iso.IsoPacket[0].Length;
        ULONG value = 0;
        std::memcpy(&value, iso.TransferBuffer, 4);
        if (received == 3)
            value &= 0xFFFFFF;
        if (NT_SUCCESS(status) && (received == 3 || received == 4) && AcceptFeedback(value, received)) {
            consecutiveBadFeedback_ = 0;
            feedbackValid_.store(true);
            // With no earlier feedback frame the schedule is anchored at this transfer's start
            // frame.
            next = (last != -1 ? last : static_cast<LONG>(iso.StartFrame)) + static_cast<LONG>(kFeedbackInterval);
        } else if (streaming_.load()) {
            ++consecutiveBadFeedback_;
            // A bad reading keeps an existing schedule going.
            if (last != -1) {
                next = last + static_cast<LONG>(kFeedbackInterval);
            } else if (transport_.Parameters().toleratesMissingFeedback == 0 &&
                       ((status < 0 && consecutiveBadFeedback_ > kFeedbackTolerance) ||
                        (firstStartFrameSeen_ != 0 &&
                         static_cast<LONG>(iso.StartFrame - firstStartFrameSeen_) > static_cast<LONG>(kFeedbackTolerance)))) {
                feedbackValid_.store(false);
                if (feedbackRestarts_ < kFeedbackRestartLimit) {
                    ++feedbackRestarts_;
                    RequestRestart();
                } else {
                    // Beyond the budget the counter stays above the limit, so no restart is
                    // requested until StartStreaming refills it.
                    feedbackRestarts_ = kFeedbackRestartLimit + 1;
                }
            }
        }
    }
    // -1 is stored as the 0xFFFFFFFF "none" value, and the next transfer is then submitted to
    // start as soon as possible.
    pipe->format.lastFeedbackFrame = static_cast<ULONG>(next);
    const ULONG slot = transfer->slot;
    pipe->transfers[slot] = nullptr;
    FreeTransfer(transfer);
    if (streaming_.load() && !stopPipe) {
        if (UrbTransfer* again = NewTransfer(pipe, slot, next, 0, 1)) {
            BuildFeedbackUrb(again);
            pipe->transfers[slot] = again;
            if (Submit(again, false, Routine::Feedback) == STATUS_INSUFFICIENT_RESOURCES) {
                pipe->transfers[slot] = nullptr;
                FreeTransfer(again);
            }
        }
    }
    // Drops the completed transfer's hold and remove lock; a new transfer took its own in Submit.
    DropOutstanding(pipe);
    RemoveLockRelease(transport_.Owner());
}

// --- Stop ----------------------------------------------------------------------------------------------------

void IsochronousStream::StopPipe(UsbPipe* pipe, bool feedback)
{
    // Stops one pipe and waits for its transfers. Master transfers are cancelled here and then
    // freed; secondary and feedback transfers free themselves on completion.
    const bool master = pipe->master != 0;
    bool cancelled = false;
    if (master) {
        // canceller_ lets Retire and ReuseUnlessStopping, when called from inside IoCancelIrp on
        // this thread, skip the cancelLock_ that is already held.
        canceller_.store(KeGetCurrentThread());
        KIRQL irql;
        KeAcquireSpinLock(&cancelLock_, &irql);
        for (ULONG slot = 0; slot < kPipeBuffers; ++slot) {
            auto* transfer = static_cast<UrbTransfer*>(pipe->transfers[slot]);
            if (transfer != nullptr && transfer->irp != nullptr) {
                IoCancelIrp(transfer->irp);
                cancelled = true;
            }
        }
        KeReleaseSpinLock(&cancelLock_, irql);
        canceller_.store(nullptr);
    } else if (feedback && KeGetCurrentIrql() == PASSIVE_LEVEL) {
        transport_.AbortPipe(pipe->info.PipeHandle);
    }
    bool done = true;
    // The compare-exchange with equal values reads the count atomically; the wait is bounded by
    // kStopWait.
    if (InterlockedCompareExchange(&pipe->outstanding, 0, 0) > 0) {
        LARGE_INTEGER timeout;
        timeout.QuadPart = kStopWait;
        done = KeWaitForSingleObject(&pipe->allDone, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
    }
    if (master) {
        for (ULONG slot = 0; slot < kPipeBuffers; ++slot) {
            auto* transfer = static_cast<UrbTransfer*>(pipe->transfers[slot]);
            pipe->transfers[slot] = nullptr;
            // After a time-out the lower driver may still hold them.
            if (done && transfer != nullptr)
                FreeTransfer(transfer);
        }
        (void)cancelled;
        pipe->master = 0;
    }
}

// StopPipe runs with master_ first, then with each streamable pipe, which for master_ now only
// waits, since its master flag was cleared, and then with the feedback pipe, before the alternate
// settings are deselected.
NTSTATUS IsochronousStream::StopStreaming()
{
    // Cleared first, so completions from here on retire instead of resubmitting.
    streaming_.store(false);
    if (master_ != nullptr) {
        StopPipe(master_, false);
        master_ = nullptr;
    }
    for (ULONG i = 0; i < transport_.PipeCount(); ++i) {
        UsbPipe* pipe = transport_.PipeAt(i);
        if (pipe != nullptr && pipe->IsStreamable())
            StopPipe(pipe, false);
    }
    if (transport_.Parameters().explicitFeedback != 0) {
        if (UsbPipe* feedback = transport_.LastFeedbackPipe())
            StopPipe(feedback, true);
    }
    // Runs after every pipe stopped, whether or not the waits timed out.
    transport_.SelectAlternateSettings(false);
    return STATUS_SUCCESS;
}

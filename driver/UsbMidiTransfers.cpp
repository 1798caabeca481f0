/*
 * Moves USB MIDI event packets between the MIDI engine, reached through the device core, and the
 * transport's MIDI pipes. Start arms a 1 ms DPC timer and, through StartMidiIn, puts two IN
 * transfers on every MIDI IN pipe; each transfer is sent again as it completes, and OnMidiInput
 * splits its buffer into 4-byte packets for the engine. On each timer pass, ScheduleMidiOut walks
 * the ports round robin under budgetLock_ and pulls the packets that are due. QueueMidiPacket
 * packs them into pending_, and FlushMidiOut sends that buffer once it is full or at the end of
 * the pass. The per-port byte budgets from RebuildBudgets limit output. The counts
 * pipe->outstanding and midiOutOutstanding, with each pipe's allDone, let StopMidi wait for every
 * transfer before freeing it.
 */
#include "UsbMidiTransfers.h"

#include "DeviceCore.h"

#include <usbdlib.h>

#include <cstring>

namespace {

// Budgets count in 10^-7 byte: each byte the engine sends on a limited port adds 10,000,000 to its
// pending amount.
constexpr ULONGLONG kFractionUnits = 10000000; // 10^-7 byte per byte
// A rate-limited port stops taking packets in a pass once it owes more than 12 bytes, that is
// 120,000,000 units.
constexpr ULONGLONG kBurstBytes = 12;
constexpr ULONG kInputSettleMs = 10;
// StopMidi uses this wait twice on an output pipe, once before the abort and once after it.
constexpr LONGLONG kOutputWait = -10000000; // 1 s, relative

bool IsBulkOrInterrupt(const UsbPipe& pipe)
{
    return pipe.info.PipeType == UsbdPipeTypeBulk || pipe.info.PipeType == UsbdPipeTypeInterrupt;
}

// Only the bulk or interrupt pipes of a MIDI-streaming interface are treated as carrying event
// packets.
bool IsMidiPipe(const UsbPipe& pipe)
{
    return pipe.format.midi != 0 && IsBulkOrInterrupt(pipe);
}

// Statuses with which an input transfer stops until the next start.
bool RetiresInput(NTSTATUS status)
{
    switch (status) {
    case STATUS_CANCELLED:
    case STATUS_UNSUCCESSFUL:
    case STATUS_ACCESS_VIOLATION:
    case STATUS_DEVICE_NOT_CONNECTED:
    case STATUS_INVALID_PARAMETER:
    case STATUS_NO_SUCH_DEVICE:
        return true;
    default:
        return false;
    }
}

void BuildTransferUrb(PURB urb, UsbPipe* pipe, PUCHAR buffer, ULONG length, ULONG flags)
{
    UsbBuildInterruptOrBulkTransferRequest(urb, static_cast<USHORT>(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER)),
                                           pipe->info.PipeHandle, buffer, length, flags);
}

// The completion routine runs on success, error and cancel alike, so every transfer sent reaches
// OnInputDone or OnOutputDone and its count is dropped there.
void PrepareSubmission(PIRP irp, PURB urb, PIO_COMPLETION_ROUTINE routine, PVOID context)
{
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, routine, context, TRUE, TRUE, TRUE);
}

} // namespace

UsbMidiTransfers::UsbMidiTransfers(DeviceCore& core)
    : core_(core), transport_(core.Transport()), timer_(core.Transport().Owner(), &UsbMidiTransfers::OnTimer, this)
{
    // Starts signalled, so a Stop before any scheduler pass does not block; each pass clears it
    // while it runs and sets it at the end.
    KeInitializeEvent(&idle_, NotificationEvent, TRUE);
    KeInitializeSpinLock(&budgetLock_);
}

UsbMidiTransfers::~UsbMidiTransfers()
{
    // The timer is cancelled first, so no pass touches pending_ or budgets_ while they are freed.
    timer_.Cancel();
    if (pending_ != nullptr)
        FreeTransfer(pending_);
    PoolFree(budgets_);
}

// --- Budgets ------------------------------------------------------------------------------

void UsbMidiTransfers::RebuildBudgets(const MidiConfiguration& configuration)
{
    // The new array is allocated before the lock is taken and the old one is freed after the lock
    // is released. With timing null the zeroed array leaves every rate at 0, so no port is
    // limited.
    Budget* budgets = nullptr;
    const ULONG count = configuration.inputPortCount;
    if (count != 0)
        budgets = static_cast<Budget*>(PoolAllocZeroed(count * sizeof(Budget)));
    if (budgets != nullptr && configuration.timing != nullptr) {
        // bytes per second x 10^4 = bytes per millisecond in 10^-7 byte
        for (ULONG i = 0; i < count; ++i) {
            budgets[i].rate = configuration.timing[i];
            // Example: 3,125 bytes per second gives an interval of 31,250,000, so each 1 ms pass
            // drains 3.125 bytes of debt.
            budgets[i].interval = static_cast<ULONGLONG>(configuration.timing[i]) * 10000;
        }
    }
    Budget* old = nullptr;
    {
        QueuedLockGuard guard(budgetLock_);
        old = budgets_;
        budgets_ = budgets;
        // A failed allocation leaves no ports, and the scheduler sends nothing until the next
        // rebuild.
        portCount_ = budgets != nullptr ? count : 0;
        // The first pass after a change starts at port 0.
        roundRobin_ = portCount_ != 0 ? portCount_ - 1 : 0;
    }
    PoolFree(old);
}

// --- Start and stop -------------------------------------------------------------------------

NTSTATUS UsbMidiTransfers::Start()
{
    if (!core_.IsDeviceStarted())
        return E_FAIL;
    // A second Start while running changes nothing.
    if (running_)
        return STATUS_SUCCESS;
    running_ = true;
    stopping_ = false;
    // Asks for a 1 ms system timer resolution to suit the 1 ms scheduler; Stop gives the request
    // back.
    ExSetTimerResolution(10000, TRUE);
    {
        QueuedLockGuard guard(budgetLock_);
        // Debts from an earlier run are cleared, so each port starts with its full burst.
        for (ULONG i = 0; i < portCount_; ++i)
            budgets_[i].pending = 0;
    }
    timer_.Arm(kMidiSchedulerPeriod, true, true);
    return StartMidiIn();
}

void UsbMidiTransfers::Stop()
{
    if (!core_.IsDeviceStarted() || !running_)
        return;
    // The timer is cancelled first, and then the wait on idle_ lets a pass already running finish
    // before the transfers are stopped and freed.
    timer_.Cancel();
    KeWaitForSingleObject(&idle_, Executive, KernelMode, FALSE, nullptr);
    ExSetTimerResolution(0, FALSE);
    StopMidi();
    running_ = false;
}

NTSTATUS UsbMidiTransfers::StartMidiIn()
{
    if (midiInStarted_)
        return STATUS_SUCCESS;
    NTSTATUS result = STATUS_SUCCESS;
    for (ULONG i = 0; i < transport_.PipeCount(); ++i) {
        UsbPipe* pipe = transport_.PipeAt(i);
        if (pipe == nullptr || !IsMidiPipe(*pipe))
            continue;
        // Output pipes get no transfers here. Their allDone is set, so StopMidi's wait on them
        // returns at once unless FlushMidiOut has output in flight.
        if (pipe->format.out != 0) {
            KeSetEvent(&pipe->allDone, IO_NO_INCREMENT, FALSE);
        } else if (pipe->format.in != 0) {
            // Any transfer still queued on the IN pipe from an earlier run is aborted before the
            // new ones go out.
            transport_.AbortPipe(pipe->info.PipeHandle);
            const NTSTATUS status = SubmitInputTransfers(pipe);
            if (!NT_SUCCESS(status))
                result = status;
        }
    }
    SleepMilliseconds(kInputSettleMs);
    // This is set even when some pipe failed, so StopMidi still frees the transfers that did go
    // out; the last failure is what is returned.
    midiInStarted_ = true;
    return result;
}

UsbMidiTransfers::Transfer* UsbMidiTransfers::NewTransfer(UsbPipe* pipe, ULONG bufferBytes)
{
    // Every part is a zeroed allocation, and the IRP gets the lower device's stack size. A
    // transfer that is only partly built is freed whole, and null is returned.
    auto* transfer = static_cast<Transfer*>(PoolAllocZeroed(sizeof(Transfer)));
    if (transfer == nullptr)
        return nullptr;
    transfer->pipe = pipe;
    transfer->buffer = static_cast<PUCHAR>(PoolAllocZeroed(bufferBytes));
    transfer->urb = static_cast<PURB>(PoolAllocZeroed(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER)));
    PDEVICE_OBJECT lower = pipe->transport->LowerDevice();
    transfer->irp = IoAllocateIrp(lower->StackSize, FALSE);
    KeInitializeEvent(&transfer->event, NotificationEvent, FALSE);
    if (transfer->buffer == nullptr || transfer->urb == nullptr || transfer->irp == nullptr) {
        FreeTransfer(transfer);
        return nullptr;
    }
    return transfer;
}

void UsbMidiTransfers::FreeTransfer(Transfer* transfer)
{
    if (transfer->irp != nullptr)
        IoFreeIrp(transfer->irp);
    PoolFree(transfer->urb);
    PoolFree(transfer->buffer);
    PoolFree(transfer);
}

NTSTATUS UsbMidiTransfers::SubmitInputTransfers(UsbPipe* pipe)
{
    // A zero packet size could carry no event packet.
    if (pipe->info.MaximumPacketSize == 0)
        return STATUS_INVALID_PARAMETER;
    // A hold, so that the all-done event cannot be set while the
    // transfers are being sent.
    pipe->outstanding = 1;
    KeClearEvent(&pipe->allDone);
    NTSTATUS status = STATUS_SUCCESS;
    // Each slot keeps its result, null included, so StopMidi can walk every slot. Example: one
    // failed allocation leaves one transfer running and returns STATUS_INSUFFICIENT_RESOURCES.
    for (ULONG slot = 0; slot < kMidiInTransfersPerPipe; ++slot) {
        Transfer* transfer = NewTransfer(pipe, pipe->info.MaximumPacketSize);
        pipe->transfers[slot] = transfer;
        if (transfer == nullptr) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            continue;
        }
        transfer->owner = this;
        // Each transfer sent holds one count and one remove lock until OnInputDone retires it.
        InterlockedIncrement(&pipe->outstanding);
        // When the remove lock cannot be taken, the transfer is kept for StopMidi to free but is
        // never sent.
        if (!RemoveLockAcquire(transport_.Owner())) {
            transfer->retired = 1;
            InterlockedDecrement(&pipe->outstanding);
            continue;
        }
        SubmitInput(transfer);
    }
    // Drops the hold; when nothing went out, allDone is set right here.
    if (InterlockedDecrement(&pipe->outstanding) == 0)
        KeSetEvent(&pipe->allDone, IO_NO_INCREMENT, FALSE);
    return status;
}

void UsbMidiTransfers::SubmitInput(Transfer* transfer)
{
    UsbPipe* pipe = transfer->pipe;
    // The URB is rebuilt for a full packet on every resubmission, because the previous completion
    // overwrote its transfer length.
    BuildTransferUrb(transfer->urb, pipe, transfer->buffer, pipe->info.MaximumPacketSize,
                     USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    PrepareSubmission(transfer->irp, transfer->urb, &UsbMidiTransfers::OnInputDone, transfer);
    IoCallDriver(pipe->transport->LowerDevice(), transfer->irp);
}

NTSTATUS UsbMidiTransfers::OnInputDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* transfer = static_cast<Transfer*>(context);
    UsbMidiTransfers* self = transfer->owner;
    UsbPipe* pipe = transfer->pipe;
    // The reported length is clamped to the buffer, so a bad count cannot read past it.
    ULONG length = transfer->urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    if (length > pipe->info.MaximumPacketSize)
        length = pipe->info.MaximumPacketSize;
    // Data is handed on before the status is looked at, also for a completion that will retire the
    // transfer.
    self->OnMidiInput(transfer->buffer, length);
    if (!RetiresInput(irp->IoStatus.Status) && !self->stopping_) {
        // The completed IRP is reused for the next read of the same transfer. Returning
        // STATUS_MORE_PROCESSING_REQUIRED keeps the I/O manager from finishing it.
        IoReuseIrp(irp, STATUS_SUCCESS);
        self->SubmitInput(transfer);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    // The IRP stays with the transfer until the stop path frees both.
    transfer->retired = 1;
    if (InterlockedDecrement(&pipe->outstanding) == 0)
        KeSetEvent(&pipe->allDone, IO_NO_INCREMENT, FALSE);
    // Releases the remove lock that SubmitInputTransfers took for this transfer.
    RemoveLockRelease(self->transport_.Owner());
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS UsbMidiTransfers::StopMidi()
{
    if (!midiInStarted_)
        return STATUS_SUCCESS;
    // Stops OnInputDone from resubmitting, so cancelled transfers retire instead of coming back.
    stopping_ = true;
    for (ULONG i = 0; i < transport_.PipeCount(); ++i) {
        UsbPipe* pipe = transport_.PipeAt(i);
        if (pipe == nullptr || !IsMidiPipe(*pipe))
            continue;
        if (pipe->format.out != 0) {
            LARGE_INTEGER timeout;
            timeout.QuadPart = kOutputWait;
            if (KeWaitForSingleObject(&pipe->allDone, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
                transport_.AbortPipe(pipe->info.PipeHandle);
                KeWaitForSingleObject(&pipe->allDone, Executive, KernelMode, FALSE, &timeout);
            }
            continue;
        }
        for (ULONG slot = 0; slot < kMidiInTransfersPerPipe; ++slot) {
            auto* transfer = static_cast<Transfer*>(pipe->transfers[slot]);
            // A retired transfer owns no pending IRP and is not cancelled.
            if (transfer != nullptr && transfer->retired == 0)
                IoCancelIrp(transfer->irp);
        }
        // Waits with no limit until every input transfer of the pipe has retired, so none can
        // complete after its memory is freed.
        KeWaitForSingleObject(&pipe->allDone, Executive, KernelMode, FALSE, nullptr);
        for (ULONG slot = 0; slot < kMidiInTransfersPerPipe; ++slot) {
            if (auto* transfer = static_cast<Transfer*>(pipe->transfers[slot]))
                FreeTransfer(transfer);
            pipe->transfers[slot] = nullptr;
        }
    }
    midiInStarted_ = false;
    return STATUS_SUCCESS;
}

// --- Input -------------------------------------------------------------------------------------

void UsbMidiTransfers::OnMidiInput(const UCHAR* buffer, ULONG length)
{
    // One time stamp serves the whole buffer.
    const ULONGLONG time = CurrentTime100ns() - kMidiInputTimeOffset;
    // Input is handed on while MIDI starts (2) as well as while it runs (3):
    // the device has given it up, and the start settles for 10 ms with the
    // input transfers already out before it counts as running. A stop (0)
    // ends the buffer, as a refusal below does.
    for (ULONG at = 0; at < length && core_.MidiState() >= 2; at += 4) {
        // Example: a 10-byte buffer gives pieces of 4, 4 and 2 bytes, the last one at offset 8.
        const ULONG piece = length - at < 4 ? length - at : 4;
        // The low nibble of the first byte is the code index; the high nibble goes to the engine
        // as the port.
        UCHAR packet[4] = {static_cast<UCHAR>(buffer[at] & 0x0F), 0, 0, 0};
        // A piece cut short is passed on only when it holds every byte its
        // code index carries; the rest of the packet is zero, never what the
        // buffer held before.
        if (piece < 4 && 1u + MidiCodeByteCount(packet[0]) > piece)
            break;
        for (ULONG i = 1; i < piece; ++i)
            packet[i] = buffer[at + i];
        // A negative result means no client takes the input.
        if (core_.Midi().DeliverInput(time, buffer[at] >> 4, packet) < 0) {
            // No client takes input: MIDI stops, unless output that a client
            // left behind is still to go out (the scheduler stops it then).
            if (!core_.Midi().HasQueuedOutput())
                core_.SetMidiState(0, false);
            break;
        }
    }
}

// --- Output ------------------------------------------------------------------------------------

void UsbMidiTransfers::OnTimer(PVOID context)
{
    static_cast<UsbMidiTransfers*>(context)->ScheduleMidiOut();
}

void UsbMidiTransfers::ScheduleMidiOut()
{
    // Cleared for the length of the pass, so Stop's wait covers a pass that is already running.
    KeClearEvent(&idle_);
    // A pass with the timer not armed sends nothing and only sets idle_.
    if (timer_.IsArmed()) {
        const ULONGLONG now = CurrentTime100ns();
        const LONG inFlight = OutstandingMidiOut();
        // Example: 6 output transfers in flight allow 2 more to start in this pass, and 8 or more
        // allow none.
        const LONG allowed = inFlight >= kMaximumMidiOutTransfers ? 0 : kMaximumMidiOutTransfers - inFlight;
        const ULONGLONG deadline = now + kMidiOutputLookAhead;
        LONG started = 0;
        LONG last = 0;
        {
            QueuedLockGuard guard(budgetLock_);
            // Ports are visited starting after the one served last. Example: with 3 ports and
            // roundRobin_ 2, the pass visits ports 0, 1 and 2.
            const ULONG first = roundRobin_;
            for (ULONG step = 1; step <= portCount_; ++step) {
                const ULONG port = (first + step) % portCount_;
                Budget& budget = budgets_[port];
                // Every limited port's debt drains by one interval per pass, also when the
                // transfer limit keeps it from sending.
                if (budget.rate != 0)
                    budget.pending = budget.pending > budget.interval ? budget.pending - budget.interval : 0;
                if (started >= allowed)
                    continue;
                roundRobin_ = port;
                for (;;) {
                    // A port with rate 0 is stopped only by the engine, by a pending wait or by
                    // the transfer limit.
                    if (budget.rate != 0 && budget.pending > kBurstBytes * kFractionUnits)
                        break;
                    UCHAR packet[4];
                    ULONGLONG wait = 0;
                    last = core_.Midi().GetNextPacket(deadline, port, packet, &wait);
                    // A negative result, or a first byte of 0xFF, ends this port's turn.
                    if (last < 0 || packet[0] == 0xFF)
                        break;
                    // Only a packet that filled and flushed the buffer counts against the transfer
                    // limit; the others wait in pending_.
                    if (QueueMidiPacket(packet, port) == 1)
                        ++started;
                    if (budget.rate != 0)
                        budget.pending += MidiCodeByteCount(packet[0]) * kFractionUnits;
                    if (wait != 0 || started >= allowed)
                        break;
                }
            }
        }
        // A partly filled buffer is sent at the end of every pass, so no packet waits for a later
        // pass.
        FlushMidiOut();
        // No client is active any more and nothing is left to send: MIDI
        // stops until one asks again.
        if (last == -1)
            core_.SetMidiState(0, false);
    }
    KeSetEvent(&idle_, IO_NO_INCREMENT, FALSE);
}

LONG UsbMidiTransfers::OutstandingMidiOut()
{
    UsbPipe* pipe = transport_.LastMidiOutPipe();
    // Counts only the transfers in flight on the last MIDI OUT pipe, the same pipe QueueMidiPacket
    // sends on.
    return pipe != nullptr ? pipe->midiOutOutstanding : 0;
}

LONG UsbMidiTransfers::QueueMidiPacket(const UCHAR* packet, ULONG port)
{
    UsbPipe* pipe = transport_.LastMidiOutPipe();
    if (pipe == nullptr || pipe->info.MaximumPacketSize < 4)
        return STATUS_UNSUCCESSFUL;
    if (pending_ == nullptr) {
        pending_ = NewTransfer(pipe, pipe->info.MaximumPacketSize);
        if (pending_ == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        pending_->owner = this;
    }
    PUCHAR at = pending_->buffer + pending_->used;
    // The port goes into the high nibble and the code index into the low one; ports above 15 wrap
    // around.
    at[0] = static_cast<UCHAR>((port & 0x0F) << 4 | (packet[0] & 0x0F));
    at[1] = packet[1];
    at[2] = packet[2];
    at[3] = packet[3];
    pending_->used += 4;
    // Example: with a 64-byte packet size, the 16th packet leaves no room for another, so the
    // buffer is sent and the call returns 1.
    if (pipe->info.MaximumPacketSize - pending_->used < 4) {
        const NTSTATUS status = FlushMidiOut();
        return NT_SUCCESS(status) ? 1 : status;
    }
    return 0;
}

NTSTATUS UsbMidiTransfers::FlushMidiOut()
{
    Transfer* transfer = pending_;
    if (transfer == nullptr || transfer->used == 0)
        return STATUS_SUCCESS;
    // Detached first, so the next packet starts a new transfer while this one is in flight;
    // OnOutputDone frees this one.
    pending_ = nullptr;
    UsbPipe* pipe = transfer->pipe;
    BuildTransferUrb(transfer->urb, pipe, transfer->buffer, transfer->used, USBD_TRANSFER_DIRECTION_OUT);
    // Cleared before the count rises, so StopMidi waits for this transfer.
    KeClearEvent(&pipe->allDone);
    InterlockedIncrement(&pipe->midiOutOutstanding);
    PrepareSubmission(transfer->irp, transfer->urb, &UsbMidiTransfers::OnOutputDone, transfer);
    return IoCallDriver(pipe->transport->LowerDevice(), transfer->irp);
}

NTSTATUS UsbMidiTransfers::OnOutputDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    auto* transfer = static_cast<Transfer*>(context);
    UsbPipe* pipe = transfer->pipe;
    KeSetEvent(&transfer->event, IO_NO_INCREMENT, FALSE);
    if (InterlockedDecrement(&pipe->midiOutOutstanding) == 0)
        KeSetEvent(&pipe->allDone, IO_NO_INCREMENT, FALSE);
    // The IRP is freed together with the transfer, which is why STATUS_MORE_PROCESSING_REQUIRED is
    // returned.
    FreeTransfer(transfer);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

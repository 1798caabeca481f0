/*
 * Gives one user-mode client direct access to the ports of the MIDI hub: each input port is a
 * render client of the hub and each output port a capture client. Each public request takes
 * portMutex_ and calls RefreshConfiguration first; when the hub's configuration id has changed or
 * the client was marked stale, every port is closed, because port indices refer to the old
 * configuration. A write locks the caller's buffer into a per-port slot until the engine reports
 * it done; the first byte is then inverted as the completion marker and the event is signalled. A
 * read either completes at once or parks its IRP in a cancelable queue, and CompletePendingRead or
 * CancelRead finishes it.
 */
#include "MidiDirect.h"

#include "DeviceContext.h"
#include "DeviceEvents.h"

#include <cstdint>
#include <cstring>

namespace {

// Priority boost given to the waiter when SignalEvent sets the event.
constexpr KPRIORITY kEventIncrement = 8;

// A caller's pointer travels in an 8-byte field on every build.
UCHAR* UserPointer(ULONGLONG field)
{
    // A value beyond the pointer range of the build cannot be an address, so the function returns
    // null.
    if (field > static_cast<ULONGLONG>(UINTPTR_MAX))
        return nullptr;
    return reinterpret_cast<UCHAR*>(static_cast<std::uintptr_t>(field));
}

// Locks a caller's buffer for `operation`; null when it cannot be.
PMDL LockUserBuffer(UCHAR* buffer, ULONG length, LOCK_OPERATION operation)
{
    // No IRP is tied to the MDL. MmProbeAndLockPages raises when the range cannot be locked for
    // the operation, and the MDL is freed in that case.
    PMDL mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, nullptr);
    if (mdl == nullptr)
        return nullptr;
    try {
        MmProbeAndLockPages(mdl, UserMode, operation);
    } catch (const KERNEL_RAISED_STATUS&) {
        IoFreeMdl(mdl);
        return nullptr;
    }
    return mdl;
}

UCHAR* SystemAddress(PMDL mdl)
{
    // An existing system mapping is reused. Otherwise the pages are mapped with
    // bugcheck-on-failure off, so a failed mapping returns null.
    if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0)
        return static_cast<UCHAR*>(mdl->MappedSystemVa);
    return static_cast<UCHAR*>(MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE,
                                                            NormalPagePriority));
}

void UnlockUserBuffer(PMDL mdl)
{
    // A null MDL is accepted, so an empty slot or read buffer can be passed straight in.
    if (mdl == nullptr)
        return;
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

// The completion marker: the driver is done with a written buffer.
void InvertFirstByte(UCHAR* address)
{
    *address = static_cast<UCHAR>(~*address);
}

// Where a pending READ keeps its client and port for the cancel routine; the
// streaming class's queue takes the last context slot.
MidiDirectClient*& ClientOf(PIRP irp)
{
    // DriverContext[0] holds the client and DriverContext[1] holds the port index (set in Read).
    return reinterpret_cast<MidiDirectClient*&>(irp->Tail.Overlay.DriverContext[0]);
}

ULONG PortOfIrp(PIRP irp)
{
    // Undoes the pointer cast that Read uses to store the port index.
    return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(irp->Tail.Overlay.DriverContext[1]));
}

} // namespace

MidiDirectClient::MidiDirectClient(DeviceContext* context) : context_(context)
{
    for (ULONG port = 0; port < kPorts; ++port) {
        InitializeListHead(&readQueues_[port]);
        KeInitializeSpinLock(&readLocks_[port]);
        KeInitializeSpinLock(&writeLocks_[port]);
    }
    KeInitializeSpinLock(&eventLock_);
    KeInitializeSpinLock(&configurationLock_);
    KeInitializeMutex(&portMutex_, 0);
    // With this id, a hub configuration with any other id is copied in at the first refresh.
    configuration_.configurationId = 0xFFFFFFFF;
}

MidiDirectClient::~MidiDirectClient()
{
    // Ports are closed before the device-control change is raised and before the event reference
    // is dropped.
    CloseAll();
    if (context_ != nullptr)
        context_->GenerateDeviceEvent(KSEVENTSETID_DeviceControl, KSEVENT_DEVICECONTROL_CHANGED);
    ReleaseEvent();
}

MidiHub* MidiDirectClient::Hub() const
{
    return context_ != nullptr ? context_->Midi() : nullptr;
}

ULONG MidiDirectClient::DirectPortIndex(const MidiConfiguration& configuration, bool input, bool negative, ULONG n)
{
    // Returns the list position of the n-th port whose number's sign matches `negative`. For
    // example, with numbers {-1, 3, -2}, negative true and n=1: at i=0 n drops to 0, i=1 is
    // skipped, and i=2 matches, so the result is 2.
    const ULONG count = input ? configuration.inputPortCount : configuration.outputPortCount;
    const LONG* numbers = input ? configuration.inputPortNumbers : configuration.outputPortNumbers;
    if (numbers == nullptr)
        return kNoPort;
    for (ULONG i = 0; i < count; ++i) {
        if ((numbers[i] < 0) == negative && n-- == 0)
            return i;
    }
    return kNoPort;
}

// --- Configuration ---------------------------------------------------------------------------

void MidiDirectClient::RefreshConfiguration()
{
    MidiHub* hub = Hub();
    if (hub == nullptr)
        return;
    MidiConfiguration current{};
    // The hub is asked outside configurationLock_. The lock covers only the comparison and the
    // copy.
    hub->GetConfiguration(&current);
    {
        QueuedLockGuard guard(configurationLock_);
        if (current.configurationId == configuration_.configurationId && !stale_)
            return;
    }
    // The open ports were opened by index in a configuration that is gone.
    CloseAllLocked();
    // The new configuration is taken only after every port is closed, and that clears the stale
    // mark.
    QueuedLockGuard guard(configurationLock_);
    configuration_ = current;
    stale_ = false;
}

void MidiDirectClient::OnConfigurationChanged(MidiClient* client, ULONG configurationId)
{
    // The hub calls with its client list locked, where no client may be
    // removed: the ports are closed at the next request instead. Until then
    // a stale client is not re-keyed, so the engine refuses its writes
    // rather than sending them to whatever port now has its index.
    bool changed;
    {
        QueuedLockGuard guard(configurationLock_);
        changed = configurationId != configuration_.configurationId;
        if (changed)
            stale_ = true;
        else
            client->SetKey(configuration_);
    }
    if (!changed)
        return;
    // A reader waiting on a port that no longer exists learns of it now.
    for (ULONG port = 0; port < kPorts; ++port)
        CompletePendingRead(port, nullptr);
    SignalEvent();
}

// Both OnFormatChange overloads forward to OnConfigurationChanged with the key as the
// configuration id.
void MidiDirectClient::OnFormatChange(MidiCaptureClient* client, ULONG key)
{
    OnConfigurationChanged(client, key);
}

void MidiDirectClient::OnFormatChange(MidiRenderClient* client, ULONG key)
{
    OnConfigurationChanged(client, key);
}

ULONG MidiDirectClient::GetInputCount()
{
    KernelMutexGuard guard(portMutex_);
    RefreshConfiguration();
    ULONG count = 0;
    // Counts the negative-numbered input ports by asking for the n-th one until none is found.
    while (DirectPortIndex(configuration_, true, true, count) != kNoPort)
        ++count;
    return count;
}

ULONG MidiDirectClient::GetOutputCount()
{
    KernelMutexGuard guard(portMutex_);
    RefreshConfiguration();
    ULONG count = 0;
    // The output count stops at kPorts as well as at the first missing port.
    while (count < kPorts && DirectPortIndex(configuration_, false, true, count) != kNoPort)
        ++count;
    return count;
}

ULONG MidiDirectClient::PortOf(const MidiClient* client, bool input) const
{
    // Linear search over the open ports. kNoPort means the client is on none of them, for example
    // because it was already closed.
    for (ULONG port = 0; port < kPorts; ++port) {
        const MidiClient* open = input ? static_cast<const MidiClient*>(inputPorts_[port])
                                       : static_cast<const MidiClient*>(outputPorts_[port]);
        if (open == client)
            return port;
    }
    return kNoPort;
}

// --- Opening and closing -----------------------------------------------------------------------

NTSTATUS MidiDirectClient::OpenInput(ULONG index)
{
    KernelMutexGuard guard(portMutex_);
    RefreshConfiguration();
    MidiHub* hub = Hub();
    // Fails for an index out of range, a port already open or a missing hub.
    if (index >= kPorts || inputPorts_[index] != nullptr || hub == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The index counts only the negative-numbered ports, and `list` is their position in the
    // configuration's list.
    const ULONG list = DirectPortIndex(configuration_, true, true, index);
    if (list == kNoPort)
        return STATUS_UNSUCCESSFUL;
    MidiRenderClient* client = hub->AddRenderClient(this, list);
    if (client == nullptr)
        return STATUS_UNSUCCESSFUL;
    inputPorts_[index] = client;
    return STATUS_SUCCESS;
}

NTSTATUS MidiDirectClient::OpenOutput(ULONG index)
{
    KernelMutexGuard guard(portMutex_);
    RefreshConfiguration();
    MidiHub* hub = Hub();
    if (index >= kPorts || outputPorts_[index] != nullptr || hub == nullptr)
        return STATUS_UNSUCCESSFUL;
    const ULONG list = DirectPortIndex(configuration_, false, true, index);
    if (list == kNoPort)
        return STATUS_UNSUCCESSFUL;
    MidiCaptureClient* client = hub->AddCaptureClient(this, list);
    if (client == nullptr)
        return STATUS_UNSUCCESSFUL;
    // Known before it is active: the hub reports its data at once.
    outputPorts_[index] = client;
    hub->SetCaptureClientActive(client, true);
    return STATUS_SUCCESS;
}

NTSTATUS MidiDirectClient::CloseInput(ULONG index)
{
    KernelMutexGuard guard(portMutex_);
    return CloseInputLocked(index);
}

NTSTATUS MidiDirectClient::CloseOutput(ULONG index)
{
    KernelMutexGuard guard(portMutex_);
    return CloseOutputLocked(index);
}

NTSTATUS MidiDirectClient::CloseAll()
{
    KernelMutexGuard guard(portMutex_);
    CloseAllLocked();
    return STATUS_SUCCESS;
}

void MidiDirectClient::CloseAllLocked()
{
    for (ULONG port = 0; port < kPorts; ++port)
        CloseOutputLocked(port);
    for (ULONG port = 0; port < kPorts; ++port)
        CloseInputLocked(port);
}

NTSTATUS MidiDirectClient::CloseInputLocked(ULONG index)
{
    // Closing a port that is not open succeeds, so CloseAllLocked can sweep every index.
    if (index >= kPorts || inputPorts_[index] == nullptr)
        return STATUS_SUCCESS;
    // Removing the client makes the engine let go of its buffers, each
    // reported through OnWriteDone while the port still knows the client.
    if (MidiHub* hub = Hub())
        hub->RemoveRenderClient(inputPorts_[index]);
    inputPorts_[index] = nullptr;
    // Each slot is emptied under its lock and handled outside it. Every buffer still held gets the
    // marker and is unlocked, just as on a normal completion.
    for (WriteSlot& slot : writeSlots_[index]) {
        WriteSlot taken;
        {
            QueuedLockGuard lock(writeLocks_[index]);
            taken = slot;
            slot = {};
        }
        if (taken.mdl == nullptr)
            continue;
        InvertFirstByte(taken.address);
        UnlockUserBuffer(taken.mdl);
    }
    return STATUS_SUCCESS;
}

NTSTATUS MidiDirectClient::CloseOutputLocked(ULONG index)
{
    if (index >= kPorts || outputPorts_[index] == nullptr)
        return STATUS_SUCCESS;
    if (MidiHub* hub = Hub())
        hub->RemoveCaptureClient(outputPorts_[index]);
    outputPorts_[index] = nullptr;
    // A READ pending on the closed port completes with success and no data.
    CompletePendingRead(index, nullptr);
    return STATUS_SUCCESS;
}

// --- Masks ----------------------------------------------------------------------------------------

ULONG MidiDirectClient::GetOpenInputMask()
{
    KernelMutexGuard guard(portMutex_);
    RefreshConfiguration();
    ULONG mask = 0;
    for (ULONG port = 0; port < kPorts; ++port)
        if (inputPorts_[port] != nullptr)
            mask |= 1u << port;
    return mask;
}

ULONG MidiDirectClient::GetOpenOutputMask()
{
    KernelMutexGuard guard(portMutex_);
    RefreshConfiguration();
    ULONG mask = 0;
    for (ULONG port = 0; port < kPorts; ++port)
        if (outputPorts_[port] != nullptr)
            mask |= 1u << port;
    return mask;
}

ULONG MidiDirectClient::GetOutputStateMask()
{
    KernelMutexGuard guard(portMutex_);
    RefreshConfiguration();
    ULONG mask = 0;
    for (ULONG port = 0; port < kPorts; ++port)
        if (outputPorts_[port] != nullptr && outputPorts_[port]->HasReadyEvent())
            mask |= 1u << port;
    return mask;
}

// --- Writing --------------------------------------------------------------------------------------

NTSTATUS MidiDirectClient::Write(ULONG index, ULONGLONG buffer, ULONG length)
{
    KernelMutexGuard guard(portMutex_);
    RefreshConfiguration();
    if (index >= kPorts || inputPorts_[index] == nullptr)
        return STATUS_UNSUCCESSFUL;
    // Slots are taken from the top: the highest free one.
    ULONG slot = kWriteSlots;
    {
        QueuedLockGuard lock(writeLocks_[index]);
        // Walks down past the occupied slots at the top. For example, with kWriteSlots 4 and slots
        // 3 and 2 taken, it stops at 2, and the decrement below picks slot 1. When every slot is
        // taken, slot reaches 0 and the write fails.
        while (slot > 0 && writeSlots_[index][slot - 1].mdl != nullptr)
            --slot;
    }
    if (slot == 0)
        return STATUS_UNSUCCESSFUL;
    --slot;
    UCHAR* bytes = UserPointer(buffer);
    if (bytes == nullptr)
        return STATUS_UNSUCCESSFUL;
    // A zero-length write succeeds without locking anything or writing the marker.
    if (length == 0)
        return STATUS_SUCCESS;
    // The timestamp is taken before the pages are locked, so it reflects the time of the call.
    const ULONGLONG time = CurrentTime100ns();
    // Modify access, because the bytes are read and the first one is later inverted as the marker.
    PMDL mdl = LockUserBuffer(bytes, length, IoModifyAccess);
    if (mdl == nullptr)
        return STATUS_UNSUCCESSFUL;
    UCHAR* address = SystemAddress(mdl);
    if (address == nullptr) {
        UnlockUserBuffer(mdl);
        return STATUS_UNSUCCESSFUL;
    }
    {
        QueuedLockGuard lock(writeLocks_[index]);
        // The slot is filled before Submit, so an OnWriteDone that arrives during Submit can find
        // the buffer.
        writeSlots_[index][slot] = {mdl, address};
    }
    const LONG answer = inputPorts_[index]->Submit(time, address, length);
    // An answer of 1 means the engine keeps the buffer and reports it later through OnWriteDone.
    if (answer == 1)
        return STATUS_SUCCESS; // kept until OnWriteDone
    // Not kept: the slot is ours again, unless the engine already reported
    // the buffer sent while it took it.
    bool ours = false;
    {
        QueuedLockGuard lock(writeLocks_[index]);
        WriteSlot& taken = writeSlots_[index][slot];
        // A different MDL here means OnWriteDone already took the slot, marked the buffer and
        // unlocked it.
        if (taken.mdl == mdl) {
            ours = true;
            taken = {};
        }
    }
    if (!ours)
        return STATUS_SUCCESS;
    // The marker says the bytes were taken; a refused write leaves the
    // caller's buffer as it was and fails.
    if (answer == 0)
        InvertFirstByte(address);
    UnlockUserBuffer(mdl);
    // An answer of 0 succeeds. Any answer other than 0 or 1 fails.
    return answer == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void MidiDirectClient::OnBufferFree(MidiRenderClient* client, const UCHAR* buffer)
{
    // A freed buffer is handled exactly like a finished write.
    OnWriteDone(client, buffer);
}

void MidiDirectClient::OnWriteDone(MidiRenderClient* client, const UCHAR* address)
{
    const ULONG port = PortOf(client, true);
    if (port == kNoPort)
        return;
    WriteSlot taken{};
    {
        QueuedLockGuard lock(writeLocks_[port]);
        // Searches from the top slot down and matches by the system address that Write recorded.
        for (ULONG slot = kWriteSlots; slot-- > 0;) {
            if (writeSlots_[port][slot].mdl != nullptr && writeSlots_[port][slot].address == address) {
                taken = writeSlots_[port][slot];
                writeSlots_[port][slot] = {};
                break;
            }
        }
    }
    // Only a buffer still locked for us may be touched.
    if (taken.mdl == nullptr)
        return;
    // The marker is set before the event is signalled, so a woken caller sees the write as done.
    InvertFirstByte(taken.address);
    SignalEvent();
    UnlockUserBuffer(taken.mdl);
}

// --- Reading --------------------------------------------------------------------------------------

void MidiDirectClient::ReadMessage(MidiCaptureClient* client, PMDL mdl, ULONG length, MidiDirectReadResult* result)
{
    // The byte count stays 0 if the mapping fails, the client is null or the read fails.
    result->bytes = 0;
    UCHAR* address = SystemAddress(mdl);
    if (address == nullptr || client == nullptr)
        return;
    ULONGLONG time = 0;
    bool isShort = false;
    // A short message longer than the buffer stays queued; nothing is copied.
    const LONG read = client->ReadEvent(&time, address, length, &isShort);
    if (read < 0)
        return;
    result->time = time;
    result->bytes = static_cast<ULONG>(read);
    result->isShort = isShort ? 1 : 0;
}

NTSTATUS MidiDirectClient::Read(ULONG index, ULONGLONG buffer, ULONG length, PIRP irp, MidiDirectReadResult* result)
{
    KernelMutexGuard guard(portMutex_);
    RefreshConfiguration();
    UCHAR* bytes = UserPointer(buffer);
    // Fails for an index out of range, a closed port, an unusable pointer or zero length.
    if (index >= kPorts || outputPorts_[index] == nullptr || bytes == nullptr || length == 0)
        return STATUS_UNSUCCESSFUL;
    {
        QueuedLockGuard lock(readLocks_[index]);
        // Only one READ may be outstanding per port, either waiting or holding a locked buffer.
        if (readBuffers_[index].mdl != nullptr || !IsListEmpty(&readQueues_[index]))
            return STATUS_UNSUCCESSFUL;
    }
    result->bytes = 0;
    if (length > kMaximumRead)
        length = kMaximumRead;
    PMDL mdl = LockUserBuffer(bytes, length, IoWriteAccess);
    if (mdl == nullptr)
        return STATUS_UNSUCCESSFUL;
    MidiCaptureClient* client = outputPorts_[index];
    // When a message is already waiting, it is read into the buffer and the request completes
    // synchronously with the result filled in.
    if (client->HasReadyEvent()) {
        ReadMessage(client, mdl, length, result);
        UnlockUserBuffer(mdl);
        return STATUS_SUCCESS;
    }

    {
        QueuedLockGuard lock(readLocks_[index]);
        // The buffer is recorded before the IRP is queued, so CompletePendingRead and CancelRead
        // find it.
        readBuffers_[index] = {mdl, length};
    }
    ClientOf(irp) = this;
    irp->Tail.Overlay.DriverContext[1] = reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(index));
    // The IRP is marked pending before it enters the queue, because from then on it may be
    // completed or cancelled at any moment.
    IoMarkIrpPending(irp);
    // The cancel routine gives the buffer back: a cancelled READ leaves
    // nothing locked and the port free for the next one.
    KsAddIrpToCancelableQueue(&readQueues_[index], &readLocks_[index], irp, KsListEntryTail, &CancelRead);
    // A message that arrived before the READ was queued found no READ to
    // complete, and the hub reports the next only when this one is gone.
    if (client->HasReadyEvent())
        CompletePendingRead(index, client);
    return STATUS_PENDING;
}

LONG MidiDirectClient::OnEvent(MidiCaptureClient*, ULONGLONG, const UCHAR*, ULONG, bool)
{
    // Incoming events are not handled here: the answer is whatever AcceptInput returns.
    return AcceptInput();
}

void MidiDirectClient::OnEventsPending(MidiCaptureClient* client)
{
    OnInputData(client);
}

void MidiDirectClient::OnInputData(MidiCaptureClient* client)
{
    // A stale client's data neither signals nor completes a READ. Its ports are closed at the next
    // request.
    if (!client->HasReadyEvent() || stale_)
        return;
    SignalEvent();
    const ULONG port = PortOf(client, false);
    if (port != kNoPort)
        CompletePendingRead(port, client);
}

void MidiDirectClient::CompletePendingRead(ULONG port, MidiCaptureClient* client)
{
    // The READ is taken before its message: a READ cancelled meanwhile
    // leaves the message queued for the next one.
    PIRP irp = KsRemoveIrpFromCancelableQueue(&readQueues_[port], &readLocks_[port], KsListEntryHead,
                                              KsAcquireAndRemove);
    if (irp == nullptr)
        return;
    ReadBuffer buffer;
    {
        QueuedLockGuard lock(readLocks_[port]);
        buffer = readBuffers_[port];
        readBuffers_[port] = {};
    }
    MidiDirectReadResult result{};
    // With no client or no buffer, the result stays all zero.
    if (client != nullptr && buffer.mdl != nullptr)
        ReadMessage(client, buffer.mdl, buffer.length, &result);
    // The buffer is unlocked before the IRP completes.
    UnlockUserBuffer(buffer.mdl);
    if (client != nullptr) {
        // The result is returned through the IRP's system buffer, and Information is set to its
        // size.
        std::memcpy(irp->AssociatedIrp.SystemBuffer, &result, sizeof result);
        irp->IoStatus.Information = sizeof result;
    } else {
        irp->IoStatus.Information = 0;
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void MidiDirectClient::CancelRead(PDEVICE_OBJECT, PIRP irp)
{
    // Client and port come from the context fields that Read filled in.
    MidiDirectClient* self = ClientOf(irp);
    const ULONG port = PortOfIrp(irp);
    ReadBuffer buffer;
    // The queue's lock also guards readBuffers_, so the IRP and its buffer are taken together.
    KeAcquireSpinLockAtDpcLevel(&self->readLocks_[port]);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    // After removal the entry is left pointing at itself.
    InitializeListHead(&irp->Tail.Overlay.ListEntry);
    buffer = self->readBuffers_[port];
    self->readBuffers_[port] = {};
    KeReleaseSpinLockFromDpcLevel(&self->readLocks_[port]);
    // The cancel spin lock, held on entry to a cancel routine, is released at the IRQL saved in
    // the IRP.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    UnlockUserBuffer(buffer.mdl);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// --- The event ---------------------------------------------------------------------------------------

NTSTATUS MidiDirectClient::SetEvent(HANDLE handle)
{
    {
        QueuedLockGuard guard(eventLock_);
        // The first registered event is kept: later calls succeed and change nothing.
        if (eventHandle_ != nullptr)
            return STATUS_SUCCESS;
    }
    PVOID object = nullptr;
    // The reference is taken with a user-mode access check for EVENT_MODIFY_STATE, outside the
    // lock.
    const NTSTATUS status =
        ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    QueuedLockGuard guard(eventLock_);
    if (eventHandle_ != nullptr) {
        // Another request registered one meanwhile; that one stays.
        ObDereferenceObject(object);
        return STATUS_SUCCESS;
    }
    eventHandle_ = handle;
    event_ = static_cast<PKEVENT>(object);
    return STATUS_SUCCESS;
}

NTSTATUS MidiDirectClient::ReleaseEvent()
{
    PKEVENT event;
    {
        QueuedLockGuard guard(eventLock_);
        // The pointer is taken and cleared under the lock, and the reference is dropped outside
        // it.
        event = event_;
        event_ = nullptr;
        eventHandle_ = nullptr;
    }
    if (event != nullptr)
        ObDereferenceObject(event);
    return STATUS_SUCCESS;
}

void MidiDirectClient::SignalEvent()
{
    QueuedLockGuard guard(eventLock_);
    // Without a registered event nothing happens. With one, the event is set without waiting.
    if (event_ != nullptr)
        KeSetEvent(event_, kEventIncrement, FALSE);
}

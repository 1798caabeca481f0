/*
 * Connects the MIDI engine with the clients that stream to and from its ports. Render clients pass
 * bytes to the engine with their configuration key, and the hub counts buffer references so that a
 * client hears when the engine is done with a buffer. For capture clients, the hub routes the
 * packets the engine delivers by cable, parses raw bytes into messages and queues them in a ring
 * whose system-exclusive entries keep their bytes in chained node buffers. A spinlock guards each
 * of the hub's configuration, client lists and active counts. The engine's request is set again
 * each time the total number of active clients moves between zero and nonzero.
 */
#include "MidiHub.h"

#include <cstring>

namespace {

// Each system-exclusive buffer starts with this many nodes and grows only when a write runs past
// the last one.
constexpr ULONG kInitialSysExNodes = 4;

} // namespace

// --- System-exclusive buffers ------------------------------------------------------------

SysExBuffer::SysExBuffer()
{
    KeInitializeSpinLock(&lock_);
    Node** link = &first_;
    for (ULONG i = 0; i < kInitialSysExNodes; ++i) {
        *link = static_cast<Node*>(PoolAllocZeroed(sizeof(Node)));
        if (*link == nullptr)
            break;
        link = &(*link)->next;
    }
    write_ = first_;
}

SysExBuffer::~SysExBuffer()
{
    while (Node* node = first_) {
        first_ = node->next;
        PoolFree(node);
    }
}

void SysExBuffer::Reset()
{
    QueuedLockGuard guard(lock_);
    // Reset keeps every node and only rewinds the offsets and flags, so a reused buffer needs no
    // new allocation.
    write_ = first_;
    readOffset_ = writeOffset_ = 0;
    complete_ = done_ = false;
}

ULONG SysExBuffer::Write(const UCHAR* data, ULONG length)
{
    QueuedLockGuard guard(lock_);
    ULONG written = 0;
    // Writing moves to the next node when the current one is full and allocates a node only past
    // the end of the chain; if that allocation fails, the bytes written so far are returned.
    while (written < length && write_ != nullptr) {
        if (writeOffset_ == kNodeSize) {
            if (write_->next == nullptr) {
                write_->next = static_cast<Node*>(PoolAllocZeroed(sizeof(Node)));
                if (write_->next == nullptr)
                    break;
            }
            write_ = write_->next;
            writeOffset_ = 0;
        }
        ULONG part = kNodeSize - writeOffset_;
        if (part > length - written)
            part = length - written;
        std::memcpy(write_->bytes + writeOffset_, data + written, part);
        writeOffset_ += part;
        written += part;
    }
    // complete_ records whether the last byte stored so far is 0xF7, the end of the exclusive
    // message.
    if (written != 0)
        complete_ = data[written - 1] == 0xF7;
    return written;
}

ULONG SysExBuffer::Read(UCHAR* destination, ULONG length)
{
    QueuedLockGuard guard(lock_);
    ULONG read = 0;
    while (read < length && first_ != nullptr && !IsEmpty()) {
        // In the node being written, only bytes up to writeOffset_ are valid; earlier nodes are
        // full.
        const ULONG end = first_ == write_ ? writeOffset_ : kNodeSize;
        if (readOffset_ == end) {
            // A used-up node goes behind the last one for reuse.
            Node* used = first_;
            // The drained node is moved behind the last node rather than freed, so the chain keeps
            // its size for later writes.
            first_ = used->next;
            used->next = nullptr;
            Node* last = first_;
            while (last->next != nullptr)
                last = last->next;
            last->next = used;
            readOffset_ = 0;
            continue;
        }
        ULONG part = end - readOffset_;
        if (part > length - read)
            part = length - read;
        std::memcpy(destination + read, first_->bytes + readOffset_, part);
        readOffset_ += part;
        read += part;
    }
    // done_ becomes true once a read ends on the terminating 0xF7.
    if (read != 0)
        done_ = destination[read - 1] == 0xF7;
    return read;
}

// --- Render clients ------------------------------------------------------------------------

MidiRenderClient::MidiRenderClient(MidiHub* hub, MidiRenderCallback* callback, ULONG portIndex)
    : MidiClient(hub, portIndex), callback_(callback)
{
    KeInitializeSpinLock(&recordLock_);
}

MidiRenderClient::~MidiRenderClient()
{
    // Both the records still in use and the free ones are owned by the client and are freed with
    // it.
    for (BufferRecord** list : {&referenced_, &freeRecords_}) {
        while (BufferRecord* record = *list) {
            *list = record->next;
            PoolFree(record);
        }
    }
}

LONG MidiRenderClient::Submit(ULONGLONG time, const UCHAR* data, ULONG count)
{
    // The submission is recorded on the client before the engine is called.
    submittedTime_ = time;
    submittedData_ = data;
    submittedCount_ = count;
    // A client turns active on its first submit; when it is the first active client of the hub,
    // CountActive returns true and the engine's request is set.
    if (!active_ && hub_->CountActive(this, true, true) && hub_->engine_ != nullptr)
        hub_->engine_->SetMidiRequest(0);
    if (hub_->engine_ == nullptr)
        return kMidiStaleWrite;
    // The client's key goes with the bytes, so the engine can tell writes made for an earlier
    // configuration.
    return hub_->engine_->WriteBytes(key_, portIndex_, time, data, count, this);
}

// --- Capture clients ------------------------------------------------------------------------

MidiCaptureClient::MidiCaptureClient(MidiHub* hub, MidiCaptureCallback* callback, ULONG portIndex)
    : MidiClient(hub, portIndex), callback_(callback)
{
    KeInitializeSpinLock(&queueLock_);
}

MidiCaptureClient::~MidiCaptureClient()
{
    for (Entry& entry : entries_)
        delete entry.sysEx;
}

bool MidiCaptureClient::HasReadyEventLocked() const
{
    if (CountLocked() == 0)
        return false;
    // A short message is always ready; a system-exclusive entry is ready only once it holds bytes.
    const Entry& oldest = entries_[read_ % kQueueSlots];
    return !(oldest.hasSysEx && oldest.sysEx->IsEmpty());
}

bool MidiCaptureClient::HasReadyEvent()
{
    QueuedLockGuard guard(queueLock_);
    return HasReadyEventLocked();
}

bool MidiCaptureClient::IsQueueEmpty()
{
    QueuedLockGuard guard(queueLock_);
    return CountLocked() == 0;
}

ULONG MidiCaptureClient::QueuedEvents()
{
    QueuedLockGuard guard(queueLock_);
    return CountLocked();
}

void MidiCaptureClient::DropOldestLocked()
{
    Entry& oldest = entries_[read_ % kQueueSlots];
    // The slot keeps its SysExBuffer for reuse; only hasSysEx is cleared.
    oldest.hasSysEx = false;
    read_ = (read_ + 1) % kQueueSlots;
}

ULONG MidiCaptureClient::Append(ULONGLONG time, const UCHAR* data, ULONG count, bool isShort)
{
    QueuedLockGuard guard(queueLock_);
    // The newest entry is the slot just before write_, wrapping from 0 to kQueueSlots − 1.
    Entry* newest = CountLocked() != 0 ? &entries_[(write_ + kQueueSlots - 1) % kQueueSlots] : nullptr;
    Entry* entry = nullptr;
    if (isShort) {
        // A short message takes over the newest slot when that slot is a system-exclusive entry
        // that has been read empty, instead of using a new slot.
        if (newest != nullptr && newest->hasSysEx && newest->sysEx->IsEmpty())
            entry = newest;
    } else if (newest != nullptr && newest->hasSysEx && (data[0] != 0xF0 || newest->sysEx->IsEmpty())) {
        newest->sysEx->Write(data, count);
        return CountLocked();
    }
    if (entry == nullptr) {
        // The ring holds at most kQueueSlots − 1 entries; when it is full, the oldest is dropped
        // to make room.
        if (CountLocked() == kQueueSlots - 1)
            DropOldestLocked();
        entry = &entries_[write_];
        write_ = (write_ + 1) % kQueueSlots;
    }
    entry->time = time;
    entry->count = 0;
    entry->hasSysEx = false;
    // Short messages are stored in the entry itself; a short message longer than the entry's bytes
    // goes into a SysExBuffer and is later read with isShort false.
    if (isShort && count <= sizeof entry->bytes) {
        std::memcpy(entry->bytes, data, count);
        entry->count = static_cast<UCHAR>(count);
        return CountLocked();
    }
    // Each slot creates its SysExBuffer at most once and then reuses it.
    if (entry->sysEx == nullptr)
        entry->sysEx = new SysExBuffer;
    if (entry->sysEx == nullptr || !entry->sysEx->IsValid()) {
        // Without memory for the bytes the event is lost, not half kept.
        write_ = (write_ + kQueueSlots - 1) % kQueueSlots;
        return CountLocked();
    }
    // Reset clears any bytes left from the slot's earlier use before the new data is written.
    entry->sysEx->Reset();
    entry->sysEx->Write(data, count);
    entry->hasSysEx = true;
    return CountLocked();
}

// Returns the number of bytes copied, E_FAIL when the queue is empty, or E_INVALIDARG when a short
// message does not fit; in that last case the message stays queued.
LONG MidiCaptureClient::ReadEvent(ULONGLONG* time, UCHAR* destination, ULONG size, bool* isShort)
{
    QueuedLockGuard guard(queueLock_);
    if (CountLocked() == 0)
        return E_FAIL;
    Entry& oldest = entries_[read_ % kQueueSlots];
    *time = oldest.time;
    if (oldest.hasSysEx) {
        *isShort = false;
        const ULONG read = oldest.sysEx->Read(destination, size);
        // An exclusive entry is removed once its final 0xF7 has been read, or when it has been
        // drained and later entries are waiting; otherwise it stays so that more bytes can join
        // it.
        if (oldest.sysEx->IsDone() || (oldest.sysEx->IsEmpty() && CountLocked() > 1))
            DropOldestLocked();
        return static_cast<LONG>(read);
    }
    *isShort = true;
    if (size < oldest.count)
        return E_INVALIDARG;
    std::memcpy(destination, oldest.bytes, oldest.count);
    const LONG read = oldest.count;
    DropOldestLocked();
    return read;
}

void MidiCaptureClient::Emit(ULONGLONG time, const UCHAR* data, ULONG count, bool isShort)
{
    if (count == 0)
        return;
    // While nothing is queued the callback sees the message first, and a return value of 0 means
    // it took the message, so nothing is queued.
    if (IsQueueEmpty() && callback_ != nullptr && callback_->OnEvent(this, time, data, count, isShort) == 0)
        return;
    Append(time, data, count, isShort);
}

// parserState_ is 0 between messages, 1 while a short message is being collected and 2 inside
// system exclusive.
void MidiCaptureClient::ParseRaw(ULONGLONG time, const UCHAR* bytes, ULONG count)
{
    for (ULONG i = 0; i < count; ++i) {
        const UCHAR byte = bytes[i];
        // Real-time bytes from 0xF8 up are passed on at once, even in the middle of another
        // message; exclusive bytes collected so far are emitted first so the order is kept.
        if (byte >= 0xF8) {
            if (parserState_ == 2) {
                Emit(time, parsed_, parsedCount_, false);
                parsedCount_ = 0;
            }
            Emit(time, &byte, 1, true);
            continue;
        }
        if (parserState_ == 2) {
            // Inside system exclusive, data bytes and 0xF7 collect in parsed_, which is emitted at
            // 0xF7 or in chunks whenever it fills up.
            if (byte < 0x80 || byte == 0xF7) {
                parsed_[parsedCount_++] = byte;
                if (byte == 0xF7 || parsedCount_ == sizeof parsed_) {
                    Emit(time, parsed_, parsedCount_, false);
                    parsedCount_ = 0;
                    if (byte == 0xF7)
                        parserState_ = 0;
                }
                continue;
            }
            // A status byte inside system exclusive ends the message there:
            // it is closed with an 0xF7 so that readers see where it ended,
            // and the status byte starts the next message.
            parsed_[parsedCount_++] = 0xF7;
            Emit(time, parsed_, parsedCount_, false);
            parsedCount_ = 0;
            parserState_ = 0;
        }
        if (parserState_ == 1) {
            parsed_[parsedCount_++] = byte;
            // A short message is emitted once it reaches its status's message length, or when
            // parsed_ is full.
            if (parsedCount_ >= MidiMessageLength(parsed_[0]) || parsedCount_ == sizeof parsed_) {
                Emit(time, parsed_, parsedCount_, true);
                parsedCount_ = 0;
                parserState_ = 0;
            }
            continue;
        }
        // A data byte outside a message reuses the running status: after 0x90 0x3C 0x40, the next
        // 0x3E starts a new message with 0x90 as its first byte.
        if (byte < 0x80) {
            // A data byte with no running status is dropped.
            if ((runningStatus_ & 0x80) == 0)
                continue;
            parsed_[0] = runningStatus_;
            parsed_[1] = byte;
            parsedCount_ = 2;
            if (parsedCount_ >= MidiMessageLength(runningStatus_)) {
                Emit(time, parsed_, parsedCount_, true);
                parsedCount_ = 0;
            } else {
                parserState_ = 1;
            }
            continue;
        }
        // Only channel statuses, below 0xF0, are kept as running status; a system status clears
        // it.
        runningStatus_ = byte < 0xF0 ? byte : 0;
        if (byte == 0xF0) {
            parsed_[0] = byte;
            parsedCount_ = 1;
            parserState_ = 2;
        } else if (MidiMessageLength(byte) == 1) {
            Emit(time, &byte, 1, true);
        } else if (byte != 0xF4 && byte != 0xF5) {
            parsed_[0] = byte;
            parsedCount_ = 1;
            parserState_ = 1;
        }
    }
    // Exclusive bytes left at the end of a packet are emitted now rather than held back, while
    // parserState_ stays 2 so the next packet continues the same message.
    if (parserState_ == 2 && parsedCount_ != 0) {
        Emit(time, parsed_, parsedCount_, false);
        parsedCount_ = 0;
    }
}

void MidiCaptureClient::Deliver(ULONGLONG time, const UCHAR* packet)
{
    const ULONG code = packet[0];
    // A code with a byte count of 0 is ignored and is not counted as an event.
    const ULONG count = MidiCodeByteCount(code);
    if (count == 0)
        return;
    InterlockedIncrement(&events_);
    InterlockedIncrement(&delivering_);
    // Readiness is sampled before and after, so OnEventsPending fires only when the client goes
    // from nothing ready to something ready.
    const bool wasReady = HasReadyEvent();
    // Codes 0x89 to 0x8B carry raw bytes that still need parsing; any other code carries one
    // message, and codes 4, 6 and 7, or 5 followed by 0xF7, count as system exclusive.
    if (code >= 0x89 && code <= 0x8B) {
        ParseRaw(time, packet + 1, count);
    } else {
        const bool sysEx = code == 4 || code == 6 || code == 7 || (code == 5 && packet[1] == 0xF7);
        Emit(time, packet + 1, count, !sysEx);
    }
    if (!wasReady && HasReadyEvent() && callback_ != nullptr)
        callback_->OnEventsPending(this);
    InterlockedDecrement(&delivering_);
}

// --- The hub ----------------------------------------------------------------------------------

MidiHub::MidiHub(MidiPort* engine) : engine_(engine)
{
    KeInitializeSpinLock(&listLock_);
    KeInitializeSpinLock(&countLock_);
    KeInitializeSpinLock(&configurationLock_);
    // The all-ones ID stands until the engine supplies a configuration, and clients compare their
    // keys against it.
    configuration_.configurationId = 0xFFFFFFFF;
    if (engine_ == nullptr)
        return;
    // The hub registers as listener before it reads the configuration, and stores a copy under
    // configurationLock_.
    engine_->SetListener(this);
    MidiConfiguration configuration{};
    engine_->GetConfiguration(&configuration);
    QueuedLockGuard guard(configurationLock_);
    configuration_ = configuration;
}

MidiHub::~MidiHub()
{
    if (engine_ != nullptr)
        engine_->SetListener(nullptr);
    // Owners remove their clients first; whatever is left goes with the hub.
    for (MidiClient** list : {&renderClients_, &captureClients_}) {
        while (MidiClient* client = *list) {
            *list = client->next_;
            delete client;
        }
    }
}

NTSTATUS MidiHub::GetConfiguration(MidiConfiguration* configuration)
{
    QueuedLockGuard guard(configurationLock_);
    *configuration = configuration_;
    return STATUS_SUCCESS;
}

void MidiHub::OnConfiguration(const MidiConfiguration& configuration)
{
    {
        QueuedLockGuard guard(configurationLock_);
        // The configuration is stored before any client is told, so a callback that reads it
        // already gets the new one.
        configuration_ = configuration;
    }
    // Only active clients whose key differs from the new ID get OnFormatChange.
    const ULONG tag = configuration.configurationId;
    QueuedLockGuard guard(listLock_);
    for (MidiClient* client = renderClients_; client != nullptr; client = client->next_) {
        if (client->active_ && client->key_ != tag)
            static_cast<MidiRenderClient*>(client)->callback_->OnFormatChange(static_cast<MidiRenderClient*>(client),
                                                                              tag);
    }
    for (MidiClient* client = captureClients_; client != nullptr; client = client->next_) {
        if (client->active_ && client->key_ != tag)
            static_cast<MidiCaptureClient*>(client)->callback_->OnFormatChange(
                static_cast<MidiCaptureClient*>(client), tag);
    }
}

LONG MidiHub::DeliverInput(ULONG tag, ULONGLONG time, ULONG cable, const UCHAR* packet)
{
    ULONG key = 0;
    {
        QueuedLockGuard guard(configurationLock_);
        key = configuration_.configurationId;
    }
    // Packets are refused with −1 when no client is active or when they were tagged for a
    // configuration other than the current one.
    if (!IsAnyClientActive() || tag != key)
        return -1;
    QueuedLockGuard guard(listLock_);
    for (MidiClient* walk = captureClients_; walk != nullptr; walk = walk->next_) {
        auto* client = static_cast<MidiCaptureClient*>(walk);
        // Every capture client with an old key is told, active or not, before packets reach the
        // active clients on the matching cable.
        if (client->key_ != tag && client->callback_ != nullptr)
            client->callback_->OnFormatChange(client, tag);
        if (client->active_ && client->portIndex_ == cable)
            client->Deliver(time, packet);
    }
    return 0;
}

bool MidiHub::IsAnyClientActive()
{
    QueuedLockGuard guard(countLock_);
    return activeRender_ + activeCapture_ > 0;
}

bool MidiHub::IsAnyDirectClientActive()
{
    QueuedLockGuard guard(countLock_);
    return activeDirectRender_ + activeDirectCapture_ > 0;
}

bool MidiHub::HasDirectClients()
{
    QueuedLockGuard guard(listLock_);
    return directRender_ + directCapture_ > 0;
}

MidiRenderClient* MidiHub::FindRender(PVOID client)
{
    // The caller holds listLock_; the opaque pointer is used only when it is found in the render
    // list.
    for (MidiClient* walk = renderClients_; walk != nullptr; walk = walk->next_) {
        if (walk == client)
            return static_cast<MidiRenderClient*>(walk);
    }
    return nullptr;
}

void MidiHub::ReleaseBuffer(PVOID client, const UCHAR* buffer)
{
    QueuedLockGuard guard(listLock_);
    MidiRenderClient* render = FindRender(client);
    if (render == nullptr)
        return;
    // A buffer with no record had one reference, so its first release frees it.
    bool free = true;
    {
        QueuedLockGuard records(render->recordLock_);
        for (auto** link = &render->referenced_; *link != nullptr; link = &(*link)->next) {
            MidiRenderClient::BufferRecord* record = *link;
            if (record->buffer != buffer)
                continue;
            // When NotifyQueued recorded 3 references, the first two releases bring the count down
            // to 2 and then 1, and the third moves the record to the free list and frees the
            // buffer.
            free = --record->references == 0;
            if (free) {
                *link = record->next;
                record->next = render->freeRecords_;
                render->freeRecords_ = record;
            }
            break;
        }
    }
    if (free && render->callback_ != nullptr)
        render->callback_->OnBufferFree(render, buffer);
}

void MidiHub::NotifyQueued(PVOID client, ULONG count, const UCHAR* buffer)
{
    // One reference needs no record: its release frees the buffer.
    if (count < 2)
        return;
    QueuedLockGuard guard(listLock_);
    MidiRenderClient* render = FindRender(client);
    if (render == nullptr)
        return;
    QueuedLockGuard records(render->recordLock_);
    // A free record is reused when there is one; if a new allocation fails, the buffer has no
    // record and is freed on its first release.
    MidiRenderClient::BufferRecord* record = render->freeRecords_;
    if (record != nullptr)
        render->freeRecords_ = record->next;
    else
        record = static_cast<MidiRenderClient::BufferRecord*>(PoolAllocZeroed(sizeof *record));
    if (record == nullptr)
        return;
    *record = {buffer, count, render->referenced_};
    render->referenced_ = record;
}

MidiClientState* MidiHub::GetClientState(PVOID client)
{
    QueuedLockGuard guard(listLock_);
    MidiRenderClient* render = FindRender(client);
    return render != nullptr ? &render->state_ : nullptr;
}

bool MidiHub::IsDirect(bool input, ULONG portIndex)
{
    QueuedLockGuard guard(configurationLock_);
    const ULONG count = input ? configuration_.inputPortCount : configuration_.outputPortCount;
    const LONG* numbers = input ? configuration_.inputPortNumbers : configuration_.outputPortNumbers;
    // A port is direct when its index is in range and its port number is negative.
    return portIndex < count && numbers != nullptr && numbers[portIndex] < 0;
}

MidiRenderClient* MidiHub::AddRenderClient(MidiRenderCallback* callback, ULONG inputPortIndex)
{
    auto* client = new MidiRenderClient(this, callback, inputPortIndex);
    if (client == nullptr)
        return nullptr;
    MidiConfiguration configuration{};
    GetConfiguration(&configuration);
    // The client takes the ID of the configuration current when it is created, and the hub later
    // compares that key with new IDs.
    client->SetKey(configuration);
    client->direct_ = IsDirect(true, inputPortIndex);
    QueuedLockGuard guard(listLock_);
    client->next_ = renderClients_;
    renderClients_ = client;
    // Direct clients are counted under listLock_, the same lock HasDirectClients reads them under.
    if (client->direct_)
        ++directRender_;
    return client;
}

MidiCaptureClient* MidiHub::AddCaptureClient(MidiCaptureCallback* callback, ULONG outputPortIndex)
{
    auto* client = new MidiCaptureClient(this, callback, outputPortIndex);
    if (client == nullptr)
        return nullptr;
    MidiConfiguration configuration{};
    GetConfiguration(&configuration);
    client->SetKey(configuration);
    client->direct_ = IsDirect(false, outputPortIndex);
    QueuedLockGuard guard(listLock_);
    client->next_ = captureClients_;
    captureClients_ = client;
    if (client->direct_)
        ++directCapture_;
    return client;
}

bool MidiHub::CountActive(MidiClient* client, bool render, bool active)
{
    QueuedLockGuard guard(countLock_);
    // Returns true only when the hub's total number of active clients moves between zero and
    // nonzero: 0 to 1 gives true, 2 to 1 gives false.
    if (client->active_ == active)
        return false;
    const LONG before = activeRender_ + activeCapture_;
    const LONG step = active ? 1 : -1;
    client->active_ = active;
    (render ? activeRender_ : activeCapture_) += step;
    if (client->direct_)
        (render ? activeDirectRender_ : activeDirectCapture_) += step;
    const LONG after = activeRender_ + activeCapture_;
    return (before == 0) != (after == 0);
}

LONG MidiHub::DeactivateRenderClient(MidiRenderClient* client)
{
    // Returns 1 when the client was already inactive, and 0 after it has been removed from the
    // engine and counted as inactive.
    if (!client->active_)
        return 1;
    if (engine_ != nullptr)
        engine_->RemoveClient(client);
    if (CountActive(client, true, false) && engine_ != nullptr)
        engine_->SetMidiRequest(0);
    return 0;
}

LONG MidiHub::SetCaptureClientActive(MidiCaptureClient* client, bool active)
{
    // Returns 0 when the state is already as asked, and 1 when it changed.
    if (client->active_ == active)
        return 0;
    if (CountActive(client, false, active) && engine_ != nullptr)
        engine_->SetMidiRequest(0);
    return 1;
}

void MidiHub::RemoveRenderClient(MidiRenderClient* client)
{
    if (client == nullptr)
        return;
    // The client is deactivated before it is unlinked, and deleted only after the list lock is
    // released.
    DeactivateRenderClient(client);
    {
        QueuedLockGuard guard(listLock_);
        MidiClient** link = &renderClients_;
        while (*link != nullptr && *link != client)
            link = &(*link)->next_;
        if (*link != nullptr)
            *link = client->next_;
        if (client->direct_)
            --directRender_;
    }
    delete client;
}

void MidiHub::RemoveCaptureClient(MidiCaptureClient* client)
{
    if (client == nullptr)
        return;
    SetCaptureClientActive(client, false);
    {
        QueuedLockGuard guard(listLock_);
        MidiClient** link = &captureClients_;
        while (*link != nullptr && *link != client)
            link = &(*link)->next_;
        if (*link != nullptr)
            *link = client->next_;
        if (client->direct_)
            --directCapture_;
    }
    delete client;
}

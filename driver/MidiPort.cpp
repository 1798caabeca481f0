/*
 * Turns MIDI bytes written by clients into USB MIDI event packets, with one queue per output port,
 * and hands the packets out by time. WriteBytes checks the configuration tag and the port, then
 * ParseBytes splits the bytes into event nodes taken from a shared node pool. Short messages are
 * copied into the node, real-time bytes become nodes of their own on a separate system list, and
 * SysEx nodes keep chunks that point into the client's buffer until those bytes are read, when the
 * buffer is handed back through the listener. Both lists are sorted by time. GetNextPacket sends
 * due real-time events first, then finishes any SysEx in progress before it takes the next due
 * event. A client's unfinished message is kept in its client state and continued by its next
 * write.
 */
#include "MidiPort.h"

#include "DeviceCore.h"
#include "UsbAudioDevice.h"

namespace {

// Marks a packet with nothing to send in its first byte, and is the code CodeIndexNumber gives to
// bytes that make no packet.
constexpr UCHAR kNone = 0xFF;
// The state bit FeedSysEx clears once a SysEx message meets its terminator or another status byte;
// while it is set the message may still grow.
constexpr UCHAR kOpenBit = 0x10;

// Real-time status bytes may appear anywhere, even inside another message, and are handled apart
// from the message they interrupt.
bool IsRealTime(UCHAR byte)
{
    return byte >= 0xF8;
}

void EmptyPacket(UCHAR* packet)
{
    packet[0] = kNone;
    packet[1] = packet[2] = packet[3] = 0;
}

} // namespace

// Maps a status byte to the code index number of a USB MIDI event packet. Channel messages give
// their high nibble (0x93 gives 9), system common messages give 2, 3 or 5 by length, and real-time
// messages give 15. Data bytes, 0xF0, 0xF4, 0xF5, 0xF9 and 0xFD give kNone.
UCHAR CodeIndexNumber(UCHAR status)
{
    if (status >= 0x80 && status < 0xF0)
        return static_cast<UCHAR>(status >> 4);
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF6:
    case 0xF7:
        return 5;
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 15;
    default:
        return kNone;
    }
}

// Gives the bytes in a whole message, status included: 0xC0 to 0xDF have one data byte and other
// channel messages two. Data bytes, 0xF0 and undefined status bytes give 0, which FeedNode parses
// like a three-byte message and then rejects.
UCHAR MidiMessageLength(UCHAR status)
{
    if (status < 0x80)
        return 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    if (status < 0xE0)
        return 2;
    switch (status) {
    case 0xF2:
        return 3;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF6:
    case 0xF7:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 1;
    default:
        return 0;
    }
}

// Gives the bytes a packet of the given code carries. Codes 0 to 15 follow the code index table,
// so 0, 1 and codes 16 to 127 give 0. Codes with the high bit set, other than 0xFF, carry their
// low two bits, so 0x8A gives 2.
UCHAR MidiCodeByteCount(ULONG code)
{
    switch (code) {
    case 2:
    case 6:
    case 12:
    case 13:
        return 2;
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
        return 3;
    case 5:
    case 15:
        return 1;
    case 0x89:
        return 1;
    case 0x8A:
        return 2;
    case 0x8B:
        return 3;
    case 0x91:
        return 1;
    case 0x92:
        return 2;
    default:
        return code != 0xFF && (code & 0x80) != 0 ? static_cast<UCHAR>(code & 3) : 0;
    }
}

// --- Event nodes ----------------------------------------------------------------------

bool MidiEventNode::IsComplete() const
{
    // A SysEx node is complete once it is closed. A parsed short node holds its code index number
    // in state, and it needs a real status byte before it can be sent.
    if (chunks != nullptr)
        return !IsOpen();
    const bool hasStatus = (status & 0x80) != 0;
    switch (state) {
    case 2:
    case 3:
        return hasStatus;
    // A lone 0xF7 gets code 5, but it is not a message on its own, so it is not complete.
    case 5:
        return hasStatus && status != 0xF7;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return hasStatus;
    // Code 15 is sent as it is: a real-time byte, or a stray data byte stored in status when no
    // running status applies.
    case 15:
        return true;
    // Parse states such as empty or awaiting a data byte are never complete.
    default:
        return false;
    }
}

// Counts unread bytes across the chunks and stops at limit. It skips real-time bytes, which
// ParseBytes already sent on their own, and chunks already handed back have no buffer and count
// nothing.
ULONG MidiEventNode::AvailableBytes(ULONG limit) const
{
    ULONG available = 0;
    for (const SysExChunk* chunk = chunks; chunk != nullptr && available < limit; chunk = chunk->next) {
        if (chunk->buffer == nullptr)
            continue;
        for (ULONG i = chunk->read; i < chunk->end && available < limit; ++i) {
            if (!IsRealTime(chunk->buffer[i]))
                ++available;
        }
    }
    return available;
}

// The next byte of the chunks, real-time bytes skipped; false when none is left.
static bool ReadChunkByte(MidiEventNode& node, UCHAR* byte)
{
    // The read position moves past skipped real-time bytes too, so they are consumed rather than
    // met again.
    for (SysExChunk* chunk = node.chunks; chunk != nullptr; chunk = chunk->next) {
        if (chunk->buffer == nullptr)
            continue;
        while (chunk->read < chunk->end) {
            const UCHAR value = chunk->buffer[chunk->read++];
            if (!IsRealTime(value)) {
                *byte = value;
                return true;
            }
        }
    }
    return false;
}

// Fills one packet from the node and returns true once the node has nothing more to send. A short
// message goes out whole. A SysEx message goes out in three-byte packets: bytes carried in status
// and data1 come before chunk bytes, and their count is kept in the state's low two bits.
bool MidiEventNode::ExtractPacket(UCHAR* packet)
{
    if (chunks == nullptr) {
        if (!IsComplete()) {
            EmptyPacket(packet);
            return false;
        }
        packet[0] = state;
        packet[1] = status;
        packet[2] = data1;
        packet[3] = data2;
        return true;
    }

    const ULONG carried = Carried();
    const bool open = IsOpen();
    bool done = false;
    EmptyPacket(packet);
    // An open message waits until three bytes are on hand, so that every packet but the last is
    // full; a closed message sends whatever is left.
    if (!open || carried + AvailableBytes(3) >= 3) {
        UCHAR bytes[3] = {};
        ULONG taken = 0;
        if (carried > 0)
            bytes[taken++] = status;
        if (carried > 1)
            bytes[taken++] = data1;
        while (taken < 3 && ReadChunkByte(*this, &bytes[taken]))
            ++taken;
        state = static_cast<UCHAR>(state & ~0x03);
        status = data1 = 0;
        // taken is below 3 only for a closed message. Codes 5 and 6 end the message with one or
        // two bytes, code 4 starts or continues it, and code 7 ends it with three. For example, a
        // closed F0 7E 7F 09 01 F7 gives F0 7E 7F with code 4, then 09 01 F7 with code 7 and true.
        if (taken == 0) {
            done = !open;
        } else if (taken < 3) {
            packet[0] = taken == 1 ? 5 : 6;
            done = true;
        } else if (open || AvailableBytes(1) != 0) {
            packet[0] = 4;
        } else {
            packet[0] = 7;
            done = true;
        }
        if (taken != 0) {
            packet[1] = bytes[0];
            packet[2] = bytes[1];
            packet[3] = bytes[2];
        }
    }
    if (!done) {
        // A short remainder moves into the node, so that the client's buffer
        // can be handed back before the rest of the message arrives.
        const ULONG remaining = AvailableBytes(3);
        if (remaining == 1 || remaining == 2) {
            ULONG slot = Carried();
            UCHAR byte = 0;
            while (slot < 2 && ReadChunkByte(*this, &byte)) {
                if (slot == 0)
                    status = byte;
                else
                    data1 = byte;
                ++slot;
            }
            state = static_cast<UCHAR>((state & ~0x03) | slot);
        }
    }
    // Each chunk read to its end hands its buffer back to the client through the owner. The chunk
    // stays linked with no buffer, and ParseBytes drops such leading chunks later.
    for (SysExChunk* chunk = chunks; chunk != nullptr; chunk = chunk->next) {
        if (chunk->buffer != nullptr && chunk->read >= chunk->end) {
            owner->ReleaseBuffer(client, chunk->buffer);
            chunk->buffer = nullptr;
            chunk->start = chunk->read = chunk->end = 0;
        }
    }
    return done;
}

// --- The node pool ----------------------------------------------------------------------

MidiEventNode* MidiNodePool::TakeNode()
{
    // A node from the pool is marked empty, the state every parse starts from; the result is null
    // when the pool has none.
    MidiEventNode* node = nodes_.Take();
    if (node != nullptr)
        node->state = kNodeEmpty;
    return node;
}

// Resets every field, links and chunk list included, so the chunks must be released first, as
// Recycle does.
void MidiNodePool::PutNode(MidiEventNode* node)
{
    *node = {};
    node->state = kNodeEmpty;
    nodes_.Keep(node);
}

void MidiNodePool::PutChunk(SysExChunk* chunk)
{
    *chunk = {};
    chunks_.Keep(chunk);
}

// --- Port queues ------------------------------------------------------------------------------

MidiPortQueue::MidiPortQueue(MidiPort* owner, MidiNodePool* pool) : owner_(owner), pool_(pool)
{
    // eventLock_ guards the events_ links and systemLock_ the system_ links, while lock_
    // serializes parsing, extraction and removal. HasOutput takes lock_ before systemLock_.
    KeInitializeSpinLock(&eventLock_);
    KeInitializeSpinLock(&systemLock_);
    KeInitializeSpinLock(&lock_);
}

MidiPortQueue::~MidiPortQueue()
{
    // Nodes left on either list are freed with their chunks, which hands back any client buffer
    // still held.
    for (MidiEventNode** list : {&events_, &system_}) {
        while (MidiEventNode* node = *list) {
            *list = node->next;
            node->previous = node->next = nullptr;
            Free(node);
        }
    }
    sending_ = nullptr;
}

bool MidiPortQueue::IsLinked(const MidiEventNode* node) const
{
    // A lone node at the head of a list has no neighbours, so the heads are checked too.
    return node->previous != nullptr || node->next != nullptr || events_ == node || system_ == node;
}

void MidiPortQueue::Unlink(MidiEventNode* node)
{
    // Short real-time events live on system_ and all others on events_; this choice must match
    // Enqueue's, so that a node is unlinked from the list it was put on.
    const bool system = node->chunks == nullptr && IsRealTime(node->status);
    MidiEventNode*& head = system ? system_ : events_;
    QueuedLockGuard guard(system ? systemLock_ : eventLock_);
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else if (head == node)
        head = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    node->previous = node->next = nullptr;
}

// free decides whether chunks go to PoolFree or back into the node pool; either way, each buffer
// still held is handed back to its client first.
void MidiPortQueue::ReleaseChunks(MidiEventNode* node, bool free)
{
    while (SysExChunk* chunk = node->chunks) {
        node->chunks = chunk->next;
        if (chunk->buffer != nullptr)
            owner_->ReleaseBuffer(node->client, chunk->buffer);
        if (free)
            PoolFree(chunk);
        else
            pool_->PutChunk(chunk);
    }
}

void MidiPortQueue::Recycle(MidiEventNode* node)
{
    ReleaseChunks(node, false);
    pool_->PutNode(node);
}

void MidiPortQueue::Free(MidiEventNode* node)
{
    ReleaseChunks(node, true);
    PoolFree(node);
}

// Inserts the node in time order after every node of equal or earlier time, so events with the
// same time leave in the order they were written. Returns E_INVALIDARG for an empty node, 1 for a
// node already linked, and 0 otherwise.
LONG MidiPortQueue::Enqueue(MidiEventNode* node)
{
    if (node->state == kNodeEmpty && node->chunks == nullptr)
        return E_INVALIDARG;
    // A node that is already on a list stays where it is; the port is still started so that its
    // new bytes get sent.
    if (IsLinked(node)) {
        owner_->Start();
        return 1;
    }
    const bool system = node->chunks == nullptr && node->status >= 0xF8;
    MidiEventNode*& head = system ? system_ : events_;
    bool earliest = false;
    {
        QueuedLockGuard guard(system ? systemLock_ : eventLock_);
        MidiEventNode* after = nullptr;
        for (MidiEventNode* walk = head; walk != nullptr && walk->time <= node->time; walk = walk->next)
            after = walk;
        node->previous = after;
        node->next = after != nullptr ? after->next : head;
        if (node->next != nullptr)
            node->next->previous = node;
        if (after != nullptr)
            after->next = node;
        else
            head = node;
        earliest = head == node;
    }
    // The port is started only when the new node heads its list, which changes the earliest time
    // the port must wake for.
    if (earliest)
        owner_->Start();
    return 0;
}

// Finds the first node that can send something: a complete short message or any SysEx node, open
// ones included, so a long message streams while it is still being written. Short messages still
// awaiting data bytes are skipped.
MidiEventNode* MidiPortQueue::EarliestReady() const
{
    for (MidiEventNode* node = events_; node != nullptr; node = node->next) {
        if (node->IsComplete() || node->chunks != nullptr)
            return node;
    }
    return nullptr;
}

// Adds this write's bytes to a SysEx node and scans for the end of the message. writeChunk is the
// chunk this write added, so a call that resumes after a real-time byte does not add a second
// chunk.
MidiPortQueue::Feed MidiPortQueue::FeedSysEx(MidiEventNode* node, const UCHAR* data, ULONG count, ULONG* at,
                                             SysExChunk** writeChunk)
{
    SysExChunk* last = node->chunks;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    if (node->state == kNodeEmpty || last == nullptr || last != *writeChunk) {
        // Every write gets a chunk of its own, even when a client hands over
        // the same buffer again with new bytes.
        SysExChunk* chunk = pool_->TakeChunk();
        if (chunk == nullptr)
            return Feed::Exhausted;
        chunk->buffer = data;
        chunk->start = chunk->read = *at;
        // The chunk covers the rest of the write until the end of the message is found.
        chunk->end = count;
        if (last != nullptr)
            last->next = chunk;
        else
            node->chunks = chunk;
        *writeChunk = chunk;
        if (node->state == kNodeEmpty) {
            node->state = kNodeSysEx;
            node->status = node->data1 = node->data2 = 0;
            ++*at; // the 0xF0
        }
    }
    while (*at < count) {
        const UCHAR byte = data[*at];
        if (byte < 0x80) {
            ++*at;
            continue;
        }
        // The real-time byte stays inside the chunk's range; ParseBytes sends it on its own, and
        // reading the chunk skips it.
        if (IsRealTime(byte))
            return Feed::NeedsMore;
        node->state = static_cast<UCHAR>(node->state & ~kOpenBit);
        if (byte == 0xF7) {
            ++*at;
            (*writeChunk)->end = *at;
            return Feed::Complete;
        }
        (*writeChunk)->end = *at;
        return Feed::Error;
    }
    return Feed::NeedsMore;
}

// Moves one message's bytes into the node and reports Complete, Error, NeedsMore or Exhausted; on
// return, at is past the bytes consumed.
MidiPortQueue::Feed MidiPortQueue::FeedNode(MidiEventNode* node, MidiClientState* state, const UCHAR* data,
                                            ULONG count, ULONG* at, SysExChunk** writeChunk)
{
    while (*at < count) {
        const UCHAR byte = data[*at];
        if (node->state != kNodeEmpty) {
            if (node->chunks != nullptr)
                return FeedSysEx(node, data, count, at, writeChunk);
            if (IsRealTime(byte))
                return Feed::NeedsMore;
            // A status byte that arrives before the data is done abandons the message; at stays on
            // that byte so it starts the next message.
            if ((byte & 0x80) != 0)
                return Feed::Error;
            ++*at;
            if (node->state == kNodeFirstData) {
                node->data1 = byte;
                // 0xC0 0x05 has length 2, so data1 completes it with code 12. 0x90 0x3C 0x40
                // passes through the second-data state and ends with data2 0x40 and code 9.
                if (MidiMessageLength(node->status) != 2) {
                    node->state = kNodeSecondData;
                    continue;
                }
            } else {
                node->data2 = byte;
            }
            node->state = CodeIndexNumber(node->status);
            // Undefined status bytes and their data make no packet.
            return node->IsComplete() ? Feed::Complete : Feed::Error;
        }
        if (IsRealTime(byte))
            return Feed::NeedsMore;
        if ((byte & 0x80) != 0) {
            // A channel status becomes the running status; a system status clears it, so following
            // data bytes are not read as data for that message.
            state->runningStatus = byte < 0xF0 ? byte : 0;
            if (byte == 0xF0)
                return FeedSysEx(node, data, count, at, writeChunk);
            ++*at;
            node->status = byte;
            // Single-byte messages such as 0xF6 finish here; a lone 0xF7 is not complete and gives
            // Error.
            if (MidiMessageLength(byte) == 1) {
                node->state = CodeIndexNumber(byte);
                return node->IsComplete() ? Feed::Complete : Feed::Error;
            }
            node->state = kNodeFirstData;
            continue;
        }
        // With running status 0x90, the bytes 3C 40 form a note-on without a status byte of their
        // own.
        if ((state->runningStatus & 0x80) != 0) {
            node->status = state->runningStatus;
            node->state = kNodeFirstData;
            continue; // the byte is the first data byte
        }
        // A data byte with no running status is sent alone with code 15.
        ++*at;
        node->state = 15;
        node->status = byte;
        return Feed::Complete;
    }
    return Feed::NeedsMore;
}

// Parses one client write for this port into queued nodes. Returns 1 when any queued SysEx node
// still points into data, so the client's buffer stays held until ReleaseBuffer hands it back, and
// 0 otherwise. A missing owner, client, client state or data gives E_INVALIDARG.
LONG MidiPortQueue::ParseBytes(ULONGLONG time, const UCHAR* data, ULONG count, PVOID client)
{
    if (owner_ == nullptr || client == nullptr || (data == nullptr && count != 0))
        return E_INVALIDARG;
    MidiClientState* state = owner_->GetClientState(client);
    if (state == nullptr)
        return E_INVALIDARG;

    QueuedLockGuard guard(lock_);
    // The client's unfinished message is taken off its list so that the new bytes continue it.
    // Enqueue then inserts it again at the time of its first write.
    MidiEventNode* current = state->unfinished;
    state->unfinished = nullptr;
    if (current != nullptr && IsLinked(current))
        Unlink(current);
    SysExChunk* writeChunk = nullptr;
    ULONG referenced = 0;
    // Tells whether a node holds this write's chunk and so still references data; each such node
    // counts once.
    auto takesThisWrite = [&](const MidiEventNode* node) {
        for (const SysExChunk* chunk = node->chunks; chunk != nullptr; chunk = chunk->next) {
            if (chunk == writeChunk)
                return true;
        }
        return false;
    };

    ULONG at = 0;
    while (at < count) {
        if (current == nullptr) {
            current = pool_->TakeNode();
            // With the pool empty, the rest of the write is dropped.
            if (current == nullptr)
                break;
            current->time = time;
            current->client = client;
            current->owner = owner_;
        }
        const UCHAR byte = data[at];
        if (!IsRealTime(byte)) {
            const ULONG before = at;
            const Feed feed = FeedNode(current, state, data, count, &at, &writeChunk);
            if (feed == Feed::Exhausted)
                break;
            if (feed == Feed::NeedsMore) {
                if (at == before && at < count && !IsRealTime(data[at]))
                    break; // cannot happen; guards against a parser that stops moving
                continue;
            }
            // A SysEx node is queued even on Error, as a message closed by another status byte; a
            // short message on Error is dropped.
            if (feed == Feed::Complete || current->chunks != nullptr) {
                if (takesThisWrite(current))
                    ++referenced;
                Enqueue(current);
            } else {
                if (IsLinked(current))
                    Unlink(current);
                pool_->PutNode(current);
            }
            current = nullptr;
            writeChunk = nullptr;
            continue;
        }
        // A real-time byte goes out on its own, even inside another message.
        ++at;
        MidiEventNode* event = current;
        // Inside a message in progress, the real-time byte needs a node of its own; an empty
        // current node is used for it instead.
        if (current->state != kNodeEmpty || current->chunks != nullptr) {
            event = pool_->TakeNode();
            if (event == nullptr)
                break;
            event->time = time;
            event->client = client;
            event->owner = owner_;
        } else {
            current = nullptr;
        }
        event->status = byte;
        event->state = CodeIndexNumber(byte);
        // 0xF9 and 0xFD have no code, so they are dropped.
        if (event->IsComplete())
            Enqueue(event);
        else
            pool_->PutNode(event);
    }

    // A message cut off by the end of the write is queued and kept as the client's unfinished
    // message; an empty node goes back to the pool.
    if (current != nullptr) {
        if (current->state != kNodeEmpty || current->chunks != nullptr) {
            if (current->chunks != nullptr) {
                if (takesThisWrite(current))
                    ++referenced;
                // Leading chunks that are already read or handed back return to the pool. The last
                // chunk is kept, so the node still has chunks and stays a SysEx node.
                while (current->chunks != nullptr && current->chunks->next != nullptr &&
                       (current->chunks->buffer == nullptr || current->chunks->read >= current->chunks->end)) {
                    SysExChunk* chunk = current->chunks;
                    current->chunks = chunk->next;
                    if (chunk->buffer != nullptr)
                        owner_->ReleaseBuffer(client, chunk->buffer);
                    pool_->PutChunk(chunk);
                }
            }
            // An unfinished short message is queued too, but EarliestReady skips it until its data
            // bytes arrive.
            Enqueue(current);
            state->unfinished = current;
        } else {
            pool_->PutNode(current);
        }
    }
    // The listener learns how many queued nodes hold this buffer.
    if (referenced != 0)
        owner_->NotifyQueued(client, referenced, data);
    return referenced != 0 ? 1 : 0;
}

// Fills packet with the next packet due at now and sets wait to the time until another may be due,
// or ~0 for none. Always returns 0; the packet's first byte stays kNone when nothing went out.
LONG MidiPortQueue::GetNextPacket(ULONGLONG now, UCHAR* packet, ULONGLONG* wait)
{
    EmptyPacket(packet);
    *wait = ~0ull;
    auto until = [now](ULONGLONG time) { return time > now ? time - now : 0; };
    auto shorten = [wait](ULONGLONG value) {
        if (value < *wait)
            *wait = value;
    };

    MidiEventNode* sent = nullptr;
    {
        // Due real-time events go first, one per call, ahead of any message in progress.
        QueuedLockGuard guard(systemLock_);
        if (system_ != nullptr && system_->time <= now) {
            sent = system_;
            sent->ExtractPacket(packet);
            system_ = sent->next;
            if (system_ != nullptr)
                system_->previous = nullptr;
            sent->next = sent->previous = nullptr;
        }
        if (system_ != nullptr)
            *wait = until(system_->time);
    }
    if (sent != nullptr) {
        pool_->PutNode(sent);
        QueuedLockGuard guard(lock_);
        // After a real-time event, wait becomes 0 for a SysEx in progress that has bytes to send,
        // 1 when it must wait for more bytes, and otherwise the time to the earliest ready event.
        if (sending_ != nullptr)
            shorten(sending_->IsOpen() && sending_->Carried() + sending_->AvailableBytes(3) < 3 ? 1 : 0);
        else if (MidiEventNode* next = EarliestReady())
            shorten(until(next->time));
        return 0;
    }

    QueuedLockGuard guard(lock_);
    // A SysEx that has started sending is finished before any other event, whatever the times, so
    // its packets are not mixed with other messages.
    if (sending_ != nullptr) {
        MidiEventNode* node = sending_;
        if (node->ExtractPacket(packet)) {
            Unlink(node);
            Recycle(node);
            sending_ = nullptr;
        } else if (packet[0] == kNone) {
            *wait = 1;
        } else {
            *wait = node->IsOpen() && node->Carried() + node->AvailableBytes(3) < 3 ? 1 : 0;
        }
        return 0;
    }
    MidiEventNode* node = EarliestReady();
    if (node == nullptr)
        return 0;
    if (node->time > now) {
        shorten(until(node->time));
        return 0;
    }
    if (node->ExtractPacket(packet)) {
        Unlink(node);
        Recycle(node);
        if (MidiEventNode* next = EarliestReady())
            shorten(until(next->time));
    } else {
        // A SysEx with more to send is remembered, and wait is 0 so that the next call continues
        // it.
        sending_ = node;
        shorten(0);
    }
    return 0;
}

// Takes the client's SysEx and unfinished short messages off the queue and hands their buffers
// back; its complete short messages stay to go out at their time.
void MidiPortQueue::RemoveClient(PVOID client)
{
    MidiClientState* state = owner_->GetClientState(client);
    QueuedLockGuard guard(lock_);
    for (MidiEventNode* node = events_; node != nullptr;) {
        MidiEventNode* next = node->next;
        if (node->client == client && !(node->chunks == nullptr && node->IsComplete())) {
            Unlink(node);
            if (sending_ == node)
                sending_ = nullptr;
            if (state != nullptr && state->unfinished == node)
                state->unfinished = nullptr;
            Recycle(node);
        }
        node = next;
    }
}

// Tells whether any packet can be sent now or later; a short message still awaiting data does not
// count.
bool MidiPortQueue::HasOutput()
{
    QueuedLockGuard guard(lock_);
    if (sending_ != nullptr || EarliestReady() != nullptr)
        return true;
    QueuedLockGuard system(systemLock_);
    return system_ != nullptr;
}

// Frees every SysEx node, finished or not, together with its chunks, after handing its buffers
// back, and clears any reference to it as the message in progress.
void MidiPortQueue::PurgeSysEx()
{
    QueuedLockGuard guard(lock_);
    for (MidiEventNode* node = events_; node != nullptr;) {
        MidiEventNode* next = node->next;
        if (node->chunks != nullptr) {
            Unlink(node);
            if (sending_ == node)
                sending_ = nullptr;
            // A client's unfinished message must not point at a freed node.
            if (MidiClientState* state = owner_->GetClientState(node->client); state != nullptr && state->unfinished == node)
                state->unfinished = nullptr;
            Free(node);
        }
        node = next;
    }
}

// --- The port set -------------------------------------------------------------------------------

MidiPort::MidiPort(UsbAudioDevice* device, DeviceCore* core) : core_(core), device_(device)
{
    KeInitializeSpinLock(&lock_);
    // Before any configuration is applied the id is 0xFFFFFFFF, which WriteBytes compares with
    // each write's tag.
    configuration_.configurationId = 0xFFFFFFFF;
    ULONG first = 0;
    ULONG second = 0;
    // The first count sizes the queues, one per port, and the second is not used here. With no
    // ports, neither a pool nor queues are made, and every call that takes a port fails its range
    // check.
    GetPortCounts(&first, &second);
    if (first == 0)
        return;
    pool_ = new MidiNodePool;
    queues_ = static_cast<MidiPortQueue**>(PoolAllocZeroed(first * sizeof(MidiPortQueue*)));
    if (pool_ == nullptr || queues_ == nullptr)
        return;
    // queueCount_ counts only the queues actually built, so after an allocation failure only those
    // are used and deleted.
    for (; queueCount_ < first; ++queueCount_) {
        queues_[queueCount_] = new MidiPortQueue(this, pool_);
        if (queues_[queueCount_] == nullptr)
            break;
    }
}

MidiPort::~MidiPort()
{
    for (ULONG i = 0; i < queueCount_; ++i)
        delete queues_[i];
    PoolFree(queues_);
    delete pool_;
}

void MidiPort::GetPortCounts(ULONG* first, ULONG* second)
{
    *first = *second = 0;
    if (device_ != nullptr)
        device_->GetMidiPortCounts(first, second);
}

void MidiPort::SetListener(MidiPortListener* listener)
{
    listener_ = listener;
}

// Asks the core for MIDI service with request 0; SetMidiRequest passes a chosen value instead.
void MidiPort::Start()
{
    if (core_ != nullptr)
        core_->RequestMidi(0);
}

void MidiPort::SetMidiRequest(ULONG value)
{
    if (core_ != nullptr)
        core_->RequestMidi(value);
}

void MidiPort::ReleaseBuffer(PVOID client, const UCHAR* buffer)
{
    // listener_ is read once into a local, so the test and the call use the same listener.
    if (MidiPortListener* listener = listener_)
        listener->ReleaseBuffer(client, buffer);
}

MidiClientState* MidiPort::GetClientState(PVOID client)
{
    MidiPortListener* listener = listener_;
    return listener != nullptr ? listener->GetClientState(client) : nullptr;
}

void MidiPort::NotifyQueued(PVOID client, ULONG count, const UCHAR* buffer)
{
    if (MidiPortListener* listener = listener_)
        listener->NotifyQueued(client, count, buffer);
}

void MidiPort::GetConfiguration(MidiConfiguration* configuration)
{
    QueuedLockGuard guard(lock_);
    *configuration = configuration_;
}

// Each write carries the configuration id it was made for. A write for another configuration, a
// port beyond its input count, or a port with no queue returns kMidiStaleWrite.
LONG MidiPort::WriteBytes(ULONG tag, ULONG port, ULONGLONG time, const UCHAR* data, ULONG count, PVOID client)
{
    {
        QueuedLockGuard guard(lock_);
        if (tag != configuration_.configurationId || port >= configuration_.inputPortCount)
            return kMidiStaleWrite;
    }
    if (port >= queueCount_)
        return kMidiStaleWrite;
    return queues_[port]->ParseBytes(time, data, count, client);
}

// Refused with E_FAIL while the core streams. The listener hears of the new configuration under
// lock_ before the core applies it.
NTSTATUS MidiPort::ApplyConfiguration(const MidiConfiguration& configuration)
{
    if (core_ != nullptr && core_->IsStreaming())
        return E_FAIL;
    QueuedLockGuard guard(lock_);
    configuration_ = configuration;
    if (MidiPortListener* listener = listener_)
        listener->OnConfiguration(configuration_);
    return core_ != nullptr ? core_->ApplyMidiConfiguration(configuration_) : STATUS_SUCCESS;
}

// Returns -1 when output can stop: when there is no listener, or when no client is active and
// nothing is queued on any port.
LONG MidiPort::GetNextPacket(ULONGLONG now, ULONG port, UCHAR* packet, ULONGLONG* wait)
{
    if (port >= configuration_.inputPortCount || port >= queueCount_)
        return E_INVALIDARG;
    MidiPortListener* listener = listener_;
    if (listener == nullptr)
        return -1;
    // A client that goes leaves its formed messages queued: output runs on
    // until they are out, so that each goes at its time rather than at the
    // next client's start.
    if (!listener->IsAnyClientActive() && !HasQueuedOutput())
        return -1;
    return queues_[port]->GetNextPacket(now, packet, wait);
}

bool MidiPort::HasQueuedOutput()
{
    for (ULONG i = 0; i < queueCount_; ++i) {
        if (queues_[i]->HasOutput())
            return true;
    }
    return false;
}

LONG MidiPort::DeliverInput(ULONGLONG time, ULONG cable, const UCHAR* packet)
{
    MidiPortListener* listener = listener_;
    // Input packets are passed on with the current configuration id.
    return listener != nullptr ? listener->DeliverInput(configuration_.configurationId, time, cable, packet) : -1;
}

void MidiPort::RemoveClient(PVOID client)
{
    // Applies to every queue.
    for (ULONG i = 0; i < queueCount_; ++i)
        queues_[i]->RemoveClient(client);
}

void MidiPort::PurgeSysEx()
{
    for (ULONG i = 0; i < queueCount_; ++i)
        queues_[i]->PurgeSysEx();
}

// The MIDI engine: the set of MIDI ports of the device, with one time-ordered
// queue of USB MIDI event packets per port of MIDI to the device. Clients
// hand it raw MIDI bytes with a time stamp; a byte-stream parser turns them
// into packets (running status, system exclusive, real-time bytes) and the
// output scheduler takes due packets out one at a time. System-exclusive data
// is not copied: queued chunks point into the client's buffer until they are
// sent, and the client is told when each buffer is free. Input from the
// device goes straight to the listener (the MIDI hub).
#pragma once

#include "DeviceConfiguration.h"
#include "KernelHelpers.h"

class DeviceCore;
class MidiPort;
class UsbAudioDevice;

// E_PENDING: a write for a configuration that is no longer current, or for a
// port the configuration does not have.
constexpr LONG kMidiStaleWrite = static_cast<LONG>(0x8000000A);

// USB MIDI code index number of a status byte, 0xFF for none (data bytes and
// undefined status bytes).
UCHAR CodeIndexNumber(UCHAR status);
// Bytes of a MIDI message by its status byte, 0 for data bytes and for status
// bytes that start no message of their own (0xF0, 0xF4, 0xF5, 0xF9, 0xFD).
UCHAR MidiMessageLength(UCHAR status);
// MIDI bytes a USB MIDI packet of the code index carries (the raw-byte codes
// 0x89-0x8B and 0x91-0x92 included), 0 for none.
UCHAR MidiCodeByteCount(ULONG code);

// The engine's listener: the MIDI hub.
class MidiPortListener {
public:
    virtual void OnConfiguration(const MidiConfiguration& configuration) = 0;
    // -1 when no client is active or the tag is stale.
    virtual LONG DeliverInput(ULONG tag, ULONGLONG time, ULONG cable, const UCHAR* packet) = 0;
    virtual bool IsAnyClientActive() = 0;
    virtual bool IsAnyDirectClientActive() = 0;
    virtual bool HasDirectClients() = 0;
    virtual void ReleaseBuffer(PVOID client, const UCHAR* buffer) = 0;
    virtual void NotifyQueued(PVOID client, ULONG count, const UCHAR* buffer) = 0;
    // The parser state the engine keeps for a render client; null for none.
    virtual struct MidiClientState* GetClientState(PVOID client) = 0;

protected:
    ~MidiPortListener() = default;
};

struct SysExChunk {
    const UCHAR* buffer; // null once fully read and released
    ULONG start;
    ULONG read;
    ULONG end;
    SysExChunk* next;
};

// Node states besides a complete node's code index number (2-15).
constexpr UCHAR kNodeEmpty = 0xFF;
constexpr UCHAR kNodeFirstData = 0x91;
constexpr UCHAR kNodeSecondData = 0x92;
constexpr UCHAR kNodeSysEx = 0x94; // + carried-over bytes (0-2); 0x10 set while open

struct MidiEventNode {
    ULONGLONG time;
    UCHAR state;
    UCHAR status;
    UCHAR data1;
    UCHAR data2;
    SysExChunk* chunks;
    MidiPort* owner;
    PVOID client;
    MidiEventNode* previous;
    MidiEventNode* next;

    bool IsComplete() const;
    bool IsSysEx() const { return chunks != nullptr; }
    bool IsOpen() const { return (state & 0x10) != 0; }
    ULONG Carried() const { return (state & 0x0C) == 0x04 ? (state & 0x03) : 0; }
    // Bytes left in the chunks (real-time bytes not counted), at most `limit`.
    ULONG AvailableBytes(ULONG limit) const;
    // The next packet; true when the node has nothing more to give.
    bool ExtractPacket(UCHAR* packet);
};

// The parser state the hub keeps for each render client.
struct MidiClientState {
    UCHAR runningStatus; // bit 7 set when valid
    MidiEventNode* unfinished;
};

// Nodes and chunks are recycled so that steady traffic does not allocate.
// Blocks of one kind, linked through `next`, kept for reuse.
template <class T>
class ReuseList {
public:
    ReuseList() { KeInitializeSpinLock(&lock_); }
    ~ReuseList()
    {
        while (T* item = free_) {
            free_ = item->next;
            PoolFree(item);
        }
    }
    ReuseList(const ReuseList&) = delete;
    ReuseList& operator=(const ReuseList&) = delete;

    // A zeroed block: a kept one, else a new one from the pool (null when it has none).
    T* Take()
    {
        T* item;
        {
            QueuedLockGuard guard(lock_);
            item = free_;
            if (item != nullptr)
                free_ = item->next;
        }
        if (item == nullptr)
            item = static_cast<T*>(PoolAllocZeroed(sizeof(T)));
        if (item != nullptr)
            *item = {};
        return item;
    }
    void Keep(T* item)
    {
        QueuedLockGuard guard(lock_);
        item->next = free_;
        free_ = item;
    }

private:
    KSPIN_LOCK lock_ = 0;
    T* free_ = nullptr;
};

class MidiNodePool : public PoolObject {
public:
    MidiEventNode* TakeNode();
    SysExChunk* TakeChunk() { return chunks_.Take(); }
    void PutNode(MidiEventNode* node);
    void PutChunk(SysExChunk* chunk);

private:
    ReuseList<SysExChunk> chunks_;
    ReuseList<MidiEventNode> nodes_;
};

// One port of MIDI to the device.
class MidiPortQueue : public PoolObject {
public:
    MidiPortQueue(MidiPort* owner, MidiNodePool* pool);
    ~MidiPortQueue();

    LONG ParseBytes(ULONGLONG time, const UCHAR* data, ULONG count, PVOID client);
    // Packet 0xFF 0 0 0 when nothing is due; *wait the 100 ns until the next
    // node is due (~0 for none).
    LONG GetNextPacket(ULONGLONG now, UCHAR* packet, ULONGLONG* wait);
    void RemoveClient(PVOID client);
    void PurgeSysEx();
    // Whether a packet is left to go out (now or later).
    bool HasOutput();

private:
    enum class Feed { Complete, NeedsMore, Error, Exhausted };

    LONG Enqueue(MidiEventNode* node);
    Feed FeedNode(MidiEventNode* node, MidiClientState* state, const UCHAR* data, ULONG count, ULONG* at,
                  SysExChunk** writeChunk);
    Feed FeedSysEx(MidiEventNode* node, const UCHAR* data, ULONG count, ULONG* at, SysExChunk** writeChunk);
    void Unlink(MidiEventNode* node);
    bool IsLinked(const MidiEventNode* node) const;
    // Releases the node's chunks to their client and the node to the pool.
    void Recycle(MidiEventNode* node);
    void Free(MidiEventNode* node);
    void ReleaseChunks(MidiEventNode* node, bool free);
    MidiEventNode* EarliestReady() const;

    MidiEventNode* events_ = nullptr;
    KSPIN_LOCK eventLock_ = 0;
    MidiEventNode* system_ = nullptr;
    KSPIN_LOCK systemLock_ = 0;
    MidiPort* owner_;
    MidiEventNode* sending_ = nullptr;
    KSPIN_LOCK lock_ = 0;
    MidiNodePool* pool_;
};

class MidiPort : public PoolObject {
public:
    // Without a device the port set has no queues.
    MidiPort(UsbAudioDevice* device, DeviceCore* core);
    virtual ~MidiPort();
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;

    // Starts the MIDI engine unless it runs.
    virtual void Start();
    virtual void ReleaseBuffer(PVOID client, const UCHAR* buffer);
    virtual MidiClientState* GetClientState(PVOID client);
    virtual void NotifyQueued(PVOID client, ULONG count, const UCHAR* buffer);
    virtual void GetConfiguration(MidiConfiguration* configuration);
    // 1 when the client's buffer stays referenced by queued system-exclusive
    // data, 0 otherwise; kMidiStaleWrite for a stale tag or a port out of range.
    virtual LONG WriteBytes(ULONG tag, ULONG port, ULONGLONG time, const UCHAR* data, ULONG count, PVOID client);
    // E_FAIL while the MIDI engine starts or runs.
    virtual NTSTATUS ApplyConfiguration(const MidiConfiguration& configuration);
    // Drops every queued system-exclusive message (the device is gone).
    virtual void PurgeSysEx();

    void SetListener(MidiPortListener* listener);
    void GetPortCounts(ULONG* first, ULONG* second);
    // -1 when MIDI output may stop: no client is active and no queue holds
    // a packet to send.
    LONG GetNextPacket(ULONGLONG now, ULONG port, UCHAR* packet, ULONGLONG* wait);
    // Whether any port still has a packet to send, now or later.
    bool HasQueuedOutput();
    LONG DeliverInput(ULONGLONG time, ULONG cable, const UCHAR* packet);
    void SetMidiRequest(ULONG value);
    void RemoveClient(PVOID client);
    ULONG QueueCount() const { return queueCount_; }

private:
    KSPIN_LOCK lock_ = 0;
    MidiPortListener* volatile listener_ = nullptr;
    MidiConfiguration configuration_{};
    MidiPortQueue** queues_ = nullptr;
    ULONG queueCount_ = 0;
    DeviceCore* core_;
    UsbAudioDevice* device_;
    MidiNodePool* pool_ = nullptr;
};

// The MIDI transfers and the output scheduler the device core runs.
class MidiTransfers {
public:
    virtual ~MidiTransfers() = default;

    // Starts input and the 1 ms output scheduler (passive level).
    virtual NTSTATUS Start() = 0;
    // Stops them and waits for the transfers in flight (passive level).
    virtual void Stop() = 0;
    // Rebuilds the output scheduler's per-port byte budgets.
    virtual void RebuildBudgets(const MidiConfiguration& configuration) = 0;
};

// The MIDI stream hub: joins the MIDI engine to its clients, the MIDI pins
// and the direct MIDI clients of the control filter. Render clients write
// time-stamped MIDI bytes into a port of MIDI to the device; capture clients
// receive what arrives from one port of MIDI from the device, straight into a
// waiting buffer of their owner or through a 255-event queue the owner
// drains later. The hub is the engine's listener.
#pragma once

#include "MidiPort.h"

class MidiHub;
class MidiRenderClient;
class MidiCaptureClient;

class MidiRenderCallback {
public:
    // The engine no longer references the buffer.
    virtual void OnBufferFree(MidiRenderClient* client, const UCHAR* buffer) = 0;
    virtual void OnFormatChange(MidiRenderClient* client, ULONG key) = 0;

protected:
    ~MidiRenderCallback() = default;
};

class MidiCaptureCallback {
public:
    // 0 when the owner took the event, non-zero to have it queued.
    virtual LONG OnEvent(MidiCaptureClient* client, ULONGLONG time, const UCHAR* data, ULONG count,
                         bool isShort) = 0;
    // The queue holds a complete event.
    virtual void OnEventsPending(MidiCaptureClient* client) = 0;
    virtual void OnFormatChange(MidiCaptureClient* client, ULONG key) = 0;

protected:
    ~MidiCaptureCallback() = default;
};

// A chain of 256-byte nodes that holds the bytes of system-exclusive
// messages; used nodes are recycled behind the last one.
class SysExBuffer : public PoolObject {
public:
    static constexpr ULONG kNodeSize = 256;

    SysExBuffer();
    virtual ~SysExBuffer();
    // Bytes written (fewer only when pool is exhausted).
    virtual ULONG Write(const UCHAR* data, ULONG length);
    virtual ULONG Read(UCHAR* destination, ULONG length);

    bool IsValid() const { return first_ != nullptr; }
    bool IsEmpty() const { return first_ == write_ && readOffset_ == writeOffset_; }
    bool IsComplete() const { return complete_; }
    bool IsDone() const { return done_; }
    // Empties the buffer, keeping its nodes.
    void Reset();

private:
    struct Node {
        Node* next;
        UCHAR bytes[kNodeSize];
    };

    Node* first_ = nullptr;
    Node* write_ = nullptr;
    ULONG readOffset_ = 0;
    ULONG writeOffset_ = 0;
    KSPIN_LOCK lock_ = 0;
    bool complete_ = false;
    bool done_ = false;
};

class MidiClient : public PoolObject {
public:
    MidiClient(MidiHub* hub, ULONG portIndex) : portIndex_(portIndex), hub_(hub) { KeInitializeSpinLock(&lock_); }
    virtual ~MidiClient() = default;

    // The client's key becomes the configuration's tag.
    NTSTATUS SetKey(const MidiConfiguration& configuration)
    {
        key_ = configuration.configurationId;
        return STATUS_SUCCESS;
    }
    ULONG Key() const { return key_; }
    ULONG PortIndex() const { return portIndex_; }
    bool IsActive() const { return active_; }
    MidiHub* Hub() const { return hub_; }

protected:
    friend class MidiHub;

    ULONG key_ = 0xFFFFFFFF;
    ULONG portIndex_;
    volatile bool active_ = false;
    KSPIN_LOCK lock_;
    MidiHub* hub_;
    bool direct_ = false;
    MidiClient* next_ = nullptr;
};

class MidiRenderClient final : public MidiClient {
public:
    MidiRenderClient(MidiHub* hub, MidiRenderCallback* callback, ULONG portIndex);
    ~MidiRenderClient() override;

    // The engine's answer: 1 when the buffer stays referenced by queued
    // system-exclusive data (OnBufferFree follows), 0 when it was taken,
    // kMidiStaleWrite for a stale key or a port out of range.
    LONG Submit(ULONGLONG time, const UCHAR* data, ULONG count);

private:
    friend class MidiHub;
    struct BufferRecord {
        const UCHAR* buffer;
        ULONG references;
        BufferRecord* next;
    };

    MidiRenderCallback* callback_;
    ULONGLONG submittedTime_ = 0;
    const UCHAR* submittedData_ = nullptr;
    ULONG submittedCount_ = 0;
    MidiClientState state_{};
    BufferRecord* referenced_ = nullptr;
    BufferRecord* freeRecords_ = nullptr;
    KSPIN_LOCK recordLock_ = 0;
};

class MidiCaptureClient final : public MidiClient {
public:
    static constexpr ULONG kQueueSlots = 256;

    MidiCaptureClient(MidiHub* hub, MidiCaptureCallback* callback, ULONG portIndex);
    ~MidiCaptureClient() override;

    bool HasReadyEvent();
    bool IsQueueEmpty();
    // Bytes read, E_FAIL when the queue is empty, E_INVALIDARG when a short
    // event does not fit.
    LONG ReadEvent(ULONGLONG* time, UCHAR* destination, ULONG size, bool* isShort);
    bool IsDelivering() const { return delivering_ != 0; }
    LONG GetEventCount() const { return events_; }
    ULONG QueuedEvents();

private:
    friend class MidiHub;
    struct Entry {
        ULONGLONG time;
        UCHAR count;
        UCHAR bytes[3];
        bool hasSysEx;
        SysExBuffer* sysEx; // kept with the slot for reuse
    };

    void Deliver(ULONGLONG time, const UCHAR* packet);
    void ParseRaw(ULONGLONG time, const UCHAR* bytes, ULONG count);
    void Emit(ULONGLONG time, const UCHAR* data, ULONG count, bool isShort);
    ULONG Append(ULONGLONG time, const UCHAR* data, ULONG count, bool isShort);
    bool HasReadyEventLocked() const;
    void DropOldestLocked();
    ULONG CountLocked() const { return (write_ - read_) % kQueueSlots; }

    MidiCaptureCallback* callback_;
    Entry entries_[kQueueSlots] = {};
    ULONG read_ = 0;
    ULONG write_ = 0;
    KSPIN_LOCK queueLock_ = 0;
    // The raw-byte parser.
    UCHAR parsedCount_ = 0;
    UCHAR parsed_[7] = {};
    UCHAR parserState_ = 0; // 0 idle, 1 message, 2 system exclusive
    UCHAR runningStatus_ = 0;
    volatile LONG delivering_ = 0;
    volatile LONG events_ = 0;
};

class MidiHub : public MidiPortListener, public PoolObject {
public:
    // Registers with the engine as its listener; a hub without an engine has
    // no configuration.
    explicit MidiHub(MidiPort* engine);
    virtual ~MidiHub();
    MidiHub(const MidiHub&) = delete;
    MidiHub& operator=(const MidiHub&) = delete;

    // --- The engine's listener ------------------------------------------------------
    void OnConfiguration(const MidiConfiguration& configuration) override;
    LONG DeliverInput(ULONG tag, ULONGLONG time, ULONG cable, const UCHAR* packet) override;
    bool IsAnyClientActive() override;
    bool IsAnyDirectClientActive() override;
    bool HasDirectClients() override;
    void ReleaseBuffer(PVOID client, const UCHAR* buffer) override;
    void NotifyQueued(PVOID client, ULONG count, const UCHAR* buffer) override;
    MidiClientState* GetClientState(PVOID client) override;

    // --- Clients ---------------------------------------------------------------------
    MidiRenderClient* AddRenderClient(MidiRenderCallback* callback, ULONG inputPortIndex);
    MidiCaptureClient* AddCaptureClient(MidiCaptureCallback* callback, ULONG outputPortIndex);
    void RemoveRenderClient(MidiRenderClient* client);
    void RemoveCaptureClient(MidiCaptureClient* client);
    // 1 when the client was not active, else 0.
    LONG DeactivateRenderClient(MidiRenderClient* client);
    // 0 when the client already was in that state, else 1.
    LONG SetCaptureClientActive(MidiCaptureClient* client, bool active);
    virtual NTSTATUS GetConfiguration(MidiConfiguration* configuration);

    MidiPort* Engine() const { return engine_; }

private:
    friend class MidiRenderClient;

    bool IsDirect(bool input, ULONG portIndex);
    // Moves the active counters; true when the hub's active total moved
    // between zero and non-zero.
    bool CountActive(MidiClient* client, bool render, bool active);
    MidiRenderClient* FindRender(PVOID client);

    MidiConfiguration configuration_{};
    MidiPort* engine_;
    MidiClient* captureClients_ = nullptr; // newest first
    MidiClient* renderClients_ = nullptr;
    LONG activeRender_ = 0;
    LONG activeCapture_ = 0;
    LONG directRender_ = 0;
    LONG directCapture_ = 0;
    LONG activeDirectRender_ = 0;
    LONG activeDirectCapture_ = 0;
    KSPIN_LOCK listLock_ = 0;
    KSPIN_LOCK countLock_ = 0;
    KSPIN_LOCK configurationLock_ = 0;
};

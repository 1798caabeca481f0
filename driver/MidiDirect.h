// The MIDI direct client of a control-filter instance: user-mode access to
// the device's direct MIDI ports (those with a negative port number), past
// the MIDI pins. The client writes time-stamped buffers to input ports
// (host to device), which stay locked in its memory until the MIDI engine
// has sent them, reads messages from output ports (device to host), one
// READ pending per port, and may register one event that is signalled when
// a kept buffer was sent or a message arrived.
#pragma once

#include "MidiHub.h"

class DeviceContext;

// What a READ answers in its 16-byte data part.
struct MidiDirectReadResult {
    ULONGLONG time;   // 100 ns, as the hub stamped the message
    ULONG bytes;      // bytes copied
    ULONG isShort;    // 1 for a complete short message, 0 for system-exclusive data
};
static_assert(sizeof(MidiDirectReadResult) == 16);

class MidiDirectClient final : private MidiCaptureCallback, private MidiRenderCallback {
public:
    static constexpr ULONG kPorts = 32;
    static constexpr ULONG kWriteSlots = 16;
    // Longer READ buffers are used up to this many bytes.
    static constexpr ULONG kMaximumRead = 4096;
    static constexpr ULONG kNoPort = 0xFFFFFFFF;

    explicit MidiDirectClient(DeviceContext* context);
    // Closes every port, tells user mode the device changed and drops the event.
    ~MidiDirectClient();
    MidiDirectClient(const MidiDirectClient&) = delete;
    MidiDirectClient& operator=(const MidiDirectClient&) = delete;

    // --- Passive level, from the control filter's requests ------------------------
    // Direct ports of the current MIDI configuration_; the output count stops at 32.
    ULONG GetInputCount();
    ULONG GetOutputCount();
    NTSTATUS OpenInput(ULONG index);
    NTSTATUS OpenOutput(ULONG index);
    // Succeed for a closed port.
    NTSTATUS CloseInput(ULONG index);
    NTSTATUS CloseOutput(ULONG index);
    NTSTATUS CloseAll();
    ULONG GetOpenInputMask();
    ULONG GetOpenOutputMask();
    // Bit i: output port i is open and has a complete message waiting.
    ULONG GetOutputStateMask();
    // Reads the next message of an output port into the caller's buffer, or
    // leaves `irp` pending (STATUS_PENDING) until one arrives; the result of
    // an immediate read goes to `result`, that of a pending one to the IRP's
    // system buffer.
    NTSTATUS Read(ULONG index, ULONGLONG buffer, ULONG length, PIRP irp, MidiDirectReadResult* result);
    // Hands the caller's bytes to an input port; STATUS_UNSUCCESSFUL when the
    // engine refused them.
    NTSTATUS Write(ULONG index, ULONGLONG buffer, ULONG length);
    NTSTATUS SetEvent(HANDLE handle);
    NTSTATUS ReleaseEvent();

    // The list index of the n-th port of the list whose port number is
    // negative (or, with `negative` false, not negative); kNoPort for none.
    static ULONG DirectPortIndex(const MidiConfiguration& configuration, bool input, bool negative, ULONG n);

private:
    struct ReadBuffer {
        PMDL mdl;
        ULONG length;
    };
    struct WriteSlot {
        PMDL mdl;
        UCHAR* address;
    };

    // --- MidiCaptureCallback: output ports (MIDI hub, dispatch level) ----------------
    LONG OnEvent(MidiCaptureClient* client, ULONGLONG time, const UCHAR* data, ULONG count, bool isShort) override;
    void OnEventsPending(MidiCaptureClient* client) override;
    void OnFormatChange(MidiCaptureClient* client, ULONG key) override;
    // --- MidiRenderCallback: input ports ------------------------------------------------
    void OnBufferFree(MidiRenderClient* client, const UCHAR* buffer) override;
    void OnFormatChange(MidiRenderClient* client, ULONG key) override;

    // Every message is queued for READ.
    LONG AcceptInput() { return 1; }
    void OnInputData(MidiCaptureClient* client);
    void OnWriteDone(MidiRenderClient* client, const UCHAR* address);
    void OnConfigurationChanged(MidiClient* client, ULONG configurationId);

    MidiHub* Hub() const;
    // Takes the hub's configuration when it is not the one the ports were
    // opened for, closing them all first. Holds `portMutex`.
    void RefreshConfiguration();
    NTSTATUS CloseInputLocked(ULONG index);
    NTSTATUS CloseOutputLocked(ULONG index);
    void CloseAllLocked();
    // Completes the port's pending READ, if any: with the next message of
    // `client`, or with no data when `client` is null.
    void CompletePendingRead(ULONG port, MidiCaptureClient* client);
    // Reads the next message of `client` into a locked buffer.
    static void ReadMessage(MidiCaptureClient* client, PMDL mdl, ULONG length, MidiDirectReadResult* result);
    static void CancelRead(PDEVICE_OBJECT device, PIRP irp);
    void SignalEvent();
    ULONG PortOf(const MidiClient* client, bool input) const;

    DeviceContext* context_;
    MidiCaptureClient* volatile outputPorts_[kPorts] = {};
    MidiRenderClient* volatile inputPorts_[kPorts] = {};
    LIST_ENTRY readQueues_[kPorts] = {};
    KSPIN_LOCK readLocks_[kPorts] = {};
    ReadBuffer readBuffers_[kPorts] = {};
    WriteSlot writeSlots_[kPorts][kWriteSlots] = {};
    KSPIN_LOCK writeLocks_[kPorts] = {};
    HANDLE eventHandle_ = nullptr;
    PKEVENT event_ = nullptr;
    KSPIN_LOCK eventLock_ = 0;
    MidiConfiguration configuration_{};
    KSPIN_LOCK configurationLock_ = 0;
    // Set when the hub moved to another configuration while ports were open:
    // they no longer name the ports they were opened for.
    volatile bool stale_ = false;
    // Serialises the requests that open, close, read and write ports.
    KMUTEX portMutex_{};
};

// MIDI over the device's MIDI-streaming endpoints. Input runs as two bulk
// or interrupt IN transfers per MIDI IN pipe that are sent again as they
// complete; each 4-byte USB MIDI event packet is time-stamped and handed to
// the MIDI engine. Output is pulled from the engine's port queues by a 1 ms
// DPC timer, packed into one buffer of the MIDI OUT pipe's packet size and
// sent as bulk or interrupt OUT transfers, at most 8 in flight, within a
// byte rate per port.
#pragma once

#include "MidiPort.h"
#include "PeriodicTimer.h"
#include "UsbTransport.h"

class DeviceCore;

// Times of the MIDI paths, in 100 ns units.
constexpr ULONGLONG kMidiInputTimeOffset = 20000; // input is stamped 2 ms before its completion
constexpr ULONGLONG kMidiOutputLookAhead = 20000; // output due within 2 ms goes out now
constexpr LONGLONG kMidiSchedulerPeriod = 10000;  // 1 ms
constexpr LONG kMaximumMidiOutTransfers = 8;
constexpr ULONG kMidiInTransfersPerPipe = 2;

class UsbMidiTransfers final : public MidiTransfers, public PoolObject {
public:
    explicit UsbMidiTransfers(DeviceCore& core);
    ~UsbMidiTransfers() override;
    UsbMidiTransfers(const UsbMidiTransfers&) = delete;
    UsbMidiTransfers& operator=(const UsbMidiTransfers&) = delete;

    // Starts the timer resolution, the scheduler and the input transfers;
    // E_FAIL while the device is not started.
    NTSTATUS Start() override;
    // Stops the scheduler, waits for a pass that runs, and stops the
    // transfers; output still in flight gets up to 2 s.
    void Stop() override;
    void RebuildBudgets(const MidiConfiguration& configuration) override;

    // The scheduler pass (DISPATCH_LEVEL, every 1 ms).
    void ScheduleMidiOut();
    // Input from a completed IN transfer (DISPATCH_LEVEL).
    void OnMidiInput(const UCHAR* buffer, ULONG length);

    // 1 when an output transfer was started, 0 when the packet was only
    // buffered, negative on failure.
    LONG QueueMidiPacket(const UCHAR* packet, ULONG port);
    NTSTATUS FlushMidiOut();
    LONG OutstandingMidiOut();
    bool IsRunning() const { return running_; }

private:
    struct Transfer {
        PIRP irp;
        PURB urb;
        UsbPipe* pipe;
        PUCHAR buffer;
        ULONG used;
        KEVENT event;
        UsbMidiTransfers* owner;
        volatile LONG retired;
    };
    // Bytes the port may still send, in 10^-7 byte.
    struct Budget {
        ULONG rate;
        ULONGLONG interval;
        ULONGLONG pending;
    };

    NTSTATUS StartMidiIn();
    NTSTATUS StopMidi();
    NTSTATUS SubmitInputTransfers(UsbPipe* pipe);
    void SubmitInput(Transfer* transfer);
    static Transfer* NewTransfer(UsbPipe* pipe, ULONG bufferBytes);
    static void FreeTransfer(Transfer* transfer);
    static void OnTimer(PVOID context);
    static NTSTATUS OnInputDone(PDEVICE_OBJECT, PIRP irp, PVOID context);
    static NTSTATUS OnOutputDone(PDEVICE_OBJECT, PIRP irp, PVOID context);

    DeviceCore& core_;
    UsbTransport& transport_;
    DpcTimer timer_;
    KEVENT idle_;
    KSPIN_LOCK budgetLock_ = 0;
    Budget* budgets_ = nullptr;
    ULONG portCount_ = 0;
    ULONG roundRobin_ = 0;
    Transfer* pending_ = nullptr;
    volatile bool running_ = false;
    volatile bool midiInStarted_ = false;
    volatile bool stopping_ = false;
};

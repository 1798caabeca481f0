// The simulated device on its port: answers URBs the way the USB bus driver
// and the product's firmware would, and records everything it received.
//
// Control requests (descriptors, configuration and interface selection,
// class and vendor requests, pipe reset and abort, the frame number) are
// answered at once, on the caller's thread at the caller's IRQL. Transfers (isochronous, bulk,
// interrupt) are queued on their pipe and carried out frame by frame on the
// platform clock: 1 ms frames, 125 us micro-frames at high speed. An OUT
// packet's bytes are taken from the client's buffer at the (micro-)frame the
// packet is sent, not when the URB was submitted, and a transfer completes
// at the start of the frame after its last packet, so that the frame number
// a completion reads is one past that packet. At each frame the completions
// run first, then the frame's packets are sent.
//
// Every completion, synchronous or not, goes to the `done` callback given
// with the request, exactly once, with the URB (its Hdr.Status set) and the
// final NTSTATUS. Transfers complete at DISPATCH_LEVEL.
#pragma once

#include "usbdevice/DeviceDescription.h"
#include "usbdevice/UsbDeviceExport.h"

#include "platform/Clock.h"
#include "usbbusif.h"
#include "usbdi.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::usbdevice {

struct BusInterfaceCalls;

using Completion = std::function<void(PURB urb, NTSTATUS status)>;

// One request the device received, other than the data of transfers.
struct RequestRecord {
    ULONG frame = 0;       // the frame in which it arrived
    ULONG ioControlCode = 0;
    USHORT function = 0;   // URB function; for IOCTLs without a URB, 0xFFFF
    UCHAR request = 0;     // bRequest of class and vendor requests
    USHORT value = 0;
    USHORT index = 0;      // wIndex; the interface number of SELECT_INTERFACE
    UCHAR alternateSetting = 0;
    UCHAR descriptorType = 0;
    ULONG length = 0;      // bytes asked for or sent
    bool directionIn = false;
    Bytes data;            // bytes sent to the device
    NTSTATUS status = 0;
    std::string text;      // one line, e.g. "CLASS_ENDPOINT SET_CUR 0x01 freq 48000"
};

// One transfer URB the device received, and how it ended.
struct TransferRecord {
    UCHAR endpoint = 0;          // 0 when the pipe handle was not valid
    ULONG submittedFrame = 0;
    ULONG startFrame = 0;        // isochronous: the frame of its first packet
    bool asap = false;
    ULONG packets = 0;           // isochronous packets
    ULONG length = 0;            // TransferBufferLength as submitted
    bool completed = false;
    ULONG completedFrame = 0;
    NTSTATUS status = STATUS_PENDING;
    USBD_STATUS usbdStatus = USBD_STATUS_PENDING;
};

// One isochronous packet as it crossed the bus.
struct PacketRecord {
    ULONG frame = 0;
    UCHAR microframe = 0;
    ULONG length = 0;
};

// What crossed one endpoint: every byte in order, and the packets.
struct VELMORA_USBDEVICE_API StreamRecord {
    Bytes bytes;
    std::vector<PacketRecord> packets;

    // Bytes per frame number, in frame order.
    std::map<ULONG, ULONG> BytesPerFrame() const;
};

class VELMORA_USBDEVICE_API SimulatedDevice {
public:
    // Plugs the device in. The platform clock must have been chosen; the
    // frame counter starts at `firstFrame` at this instant.
    explicit SimulatedDevice(DeviceDescription description, ULONG firstFrame = 1000);
    // Drops queued transfers without completing them: a client stops its
    // transfers before the device goes. Waits for a frame the clock is
    // carrying out on another thread to finish.
    ~SimulatedDevice();

    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // --- What the bus driver receives ------------------------------------------

    // IRP_MJ_INTERNAL_DEVICE_CONTROL to the device's hub port: SUBMIT_URB
    // (argument1 the URB), GET_TOPOLOGY_ADDRESS, GET_PORT_STATUS, CYCLE_PORT.
    // Returns STATUS_PENDING when the request was queued, else its final status.
    NTSTATUS InternalDeviceControl(ULONG ioControlCode, PVOID argument1, Completion done);
    NTSTATUS SubmitUrb(PURB urb, Completion done);

    // Cancels a queued request (what the bus driver's cancel routine does): it
    // completes with STATUS_CANCELLED / USBD_STATUS_CANCELED, on the caller's
    // thread at DISPATCH_LEVEL unless CompleteCancelsAtNextFrame was set.
    // False when the URB is not queued here. `taken`, when given, runs once
    // the request is out of the device's queues and before its completion
    // is delivered (also when none was found).
    bool CancelUrb(PURB urb, const std::function<void()>& taken = nullptr);

    // IRP_MN_QUERY_INTERFACE for USB_BUS_INTERFACE_USBDI_GUID: fills the
    // interface of `version` (0 or 1) when `size` is at least its sizeof, and
    // takes a reference on it; STATUS_NOT_SUPPORTED otherwise.
    NTSTATUS QueryBusInterface(PVOID busInterface, USHORT size, USHORT version);
    // References taken through the bus interface and not yet released.
    LONG BusInterfaceReferences() const;

    ULONG CurrentFrame() const;
    // The instant on the platform clock at which bus frame `frame` begins:
    // the earliest its packets can cross the bus (a late clock sends them later).
    velmora::platform::Instant FrameStart(ULONG frame) const;
    bool IsHighSpeed() const { return description_.highSpeed; }
    const DeviceDescription& Description() const { return description_; }
    std::u16string HardwareIds() const { return usbdevice::HardwareIds(description_); }

    // --- What the device received ------------------------------------------------

    std::vector<RequestRecord> Requests() const;
    // The texts of the recorded requests, only those of `functions` when given.
    std::vector<std::string> RequestTexts(const std::vector<USHORT>& functions = {}) const;
    void ClearRequests();

    // Every transfer URB submitted, in order.
    std::vector<TransferRecord> Transfers() const;

    // Isochronous and bulk traffic per endpoint address (OUT: what the host
    // sent; IN: what the device sent).
    StreamRecord Stream(UCHAR endpointAddress) const;
    // The configuration value selected, 0 when unconfigured.
    UCHAR SelectedConfiguration() const;
    // The alternate setting an interface is in, -1 when not configured.
    int AlternateSetting(UCHAR interfaceNumber) const;
    // The sampling frequency last set on an endpoint, 0 when never set.
    ULONG SamplingFrequency(UCHAR endpointAddress) const;
    // Transfers queued and not completed.
    std::size_t PendingTransfers() const;

    // --- What the device sends ---------------------------------------------------

    // Samples an isochronous IN endpoint sends, in order; silence when none
    // are left. Each millisecond carries rate / 1000 frames, one more when
    // the rate's remainder has built up to a whole frame.
    void InjectInput(UCHAR endpointAddress, const Bytes& bytes);
    // Runs the device's input clock fast or slow, in parts per million.
    void SetInputRateOffset(UCHAR endpointAddress, LONG ppm);
    // Bytes a bulk or interrupt IN endpoint has for the host (MIDI events).
    void InjectBulkIn(UCHAR endpointAddress, const Bytes& bytes);
    // What the feedback endpoint reports, in frames per second of the stream
    // it serves (default: that stream's sampling frequency); 0 sends empty packets.
    void SetFeedbackRate(ULONG framesPerSecond);

    // --- Faults ------------------------------------------------------------------

    // Transfers on the endpoint complete with USBD_STATUS_STALL_PID, carrying
    // nothing, until the pipe is reset.
    void StallEndpoint(UCHAR endpointAddress);
    // The next `count` transfers on the endpoint complete with `status`, their
    // IRPs with `irpStatus` (0: the status a host controller gives with it).
    void FailTransfers(UCHAR endpointAddress, ULONG count, USBD_STATUS status, NTSTATUS irpStatus = 0);
    // The next `count` isochronous IN packets of the endpoint are damaged:
    // `status` 0 sends an empty packet, a USBD error status a failed one.
    void DamageInputPackets(UCHAR endpointAddress, ULONG count, USBD_STATUS status);
    // The next `count` control requests of the URB function fail with `status`.
    void FailControlRequests(USHORT function, ULONG count, USBD_STATUS status);
    // When the `nth` control request of the URB function from now arrives,
    // `action` runs first, on the caller's thread (a fault that must meet
    // what the request begins, such as a stream's start). One at a time.
    void BeforeControlRequest(USHORT function, ULONG nth, std::function<void()> action);
    // Reads of a configuration descriptor longer than its 9-byte header
    // report a wTotalLength `extra` bytes larger than the header read did:
    // the next `reads` of them, or every one.
    static constexpr ULONG kEveryRead = 0xFFFFFFFF;
    void GrowConfigurationOnFullRead(USHORT extra, ULONG reads = kEveryRead);
    // Completions of transfers come `frames` frames late from now on.
    void SetCompletionDelay(ULONG frames);
    // The next `count` transfers complete inside their own submission call,
    // untouched, before SubmitUrb returns.
    void CompleteTransfersInline(ULONG count);
    // Control requests are held (never answered) until cancelled or released.
    void HoldControlRequests(bool hold);
    void ReleaseHeldRequests();
    // Cancelled transfers complete at the next frame instead of inside CancelUrb.
    void CompleteCancelsAtNextFrame(bool later);
    // The hub cannot tell the topology address.
    void FailTopologyAddress(bool fail);
    // The device leaves the bus: every queued request completes with
    // STATUS_DEVICE_NOT_CONNECTED / USBD_STATUS_DEVICE_GONE at the current
    // instant (not inside this call), and every later request fails at once.
    void SurpriseRemove();
    bool IsRemoved() const;

private:
    friend struct BusInterfaceCalls;
    struct Endpoint;
    struct Pipe;
    struct Transfer;
    struct Answer;

    std::uint64_t CurrentUnitLocked() const;
    ULONG FrameOfUnit(std::uint64_t unit) const;
    NTSTATUS Control(PURB urb, RequestRecord& record, std::vector<Answer>& answers);
    NTSTATUS GetDescriptor(_URB_CONTROL_DESCRIPTOR_REQUEST& request, RequestRecord& record);
    NTSTATUS SelectConfiguration(_URB_SELECT_CONFIGURATION& request, RequestRecord& record,
                                 std::vector<Answer>& answers);
    NTSTATUS SelectInterface(_URB_SELECT_INTERFACE& request, RequestRecord& record, std::vector<Answer>& answers);
    NTSTATUS ClassOrVendor(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST& request, RequestRecord& record);
    NTSTATUS PipeRequest(_URB_PIPE_REQUEST& request, RequestRecord& record, std::vector<Answer>& answers);
    NTSTATUS QueueTransfer(PURB urb, const Completion& done, TransferRecord& record);
    void MakePipes(UCHAR interfaceNumber, UCHAR alternateSetting, PUSBD_INTERFACE_INFORMATION information);
    void DropPipes(const std::function<bool(const Pipe&)>& which, std::vector<Answer>& answers);
    void CompleteLocked(std::list<Transfer>::iterator transfer, USBD_STATUS status, NTSTATUS ntStatus,
                        std::vector<Answer>& answers);
    void Tick();
    void SendUnit(std::uint64_t unit);
    void ArmTickLocked();
    void DeliverAtDispatch(std::vector<Answer>& answers);
    void Record(RequestRecord record);
    void AdjustBusReferences(LONG delta);

    DeviceDescription description_;
    const ULONG firstFrame_;
    const std::uint32_t unitsPerFrame_;
    const velmora::platform::Instant epoch_;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_; // one per endpoint address seen in any configuration
    std::map<USBD_PIPE_HANDLE, std::unique_ptr<Pipe>> pipes_;
    std::list<Transfer> transfers_;
    std::list<std::pair<PURB, Completion>> held_;
    std::vector<RequestRecord> requests_;
    std::vector<TransferRecord> transferLog_;
    std::map<std::uint32_t, Bytes> interfaceControls_;
    std::map<UCHAR, UCHAR> alternateSettings_;
    int configurationIndex_ = -1;
    std::uintptr_t nextHandle_ = 0x1000;
    bool removed_ = false;
    bool holdControl_ = false;
    bool cancelsLater_ = false;
    bool failTopology_ = false;
    ULONG completionDelay_ = 0;
    ULONG inlineCompletions_ = 0;
    USHORT configurationGrowth_ = 0;
    ULONG growingReads_ = 0;
    ULONG feedbackRate_ = 0xFFFFFFFF;
    std::map<USHORT, std::pair<ULONG, USBD_STATUS>> controlFaults_;
    struct RequestAction {
        USHORT function = 0;
        ULONG countdown = 0; // 0: none armed
        std::function<void()> action;
    };
    RequestAction requestAction_;
    LONG busReferences_ = 0;
    velmora::platform::DueId tick_ = 0;
    velmora::platform::DueId removal_ = 0;
    std::uint64_t processed_ = 0; // the last (micro-)frame carried out
    bool inTick_ = false;
    std::atomic<int> runningActions_{0}; // clock actions of this device running right now
};

} // namespace velmora::usbdevice

// The simulated device's bus side: control requests, pipes, and the frame
// clock that carries transfers.
#include "usbdevice/SimulatedDevice.h"

#include "usbaudio.h"
#include "usbdlib.h"
#include "kernel/Irql.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace velmora::usbdevice {

namespace platform = velmora::platform;

namespace {

// The function value recorded for IOCTLs that carry no URB. RequestTexts can filter on it.
constexpr USHORT kNoUrb = 0xFFFF;

// Zero-pads to `digits` hex digits: Hex(0x2A, 4) gives "0x002A".
std::string Hex(ULONG value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// Any success code maps to STATUS_SUCCESS. Failures not listed here all become
// STATUS_UNSUCCESSFUL.
NTSTATUS NtStatusFor(USBD_STATUS status)
{
    if (USBD_SUCCESS(status))
        return STATUS_SUCCESS;
    if (status == USBD_STATUS_CANCELED)
        return STATUS_CANCELLED;
    if (status == USBD_STATUS_DEVICE_GONE)
        return STATUS_DEVICE_NOT_CONNECTED;
    if (status == USBD_STATUS_INVALID_PARAMETER || status == USBD_STATUS_INVALID_PIPE_HANDLE)
        return STATUS_INVALID_PARAMETER;
    return STATUS_UNSUCCESSFUL;
}

// The least Hdr.Length of a request: its structure up to its variable tail.
// The variable parts (interfaces, pipes, packets) are checked where they are read.
USHORT MinimumLength(USHORT function)
{
    // An unknown function needs only a header, so it gets through the length check and Control
    // answers it with INVALID_URB_FUNCTION. Isochronous transfers and interface selection are
    // measured with zero packets or pipes here.
    switch (function) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
        return static_cast<USHORT>(GET_UNCONFIGURE_REQUEST_SIZE());
    case URB_FUNCTION_SELECT_INTERFACE:
        return static_cast<USHORT>(GET_SELECT_INTERFACE_REQUEST_SIZE(0));
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
    case URB_FUNCTION_SYNC_RESET_PIPE:
    case URB_FUNCTION_SYNC_CLEAR_STALL:
        return sizeof(_URB_PIPE_REQUEST);
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
        return sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        return sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_VENDOR_DEVICE:
        return sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        return sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    case URB_FUNCTION_ISOCH_TRANSFER:
        return static_cast<USHORT>(GET_ISO_URB_SIZE(0));
    default:
        return sizeof(_URB_HEADER);
    }
}

// Runs `call` at DISPATCH_LEVEL, as the host controller's completion does.
template <typename Call>
void AtDispatch(Call&& call)
{
    // The old IRQL is restored after the call, so the caller's own level is unchanged.
    KIRQL old = 0;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    call();
    KeLowerIrql(old);
}

// The controller fetches an isochronous OUT packet by DMA in the packet's
// frame, not a thread of the program: the driver may rewrite a packet it has
// queued until then (audio drivers refresh queued packets with late
// samples), and what is in the buffer at the fetch goes out. The fetch is
// kept out of the thread checker's view, which would take it for a thread
// reading the driver's memory unordered.
__attribute__((no_sanitize("thread"))) void FetchPacket(const UCHAR* buffer, ULONG length, UCHAR* into)
{
    // A volatile read per byte, so the copy takes what the buffer holds at this moment.
    const volatile UCHAR* source = buffer;
    for (ULONG i = 0; i < length; ++i)
        into[i] = source[i];
}

} // namespace

// Sums packet lengths per frame, so at high speed the micro-frame packets of one frame add up. For
// example, eight 36-byte packets in frame 100 give {100: 288}.
std::map<ULONG, ULONG> StreamRecord::BytesPerFrame() const
{
    std::map<ULONG, ULONG> perFrame;
    for (const PacketRecord& packet : packets)
        perFrame[packet.frame] += packet.length;
    return perFrame;
}

// --- The device's own view of its descriptors -----------------------------------

// An endpoint of the device, with what the host has told it and what it has
// been told to do wrong. One per endpoint address.
struct SimulatedDevice::Endpoint {
    UCHAR address = 0;
    ULONG bytesPerFrame = 0;    // channels x subframe size of its format, 0 without one
    std::vector<ULONG> rates;   // the discrete rates its format lists
    // Set by a successful SET_CUR and 0 until then. Readers fall back to the first listed rate.
    ULONG samplingFrequency = 0;
    // What crossed the endpoint, kept in blocks: streaming adds megabytes a
    // minute, and a vector's reallocation would copy all of it within one
    // frame on the thread that stands for the bus, holding the bus back by
    // milliseconds on real time. Stream() hands out a copy as a StreamRecord.
    std::deque<UCHAR> recordedBytes;
    std::deque<PacketRecord> recordedPackets;
    // Set by StallEndpoint and cleared by any of the reset pipe requests.
    bool stalled = false;
    // The number of coming transfers that fail with failStatus. Isochronous transfers take their
    // failure when queued; bulk and interrupt transfers take it when their data would move.
    ULONG failCount = 0;
    USBD_STATUS failStatus = 0;
    NTSTATUS failIrpStatus = 0; // 0: the IRP status that goes with failStatus
    std::deque<UCHAR> pendingIn;     // bytes waiting to go to the host
    std::deque<USBD_STATUS> damage;  // faults of the next IN packets
    // Offset in parts per million on the rate of IN audio frames.
    LONG ppm = 0;
    ULONG inputAccumulator = 0;      // thousandths of a frame
    ULONG feedbackFor = 0;           // the OUT endpoint whose rate a feedback endpoint reports
};

// The four fields of an endpoint descriptor, as written in the configuration.
struct EndpointShape {
    UCHAR address;
    UCHAR attributes;
    USHORT maxPacketSize;
    UCHAR interval;
};

// One per interface descriptor, that is, one per alternate setting. bytesPerFrame and rates come
// from a FORMAT_TYPE inside an audio streaming setting.
struct InterfaceShape {
    UCHAR number;
    UCHAR alternateSetting;
    UCHAR interfaceClass;
    UCHAR subClass;
    UCHAR protocol;
    std::vector<EndpointShape> endpoints;
    ULONG bytesPerFrame = 0;
    std::vector<ULONG> rates;
};

// Reads the interfaces and endpoints of a configuration the way the device's
// firmware knows them. A broken descriptor ends the walk; what came before
// still counts.
static std::vector<InterfaceShape> Shapes(const Bytes& configuration)
{
    std::vector<InterfaceShape> shapes;
    // Starts after the configuration header by taking its bLength. A configuration shorter than 9
    // bytes yields no shapes.
    std::size_t at = configuration.size() >= 9 ? configuration[0] : configuration.size();
    while (at + 2 <= configuration.size()) {
        const UCHAR length = configuration[at];
        const UCHAR type = configuration[at + 1];
        // A bLength below 2 or a descriptor running past the end stops the walk.
        if (length < 2 || at + length > configuration.size())
            break;
        const UCHAR* d = &configuration[at];
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE && length >= 4) {
            // The firmware knows its interfaces even where the descriptor it
            // sends about one is cut short.
            auto byte = [&](int i) { return i < length ? d[i] : UCHAR{0}; };
            shapes.push_back({d[2], d[3], byte(5), byte(6), byte(7), {}, 0, {}});
        } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && length >= 7 && !shapes.empty()) {
            shapes.back().endpoints.push_back({d[2], d[3], static_cast<USHORT>(d[4] | d[5] << 8), d[6]});
        } else if (type == USB_AUDIO_CS_INTERFACE && length >= 8 && d[2] == USB_AUDIO_FORMAT_TYPE && !shapes.empty()
                   && shapes.back().subClass == USB_AUDIO_SUBCLASS_AUDIOSTREAMING) {
            InterfaceShape& shape = shapes.back();
            // Channels times subframe size: 2 × 3 gives 6 bytes per audio frame.
            shape.bytesPerFrame = static_cast<ULONG>(d[4]) * d[5];
            // A rate is read only if its 3 bytes lie inside bLength. bSamFreqType 2 needs a
            // bLength of at least 14.
            for (UCHAR i = 0; i < d[7] && 8 + 3 * (i + 1) <= length; ++i)
                shape.rates.push_back(d[8 + 3 * i] | d[9 + 3 * i] << 8 | d[10 + 3 * i] << 16);
        }
        at += length;
    }
    return shapes;
}

// A pipe the host opened by selecting an interface. Its handle is the key of
// the device's pipe table, never dereferenced, so a stale handle is simply
// not found.
struct SimulatedDevice::Pipe {
    UCHAR interfaceNumber = 0;
    EndpointShape shape{};
    Endpoint* endpoint = nullptr;
    // Lets an ASAP transfer continue straight after the one queued before it.
    std::uint64_t nextUnit = 0; // the first free (micro-)frame after its queued packets
    // Set once an isochronous transfer is placed and cleared by ABORT_PIPE, so the next ASAP
    // transfer after an abort starts fresh.
    bool scheduled = false;
};

// A queued transfer. Isochronous packets have their (micro-)frames; bulk and
// interrupt transfers move their data at the first frame with data for them.
struct SimulatedDevice::Transfer {
    PURB urb = nullptr;
    Completion done;
    USBD_PIPE_HANDLE pipe = nullptr;
    bool isochronous = false;
    bool in = false;
    // The absolute (micro-)frame of each packet, in packet order. CancelUrb clears it so that no
    // further packet goes out.
    std::vector<std::uint64_t> packetUnits;
    // Index of the next packet to send. Packets from here on are the ones a failing completion
    // marks as failed.
    std::size_t packetsSent = 0;
    std::uint64_t completeFrame = 0; // absolute frame at which it completes; 0 until known
    // A status to complete with, set on queueing or on a stall, failure or cancel. A success value
    // lets Tick decide the status from the packets.
    USBD_STATUS forced = USBD_STATUS_SUCCESS;
    NTSTATUS forcedIrp = 0; // 0: the IRP status that goes with the URB's
    // Index into transferLog_, where CompleteLocked writes the outcome.
    std::size_t log = 0; // its entry in the transfer log
};

// A completion taken out under the lock and run afterwards at DISPATCH_LEVEL by DeliverAtDispatch.
struct SimulatedDevice::Answer {
    PURB urb;
    Completion done;
    NTSTATUS status;
};

// --- Construction ----------------------------------------------------------------

SimulatedDevice::SimulatedDevice(DeviceDescription description, ULONG firstFrame)
    : description_(std::move(description))
    , firstFrame_(firstFrame)
    , unitsPerFrame_(description_.highSpeed ? 8 : 1)
    , epoch_(platform::Now())
{
    // Endpoints are merged by address across every configuration and alternate setting, so one
    // Endpoint holds an address's recording and state for the device's whole life.
    for (const Bytes& configuration : description_.configurations) {
        for (const InterfaceShape& shape : Shapes(configuration)) {
            for (const EndpointShape& endpoint : shape.endpoints) {
                auto found = std::find_if(endpoints_.begin(), endpoints_.end(),
                                          [&](const auto& e) { return e->address == endpoint.address; });
                if (found == endpoints_.end()) {
                    endpoints_.push_back(std::make_unique<Endpoint>());
                    found = endpoints_.end() - 1;
                    (*found)->address = endpoint.address;
                }
                Endpoint& e = **found;
                // A data endpoint takes the format of the interface it sits in. Feedback endpoints
                // and endpoints without a format keep bytesPerFrame 0 and no rates.
                if ((endpoint.attributes & USB_ENDPOINT_USAGE_FEEDBACK) == 0 && shape.bytesPerFrame != 0) {
                    e.bytesPerFrame = shape.bytesPerFrame;
                    e.rates = shape.rates;
                }
            }
            // A feedback endpoint reports for the OUT data endpoint beside it.
            for (const EndpointShape& endpoint : shape.endpoints) {
                if ((endpoint.attributes & USB_ENDPOINT_USAGE_FEEDBACK) == 0)
                    continue;
                for (const EndpointShape& data : shape.endpoints) {
                    if (USB_ENDPOINT_DIRECTION_OUT(data.address))
                        for (auto& e : endpoints_)
                            if (e->address == endpoint.address)
                                e->feedbackFor = data.address;
                }
            }
        }
    }
}

// Waits until no clock action is running, so no Tick or removal outlives the device.
SimulatedDevice::~SimulatedDevice()
{
    {
        std::lock_guard lock(mutex_);
        // An action cancelled before it ran will not count itself out.
        if (tick_ != 0 && platform::CancelDue(tick_))
            --runningActions_;
        if (removal_ != 0 && platform::CancelDue(removal_))
            --runningActions_;
        tick_ = removal_ = 0;
        removed_ = true; // nothing arms the clock again
    }
    // Under real time the clock's thread may be inside a frame of ours.
    while (runningActions_.load() != 0)
        std::this_thread::yield();
}

// --- Time ---------------------------------------------------------------------------

std::uint64_t SimulatedDevice::CurrentUnitLocked() const
{
    // The unit is 1 ms divided by units per frame: 125000 ns at high speed. For example, with
    // firstFrame 100, high speed and 2.3 ms elapsed: 800 + 2300000 / 125000 = 818.
    const auto elapsed = platform::Now() - epoch_;
    const auto unit = std::chrono::nanoseconds(std::chrono::milliseconds(1)) / unitsPerFrame_;
    return static_cast<std::uint64_t>(firstFrame_) * unitsPerFrame_
           + static_cast<std::uint64_t>(elapsed / unit);
}

ULONG SimulatedDevice::FrameOfUnit(std::uint64_t unit) const
{
    // At high speed, unit 818 is frame 102.
    return static_cast<ULONG>(unit / unitsPerFrame_);
}

ULONG SimulatedDevice::CurrentFrame() const
{
    std::lock_guard lock(mutex_);
    return FrameOfUnit(CurrentUnitLocked());
}

velmora::platform::Instant SimulatedDevice::FrameStart(ULONG frame) const
{
    // Frames before firstFrame give a negative offset, that is, an instant before the epoch.
    const auto frames = static_cast<std::int64_t>(frame) - static_cast<std::int64_t>(firstFrame_);
    return epoch_ + std::chrono::duration_cast<velmora::platform::Duration>(std::chrono::milliseconds(frames));
}

void SimulatedDevice::ArmTickLocked()
{
    // Only one tick is ever pending, and none is armed while nothing is queued or after removal.
    if (tick_ != 0 || transfers_.empty() || removed_)
        return;
    // Idle frames carry nothing; the clock picks up at the current one, but
    // never past a packet already queued (time may have crossed a frame
    // boundary since the packet's frame was chosen).
    if (!inTick_) {
        // Skips idle time but steps back to just before the earliest unsent packet. For example,
        // with processed 50, now 200 and the next packet at 120, processed becomes 119 and the
        // tick targets 120. Inside a tick this is skipped, so the loop in Tick keeps its place.
        std::uint64_t resume = std::max(processed_, CurrentUnitLocked());
        for (const Transfer& transfer : transfers_) {
            if (transfer.packetsSent < transfer.packetUnits.size())
                resume = std::min(resume, transfer.packetUnits[transfer.packetsSent] - 1);
        }
        processed_ = resume;
    }
    const std::uint64_t unit = processed_ + 1;
    // The target time is the unit's distance from firstFrame's first unit times the unit's length,
    // measured from the epoch.
    const auto offset = std::chrono::nanoseconds(std::chrono::milliseconds(1)) / unitsPerFrame_
                        * static_cast<std::int64_t>(unit - static_cast<std::uint64_t>(firstFrame_) * unitsPerFrame_);
    // Counted before scheduling, so the destructor waits for an action that may start at any time.
    ++runningActions_;
    tick_ = platform::ScheduleAt(epoch_ + offset, [this] {
        Tick();
        --runningActions_;
    });
}

// --- Requests ---------------------------------------------------------------------

void SimulatedDevice::Record(RequestRecord record)
{
    // Called with mutex_ held.
    requests_.push_back(std::move(record));
}

// URB submissions go to SubmitUrb. Every other IOCTL is recorded and answered at once, with a null
// URB in the completion, after the lock is released.
NTSTATUS SimulatedDevice::InternalDeviceControl(ULONG ioControlCode, PVOID argument1, Completion done)
{
    if (ioControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB)
        return SubmitUrb(static_cast<PURB>(argument1), std::move(done));

    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard lock(mutex_);
        RequestRecord record;
        record.frame = FrameOfUnit(CurrentUnitLocked());
        record.ioControlCode = ioControlCode;
        record.function = kNoUrb;
        if (ioControlCode == IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS) {
            record.text = "GET_TOPOLOGY_ADDRESS";
            // Removal is checked first, so a removed device never reports a topology.
            if (removed_)
                status = STATUS_DEVICE_NOT_CONNECTED;
            else if (failTopology_ || argument1 == nullptr)
                status = STATUS_NOT_SUPPORTED;
            else
                *static_cast<PUSB_TOPOLOGY_ADDRESS>(argument1) = description_.topology;
        } else if (ioControlCode == IOCTL_INTERNAL_USB_GET_PORT_STATUS) {
            record.text = "GET_PORT_STATUS";
            if (argument1 == nullptr)
                status = STATUS_INVALID_PARAMETER;
            else
                *static_cast<PULONG>(argument1) = removed_ ? 0 : USBD_PORT_ENABLED | USBD_PORT_CONNECTED;
        } else if (ioControlCode == IOCTL_INTERNAL_USB_CYCLE_PORT) {
            record.text = "CYCLE_PORT";
            status = removed_ ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS;
        } else {
            record.text = "IOCTL " + Hex(ioControlCode, 8);
            status = STATUS_NOT_SUPPORTED;
        }
        record.status = status;
        Record(std::move(record));
    }
    if (done)
        done(nullptr, status);
    return status;
}

NTSTATUS SimulatedDevice::SubmitUrb(PURB urb, Completion done)
{
    // The test hook fires on the nth submission of a matching function. It runs before the request
    // is handled and outside the lock, so it may call back into the device.
    std::function<void()> action;
    if (urb != nullptr) {
        std::lock_guard lock(mutex_);
        // Only the submission that counts down to zero takes the action, and only once. A count of
        // 0 never fires.
        if (requestAction_.countdown != 0 && requestAction_.function == urb->UrbHeader.Function &&
            --requestAction_.countdown == 0)
            action = std::move(requestAction_.action);
    }
    if (action)
        action();
    std::vector<Answer> answers;
    NTSTATUS status = STATUS_SUCCESS;
    bool answered = true;
    {
        std::unique_lock lock(mutex_);
        // A null URB is not recorded, but `done` still runs with the null URB and
        // STATUS_INVALID_PARAMETER.
        if (urb == nullptr) {
            status = STATUS_INVALID_PARAMETER;
        } else if (removed_) {
            urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
            status = STATUS_DEVICE_NOT_CONNECTED;
        } else if (urb->UrbHeader.Length < MinimumLength(urb->UrbHeader.Function)) {
            // A request shorter than its structure, such as a length written
            // for another build's pointer size.
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
            status = STATUS_INVALID_PARAMETER;
            RequestRecord record;
            record.frame = FrameOfUnit(CurrentUnitLocked());
            record.ioControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
            record.function = urb->UrbHeader.Function;
            record.length = urb->UrbHeader.Length;
            record.text = "short request function " + Hex(urb->UrbHeader.Function, 4) + " length "
                          + std::to_string(urb->UrbHeader.Length);
            record.status = status;
            Record(std::move(record));
        } else {
            const USHORT function = urb->UrbHeader.Function;
            // QueueTransfer stores transferLog_.size() as the transfer's log index, which is the
            // entry appended just below.
            if (function == URB_FUNCTION_ISOCH_TRANSFER || function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
                TransferRecord logged;
                logged.submittedFrame = FrameOfUnit(CurrentUnitLocked());
                status = QueueTransfer(urb, done, logged);
                // A transfer refused at once is logged as completed in its submission frame.
                if (status != STATUS_PENDING) {
                    logged.completed = true;
                    logged.completedFrame = logged.submittedFrame;
                    logged.status = status;
                    logged.usbdStatus = urb->UrbHeader.Status;
                }
                transferLog_.push_back(logged);
                answered = status != STATUS_PENDING;
                // Completes the transfer just queued, with its forced failure or else success. Its
                // completion goes out through `answers` before the submission returns
                // STATUS_PENDING, and `done` is not run a second time below.
                if (!answered && inlineCompletions_ > 0) {
                    // Completed by the controller before the submission returned.
                    --inlineCompletions_;
                    auto last = std::prev(transfers_.end());
                    const USBD_STATUS inline_ = USBD_SUCCESS(last->forced) ? USBD_STATUS_SUCCESS : last->forced;
                    CompleteLocked(last, inline_, last->forcedIrp != 0 ? last->forcedIrp : NtStatusFor(inline_),
                                   answers);
                }
            } else {
                RequestRecord record;
                record.frame = FrameOfUnit(CurrentUnitLocked());
                record.ioControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
                record.function = function;
                // A held request is recorded as held and answered only when ReleaseHeldRequests
                // submits it again or removal fails it.
                if (holdControl_) {
                    held_.emplace_back(urb, done);
                    record.text = "held";
                    status = STATUS_PENDING;
                    answered = false;
                } else {
                    auto fault = controlFaults_.find(function);
                    // The fault for a function is used up one request at a time. The request is
                    // then not carried out at all.
                    if (fault != controlFaults_.end() && fault->second.first > 0) {
                        --fault->second.first;
                        urb->UrbHeader.Status = fault->second.second;
                        status = NtStatusFor(fault->second.second);
                        record.text = "failed";
                    } else {
                        // Transfers an abort or a new alternate setting ends are
                        // answered before the request itself.
                        status = Control(urb, record, answers);
                    }
                }
                if (record.text == "failed" || record.text == "held")
                    record.text += " function " + Hex(function, 4);
                record.status = status;
                Record(std::move(record));
            }
        }
        // Every submission may have queued work for the clock; the call does nothing when a tick
        // is already pending.
        ArmTickLocked();
    }
    // Completions of cancelled transfers run before the request's own completion, both outside the
    // lock.
    DeliverAtDispatch(answers);
    if (answered && done)
        done(urb, status);
    return status;
}

NTSTATUS SimulatedDevice::Control(PURB urb, RequestRecord& record, std::vector<Answer>& answers)
{
    NTSTATUS status = STATUS_SUCCESS;
    switch (urb->UrbHeader.Function) {
    // Each handler sets record.text and UrbHeader.Status, and returns the IRP status.
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        status = GetDescriptor(urb->UrbControlDescriptorRequest, record);
        break;
    case URB_FUNCTION_SELECT_CONFIGURATION:
        status = SelectConfiguration(urb->UrbSelectConfiguration, record, answers);
        break;
    case URB_FUNCTION_SELECT_INTERFACE:
        status = SelectInterface(urb->UrbSelectInterface, record, answers);
        break;
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_VENDOR_DEVICE:
        status = ClassOrVendor(urb->UrbControlVendorClassRequest, record);
        break;
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
    case URB_FUNCTION_SYNC_RESET_PIPE:
    case URB_FUNCTION_SYNC_CLEAR_STALL:
        status = PipeRequest(urb->UrbPipeRequest, record, answers);
        break;
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
        record.text = "GET_CURRENT_FRAME_NUMBER";
        urb->UrbGetCurrentFrameNumber.FrameNumber = FrameOfUnit(CurrentUnitLocked());
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        break;
    default:
        record.text = "function " + Hex(urb->UrbHeader.Function, 4);
        urb->UrbHeader.Status = USBD_STATUS_INVALID_URB_FUNCTION;
        status = STATUS_INVALID_PARAMETER;
        break;
    }
    return status;
}

NTSTATUS SimulatedDevice::GetDescriptor(_URB_CONTROL_DESCRIPTOR_REQUEST& request, RequestRecord& record)
{
    record.descriptorType = request.DescriptorType;
    record.index = request.Index;
    record.value = request.LanguageId;
    record.length = request.TransferBufferLength;
    record.directionIn = true;
    // Types 0 to 3 are named from the table, with "?" for type 0. Higher types are printed in hex.
    static const char* const kNames[] = {"?", "device", "configuration", "string"};
    record.text = std::string("GET_DESCRIPTOR ")
                  + (request.DescriptorType <= 3 ? kNames[request.DescriptorType] : Hex(request.DescriptorType, 2).c_str())
                  + " " + std::to_string(request.Index) + " len " + std::to_string(request.TransferBufferLength);

    const Bytes* source = nullptr;
    Bytes grown;
    // Only index 0 exists for the device descriptor.
    if (request.DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE && request.Index == 0) {
        source = &description_.device;
    } else if (request.DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE
               && request.Index < description_.configurations.size()) {
        source = &description_.configurations[request.Index];
        // Only reads longer than the 9-byte header see the raised total. A header read then
        // reports the real wTotalLength and the full read a larger one. The read count goes down
        // unless it is kEveryRead, and the stored descriptor is never changed.
        if (configurationGrowth_ != 0 && growingReads_ != 0 && request.TransferBufferLength > 9
            && source->size() >= 4) {
            if (growingReads_ != kEveryRead)
                --growingReads_;
            grown = *source;
            const USHORT total = static_cast<USHORT>((grown[2] | grown[3] << 8) + configurationGrowth_);
            grown[2] = static_cast<UCHAR>(total);
            grown[3] = static_cast<UCHAR>(total >> 8);
            source = &grown;
        }
    } else if (request.DescriptorType == USB_STRING_DESCRIPTOR_TYPE) {
        auto found = description_.strings.find(request.Index);
        if (found != description_.strings.end())
            source = &found->second;
    }
    // A missing descriptor or a missing buffer both stall, with no bytes moved.
    if (source == nullptr || request.TransferBuffer == nullptr) {
        // The device stalls the default pipe on a descriptor it does not have.
        request.Hdr.Status = USBD_STATUS_STALL_PID;
        request.TransferBufferLength = 0;
        return STATUS_UNSUCCESSFUL;
    }
    // A short read gets the first bytes; for example, a 9-byte read of a configuration gets only
    // its header.
    const ULONG count = std::min<ULONG>(request.TransferBufferLength, static_cast<ULONG>(source->size()));
    if (count != 0) // an empty descriptor has no bytes to point at
        std::memcpy(request.TransferBuffer, source->data(), count);
    request.TransferBufferLength = count;
    request.Hdr.Status = USBD_STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

NTSTATUS SimulatedDevice::SelectConfiguration(_URB_SELECT_CONFIGURATION& request, RequestRecord& record,
                                              std::vector<Answer>& answers)
{
    // A null descriptor unconfigures: every pipe is dropped, its transfers are cancelled, and no
    // alternate settings remain.
    if (request.ConfigurationDescriptor == nullptr) {
        record.text = "SELECT_CONFIGURATION none";
        if (request.Hdr.Length < GET_UNCONFIGURE_REQUEST_SIZE()) {
            request.Hdr.Status = USBD_STATUS_INVALID_PARAMETER;
            return STATUS_INVALID_PARAMETER;
        }
        DropPipes([](const Pipe&) { return true; }, answers);
        alternateSettings_.clear();
        configurationIndex_ = -1;
        request.ConfigurationHandle = nullptr;
        request.Hdr.Status = USBD_STATUS_SUCCESS;
        return STATUS_SUCCESS;
    }

    const UCHAR value = request.ConfigurationDescriptor->bConfigurationValue;
    record.value = value;
    record.text = "SELECT_CONFIGURATION " + std::to_string(value);
    int index = -1;
    for (std::size_t i = 0; i < description_.configurations.size(); ++i) {
        // Matches bConfigurationValue at byte 5. If two configurations shared a value, the later
        // one would be chosen.
        if (description_.configurations[i].size() >= 9 && description_.configurations[i][5] == value)
            index = static_cast<int>(i);
    }
    if (index < 0) {
        request.Hdr.Status = USBD_STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    const std::vector<InterfaceShape> shapes = Shapes(description_.configurations[index]);

    // Check every interface entry before changing anything.
    struct Entry {
        PUSBD_INTERFACE_INFORMATION information;
        const InterfaceShape* shape;
    };
    std::vector<Entry> entries;
    // The interface entries follow one another, each advancing by its own Length. The walk ends
    // when fewer bytes remain than a zero-pipe entry needs.
    const std::size_t first = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    std::size_t at = first;
    auto* base = reinterpret_cast<UCHAR*>(&request);
    while (at + GET_USBD_INTERFACE_SIZE(0) <= request.Hdr.Length) {
        auto* information = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(base + at);
        const auto shape = std::find_if(shapes.begin(), shapes.end(), [&](const InterfaceShape& s) {
            return s.number == information->InterfaceNumber && s.alternateSetting == information->AlternateSetting;
        });
        // Each entry must name an existing interface and alternate setting, have room for that
        // setting's pipes, and stay inside the URB.
        if (shape == shapes.end() || information->Length < GET_USBD_INTERFACE_SIZE(static_cast<ULONG>(shape->endpoints.size()))
            || at + information->Length > request.Hdr.Length) {
            request.Hdr.Status = USBD_STATUS_INVALID_PARAMETER;
            return STATUS_INVALID_PARAMETER;
        }
        entries.push_back({information, &*shape});
        at += information->Length;
    }
    // A request with no interface entry is refused.
    if (entries.empty()) {
        request.Hdr.Status = USBD_STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }

    // The state changes only after every entry has passed, so a bad entry leaves the old
    // configuration and pipes in place.
    DropPipes([](const Pipe&) { return true; }, answers);
    alternateSettings_.clear();
    configurationIndex_ = index;
    for (const Entry& entry : entries)
        MakePipes(entry.information->InterfaceNumber, entry.information->AlternateSetting, entry.information);
    // The handle is the address of the stored configuration; SelectInterface compares against it.
    request.ConfigurationHandle = &description_.configurations[index];
    request.Hdr.Status = USBD_STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

// Changes one interface's alternate setting within the current configuration. It is refused
// without a configuration or with a stale handle.
NTSTATUS SimulatedDevice::SelectInterface(_URB_SELECT_INTERFACE& request, RequestRecord& record,
                                          std::vector<Answer>& answers)
{
    USBD_INTERFACE_INFORMATION& information = request.Interface;
    record.index = information.InterfaceNumber;
    record.alternateSetting = information.AlternateSetting;
    record.text = "SELECT_INTERFACE " + std::to_string(information.InterfaceNumber) + " alt "
                  + std::to_string(information.AlternateSetting);
    if (configurationIndex_ < 0 || request.ConfigurationHandle != &description_.configurations[configurationIndex_]) {
        request.Hdr.Status = USBD_STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    const std::vector<InterfaceShape> shapes = Shapes(description_.configurations[configurationIndex_]);
    const auto shape = std::find_if(shapes.begin(), shapes.end(), [&](const InterfaceShape& s) {
        return s.number == information.InterfaceNumber && s.alternateSetting == information.AlternateSetting;
    });
    // The bytes of the URB from the interface entry to the end of the URB; 0 when the header
    // length is shorter than that offset.
    const std::size_t room = request.Hdr.Length >= offsetof(_URB_SELECT_INTERFACE, Interface)
                                 ? request.Hdr.Length - offsetof(_URB_SELECT_INTERFACE, Interface)
                                 : 0;
    if (shape == shapes.end()) {
        request.Hdr.Status = USBD_STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG needed = GET_USBD_INTERFACE_SIZE(static_cast<ULONG>(shape->endpoints.size()));
    // Both the entry's own Length and the URB's room must hold the new setting's pipes.
    if (information.Length < needed || room < needed) {
        request.Hdr.Status = USBD_STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    const UCHAR number = information.InterfaceNumber;
    // Only this interface's pipes go, and their transfers are cancelled. Pipes of other interfaces
    // stay open.
    DropPipes([number](const Pipe& pipe) { return pipe.interfaceNumber == number; }, answers);
    MakePipes(number, information.AlternateSetting, &information);
    request.Hdr.Status = USBD_STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

// Callers check first that the interface and alternate setting exist in the current configuration;
// `shape` is dereferenced without a check.
void SimulatedDevice::MakePipes(UCHAR interfaceNumber, UCHAR alternateSetting, PUSBD_INTERFACE_INFORMATION information)
{
    const std::vector<InterfaceShape> shapes = Shapes(description_.configurations[configurationIndex_]);
    const auto shape = std::find_if(shapes.begin(), shapes.end(), [&](const InterfaceShape& s) {
        return s.number == interfaceNumber && s.alternateSetting == alternateSetting;
    });
    alternateSettings_[interfaceNumber] = alternateSetting;
    information->Class = shape->interfaceClass;
    information->SubClass = shape->subClass;
    information->Protocol = shape->protocol;
    // Handles come from a counter that steps by 0x10 and are never reused, so the handle of a
    // dropped pipe is never found again.
    information->InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(nextHandle_);
    nextHandle_ += 0x10;
    information->NumberOfPipes = static_cast<ULONG>(shape->endpoints.size());
    for (std::size_t i = 0; i < shape->endpoints.size(); ++i) {
        const EndpointShape& endpoint = shape->endpoints[i];
        auto pipe = std::make_unique<Pipe>();
        pipe->interfaceNumber = interfaceNumber;
        pipe->shape = endpoint;
        // Links the pipe to the Endpoint of its address, made in the constructor.
        for (auto& e : endpoints_)
            if (e->address == endpoint.address)
                pipe->endpoint = e.get();
        const auto handle = reinterpret_cast<USBD_PIPE_HANDLE>(nextHandle_);
        nextHandle_ += 0x10;
        USBD_PIPE_INFORMATION& out = information->Pipes[i];
        out.MaximumPacketSize = endpoint.maxPacketSize;
        out.EndpointAddress = endpoint.address;
        out.Interval = endpoint.interval;
        // The pipe type is the transfer-type bits of bmAttributes.
        out.PipeType = static_cast<USBD_PIPE_TYPE>(endpoint.attributes & USB_ENDPOINT_TYPE_MASK);
        out.PipeHandle = handle;
        out.PipeFlags = 0;
        pipes_[handle] = std::move(pipe);
    }
}

// Cancels every transfer on each dropped pipe into `answers`. The caller delivers them after
// releasing the lock.
void SimulatedDevice::DropPipes(const std::function<bool(const Pipe&)>& which, std::vector<Answer>& answers)
{
    for (auto pipe = pipes_.begin(); pipe != pipes_.end();) {
        if (!which(*pipe->second)) {
            ++pipe;
            continue;
        }
        for (auto transfer = transfers_.begin(); transfer != transfers_.end();) {
            // The next iterator is taken first because CompleteLocked erases the transfer.
            auto next = std::next(transfer);
            if (transfer->pipe == pipe->first)
                CompleteLocked(transfer, USBD_STATUS_CANCELED, STATUS_CANCELLED, answers);
            transfer = next;
        }
        pipe = pipes_.erase(pipe);
    }
}

NTSTATUS SimulatedDevice::ClassOrVendor(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST& request, RequestRecord& record)
{
    const USHORT function = request.Hdr.Function;
    const bool in = (request.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
    record.request = request.Request;
    record.value = request.Value;
    record.index = request.Index;
    record.length = request.TransferBufferLength;
    record.directionIn = in;
    // OUT data is copied into the record before the buffer check; a missing buffer leaves the
    // record's data empty.
    if (!in && request.TransferBuffer != nullptr)
        record.data.assign(static_cast<const UCHAR*>(request.TransferBuffer),
                           static_cast<const UCHAR*>(request.TransferBuffer) + request.TransferBufferLength);
    if (request.TransferBufferLength != 0 && request.TransferBuffer == nullptr) {
        record.text = "control request without buffer";
        request.Hdr.Status = USBD_STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }

    // The high byte of wValue is the control selector and wIndex holds the endpoint address.
    if (function == URB_FUNCTION_CLASS_ENDPOINT
        && (request.Value >> 8) == USB_AUDIO_SAMPLING_FREQ_CONTROL
        && (request.Request == USB_AUDIO_SET_CUR || request.Request == USB_AUDIO_GET_CUR)) {
        const UCHAR address = static_cast<UCHAR>(request.Index);
        const bool set = request.Request == USB_AUDIO_SET_CUR;
        record.text = std::string("CLASS_ENDPOINT ") + (set ? "SET_CUR " : "GET_CUR ") + Hex(address, 2) + " freq";
        // The control lives on the endpoint, which exists only while its
        // interface is in the alternate setting that has it.
        const bool present = std::any_of(pipes_.begin(), pipes_.end(),
                                         [&](const auto& pipe) { return pipe.second->shape.address == address; });
        Endpoint* endpoint = nullptr;
        for (auto& e : endpoints_)
            if (e->address == address)
                endpoint = e.get();
        // A missing endpoint, a closed pipe or a buffer shorter than 3 bytes stalls.
        if (!present || endpoint == nullptr || request.TransferBufferLength < 3) {
            record.text += " (stall)";
            request.Hdr.Status = USBD_STATUS_STALL_PID;
            return STATUS_UNSUCCESSFUL;
        }
        auto* data = static_cast<UCHAR*>(request.TransferBuffer);
        if (set) {
            // Three bytes, low byte first: {0x44, 0xAC, 0x00} is 44100.
            const ULONG rate = data[0] | data[1] << 8 | data[2] << 16;
            record.text += " " + std::to_string(rate);
            // An unlisted rate stalls and leaves the current frequency unchanged.
            if (std::find(endpoint->rates.begin(), endpoint->rates.end(), rate) == endpoint->rates.end()) {
                record.text += " (stall)";
                request.Hdr.Status = USBD_STATUS_STALL_PID;
                return STATUS_UNSUCCESSFUL;
            }
            endpoint->samplingFrequency = rate;
        } else {
            // GET_CUR before any SET_CUR reports the first listed rate, or 0 when there is none.
            const ULONG rate = endpoint->samplingFrequency != 0 ? endpoint->samplingFrequency
                                                                : (endpoint->rates.empty() ? 0 : endpoint->rates[0]);
            data[0] = static_cast<UCHAR>(rate);
            data[1] = static_cast<UCHAR>(rate >> 8);
            data[2] = static_cast<UCHAR>(rate >> 16);
            request.TransferBufferLength = 3;
        }
        request.Hdr.Status = USBD_STATUS_SUCCESS;
        return STATUS_SUCCESS;
    }

    static const std::map<USHORT, const char*> kNames = {
        {URB_FUNCTION_CLASS_INTERFACE, "CLASS_INTERFACE"}, {URB_FUNCTION_CLASS_ENDPOINT, "CLASS_ENDPOINT"},
        {URB_FUNCTION_CLASS_DEVICE, "CLASS_DEVICE"},       {URB_FUNCTION_VENDOR_INTERFACE, "VENDOR_INTERFACE"},
        {URB_FUNCTION_VENDOR_ENDPOINT, "VENDOR_ENDPOINT"}, {URB_FUNCTION_VENDOR_DEVICE, "VENDOR_DEVICE"}};
    // `at` cannot miss, because Control routes only these six functions here.
    record.text = std::string(kNames.at(function)) + (in ? " in " : " out ") + "req " + Hex(request.Request, 2)
                  + " value " + Hex(request.Value, 4) + " index " + Hex(request.Index, 4) + " len "
                  + std::to_string(request.TransferBufferLength);

    // Class interface controls keep what was set and answer it back; what was
    // never set reads as zeros. The device command (0xF2) and every other
    // request are taken as they come.
    const std::uint32_t key = static_cast<std::uint32_t>(request.Request & 0x7F) << 24
                              | static_cast<std::uint32_t>(request.Value) << 8 | (request.Index & 0xFF);
    if (function == URB_FUNCTION_CLASS_INTERFACE) {
        // The buffer is zeroed first, so a shorter stored value leaves the rest zero.
        if (in) {
            const auto found = interfaceControls_.find(key);
            const ULONG count = found == interfaceControls_.end()
                                    ? 0
                                    : std::min<ULONG>(request.TransferBufferLength, static_cast<ULONG>(found->second.size()));
            if (request.TransferBufferLength != 0)
                std::memset(request.TransferBuffer, 0, request.TransferBufferLength);
            if (count != 0)
                std::memcpy(request.TransferBuffer, found->second.data(), count);
        } else if (!record.data.empty()) {
            interfaceControls_[key] = record.data;
        }
    }
    request.Hdr.Status = USBD_STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

NTSTATUS SimulatedDevice::PipeRequest(_URB_PIPE_REQUEST& request, RequestRecord& record, std::vector<Answer>& answers)
{
    // Any of the three reset variants only clears a stall. Only the abort cancels the pipe's
    // transfers and forgets its schedule.
    const bool abort = request.Hdr.Function == URB_FUNCTION_ABORT_PIPE;
    auto pipe = pipes_.find(request.PipeHandle);
    record.text = abort ? "ABORT_PIPE" : "RESET_PIPE";
    if (pipe == pipes_.end()) {
        record.text += " (bad handle)";
        request.Hdr.Status = USBD_STATUS_INVALID_PIPE_HANDLE;
        return STATUS_INVALID_PARAMETER;
    }
    record.index = pipe->second->shape.address;
    record.text += " " + Hex(pipe->second->shape.address, 2);
    if (abort) {
        for (auto transfer = transfers_.begin(); transfer != transfers_.end();) {
            auto next = std::next(transfer);
            if (transfer->pipe == request.PipeHandle)
                CompleteLocked(transfer, USBD_STATUS_CANCELED, STATUS_CANCELLED, answers);
            transfer = next;
        }
        pipe->second->scheduled = false;
    } else if (pipe->second->endpoint != nullptr) {
        pipe->second->endpoint->stalled = false;
    }
    request.Hdr.Status = USBD_STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

// --- Transfers ------------------------------------------------------------------------

NTSTATUS SimulatedDevice::QueueTransfer(PURB urb, const Completion& done, TransferRecord& record)
{
    // Bulk and interrupt transfers are queued with no frame and move their data in SendUnit.
    // Isochronous packets are placed on (micro-)frames here.
    const bool isochronous = urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER;
    const USBD_PIPE_HANDLE handle = isochronous ? urb->UrbIsochronousTransfer.PipeHandle
                                                : urb->UrbBulkOrInterruptTransfer.PipeHandle;
    auto found = pipes_.find(handle);
    if (found == pipes_.end()) {
        urb->UrbHeader.Status = USBD_STATUS_INVALID_PIPE_HANDLE;
        return STATUS_INVALID_PARAMETER;
    }
    Pipe& pipe = *found->second;
    const UCHAR type = pipe.shape.attributes & USB_ENDPOINT_TYPE_MASK;
    record.endpoint = pipe.shape.address;
    record.length = isochronous ? urb->UrbIsochronousTransfer.TransferBufferLength
                                : urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    record.packets = isochronous ? urb->UrbIsochronousTransfer.NumberOfPackets : 0;
    record.asap = isochronous && (urb->UrbIsochronousTransfer.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0;
    record.startFrame = isochronous ? urb->UrbIsochronousTransfer.StartFrame : 0;
    auto invalid = [&] {
        urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    };
    // The URB function must match the pipe's transfer type.
    if (isochronous != (type == USB_ENDPOINT_TYPE_ISOCHRONOUS))
        return invalid();

    Transfer transfer;
    transfer.urb = urb;
    transfer.done = done;
    transfer.pipe = handle;
    transfer.isochronous = isochronous;
    transfer.in = USB_ENDPOINT_DIRECTION_IN(pipe.shape.address);
    // Equals the index of the log entry that SubmitUrb appends after this call returns.
    transfer.log = transferLog_.size();

    if (!isochronous) {
        const _URB_BULK_OR_INTERRUPT_TRANSFER& bulk = urb->UrbBulkOrInterruptTransfer;
        if (bulk.TransferBufferLength != 0 && bulk.TransferBuffer == nullptr)
            return invalid();
        transfers_.push_back(std::move(transfer));
        urb->UrbHeader.Status = USBD_STATUS_PENDING;
        return STATUS_PENDING;
    }

    _URB_ISOCH_TRANSFER& iso = urb->UrbIsochronousTransfer;
    const ULONG packets = iso.NumberOfPackets;
    // Between 1 and 1024 packets are accepted, and Hdr.Length must reach GET_ISO_URB_SIZE(packets)
    // less one packet descriptor.
    if (packets == 0 || packets > 1024 || iso.Hdr.Length < GET_ISO_URB_SIZE(packets) - sizeof(USBD_ISO_PACKET_DESCRIPTOR)
        || iso.TransferBuffer == nullptr)
        return invalid();
    const ULONG bytesPerFrame = pipe.endpoint != nullptr ? pipe.endpoint->bytesPerFrame : 0;
    for (ULONG j = 0; j < packets; ++j) {
        const USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[j];
        // For example, with 6 bytes per audio frame an OUT packet of 288 bytes passes and one of
        // 290 is refused. An IN packet's length is not checked here.
        if (packet.Offset > iso.TransferBufferLength)
            return invalid();
        if (!transfer.in) {
            // An OUT packet is whole frames of the stream and fits the endpoint.
            if (packet.Length > pipe.shape.maxPacketSize || packet.Offset + packet.Length > iso.TransferBufferLength
                || (bytesPerFrame != 0 && packet.Length % bytesPerFrame != 0))
                return invalid();
        }
    }

    // The packets' (micro-)frames: full speed one packet per frame; high
    // speed one per 2^(bInterval-1) micro-frames.
    const std::uint64_t now = CurrentUnitLocked();
    const std::uint64_t nowFrame = now / unitsPerFrame_;
    // At high speed the step between packets is 1, 2, 4 or 8 micro-frames for bInterval 1 to 4. At
    // full speed it is one frame.
    const std::uint32_t step = unitsPerFrame_ == 1 ? 1 : 1u << (std::clamp<UCHAR>(pipe.shape.interval, 1, 4) - 1);
    std::uint64_t firstUnit = 0;
    if ((iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0) {
        // An ASAP transfer continues after the pipe's last queued packet while that is still
        // ahead. Otherwise it starts at the next frame's first unit: at high speed, unit 818
        // (frame 102) gives 824.
        firstUnit = pipe.scheduled && pipe.nextUnit > now ? pipe.nextUnit : (nowFrame + 1) * unitsPerFrame_;
        // The frame the controller chose, written back as the bus driver does.
        iso.StartFrame = static_cast<ULONG>(firstUnit / unitsPerFrame_);
    } else {
        // Frame numbers wrap at 32 bits; the start frame is taken nearest the current one.
        const LONG ahead = static_cast<LONG>(iso.StartFrame - static_cast<ULONG>(nowFrame));
        // A start frame at or before the current one, or more than 1024 ahead, gets no packets. It
        // completes with BAD_START_FRAME at the next frame.
        if (ahead < 1 || ahead > 1024) {
            iso.Hdr.Status = USBD_STATUS_BAD_START_FRAME;
            transfer.forced = USBD_STATUS_BAD_START_FRAME;
            transfer.completeFrame = nowFrame + 1;
            transfers_.push_back(std::move(transfer));
            return STATUS_PENDING;
        }
        firstUnit = (nowFrame + static_cast<std::uint64_t>(ahead)) * unitsPerFrame_;
    }
    record.startFrame = static_cast<ULONG>(firstUnit / unitsPerFrame_);
    for (ULONG j = 0; j < packets; ++j)
        transfer.packetUnits.push_back(firstUnit + static_cast<std::uint64_t>(j) * step);
    const std::uint64_t lastUnit = transfer.packetUnits.back();
    // Completes in the frame after its last packet. At full speed, 8 packets from frame 103 end in
    // 110 and complete at 111.
    transfer.completeFrame = lastUnit / unitsPerFrame_ + 1;
    pipe.nextUnit = lastUnit + step;
    pipe.scheduled = true;
    iso.ErrorCount = 0;
    // One queued failure is used up here, and every packet of this transfer then fails in
    // SendUnit.
    if (pipe.endpoint != nullptr && pipe.endpoint->failCount > 0) {
        --pipe.endpoint->failCount;
        transfer.forced = pipe.endpoint->failStatus;
        transfer.forcedIrp = pipe.endpoint->failIrpStatus;
    }
    transfers_.push_back(std::move(transfer));
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    return STATUS_PENDING;
}

// Writes the outcome into the URB and the log, moves the completion into `answers` and erases the
// transfer. The iterator is invalid afterwards.
void SimulatedDevice::CompleteLocked(std::list<Transfer>::iterator transfer, USBD_STATUS status, NTSTATUS ntStatus,
                                     std::vector<Answer>& answers)
{
    transfer->urb->UrbHeader.Status = status;
    if (transfer->isochronous && !USBD_SUCCESS(status)) {
        _URB_ISOCH_TRANSFER& iso = transfer->urb->UrbIsochronousTransfer;
        // Packets already sent keep their results; the rest take the failure, and IN packets among
        // them get no bytes.
        for (ULONG j = static_cast<ULONG>(transfer->packetsSent); j < iso.NumberOfPackets; ++j) {
            iso.IsoPacket[j].Status = status;
            if (transfer->in)
                iso.IsoPacket[j].Length = 0;
        }
        iso.ErrorCount = iso.NumberOfPackets;
    }
    // A failed bulk or interrupt transfer reports no bytes moved.
    if (!transfer->isochronous && !USBD_SUCCESS(status))
        transfer->urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
    TransferRecord& logged = transferLog_[transfer->log];
    logged.completed = true;
    logged.completedFrame = FrameOfUnit(CurrentUnitLocked());
    logged.status = ntStatus;
    logged.usbdStatus = status;
    answers.push_back({transfer->urb, std::move(transfer->done), ntStatus});
    transfers_.erase(transfer);
}

// Callers call this with mutex_ released, so a completion routine may submit again.
void SimulatedDevice::DeliverAtDispatch(std::vector<Answer>& answers)
{
    if (answers.empty())
        return;
    AtDispatch([&] {
        for (Answer& answer : answers) {
            if (answer.done)
                answer.done(answer.urb, answer.status);
        }
    });
    answers.clear();
}

void SimulatedDevice::Tick()
{
    // The tick that fired is spent. A completion below may arm the next one
    // (a client that sends a transfer again from its completion routine);
    // that one must stay the only one pending and stay known, or every such
    // frame would leave one more tick running and the destructor could not
    // cancel it.
    {
        std::lock_guard lock(mutex_);
        // Cleared first, so a completion below that submits again can arm the next tick.
        tick_ = 0;
    }
    // Each (micro-)frame up to now in turn: a late timer catches up rather
    // than skipping packets.
    for (;;) {
        std::vector<Answer> answers;
        std::uint64_t unit = 0;
        {
            std::lock_guard lock(mutex_);
            // Stops once caught up with the clock or when nothing is queued. ArmTickLocked then
            // arms a new tick or does nothing.
            if (processed_ + 1 > CurrentUnitLocked() || transfers_.empty()) {
                inTick_ = false;
                ArmTickLocked();
                return;
            }
            inTick_ = true;
            unit = ++processed_;
            // Completions are due only at a frame's first unit, before that unit's packets are
            // sent.
            if (unit % unitsPerFrame_ == 0) {
                // The frame begins: what ended in the frame before completes,
                // unless completions are running late.
                const std::uint64_t frame = unit / unitsPerFrame_;
                for (auto transfer = transfers_.begin(); transfer != transfers_.end();) {
                    auto next = std::next(transfer);
                    // completionDelay_ holds completions back by that many frames.
                    if (transfer->completeFrame != 0 && transfer->completeFrame + completionDelay_ <= frame) {
                        USBD_STATUS status = transfer->forced;
                        if (USBD_SUCCESS(status) && transfer->isochronous) {
                            const _URB_ISOCH_TRANSFER& iso = transfer->urb->UrbIsochronousTransfer;
                            // An isochronous transfer whose every packet failed completes as
                            // failed even without a forced status.
                            if (iso.ErrorCount == iso.NumberOfPackets)
                                status = USBD_STATUS_ISOCH_REQUEST_FAILED;
                        }
                        const NTSTATUS irpStatus = transfer->forcedIrp != 0 ? transfer->forcedIrp : NtStatusFor(status);
                        CompleteLocked(transfer, status, irpStatus, answers);
                    }
                    transfer = next;
                }
            }
        }
        // Completions run outside the lock. The lock is taken again to send this unit's packets.
        DeliverAtDispatch(answers);
        std::lock_guard lock(mutex_);
        SendUnit(unit);
    }
}

// Called with mutex_ held. Moves the data of every transfer due in this unit and records it on its
// endpoint.
void SimulatedDevice::SendUnit(std::uint64_t unit)
{
    const ULONG frame = FrameOfUnit(unit);
    const bool frameStart = unit % unitsPerFrame_ == 0;
    for (Transfer& transfer : transfers_) {
        auto found = pipes_.find(transfer.pipe);
        if (found == pipes_.end())
            continue;
        Pipe& pipe = *found->second;
        Endpoint* endpoint = pipe.endpoint;
        if (endpoint == nullptr)
            continue;

        if (!transfer.isochronous) {
            // Bulk and interrupt data moves at a frame boundary and the
            // transfer completes with the next frame.
            if (!frameStart || transfer.completeFrame != 0)
                continue;
            _URB_BULK_OR_INTERRUPT_TRANSFER& bulk = transfer.urb->UrbBulkOrInterruptTransfer;
            // A stalled endpoint fails the transfer at the next frame without moving data.
            if (endpoint->stalled) {
                transfer.forced = USBD_STATUS_STALL_PID;
                transfer.completeFrame = unit / unitsPerFrame_ + 1;
                continue;
            }
            if (endpoint->failCount > 0) {
                --endpoint->failCount;
                transfer.forced = endpoint->failStatus;
                transfer.forcedIrp = endpoint->failIrpStatus;
                transfer.completeFrame = unit / unitsPerFrame_ + 1;
                continue;
            }
            auto* data = static_cast<UCHAR*>(bulk.TransferBuffer);
            if (!transfer.in) {
                endpoint->recordedBytes.insert(endpoint->recordedBytes.end(), data, data + bulk.TransferBufferLength);
                endpoint->recordedPackets.push_back({frame, 0, bulk.TransferBufferLength});
            } else {
                // An IN transfer with nothing pending stays queued for a later frame. InjectBulkIn
                // arms the clock for it.
                if (endpoint->pendingIn.empty())
                    continue;
                // Takes at most the buffer's length; whatever is left stays for the next transfer.
                const ULONG count = std::min<ULONG>(bulk.TransferBufferLength, static_cast<ULONG>(endpoint->pendingIn.size()));
                for (ULONG i = 0; i < count; ++i) {
                    data[i] = endpoint->pendingIn.front();
                    endpoint->pendingIn.pop_front();
                }
                bulk.TransferBufferLength = count;
                endpoint->recordedBytes.insert(endpoint->recordedBytes.end(), data, data + count);
                endpoint->recordedPackets.push_back({frame, 0, count});
            }
            transfer.completeFrame = unit / unitsPerFrame_ + 1;
            continue;
        }

        _URB_ISOCH_TRANSFER& iso = transfer.urb->UrbIsochronousTransfer;
        while (transfer.packetsSent < transfer.packetUnits.size() && transfer.packetUnits[transfer.packetsSent] == unit) {
            const std::size_t j = transfer.packetsSent++;
            USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[j];
            const UCHAR microframe = static_cast<UCHAR>(unit % unitsPerFrame_);
            // A stall turns into the transfer's forced status, so its completion reports the stall
            // as well.
            if (endpoint->stalled || !USBD_SUCCESS(transfer.forced)) {
                packet.Status = endpoint->stalled ? USBD_STATUS_STALL_PID : transfer.forced;
                if (transfer.in)
                    packet.Length = 0;
                ++iso.ErrorCount;
                if (endpoint->stalled)
                    transfer.forced = USBD_STATUS_STALL_PID;
                continue;
            }
            auto* buffer = static_cast<UCHAR*>(iso.TransferBuffer) + packet.Offset;
            if (!transfer.in) {
                // The bytes leave the client's buffer now, in this (micro-)frame.
                std::vector<UCHAR> fetched(packet.Length);
                FetchPacket(buffer, packet.Length, fetched.data());
                endpoint->recordedBytes.insert(endpoint->recordedBytes.end(), fetched.begin(), fetched.end());
                endpoint->recordedPackets.push_back({frame, microframe, packet.Length});
                packet.Status = USBD_STATUS_SUCCESS;
                continue;
            }
            // IN: the room of this packet reaches to the next packet's offset.
            ULONG room = j + 1 < iso.NumberOfPackets ? iso.IsoPacket[j + 1].Offset - packet.Offset
                                                      : iso.TransferBufferLength - packet.Offset;
            room = std::min<ULONG>(room, pipe.shape.maxPacketSize);
            // Each queued fault takes one packet, which then carries no bytes. Only a failing
            // fault counts as an error.
            if (!endpoint->damage.empty()) {
                const USBD_STATUS fault = endpoint->damage.front();
                endpoint->damage.pop_front();
                packet.Length = 0;
                packet.Status = fault;
                if (!USBD_SUCCESS(fault))
                    ++iso.ErrorCount;
                endpoint->recordedPackets.push_back({frame, microframe, 0});
                continue;
            }
            ULONG bytes = 0;
            if (endpoint->feedbackFor != 0) {
                ULONG rate = feedbackRate_;
                // feedbackRate_ 0xFFFFFFFF makes the report follow the paired OUT endpoint's
                // current rate, or its first listed rate.
                if (rate == 0xFFFFFFFF) {
                    rate = 0;
                    for (auto& e : endpoints_)
                        if (e->address == endpoint->feedbackFor)
                            rate = e->samplingFrequency != 0 ? e->samplingFrequency : (e->rates.empty() ? 0 : e->rates[0]);
                }
                // A rate of 0 gives a zero-length packet.
                if (rate != 0) {
                    // Full speed: samples per frame in 10.14 (3 bytes); high
                    // speed: samples per micro-frame in 16.16 (4 bytes).
                    const std::uint64_t value = unitsPerFrame_ == 1 ? (static_cast<std::uint64_t>(rate) << 14) / 1000
                                                                    : (static_cast<std::uint64_t>(rate) << 16) / 8000;
                    bytes = std::min<ULONG>(room, unitsPerFrame_ == 1 ? 3 : 4);
                    for (ULONG b = 0; b < bytes; ++b)
                        buffer[b] = static_cast<UCHAR>(value >> (8 * b));
                }
            } else if (endpoint->bytesPerFrame != 0) {
                // Frames this packet carries: the millisecond's share, built
                // up in thousandths of a frame so that 44.1 kHz gives 44 nine
                // times and 45 once.
                const ULONG rate = endpoint->samplingFrequency != 0 ? endpoint->samplingFrequency
                                                                    : (endpoint->rates.empty() ? 0 : endpoint->rates[0]);
                // For example, 48000 at +100 ppm gives 48000 × 1000100 / 1000000 = 48004.
                const std::int64_t adjusted = static_cast<std::int64_t>(rate) * (1000000 + endpoint->ppm) / 1000000;
                const ULONG packetsPerMs =
                    unitsPerFrame_ == 1 ? 1 : 8u >> (std::clamp<UCHAR>(pipe.shape.interval, 1, 4) - 1);
                // In 1 / (1000 x packets per ms) frames, so nothing is lost to rounding.
                endpoint->inputAccumulator += static_cast<ULONG>(adjusted);
                // At full speed the divisor is 1000: 44100 per frame gives 44 frames with 100
                // carried, so the tenth frame gets 45. At high speed with bInterval 1 the divisor
                // is 8000, and 48000 gives 6 frames per micro-frame.
                ULONG frames = endpoint->inputAccumulator / (1000 * packetsPerMs);
                endpoint->inputAccumulator %= 1000 * packetsPerMs;
                // Frames beyond the packet's room are dropped, not carried to the next packet.
                frames = std::min<ULONG>(frames, room / endpoint->bytesPerFrame);
                bytes = frames * endpoint->bytesPerFrame;
                for (ULONG b = 0; b < bytes; ++b) {
                    // When no input is injected, or it runs out, the packet is filled with zeros.
                    if (endpoint->pendingIn.empty()) {
                        buffer[b] = 0;
                    } else {
                        buffer[b] = endpoint->pendingIn.front();
                        endpoint->pendingIn.pop_front();
                    }
                }
            }
            packet.Length = bytes;
            packet.Status = USBD_STATUS_SUCCESS;
            endpoint->recordedBytes.insert(endpoint->recordedBytes.end(), buffer, buffer + bytes);
            endpoint->recordedPackets.push_back({frame, microframe, bytes});
        }
    }
}

// Returns false when the URB is neither held nor queued. `taken` runs after the lock is released
// and before any completion is delivered.
bool SimulatedDevice::CancelUrb(PURB urb, const std::function<void()>& taken)
{
    std::vector<Answer> answers;
    bool found = true;
    {
        std::lock_guard lock(mutex_);
        auto held = std::find_if(held_.begin(), held_.end(), [urb](const auto& h) { return h.first == urb; });
        if (held != held_.end()) {
            urb->UrbHeader.Status = USBD_STATUS_CANCELED;
            answers.push_back({urb, std::move(held->second), STATUS_CANCELLED});
            held_.erase(held);
        } else {
            auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [urb](const Transfer& t) { return t.urb == urb; });
            if (transfer == transfers_.end()) {
                found = false;
            } else if (cancelsLater_) {
                transfer->forced = USBD_STATUS_CANCELED;
                transfer->completeFrame = CurrentUnitLocked() / unitsPerFrame_ + 1;
                transfer->packetUnits.clear();
            } else {
                CompleteLocked(transfer, USBD_STATUS_CANCELED, STATUS_CANCELLED, answers);
            }
        }
    }
    if (taken)
        taken();
    DeliverAtDispatch(answers);
    return found;
}

// --- Bus interface -------------------------------------------------------------------

struct BusInterfaceCalls {
    // Static functions with a context argument, for the bus interface's function table; the
    // context is the SimulatedDevice.
    static void Reference(PVOID context);
    static void Dereference(PVOID context);
    static void GetVersion(PVOID, PUSBD_VERSION_INFORMATION version, PULONG capabilities)
    {
        if (version != nullptr) {
            version->USBDI_Version = USBDI_VERSION;
            // USB 2.0 support is reported at either speed, with no capabilities.
            version->Supported_USB_Version = 0x0200;
        }
        if (capabilities != nullptr)
            *capabilities = 0;
    }
    static NTSTATUS QueryBusTime(PVOID context, PULONG frame)
    {
        if (frame == nullptr)
            return STATUS_INVALID_PARAMETER;
        *frame = static_cast<SimulatedDevice*>(context)->CurrentFrame();
        return STATUS_SUCCESS;
    }
    // Both calls report STATUS_NOT_SUPPORTED.
    static NTSTATUS SubmitIsoOutUrb(PVOID, PURB) { return STATUS_NOT_SUPPORTED; }
    static NTSTATUS QueryBusInformation(PVOID, ULONG, PVOID, PULONG, PULONG) { return STATUS_NOT_SUPPORTED; }
    static BOOLEAN IsDeviceHighSpeed(PVOID context)
    {
        return static_cast<SimulatedDevice*>(context)->IsHighSpeed() ? 1 : 0;
    }
};

NTSTATUS SimulatedDevice::QueryBusInterface(PVOID busInterface, USHORT size, USHORT version)
{
    const std::size_t needed = version == USB_BUSIF_USBDI_VERSION_0 ? sizeof(USB_BUS_INTERFACE_USBDI_V0)
                                                                     : sizeof(USB_BUS_INTERFACE_USBDI_V1);
    // Versions 0 and 1 are answered, and `size` must cover that version's structure.
    if (busInterface == nullptr || version > USB_BUSIF_USBDI_VERSION_1 || size < needed)
        return STATUS_NOT_SUPPORTED;
    // Written through the version 1 layout; a version 0 caller gets only the fields up to
    // IsDeviceHighSpeed.
    auto* out = static_cast<USB_BUS_INTERFACE_USBDI_V1*>(busInterface);
    out->Size = static_cast<USHORT>(needed);
    out->Version = version;
    out->BusContext = this;
    out->InterfaceReference = &BusInterfaceCalls::Reference;
    out->InterfaceDereference = &BusInterfaceCalls::Dereference;
    out->GetUSBDIVersion = &BusInterfaceCalls::GetVersion;
    out->QueryBusTime = &BusInterfaceCalls::QueryBusTime;
    out->SubmitIsoOutUrb = &BusInterfaceCalls::SubmitIsoOutUrb;
    out->QueryBusInformation = &BusInterfaceCalls::QueryBusInformation;
    if (version == USB_BUSIF_USBDI_VERSION_1)
        out->IsDeviceHighSpeed = &BusInterfaceCalls::IsDeviceHighSpeed;
    // The interface comes with one reference taken, which the caller releases through
    // InterfaceDereference.
    out->InterfaceReference(this);
    return STATUS_SUCCESS;
}

LONG SimulatedDevice::BusInterfaceReferences() const
{
    std::lock_guard lock(mutex_);
    return busReferences_;
}

// --- Records ------------------------------------------------------------------------

std::vector<RequestRecord> SimulatedDevice::Requests() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock.
    return requests_;
}

std::vector<std::string> SimulatedDevice::RequestTexts(const std::vector<USHORT>& functions) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const RequestRecord& record : requests_) {
        // An empty filter returns every text. IOCTL records carry kNoUrb as their function.
        if (functions.empty() || std::find(functions.begin(), functions.end(), record.function) != functions.end())
            texts.push_back(record.text);
    }
    return texts;
}

void SimulatedDevice::ClearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::vector<TransferRecord> SimulatedDevice::Transfers() const
{
    std::lock_guard lock(mutex_);
    return transferLog_;
}

StreamRecord SimulatedDevice::Stream(UCHAR endpointAddress) const
{
    std::lock_guard lock(mutex_);
    StreamRecord record;
    for (const auto& e : endpoints_)
        if (e->address == endpointAddress) {
            // The blocks are copied into vectors. An unknown address gives an empty record.
            record.bytes.assign(e->recordedBytes.begin(), e->recordedBytes.end());
            record.packets.assign(e->recordedPackets.begin(), e->recordedPackets.end());
            break;
        }
    return record;
}

UCHAR SimulatedDevice::SelectedConfiguration() const
{
    std::lock_guard lock(mutex_);
    // bConfigurationValue of the selected configuration, or 0 while unconfigured.
    return configurationIndex_ < 0 ? 0 : description_.configurations[configurationIndex_][5];
}

int SimulatedDevice::AlternateSetting(UCHAR interfaceNumber) const
{
    std::lock_guard lock(mutex_);
    const auto found = alternateSettings_.find(interfaceNumber);
    // -1 for an interface with no alternate setting selected in the current configuration.
    return found == alternateSettings_.end() ? -1 : found->second;
}

ULONG SimulatedDevice::SamplingFrequency(UCHAR endpointAddress) const
{
    std::lock_guard lock(mutex_);
    for (const auto& e : endpoints_)
        if (e->address == endpointAddress)
            return e->samplingFrequency;
    return 0;
}

std::size_t SimulatedDevice::PendingTransfers() const
{
    std::lock_guard lock(mutex_);
    // Held control requests count as pending too.
    return transfers_.size() + held_.size();
}

// --- Knobs ----------------------------------------------------------------------------

namespace {

// The return type follows the container's const-ness, so one template serves const and non-const
// callers.
template <typename Endpoints>
auto FindEndpoint(Endpoints& endpoints, UCHAR address) -> decltype(endpoints.front().get())
{
    for (auto& e : endpoints)
        if (e->address == address)
            return e.get();
    return nullptr;
}

// The knobs that set one field set it under the device's lock, as the frames
// read it under that lock.
template <typename Field>
void SetLocked(std::mutex& mutex, Field& field, Field value)
{
    std::lock_guard lock(mutex);
    field = value;
}

} // namespace

void SimulatedDevice::InjectInput(UCHAR endpointAddress, const Bytes& bytes)
{
    std::lock_guard lock(mutex_);
    // The same queue feeds isochronous and bulk IN packets. An unknown address is ignored.
    if (auto* e = FindEndpoint(endpoints_, endpointAddress))
        e->pendingIn.insert(e->pendingIn.end(), bytes.begin(), bytes.end());
}

void SimulatedDevice::SetInputRateOffset(UCHAR endpointAddress, LONG ppm)
{
    std::lock_guard lock(mutex_);
    if (auto* e = FindEndpoint(endpoints_, endpointAddress))
        e->ppm = ppm;
}

void SimulatedDevice::InjectBulkIn(UCHAR endpointAddress, const Bytes& bytes)
{
    std::lock_guard lock(mutex_);
    if (auto* e = FindEndpoint(endpoints_, endpointAddress))
        e->pendingIn.insert(e->pendingIn.end(), bytes.begin(), bytes.end());
    // A bulk IN transfer waiting for data gets a tick to serve it.
    ArmTickLocked();
}

void SimulatedDevice::SetFeedbackRate(ULONG framesPerSecond)
{
    // The rate a feedback endpoint reports, in samples per second. 0xFFFFFFFF makes it follow the
    // OUT endpoint.
    SetLocked(mutex_, feedbackRate_, framesPerSecond);
}

void SimulatedDevice::StallEndpoint(UCHAR endpointAddress)
{
    std::lock_guard lock(mutex_);
    if (auto* e = FindEndpoint(endpoints_, endpointAddress))
        e->stalled = true;
}

void SimulatedDevice::FailTransfers(UCHAR endpointAddress, ULONG count, USBD_STATUS status, NTSTATUS irpStatus)
{
    std::lock_guard lock(mutex_);
    if (auto* e = FindEndpoint(endpoints_, endpointAddress)) {
        // Replaces any earlier count, status and IRP status for this endpoint.
        e->failCount = count;
        e->failStatus = status;
        e->failIrpStatus = irpStatus;
    }
}

void SimulatedDevice::DamageInputPackets(UCHAR endpointAddress, ULONG count, USBD_STATUS status)
{
    std::lock_guard lock(mutex_);
    // Appends to faults not yet used.
    if (auto* e = FindEndpoint(endpoints_, endpointAddress))
        e->damage.insert(e->damage.end(), count, status);
}

void SimulatedDevice::BeforeControlRequest(USHORT function, ULONG nth, std::function<void()> action)
{
    std::lock_guard lock(mutex_);
    // Replaces any earlier hook. `nth` counts matching submissions from now.
    requestAction_ = {function, nth, std::move(action)};
}

void SimulatedDevice::FailControlRequests(USHORT function, ULONG count, USBD_STATUS status)
{
    std::lock_guard lock(mutex_);
    // Replaces any fault set earlier for this function.
    controlFaults_[function] = {count, status};
}

void SimulatedDevice::GrowConfigurationOnFullRead(USHORT extra, ULONG reads)
{
    std::lock_guard lock(mutex_);
    // With `reads` set to kEveryRead, the growth applies to every full read.
    configurationGrowth_ = extra;
    growingReads_ = reads;
}

void SimulatedDevice::SetCompletionDelay(ULONG frames)
{
    SetLocked(mutex_, completionDelay_, frames);
}

void SimulatedDevice::CompleteTransfersInline(ULONG count)
{
    SetLocked(mutex_, inlineCompletions_, count);
}

void SimulatedDevice::HoldControlRequests(bool hold)
{
    SetLocked(mutex_, holdControl_, hold);
}

void SimulatedDevice::ReleaseHeldRequests()
{
    // The held requests are swapped out and holding is switched off under the lock. Each is then
    // submitted again in order, outside the lock, and answered through its own completion.
    std::list<std::pair<PURB, Completion>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
        holdControl_ = false;
    }
    for (auto& [urb, done] : held)
        SubmitUrb(urb, std::move(done));
}

void SimulatedDevice::CompleteCancelsAtNextFrame(bool later)
{
    SetLocked(mutex_, cancelsLater_, later);
}

void SimulatedDevice::FailTopologyAddress(bool fail)
{
    SetLocked(mutex_, failTopology_, fail);
}

void SimulatedDevice::SurpriseRemove()
{
    std::lock_guard lock(mutex_);
    if (removed_)
        return;
    // Set at once, so every later submission fails with DEVICE_GONE right away and no tick is
    // armed again.
    removed_ = true;
    if (tick_ != 0 && platform::CancelDue(tick_))
        --runningActions_;
    tick_ = 0;
    // The controller finds the port empty and fails what it holds, on its
    // own time rather than inside the caller's call.
    ++runningActions_;
    // Every queued transfer and held request is failed with DEVICE_GONE from the clock's thread.
    // Completions are delivered after the lock is released.
    removal_ = platform::ScheduleAt(platform::Now(), [this] {
        std::vector<Answer> answers;
        {
            std::lock_guard lock(mutex_);
            removal_ = 0;
            while (!transfers_.empty())
                CompleteLocked(transfers_.begin(), USBD_STATUS_DEVICE_GONE, STATUS_DEVICE_NOT_CONNECTED, answers);
            for (auto& [urb, done] : held_) {
                urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
                answers.push_back({urb, std::move(done), STATUS_DEVICE_NOT_CONNECTED});
            }
            held_.clear();
        }
        DeliverAtDispatch(answers);
        --runningActions_;
    });
}

bool SimulatedDevice::IsRemoved() const
{
    std::lock_guard lock(mutex_);
    return removed_;
}

void BusInterfaceCalls::Reference(PVOID context)
{
    // Counts one more reference, under the device's lock.
    static_cast<SimulatedDevice*>(context)->AdjustBusReferences(1);
}

void BusInterfaceCalls::Dereference(PVOID context)
{
    // Counts one reference fewer.
    static_cast<SimulatedDevice*>(context)->AdjustBusReferences(-1);
}

void SimulatedDevice::AdjustBusReferences(LONG delta)
{
    std::lock_guard lock(mutex_);
    // The sum read by BusInterfaceReferences.
    busReferences_ += delta;
}

} // namespace velmora::usbdevice

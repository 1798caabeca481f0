// The streaming class's pin level: pins made by a client on an open filter,
// their state changes and data formats, the queue of stream frames with its
// stream pointers, processing, reference clocks, and the class's answers to
// KSPROPSETID_Pin (ranges and data intersection).
#include "KernelFatal.h"
#include "KernelObjects.h"
#include "KsObjects.h"
#include "KsRequest.h"
#include "KsTestControl.h"
#include "UserRanges.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>

using velmora::kernel::KernelFatal;

namespace velmora::kernel::ks {

namespace {

// One submitted stream header in a pin's queue, with the completion it ends with. `status` starts
// as success and is what `done` receives. `clones` counts clone pointers now on the frame, and
// leadingLeft is set once the leading edge has moved past it. A frame is finished only when
// leadingLeft is true and `clones` is zero.
struct Frame {
    PKSSTREAM_HEADER header;
    std::function<void(NTSTATUS)> done;
    NTSTATUS status = STATUS_SUCCESS;
    int clones = 0;
    bool leadingLeft = false;
};

// The class's record behind a KSSTREAM_POINTER. `sp` comes first, so the address handed to drivers
// is the record's own address, and PointerOf turns it back with a cast. `leading` is true only for
// the pin's single leading edge, which holds no count on its frame.
struct Pointer {
    KSSTREAM_POINTER sp{};
    PinNode* pin = nullptr;
    Frame* frame = nullptr;
    bool locked = false;
    bool leading = false;
};

const KSPIN_DESCRIPTOR_EX* PinDescriptorAt(const KSFILTER_DESCRIPTOR* descriptor, ULONG id)
{
    if (descriptor == nullptr || id >= descriptor->PinDescriptorsCount)
        return nullptr;
    // Descriptors are stepped by PinDescriptorSize so a driver's larger descriptor records can
    // carry data after each KSPIN_DESCRIPTOR_EX; zero means the plain size. For example, a stride
    // of 200 puts id 2 at byte 400. An id at or past the count, or a null descriptor, gives null.
    const ULONG stride = descriptor->PinDescriptorSize != 0 ? descriptor->PinDescriptorSize : sizeof(KSPIN_DESCRIPTOR_EX);
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<const char*>(descriptor->PinDescriptors) +
                                                        static_cast<size_t>(stride) * id);
}

bool GuidMatches(const GUID& range, const GUID& format)
{
    // A wildcard on either side matches any GUID.
    return range == KSDATAFORMAT_TYPE_WILDCARD || format == KSDATAFORMAT_TYPE_WILDCARD || range == format;
}

bool RangeMatches(const KSDATARANGE& range, const KSDATAFORMAT& format)
{
    // Only the three GUIDs are compared; sizes and any format-specific fields of the range are not
    // looked at.
    return GuidMatches(range.MajorFormat, format.MajorFormat) && GuidMatches(range.SubFormat, format.SubFormat) &&
           GuidMatches(range.Specifier, format.Specifier);
}

// The system's reference clock as a pin sees it: interrupt time in 100 ns.
class SystemClock final : public IKsReferenceClock {
public:
    // The count starts at one for the caller who got the clock, and the Release that takes it to
    // zero deletes the object.
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    LONGLONG GetTime() override { return static_cast<LONGLONG>(KeQueryInterruptTime()); }
    LONGLONG GetPhysicalTime() override { return GetTime(); }
    // The correlated system time is the same interrupt-time reading, so both values are always
    // equal.
    LONGLONG GetCorrelatedTime(LONGLONG* SystemTime) override
    {
        *SystemTime = GetTime();
        return *SystemTime;
    }
    LONGLONG GetCorrelatedPhysicalTime(LONGLONG* SystemTime) override { return GetCorrelatedTime(SystemTime); }

private:
    std::atomic<ULONG> references_{1};
};

} // namespace

class PinFile;

// The class's record behind a KSPIN. The pin sits inside it, and PinNodeOf gets back the node by
// subtracting the pin's offset. `frames` holds frames in submit order; `leading` is the one
// leading edge; `clones` holds the driver's clone pointers in the order they were made.
struct PinNode {
    KSPIN pin{};
    FilterNode* filter = nullptr;
    PinFile* file = nullptr;
    ObjectBag bag;
    std::mutex lock; // the frame queue and the stream pointers
    std::deque<Frame*> frames;
    Pointer leading;
    std::vector<Pointer*> clones;
    // Processing: one Process at a time; a request while it runs makes it run again.
    bool processing = false;
    bool again = false;
    bool queued = false;
    // The work item is allocated once per pin, in Create, and freed in Destroy.
    PIO_WORKITEM worker = nullptr;
    // `idle` is cleared whenever processing starts or is queued, and set when RunProcess gives up;
    // Destroy waits on it.
    KEVENT idle;
};

namespace {

// Resets the pointer's view to the whole of its current frame. An input pin sees DataUsed bytes to
// read, an output pin FrameExtent bytes to fill, and the other direction stays empty; an input
// frame with DataUsed 512 gives OffsetIn {data, 512, 512}. With no frame the header is null and
// both views are empty.
void SetOffsets(Pointer& pointer)
{
    KSSTREAM_POINTER& sp = pointer.sp;
    sp.OffsetIn = {};
    sp.OffsetOut = {};
    if (pointer.frame == nullptr) {
        sp.StreamHeader = nullptr;
        return;
    }
    PKSSTREAM_HEADER header = pointer.frame->header;
    sp.StreamHeader = header;
    auto* data = static_cast<PUCHAR>(header->Data);
    if (pointer.pin->pin.DataFlow == KSPIN_DATAFLOW_IN)
        sp.OffsetIn = {data, header->DataUsed, header->DataUsed};
    else
        sp.OffsetOut = {data, header->FrameExtent, header->FrameExtent};
}

Frame* NextFrame(PinNode* pin, Frame* frame)
{
    // The search is linear. The result is null when the frame is last or no longer queued.
    const auto it = std::find(pin->frames.begin(), pin->frames.end(), frame);
    return it == pin->frames.end() || it + 1 == pin->frames.end() ? nullptr : *(it + 1);
}

// Frames the leading edge has left and no clone holds, taken off the queue
// under the pin's lock and completed after it.
std::vector<Frame*> TakeFinished(PinNode* pin)
{
    std::vector<Frame*> finished;
    // Frames are taken from anywhere in the queue, so a later frame can complete while an earlier
    // one is still held by a clone.
    for (auto it = pin->frames.begin(); it != pin->frames.end();) {
        if ((*it)->leadingLeft && (*it)->clones == 0) {
            finished.push_back(*it);
            it = pin->frames.erase(it);
        } else {
            ++it;
        }
    }
    return finished;
}

void Complete(const std::vector<Frame*>& frames)
{
    // Each completion is moved out and its frame deleted before the call, so a completion that
    // submits again never meets the old record. Callers run this only after releasing the pin's
    // lock.
    for (Frame* frame : frames) {
        auto done = std::move(frame->done);
        const NTSTATUS status = frame->status;
        delete frame;
        if (done)
            done(status);
    }
}

// Moves a pointer off its frame to the next one (null: none yet).
void MoveOn(Pointer& pointer)
{
    Frame* frame = pointer.frame;
    if (frame == nullptr)
        return;
    Frame* next = NextFrame(pointer.pin, frame);
    // The leading edge marks the frame left. A clone gives up its count on the old frame and takes
    // one on the next frame.
    if (pointer.leading)
        frame->leadingLeft = true;
    else
        --frame->clones;
    if (next != nullptr && !pointer.leading)
        ++next->clones;
    pointer.frame = next;
    // Running off the end unlocks the pointer. The leading edge then waits there until Submit
    // places it on the next frame; a clone stays off the queue.
    if (next == nullptr)
        pointer.locked = false;
    SetOffsets(pointer);
}

Pointer* PointerOf(PKSSTREAM_POINTER sp)
{
    return reinterpret_cast<Pointer*>(sp);
}

bool MayProcess(const PinNode* pin)
{
    // Pins flagged Run-only process in Run alone. Other pins process in Pause or Run, which relies
    // on KSSTATE's order Stop < Acquire < Pause < Run.
    const ULONG flags = pin->pin.Descriptor->Flags;
    if ((flags & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) != 0)
        return pin->pin.DeviceState == KSSTATE_RUN;
    return pin->pin.DeviceState >= KSSTATE_PAUSE;
}

void RunProcess(PinNode* pin)
{
    const KSPIN_DISPATCH* dispatch = pin->pin.Descriptor->Dispatch;
    // `again` is cleared under the lock before each Process call, so a KsPinAttemptProcessing
    // during Process sets it again and forces another round. Process runs without the pin's lock,
    // so it may call the stream pointer functions, which take it.
    for (;;) {
        {
            std::lock_guard guard(pin->lock);
            if (!pin->again || !MayProcess(pin) || dispatch == nullptr || dispatch->Process == nullptr) {
                // The flags are cleared and idle is set under the same lock that Destroy and
                // KsPinAttemptProcessing test, so none of them sees a half-finished state.
                pin->processing = false;
                pin->again = false;
                KeSetEvent(&pin->idle, IO_NO_INCREMENT, FALSE);
                return;
            }
            pin->again = false;
        }
        KIRQL irql = KeGetCurrentIrql();
        // The level is raised only when the pin asks for DISPATCH_LEVEL processing and the caller
        // is below it. KeRaiseIrql overwrites `irql` with the level to go back to.
        const bool raise = (pin->pin.Descriptor->Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0 &&
                           irql < DISPATCH_LEVEL;
        if (raise)
            KeRaiseIrql(DISPATCH_LEVEL, &irql);
        dispatch->Process(&pin->pin);
        if (raise)
            KeLowerIrql(irql);
    }
}

void ProcessFromWorker(PDEVICE_OBJECT, PVOID context)
{
    auto* pin = static_cast<PinNode*>(context);
    {
        std::lock_guard guard(pin->lock);
        pin->queued = false;
        // A worker that finds Process already running only clears `queued`; the running loop sees
        // `again` and calls Process once more.
        if (pin->processing)
            return; // the running Process goes round again
        pin->processing = true;
    }
    RunProcess(pin);
}

} // namespace

// The object behind a client's handle on a pin.
class PinFile final : public platform::DeviceFile {
public:
    // The pin's file object shares the filter's device object, so its work item and requests
    // target the same functional device. filterFile_ is held for as long as this object exists.
    PinFile(platform::Ref<platform::DeviceFile> filterFile, FilterNode* filter, PFILE_OBJECT filterObject)
        : filterFile_(std::move(filterFile)), filter_(filter)
    {
        file_.Type = 5;
        file_.Size = sizeof(FILE_OBJECT);
        file_.DeviceObject = filterObject->DeviceObject;
    }
    ~PinFile() override { Close(); }

    // The request is checked in order. The pin id must exist, the open pins of that id must number
    // fewer than InstancesPossible, and the format must match one of the pin's ranges. For
    // example, with InstancesPossible 1 and one pin of that id already open, the result is
    // STATUS_INSUFFICIENT_RESOURCES. The first matching range is what SetDataFormat receives.
    NTSTATUS Create(const KSPIN_CONNECT& connect, const KSDATAFORMAT* format, ULONG formatSize)
    {
        const KSFILTER_DESCRIPTOR* descriptor = filter_->filter.Descriptor;
        const KSPIN_DESCRIPTOR_EX* pinDescriptor = PinDescriptorAt(descriptor, connect.PinId);
        if (pinDescriptor == nullptr)
            return STATUS_INVALID_PARAMETER;
        ULONG instances = 0;
        for (PinNode* other : filter_->pins)
            instances += other->pin.Id == connect.PinId ? 1 : 0;
        if (instances >= pinDescriptor->InstancesPossible)
            return STATUS_INSUFFICIENT_RESOURCES;
        const KSDATARANGE* range = nullptr;
        for (ULONG i = 0; i < pinDescriptor->PinDescriptor.DataRangesCount && range == nullptr; ++i)
            if (RangeMatches(*pinDescriptor->PinDescriptor.DataRanges[i], *format))
                range = pinDescriptor->PinDescriptor.DataRanges[i];
        if (range == nullptr)
            return STATUS_NO_MATCH;

        auto* node = new PinNode;
        node->filter = filter_;
        node->file = this;
        KSPIN& pin = node->pin;
        pin.Descriptor = pinDescriptor;
        pin.Bag = &node->bag;
        pin.Context = filter_->filter.Context;
        pin.Id = connect.PinId;
        pin.Communication = pinDescriptor->PinDescriptor.Communication;
        pin.ConnectionInterface = connect.Interface;
        pin.ConnectionMedium = connect.Medium;
        pin.ConnectionPriority = connect.Priority;
        pin.StreamHeaderSize = sizeof(KSSTREAM_HEADER);
        pin.DataFlow = pinDescriptor->PinDescriptor.DataFlow;
        pin.DeviceState = KSSTATE_STOP;
        pin.ClientState = KSSTATE_STOP;
        // The pin owns its own pool copy of the format. Destroy frees it, or the data-format
        // property replaces it.
        pin.ConnectionFormat = CopyFormat(format, formatSize);
        if (pin.ConnectionFormat == nullptr) {
            delete node;
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        node->leading.pin = node;
        node->leading.leading = true;
        node->leading.sp.Pin = &pin;
        node->leading.sp.Offset =
            pin.DataFlow == KSPIN_DATAFLOW_IN ? &node->leading.sp.OffsetIn : &node->leading.sp.OffsetOut;
        // The event starts signalled, since nothing runs yet.
        KeInitializeEvent(&node->idle, NotificationEvent, TRUE);
        node->worker = IoAllocateWorkItem(file_.DeviceObject);
        // The pin is registered before any driver entry runs, so PinNodeOf, through IsPin, accepts
        // it when the driver calls back from SetDataFormat or Create.
        RegisterPin(&node->pin, filter_->owner->owner, &filter_->control);
        file_.FsContext = &node->pin;
        node_ = node;

        const KSPIN_DISPATCH* dispatch = pinDescriptor->Dispatch;
        // A missing work item is reported only here, after the node is fully linked, so the
        // failure path below cleans up the same way as a driver refusal.
        NTSTATUS status = node->worker == nullptr ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
        KsAcquireControl(&pin);
        if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->SetDataFormat != nullptr)
            status = dispatch->SetDataFormat(&pin, nullptr, nullptr, range, nullptr);
        if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->Create != nullptr) {
            ClassRequest request(IRP_MJ_CREATE, &file_);
            status = request.get() == nullptr ? STATUS_INSUFFICIENT_RESOURCES
                                              : request.Finish(dispatch->Create(&pin, request.get()));
        }
        // The pin joins the filter's list only when every step succeeded. On failure Destroy frees
        // a node the filter never listed.
        if (NT_SUCCESS(status))
            filter_->pins.push_back(node);
        KsReleaseControl(&pin);
        if (!NT_SUCCESS(status))
            Destroy();
        return status;
    }

    DWORD Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) override
    {
        returned = 0;
        // An orphaned or destroyed pin answers every request with "not connected".
        if (node_ == nullptr || orphaned_)
            return Win32Error(STATUS_DEVICE_NOT_CONNECTED);
        if (code != IOCTL_KS_PROPERTY)
            return Win32Error(STATUS_INVALID_DEVICE_REQUEST);
        ULONG_PTR information = 0;
        PinNode* node = node_;
        // The pin's automation table is always the one chosen, and the class fills in
        // KSPROPSETID_Connection where the table has no handler.
        const NTSTATUS status = DispatchProperty(
            &file_, [node](const KSPROPERTY&, const void*, DWORD) { return node->pin.Descriptor->AutomationTable; },
            [this](const KSPROPERTY& request, const void* in, DWORD inSize, void* out, DWORD outSize,
                   ULONG_PTR& information) { return ConnectionProperty(request, out, outSize, information); },
            in, inSize, out, outSize, information);
        returned = static_cast<DWORD>(information);
        return Win32Error(status);
    }

    NTSTATUS Submit(PKSSTREAM_HEADER header, std::function<void(NTSTATUS)> done)
    {
        PinNode* node = node_;
        if (node == nullptr || orphaned_)
            return STATUS_DEVICE_NOT_CONNECTED;
        // A pin in Stop takes no frames. Frames given in Acquire wait in the queue until
        // MayProcess allows processing.
        if (node->pin.DeviceState == KSSTATE_STOP)
            return STATUS_INVALID_DEVICE_STATE;
        // DataUsed must fit within FrameExtent, and a non-empty buffer must lie in user space.
        if (header->Size < sizeof(KSSTREAM_HEADER) || header->DataUsed > header->FrameExtent ||
            (header->FrameExtent != 0 && !IsUserRange(header->Data, header->FrameExtent)))
            return STATUS_INVALID_PARAMETER;
        // An output frame starts empty; KsStreamPointerAdvanceOffsets raises DataUsed as the
        // driver writes.
        if (node->pin.DataFlow == KSPIN_DATAFLOW_OUT)
            header->DataUsed = 0;
        auto* frame = new Frame{header, std::move(done)};
        {
            std::lock_guard guard(node->lock);
            node->frames.push_back(frame);
            // A leading edge with no frame is waiting at the end of the queue, so it moves onto
            // the new frame.
            if (node->leading.frame == nullptr) {
                node->leading.frame = frame;
                SetOffsets(node->leading);
            }
        }
        if ((node->pin.Descriptor->Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) == 0)
            KsPinAttemptProcessing(&node->pin, FALSE);
        // The result is always pending. At passive level Process may run here, so `done` can be
        // called before Submit returns.
        return STATUS_PENDING;
    }

    // Steps the pin through every state between its own and `to`.
    NTSTATUS SetState(KSSTATE to)
    {
        PinNode* node = node_;
        KSPIN& pin = node->pin;
        const KSPIN_DISPATCH* dispatch = pin.Descriptor->Dispatch;
        // ClientState records the target even when a step fails.
        pin.ClientState = to;
        NTSTATUS status = STATUS_SUCCESS;
        while (pin.DeviceState != to) {
            const KSSTATE from = pin.DeviceState;
            // Each step moves one state toward the target. Stop to Run calls the driver three
            // times (Stop→Acquire, Acquire→Pause, Pause→Run), and Run to Stop walks back through
            // Pause and Acquire.
            const KSSTATE next = static_cast<KSSTATE>(from < to ? from + 1 : from - 1);
            KsAcquireControl(&pin);
            if (dispatch != nullptr && dispatch->SetDeviceState != nullptr)
                status = dispatch->SetDeviceState(&pin, next, from);
            // A driver that fails its entry into Run stays in Run and says
            // so (the caller sees the failure), and Stop cannot be refused;
            // any other refused step ends the walk in the state before it.
            if (NT_SUCCESS(status) || next == KSSTATE_RUN || next == KSSTATE_STOP) {
                // The streaming worker reads the state under the pin's lock
                // to decide whether it may call Process.
                std::lock_guard guard(node->lock);
                pin.DeviceState = next;
            }
            KsReleaseControl(&pin);
            // The queue is flushed on entering Stop, after the control mutex is released, so frame
            // completions never run under it.
            if (next == KSSTATE_STOP)
                Flush(false);
            if (!NT_SUCCESS(status))
                break;
        }
        // Frames that came in while the pin could not process get their first chance here.
        if (MayProcess(node) && (pin.Descriptor->Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) == 0) {
            bool data;
            {
                std::lock_guard guard(node->lock);
                data = node->leading.frame != nullptr;
            }
            if (data)
                KsPinAttemptProcessing(&pin, FALSE);
        }
        return status;
    }

    // The device went away: the pin stops and closes now.
    void Orphan()
    {
        // No device lock is taken here. Once orphaned, every call on the file reports "not
        // connected" and the destructor does nothing.
        if (node_ == nullptr || orphaned_)
            return;
        CloseNode();
        orphaned_ = true;
    }

private:
    PKSDATAFORMAT CopyFormat(const KSDATAFORMAT* format, ULONG size)
    {
        // The size comes from the caller; null means no pool.
        auto* copy = static_cast<PKSDATAFORMAT>(ExAllocatePoolWithTag(NonPagedPool, size, kKsTag));
        if (copy != nullptr)
            std::memcpy(copy, format, size);
        return copy;
    }

    NTSTATUS ConnectionProperty(const KSPROPERTY& request, void* out, DWORD outSize, ULONG_PTR& information)
    {
        if (request.Set != KSPROPSETID_Connection)
            return STATUS_PROPSET_NOT_FOUND;
        const bool get = (request.Flags & KSPROPERTY_TYPE_GET) != 0;
        KSPIN& pin = node_->pin;
        if (request.Id == KSPROPERTY_CONNECTION_STATE) {
            // A zero-length buffer asks for the size: it gets the needed size with
            // STATUS_BUFFER_OVERFLOW. A short, non-empty buffer fails with nothing written.
            if (outSize < sizeof(KSSTATE))
                return outSize == 0 ? (information = sizeof(KSSTATE), STATUS_BUFFER_OVERFLOW) : STATUS_BUFFER_TOO_SMALL;
            if (get) {
                std::memcpy(out, &pin.DeviceState, sizeof(KSSTATE));
                information = sizeof(KSSTATE);
                return STATUS_SUCCESS;
            }
            KSSTATE to;
            // A set reads the new value from the property data buffer `out`.
            std::memcpy(&to, out, sizeof to);
            // Only the four KSSTATE values from Stop to Run are accepted.
            if (to < KSSTATE_STOP || to > KSSTATE_RUN)
                return STATUS_INVALID_PARAMETER;
            return SetState(to);
        }
        if (request.Id == KSPROPERTY_CONNECTION_DATAFORMAT) {
            if (get) {
                const ULONG size = pin.ConnectionFormat->FormatSize;
                information = size;
                if (outSize < size)
                    return outSize == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
                std::memcpy(out, pin.ConnectionFormat, size);
                return STATUS_SUCCESS;
            }
            if (outSize < sizeof(KSDATAFORMAT))
                return STATUS_BUFFER_TOO_SMALL;
            auto* format = static_cast<const KSDATAFORMAT*>(out);
            // The new format must cover a whole KSDATAFORMAT, fit in the buffer given, and match
            // one of the pin's ranges.
            if (format->FormatSize < sizeof(KSDATAFORMAT) || format->FormatSize > outSize)
                return STATUS_INVALID_PARAMETER;
            const KSDATARANGE* range = nullptr;
            const KSPIN_DESCRIPTOR& descriptor = pin.Descriptor->PinDescriptor;
            for (ULONG i = 0; i < descriptor.DataRangesCount && range == nullptr; ++i)
                if (RangeMatches(*descriptor.DataRanges[i], *format))
                    range = descriptor.DataRanges[i];
            if (range == nullptr)
                return STATUS_NO_MATCH;
            PKSDATAFORMAT copy = CopyFormat(format, format->FormatSize);
            if (copy == nullptr)
                return STATUS_INSUFFICIENT_RESOURCES;
            const KSPIN_DISPATCH* dispatch = pin.Descriptor->Dispatch;
            KsAcquireControl(&pin);
            // The copy is installed before SetDataFormat, so the driver sees it in
            // ConnectionFormat and gets the old format as its argument. On refusal the swap puts
            // the old format back, so `old` then holds the rejected copy. Either way, exactly one
            // of the two is freed below.
            PKSDATAFORMAT old = pin.ConnectionFormat;
            pin.ConnectionFormat = copy;
            NTSTATUS status = STATUS_SUCCESS;
            if (dispatch != nullptr && dispatch->SetDataFormat != nullptr)
                status = dispatch->SetDataFormat(&pin, old, nullptr, range, nullptr);
            if (!NT_SUCCESS(status))
                std::swap(pin.ConnectionFormat, old);
            KsReleaseControl(&pin);
            ExFreePoolWithTag(old, kKsTag);
            return status;
        }
        return STATUS_NOT_FOUND;
    }

    // Completes what no stream pointer holds: at Stop, frames the leading
    // edge had not left are cancelled (unless a pointer set another status);
    // at close, clones the driver left are deleted as well.
    void Flush(bool all)
    {
        PinNode* node = node_;
        std::vector<Frame*> finished;
        {
            std::lock_guard guard(node->lock);
            if (all) {
                for (Pointer* clone : node->clones)
                    delete clone;
                node->clones.clear();
            }
            // Every frame the leading edge had not reached is marked left. With `all` set, the
            // clone counts are dropped too, so every frame finishes. Without it, frames still held
            // by a clone stay queued until that clone moves on or is deleted.
            for (Frame* frame : node->frames) {
                if (all)
                    frame->clones = 0;
                if (!frame->leadingLeft) {
                    frame->leadingLeft = true;
                    if (frame->status == STATUS_SUCCESS)
                        frame->status = STATUS_CANCELLED;
                }
            }
            // The leading edge is taken off the queue and unlocked; the next Submit places it on
            // the new frame.
            node->leading.frame = nullptr;
            node->leading.locked = false;
            SetOffsets(node->leading);
            finished = TakeFinished(node);
        }
        Complete(finished);
    }

    void CloseNode()
    {
        PinNode* node = node_;
        // The pin is first walked down to Stop, which flushes the frames the leading edge still
        // had.
        if (node->pin.DeviceState != KSSTATE_STOP)
            SetState(KSSTATE_STOP);
        const KSPIN_DISPATCH* dispatch = node->pin.Descriptor->Dispatch;
        if (dispatch != nullptr && dispatch->Close != nullptr) {
            ClassRequest request(IRP_MJ_CLOSE, &file_);
            KsAcquireControl(&node->pin);
            if (request.get() != nullptr)
                request.Finish(dispatch->Close(&node->pin, request.get()));
            KsReleaseControl(&node->pin);
        }
        // The pin leaves the filter's list before its frames and clones are flushed and the node
        // freed, so filter-level lookups no longer find it.
        auto& pins = filter_->pins;
        pins.erase(std::remove(pins.begin(), pins.end(), node), pins.end());
        Flush(true);
        Destroy();
    }

    void Close()
    {
        if (node_ == nullptr || orphaned_)
            return;
        // A client close holds the device lock around CloseNode, while Orphan runs without it.
        PDEVICE_OBJECT fdo = file_.DeviceObject;
        PKSDEVICE device = KsGetDeviceForDeviceObject(fdo);
        KsAcquireDevice(device);
        CloseNode();
        KsReleaseDevice(device);
    }

    void Destroy()
    {
        PinNode* node = node_;
        // Processing asked for from a worker finishes first.
        for (;;) {
            {
                std::lock_guard guard(node->lock);
                if (!node->queued && !node->processing)
                    break;
                KeClearEvent(&node->idle);
            }
            KeWaitForSingleObject(&node->idle, Executive, KernelMode, FALSE, nullptr);
        }
        node->bag.FreeAll();
        if (node->worker != nullptr)
            IoFreeWorkItem(node->worker);
        ExFreePoolWithTag(node->pin.ConnectionFormat, kKsTag);
        UnregisterObject(&node->pin);
        // Only the address is kept, so the freed node's range can be passed on after the delete.
        const auto address = reinterpret_cast<std::uintptr_t>(node);
        delete node;
        ForgetObjectsIn(address, sizeof(PinNode));
        node_ = nullptr;
        file_.FsContext = nullptr;
    }

    platform::Ref<platform::DeviceFile> filterFile_;
    FilterNode* filter_;
    FILE_OBJECT file_{};
    // Null before Create succeeds and after Destroy; every method that uses the node checks it, or
    // orphaned_, first.
    PinNode* node_ = nullptr;
    bool orphaned_ = false;
};

void OrphanPins(FilterNode* filter)
{
    // The list is copied, because each Orphan erases its pin from filter->pins while the loop
    // runs.
    const std::vector<PinNode*> pins = filter->pins;
    for (PinNode* pin : pins)
        pin->file->Orphan();
}

NTSTATUS PinSetProperty(FilterNode* filter, PFILE_OBJECT file, const KSPROPERTY& request, const void* in,
                        DWORD inSize, void* out, DWORD outSize, ULONG_PTR& information)
{
    // The class serves only gets in this set.
    if ((request.Flags & KSPROPERTY_TYPE_GET) == 0)
        return STATUS_INVALID_DEVICE_REQUEST;
    const KSFILTER_DESCRIPTOR* descriptor = filter->filter.Descriptor;
    // A zero-length buffer gets the needed size and STATUS_BUFFER_OVERFLOW; a short buffer gets
    // STATUS_BUFFER_TOO_SMALL. `information` is set to the full size in both cases.
    auto answer = [&](const void* data, ULONG size) {
        information = size;
        if (outSize == 0)
            return STATUS_BUFFER_OVERFLOW;
        if (outSize < size)
            return STATUS_BUFFER_TOO_SMALL;
        std::memcpy(out, data, size);
        return STATUS_SUCCESS;
    };
    if (request.Id == KSPROPERTY_PIN_CTYPES) {
        const ULONG count = descriptor != nullptr ? descriptor->PinDescriptorsCount : 0;
        return answer(&count, sizeof count);
    }
    // Every item except the pin count names a pin with a KSP_PIN at the start of the input.
    if (inSize < sizeof(KSP_PIN))
        return STATUS_INVALID_BUFFER_SIZE;
    KSP_PIN pinRequest;
    std::memcpy(&pinRequest, in, sizeof pinRequest);
    const KSPIN_DESCRIPTOR_EX* pin = PinDescriptorAt(descriptor, pinRequest.PinId);
    if (pin == nullptr)
        return STATUS_INVALID_PARAMETER;
    switch (request.Id) {
    case KSPROPERTY_PIN_CINSTANCES: {
        KSPIN_CINSTANCES instances{pin->InstancesPossible, 0};
        for (PinNode* open : filter->pins)
            instances.CurrentCount += open->pin.Id == pinRequest.PinId ? 1 : 0;
        return answer(&instances, sizeof instances);
    }
    case KSPROPERTY_PIN_DATAFLOW:
        return answer(&pin->PinDescriptor.DataFlow, sizeof(KSPIN_DATAFLOW));
    case KSPROPERTY_PIN_DATARANGES: {
        // A KSMULTIPLE_ITEM of the ranges, each at an 8-byte boundary.
        std::vector<BYTE> list(sizeof(KSMULTIPLE_ITEM));
        for (ULONG i = 0; i < pin->PinDescriptor.DataRangesCount; ++i) {
            const KSDATARANGE* range = pin->PinDescriptor.DataRanges[i];
            // Each range starts at the next multiple of 8. With ranges of 60 and 64 bytes, the
            // first takes bytes 8 to 68, padding runs to 72, and the second takes 72 to 136, so
            // Size is 136 and Count is 2.
            list.resize((list.size() + 7) & ~size_t{7});
            const auto* bytes = reinterpret_cast<const BYTE*>(range);
            list.insert(list.end(), bytes, bytes + range->FormatSize);
        }
        const KSMULTIPLE_ITEM header{static_cast<ULONG>(list.size()), pin->PinDescriptor.DataRangesCount};
        // The header is written last, so its Size counts the whole list; there is no padding after
        // the final range.
        std::memcpy(list.data(), &header, sizeof header);
        return answer(list.data(), static_cast<ULONG>(list.size()));
    }
    case KSPROPERTY_PIN_DATAINTERSECTION: {
        // KSP_PIN, then a KSMULTIPLE_ITEM of the caller's ranges: the first
        // of them the pin's handler makes a format of wins.
        if (inSize < sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM))
            return STATUS_INVALID_BUFFER_SIZE;
        const auto* list = static_cast<const BYTE*>(in) + sizeof(KSP_PIN);
        KSMULTIPLE_ITEM header;
        std::memcpy(&header, list, sizeof header);
        // The caller's list must cover its own header and fit in the input after the KSP_PIN.
        if (header.Size < sizeof header || header.Size > inSize - sizeof(KSP_PIN))
            return STATUS_INVALID_BUFFER_SIZE;
        if (pin->IntersectHandler == nullptr)
            return STATUS_NO_MATCH;
        std::vector<BYTE> ranges(list, list + header.Size); // a copy the handler may read at will
        size_t offset = sizeof header;
        for (ULONG i = 0; i < header.Count; ++i) {
            // Each caller range is aligned to 8 and bounds-checked inside the copy before it is
            // read. A bad entry ends the request even when an earlier pair would have matched
            // later.
            offset = (offset + 7) & ~size_t{7};
            if (offset + sizeof(KSDATARANGE) > ranges.size())
                return STATUS_INVALID_BUFFER_SIZE;
            auto* callerRange = reinterpret_cast<PKSDATARANGE>(ranges.data() + offset);
            if (callerRange->FormatSize < sizeof(KSDATARANGE) || callerRange->FormatSize > ranges.size() - offset)
                return STATUS_INVALID_BUFFER_SIZE;
            offset += callerRange->FormatSize;
            for (ULONG j = 0; j < pin->PinDescriptor.DataRangesCount; ++j) {
                PKSDATARANGE own = pin->PinDescriptor.DataRanges[j];
                if (!RangeMatches(*own, *callerRange))
                    continue;
                // Only GUID-matching pairs reach the handler, each with its own IRP.
                // STATUS_NO_MATCH moves on to the next pair, and any other status ends the search.
                ClassRequest irp(IRP_MJ_DEVICE_CONTROL, file);
                if (irp.get() == nullptr)
                    return STATUS_INSUFFICIENT_RESOURCES;
                // The handler writes into a scratch buffer of the caller's size, and the result is
                // copied out only on success. With a zero-length output the handler gets a null
                // buffer, which asks for the size it needs.
                std::vector<BYTE> data(outSize);
                ULONG size = 0;
                const NTSTATUS status =
                    irp.Finish(pin->IntersectHandler(&filter->filter, irp.get(), &pinRequest, callerRange, own, outSize,
                                                     outSize != 0 ? data.data() : nullptr, &size));
                if (status == STATUS_NO_MATCH)
                    continue;
                // A size beyond the buffer is accepted only with STATUS_BUFFER_OVERFLOW; any other
                // such report goes to KernelFatal.
                if (size > outSize && status != STATUS_BUFFER_OVERFLOW)
                    KernelFatal("an intersect handler reported %lu bytes for a buffer of %lu",
                                static_cast<unsigned long>(size), static_cast<unsigned long>(outSize));
                information = size;
                if (NT_SUCCESS(status))
                    std::memcpy(out, data.data(), size);
                return status;
            }
        }
        return STATUS_NO_MATCH;
    }
    default:
        return STATUS_PROPSET_NOT_FOUND;
    }
}

} // namespace velmora::kernel::ks

namespace ks = velmora::kernel::ks;

namespace {

ks::PinNode* PinNodeOf(PKSPIN pin)
{
    // An address not registered as a pin goes to KernelFatal, before the offset is subtracted.
    if (!ks::IsPin(pin))
        KernelFatal("%p is not a pin", static_cast<void*>(pin));
    return reinterpret_cast<ks::PinNode*>(reinterpret_cast<char*>(pin) - offsetof(ks::PinNode, pin));
}

} // namespace

PKSFILTER KsPinGetParentFilter(PKSPIN Pin)
{
    return &PinNodeOf(Pin)->filter->filter;
}

// The result is the first open pin of that id, in the order the pins were made.
PKSPIN KsFilterGetFirstChildPin(PKSFILTER Filter, ULONG PinId)
{
    for (ks::PinNode* pin : ks::FilterOf(Filter)->pins)
        if (pin->pin.Id == PinId)
            return &pin->pin;
    return nullptr;
}

PKSPIN KsPinGetNextSiblingPin(PKSPIN Pin)
{
    ks::PinNode* node = PinNodeOf(Pin);
    auto& pins = node->filter->pins;
    // The search starts after this pin in the filter's list, in creation order, and returns the
    // next pin with the same id.
    for (auto it = std::find(pins.begin(), pins.end(), node); it != pins.end() && ++it != pins.end();)
        if ((*it)->pin.Id == Pin->Id)
            return &(*it)->pin;
    return nullptr;
}

PKSPIN KsGetPinFromIrp(PIRP Irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(Irp)->FileObject;
    // Only a context registered as a pin is returned; any other file context gives null.
    if (file == nullptr || file->FsContext == nullptr || !ks::IsPin(file->FsContext))
        return nullptr;
    return static_cast<PKSPIN>(file->FsContext);
}

void KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL)
        KernelFatal("KsPinAttemptProcessing called above DISPATCH_LEVEL");
    ks::PinNode* node = PinNodeOf(Pin);
    {
        std::lock_guard guard(node->lock);
        // `again` is set before anything else, so a request made while Process is running or
        // queued is never lost.
        node->again = true;
        if (node->processing || node->queued)
            return;
        // When the caller asks for asynchronous processing or runs above passive level, processing
        // goes to the work item; a call from DISPATCH_LEVEL is always deferred. Otherwise Process
        // runs on the caller's thread before this returns.
        if (Asynchronous || KeGetCurrentIrql() > PASSIVE_LEVEL) {
            node->queued = true;
            KeClearEvent(&node->idle);
            IoQueueWorkItem(node->worker, &ks::ProcessFromWorker, DelayedWorkQueue, node);
            return;
        }
        node->processing = true;
        KeClearEvent(&node->idle);
    }
    ks::RunProcess(node);
}

PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State)
{
    ks::PinNode* node = PinNodeOf(Pin);
    std::lock_guard guard(node->lock);
    ks::Pointer& leading = node->leading;
    // The same leading-edge record is always returned. Asking for it locked with no frame gives
    // null, while asking for it unlocked returns it even with no frame.
    if (State == KSSTREAM_POINTER_STATE_LOCKED) {
        if (leading.frame == nullptr)
            return nullptr;
        leading.locked = true;
    }
    return &leading.sp;
}

PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin)
{
    ks::PinNode* node = PinNodeOf(Pin);
    std::lock_guard guard(node->lock);
    // Clones come back in the order they were made; KsStreamPointerGetNextClone continues the
    // walk.
    return node->clones.empty() ? nullptr : &node->clones.front()->sp;
}

PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer)
{
    ks::Pointer* pointer = ks::PointerOf(StreamPointer);
    ks::PinNode* node = pointer->pin;
    std::lock_guard guard(node->lock);
    const auto it = std::find(node->clones.begin(), node->clones.end(), pointer);
    return it == node->clones.end() || it + 1 == node->clones.end() ? nullptr : &(*(it + 1))->sp;
}

NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER, ULONG ContextSize,
                              PKSSTREAM_POINTER* CloneStreamPointer)
{
    ks::Pointer* source = ks::PointerOf(StreamPointer);
    ks::PinNode* node = source->pin;
    // The allocations happen before the pin's lock is taken.
    auto* clone = new ks::Pointer;
    std::vector<BYTE>* context = nullptr;
    if (ContextSize != 0)
        context = new std::vector<BYTE>(ContextSize);
    std::lock_guard guard(node->lock);
    if (source->frame == nullptr) {
        delete clone;
        delete context;
        return STATUS_DEVICE_NOT_READY;
    }
    // The clone copies the source's frame, lock state and current offsets. It gets an Offset
    // pointer into its own record and takes a count on the frame, so the frame is not completed
    // while the clone is on it.
    clone->pin = node;
    clone->frame = source->frame;
    clone->locked = source->locked;
    clone->sp = source->sp;
    clone->sp.Context = nullptr;
    clone->sp.Offset = node->pin.DataFlow == KSPIN_DATAFLOW_IN ? &clone->sp.OffsetIn : &clone->sp.OffsetOut;
    delete context; // contexts are not offered here; the drivers ask for none
    ++clone->frame->clones;
    node->clones.push_back(clone);
    *CloneStreamPointer = &clone->sp;
    return STATUS_SUCCESS;
}

NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed, BOOLEAN Eject)
{
    ks::Pointer* pointer = ks::PointerOf(StreamPointer);
    ks::PinNode* node = pointer->pin;
    std::vector<ks::Frame*> finished;
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard guard(node->lock);
        if (pointer->frame == nullptr)
            return STATUS_DEVICE_NOT_READY;
        KSSTREAM_POINTER& sp = pointer->sp;
        // Advancing past what is left in either direction goes to KernelFatal.
        if (InUsed > sp.OffsetIn.Remaining || OutUsed > sp.OffsetOut.Remaining)
            KernelFatal("KsStreamPointerAdvanceOffsets past the end of the frame");
        sp.OffsetIn.Data += InUsed;
        sp.OffsetIn.Remaining -= InUsed;
        sp.OffsetOut.Data += OutUsed;
        sp.OffsetOut.Remaining -= OutUsed;
        // For output, DataUsed becomes the bytes written so far and is never lowered. With
        // FrameExtent 4096, advancing 1000 and then 500 leaves Remaining at 2596 and DataUsed at
        // 1500.
        if (node->pin.DataFlow == KSPIN_DATAFLOW_OUT)
            sp.StreamHeader->DataUsed = std::max(sp.StreamHeader->DataUsed, sp.OffsetOut.Count - sp.OffsetOut.Remaining);
        const ULONG remaining = sp.Offset->Remaining;
        // Ejecting, or using up the pin's own direction, moves to the next frame. When there is
        // none, the pointer is parked and STATUS_DEVICE_NOT_READY comes back.
        if (Eject || remaining == 0) {
            ks::MoveOn(*pointer);
            if (pointer->frame == nullptr)
                status = STATUS_DEVICE_NOT_READY;
            finished = ks::TakeFinished(node);
        }
    }
    // Frames freed by the move are completed after the lock is released.
    ks::Complete(finished);
    return status;
}

NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer)
{
    return KsStreamPointerAdvanceOffsets(StreamPointer, 0, 0, TRUE);
}

NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer)
{
    ks::Pointer* pointer = ks::PointerOf(StreamPointer);
    std::lock_guard guard(pointer->pin->lock);
    if (pointer->frame == nullptr)
        return STATUS_DEVICE_NOT_READY;
    // Only the flag changes; no data is mapped or held.
    pointer->locked = true;
    return STATUS_SUCCESS;
}

void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject)
{
    ks::Pointer* pointer = ks::PointerOf(StreamPointer);
    ks::PinNode* node = pointer->pin;
    std::vector<ks::Frame*> finished;
    {
        std::lock_guard guard(node->lock);
        pointer->locked = false;
        if (Eject) {
            // Ejecting moves the pointer on, which can finish the frame it leaves.
            ks::MoveOn(*pointer);
            finished = ks::TakeFinished(node);
        }
    }
    ks::Complete(finished);
}

void KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer)
{
    ks::Pointer* pointer = ks::PointerOf(StreamPointer);
    // The leading edge belongs to the pin, and deleting it goes to KernelFatal.
    if (pointer->leading)
        KernelFatal("KsStreamPointerDelete of the leading edge");
    ks::PinNode* node = pointer->pin;
    std::vector<ks::Frame*> finished;
    {
        std::lock_guard guard(node->lock);
        // The clone's count on its frame is dropped, so that frame may complete now if the leading
        // edge has left it.
        if (pointer->frame != nullptr)
            --pointer->frame->clones;
        node->clones.erase(std::remove(node->clones.begin(), node->clones.end(), pointer), node->clones.end());
        finished = ks::TakeFinished(node);
    }
    delete pointer;
    ks::Complete(finished);
}

NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER StreamPointer, NTSTATUS Status)
{
    ks::Pointer* pointer = ks::PointerOf(StreamPointer);
    std::lock_guard guard(pointer->pin->lock);
    if (pointer->frame == nullptr)
        return STATUS_DEVICE_NOT_READY;
    // The status is what `done` receives. Flush at Stop replaces only a success status with
    // STATUS_CANCELLED, so any failure set here is kept.
    pointer->frame->status = Status;
    return STATUS_SUCCESS;
}

NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface)
{
    // The call only checks that the pin is registered. Each request gets a new clock, and the
    // caller owns its single reference.
    PinNodeOf(Pin);
    *Interface = new ks::SystemClock;
    return STATUS_SUCCESS;
}

namespace velmora::kernel {

platform::Ref<platform::DeviceFile> CreatePin(platform::Ref<platform::DeviceFile> filter, const KSPIN_CONNECT& connect,
                                              const KSDATAFORMAT* format, DWORD& error)
{
    ks::FilterNode* node = filter ? ks::FilterOfFile(*filter) : nullptr;
    // The format must be present, at least a KSDATAFORMAT in size, and lie in user space before
    // the device is touched.
    if (node == nullptr || format == nullptr || format->FormatSize < sizeof(KSDATAFORMAT) ||
        !IsUserRange(format, format->FormatSize)) {
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    PKSDEVICE device = &node->owner->owner->device;
    // The device lock is held across the pin's creation and the driver's entries it calls.
    KsAcquireDevice(device);
    auto pin = platform::MakeRef<ks::PinFile>(filter, node, ks::FilterFileObject(*filter));
    const NTSTATUS status = pin->Create(connect, format, format->FormatSize);
    KsReleaseDevice(device);
    error = ks::Win32Error(status);
    if (!NT_SUCCESS(status))
        return nullptr;
    return pin;
}

NTSTATUS SubmitFrame(platform::DeviceFile& pin, PKSSTREAM_HEADER header, std::function<void(NTSTATUS)> done)
{
    // Any file other than a pin is rejected.
    auto* pinFile = dynamic_cast<ks::PinFile*>(&pin);
    if (pinFile == nullptr)
        return STATUS_INVALID_PARAMETER;
    return pinFile->Submit(header, std::move(done));
}

} // namespace velmora::kernel

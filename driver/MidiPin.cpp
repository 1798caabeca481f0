#include "MidiPin.h"

#include "DeviceContext.h"
#include "MidiFilter.h"

#include <cstring>

namespace {

template <class Pin>
Pin* ContextOf(PKSPIN pin)
{
    return static_cast<Pin*>(static_cast<ContextObject*>(pin->Context));
}

constexpr ULONGLONG k100nsPerMs = 10000;
constexpr ULONG kMaxCloneFrames = 128;

// A DirectMusic record: the 20-byte header and the event padded to 8 bytes.
constexpr ULONG DirectMusicRecordBytes(ULONG eventBytes)
{
    return (eventBytes + 27) & ~7u;
}

// A raw MIDI record: the KSMUSICFORMAT header and its bytes, padded so that
// the next record starts on a 4-byte boundary. Wide, so that no byte count
// can wrap it.
constexpr ULONGLONG MusicRecordBytes(ULONG eventBytes)
{
    return (ULONGLONG{sizeof(KSMUSICFORMAT)} + eventBytes + 3) & ~ULONGLONG{3};
}

// What the drain work item carries.
struct DrainItem : PoolObject {
    PIO_WORKITEM item;
    DeviceContext* device;
    MidiCapturePin* pin;
    PKSPIN ksPin;
    MidiCaptureClient* client;
};

void RunDrain(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<DrainItem*>(context);
    DeviceContext* device = work->device;
    {
        // A pin closes, and its context goes, under the device mutex: held
        // here, the pin found open stays open until the drain is done.
        KsDeviceGuard guard(device->KsDevice());
        if (device->IsMidiPinOpen(work->ksPin))
            work->pin->Drain(work->client);
    }
    IoFreeWorkItem(work->item);
    delete work;
    RemoveLockRelease(device->Link());
}

} // namespace

// The dispatch entries reach the private operations through these.
struct MidiPinDispatch {
    static NTSTATUS CaptureCreate(PKSPIN pin, PIRP irp) { return MidiCapturePin::Create(pin, irp); }
    static NTSTATUS CaptureClose(PKSPIN pin, PIRP) { return ContextOf<MidiCapturePin>(pin)->Close(); }
    static NTSTATUS CaptureProcess(PKSPIN pin) { return ContextOf<MidiCapturePin>(pin)->Process(); }
    static NTSTATUS CaptureSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from)
    {
        return ContextOf<MidiCapturePin>(pin)->SetDeviceState(to, from);
    }
    static NTSTATUS RenderCreate(PKSPIN pin, PIRP irp) { return MidiRenderPin::Create(pin, irp); }
    static NTSTATUS RenderClose(PKSPIN pin, PIRP) { return ContextOf<MidiRenderPin>(pin)->Close(); }
    static NTSTATUS RenderProcess(PKSPIN pin) { return ContextOf<MidiRenderPin>(pin)->Process(); }
    static NTSTATUS RenderSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from)
    {
        return ContextOf<MidiRenderPin>(pin)->SetDeviceState(to, from);
    }
    static NTSTATUS SetDataFormat(PKSPIN pin, PKSDATAFORMAT old, PKSMULTIPLE_ITEM attributes,
                                  const KSDATARANGE* range, const KSATTRIBUTE_LIST* attributeRange)
    {
        // The base's protected member, named through a pin class that befriends this struct.
        return MidiRenderPin::SetDataFormat(pin, old, attributes, range, attributeRange);
    }
};

const KSPIN_DISPATCH MidiPin::kCaptureDispatch = {
    &MidiPinDispatch::CaptureCreate, &MidiPinDispatch::CaptureClose,         &MidiPinDispatch::CaptureProcess,
    nullptr,                         &MidiPinDispatch::SetDataFormat,        &MidiPinDispatch::CaptureSetDeviceState,
    nullptr,                         nullptr,                                nullptr,
    nullptr,
};

const KSPIN_DISPATCH MidiPin::kRenderDispatch = {
    &MidiPinDispatch::RenderCreate, &MidiPinDispatch::RenderClose,         &MidiPinDispatch::RenderProcess,
    nullptr,                        &MidiPinDispatch::SetDataFormat,       &MidiPinDispatch::RenderSetDeviceState,
    nullptr,                        nullptr,                               nullptr,
    nullptr,
};

// --- Common part ------------------------------------------------------------------------

NTSTATUS MidiPin::SetDataFormat(PKSPIN pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE*,
                                const KSATTRIBUTE_LIST*)
{
    const KSDATAFORMAT* format = pin->ConnectionFormat;
    if (format != nullptr && (GuidEquals(format->SubFormat, KSDATAFORMAT_SUBTYPE_MIDI) ||
                              GuidEquals(format->SubFormat, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC)))
        return STATUS_SUCCESS;
    return STATUS_NO_MATCH;
}

template <class Context>
NTSTATUS MidiPin::CreateContext(PKSPIN pin, Context*& created)
{
    created = nullptr;
    auto* self = new Context(pin);
    if (self == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const KSDATAFORMAT* format = pin->ConnectionFormat;
    self->mode_ = format != nullptr && GuidEquals(format->SubFormat, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC) ? 1 : 0;
    const NTSTATUS status = AttachContext(pin, self);
    if (!NT_SUCCESS(status))
        return status;
    // A pin that fails here is destroyed without a Close: it is counted only
    // once nothing can fail any more.
    if (self->filter_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    self->filter_->PinCreated();
    created = self;
    return STATUS_SUCCESS;
}

bool MidiPin::DeviceGone() const
{
    return device_ == nullptr || device_->State() > PnpState::Started;
}

MidiHub* MidiPin::Hub() const
{
    return device_ != nullptr ? device_->Midi() : nullptr;
}

void MidiPin::Rekey(MidiClient* client)
{
    MidiConfiguration configuration{};
    if (client->Hub() != nullptr && NT_SUCCESS(client->Hub()->GetConfiguration(&configuration)))
        client->SetKey(configuration);
}

void MidiPin::CompleteClones(bool empty)
{
    const bool gone = DeviceGone();
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) {
        if (empty)
            clone->StreamHeader->DataUsed = 0;
        if (gone)
            KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
        KsStreamPointerDelete(clone);
    }
}

void MidiPin::CompleteFromLeadingEdge(bool empty)
{
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    if (leading == nullptr)
        return;
    const bool gone = DeviceGone();
    NTSTATUS status;
    do {
        if (empty)
            leading->StreamHeader->DataUsed = 0;
        if (gone)
            KsStreamPointerSetStatusCode(leading, STATUS_DEVICE_NOT_CONNECTED);
        status = KsStreamPointerAdvance(leading);
    } while (NT_SUCCESS(status));
}

// --- Render pin --------------------------------------------------------------------------

NTSTATUS MidiRenderPin::Create(PKSPIN pin, PIRP)
{
    MidiRenderPin* self;
    const NTSTATUS status = CreateContext(pin, self);
    if (!NT_SUCCESS(status))
        return status;
    self->filter_->AddRenderPin(self);
    const MidiFilterFactory* factory = MidiFilterFactory::Of(KsPinGetParentFilter(pin));
    self->portIndex_ = factory != nullptr ? factory->InputIndex() : -1;
    return STATUS_SUCCESS;
}

NTSTATUS MidiRenderPin::Close()
{
    if (client_ != nullptr) {
        if (MidiHub* hub = Hub())
            hub->RemoveRenderClient(client_);
        client_ = nullptr;
    }
    if (filter_ != nullptr) {
        filter_->RemoveRenderPin(this);
        filter_->PinClosed();
    }
    return STATUS_SUCCESS;
}

NTSTATUS MidiRenderPin::SetDeviceState(KSSTATE to, KSSTATE from)
{
    QueuedLockGuard guard(processLock_);
    SetState(to);
    MidiHub* hub = Hub();
    switch (to) {
    case KSSTATE_STOP:
        if (client_ != nullptr) {
            if (hub != nullptr)
                hub->RemoveRenderClient(client_);
            client_ = nullptr;
        }
        StopStream();
        break;
    case KSSTATE_ACQUIRE:
        if (from == KSSTATE_STOP && hub != nullptr && portIndex_ >= 0)
            client_ = hub->AddRenderClient(this, static_cast<ULONG>(portIndex_));
        break;
    case KSSTATE_PAUSE:
        if (from == KSSTATE_RUN && client_ != nullptr && hub != nullptr)
            hub->DeactivateRenderClient(client_);
        break;
    default:
        break;
    }
    return STATUS_SUCCESS;
}

void MidiRenderPin::StopStream()
{
    QueuedLockGuard guard(cloneLock_);
    CompleteFromLeadingEdge(false);
    if (client_ == nullptr)
        CompleteClones(false);
}

void MidiRenderPin::CompleteFrames()
{
    // Frames whose bytes the engine still references stay held until it lets
    // them go (or the pin stops): completing one would free what it reads.
    QueuedLockGuard guard(processLock_);
    StopStream();
}

bool MidiRenderPin::SubmitEvent(PKSSTREAM_POINTER leading, ULONGLONG time, const UCHAR* data, ULONG count)
{
    // The clone keeps the frame while the engine may still read its bytes.
    PKSSTREAM_POINTER clone = nullptr;
    {
        QueuedLockGuard guard(cloneLock_);
        if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
            return false;
    }
    const LONG result = client_->Submit(time, data, count);
    if (result != 1) {
        // This event's own clone, not the list's first: an older frame may
        // still be held for system-exclusive bytes the engine has not sent,
        // and OnBufferFree releases those oldest first.
        QueuedLockGuard guard(cloneLock_);
        KsStreamPointerDelete(clone);
    }
    return result >= 0;
}

NTSTATUS MidiRenderPin::Process()
{
    QueuedLockGuard guard(processLock_);
    if (DeviceGone())
        return STATUS_DEVICE_NOT_CONNECTED;
    if (pin_->ClientState != KSSTATE_RUN || client_ == nullptr)
        return STATUS_PENDING;
    const ULONGLONG now = CurrentTime100ns();
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    while (leading != nullptr) {
        const KSSTREAM_HEADER& header = *leading->StreamHeader;
        const UCHAR* bytes = leading->OffsetIn.Data;
        const ULONG remaining = leading->OffsetIn.Remaining;
        const ULONGLONG frameTime = static_cast<ULONGLONG>(header.PresentationTime.Time);
        ULONG used = remaining; // the whole frame unless one record of it is consumed
        if (mode_ == 0) {
            // A frame is a sequence of records. Each record's delta counts
            // from the record before it, the first one's from the frame's
            // time. The leading edge moves on a record at a time, so that a
            // record the engine refuses for now is offered again later
            // without the records before it.
            if (remaining >= sizeof(KSMUSICFORMAT)) {
                KSMUSICFORMAT event;
                std::memcpy(&event, bytes, sizeof event);
                if (event.ByteCount > remaining - sizeof event) {
                    // Its bytes would run past the frame: the record is
                    // refused, and what is left of the frame with it.
                    KsStreamPointerSetStatusCode(leading, STATUS_INVALID_PARAMETER);
                } else {
                    const bool first = remaining == leading->OffsetIn.Count;
                    const ULONGLONG base = first ? (frameTime != 0 ? frameTime : now) : recordTime_;
                    const ULONGLONG time = base + ULONGLONG{event.TimeDeltaMs} * k100nsPerMs;
                    if (event.ByteCount != 0 && !SubmitEvent(leading, time, bytes + sizeof event, event.ByteCount))
                        break;
                    recordTime_ = time;
                    const ULONGLONG record = MusicRecordBytes(event.ByteCount);
                    used = record < remaining ? static_cast<ULONG>(record) : remaining;
                }
            }
        } else if (remaining >= sizeof(DMUS_EVENTHEADER)) {
            DMUS_EVENTHEADER event;
            std::memcpy(&event, bytes, sizeof event);
            const ULONG space = remaining - ULONG{sizeof event};
            const ULONG count = event.cbEvent > space ? 0 : event.cbEvent;
            const ULONGLONG time =
                frameTime != 0 ? frameTime + static_cast<ULONGLONG>(event.rtDelta) : now;
            if (count != 0 && !SubmitEvent(leading, time, bytes + sizeof event, count))
                break;
            const ULONG record = DirectMusicRecordBytes(count);
            used = record < remaining ? record : remaining;
        }
        const bool wholeFrame = used == remaining;
        if (!NT_SUCCESS(KsStreamPointerAdvanceOffsets(leading, used, 0, wholeFrame)))
            return STATUS_PENDING; // no frame left; the pointer waits unlocked
    }
    if (leading != nullptr)
        KsStreamPointerUnlock(leading, FALSE);
    return STATUS_PENDING;
}

void MidiRenderPin::OnBufferFree(MidiRenderClient*, const UCHAR* buffer)
{
    // The engine sends events by their time, not by the order their frames
    // came in, so the buffer freed may lie in any held frame. The clone let go
    // is the one whose event holds it: of the clones whose bytes contain the
    // buffer, the one starting nearest before it (every event of a
    // DirectMusic frame holds a clone of that frame from its own record on).
    const auto address = reinterpret_cast<ULONG_PTR>(buffer);
    QueuedLockGuard guard(cloneLock_);
    PKSSTREAM_POINTER owner = nullptr;
    ULONG_PTR ownerStart = 0;
    for (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_); clone != nullptr;
         clone = KsStreamPointerGetNextClone(clone)) {
        const auto start = reinterpret_cast<ULONG_PTR>(clone->OffsetIn.Data);
        const bool holds = address >= start && address - start < clone->OffsetIn.Remaining;
        if (holds && (owner == nullptr || start > ownerStart)) {
            owner = clone;
            ownerStart = start;
        }
    }
    if (owner != nullptr)
        KsStreamPointerDelete(owner);
}

void MidiRenderPin::OnFormatChange(MidiRenderClient* client, ULONG)
{
    Rekey(client);
}

// --- Capture pin --------------------------------------------------------------------------

NTSTATUS MidiCapturePin::Create(PKSPIN pin, PIRP)
{
    MidiCapturePin* self;
    const NTSTATUS status = CreateContext(pin, self);
    if (!NT_SUCCESS(status))
        return status;
    self->filter_->AddCapturePin(self);
    const MidiFilterFactory* factory = MidiFilterFactory::Of(KsPinGetParentFilter(pin));
    self->portIndex_ = factory != nullptr ? factory->OutputIndex() : -1;
    if (self->device_ != nullptr)
        self->osVersion_ = self->device_->GetOsVersion();
    if (self->mode_ == 1) {
        self->largestEvent_ = 44;
        self->eventsPerDrain_ = 1;
    } else {
        self->eventsPerDrain_ = 8;
        self->largestEvent_ = self->osVersion_ < 0x06000000 ? 4 : 256;
    }
    return STATUS_SUCCESS;
}

NTSTATUS MidiCapturePin::Close()
{
    if (client_ != nullptr) {
        if (clock_ != nullptr)
            clock_->Release();
        clock_ = nullptr;
        if (MidiHub* hub = Hub())
            hub->RemoveCaptureClient(client_);
        client_ = nullptr;
    }
    if (filter_ != nullptr) {
        filter_->RemoveCapturePin(this);
        filter_->PinClosed();
    }
    return STATUS_SUCCESS;
}

void MidiCapturePin::StopStream()
{
    MidiHub* hub = Hub();
    if (client_ != nullptr && client_->IsActive() && hub != nullptr)
        hub->SetCaptureClientActive(client_, false);
    QueuedLockGuard guard(cloneLock_);
    CompleteClones(true);
}

void MidiCapturePin::CompleteFrames()
{
    QueuedLockGuard guard(processLock_);
    QueuedLockGuard clones(cloneLock_);
    CompleteClones(true);
    CompleteFromLeadingEdge(true);
}

NTSTATUS MidiCapturePin::SetDeviceState(KSSTATE to, KSSTATE from)
{
    QueuedLockGuard guard(processLock_);
    SetState(to);
    MidiHub* hub = Hub();
    switch (to) {
    case KSSTATE_STOP:
        StopStream();
        if (client_ != nullptr) {
            if (clock_ != nullptr)
                clock_->Release();
            clock_ = nullptr;
            if (hub != nullptr)
                hub->RemoveCaptureClient(client_);
            client_ = nullptr;
        }
        break;
    case KSSTATE_ACQUIRE:
        if (from == KSSTATE_STOP && hub != nullptr && portIndex_ >= 0) {
            PIKSREFERENCECLOCK clock = nullptr;
            clock_ = NT_SUCCESS(KsPinGetReferenceClockInterface(pin_, &clock)) ? clock : nullptr;
            client_ = hub->AddCaptureClient(this, static_cast<ULONG>(portIndex_));
        }
        break;
    case KSSTATE_PAUSE:
        if (from == KSSTATE_RUN)
            StopStream();
        break;
    case KSSTATE_RUN:
        runStart_ = CurrentTime100ns();
        if (client_ != nullptr && hub != nullptr)
            hub->SetCaptureClientActive(client_, true);
        break;
    }
    return STATUS_SUCCESS;
}

NTSTATUS MidiCapturePin::Process()
{
    MidiCaptureClient* client;
    {
        QueuedLockGuard guard(processLock_);
        if (DeviceGone())
            return STATUS_DEVICE_NOT_CONNECTED;
        if (State() != KSSTATE_RUN)
            return STATUS_PENDING;
        if (PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED)) {
            QueuedLockGuard clones(cloneLock_);
            for (ULONG i = 0; i < kMaxCloneFrames; ++i) {
                PKSSTREAM_POINTER clone = nullptr;
                if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
                    break;
                clone->StreamHeader->DataUsed = 0;
                KsStreamPointerUnlock(clone, FALSE);
                if (KsStreamPointerAdvance(leading) == STATUS_DEVICE_NOT_READY) {
                    leading = nullptr;
                    break;
                }
            }
            if (leading != nullptr)
                KsStreamPointerUnlock(leading, FALSE);
        }
        client = client_;
    }
    if (client != nullptr && client->HasReadyEvent()) {
        if (KeGetCurrentIrql() == PASSIVE_LEVEL)
            Drain(client);
        else
            QueueDrain();
    }
    return STATUS_SUCCESS;
}

HRESULT MidiCapturePin::WriteEvent(PKSSTREAM_POINTER clone, ULONGLONG time, const UCHAR* data, ULONG count,
                                   bool isShort)
{
    if (clone == nullptr || data == nullptr || count == 0)
        return E_INVALIDARG;
    KSSTREAM_HEADER& header = *clone->StreamHeader;
    if (header.FrameExtent == 0 || !NT_SUCCESS(KsStreamPointerLock(clone)))
        return E_FAIL;
    auto* frame = static_cast<UCHAR*>(header.Data);
    const ULONG size = mode_ == 0 ? count + ULONG{sizeof(KSMUSICFORMAT)} : DirectMusicRecordBytes(count);
    if (size > header.FrameExtent) {
        KsStreamPointerUnlock(clone, FALSE);
        return E_FAIL;
    }
    std::memset(frame, 0, header.FrameExtent);
    if (mode_ == 0) {
        // Input is stamped 2 ms before its transfer completed, so an event
        // can precede the run start: it counts as arriving at the start,
        // where a negative delta would read as some 49 days later.
        const ULONGLONG delta = time > runStart_ ? (time - runStart_) / k100nsPerMs : 0;
        const KSMUSICFORMAT event{static_cast<ULONG>(delta), count};
        std::memcpy(frame, &event, sizeof event);
        std::memcpy(frame + sizeof event, data, count);
    } else {
        const DMUS_EVENTHEADER event{count, 0, 0, isShort ? 0u : DMUS_KEF_EVENT_INCOMPLETE};
        std::memcpy(frame, &event, sizeof event);
        std::memcpy(frame + sizeof event, data, count);
    }
    header.DataUsed = size;
    header.Duration = 0;
    header.PresentationTime.Numerator = 1;
    header.PresentationTime.Denominator = 1;
    if (clock_ != nullptr) {
        header.PresentationTime.Time = clock_->GetTime();
        header.OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
    } else if (mode_ == 1) {
        header.PresentationTime.Time = static_cast<LONGLONG>(time);
        header.OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
    } else {
        header.PresentationTime.Time = 0;
        header.OptionsFlags &= ~KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
    }
    KsStreamPointerDelete(clone);
    return S_OK;
}

ULONG MidiCapturePin::EventRoom(const KSSTREAM_HEADER& header) const
{
    // The inverse of the frame sizes WriteEvent needs: n + 8 for raw MIDI,
    // the 20-byte header and the event padded to 8 bytes for DirectMusic.
    const ULONG headerBytes = mode_ == 0 ? ULONG{sizeof(KSMUSICFORMAT)} : ULONG{sizeof(DMUS_EVENTHEADER)};
    const ULONG usable = mode_ == 0 ? header.FrameExtent : header.FrameExtent & ~7u;
    if (usable <= headerBytes)
        return 0;
    const ULONG room = usable - headerBytes;
    return room < largestEvent_ ? room : largestEvent_;
}

LONG MidiCapturePin::OnEvent(MidiCaptureClient* client, ULONGLONG time, const UCHAR* data, ULONG count, bool isShort)
{
    if (client != client_ || count == 0)
        return 0;
    if (drainCount_ != 0)
        return 1;
    QueuedLockGuard guard(cloneLock_);
    PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_);
    if (clone == nullptr)
        return 1;
    // An event no frame can hold waits in the queue, whose reads the drain
    // limits to the largest event.
    return SUCCEEDED(WriteEvent(clone, time, data, count, isShort)) ? 0 : 1;
}

void MidiCapturePin::OnEventsPending(MidiCaptureClient* client)
{
    if (client != client_)
        return;
    bool haveFrame;
    {
        QueuedLockGuard guard(cloneLock_);
        haveFrame = KsPinGetFirstCloneStreamPointer(pin_) != nullptr;
    }
    if (haveFrame)
        QueueDrain();
}

void MidiCapturePin::OnFormatChange(MidiCaptureClient* client, ULONG)
{
    Rekey(client);
}

void MidiCapturePin::QueueDrain()
{
    if (device_ == nullptr || !RemoveLockAcquire(device_->Link()))
        return;
    auto* work = new DrainItem;
    PIO_WORKITEM item = work != nullptr ? IoAllocateWorkItem(device_->KsDevice()->FunctionalDeviceObject) : nullptr;
    if (item == nullptr) {
        // Skipped: the events stay queued until the next Process or notice.
        delete work;
        RemoveLockRelease(device_->Link());
        return;
    }
    work->item = item;
    work->device = device_;
    work->pin = this;
    work->ksPin = pin_;
    work->client = client_;
    IoQueueWorkItem(item, &RunDrain, DelayedWorkQueue, work);
}

void MidiCapturePin::Drain(MidiCaptureClient* client)
{
    bool requeue = false;
    {
        QueuedLockGuard guard(processLock_);
        if (State() != KSSTATE_RUN || client == nullptr || client != client_)
            return;
        const LONG drains = InterlockedIncrement(&drainCount_);
        const LONG events = client->GetEventCount();
        const bool delivering = client->IsDelivering();
        if (!delivering && drains == 1) {
            for (ULONG i = 0; i < eventsPerDrain_ && client->HasReadyEvent(); ++i) {
                QueuedLockGuard clones(cloneLock_);
                PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_);
                if (clone == nullptr)
                    break;
                // Read no more than this frame holds: what is read leaves the
                // queue, and a long system-exclusive event goes on in the next frame.
                const ULONG room = EventRoom(*clone->StreamHeader);
                ULONGLONG time = 0;
                bool isShort = false;
                const LONG read = room != 0 ? client->ReadEvent(&time, eventBuffer_, room, &isShort) : 0;
                if (read <= 0)
                    break;
                WriteEvent(clone, time, eventBuffer_, static_cast<ULONG>(read), isShort);
            }
        }
        InterlockedDecrement(&drainCount_);
        requeue = delivering || client->HasReadyEvent() || client->GetEventCount() != events;
    }
    if (!requeue)
        return;
    bool haveFrame;
    {
        QueuedLockGuard guard(cloneLock_);
        haveFrame = KsPinGetFirstCloneStreamPointer(pin_) != nullptr;
    }
    if (haveFrame)
        QueueDrain();
}

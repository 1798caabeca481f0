/*
 * Implements the kernel-streaming render and capture pins, which move audio frames between the
 * streaming class's frame queue and the stream hub's clients. The dispatch tables route each pin
 * callback to a pin object kept in the pin's context. On Acquire from Stop a pin adds a hub client
 * and configures it from a snapshot of the hub's configuration; on Stop it removes the client. The
 * render pin hands the hub the leading-edge frame one block at a time, holds one clone per frame
 * until all of that frame's bytes are played, and submits again from its period callback; the
 * capture pin hands the hub either a queued frame's buffer or its own bounce buffer, and completes
 * clones as the hub fills them. Both pins keep a KSAUDIO_POSITION: the write offset counts bytes
 * taken from the queue and the play offset counts bytes played or captured, while the clone,
 * client and process locks keep Process, state changes and period callbacks from acting on the
 * same frame twice.
 */
#include "AudioPin.h"

#include "AudioFilterFactory.h"
#include "DeviceContext.h"
#include "DeviceCore.h"

#include <cstring>

namespace {

// The pin's context holds a ContextObject pointer, so the cast goes through that base before it
// goes down to the pin class.
template <class Pin>
Pin* ContextOf(PKSPIN pin)
{
    return static_cast<Pin*>(static_cast<ContextObject*>(pin->Context));
}

// Reads that retry until two copies of the device's state agree on the
// configuration id give up after this many tries rather than spin.
constexpr int kAgreementTries = 8;

bool SameSubFormat(const KSDATAFORMAT& format, const GUID& subFormat)
{
    return GuidEquals(format.SubFormat, subFormat);
}

enum class FormatClass { None, Pcm, DsoundPcm, PassThrough, DsoundPassThrough };

// Maps a connection format to the streams it allows. For example, the WAVEFORMATEX specifier with
// PCM gives Pcm, and the DirectSound specifier with AC-3 over S/PDIF gives DsoundPassThrough. A
// missing format, a non-audio major type, any other specifier or any other subformat gives None.
FormatClass Classify(const KSDATAFORMAT* format)
{
    if (format == nullptr || !GuidEquals(format->MajorFormat, KSDATAFORMAT_TYPE_AUDIO))
        return FormatClass::None;
    const bool wave = GuidEquals(format->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
    const bool dsound = GuidEquals(format->Specifier, KSDATAFORMAT_SPECIFIER_DSOUND);
    if (!wave && !dsound)
        return FormatClass::None;
    if (SameSubFormat(*format, KSDATAFORMAT_SUBTYPE_PCM))
        return wave ? FormatClass::Pcm : FormatClass::DsoundPcm;
    if (SameSubFormat(*format, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF) ||
        SameSubFormat(*format, KSDATAFORMAT_SUBTYPE_WMA_SPDIF))
        return wave ? FormatClass::PassThrough : FormatClass::DsoundPassThrough;
    return FormatClass::None;
}

} // namespace

// The dispatch entries reach the private operations through these. The
// protected base members are named through the pin classes that befriend
// this struct: C++ grants a friend of a derived class no access through the
// base's own name.
struct AudioPinDispatch {
    static NTSTATUS CaptureCreate(PKSPIN pin, PIRP irp) { return AudioCapturePin::Create(pin, irp); }
    static NTSTATUS CaptureClose(PKSPIN pin, PIRP) { return ContextOf<AudioCapturePin>(pin)->Close(); }
    static NTSTATUS CaptureProcess(PKSPIN pin) { return ContextOf<AudioCapturePin>(pin)->Process(); }
    static void CaptureReset(PKSPIN pin) { ContextOf<AudioCapturePin>(pin)->Reset(); }
    static NTSTATUS CaptureSetDataFormat(PKSPIN pin, PKSDATAFORMAT old, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                                         const KSATTRIBUTE_LIST*)
    {
        return AudioCapturePin::SetDataFormat(true, pin, old, range);
    }
    static NTSTATUS CaptureSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from)
    {
        return ContextOf<AudioCapturePin>(pin)->SetDeviceState(to, from);
    }

    static NTSTATUS RenderCreate(PKSPIN pin, PIRP irp) { return AudioRenderPin::Create(pin, irp); }
    static NTSTATUS RenderClose(PKSPIN pin, PIRP) { return ContextOf<AudioRenderPin>(pin)->Close(); }
    static NTSTATUS RenderProcess(PKSPIN pin) { return ContextOf<AudioRenderPin>(pin)->Process(); }
    static void RenderReset(PKSPIN pin) { ContextOf<AudioRenderPin>(pin)->Reset(); }
    static NTSTATUS RenderSetDataFormat(PKSPIN pin, PKSDATAFORMAT old, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                                        const KSATTRIBUTE_LIST*)
    {
        return AudioRenderPin::SetDataFormat(false, pin, old, range);
    }
    static NTSTATUS RenderSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from)
    {
        return ContextOf<AudioRenderPin>(pin)->SetDeviceState(to, from);
    }
};

// The slots follow KSPIN_DISPATCH order: create, close, process, reset, set data format, set
// device state. Connect, disconnect, clock and allocator are left null.
const KSPIN_DISPATCH AudioPin::kCaptureDispatch = {
    &AudioPinDispatch::CaptureCreate,        &AudioPinDispatch::CaptureClose,
    &AudioPinDispatch::CaptureProcess,       &AudioPinDispatch::CaptureReset,
    &AudioPinDispatch::CaptureSetDataFormat, &AudioPinDispatch::CaptureSetDeviceState,
    nullptr, nullptr, nullptr, nullptr,
};

const KSPIN_DISPATCH AudioPin::kRenderDispatch = {
    &AudioPinDispatch::RenderCreate,        &AudioPinDispatch::RenderClose,
    &AudioPinDispatch::RenderProcess,       &AudioPinDispatch::RenderReset,
    &AudioPinDispatch::RenderSetDataFormat, &AudioPinDispatch::RenderSetDeviceState,
    nullptr, nullptr, nullptr, nullptr,
};

// --- Common part ------------------------------------------------------------------------

AudioPin::AudioPin(PKSPIN pin) : PinContext(pin) {}

// Compares against the PnP state order: any state after Started counts as gone, and so does a pin
// with no device context.
bool AudioPin::DeviceGone() const
{
    return device_ == nullptr || device_->State() > PnpState::Started;
}

AudioHub* AudioPin::Hub() const
{
    return device_ != nullptr ? device_->Hub() : nullptr;
}

// Channel placement comes from the parent filter's factory request; with no factory the earlier
// values are kept.
void AudioPin::ReadEndpoint()
{
    if (const AudioFilterFactory* factory = AudioFilterFactory::Of(KsPinGetParentFilter(pin_))) {
        firstChannel_ = factory->Request().firstChannel;
        endpointChannels_ = factory->Request().channelCount;
    }
}

// A pin with no reference clock keeps a null clock_; capture then stamps its frames with time
// zero.
void AudioPin::AcquireClock()
{
    PIKSREFERENCECLOCK clock = nullptr;
    clock_ = NT_SUCCESS(KsPinGetReferenceClockInterface(pin_, &clock)) ? clock : nullptr;
}

void AudioPin::ReleaseClock()
{
    if (clock_ != nullptr)
        clock_->Release();
    clock_ = nullptr;
}

// When the device is gone, each clone gets the not-connected status before it is deleted, so its
// frame completes with that status.
void AudioPin::DeleteClones(bool)
{
    const bool gone = DeviceGone();
    QueuedLockGuard guard(cloneLock_);
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) {
        if (gone)
            KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
        KsStreamPointerDelete(clone);
    }
}

void AudioPin::CompleteLeadingFrames()
{
    QueuedLockGuard guard(cloneLock_);
    if (PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED))
        CompleteFramesFrom(leading, STATUS_DEVICE_NOT_CONNECTED);
}

// The do-while sets the status on the starting frame first, then on each later frame, until the
// pointer can advance no further.
void AudioPin::CompleteFramesFrom(PKSSTREAM_POINTER leading, NTSTATUS status)
{
    do
        KsStreamPointerSetStatusCode(leading, status);
    while (NT_SUCCESS(KsStreamPointerAdvance(leading)));
}

// Returns zero when any link from the device context to the engine core is null; SubmitBlocks
// treats that zero as a rate mismatch.
ULONG AudioPin::DeviceRate() const
{
    UsbAudioDevice* object = device_ != nullptr ? device_->Device() : nullptr;
    DeviceCore* core = object != nullptr ? object->GetEngineCore() : nullptr;
    if (core == nullptr)
        return 0;
    // The engine's rate, which the device is set to: with an external clock
    // the rate measured wanders around it.
    ULONG id = 0;
    ULONG index = 0;
    // Only the returned rate is used; the id and index written here are discarded.
    return core->Engine().GetCurrentRate(&id, &index);
}

// Validates a requested connection format against the device and the data range. The device must
// be ready, started and not waiting to reconfigure, and extension flag A must be clear. Any failed
// check returns STATUS_NO_MATCH, apart from a device that is not ready (insufficient resources)
// and a pin that is not stopped (invalid state).
NTSTATUS AudioPin::SetDataFormat(bool capture, PKSPIN pin, PKSDATAFORMAT oldFormat, const KSDATARANGE* range)
{
    auto* device = static_cast<DeviceContext*>(KsGetDevice(pin)->Context);
    if (device == nullptr || !device->IsDeviceReady() || device->IsReconfigurePending() ||
        device->State() != PnpState::Started)
        return STATUS_INSUFFICIENT_RESOURCES;
    UsbAudioDevice* object = device->Device();
    if (object->GetExtFlagA() != 0)
        return STATUS_NO_MATCH;

    const KSDATAFORMAT* format = pin->ConnectionFormat;
    const FormatClass kind = Classify(format);
    // Capture streams plain WAVEFORMATEX PCM only; DirectSound PCM and pass-through are
    // render-only.
    if (kind == FormatClass::None || (capture && kind != FormatClass::Pcm))
        return STATUS_NO_MATCH;
    const bool passThrough = kind == FormatClass::PassThrough || kind == FormatClass::DsoundPassThrough;
    // Pass-through needs the device to itself: it is refused while any hub client or audio pin is
    // active.
    if (passThrough && (device->IsAnyClientActive() || device->IsAnyAudioPinActive()))
        return STATUS_NO_MATCH;

    const WAVEFORMATEX* wave = WaveFormatOf(format);
    if (wave == nullptr || range == nullptr || range->FormatSize < sizeof(KSDATARANGE_AUDIO))
        return STATUS_NO_MATCH;
    // Safe to read as KSDATARANGE_AUDIO only because the range size was checked just above.
    const auto& audio = *reinterpret_cast<const KSDATARANGE_AUDIO*>(range);
    if (wave->wBitsPerSample < audio.MinimumBitsPerSample || wave->wBitsPerSample > audio.MaximumBitsPerSample ||
        wave->nSamplesPerSec < audio.MinimumSampleFrequency || wave->nSamplesPerSec > audio.MaximumSampleFrequency)
        return STATUS_NO_MATCH;
    if (passThrough) {
        // Pass-through is carried as 16-bit stereo, 4 bytes per frame, whatever the encoded
        // payload is.
        if (wave->nBlockAlign != 4 || wave->wBitsPerSample != 16 || wave->nChannels != 2)
            return STATUS_NO_MATCH;
    } else {
        // Accepts stereo or the range's maximum channel count, nothing in between.
        if (wave->nChannels != audio.MaximumChannels && wave->nChannels != 2)
            return STATUS_NO_MATCH;
        // The hub sizes a frame from channels and sample bytes: a block align
        // that disagrees would make it read past the stream's frames.
        if (wave->nBlockAlign != wave->nChannels * wave->wBitsPerSample / 8 || wave->wBitsPerSample % 8 != 0)
            return STATUS_NO_MATCH;
        // For example, 2 channels of 32-bit samples give a block align of 8 and 4 bytes per
        // sample. 2 channels at 24 bits give 6 and 3, which the check below refuses.
        const ULONG bytesPerSample = wave->nBlockAlign / wave->nChannels;
        if (bytesPerSample % 3 == 0)
            return STATUS_NO_MATCH; // packed 24-bit samples are not streamed
        if (!capture && wave->wBitsPerSample < 16)
            return STATUS_NO_MATCH;
    }
    // With no earlier format, only the device context's rate table is consulted. A change of
    // format also needs the device to support the rate and the pin to be stopped.
    if (oldFormat == nullptr)
        return device->IsRateInTable(wave->nSamplesPerSec) ? STATUS_SUCCESS : STATUS_NO_MATCH;
    if (!object->IsRateSupported(wave->nSamplesPerSec))
        return STATUS_NO_MATCH;
    if (pin->DeviceState != KSSTATE_STOP)
        return STATUS_INVALID_DEVICE_STATE;
    auto* context = ContextOf<AudioPin>(pin);
    // The stored copy replaces format_, so later block-align and rate reads use the new format.
    WAVEFORMATEX* stored = context->StoreFormat(context->format_);
    if (stored == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    context->format_ = stored;
    return STATUS_SUCCESS;
}

// Returns the pin's byte position; the handler fails with STATUS_INVALID_PARAMETER_1 when the
// IRP's pin context is not an AudioPin.
NTSTATUS AudioPin::GetPosition(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    PKSPIN pin = KsGetPinFromIrp(irp);
    auto* self = pin != nullptr ? dynamic_cast<AudioPin*>(static_cast<ContextObject*>(pin->Context)) : nullptr;
    if (self == nullptr)
        return STATUS_INVALID_PARAMETER_1;
    KSAUDIO_POSITION position = self->position_;
    // Elapsed time is in 100 ns units. For example, 50000 units (5 ms) at 192000 bytes per second
    // adds 192000 * 50000 / 10000000 = 960 bytes, capped at the write offset.
    if (self->ExtrapolatesPosition() && self->device_ != nullptr && self->device_->State() != PnpState::Started &&
        self->format_ != nullptr) {
        const ULONGLONG elapsed = CurrentTime100ns() - self->serviceTime_;
        const ULONGLONG extra = self->format_->nAvgBytesPerSec * elapsed / 10000000u;
        position.PlayOffset = position.PlayOffset + extra < position.WriteOffset ? position.PlayOffset + extra
                                                                                 : position.WriteOffset;
    }
    std::memcpy(data, &position, sizeof position);
    irp->IoStatus.Information = sizeof position;
    return STATUS_SUCCESS;
}

// Also restarts the extrapolation clock, because GetPosition measures elapsed time from
// serviceTime_.
NTSTATUS AudioPin::SetPosition(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    PKSPIN pin = KsGetPinFromIrp(irp);
    auto* self = pin != nullptr ? dynamic_cast<AudioPin*>(static_cast<ContextObject*>(pin->Context)) : nullptr;
    if (self == nullptr)
        return STATUS_INVALID_PARAMETER_1;
    KSAUDIO_POSITION position;
    std::memcpy(&position, data, sizeof position);
    self->serviceTime_ = CurrentTime100ns();
    const ULONG align = self->BlockAlign();
    self->position_.PlayOffset = position.PlayOffset;
    // Rounds the write offset down to a whole frame. With an align of 4, 1003 becomes 1000; an
    // align of zero leaves it unrounded.
    self->position_.WriteOffset = align != 0 ? position.WriteOffset - position.WriteOffset % align
                                             : position.WriteOffset;
    return STATUS_SUCCESS;
}

// --- Render pin --------------------------------------------------------------------------

AudioRenderPin::AudioRenderPin(PKSPIN pin) : AudioPin(pin)
{
    KeInitializeSpinLock(&clientLock_);
}

// Creates the render pin context, stores its format and registers the pin with its filter.
NTSTATUS AudioRenderPin::Create(PKSPIN pin, PIRP)
{
    auto* self = new AudioRenderPin(pin);
    const NTSTATUS status = AttachContext(pin, self);
    if (!NT_SUCCESS(status))
        return status;
    // A pin that fails here is destroyed without a Close: it must not be
    // counted or listed before nothing can fail any more.
    self->format_ = self->StoreFormat();
    if (self->format_ == nullptr || self->filter_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    self->filter_->PinCreated();
    self->filter_->AddRenderPin(self);
    self->ReadEndpoint();
    // Only an input pin with the factory's pass-through id streams pass-through; Held and
    // Reconfigure treat such a pin differently.
    self->passThrough_ = pin->Id == AudioFilterFactory::GetPassThroughPinId() &&
                         pin->Descriptor->PinDescriptor.DataFlow == KSPIN_DATAFLOW_IN;
    return status;
}

bool AudioRenderPin::IsActive()
{
    QueuedLockGuard guard(clientLock_);
    return client_ != nullptr && client_->IsActive();
}

// The client is reconfigured only while inactive, as the hub refuses Configure on an active
// client; an active one keeps its old channel until reconfigured.
void AudioRenderPin::SetFirstChannel(ULONG channel)
{
    AudioPin::SetFirstChannel(channel);
    QueuedLockGuard guard(clientLock_);
    if (client_ != nullptr && !client_->IsActive())
        client_->Configure(snapshot_, 64, BytesPerSample(), format_->nChannels, firstChannel_);
}

// A pass-through pin keeps streaming while a reconfigure is pending; any pin stops when the device
// is gone.
bool AudioRenderPin::Held() const
{
    return DeviceGone() || (device_->IsReconfigurePending() && !passThrough_);
}

// Refreshes the snapshot from the hub and configures the client with at most 64 frames per block.
// It returns E_FAIL with no client, format or hub, or for pass-through while another client or pin
// is active.
LONG AudioRenderPin::Reconfigure()
{
    if (format_ == nullptr)
        format_ = StoreFormat();
    AudioHub* hub = Hub();
    if (client_ == nullptr || format_ == nullptr || hub == nullptr)
        return E_FAIL;
    // The device is switched to pass-through before the snapshot is read, so the client is
    // configured against the configuration that switch produced.
    if (passThrough_) {
        if (device_->IsAnyClientActive() || device_->IsAnyAudioPinActive())
            return E_FAIL;
        if (NT_SUCCESS(device_->Device()->SetPassThrough(true)))
            hub->GetConfiguration(&snapshot_);
    }
    hub->GetConfiguration(&snapshot_);
    ReadEndpoint();
    return client_->Configure(snapshot_, 64, BytesPerSample(), format_->nChannels, firstChannel_);
}

// Asks the hub to run the device at the nearest rate the device offers for the pin's format, then
// checks that the rate the hub reports at the chosen index matches.
NTSTATUS AudioRenderPin::SwitchRate()
{
    AudioHub* hub = Hub();
    UsbAudioDevice* object = device_ != nullptr ? device_->Device() : nullptr;
    if (hub == nullptr || object == nullptr || format_ == nullptr)
        return STATUS_UNSUCCESSFUL;
    ULONG index = 0;
    // The index is trusted only when the device's configuration id matches the snapshot's.
    // Otherwise the snapshot is refreshed and the lookup repeated, at most kAgreementTries times.
    for (int attempt = 0; attempt < kAgreementTries; ++attempt) {
        ULONG nearest = 0;
        ULONG id = 0;
        index = object->FindNearestRate(format_->nSamplesPerSec, &nearest, &id);
        if (id == snapshot_.configurationId)
            break;
        hub->GetConfiguration(&snapshot_);
    }
    // The stream's own start must not be undone by the device context's
    // rate re-apply when the engine reports the stop of an earlier stream.
    device_->SetSuppressRateReapply(true);
    ULONG rate = 0;
    // The hub writes back the engine's key; a different key means the snapshot is stale, so it is
    // refreshed and the switch retried.
    for (int attempt = 0; attempt < kAgreementTries; ++attempt) {
        ULONG key = snapshot_.configurationId;
        rate = hub->SetRateIndex(&key, index);
        if (key == snapshot_.configurationId)
            break;
        hub->GetConfiguration(&snapshot_);
    }
    // On failure the suppression is lifted again, so a refused switch does not leave rate re-apply
    // turned off.
    if (index >= snapshot_.rateCount || rate != snapshot_.rates[index]) {
        device_->SetSuppressRateReapply(false);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

// Handles each state change. The returned status is SwitchRate's on Run and success otherwise.
NTSTATUS AudioRenderPin::SetDeviceState(KSSTATE to, KSSTATE from)
{
    {
        // The state is published under the process lock, so a Process running now finishes under
        // the old state and the next sees the new one.
        QueuedLockGuard guard(processLock_);
        SetState(to);
    }
    AudioHub* hub = Hub();
    NTSTATUS status = STATUS_SUCCESS;
    switch (to) {
    case KSSTATE_STOP:
        Reset();
        // client_ is set to null under the client lock, so Process and OnPeriod, which read it
        // under the same lock, see either the client or null. The hub removal runs after the lock
        // is released.
        if (client_ != nullptr) {
            ReleaseClock();
            RenderHubClient* client;
            {
                QueuedLockGuard guard(clientLock_);
                client = client_;
                client_ = nullptr;
            }
            if (hub != nullptr)
                hub->RemoveRenderClient(client);
        }
        break;
    case KSSTATE_ACQUIRE:
        // Going up from Stop, the pin gets a client and configures it; Reconfigure fails quietly
        // when there is no hub.
        if (from == KSSTATE_STOP) {
            resetRequested_ = false;
            AcquireClock();
            if (hub != nullptr) {
                RenderHubClient* client = hub->AddRenderClient(this);
                QueuedLockGuard guard(clientLock_);
                client_ = client;
            }
            Reconfigure();
        } else {
            // Acquire reached from Pause stops the stream but keeps the client for the next run.
            StopStream();
        }
        break;
    case KSSTATE_PAUSE:
        // Leaving Run sets a flag, and the next Process resets the client before it submits
        // anything.
        if (from == KSSTATE_RUN)
            resetRequested_ = true;
        break;
    case KSSTATE_RUN:
        // A refused rate switch still leaves the pin in Run. SubmitBlocks then drops its frames
        // until the device runs at the pin's rate.
        status = SwitchRate();
        KsPinAttemptProcessing(pin_, TRUE);
        break;
    }
    return status;
}

// Stops the hub client and returns every clone. The in-flight and remaining counts go to zero, so
// the next Process starts a new frame with a new clone.
void AudioRenderPin::StopStream()
{
    if (device_ != nullptr)
        device_->SetSuppressRateReapply(false);
    AudioHub* hub = Hub();
    {
        QueuedLockGuard guard(clientLock_);
        if (client_ != nullptr && client_->IsActive() && hub != nullptr)
            hub->StopRenderClient(client_);
    }
    DeleteClones(false);
    // With the device gone the frames still waiting at the leading edge
    // would never be played: they complete now, as not connected, so a
    // stack that keeps a fixed number in flight is not left waiting.
    if (DeviceGone())
        CompleteLeadingFrames();
    InterlockedExchange(&inFlight_, 0);
    InterlockedExchange(&remaining_, 0);
    // Everything written now counts as played, so the play offset never trails bytes that will no
    // longer be sent.
    position_.PlayOffset = position_.WriteOffset;
}

void AudioRenderPin::Reset()
{
    StopStream();
    position_ = {};
}

NTSTATUS AudioRenderPin::Close()
{
    AudioHub* hub = Hub();
    RenderHubClient* client;
    {
        QueuedLockGuard guard(clientLock_);
        client = client_;
        client_ = nullptr;
    }
    if (client != nullptr) {
        if (device_ != nullptr)
            device_->SetSuppressRateReapply(false);
        if (hub != nullptr)
            hub->RemoveRenderClient(client);
    }
    ReleaseClock();
    if (filter_ != nullptr)
        filter_->RemoveRenderPin(this);
    if (snapshot_.outputStreamSelector < snapshot_.outputStreamCount && device_ != nullptr &&
        device_->Device() != nullptr)
        device_->Device()->SetPassThrough(false);
    if (filter_ != nullptr)
        filter_->PinClosed();
    return STATUS_SUCCESS;
}

// Submits blocks from the leading edge when nothing is in flight. It returns pending while the pin
// is held, not running, has no client, or still has a block queued at the hub.
NTSTATUS AudioRenderPin::Process()
{
    QueuedLockGuard guard(processLock_);
    if (Held() || State() != KSSTATE_RUN)
        return STATUS_PENDING;
    AudioHub* hub = Hub();
    {
        QueuedLockGuard client(clientLock_);
        if (client_ == nullptr || hub == nullptr)
            return STATUS_PENDING;
        // Resetting the client here, rather than in the state handler, runs it under the process
        // lock before any new block is submitted.
        if (resetRequested_) {
            client_->Reset();
            resetRequested_ = false;
        }
    }
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    if (leading == nullptr)
        return STATUS_SUCCESS;
    bool inFlight;
    {
        // The in-flight test and the submission are one step under the
        // client lock, which the period callback also holds while it
        // resubmits: a block is never handed to the hub twice.
        QueuedLockGuard client(clientLock_);
        if (inFlight_ == 0)
            SubmitBlocks(leading);
        inFlight = inFlight_ != 0;
    }
    // Unlocked on every way out, so the next Process finds the pin free.
    KsStreamPointerUnlock(leading, FALSE);
    // Pending tells the streaming class that the hub's period callback, not another Process call,
    // will move the queue on.
    return inFlight ? STATUS_PENDING : STATUS_SUCCESS;
}

// Clones are made one per frame as the frame's first block begins, so deleting the first one
// completes the oldest unfinished frame.
void AudioRenderPin::CompleteFrame()
{
    QueuedLockGuard guard(cloneLock_);
    if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_))
        KsStreamPointerDelete(clone);
}

// Called under the client lock. It writes the leading-edge frame to the hub in blocks and stops as
// soon as one block is left queued. remaining_ holds the bytes of the current frame not yet
// played, and inFlight_ counts blocks handed to the hub and not yet consumed.
void AudioRenderPin::SubmitBlocks(PKSSTREAM_POINTER leading)
{
    AudioHub* hub = Hub();
    const ULONG align = BlockAlign();
    if (client_ == nullptr || hub == nullptr || align == 0)
        return;
    // A pin whose switch to its rate was refused stays in Run. Written at
    // the device's other rate its frames would play at the wrong pitch:
    // they go back unplayed until the device runs at theirs.
    if (DeviceRate() != format_->nSamplesPerSec) {
        DropFrames(leading);
        return;
    }
    for (;;) {
        // A new frame begins: it gets its clone, and remaining_ takes its whole byte count. If
        // cloning fails nothing is submitted, and the next call tries again.
        if (remaining_ == 0) {
            PKSSTREAM_POINTER clone = nullptr;
            if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
                return;
            InterlockedExchange(&remaining_, static_cast<LONG>(leading->OffsetIn.Remaining));
        }
        // For example, an align of 4 and a 4000-byte frame give 1000 frames; with a maximum block
        // of 480 frames, 480 frames (1920 bytes) go out now and the rest on later passes.
        ULONG frames = leading->OffsetIn.Remaining / align;
        if (frames > snapshot_.maximumBlockFrames)
            frames = snapshot_.maximumBlockFrames;
        if (frames == 0) {
            // Less than one sample frame left (or an empty frame): nothing
            // the hub could write, so the frame is done.
            const ULONG rest = leading->OffsetIn.Remaining;
            InterlockedExchange(&remaining_, 0);
            CompleteFrame();
            if (!NT_SUCCESS(KsStreamPointerAdvanceOffsets(leading, rest, 0, TRUE)))
                return;
            continue;
        }
        const ULONG bytes = frames * align;
        bufferSlot_ = leading->OffsetIn.Data;
        // The client points into the frame's own data, so the frame must stay in place until the
        // hub has consumed the block.
        client_->SetBuffer(bufferSlot_, frames);
        InterlockedIncrement(&inFlight_);
        const LONG result = hub->SubmitRenderBlock(client_);
        // E_PENDING means the hub queued the block and will report it through OnPeriod. Any other
        // non-negative result means the block is already written and counts as played now.
        if (result != E_PENDING) {
            InterlockedDecrement(&inFlight_);
            // Refused: the block stays at the leading edge and is offered
            // again when the pin next processes; nothing counts as played.
            if (result < 0)
                return;
            position_.PlayOffset += bytes;
            // The exchange returns the count before subtraction; equal to this block's bytes means
            // the block was the frame's last, so its clone is deleted.
            if (InterlockedExchangeAdd(&remaining_, -static_cast<LONG>(bytes)) == static_cast<LONG>(bytes))
                CompleteFrame();
        }
        // The leading edge passes over a queued block without ejecting the frame; the frame's
        // clone keeps it alive until all its bytes are played.
        position_.WriteOffset += bytes;
        if (!NT_SUCCESS(KsStreamPointerAdvanceOffsets(leading, bytes, 0, FALSE)))
            return;
        // At most one block is queued at a time; the next one is submitted from OnPeriod.
        if (inFlight_ != 0)
            return;
    }
}

void AudioRenderPin::DropFrames(PKSSTREAM_POINTER leading)
{
    // A frame partly written is where the leading edge stands; its clone
    // goes first, so that the frame completes as the edge leaves it.
    if (InterlockedExchange(&remaining_, 0) != 0)
        CompleteFrame();
    CompleteFramesFrom(leading, STATUS_CANCELLED);
}

// Called by the hub once it has consumed the queued block. For example, 480 frames at an align of
// 4 take 1920 bytes off remaining_; from 4000 that leaves 2080, so the frame stays open and the
// next block comes from the same frame.
void AudioRenderPin::OnPeriod(RenderHubClient* client)
{
    bool idle;
    {
        // Lowering the count and resubmitting from the leading edge are one
        // step: a Process in between would submit the same block again.
        QueuedLockGuard guard(clientLock_);
        if (inFlight_ == 0)
            return;
        const LONG bytes = static_cast<LONG>(client->GetFrames() * BlockAlign());
        // left is computed from the pre-subtraction value the exchange returns, so a concurrent
        // write to remaining_ cannot skew it.
        const LONG left = InterlockedExchangeAdd(&remaining_, -bytes) - bytes;
        position_.PlayOffset += static_cast<ULONG>(bytes);
        InterlockedDecrement(&inFlight_);
        if (Held()) {
            InterlockedExchange(&remaining_, 0);
            CompleteFrame();
        } else {
            if (left <= 0)
                CompleteFrame();
            // The next block comes from the leading edge now, also when it
            // begins the next frame: left to the streaming class's worker,
            // a late worker leaves the device without the pin's frames.
            PKSSTREAM_POINTER leading = left > 0 || State() == KSSTATE_RUN
                                            ? KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED)
                                            : nullptr;
            if (leading != nullptr) {
                SubmitBlocks(leading);
                KsStreamPointerUnlock(leading, FALSE);
            }
        }
        idle = inFlight_ == 0;
    }
    // Nothing is left in flight, so the streaming class is asked to run Process again and pick up
    // frames that arrive later.
    if (State() == KSSTATE_RUN && idle)
        KsPinAttemptProcessing(pin_, TRUE);
}

void AudioRenderPin::OnFormatChange(RenderHubClient*, ULONG)
{
    Reconfigure();
}

void AudioRenderPin::OnHubFlags(RenderHubClient*, ULONG) {}

// Only event code 1 is acted on, and only once the device is gone; any other event is ignored.
void AudioRenderPin::OnStreamEvent(LONG code)
{
    if (code == 1 && DeviceGone())
        StopStream();
}

// --- Capture pin --------------------------------------------------------------------------

AudioCapturePin::AudioCapturePin(PKSPIN pin) : AudioPin(pin) {}

// Frees the periodic timer and the bounce buffer that Create allocated.
AudioCapturePin::~AudioCapturePin()
{
    DeleteZeroed(timer_);
    PoolFree(bounce_);
}

// Creates the capture pin context and allocates its bounce buffer and periodic timer before
// registering the pin. Failure leaves the pin unlisted, as for the render pin.
NTSTATUS AudioCapturePin::Create(PKSPIN pin, PIRP)
{
    auto* self = new AudioCapturePin(pin);
    const NTSTATUS status = AttachContext(pin, self);
    if (!NT_SUCCESS(status))
        return status;
    self->format_ = self->StoreFormat();
    if (self->format_ == nullptr || self->filter_ == nullptr || self->device_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    self->osVersion_ = self->device_->GetOsVersion();
    if (UsbAudioDevice* object = self->device_->Device()) {
        ULONG outputs = 0;
        ULONG inputs = 0;
        object->GetChannelCounts(&outputs, &inputs);
        // Sized for the device's block unit over all its inputs at 4 bytes per sample. For
        // example, with a block align of 8, the floor below is 64 * 8 = 512 bytes.
        self->bounceBytes_ = object->GetBlockUnit() * inputs * 4;
    }
    // The bounce buffer holds the minimum block of the widest format the
    // pin accepts; never less than the stream's own frame of samples.
    const ULONG minimumBytes = 64 * self->format_->nBlockAlign;
    if (self->bounceBytes_ < minimumBytes)
        self->bounceBytes_ = minimumBytes;
    self->bounce_ = static_cast<BYTE*>(PoolAllocZeroed(self->bounceBytes_));
    // The timer only asks the streaming class to process the pin again, so frames queued later are
    // still picked up.
    self->timer_ = NewZeroed<PeriodicTimer>(self->device_->Link(), 1, &AudioCapturePin::OnTimer, self);
    if (self->bounce_ == nullptr || self->timer_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    self->filter_->PinCreated();
    self->filter_->AddCapturePin(self);
    self->ReadEndpoint();
    return status;
}

// Read without a lock, unlike the render pin; client_ changes only in the state and close
// handlers.
bool AudioCapturePin::IsActive()
{
    return client_ != nullptr && client_->IsActive();
}

void AudioCapturePin::OnTimer(PVOID context)
{
    KsPinAttemptProcessing(static_cast<AudioCapturePin*>(context)->pin_, FALSE);
}

// Refreshes the snapshot and configures the client with at most 5 ms at the device's highest rate.
// For example, a highest rate of 192000 gives 192000 * 5 / 1000 = 960 frames.
LONG AudioCapturePin::Reconfigure()
{
    if (format_ == nullptr)
        format_ = StoreFormat();
    AudioHub* hub = Hub();
    if (client_ == nullptr || format_ == nullptr || hub == nullptr)
        return E_FAIL;
    hub->GetConfiguration(&snapshot_);
    ReadEndpoint();
    const ULONG highest = snapshot_.rateCount != 0 ? snapshot_.rates[snapshot_.rateCount - 1] : 0;
    // The rate table is taken as ascending, so its last entry is the highest rate; an empty table
    // gives zero frames.
    return client_->Configure(snapshot_, highest * 5 / 1000, BytesPerSample(), format_->nChannels, firstChannel_);
}

// Deactivating an inactive client is skipped, so the hub's active count is lowered only once per
// activation.
void AudioCapturePin::Deactivate()
{
    if (client_ != nullptr && client_->IsActive())
        if (AudioHub* hub = Hub())
            hub->SetCaptureClientActive(client_, false);
}

// The bounce state is cleared with the clones, so the next run starts filling at the start of a
// new frame.
void AudioCapturePin::StopStream()
{
    Deactivate();
    bouncePending_ = 0;
    offset_ = 0;
    DeleteClones(true);
}

void AudioCapturePin::Reset()
{
    StopStream();
    position_ = {};
}

// Handles each capture state change; this handler always returns success.
NTSTATUS AudioCapturePin::SetDeviceState(KSSTATE to, KSSTATE from)
{
    {
        QueuedLockGuard guard(processLock_);
        SetState(to);
    }
    AudioHub* hub = Hub();
    switch (to) {
    case KSSTATE_STOP:
        Reset();
        if (client_ != nullptr) {
            ReleaseClock();
            if (hub != nullptr)
                hub->RemoveCaptureClient(client_);
            client_ = nullptr;
        }
        break;
    case KSSTATE_ACQUIRE:
        if (from == KSSTATE_STOP) {
            AcquireClock();
            if (hub != nullptr)
                client_ = hub->AddCaptureClient(this);
            Reconfigure();
        }
        break;
    case KSSTATE_PAUSE:
        // Leaving Run stops the timer before the client is deactivated, so the timer no longer
        // triggers processing.
        if (from == KSSTATE_RUN) {
            timer_->Stop();
            Deactivate();
        }
        // Every Pause, including one from Acquire, drops the clones and bounce state.
        StopStream();
        break;
    case KSSTATE_RUN:
        // Process activates the client and clones the queued frames straight away, not waiting for
        // the streaming class.
        Process();
        break;
    }
    return STATUS_SUCCESS;
}

// Stops the timer first, then removes the client and unregisters the pin from its filter.
NTSTATUS AudioCapturePin::Close()
{
    timer_->Stop();
    if (client_ != nullptr) {
        if (AudioHub* hub = Hub())
            hub->RemoveCaptureClient(client_);
        client_ = nullptr;
    }
    ReleaseClock();
    if (filter_ != nullptr) {
        filter_->RemoveCapturePin(this);
        filter_->PinClosed();
    }
    return STATUS_SUCCESS;
}

// bufferSlot_ records the buffer the hub is currently filling.
void AudioCapturePin::HandOver(PVOID buffer, ULONG frames)
{
    bufferSlot_ = buffer;
    if (client_ != nullptr)
        client_->SetBuffer(bufferSlot_, frames);
}

// Clones each queued frame so OnPeriod can fill and complete it, and activates the client on the
// first frame it sees. It returns STATUS_DEVICE_NOT_CONNECTED when the device is gone or waiting
// to reconfigure.
NTSTATUS AudioCapturePin::Process()
{
    QueuedLockGuard guard(processLock_);
    if (DeviceGone() || device_->IsReconfigurePending())
        return STATUS_DEVICE_NOT_CONNECTED;
    if (State() != KSSTATE_RUN)
        return STATUS_PENDING;
    AudioHub* hub = Hub();
    if (client_ == nullptr || hub == nullptr || format_ == nullptr)
        return STATUS_PENDING;
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    // With no frame queued and no timer running, the timer is started, so processing is tried
    // again once frames arrive.
    if (!timer_->IsArmed() && leading == nullptr)
        timer_->Start(0);
    // A restart flag from the hub is taken here. After deactivation the loop below reactivates the
    // client with a new buffer in the same pass.
    if (InterlockedExchange(&deactivateRequested_, 0) != 0)
        Deactivate();
    const ULONG align = BlockAlign();
    while (leading != nullptr) {
        if (timer_->IsArmed())
            timer_->Stop();
        const ULONG bytes = leading->OffsetOut.Remaining;
        const ULONG frames = align != 0 ? bytes / align : 0;
        // The buffer is handed over before activation, so the client has a place for its first
        // period. A frame smaller than the hub's minimum block is captured through the bounce
        // buffer and copied in later.
        if (!client_->IsActive()) {
            minimumFrames_ = hub->GetMinimumClientFrames();
            if (frames < minimumFrames_) {
                bouncePending_ = minimumFrames_;
                HandOver(bounce_, minimumFrames_);
            } else {
                HandOver(leading->OffsetOut.Data, frames);
            }
            hub->SetCaptureClientActive(client_, true);
        }
        // Each frame gets a clone, so the first clone is always the frame being filled; advancing
        // ejects the frame from the leading edge.
        PKSSTREAM_POINTER clone = nullptr;
        if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
            break;
        position_.WriteOffset += bytes;
        if (!NT_SUCCESS(KsStreamPointerAdvanceOffsets(leading, 0, bytes, TRUE)))
            break; // no frame after this one: the pointer waits, unlocked
    }
    if (leading != nullptr)
        KsStreamPointerUnlock(leading, FALSE);
    return STATUS_SUCCESS;
}

// Called by the hub when its current block is complete. It copies any bounce data into the first
// clone, completes that frame when it is full, and hands the hub the next buffer.
void AudioCapturePin::OnPeriod(CaptureHubClient* client)
{
    if (!client->IsActive())
        return;
    const ULONG align = BlockAlign();
    PVOID handBuffer = nullptr;
    ULONG handFrames = 0;
    bool drainAgain = false;
    {
        QueuedLockGuard guard(cloneLock_);
        PKSSTREAM_POINTER current = KsPinGetFirstCloneStreamPointer(pin_);
        bool full = current != nullptr;
        // For example, an align of 8 and 240 pending frames make 1920 bytes. A 1000-byte frame at
        // offset 0 takes 1000 bytes, 920 bytes move to the front of the bounce buffer, and 115
        // frames stay pending.
        if (current != nullptr && bouncePending_ != 0) {
            const ULONG left = current->OffsetOut.Count - offset_;
            const ULONG pendingBytes = bouncePending_ * align;
            const ULONG copy = pendingBytes < left ? pendingBytes : left;
            std::memcpy(current->OffsetOut.Data + offset_, bounce_, copy);
            std::memmove(bounce_, bounce_ + copy, pendingBytes - copy);
            bouncePending_ -= copy / align;
            offset_ += copy;
            // The frame still has room, so the bounce buffer is refilled from the start for
            // another minimum block.
            if (offset_ < current->OffsetOut.Count) {
                full = false;
                bouncePending_ = minimumFrames_;
                handBuffer = bounce_;
                handFrames = minimumFrames_;
            }
        }
        // A full frame carries no duration, and its presentation time has a 1/1 scale; it is
        // completed by deleting its clone.
        if (full) {
            offset_ = 0;
            KSSTREAM_HEADER* header = current->StreamHeader;
            header->Duration = 0;
            header->PresentationTime.Numerator = 1;
            header->PresentationTime.Denominator = 1;
            // With a clock the time is its reading when the frame completes, and both time flags
            // are set; without one the flags are left as they were.
            if (clock_ != nullptr) {
                header->PresentationTime.Time = clock_->GetTime();
                header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
            } else {
                header->PresentationTime.Time = 0;
            }
            position_.PlayOffset += current->OffsetOut.Count;
            KsStreamPointerDelete(current);
        }
        // The next frame to fill is taken from the clones or, failing that, cloned from the
        // leading edge.
        if (full || current == nullptr) {
            PKSSTREAM_POINTER next = KsPinGetFirstCloneStreamPointer(pin_);
            if (next == nullptr) {
                // This mirrors Process: the taken bytes count as written, and the frame is ejected
                // from the leading edge.
                PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
                if (leading != nullptr) {
                    const ULONG bytes = leading->OffsetOut.Remaining;
                    if (NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &next))) {
                        position_.WriteOffset += bytes;
                        KsStreamPointerAdvanceOffsets(leading, 0, bytes, TRUE);
                    }
                    KsStreamPointerUnlock(leading, FALSE);
                }
            }
            // No frame is ready: capture goes on into the bounce buffer, and the timer is started
            // so processing is tried again.
            if (next == nullptr) {
                bouncePending_ = minimumFrames_;
                handBuffer = bounce_;
                handFrames = minimumFrames_;
                timer_->Start(0);
            } else if (bouncePending_ != 0) {
                // The bounce buffer still holds frames for the new frame; the call repeats, after
                // the clone lock is released, to copy them in.
                drainAgain = true;
            } else {
                // A frame of at least the minimum block is filled in place; a smaller one is
                // filled through the bounce buffer.
                const ULONG frames = align != 0 ? next->OffsetOut.Count / align : 0;
                if (frames >= minimumFrames_) {
                    handBuffer = next->OffsetOut.Data;
                    handFrames = frames;
                } else {
                    bouncePending_ = minimumFrames_;
                    handBuffer = bounce_;
                    handFrames = minimumFrames_;
                }
            }
        }
    }
    // Each repeat completes a frame or empties the bounce buffer. In the earlier example, the 920
    // bytes left go into the next frame.
    if (drainAgain) {
        OnPeriod(client);
        return;
    }
    if (handBuffer != nullptr)
        HandOver(handBuffer, handFrames);
    serviceTime_ = CurrentTime100ns();
    // The streaming class is asked to process the pin again, so newly queued frames are cloned.
    KsPinAttemptProcessing(pin_, TRUE);
}

void AudioCapturePin::OnFormatChange(CaptureHubClient*, ULONG)
{
    Reconfigure();
}

// Only the restart flag is acted on; it is recorded and handled by the next Process, not in the
// hub's period callback.
void AudioCapturePin::OnHubFlags(CaptureHubClient*, ULONG flags)
{
    if ((flags & kHubFlagRestart) != 0)
        InterlockedExchange(&deactivateRequested_, 1);
}

// The streaming pins of the MIDI filters. A render pin parses the MIDI
// stack's frames (raw MIDI records, each a KSMUSICFORMAT header and its bytes,
// or DirectMusic event records) into time-stamped submissions to the MIDI hub,
// and keeps a frame until the engine no longer references its bytes. A
// capture pin keeps empty frames as clones and writes each event that arrives
// from its device port into one frame; events that find no frame wait in the
// hub's queue and are drained into frames as they arrive.
#pragma once

#include "FilterCommon.h"
#include "MidiHub.h"

class MidiPin : public PinContext {
public:
    static const KSPIN_DISPATCH kCaptureDispatch;
    static const KSPIN_DISPATCH kRenderDispatch;

    virtual bool HasHubClient() = 0;
    // Completes every frame the pin holds, as the pin's Stop does.
    virtual void CompleteFrames() = 0;

protected:
    explicit MidiPin(PKSPIN pin) : PinContext(pin) {}
    static NTSTATUS SetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM oldAttributes,
                                  const KSDATARANGE* range, const KSATTRIBUTE_LIST* attributeRange);
    // Common creation: the context in the pin's bag, its mode and filter count.
    template <class Context>
    static NTSTATUS CreateContext(PKSPIN pin, Context*& created);

    // The device context is missing or beyond Started.
    bool DeviceGone() const;
    MidiHub* Hub() const;
    // Re-keys a hub client with the hub's current configuration.
    static void Rekey(MidiClient* client);
    // With the clone list locked: completes every frame a clone holds, or
    // every frame from the leading edge on; `empty` completes capture frames
    // with no data, a device gone completes them as not connected.
    void CompleteClones(bool empty);
    void CompleteFromLeadingEdge(bool empty);

    ULONG mode_ = 0; // 0 raw MIDI, 1 DirectMusic
    LONG portIndex_ = -1;
};

class MidiRenderPin final : public MidiPin, private MidiRenderCallback {
public:
    static NTSTATUS Create(PKSPIN pin, PIRP irp);
    bool IsActive() override { return client_ != nullptr && client_->IsActive(); }
    bool HasHubClient() override { return client_ != nullptr; }
    void CompleteFrames() override;

private:
    friend struct MidiPinDispatch;
    friend class MidiPin;
    explicit MidiRenderPin(PKSPIN pin) : MidiPin(pin) {}

    NTSTATUS Close();
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from);
    NTSTATUS Process();
    // Completes the frames at the leading edge and, without a hub client, the
    // frames still held for the engine.
    void StopStream();
    // One event to the hub; false when the hub refused it for now.
    bool SubmitEvent(PKSSTREAM_POINTER leading, ULONGLONG time, const UCHAR* data, ULONG count);

    void OnBufferFree(MidiRenderClient* client, const UCHAR* buffer) override;
    void OnFormatChange(MidiRenderClient* client, ULONG key) override;

    MidiRenderClient* client_ = nullptr;
    // The time of the last record taken from the frame at the leading edge,
    // from which the next record of that frame counts.
    ULONGLONG recordTime_ = 0;
};

class MidiCapturePin final : public MidiPin, private MidiCaptureCallback {
public:
    static NTSTATUS Create(PKSPIN pin, PIRP irp);
    bool IsActive() override { return client_ != nullptr && client_->IsActive(); }
    bool HasHubClient() override { return client_ != nullptr; }
    void CompleteFrames() override;

    // Drains queued events into frames (the drain work item's and Process's work).
    void Drain(MidiCaptureClient* client);

private:
    friend struct MidiPinDispatch;
    friend class MidiPin;
    explicit MidiCapturePin(PKSPIN pin) : MidiPin(pin) {}

    NTSTATUS Close();
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from);
    NTSTATUS Process();
    // Deactivates the client and completes every held frame empty.
    void StopStream();
    // Writes one event into the clone's frame and completes it; S_OK or the failure.
    HRESULT WriteEvent(PKSSTREAM_POINTER clone, ULONGLONG time, const UCHAR* data, ULONG count, bool isShort);
    // The most event bytes a frame of this header holds (at most the largest
    // event): 0 when not even its record header fits.
    ULONG EventRoom(const KSSTREAM_HEADER& header) const;
    void QueueDrain();

    LONG OnEvent(MidiCaptureClient* client, ULONGLONG time, const UCHAR* data, ULONG count, bool isShort) override;
    void OnEventsPending(MidiCaptureClient* client) override;
    void OnFormatChange(MidiCaptureClient* client, ULONG key) override;

    MidiCaptureClient* client_ = nullptr;
    PIKSREFERENCECLOCK clock_ = nullptr;
    ULONGLONG runStart_ = 0;
    ULONG largestEvent_ = 256;
    ULONG eventsPerDrain_ = 8;
    ULONG osVersion_ = 0x06000000;
    volatile LONG drainCount_ = 0;
    UCHAR eventBuffer_[256] = {};
};

// The streaming pins of the audio filters: they move PCM (and, on the
// pass-through pin, compressed audio over S/PDIF) between the system's
// audio stack and the audio stream hub. A render pin hands the hub one block
// of its current stream frame at a time and completes the frame when the hub
// has written all of it; a capture pin gives the hub the buffer of its
// oldest frame to fill and completes the frame when it is full.
#pragma once

#include "AudioHub.h"
#include "FilterCommon.h"
#include "PeriodicTimer.h"

class AudioPin : public PinContext {
public:
    static const KSPIN_DISPATCH kCaptureDispatch;
    static const KSPIN_DISPATCH kRenderDispatch;

    // KSPROPERTY_AUDIO_POSITION.
    static NTSTATUS GetPosition(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetPosition(PIRP irp, PKSIDENTIFIER request, PVOID data);

    virtual bool ExtrapolatesPosition() = 0;
    virtual bool HasHubClient() = 0;
    // The endpoint's first device channel (a moved S/PDIF endpoint).
    virtual void SetFirstChannel(ULONG channel) { firstChannel_ = channel; }

protected:
    explicit AudioPin(PKSPIN pin);

    // Checks a new connection format against the pin's range (Create's, with
    // no old format, or a format change).
    static NTSTATUS SetDataFormat(bool capture, PKSPIN pin, PKSDATAFORMAT oldFormat, const KSDATARANGE* range);
    // The endpoint's first channel and channel count, from the filter's factory.
    void ReadEndpoint();
    ULONG BlockAlign() const { return format_ != nullptr ? format_->nBlockAlign : 0; }
    ULONG BytesPerSample() const { return format_ != nullptr ? (format_->wBitsPerSample + 7u) / 8u : 0; }
    // The device context is missing or beyond Started.
    bool DeviceGone() const;
    AudioHub* Hub() const;
    void AcquireClock();
    void ReleaseClock();
    // Deletes every clone, completing its frame; with `gone` the frames say
    // the device went away.
    void DeleteClones(bool onlyEmpty);
    // Completes every frame at the leading edge as not connected.
    void CompleteLeadingFrames();
    // Completes the frame `leading` stands in and every frame after it with `status`.
    static void CompleteFramesFrom(PKSSTREAM_POINTER leading, NTSTATUS status);
    // The rate the device runs at, in Hz; 0 without a device.
    ULONG DeviceRate() const;

    WAVEFORMATEX* format_ = nullptr;
    KSAUDIO_POSITION position_{};
    ULONGLONG serviceTime_ = 0;
    PIKSREFERENCECLOCK clock_ = nullptr;
    AudioConfiguration snapshot_{};
    ULONG firstChannel_ = 0;
    ULONG endpointChannels_ = 0;
    PVOID bufferSlot_ = nullptr;
};

class AudioRenderPin final : public AudioPin, private RenderClientCallback {
public:
    static NTSTATUS Create(PKSPIN pin, PIRP irp);

    bool IsActive() override;
    bool ExtrapolatesPosition() override { return false; }
    bool HasHubClient() override { return client_ != nullptr; }
    void SetFirstChannel(ULONG channel) override;

private:
    friend class AudioPin;
    friend struct AudioPinDispatch;
    explicit AudioRenderPin(PKSPIN pin);

    NTSTATUS Close();
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from);
    NTSTATUS Process();
    void Reset();
    LONG Reconfigure();
    NTSTATUS SwitchRate();
    // Hands the hub blocks of the frames at the leading edge until one is in flight.
    void SubmitBlocks(PKSSTREAM_POINTER leading);
    // Gives every frame at the leading edge back unplayed, the one partly written included.
    void DropFrames(PKSSTREAM_POINTER leading);
    void CompleteFrame();
    void StopStream();
    bool Held() const;

    // --- RenderClientCallback ---
    void OnPeriod(RenderHubClient* client) override;
    void OnFormatChange(RenderHubClient* client, ULONG key) override;
    void OnHubFlags(RenderHubClient* client, ULONG flags) override;
    void OnStreamEvent(LONG code) override;

    KSPIN_LOCK clientLock_ = 0;
    RenderHubClient* client_ = nullptr;
    volatile LONG inFlight_ = 0;
    volatile LONG remaining_ = 0;
    bool passThrough_ = false;
    bool resetRequested_ = false;
};

class AudioCapturePin final : public AudioPin, private CaptureClientCallback {
public:
    static NTSTATUS Create(PKSPIN pin, PIRP irp);

    bool IsActive() override;
    bool ExtrapolatesPosition() override { return true; }
    bool HasHubClient() override { return client_ != nullptr; }

private:
    friend class AudioPin;
    friend struct AudioPinDispatch;
    explicit AudioCapturePin(PKSPIN pin);
    ~AudioCapturePin() override;

    NTSTATUS Close();
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from);
    NTSTATUS Process();
    void Reset();
    LONG Reconfigure();
    void StopStream();
    void Deactivate();
    // Gives the hub a buffer: the frame's own when it holds at least the
    // minimum block, else the bounce buffer for the minimum block.
    void HandOver(PVOID buffer, ULONG frames);
    static void OnTimer(PVOID context);

    // --- CaptureClientCallback ---
    void OnPeriod(CaptureHubClient* client) override;
    void OnFormatChange(CaptureHubClient* client, ULONG key) override;
    void OnHubFlags(CaptureHubClient* client, ULONG flags) override;

    CaptureHubClient* client_ = nullptr;
    ULONG osVersion_ = 0x06000000;
    PeriodicTimer* timer_ = nullptr;
    BYTE* bounce_ = nullptr;
    ULONG bounceBytes_ = 0;
    ULONG bouncePending_ = 0;
    ULONG offset_ = 0;
    ULONG minimumFrames_ = 0;
    volatile LONG deactivateRequested_ = 0;
};

// The driver's side of the direct-buffer exchange with a low-latency host:
// the host allocates two halves per channel in its own process and hands
// their addresses over; the client locks and maps them, registers with the
// audio hub as a direct client, moves one block per hub period between the
// halves and the device streams, switches halves, signals one of two user
// events per switch and keeps a status word of what went wrong.
#pragma once

#include "AudioHub.h"
#include "DeviceConfiguration.h"
#include "DeviceParts.h"
#include "KernelHelpers.h"

#include <atomic>

class DeviceContext;

// The buffer size (frames) that clients without their own size use, and the
// rate last set through the control filter. One of each per driver.
ULONG DefaultBufferFrames();
ULONG CurrentSampleRate();
// Back to the values at load (512 frames, 44100 Hz).
void ResetDriverWideValues();

// The smallest buffer size (frames per half) a direct-buffer client may use
// at rate index `index`: the configuration's minimum, raised along the size
// walk (steps of `granularity`, doubling without one) until one half holds
// a whole service period.
ULONG MinimumDirectBufferFrames(const AudioConfiguration& configuration, ULONG index, ULONG granularity);

// Status word bits (ORed in, cleared only by reading).
constexpr ULONG kDirectStatusBufferSizeChanged = 0x10;
constexpr ULONG kDirectStatusRestarted = 0x20;
// Changes the host learns of from the status word: a start keeps them until
// it has read them.
constexpr ULONG kDirectStatusChanges = kDirectStatusBufferSizeChanged | kDirectStatusRestarted;
constexpr ULONG kDirectStatusClockOtherRate = 0x40;
constexpr ULONG kDirectStatusNoClock = 0x80;

class AudioDirectBufferClient final : public DirectBufferClient, public CaptureClientCallback {
public:
    static constexpr ULONG kChannels = 20;

    explicit AudioDirectBufferClient(DeviceContext* context);
    ~AudioDirectBufferClient();
    AudioDirectBufferClient(const AudioDirectBufferClient&) = delete;
    AudioDirectBufferClient& operator=(const AudioDirectBufferClient&) = delete;

    // --- Buffers and events (the payload is the caller's, already captured) ---
    NTSTATUS LockInputBuffers(const void* payload, ULONG payloadBytes);
    NTSTATUS LockOutputBuffers(const void* payload, ULONG payloadBytes);
    NTSTATUS ReleaseInputBuffers();
    NTSTATUS ReleaseOutputBuffers();
    NTSTATUS SetEvents(HANDLE half0, HANDLE half1);
    NTSTATUS ReleaseEvents();
    // Records the handle that sets the client up; from then on a buffer
    // size set through the client is its own, not the driver-wide default.
    void SetOwner(PFILE_OBJECT fileObject);
    // The rate this client's host asked for is the one the device runs at
    // now: the host knows it.
    void OnOwnRate(ULONG rate);

    // --- Streaming -------------------------------------------------------------
    NTSTATUS Start();
    NTSTATUS Stop();
    NTSTATUS HalfDone(ULONG index);
    // Whether the hub client is active, read between two changes of the
    // client's stream state (never in the midst of a restart).
    bool IsStreaming();
    ULONG TakeStatus() { return static_cast<ULONG>(InterlockedExchange(&status_, 0)); }
    void GetPosition(ULONGLONG* position, ULONGLONG* nanoseconds);
    NTSTATUS PendWait(PIRP irp);
    void Wake();

    // --- Buffer size and rate ---------------------------------------------------
    ULONG GetBufferSize();
    NTSTATUS SetBufferSize(ULONG frames);
    ULONG NearestBufferSize(ULONG frames);
    void SetFlag() { clientFlag_ = 1; }

    // --- DirectBufferClient ---------------------------------------------------
    bool IsActive() override;
    void OrStatus(ULONG bits) override;
    void OnSampleRate(ULONG rate) override;

    // --- CaptureClientCallback (audio hub, dispatch level) ---------------------
    void OnPeriod(CaptureHubClient* client) override;
    void OnFormatChange(CaptureHubClient* client, ULONG configurationId) override;
    void OnHubFlags(CaptureHubClient* client, ULONG flags) override;

private:
    static constexpr ULONG kInputsSet = 1;
    static constexpr ULONG kOutputsSet = 2;
    static constexpr ULONG kEventsSet = 4;

    // The client's requests hold `requestMutex_`; the hub calls the
    // callbacks, and through them StartClient and StopClient, on its period.
    // Every change of the client's configuration and stream state (owner,
    // halves, length, blocks, format, buffer size, the rate its host was
    // told, start and stop) is made under `configLock_`, by the requests and
    // the hub's callbacks alike, and nothing under it blocks. The
    // Release...Locked functions expect `requestMutex_` held, the other
    // ...Locked ones `configLock_`.
    NTSTATUS LockBuffers(const void* payload, ULONG payloadBytes, bool input);
    NTSTATUS ReleaseBuffersLocked(bool input);
    NTSTATUS ReleaseEventsLocked();
    void SetBufferFlag(ULONG flag);
    void ClearBufferFlag(ULONG flag);
    // Takes the hub client out of the hub, forgets it and frees it.
    void DropHubClient();
    void ApplyFormat(DirectHubClient* client);
    // Blocks per half for the locked length, and the hub client's block.
    void ConfigureHubClient(DirectHubClient* client);
    void ComputeBlocks();
    void ComputeInputPointers();
    void ComputeOutputPointers();
    // Writes the current output block and moves to the next.
    void WriteOutputBlock(DirectHubClient* client);
    void SignalHalfEvent(ULONG half);
    bool Startable(DirectHubClient* client);
    // Under `configLock_`, with the client just started: tells its host, by
    // 0x20, of a rate other than the one it was told.
    void TellRunningRate();
    // Whether the status word holds anything: what HALF_DONE answers.
    NTSTATUS StatusResult()
    {
        return InterlockedCompareExchange(&status_, 0, 0) != 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
    }
    // Both under `configLock_`; the device event that tells of the change is
    // raised by the caller once the lock is let go (RaiseChanged).
    NTSTATUS StartClient(DirectHubClient* client);
    NTSTATUS StopClient(DirectHubClient* client);
    // START: stops the client if it streams, then starts it.
    NTSTATUS StartAfresh(DirectHubClient* client);
    // START and STOP: `change` for the hub client under `configLock_`.
    NTSTATUS ChangeStreaming(NTSTATUS (AudioDirectBufferClient::*change)(DirectHubClient*));
    // Stops the client, runs `change`, and starts it again when it was
    // active; false when it was active and the start was refused (the
    // client is then stopped and its status says nothing of a restart).
    template <class Change>
    bool RestartAround(DirectHubClient* client, Change change, bool* wasActive);
    void RaiseChanged();
    // The configuration and rate index, read until they belong together.
    bool ReadConsistentConfiguration(AudioConfiguration* configuration, ULONG* rateIndex);
    // The sizes a buffer size may take at the current rate: from `low` to
    // `high` in steps of `step` frames. False when there is no configuration.
    bool ReadSizeRange(ULONG* low, ULONG* high, ULONG* step);
    // Whether halves of `frames` can be streamed at the current rate.
    bool StreamableHalf(ULONG frames);
    ULONG NearestBufferSizeLocked(ULONG frames);
    // What a buffer-size change asks to tell once `configLock_` is let go.
    struct SizeNotice {
        bool defaultChanged = false;
        bool changed = false;
    };
    NTSTATUS SetBufferSizeLocked(ULONG frames, SizeNotice* notice);
    void Tell(const SizeNotice& notice);

    ULONG inputHalf_ = 0;
    ULONG outputHalf_ = 0;
    ULONG bufferSetFlags_ = 0;
    DeviceContext* context_;
    // Set and cleared by the client's requests; read elsewhere (other
    // clients' requests, this one's position) under `hubLock_`.
    DirectHubClient* hubClient_ = nullptr;
    KSPIN_LOCK hubLock_ = 0;
    // The hub client took its block for the locked halves.
    bool configured_ = false;
    PFILE_OBJECT ownerFileObject_ = nullptr;
    UCHAR clientFlag_ = 0;
    ULONG inputChannelMask_ = 0;
    ULONG outputChannelMask_ = 0;
    PMDL inputMdls_[kChannels][2] = {};
    PMDL outputMdls_[kChannels][2] = {};
    ULONG framesPerHalf_ = 0;
    HANDLE eventHandles_[2] = {};
    PKEVENT events_[2] = {};
    // Guards the events against their release while the period signals them.
    KSPIN_LOCK eventLock_ = 0;
    ULONG outputReady_[2] = {};
    ULONG inputState_[2] = {};
    volatile LONG status_ = 0;
    // The rate the host was last told its stream runs at (0: none yet): the
    // one it asked for, or the one a start found and told it of.
    ULONG toldRate_ = 0;
    // Counted by the period, read by the host's POSITION at any time.
    std::atomic<ULONGLONG> samplePosition_{0};
    // Set by the hub's period, taken by HALF_DONE.
    std::atomic<bool> restartRequested_{false};
    LIST_ENTRY waitQueue_{};
    KSPIN_LOCK waitLock_ = 0;
    BYTE* outputAddresses_[2][kChannels] = {};
    BYTE* inputAddresses_[2][kChannels] = {};
    AudioConfiguration configuration_{};
    ULONG ownBufferFrames_ = 0;
    BYTE* blockPointers_[2 * kChannels] = {};
    ULONG blocksPerHalf_ = 1;
    ULONG inputBlock_ = 0;
    ULONG outputBlock_ = 0;
    ULONG missedOutputBlocks_ = 0;
    bool firstPeriod_ = false;
    // Serialises the client's requests, as two threads of one host may send them.
    KMUTEX requestMutex_{};
    // Lock order: the hub's list lock (held by the period and by a format
    // change around the callbacks), then `configLock_`, then the hub's count
    // lock, the hub client's delivery lock, `hubLock_` and `eventLock_`. The
    // control filters' walk may call OnSampleRate and IsActive and so comes
    // before it: no device event is raised, and no hub client is added or
    // removed, while it is held.
    KSPIN_LOCK configLock_ = 0;
};

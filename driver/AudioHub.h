// The audio stream hub: where the audio engine, which runs once per period
// from the USB completion path, meets the stream clients (render and capture
// pins, the control filter's direct-buffer client). Every period it delivers
// the captured frames to each active capture client, writes the next queued
// block of each render client whose earlier blocks the engine has consumed,
// tells out-of-date clients, and answers how many frames may pass before a
// client needs service again. It turns its count of active clients into
// start, stop and refresh requests to the engine.
#pragma once

#include "AudioEngine.h"
#include "DeviceConfiguration.h"
#include "DeviceInterfaces.h"
#include "LayoutRing.h"

#include <atomic>

class AudioHub;
class RenderHubClient;
class CaptureHubClient;
class HubClient;

// Hub flags passed to a client's OnHubFlags.
constexpr ULONG kHubFlagRenderBehind = 1;
constexpr ULONG kHubFlagCaptureOverflow = 2;
constexpr ULONG kHubFlagRestart = 0x100;

class RenderClientCallback {
public:
    // The queued block has just been written: supply the next.
    virtual void OnPeriod(RenderHubClient* client) = 0;
    virtual void OnFormatChange(RenderHubClient* client, ULONG key) = 0;
    virtual void OnHubFlags(RenderHubClient* client, ULONG flags) = 0;
    virtual void OnStreamEvent(LONG code) = 0;

protected:
    ~RenderClientCallback() = default;
};

class CaptureClientCallback {
public:
    // The current block is complete.
    virtual void OnPeriod(CaptureHubClient* client) = 0;
    virtual void OnFormatChange(CaptureHubClient* client, ULONG key) = 0;
    virtual void OnHubFlags(CaptureHubClient* client, ULONG flags) = 0;

protected:
    ~CaptureClientCallback() = default;
};

// How direct clients write output straight into the engine.
class RenderSink {
public:
    virtual LONG WriteRender(LONG* position, const BYTE* const* buffers, ULONG frames, ULONG formatCode,
                             ULONG channels, ULONG firstChannel) = 0;
    // Frames the transport has read from the device ring since the stream
    // started (wrapping at 32 bits).
    virtual ULONG FramesRead() = 0;

protected:
    ~RenderSink() = default;
};

class HubClient : public PoolObject {
public:
    ULONG GetFrames() const { return frames_; }
    bool IsActive() const { return active_; }
    LONG Position() const { return position_; }
    LONG Key() const { return key_; }

protected:
    HubClient();
    bool TryTakeBusy() { return InterlockedExchange(&busy_, 1) == 0; }
    void TakeBusy();
    void ReleaseBusy() { InterlockedExchange(&busy_, 0); }

    LONG key_ = -1;
    // Changed under the hub's count lock; read by owners and other clients'
    // requests without it.
    std::atomic<bool> active_{false};
    PVOID buffer_ = nullptr;
    ULONG frames_ = 0;
    ULONG formatCode_ = 0;
    ULONG channels_ = 0;
    bool explicitChannels_ = false;
    ULONG firstChannel_ = 0;
    LONG position_ = -1;
    KSPIN_LOCK lock_;
    volatile LONG busy_ = 0;

    friend class AudioHub;
    // Tests hold the busy flag through it, as a client writing at that moment would.
    friend class HubClientProbe;
};

class RenderHubClient final : public HubClient {
public:
    explicit RenderHubClient(RenderClientCallback* callback) : callback_(callback) {}
    // E_FAIL while active, for frames above the maximum or an unusable sample size.
    LONG Configure(const AudioConfiguration& configuration, ULONG frames, ULONG bytesPerSample, ULONG channels,
                   ULONG firstChannel);
    // E_FAIL while a block is queued. `buffer` holds one pointer per client
    // layout entry (one for an explicit channel count).
    LONG SetBuffer(PVOID buffer, ULONG frames);
    void Reset();
    void SetActive(bool active);
    // Whether the stream restarted since the last call (the hub has placed
    // the client afresh by then).
    bool TakeRestartRequest() { return restartRequested_.exchange(false); }
    LONG Pending() const { return pending_; }
    bool IsQueued();

private:
    RenderClientCallback* callback_;
    LONG pending_ = 0;
    RenderHubClient* next_ = nullptr;
    bool queued_ = false;
    std::atomic<bool> restartRequested_{false};

    friend class AudioHub;
};

class CaptureHubClient : public HubClient {
public:
    static constexpr ULONG kMaxEntries = 32;
    static constexpr ULONG kMinimumRingFrames = 388;
    static constexpr ULONG kNoBlock = 0xFFFFFFFF;

    explicit CaptureHubClient(CaptureClientCallback* callback, bool direct = false);
    virtual ~CaptureHubClient();
    virtual void SetActive(bool active);

    LONG Configure(const AudioConfiguration& configuration, ULONG frames, ULONG bytesPerSample, ULONG channels,
                   ULONG firstChannel);
    // `buffer` holds one pointer per client layout entry.
    LONG SetBuffer(PVOID buffer, ULONG frames);
    bool IsFilling();
    void LockDelivery();
    void UnlockDelivery();
    ULONG Overflow() const { return overflow_; }
    ULONG Filled() const { return filled_; }

protected:
    // Hands a period's frames to the client; returns the frames given.
    LONG Deliver(ULONG frames, const BYTE* const* data, ULONG key, ULONG* flagsOut);
    ULONG Backlog() const;

    ULONG filled_ = kNoBlock;
    NonPagedAllocator ringAllocator_;
    LayoutRing ring_;
    CaptureClientCallback* callback_;
    CaptureHubClient* next_ = nullptr;
    StreamLayout inputLayout_{};
    StreamEntry entries_[kMaxEntries] = {};
    StreamLayout layout_{};
    bool direct_;
    ULONG overflow_ = 0;
    KSPIN_LOCK deliveryLock_;
    KLOCK_QUEUE_HANDLE deliveryHandle_{};
    bool configured_ = false;

    friend class AudioHub;
};

class DirectHubClient final : public CaptureHubClient {
public:
    explicit DirectHubClient(CaptureClientCallback* callback) : CaptureHubClient(callback, true) {}
    void SetActive(bool active) override;
    LONG Configure(const AudioConfiguration& configuration, ULONG frames, ULONG bytesPerSample, ULONG channels,
                   ULONG firstChannel);
    void SetRenderSink(RenderSink* sink) { sink_ = sink; }
    LONG WriteOutput(PVOID buffer);

private:
    // The output placed at `position`, `lead` frames ahead of the transport's
    // read position when it had read `framesRead` frames, in a device ring of
    // `capacity` frames.
    void Place(LONG position, LONG lead, ULONG framesRead, ULONG capacity);
    void MoveOn(ULONG frames);

    RenderSink* sink_ = nullptr;
    // Where the output stands against the transport, carried from its
    // placement: positions wrap with the ring, these counts do not.
    LONG lead_ = 0;
    ULONG readMark_ = 0;
    ULONG capacity_ = 0;
    // Unplaced by its own write, the transport's count having gone back;
    // changed as its place is.
    bool displaced_ = false;

    friend class AudioHub;
};

class AudioHub : public EngineListener, public RenderSink, public PoolObject {
public:
    explicit AudioHub(AudioEngine& engine);
    virtual ~AudioHub();
    AudioHub(const AudioHub&) = delete;
    AudioHub& operator=(const AudioHub&) = delete;

    // --- EngineListener ---------------------------------------------------------------
    void OnConfiguration(const AudioConfiguration& configuration) override;
    LONG ServicePeriod(ULONG key, const void* data, ULONG frames, LONG position, ULONG flags) override;
    void OnRateChanged(ULONG key, ULONG rate) override;
    bool IsRunning() override;
    void OnStreamEvent(LONG code) override;

    // --- RenderSink ---------------------------------------------------------------------
    LONG WriteRender(LONG* position, const BYTE* const* buffers, ULONG frames, ULONG formatCode, ULONG channels,
                     ULONG firstChannel) override;
    ULONG FramesRead() override;

    // --- Clients ------------------------------------------------------------------------
    RenderHubClient* AddRenderClient(RenderClientCallback* callback);
    CaptureHubClient* AddCaptureClient(CaptureClientCallback* callback);
    DirectHubClient* AddDirectClient(CaptureClientCallback* callback);
    void RemoveRenderClient(RenderHubClient* client);
    void RemoveCaptureClient(CaptureHubClient* client);
    // Takes a direct client out of the hub and stops it. On return no period
    // reaches it (one under way is waited for); it is freed with
    // DeleteDirectClient once its owner has forgotten it.
    void RemoveDirectClient(DirectHubClient* client);
    void DeleteDirectClient(DirectHubClient* client);
    LONG SubmitRenderBlock(RenderHubClient* client);
    LONG StopRenderClient(RenderHubClient* client);
    LONG SetCaptureClientActive(CaptureHubClient* client, bool active);
    LONG AdvanceRenderPosition(DirectHubClient* client, ULONG frames);
    LONG GetActiveClientCount();
    bool HasActiveClients();
    ULONG GetMinimumClientFrames();

    // --- What the device context uses -----------------------------------------------------
    virtual void SetListener(HubListener* listener);
    virtual void GetConfiguration(AudioConfiguration* configuration);
    // Switches the rate while no client is active; returns the rate then
    // run and writes the engine's key.
    virtual ULONG SetRateIndex(ULONG* key, ULONG index);

    static constexpr LONG kPending = E_PENDING;

protected:
    // For stand-ins of the hub in tests of the device context.
    AudioHub();

private:
    LONG WriteBlock(RenderHubClient* client);
    void UnlinkCaptureClient(CaptureHubClient* client);
    // Places a direct client at `position` when it is not placed yet (or,
    // with `afresh`, anyway); true when it joins the stream (it was not
    // placed, nor unplaced by its own write), and so is served only from the
    // next period.
    bool PlaceDirectClient(DirectHubClient* client, LONG position, bool afresh);
    // Puts a new client at the head of a client list; null stays null.
    template <class Client, class List>
    Client* Link(Client* client, List*& list);

    HubListener* listener_ = nullptr;
    AudioConfiguration configuration_{};
    AudioEngine* engine_ = nullptr;
    CaptureHubClient* captureClients_ = nullptr;
    RenderHubClient* renderClients_ = nullptr;
    LONG activeCount_ = 0;
    KSPIN_LOCK listLock_;
    KSPIN_LOCK countLock_;
    KSPIN_LOCK configurationLock_;
};

// The device core's sample engine. It keeps the stream configuration and two
// rings: the device ring, laid out like the device's output streams, which
// render clients are mixed into and the USB transport reads its packets from;
// and the client ring (one 32-bit plane of the render channels) that the
// render-side meters read. Once per service period, driven by the master
// pipe's completion, it advances its positions, hands the captured data to
// the hub, measures peaks and lays silence behind the transport. It also
// carries the mixer matrix and the two peak banks.
//
// The operations the device object and the device core call are virtual so
// that tests of those layers can stand in for the engine.
#pragma once

#include "DeviceConfiguration.h"
#include "GainMatrix.h"
#include "KernelHelpers.h"
#include "LayoutRing.h"
#include "PeakBank.h"

class DeviceCore;
class EngineListener;

class AudioEngine : public PoolObject {
public:
    static constexpr ULONG kPendingCopies = 64;
    static constexpr ULONG kAllOnes = 0xFFFFFFFF;
    // Period flag: the first delivering period after a restart.
    static constexpr ULONG kRestartFlag = 0x100;
    // The guard frames of a device core.
    static constexpr ULONG kDefaultGuardFrames = 400;

    explicit AudioEngine(DeviceCore& core);
    virtual ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Listener, rate and device core cleared; banks, matrix and rings freed.
    void Release();
    void SetListener(EngineListener* listener);

    // --- What the device object and the device core call ----------------------------
    virtual void GetConfiguration(AudioConfiguration* configuration);
    // 0, -3 (the rings cannot be configured, or the device core cannot take
    // the configuration), E_OUTOFMEMORY (matrix or banks), E_FAIL (audio
    // running). rateIndex all ones keeps the current rate.
    virtual LONG ApplyConfiguration(const AudioConfiguration& configuration, ULONG rateIndex);
    // The current rate index; writes the configuration id.
    virtual ULONG GetRateState(ULONG* configurationId);
    // The current rate in Hz, with the configuration id and rate index.
    virtual ULONG GetCurrentRate(ULONG* configurationId, ULONG* rateIndex);
    virtual void SetSettlingTime(ULONG milliseconds);
    virtual bool IsListenerRunning();
    virtual void PrepareStart(bool restart);
    virtual void Stop(bool keep);
    // One service period (DISPATCH_LEVEL). `buffers` is the one input
    // buffer, or with several physical input groups an array of them (what
    // the device core gathers). Returns the frames before the next needed
    // service; negative stops the stream.
    virtual LONG ProcessPeriod(ULONG startFrame, PVOID buffers, ULONG frames, ULONG flags, ULONG outputFrames,
                               ULONG lateness);
    // The transport's fill: *buffer is the transfer's own buffer (or null);
    // the engine may substitute a pointer into its ring.
    virtual void OnFill(ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR* buffer, bool forceCopy,
                        LONG previousStartFrame, ULONG previousTotal);
    virtual void OnPlaybackDone(ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR buffer);
    // The physical input groups and the loopback groups of a configuration's
    // input stream list.
    virtual void CountGroups(const AudioConfiguration& configuration, ULONG* inputGroups, ULONG* outputGroups);

    // --- Mixer and meters ----------------------------------------------------------------
    virtual LONG GetGains(ULONG row, ULONG firstColumn, ULONG count, LONGLONG* gains);
    virtual LONG SetGains(ULONG row, ULONG firstColumn, ULONG count, const LONGLONG* gains);
    // kPeakMeters cells each.
    virtual void ReadPeaks1(ULONG* peaks);
    virtual void ReadPeaks2(ULONG* peaks);
    virtual bool GetMixerEnable();
    virtual LONG SetMixerEnable(bool enable);

    LONG GetMixerGains(ULONG row, ULONG firstColumn, ULONG count, LONGLONG* gains);
    LONG SetMixerGains(ULONG row, ULONG firstColumn, ULONG count, const LONGLONG* gains);
    // Copies min(bank, *count) cells, clears the bank, writes back the count.
    BOOL ReadPeaks1(ULONG* cells, ULONG* count);
    BOOL ReadPeaks2(ULONG* cells, ULONG* count);
    LONG SetMixerHold(bool on);

    // --- What the hub calls ----------------------------------------------------------------
    // The rate in Hz; writes the configuration id and the rate index.
    ULONG GetRateState(ULONG* configurationId, ULONG* rateIndex);
    // Switches the rate when key is current and index valid and new; else
    // writes the current key. Returns the current rate. (The device object's
    // clock poll calls it too.)
    virtual ULONG SwitchRate(ULONG* key, ULONG rateIndex);
    // 0 stop, 1 start, 2 refresh; E_FAIL for other kinds.
    LONG Request(ULONG kind);
    // (a + b) modulo the ring capacity when the device ring has planes.
    ULONG WrapPosition(ULONG a, ULONG b) const;
    // Frames the transport has read from the device ring since the stream
    // started (wrapping at 32 bits).
    ULONG FramesRead();
    // How far `position` lies ahead of the device ring's read position, in
    // frames; negative behind it. Read within half the ring either way.
    LONG LeadOf(ULONG position);
    // Writes a client block at *position; see the result codes below.
    LONG RenderWrite(ULONG key, LONG* position, const BYTE* const* buffers, ULONG frames, ULONG formatCode,
                     ULONG channels, ULONG firstChannel);
    LONG MonitorMix(LONG* position, const BYTE* const* data, ULONG frames);

    // Render write results besides success.
    static constexpr LONG kBehind = -2;  // less than one maximum block free
    static constexpr LONG kNoRoom = -1;  // the block and one maximum block do not fit

    // --- For tests and diagnostics ----------------------------------------------------------
    const LayoutRing& DeviceRing() const { return deviceRing_; }
    const LayoutRing& ClientRing() const { return clientRing_; }
    const GainMatrix& Matrix() const { return matrix_; }
    ULONG PendingCopyCount() const { return (head_ + kPendingCopies - tail_) % kPendingCopies; }
    ULONG PeakCells1() const { return bank1_.Count(); }
    ULONG PeakCells2() const { return bank2_.Count(); }
    bool IsDelivering() const { return delivering_; }

    // An engine without a device core: it configures with the core's
    // defaults and runs on its own (for measuring the period path).
    AudioEngine();

private:
    struct PendingCopy {
        ULONG streamIndex;
        BYTE* ring;
        ULONG firstLength;
        BYTE* second;
        ULONG secondLength;
        PUCHAR buffer;
    };

    void Initialise();
    // The hold, with whether the hub runs a client read beforehand.
    LONG HoldEngine(bool on, bool listenerRunning);
    void ResetPositions();
    void RefreshPending(ULONG position, ULONG frames);
    void MapLoopback(PVOID* data, ULONG frames);
    void MeasureLayoutPeaks(const StreamLayout& layout, const BYTE* const* buffers, ULONG frames, ULONG* cells,
                            ULONG cellCount);
    void MeasureRingPeaks(const LayoutRing& ring, ULONG position, ULONG frames, ULONG* cells, ULONG cellCount);
    // Entries before the one holding channel inputDeviceChannels.
    ULONG PhysicalInputEntries() const;
    ULONG PhysicalInputChannels() const;
    ULONG PeriodFrames() const;
    ULONG RingCapacity() const;

    KSPIN_LOCK stateLock_;
    KSPIN_LOCK periodLock_;
    EngineListener* listener_ = nullptr;
    AudioConfiguration configuration_{};
    ULONG rateIndex_ = 0;
    ULONG rate_ = 0;
    NonPagedAllocator deviceAllocator_;
    LayoutRing deviceRing_;
    PoolAllocator clientAllocator_;
    LayoutRing clientRing_;
    DeviceCore* core_ = nullptr;
    LONG monitorPosition_ = -1;
    LONG loopbackPosition_ = -1;
    ULONG silencePosition_ = 0;
    ULONG outputDebt_ = 0;
    ULONG renderPosition_ = 0;
    LONG lastStartFrame_ = -1;
    ULONG lastSamples_ = 0;
    ULONG packetPosition_ = 0;
    LONG skippedStartFrame_ = -1;
    ULONG skippedTotal_ = 0;
    ULONG skippedPosition_ = 0;
    ULONG capturedTotal_ = 0;
    ULONG outputTotal_ = 0;
    bool delivering_ = false;
    ULONG settleTime_ = 0;
    PendingCopy pending_[kPendingCopies] = {};
    ULONG head_ = 0;
    ULONG tail_ = 0;
    bool restartMarker_ = false;
    GainMatrix matrix_;
    PeakBank bank1_;
    PeakBank bank2_;
    KSPIN_LOCK bank1Lock_;
    KSPIN_LOCK bank2Lock_;
    KSPIN_LOCK mixerLock_;
    bool mixerEnabled_ = false;
    bool mixerHold_ = false;
    volatile LONG matrixInUse_ = 0;
    volatile LONG meteringOn_ = 0;
};

// What the engine tells its listener (the audio hub).
class EngineListener {
public:
    virtual void OnConfiguration(const AudioConfiguration& configuration) = 0;
    virtual LONG ServicePeriod(ULONG key, const void* data, ULONG frames, LONG position, ULONG flags) = 0;
    virtual void OnRateChanged(ULONG key, ULONG rate) = 0;
    virtual bool IsRunning() = 0;
    virtual void OnStreamEvent(LONG code) = 0;

protected:
    ~EngineListener() = default;
};

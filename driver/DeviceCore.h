// The USB side of the device object: the transport, the audio engine and the
// MIDI port set. It brings the USB device up and down, serialises audio
// stream start, stop and restart requests arriving at any IRQL through a
// small state machine and work items, switches the sample rate, hands the
// captured input to the audio engine, and keeps the per-device callback delay
// in the registry.
#pragma once

#include "AudioEngine.h"
#include "DeviceConfiguration.h"
#include "DeviceInterfaces.h"
#include "MidiPort.h"
#include "PeriodicTimer.h"
#include "UsbTransport.h"

#include <atomic>

class DeviceCore;
class UsbAudioDevice;

// Makes the sub-objects of a device core that other layers of the driver
// supply: by default the driver's own engine, MIDI port set, MIDI transfers
// and isochronous streaming. Tests install a set of their own to put fakes
// in their place. Objects are deleted through their interfaces.
class CoreComponents {
public:
    virtual ~CoreComponents() = default;
    virtual AudioEngine* CreateAudioEngine(DeviceCore& core);
    virtual MidiPort* CreateMidiPort(DeviceCore& core);
    virtual MidiTransfers* CreateMidiTransfers(DeviceCore& core);
    virtual IsochronousStreaming* CreateStreaming(UsbTransport& transport);
};
CoreComponents& Components();
// Null restores the driver's own set; the caller keeps ownership.
void InstallCoreComponents(CoreComponents* components);

// The property of a class request: the streaming property header, a marker
// word and the request.
struct ClassRequestProperty {
    GUID set;
    ULONG id;
    ULONG flags;
    ULONG marker; // kClassRequestMarker
    UsbTransport::ClassRequestRecord request;
};
constexpr ULONG kClassRequestMarker = 4096;
// The data buffer a class request carries.
constexpr ULONG kClassRequestDataBytes = 128;

// What RequestState answers.
constexpr LONG kRequestDone = 0;
constexpr LONG kRequestNothingToDo = 1;
constexpr LONG kRequestPending = 2;
constexpr LONG kRequestTooSoon = 3;
constexpr LONG kRequestDeferred = 4;
// Not started, a start pending, no work item, or a start that failed.
constexpr LONG kRequestImpossible = -1;
// StartStreaming: the rate was sent, the stream starts from a work item.
constexpr LONG kStartDeferred = 0x60000001;

enum class StreamRequest : ULONG { Stop = 0, Start = 1, Refresh = 2 };

// The callback delay's bounds: a longer one would overflow the ring sizes
// and latency terms it feeds.
constexpr ULONG kDefaultCallbackDelay = 3;
constexpr ULONG kMaximumCallbackDelay = 1000;

class DeviceCore {
public:
    DeviceCore(UsbAudioDevice& owner, ULONG minimumStartGapMs);
    virtual ~DeviceCore();
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;

    // Whether every sub-object could be made.
    bool IsComplete() const;

    // --- The interface --------------------------------------------------------
    virtual bool IsStarted();
    virtual bool IsStreaming();
    virtual LONG ApplyAudioConfiguration(const AudioConfiguration& configuration);
    virtual NTSTATUS ApplyMidiConfiguration(const MidiConfiguration& configuration);
    virtual NTSTATUS SetRateIndex(ULONG configurationId, ULONG rateIndex);
    virtual void QueueRequest(ULONG value);
    virtual void RequestMidi(ULONG value);
    virtual ULONGLONG GetSampleCounter();
    virtual ULONG GetGuardFrames();
    virtual ULONG GetCallbackDelay();
    virtual USHORT GetVendorId();
    virtual USHORT GetProductId();
    virtual NTSTATUS ClassRequestGet(const ClassRequestProperty* property, PVOID data);
    virtual NTSTATUS ClassRequestSet(const ClassRequestProperty* property, PVOID data);
    virtual void GetFirmwareVersion(bool twoDigitMajor, ULONG* major, ULONG* minor, ULONG* sub, ULONG* build);
    virtual NTSTATUS SendInterfaceCommand(bool cycle, USHORT value, USHORT index, bool vendor);

    // --- Device bring-up and stream control ------------------------------------
    NTSTATUS Start();
    void Stop(StopReason reason);
    void LoadCallbackDelay();
    void SetCallbackDelay(ULONG milliseconds);
    LONG RequestState(StreamRequest kind, bool keep);
    LONG StartStreaming(ULONG rate, bool restart);
    // 1 when audio is not running, else 0; *rate the transport's measured rate.
    ULONG GetMeasuredRate(ULONG* rate);
    ULONG GetCurrentRate();
    NTSTATUS ReadDeviceRate(bool* valid, ULONG* rate);
    void ComputeLatencyTerms(ULONG rate, ULONG* first, ULONG* second);
    // Captured input of one period (DISPATCH_LEVEL).
    void OnCapture(ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR buffer, ULONG flags,
                   ULONG outputSamples, ULONG lateness);

    // --- Parts and state -------------------------------------------------------
    AudioEngine& Engine() { return *engine_; }
    MidiPort& Midi() { return *midiPort_; }
    UsbTransport& Transport() { return transport_; }
    bool IsDeviceStarted() const { return started_.load(std::memory_order_acquire); }
    bool IsAudioRunning() const { return audioRunning_.load(std::memory_order_acquire); }
    ULONG MidiState() const { return midiState_; }
    // Moves the MIDI engine: request 1 start, 0 stop, other values restart.
    // Above PASSIVE_LEVEL only the state moves and a work item does the rest.
    void SetMidiState(ULONG request, bool keep);
    UsbAudioDevice& Device() { return owner_; }
    bool IsRateDirty() const { return rateDirty_; }
    ULONG InputGroupCount() const { return inputGroups_; }
    ULONG OutputGroupCount() const { return outputGroups_; }
    const AudioConfiguration& Configuration() const { return configuration_; }
    // The registry key path and value name of the callback delay (after the
    // first read or write).
    const WCHAR* RegistryKeyPath() const { return keyPath_; }
    const WCHAR* RegistryValueName() const { return valueName_; }
    // A flag byte the device object reports; always 0 in this product.
    UCHAR ExtFlagB() const { return 0; }

private:
    struct AggregationSlot {
        ULONG startFrame;
        PVOID* buffers;
        ULONG delivered;
        ULONG flags;
    };
    enum class WorkKind : ULONG { Stop = 0, Start = 1, Refresh = 2, SetRate = 3, Queue = 4, Midi = 5 };
    struct WorkContext {
        PIO_WORKITEM item;
        DeviceCore* core;
        WorkKind kind;
        ULONG first; // the request's value
        ULONG second;
        bool stopFirst; // SetRate: a stop was asked for just before the switch
    };

    bool QueueWork(WorkKind kind, ULONG first, ULONG second, bool stopFirst = false);
    static void OnWorkItem(PDEVICE_OBJECT, PVOID context);
    void RunWork(const WorkContext& work);
    void StopAudio(bool keep);
    // Arms the next try of a start that failed while the stream is wanted,
    // one back-off step on.
    void RetryStart();
    // A try to start a wanted stream that does not run (passive level, from
    // the retry timer).
    static void OnRetryTimer(PVOID context);
    // Carries out the newest QueueRequest (passive level).
    void ApplyWantedAudio();
    void FreeSlots();
    ULONG MillisecondsSince(ULONGLONG ticks) const;
    static ULONGLONG TickCount();
    NTSTATUS ClassRequest(const ClassRequestProperty* property, PVOID data, ULONG flags);

    bool BuildRegistryNames();
    bool ReadCallbackDelay(ULONG* value);
    bool ReadOldCallbackDelay(ULONG* value);
    NTSTATUS WriteCallbackDelay(ULONG value);

    static void FillThunk(PVOID context, ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR* buffer,
                          bool forceCopy, LONG previousStartFrame, ULONG previousTotal);
    static void PlaybackDoneThunk(PVOID context, ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR buffer);
    static void CaptureThunk(PVOID context, ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR buffer,
                             ULONG flags, ULONG outputSamples, ULONG lateness);
    static void StopRequestThunk(PVOID context);

    UsbAudioDevice& owner_;
    const ULONG minimumStartGapMs_;
    std::atomic<bool> started_{false};
    bool rateDirty_ = true;
    bool rateSet_ = false;
    AudioEngine* engine_ = nullptr;
    std::atomic<bool> stopPending_{false};
    std::atomic<bool> startPending_{false};
    std::atomic<bool> refreshPending_{false};
    ULONGLONG lastStartTicks_ = 0;
    ULONGLONG lastRateChangeTicks_ = 0;
    std::atomic<bool> audioRunning_{false};
    // A refresh stopped the stream and no start has brought it back yet.
    std::atomic<bool> restartOwed_{false};
    // The pause before the next try of a wanted stream's start (under the
    // state mutex).
    ULONG retryDelayMs_ = 0;
    // What the newest QueueRequest asked for: a running stream or none.
    std::atomic<bool> audioWanted_{false};
    std::atomic<bool> restartMarker_{false};
    MidiPort* midiPort_ = nullptr;
    MidiTransfers* midiTransfers_ = nullptr;
    MidiConfiguration midiConfiguration_{};
    volatile ULONG midiState_ = 1;
    AudioConfiguration configuration_{};
    ULONG inputGroups_ = 0;
    ULONG outputGroups_ = 0;
    AggregationSlot slots_[4] = {};
    WCHAR keyPath_[256] = {};
    WCHAR valueName_[256] = {};
    ULONG callbackDelay_ = kDefaultCallbackDelay;
    bool delayLoaded_ = false;
    KMUTEX stateMutex_;
    // Armed while a client wants the stream and its start failed; its period
    // is the back-off, changed only under the state mutex.
    PeriodicTimer retryTimer_;
    IsochronousStreaming* streaming_ = nullptr;
    UsbTransport transport_;
};

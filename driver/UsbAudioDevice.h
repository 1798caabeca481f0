// The device-level object between the streaming side of the driver (device
// context, hubs, control filter) and the USB device core. It answers what the
// filters ask about the device, starts and stops the core, keeps the clock
// source and its status, and hands the product's configuration records to
// the core. ProductUsbAudioDevice is the product's concrete class.
#pragma once

#include "DeviceConfiguration.h"
#include "DeviceCore.h"
#include "DeviceInterfaces.h"
#include "PeriodicTimer.h"

#include <atomic>

// The clock-source selection record: {0, source count, selected index}.
struct ClockSourceSelection {
    ULONG reserved;
    ULONG sourceCount;
    LONG selectedIndex;
};

// One clock source as the device describes it (16 bytes).
struct ClockSourceEntry {
    ULONG words[4];
};
static_assert(sizeof(ClockSourceEntry) == 16);

// The clock-source list payload of the direct-buffer property set.
struct ClockSourceListEntry {
    ULONG index;
    ULONG channel;
    ULONG group;
    ULONG isCurrent;
    char name[32];
};
constexpr ULONG kMaximumClockSources = 8;
struct ClockSourceList {
    ULONG count;
    ClockSourceListEntry entries[kMaximumClockSources];
};

// The mixer payload: a window of the gain matrix.
constexpr ULONG kMixerPayloadSize = 64;
struct MixerGainsPayload {
    ULONG firstRow;
    ULONG firstColumn;
    ULONG rowCount;
    ULONG columnCount;
    LONGLONG gains[kMixerPayloadSize][kMixerPayloadSize];
};

constexpr ULONG kPeakMeters = 64;
constexpr ULONG kExtBlockBytes = 1024;
constexpr ULONG kDriversKeyCharacters = 255;
constexpr ULONG kClockPollMs = 750;
constexpr ULONG kNoRateIndex = 0xFFFFFFFF;

// Clock status values.
constexpr ULONG kClockUnlocked = 0;
constexpr ULONG kClockLocked = 1;
constexpr ULONG kClockOtherRate = 2;

class UsbAudioDevice {
public:
    // `contextLink` is the device context's KSDEVICE pointer and remove lock;
    // `driversKey` the driver's registry key path (a bounded copy is kept).
    UsbAudioDevice(DeviceLink* contextLink, const WCHAR* driversKey);
    virtual ~UsbAudioDevice();
    UsbAudioDevice(const UsbAudioDevice&) = delete;
    UsbAudioDevice& operator=(const UsbAudioDevice&) = delete;

    virtual void SetListener(DeviceListener* listener);
    // Reads the per-device callback delay; the resource list is not used.
    virtual NTSTATUS LoadCallbackDelay(PCM_RESOURCE_LIST resources);
    virtual NTSTATUS Start();
    virtual NTSTATUS Stop(StopReason reason);
    virtual bool IsReady();
    virtual void GetChannelCounts(ULONG* outputs, ULONG* inputs);
    virtual void GetMidiPortCounts(ULONG* outputs, ULONG* inputs);
    virtual void GetConfiguration(AudioConfiguration* configuration);
    virtual void GetMidiConfiguration(MidiConfiguration* configuration);
    virtual ULONGLONG GetInterruptTime();
    virtual const WCHAR* GetHardwareId();
    virtual USHORT GetVendorId();
    virtual USHORT GetProductId();
    virtual const WCHAR* GetProductNameW();
    virtual const char* GetProductNameA();
    virtual ULONG GetInfoValueA();
    virtual ULONG GetPrimingTarget();
    virtual NTSTATUS GetLatencies(ULONG rate, ULONG bufferFrames, ULONG* inputLatency, ULONG* outputLatency);
    virtual ULONG GetCallbackDelay();
    virtual void SetCallbackDelay(ULONG milliseconds);
    virtual void GetClockSourceSelection(ClockSourceSelection* selection);
    virtual NTSTATUS GetClockSourceEntry(ULONG index, ClockSourceEntry* entry);
    virtual bool UsesExternalClock();
    virtual LONG GetClockSources(ClockSourceList* list);
    virtual NTSTATUS SelectClockSource(LONG index);
    virtual ULONG PollClockStatus();
    virtual ULONG GetClockStatus();
    virtual ULONG GetSampleRate();
    // The engine's current rate index; writes its configuration id.
    virtual ULONG GetRateIndex(ULONG* configurationId);
    virtual bool IsRateSupported(ULONG rate);
    // The index of the nearest entry of the current rate table; writes the
    // entry and the table's configuration id.
    virtual ULONG FindNearestRate(ULONG rate, ULONG* nearest, ULONG* configurationId);
    virtual ULONG GetBufferGranularity(ULONG rateIndex);
    virtual ULONG GetBlockUnit();
    virtual void GetFirmwareVersion(bool twoDigitMajor, ULONG* major, ULONG* minor, ULONG* sub, ULONG* build);
    virtual NTSTATUS ClassRequestGet(const ClassRequestProperty* property, PVOID data);
    virtual NTSTATUS ClassRequestSet(const ClassRequestProperty* property, PVOID data);
    virtual NTSTATUS SetExtValue(ULONG value);
    virtual NTSTATUS SetPassThrough(bool on);
    virtual UCHAR GetExtFlagA();
    virtual UCHAR GetExtFlagB();
    virtual LONG SetOption(ULONG option, ULONG value);
    virtual LONG GetExtValue(ULONG* value);
    virtual NTSTATUS GetExtBlock(PVOID block); // kExtBlockBytes
    virtual NTSTATUS GetMixerGains(MixerGainsPayload* payload);
    virtual NTSTATUS SetMixerGains(const MixerGainsPayload* payload);
    virtual NTSTATUS ReadPeaks1(ULONG* peaks); // kPeakMeters
    virtual NTSTATUS ReadPeaks2(ULONG* peaks);
    virtual NTSTATUS GetMixerEnable(UCHAR* enable);
    virtual NTSTATUS SetMixerEnable(bool enable);
    static constexpr ULONG kRateTableEntries = 2;
    // Copies the rates the device offers, in Hz (kRateTableEntries at most),
    // into `rates`; returns how many. A copy, as a start rebuilds the table
    // while work items queued before it may read it.
    virtual ULONG GetRateTable(ULONG* rates);
    virtual void GetProductAudioConfiguration(ULONG variant, AudioConfiguration* configuration);
    virtual void GetProductMidiConfiguration(MidiConfiguration* configuration);
    virtual void EmptyHook();
    virtual LONG ApplyAudioConfiguration(const AudioConfiguration& configuration, ULONG rateIndex);
    virtual NTSTATUS ApplyMidiConfiguration(const MidiConfiguration& configuration);
    // The device core, in two slots (the engines are reached through the second).
    virtual DeviceCore* GetCore() = 0;
    virtual DeviceCore* GetEngineCore() = 0;
    virtual void BuildRateTable();
    virtual void OnPollTimer();

    // --- Services to the device core ----------------------------------------------
    virtual TransportParameters GetTransportParameters();
    bool CanSkipPriming() const { return false; }
    PKSDEVICE KsDevice() const { return contextLink_->ksDevice; }
    DeviceLink* Link() const { return contextLink_; }
    bool AcquireRemoveLock() { return RemoveLockAcquire(contextLink_); }
    void ReleaseRemoveLock() { RemoveLockRelease(contextLink_); }
    const WCHAR* DriversKey() const { return driversKeyPath_; }

    // --- State --------------------------------------------------------------------
    ULONG ConfigurationId() const { return configurationId_; }
    ULONG PreviousConfigurationId() const { return previousConfigurationId_; }
    ULONG MidiConfigurationId() const { return midiConfigurationId_; }
    LONG ClockSourceIndex() const { return clockSourceIndex_; }
    bool IsPollTimerArmed() const { return pollTimer_.IsArmed(); }

protected:
    static void PollTimerRoutine(PVOID context);
    template <class Payload, class Apply>
    static NTSTATUS WalkMixerWindow(Payload* payload, Apply apply);

    DeviceLink* contextLink_;
    ULONG configurationId_ = 0xFFFFFFFF;
    ULONG previousConfigurationId_ = 0xFFFFFFFF;
    ULONG midiConfigurationId_ = 0xFFFFFFFF;
    bool ready_ = false;
    LONG clockSourceIndex_ = 0;
    UCHAR extFlagA_ = 0;
    volatile LONG pollBusy_ = 0;
    // Polled by the timer and by every client's HALF_DONE, read by others.
    std::atomic<ULONG> clockStatus_{0};
    ULONG lastNearestRate_ = 0;
    ULONG lastMeasuredRate_ = 0;
    bool lastCoreStarted_ = false;
    KSPIN_LOCK lock_ = 0;
    PeriodicTimer pollTimer_;
    DeviceListener* listener_ = nullptr;
    WCHAR driversKeyPath_[kDriversKeyCharacters + 1] = {};
    KSPIN_LOCK rateLock_ = 0;
    ULONG rateCount_ = 0;
    ULONG rateTable_[kRateTableEntries] = {};
    // The configuration the engine was last given (the engine keeps its own copy).
    AudioConfiguration applied_{};
};

// Reads of a configuration and a rate index that must agree on the
// configuration id: a reconfiguration between the two reads pairs an index
// with the wrong table, and a few tries outlast any such race.
constexpr ULONG kConsistentReadTries = 8;

// Reads the device's configuration and its rate index until both belong to
// one configuration; false when the configuration has no rates or the two
// never agreed in kConsistentReadTries tries.
bool ReadConsistentRates(UsbAudioDevice& device, AudioConfiguration* configuration, ULONG* rateIndex);

// The rate the device runs at: its configuration's rate at the current
// index (0 without one). It names the table's rate, also where an external
// clock is measured at a rate near it.
ULONG RunningRate(UsbAudioDevice& device);

// The product: four line outputs, no inputs, 44100 and 48000 Hz, two MIDI
// ports each way, one internal clock source.
class ProductUsbAudioDevice final : public UsbAudioDevice, public PoolObject {
public:
    static constexpr USHORT kVendorId = 0x2B7A;
    static constexpr USHORT kProductIds[] = {0x0107};

    ProductUsbAudioDevice(DeviceLink* contextLink, const WCHAR* driversKey);
    ~ProductUsbAudioDevice() override;

    NTSTATUS Start() override;
    const WCHAR* GetHardwareId() override;
    LONG GetClockSources(ClockSourceList* list) override;
    NTSTATUS SelectClockSource(LONG index) override;
    DeviceCore* GetCore() override { return &core_; }
    DeviceCore* GetEngineCore() override { return &core_; }
    TransportParameters GetTransportParameters() override;

private:
    DeviceCore core_;
    WCHAR hardwareId_[32] = {};
};

// The product's device object over a device context's link, or null when it
// or its core's parts cannot be made.
UsbAudioDevice* CreateProductDevice(DeviceLink* contextLink, const WCHAR* driversKey);

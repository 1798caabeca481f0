// The one object per USB device that owns everything else: the USB audio
// device object, the audio and MIDI hubs, the lists of open filters through
// which device-wide events reach user mode, and the Plug and Play and power
// state. It lives in the KSDEVICE's object bag.
#pragma once

#include "AudioHub.h"
#include "DeviceInterfaces.h"
#include "KernelHelpers.h"
#include "MidiHub.h"
#include "UsbAudioDevice.h"

#include <atomic>

struct AudioFilterRequest;

class DeviceContext final : public DeviceListener, public HubListener, public PoolObject {
public:
    // The driver's own registry key for its devices.
    static constexpr const WCHAR* kDriversKeyRoot = u"\\Registry\\Machine\\";
    static constexpr const WCHAR* kDriversKeyPath = u"Software\\Brightwell\\Audio\\Drivers";
    static constexpr const WCHAR* kDriversKeyId = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}";
    static constexpr SIZE_T kDriversKeyCharacters = 255;
    static constexpr SIZE_T kHardwareIdPrefixCharacters = 21;

    // --- The streaming class's device dispatch --------------------------------
    // Creates the context for the device, puts it in the device's object bag
    // and initialises it.
    static NTSTATUS Add(PKSDEVICE ksDevice);
    NTSTATUS Start(PCM_RESOURCE_LIST translatedResources);
    NTSTATUS PostStart();
    NTSTATUS QueryStop();
    NTSTATUS CancelStop();
    NTSTATUS Stop();
    NTSTATUS QueryRemove();
    NTSTATUS CancelRemove();
    // Returns only after every work item and armed timer has let go of the remove lock.
    NTSTATUS Remove();
    NTSTATUS QueryCapabilities(PDEVICE_CAPABILITIES capabilities);
    NTSTATUS SurpriseRemoval();
    NTSTATUS QueryPower();
    NTSTATUS SetPower(DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);

    // --- Services to the filters, pins and device objects ---------------------
    // KsGenerateEvents with the set and id on every open control filter.
    void GenerateDeviceEvent(const GUID& set, ULONG id);
    // Signals the notify event every open control filter registered.
    void SignalNotifyEvents();
    bool IsDeviceReady();
    bool IsReconfigurePending() const { return reconfigurePending_.load(std::memory_order_acquire); }
    ULONG GetOsVersion();
    bool IsAnyClientActive();
    bool IsAnyAudioPinActive();
    bool IsBusy();
    bool IsRateInTable(ULONG rate);
    void BroadcastClientStatus(ULONG bits);
    void BroadcastClientRate(ULONG rate);
    bool IsMidiPinOpen(PKSPIN pin);
    // Completes the frames the open MIDI pins hold: the device they wait for is gone.
    void CompleteMidiFrames();
    // Asks every audio pin in Run to process again (after a start).
    void ResumeAudioPins();
    void FilterOpened();
    void FilterClosed();
    void AddControlFilter(PKSFILTER filter);
    void RemoveControlFilter(PKSFILTER filter);
    void AddAudioFilter(PKSFILTER filter);
    void RemoveAudioFilter(PKSFILTER filter);
    void AddMidiFilter(PKSFILTER filter);
    void RemoveMidiFilter(PKSFILTER filter);

    // Rebuilds the audio endpoints for the hub's configuration (deferred to a
    // work item above passive level).
    void Reconfigure();
    // Rewrites the stored endpoint formats for a new rate (deferred above
    // passive level); STATUS_UNSUCCESSFUL without a hardware id.
    NTSTATUS UpdateEndpointFormats(ULONG rate);
    // One MIDI filter factory per MIDI port pair or lone port with a filter port number.
    void CreateMidiFilters();

    // --- Audio endpoints (passive level, AudioEndpoints.cpp) -------------------
    // Derives the endpoints from the hub's configuration, names them and
    // enables a matching disabled factory or creates one for each.
    void ApplyAudioEndpoints();
    void EnableOrCreateAudioFilter(const AudioFilterRequest& request);
    void DisableAudioFilterFactories();
    // The display names of the pin-name categories.
    void WritePinNames();
    // Rewrites this device's stored endpoint formats for a new rate.
    NTSTATUS RewriteEndpointFormats(ULONG rate);

    // --- DeviceListener -------------------------------------------------------
    void OnClockState(ULONG clockSelection, ULONG clockStatus, ULONG rate) override;
    void OnConfigurationApplied() override;
    void OnStatusChanged() override;
    void OnDeviceStarted() override;
    void OnStatusReported() override;

    // --- HubListener ----------------------------------------------------------
    void OnHubStateChanged(ULONG eventCode) override;
    void OnHubRateChanged(ULONG configurationId, ULONG rate) override;

    // --- State ----------------------------------------------------------------
    PKSDEVICE KsDevice() const { return link_.ksDevice; }
    // What the device's objects and timers hold to reach the remove lock.
    DeviceLink* Link() { return &link_; }
    PnpState State() const { return state_.load(std::memory_order_acquire); }
    PnpState PreviousState() const { return previousState_.load(std::memory_order_acquire); }
    LONG OpenFilterCount() const { return openFilterCount_; }
    LONG PendingPowerWorkItems() const { return powerWorkItems_; }
    const WCHAR* HardwareId() const { return hardwareId_; }
    const WCHAR* HardwareIdPrefix() const { return hardwareIdPrefix_; }
    const WCHAR* DriversKey() const { return driversKey_; }
    UsbAudioDevice* Device() const { return device_; }
    AudioHub* Hub() const { return audioHub_; }
    MidiHub* Midi() const { return midiHub_; }
    void SetSuppressRateReapply(bool suppress) { suppressRateReapply_.store(suppress, std::memory_order_release); }

private:
    struct FilterNode {
        FilterNode* next;
        PKSFILTER filter;
    };
    // A deferred operation and what it needs; freed by its work item.
    struct WorkContext {
        PIO_WORKITEM item;
        DeviceContext* context;
        ULONG argument;
    };

    DeviceContext() = default;
    ~DeviceContext();
    static void Delete(PVOID context);

    void Initialize(PKSDEVICE ksDevice);
    void ReadHardwareId();
    void Enter(PnpState state);
    void DisableFilterFactories();
    void ApplyPowerState(bool up);
    // Acquires the remove lock and queues `routine` on the delayed work queue
    // with a work context; false (and nothing held) when either fails.
    bool QueueWork(PIO_WORKITEM_ROUTINE routine, ULONG argument, bool countAsPower);
    static void PowerWorkItem(PDEVICE_OBJECT, PVOID context);
    static void ReconfigureWorkItem(PDEVICE_OBJECT, PVOID context);
    static void EndpointFormatsWorkItem(PDEVICE_OBJECT, PVOID context);
    static void FinishWork(WorkContext* work);

    void AddTo(FilterNode*& head, KSPIN_LOCK* lock, PKSFILTER filter);
    void RemoveFrom(FilterNode*& head, KSPIN_LOCK* lock, PKSFILTER filter);
    // Runs `visit` on every open control filter until it answers true;
    // whether one did. Walks may nest on one thread (a client that hears of a
    // rate change raises the device event); the list itself changes only at
    // passive level, outside any walk.
    template <class Visit>
    bool AnyControlFilter(Visit visit);

    DeviceLink link_{};
    std::atomic<PnpState> previousState_{PnpState::NotStarted};
    std::atomic<PnpState> state_{PnpState::NotStarted};
    volatile LONG openFilterCount_ = 0;
    std::atomic<bool> reconfigurePending_{false};
    FilterNode* controlFilters_ = nullptr;
    FilterNode* audioFilters_ = nullptr;
    FilterNode* midiFilters_ = nullptr;
    WCHAR* hardwareId_ = nullptr;
    WCHAR hardwareIdPrefix_[kHardwareIdPrefixCharacters + 1] = {};
    ULONG osVersion_ = 0xFFFFFFFF;
    UsbAudioDevice* device_ = nullptr;
    AudioHub* audioHub_ = nullptr;
    MidiHub* midiHub_ = nullptr;
    KSPIN_LOCK audioFiltersLock_ = 0;
    KSPIN_LOCK midiFiltersLock_ = 0;
    KSPIN_LOCK controlFiltersLock_ = 0;
    std::atomic<PKTHREAD> controlFiltersWalker_{nullptr};
    volatile LONG powerWorkItems_ = 0;
    KMUTEX mutex_{};
    std::atomic<bool> suppressRateReapply_{false};
    WCHAR driversKey_[kDriversKeyCharacters + 1] = {};
};

// The device context of the device that owns a filter, pin or factory.
DeviceContext* DeviceContextOf(PVOID ksObject);

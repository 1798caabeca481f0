// The driver object an ASIO host creates: the IASIO operations over up to
// four devices found through the client library, the kernel requests to
// their control filters, the buffer-switch thread and the device-event thread.
#pragma once

#include "ComServer.h"
#include "DeferredCallQueue.h"
#include "KernelRequests.h"
#include "ParamBridgeBinding.h"
#include "SwitchStamp.h"

#include "asiosdk/IAsio.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

constexpr unsigned kMaxDevices = 4;
constexpr unsigned kMaxChannels = 80;

// One device found through the client library.
struct DeviceSlot {
    DeviceSlot();

    DeviceHandle handle;
    std::atomic<LONG> active{0};
    DeviceInfoRecord info{};
    char path[MAX_PATH] = {};
    BridgeVariant key;
    ParamBridgeBinding binding;
};

// Where a host channel lives: the device's handle, its slot and its own index.
struct ChannelMapEntry {
    DeviceHandle* handle = nullptr;
    ULONG slot = 0;
    ULONG local = 0;
};

class DriverInstance final : public IASIO, public UnknownBase
{
public:
    static UnknownBase* CreateInstance(IUnknown* outer, HRESULT* result);

    explicit DriverInstance(IUnknown* outer);
    ~DriverInstance() override;

    // IUnknown of the driver interface: forwarded to the owner.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    ASIOBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    LONG getDriverVersion() override;
    void getErrorMessage(char* string) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(LONG* numInputChannels, LONG* numOutputChannels) override;
    ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) override;
    ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
    ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) override;
    ASIOError setClockSource(LONG reference) override;
    ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                            ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(LONG selector, void* opt) override;
    ASIOError outputReady() override;

    void CloseDevices();

private:
    // --- Kernel requests (one per property; true when the request succeeded)
    bool Request(ULONG slot, const GUID& set, ULONG id, ULONG flags, void* payload, ULONG size);
    bool QueryDeviceInfo(ULONG slot, DeviceInfoRecord* info);
    bool QueryVersion(ULONG slot, VersionRecord* version);
    bool SendSampleRate(ULONG slot, ULONG rate);
    bool QuerySampleRate(ULONG slot, ULONG* rate);
    bool SendBufferSize(ULONG slot, ULONG frames);
    bool QueryBufferSize(ULONG slot, ULONG* frames);
    bool SendNotifyEvent(ULONG slot, HANDLE event);
    bool SendNotifyRelease(ULONG slot);
    bool QueryClockStatus(ULONG slot, ULONG* status);
    bool QueryRateSelection(ULONG slot, RateSelectionRecord* selection);
    bool QueryRateEntry(ULONG slot, RateEntryRecord* entry);
    bool QueryClockSources(ULONG slot, ClockSourcesRecord* sources);
    bool SendClockSource(ULONG slot, ULONG index);
    bool SendInputBuffers(ULONG slot, BufferListRecord* list);
    bool SendOutputBuffers(ULONG slot, BufferListRecord* list);
    bool SendBufferEvents(ULONG slot, HANDLE half0, HANDLE half1);
    bool SendReleaseEvents(ULONG slot);
    bool SendReleaseInput(ULONG slot);
    bool SendReleaseOutput(ULONG slot);
    bool SendHalfDone(ULONG slot, ULONG half);
    bool SendStart(ULONG slot);
    bool SendStop(ULONG slot);
    bool QueryStatus(ULONG slot, ULONG* status);
    bool QueryActive(ULONG slot, ULONG* active);
    bool QueryPosition(ULONG slot, PositionRecord* position);
    bool QueryChannelName(const ChannelMapEntry& channel, bool input, ChannelNameRecord* name);
    bool SendRateCheck(ULONG slot, ULONG rate);
    bool QueryLatencies(ULONG slot, LatenciesRecord* latencies);
    bool QueryBufferSizes(ULONG slot, BufferSizesRecord* sizes);
    bool SendValue(ULONG slot, const GUID& set, ULONG id, ULONG value);

    bool MasterOpen() const { return m_slots[m_masterSlot].handle.IsOpen(); }
    bool IsActive(ULONG slot) const { return m_slots[slot].active.load(std::memory_order_acquire) != 0; }
    LONG HostMessage(LONG selector, LONG value);

    // --- Discovery and the client library
    LONG DiscoverDevices();
    void EnumerateDevices();
    void ReopenDevice(ULONG slot);
    // Discovery's limits: a device serves the host with 1 to 20 channels a
    // direction (the buffer lists hold 20); false closes its handle.
    bool AcceptChannels(ULONG slot);
    static void OnBridgeNotification(void* context, const BridgeVariant* deviceKey, const HV::ParamValues* values);
    void OnDeviceValues(const BridgeVariant& deviceKey, const BridgeVariant& values);
    void ListLive(bool live);
    bool CheckDriverVersion();

    // --- Streaming
    static DWORD WINAPI BufferSwitchThreadEntry(LPVOID self);
    void BufferSwitchThread();
    void DispatchBufferSwitch(ULONG half);
    void PollStatus(ULONG half);
    // Asks the host for a reset when the kernel client no longer streams.
    void CheckStreamAlive();
    // Ends the buffer-switch thread and closes the half events, once,
    // whoever calls; with `tellDevice`, the master drops the events first.
    // Every caller but the thread itself returns only once the thread has
    // ended, so no host callback runs or will run after it.
    void EndBufferSwitchThread(bool tellDevice);
    bool OnBufferSwitchThread();
    bool StartDeviceEventThread();
    void StopDeviceEventThread();
    static DWORD WINAPI DeviceEventThreadEntry(LPVOID self);
    void DeviceEventThread();

    // --- Vendor requests and direct monitoring
    ASIOError SetDirectMonitorMode(bool value);
    void RequestDirectMonitorEnable(bool value, bool now);
    void SetDirectMonitorEnable(bool value);
    static LONG DeferredMonitorEnable(ULONG_PTR self, ULONG_PTR value, ULONG_PTR, ULONG_PTR);
    ASIOError SendDirectMonitorGain(double leftDb, double rightDb, LONG createdInput);
    ASIOError OnSetInputMonitor(const ASIOInputMonitor* monitor);
    ASIOError VendorRequest(LONG selector, void* opt);
    void SendPseudoParam(ULONG slot, std::int32_t id, const BridgeVariant& value);

    void FreeBuffers();

    // Devices.
    ULONG m_deviceBufferSize = 0;
    ASIOCallbacks* m_callbacks = nullptr;
    ULONG m_deviceCount = 0;
    DeviceSlot m_slots[kMaxDevices];
    std::atomic<LONG> m_totalInputs{0};
    std::atomic<LONG> m_totalOutputs{0};
    ULONG m_masterSlot = 0;
    ChannelMapEntry m_inputMap[kMaxChannels];
    ChannelMapEntry m_outputMap[kMaxChannels];
    LONG m_devicesFound = 0;

    // Streaming.
    HANDLE m_bufferSwitchThread = nullptr;
    DWORD m_bufferSwitchThreadId = 0;
    HANDLE m_halfEvents[2] = {nullptr, nullptr};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_threadStarted{false};
    // Odd while a host operation stops or starts the kernel client (start,
    // setSampleRate): a check of the client's activity counts only when the
    // count is even and the same before and after it.
    std::atomic<ULONG> m_streamChanges{0};
    // The host was asked for a reset because its stream ended under it.
    std::atomic<bool> m_stalledReset{false};
    CRITICAL_SECTION m_streamLock;
    // Held while one stopper ends the buffer-switch thread: stoppers on
    // other threads wait for that end rather than returning at once.
    CRITICAL_SECTION m_stopLock;
    ULONG m_lastStatus = 0;
    ULONG m_expectedHalf = 1;
    ULONGLONG m_kernelPosition = 0;
    LONGLONG m_eventTime = 0;
    std::atomic<USHORT> m_lastHalf{0};
    std::atomic<ULONG> m_refusedPolls{0};
    std::atomic<bool> m_outputReadySeen{false};
    bool m_timeInfoMode = false;
    // Written only by the buffer-switch thread while the stream runs (and
    // by createBuffers before it does).
    ASIOTime m_timeInfo{};
    // kSampleRateChanged and kClockSourceChanged made on the host's thread
    // and not yet in a time info: the next switch takes them all at once.
    std::atomic<ULONG> m_timeInfoChanges{0};
    SwitchStamp m_switchStamp;
    LONG m_directProcess = 1;

    // Device changes.
    HANDLE m_deviceEventThread = nullptr;
    DWORD m_deviceEventThreadId = 0;
    HANDLE m_deviceChangeEvent = nullptr;
    std::atomic<ULONG> m_deviceEventQuit{0};

    // Stream description.
    std::atomic<double> m_sampleRate{0};
    ClockSourcesRecord m_clockSources{};
    LONG m_currentClock = 0;
    BYTE* m_inputBuffers[kMaxChannels] = {};
    BYTE* m_outputBuffers[kMaxChannels] = {};
    LONG m_createdInputs[kMaxChannels];
    LONG m_createdOutputs[kMaxChannels];
    LONG m_bufferSize = 0;
    LONG m_createdInputCount = 0;
    LONG m_createdOutputCount = 0;
    std::atomic<bool> m_initialised{false};

    // Vendor requests.
    std::atomic<LONG> m_livePosition{0};
    std::atomic<ULONG> m_statusMessages{0};
    std::atomic<bool> m_vendorRequests{false};
    bool m_monitorMode = true;
    bool m_monitorEnable = true;
    bool m_timeCodeRead = false;

    char m_errorMessage[128] = {};
    CRITICAL_SECTION m_driverLock;
    DeferredCallQueue m_deferredCalls{16};
};

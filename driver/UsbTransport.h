// The driver's only path to the USB device: bus interface, descriptors,
// configuration and alternate-setting selection, the pipe table built from the
// class descriptors, and every synchronous request (class requests, the
// sampling frequency, pipe reset and abort, port cycling, the topology
// address). Streaming on the pipes belongs to the isochronous streaming side.
#pragma once

#include "KernelHelpers.h"
#include "UsbStreaming.h"

#include <usbbusif.h>
#include <usbdi.h>
#include <usbioctl.h>
#include <usbspec.h>

// The product's transport parameters: seven 32-bit words.
struct TransportParameters {
    ULONG reserved0;
    ULONG reserved1;
    UCHAR alternateSettings[8]; // per interface 0-7; 0 leaves the interface alone
    ULONG explicitFeedback;
    ULONG toleratesMissingFeedback;
    ULONG configurationNumber; // low byte, 1-based; 0 or out of range: the last one
};
static_assert(sizeof(TransportParameters) == 7 * sizeof(ULONG));

// What the class descriptors say about one endpoint.
struct FormatBlock {
    ULONG channels;
    ULONG subframeSize;
    ULONG rateCount;
    ULONG in;
    ULONG out;
    ULONG midi;
    ULONG audioData;
    ULONG hid;
    ULONG explicitFeedback;
    ULONG lastFeedbackFrame;
    ULONG feedbackInterval;
};

constexpr ULONG kPipeBuffers = 15;
constexpr ULONG kMaximumPipes = 30;
constexpr ULONG kMaximumCacheEntries = 30;
constexpr ULONG kMaximumConfigurations = 4;

struct UsbPipe {
    USBD_PIPE_INFORMATION info;
    ULONG interfaceNumber;
    UCHAR alternateSetting;
    LONG channelOffset;
    FormatBlock format;
    ULONG packetsPerMs;
    ULONG bytesPerMs;
    PUCHAR buffers[kPipeBuffers];
    // Streaming state.
    PVOID transfers[kPipeBuffers];
    ULONG completionCounts[kPipeBuffers];
    ULONG nestedSubmissions[kPipeBuffers];
    volatile LONG outstanding;
    // Per-slot words: the receive buffers of a feedback pipe's transfers.
    ULONG slotWords[kPipeBuffers];
    UCHAR master;
    KEVENT allDone;
    UsbTransport* transport;
    volatile LONG midiOutOutstanding;

    bool IsAudioData() const { return format.audioData != 0; }
    bool IsFeedback() const { return format.explicitFeedback != 0; }
    // Streamable audio: data with a non-zero frame size. A feedback endpoint
    // carries the rate of the interface's stream, not its samples.
    bool IsStreamable() const
    {
        return IsAudioData() && !IsFeedback() && format.channels != 0 && format.subframeSize != 0;
    }
};

class UsbTransport final : public PoolObject {
public:
    // `owner` is the device context's link: its KSDEVICE's next device object
    // receives every request, its remove lock guards every submission.
    explicit UsbTransport(DeviceLink* owner);
    ~UsbTransport();
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    NTSTATUS Start(const TransportParameters& parameters);
    NTSTATUS Shutdown();

    // The 18-byte device descriptor, read on first use; null when unreadable.
    const USB_DEVICE_DESCRIPTOR* GetDeviceDescriptor();
    const WCHAR* ManufacturerText() const;
    const WCHAR* ProductText() const;

    NTSTATUS SelectAlternateSettings(bool on);
    NTSTATUS SetSampleRate(ULONG rate, bool force);
    // Reads the sampling frequency of an endpoint (GET_CUR).
    NTSTATUS GetSampleRate(UCHAR endpointAddress, ULONG* rate);

    // A class request to an interface; see ClassRequestRecord.
    struct ClassRequestRecord {
        UCHAR request;
        UCHAR pad0;
        USHORT value;
        USHORT index;
        USHORT pad1;
        ULONG length;
    };
    static_assert(sizeof(ClassRequestRecord) == 12);
    // flags: 3 device-to-host, 0 host-to-device. `capacity` is the data
    // buffer's size; a longer request is refused.
    NTSTATUS ClassInterfaceTransfer(ULONG flags, const ClassRequestRecord* request, PVOID data, ULONG capacity);
    NTSTATUS SendInterfaceCommand(bool cycle, USHORT value, USHORT index, bool vendor);
    NTSTATUS ResetPipe(USBD_PIPE_HANDLE handle);
    NTSTATUS AbortPipe(USBD_PIPE_HANDLE handle);
    NTSTATUS CyclePort();
    NTSTATUS GetTopologyAddress(USB_TOPOLOGY_ADDRESS* address);
    // The current frame number: through the bus interface above passive level.
    ULONG GetCurrentFrame();

    NTSTATUS SubmitUrbSync(PURB urb);
    NTSTATUS CallLowerDriver(PIRP irp, bool gate);

    // Pipe queries, under the pipes lock, scanning from the table's end.
    UsbPipe* LastAudioOutPipe();
    UsbPipe* LastAudioInPipe();
    UsbPipe* LastFeedbackPipe();
    UsbPipe* LastMidiOutPipe();
    UsbPipe* LastMidiInPipe();
    // The pipe after `pipe` (null: the first), whose index was *index; finds
    // its place again when the table changed meanwhile. Null at the end.
    UsbPipe* NextPipe(UsbPipe* pipe, ULONG* index);
    ULONG PipeCount() const { return pipeCount_; }
    UsbPipe* PipeAt(ULONG index) const { return index < pipeCount_ ? pipes_[index] : nullptr; }
    ULONG AudioOutPipeCount() const { return audioOutPipes_; }
    ULONG AudioInPipeCount() const { return audioInPipes_; }
    ULONG CacheEntryCount() const { return cacheCount_; }

    // The format block of endpoint `endpoint` (0-based) of an interface
    // descriptor inside the chosen configuration.
    NTSTATUS ParseEndpointInfo(PUSB_INTERFACE_DESCRIPTOR interface, ULONG endpoint, FormatBlock* block);

    // --- State ------------------------------------------------------------
    bool IsHighSpeed() const { return highSpeed_ != 0; }
    ULONG BufferDepth() const { return bufferDepth_; }
    ULONG MaximumPacketsPerUrb() const { return maximumPacketsPerUrb_; }
    ULONG NominalRate() const { return nominalRate_; }
    ULONG MeasuredRate() const { return measuredRate_; }
    void SetMeasuredRate(ULONG rate) { measuredRate_ = rate; }
    bool RateControlByEndpoint() const { return rateControl_ != 0; }
    bool AlternateSettingsSelected() const { return alternateSelected_ != 0; }
    const TransportParameters& Parameters() const { return parameters_; }
    PUSB_CONFIGURATION_DESCRIPTOR Configuration() const
    {
        return configurationIndex_ < configurationCount_ ? configurations_[configurationIndex_] : nullptr;
    }
    USBD_CONFIGURATION_HANDLE ConfigurationHandle() const { return configurationHandle_; }
    DeviceLink* Owner() const { return owner_; }
    PDEVICE_OBJECT LowerDevice() const;
    const USB_BUS_INTERFACE_USBDI_V1& BusInterface() const { return busInterface_; }

    // The streaming side (installed by the device core; may be null).
    void SetStreaming(IsochronousStreaming* streaming) { streaming_ = streaming; }
    IsochronousStreaming* Streaming() const { return streaming_; }
    NTSTATUS StopStreaming();
    // The streaming side calls this at every master completion.
    void SignalMasterCompleted() { KeSetEvent(&masterCompleted_, IO_NO_INCREMENT, FALSE); }
    bool IsStreaming() const { return streaming_ != nullptr && streaming_->IsStreaming(); }

private:
    struct CacheEntry {
        ULONG interfaceNumber;
        UCHAR alternateSetting;
        UCHAR endpointAddress;
        ULONG bytesPerMs;
        PUCHAR buffers[kPipeBuffers];
    };

    NTSTATUS BringUp(const TransportParameters& parameters);
    void QueryBusInterface();
    NTSTATUS ReadDescriptors();
    NTSTATUS ReadDescriptorSet();
    // One configuration descriptor whole; null when its length never settled.
    NTSTATUS ReadConfiguration(UCHAR index, PUSB_CONFIGURATION_DESCRIPTOR* configuration);
    NTSTATUS ReadDescriptor(UCHAR type, UCHAR index, USHORT language, PVOID buffer, ULONG length, bool exact,
                            ULONG* received);
    WCHAR* ReadString(UCHAR index, ULONG extra);
    NTSTATUS SelectConfiguration();
    NTSTATUS SelectInterface(ULONG interfaceNumber, UCHAR alternateSetting);
    PUSB_INTERFACE_DESCRIPTOR FindInterface(ULONG interfaceNumber, UCHAR alternateSetting);
    void DecideRateControl();
    NTSTATUS SendSamplingFrequency(UsbPipe* pipe, ULONG rate, bool set, ULONG* read);
    NTSTATUS PipeRequest(USHORT function, USBD_PIPE_HANDLE handle);
    NTSTATUS SendIoctl(ULONG code, PVOID argument, bool gate);

    // Under the pipes lock.
    UsbPipe* NewPipe(const USBD_PIPE_INFORMATION& info, ULONG interfaceNumber, UCHAR alternateSetting,
                     const FormatBlock& block);
    void ReleasePipe(UsbPipe* pipe, bool interfaceChange);
    void ReleaseAllPipes();
    NTSTATUS AllocateBuffers(UsbPipe* pipe);
    void DropCacheEntry(ULONG index);
    void EmptyCache();
    void RecountChannels();
    UsbPipe* LastPipe(bool (*match)(const UsbPipe&));
    void FreeDescriptors();

    DeviceLink* owner_;
    KMUTEX requestMutex_;
    KEVENT masterCompleted_;
    KSPIN_LOCK slotLock_;
    KSPIN_LOCK cancelLock_;
    KSPIN_LOCK pipesLock_;
    UCHAR highSpeed_ = 0;
    ULONG bufferDepth_ = 4;
    ULONG maximumPacketsPerUrb_ = 4;
    WCHAR* manufacturer_ = nullptr;
    WCHAR* product_ = nullptr;
    PUSB_CONFIGURATION_DESCRIPTOR configurations_[kMaximumConfigurations] = {};
    ULONG configurationCount_ = 0;
    ULONG configurationIndex_ = 0;
    USBD_CONFIGURATION_HANDLE configurationHandle_ = nullptr;
    PUSB_DEVICE_DESCRIPTOR deviceDescriptor_ = nullptr;
    USB_BUS_INTERFACE_USBDI_V1 busInterface_{};
    bool haveBusInterface_ = false;
    UsbPipe* pipes_[kMaximumPipes] = {};
    ULONG pipeCount_ = 0;
    ULONG audioOutPipes_ = 0;
    ULONG audioInPipes_ = 0;
    CacheEntry cache_[kMaximumCacheEntries] = {};
    ULONG cacheCount_ = 0;
    TransportParameters parameters_{};
    UCHAR rateControl_ = 1;
    UCHAR alternateSelected_ = 0;
    UCHAR explicitFeedback_ = 0;
    UCHAR toleratesMissingFeedback_ = 0;
    ULONG nominalRate_ = 1;
    ULONG measuredRate_ = 0;
    IsochronousStreaming* streaming_ = nullptr;
};

/*
 * Binds the driver to its USB device through the lower device object. It reads and keeps the
 * device, string and configuration descriptors, selects a configuration and its alternate
 * settings, keeps one UsbPipe record per endpoint it uses, and sends control, pipe and IOCTL
 * requests synchronously. Start runs BringUp and, on any failure, undoes it all with Shutdown. The
 * records live in pipes_ under pipesLock_. When an interface's alternate setting changes,
 * SelectInterface removes that interface's records, and ReleasePipe parks their audio buffers in
 * cache_; AllocateBuffers later takes them back for the same endpoint. URBs go through
 * SubmitUrbSync and CallLowerDriver, which hold the remove lock and requestMutex_ and, while
 * streaming at high speed, time requests against master completions.
 */
#include "UsbTransport.h"

#include <usbaudio.h>
#include <usbdlib.h>

#include <cstring>

namespace {

// The number of tries ReadDescriptor makes before a descriptor that never arrives intact counts as
// a device data error.
constexpr ULONG kDescriptorAttempts = 11;
// Header-and-whole reads of a configuration before a growing one is given up.
constexpr ULONG kConfigurationReads = 3;
// Relative timeout of SubmitUrbSync, after which the URB is cancelled.
constexpr LONGLONG kSynchronousTimeout = -50000000; // 5 s
// The longest wait CallLowerDriver makes for the next master completion.
constexpr LONGLONG kMasterWait = -150000;           // 15 ms
// SelectConfiguration stops looking for interface numbers above this.
constexpr ULONG kMaximumInterfaceNumbers = 257;
constexpr UCHAR kSetCur = 0x01;
constexpr UCHAR kGetCur = 0x81;
constexpr USHORT kSamplingFrequencyControl = 0x0100;
// Request code of SendInterfaceCommand when it is asked for a vendor command.
constexpr UCHAR kInterfaceCommand = 0xF2;
// Index that SendInterfaceCommand uses when the caller passes 0.
constexpr USHORT kDefaultCommandIndex = 4;
constexpr UCHAR kUsbLanguageEnglishUs[2] = {0x09, 0x04};

// Completion routine of the synchronous paths: it wakes the waiter and leaves the IRP with the
// caller, who reads its status and frees it.
NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// A URB of `bytes` in pool, zeroed; freed by its guard.
class PoolUrb {
public:
    explicit PoolUrb(SIZE_T bytes) : urb_(static_cast<PURB>(PoolAllocZeroed(bytes))) {}
    ~PoolUrb() { PoolFree(urb_); }
    PoolUrb(const PoolUrb&) = delete;
    PoolUrb& operator=(const PoolUrb&) = delete;
    PURB get() const { return urb_; }
    PURB operator->() const { return urb_; }
    explicit operator bool() const { return urb_ != nullptr; }

private:
    PURB urb_;
};

// End of the configuration's bytes, taken from its own wTotalLength.
const UCHAR* ConfigurationEnd(PUSB_CONFIGURATION_DESCRIPTOR configuration)
{
    return reinterpret_cast<const UCHAR*>(configuration) + configuration->wTotalLength;
}

// Predicates for LastPipe, which returns the most recently recorded pipe that matches.
bool IsAudioOut(const UsbPipe& pipe)
{
    return pipe.IsStreamable() && pipe.format.out != 0;
}
bool IsAudioIn(const UsbPipe& pipe)
{
    return pipe.IsStreamable() && pipe.format.in != 0;
}
bool IsFeedbackPipe(const UsbPipe& pipe)
{
    return pipe.IsFeedback();
}
bool IsMidiOut(const UsbPipe& pipe)
{
    return pipe.format.midi != 0 && pipe.format.out != 0;
}
bool IsMidiIn(const UsbPipe& pipe)
{
    return pipe.format.midi != 0 && pipe.format.in != 0;
}

} // namespace

UsbTransport::UsbTransport(DeviceLink* owner) : owner_(owner)
{
    KeInitializeMutex(&requestMutex_, 0);
    KeInitializeEvent(&masterCompleted_, NotificationEvent, FALSE);
    KeInitializeSpinLock(&slotLock_);
    KeInitializeSpinLock(&cancelLock_);
    KeInitializeSpinLock(&pipesLock_);
}

UsbTransport::~UsbTransport()
{
    {
        // Pipe records and cached buffers are freed under the lock; the descriptors and the bus
        // interface reference are given back after it.
        QueuedLockGuard guard(pipesLock_);
        ReleaseAllPipes();
        EmptyCache();
    }
    FreeDescriptors();
    if (haveBusInterface_ && busInterface_.InterfaceDereference != nullptr)
        busInterface_.InterfaceDereference(busInterface_.BusContext);
}

PDEVICE_OBJECT UsbTransport::LowerDevice() const
{
    // Every IRP this class builds goes to the KS device's next lower device.
    return owner_->ksDevice->NextDeviceObject;
}

// --- Bring-up -------------------------------------------------------------------

NTSTATUS UsbTransport::Start(const TransportParameters& parameters)
{
    const NTSTATUS status = BringUp(parameters);
    // A start that failed part-way keeps nothing it read or built: the next
    // one reads the device afresh instead of trusting what it half had.
    if (!NT_SUCCESS(status))
        Shutdown();
    return status;
}

NTSTATUS UsbTransport::BringUp(const TransportParameters& parameters)
{
    QueryBusInterface();
    NTSTATUS status = ReadDescriptors();
    if (!NT_SUCCESS(status))
        return status;

    // Example: configuration number 0 with 2 configurations picks index 1, the last one; number 1
    // picks index 0; number 5 also picks index 1.
    const ULONG available = deviceDescriptor_->bNumConfigurations;
    const ULONG wanted = parameters.configurationNumber & 0xFF;
    configurationIndex_ = wanted != 0 && wanted <= available ? wanted - 1 : (available != 0 ? available - 1 : 0);
    // Configurations that could not be kept are not there to be chosen.
    if (configurationCount_ != 0 && configurationIndex_ >= configurationCount_)
        configurationIndex_ = configurationCount_ - 1;

    status = SelectConfiguration();
    if (!NT_SUCCESS(status))
        return status;

    explicitFeedback_ = parameters.explicitFeedback != 0;
    toleratesMissingFeedback_ = parameters.toleratesMissingFeedback != 0;
    parameters_ = parameters;
    // Rate control is worked out from the descriptors only at full speed; at high speed
    // rateControl_ keeps the value it had.
    if (!highSpeed_)
        DecideRateControl();
    // The start ends with the configured interfaces at alternate setting 0.
    return SelectAlternateSettings(false);
}

void UsbTransport::QueryBusInterface()
{
    PDEVICE_OBJECT lower = LowerDevice();
    PIRP irp = IoAllocateIrp(lower->StackSize, FALSE);
    if (irp == nullptr)
        return;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // A PnP IRP has to start as STATUS_NOT_SUPPORTED, so a stack that ignores the query reports no
    // interface.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    USB_BUS_INTERFACE_USBDI_V1 busInterface{};
    next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
    next->Parameters.QueryInterface.Size = sizeof(USB_BUS_INTERFACE_USBDI_V1);
    next->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_1;
    next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&busInterface);
    next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
    // Gated like the other requests, and waited on only when the lower driver pends it.
    if (CallLowerDriver(irp, true) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    const NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    if (!NT_SUCCESS(status))
        return;
    // A repeated start gives back the reference it held before it keeps the new interface.
    if (haveBusInterface_ && busInterface_.InterfaceDereference != nullptr)
        busInterface_.InterfaceDereference(busInterface_.BusContext);
    busInterface_ = busInterface;
    haveBusInterface_ = true;
    highSpeed_ =
        busInterface_.IsDeviceHighSpeed != nullptr && busInterface_.IsDeviceHighSpeed(busInterface_.BusContext);
    // 32 packets per URB at high speed and 4 at full speed; CallLowerDriver turns the high-speed
    // figure into milliseconds per URB.
    maximumPacketsPerUrb_ = highSpeed_ ? 32 : 4;
    bufferDepth_ = 4;
}

NTSTATUS UsbTransport::ReadDescriptor(UCHAR type, UCHAR index, USHORT language, PVOID buffer, ULONG length,
                                      bool exact, ULONG* received)
{
    PoolUrb urb(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* bytes = static_cast<const UCHAR*>(buffer);
    for (ULONG attempt = 0; attempt < kDescriptorAttempts; ++attempt) {
        // The buffer is zeroed before each try, so a short reply leaves no bytes from an earlier
        // one.
        std::memset(buffer, 0, length);
        UsbBuildGetDescriptorRequest(urb.get(), sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index, language,
                                     buffer, length);
        if (!NT_SUCCESS(SubmitUrbSync(urb.get())))
            continue;
        const ULONG got = urb->UrbControlDescriptorRequest.TransferBufferLength;
        // A reply is kept only if it fits the buffer, holds at least its length and type bytes,
        // carries the type asked for and, when exact, fills the buffer. Otherwise the request is
        // sent again, up to kDescriptorAttempts times in all.
        if (got > length || got < 2 || bytes[1] != type || (exact && got != length))
            continue;
        *received = got;
        return STATUS_SUCCESS;
    }
    return STATUS_DEVICE_DATA_ERROR;
}

WCHAR* UsbTransport::ReadString(UCHAR index, ULONG extra)
{
    const USHORT language = static_cast<USHORT>(kUsbLanguageEnglishUs[0] | kUsbLanguageEnglishUs[1] << 8);
    UCHAR head[4];
    ULONG received = 0;
    WCHAR* text = nullptr;
    // A string descriptor shorter than its own header is kept as empty text.
    if (index != 0 && NT_SUCCESS(ReadDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, language, head, sizeof head, false,
                                                &received)) &&
        head[0] >= 2) {
        // The first read fetches only the header to learn bLength; the buffer is then that many
        // bytes plus `extra`, all zeroed.
        const ULONG length = head[0] + extra;
        text = static_cast<WCHAR*>(PoolAllocZeroed(length));
        if (text != nullptr) {
            if (NT_SUCCESS(ReadDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, language, text, length, false,
                                          &received))) {
                // text[0] holds the descriptor's length and type bytes, so the characters start at
                // text[1]. Example: bLength 10 with extra 2 gives a 12-byte buffer, that is 6
                // WCHARs, with 4 characters at text[1] to text[4] and the terminator at text[5].
                text[1 + (head[0] - 2) / 2] = 0;
                return text;
            }
            PoolFree(text);
        }
    }
    // Fallback of 4 zeroed bytes, two WCHARs: the header slot and an empty string after it, so
    // ManufacturerText and ProductText still work.
    return static_cast<WCHAR*>(PoolAllocZeroed(4));
}

NTSTATUS UsbTransport::ReadDescriptors()
{
    // A device descriptor that is held stands for the whole set; a new read comes only after
    // FreeDescriptors.
    if (deviceDescriptor_ != nullptr)
        return STATUS_SUCCESS;
    // All or nothing: a device descriptor held means the whole set was read.
    const NTSTATUS status = ReadDescriptorSet();
    if (!NT_SUCCESS(status))
        FreeDescriptors();
    return status;
}

NTSTATUS UsbTransport::ReadDescriptorSet()
{
    auto* device = static_cast<PUSB_DEVICE_DESCRIPTOR>(PoolAllocZeroed(sizeof(USB_DEVICE_DESCRIPTOR)));
    if (device == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG received = 0;
    // Read at its exact length, then checked for a bLength that covers the structure.
    NTSTATUS status = ReadDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, device, sizeof(USB_DEVICE_DESCRIPTOR), true,
                                     &received);
    if (NT_SUCCESS(status) && device->bLength < sizeof(USB_DEVICE_DESCRIPTOR))
        status = STATUS_DEVICE_DATA_ERROR;
    if (!NT_SUCCESS(status)) {
        PoolFree(device);
        return status;
    }
    // Stored before the strings and configurations are read, so a later failure is undone through
    // FreeDescriptors in ReadDescriptors.
    deviceDescriptor_ = device;

    // The extra bytes leave room for the terminator that ReadString writes.
    manufacturer_ = ReadString(device->iManufacturer, 2);
    product_ = ReadString(device->iProduct, 4);
    if (manufacturer_ == nullptr || product_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;

    // Configurations beyond kMaximumConfigurations are never read.
    const ULONG count = device->bNumConfigurations < kMaximumConfigurations ? device->bNumConfigurations
                                                                            : kMaximumConfigurations;
    for (ULONG i = 0; i < count; ++i) {
        PUSB_CONFIGURATION_DESCRIPTOR whole = nullptr;
        status = ReadConfiguration(static_cast<UCHAR>(i), &whole);
        if (!NT_SUCCESS(status))
            return status;
        // A configuration that never read the same twice is not believed,
        // nor any after it.
        if (whole == nullptr)
            break;
        configurations_[configurationCount_++] = whole;
    }
    // Configurations announced and none kept: nothing could be selected, and
    // a set held without one would be taken as read by the next start.
    return configurationCount_ != 0 || count == 0 ? STATUS_SUCCESS : STATUS_DEVICE_DATA_ERROR;
}

NTSTATUS UsbTransport::ReadConfiguration(UCHAR index, PUSB_CONFIGURATION_DESCRIPTOR* configuration)
{
    *configuration = nullptr;
    // A device whose configuration grew between the header and the whole
    // read (a firmware still settling) is asked again from the header.
    for (ULONG attempt = 0; attempt < kConfigurationReads; ++attempt) {
        // The header is read first for its wTotalLength, then the whole configuration at exactly
        // that size.
        USB_CONFIGURATION_DESCRIPTOR header{};
        ULONG received = 0;
        NTSTATUS status = ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, index, 0, &header, sizeof header, true,
                                         &received);
        // A total length or header length shorter than the header itself is refused as a data
        // error.
        if (NT_SUCCESS(status) && (header.wTotalLength < sizeof header || header.bLength < sizeof header))
            status = STATUS_DEVICE_DATA_ERROR;
        if (!NT_SUCCESS(status))
            return status;
        const ULONG total = header.wTotalLength;
        auto* whole = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(PoolAllocZeroed(total));
        if (whole == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        status = ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, index, 0, whole, total, true, &received);
        if (!NT_SUCCESS(status)) {
            PoolFree(whole);
            return status;
        }
        // The whole read reports its own wTotalLength. When that exceeds the buffer, the
        // configuration grew, and both reads start again.
        if (whole->wTotalLength <= total) {
            *configuration = whole;
            return STATUS_SUCCESS;
        }
        PoolFree(whole);
    }
    // Success with a null result after kConfigurationReads tries tells ReadDescriptorSet to keep
    // no more configurations.
    return STATUS_SUCCESS;
}

const USB_DEVICE_DESCRIPTOR* UsbTransport::GetDeviceDescriptor()
{
    // Reads on demand only at PASSIVE_LEVEL, where synchronous URBs may wait; at a higher IRQL,
    // with nothing read yet, null is returned.
    if (deviceDescriptor_ == nullptr && KeGetCurrentIrql() == PASSIVE_LEVEL)
        ReadDescriptors();
    return deviceDescriptor_;
}

const WCHAR* UsbTransport::ManufacturerText() const
{
    // Skips the header slot so that callers get the characters, or an empty string when no string
    // was read.
    return manufacturer_ != nullptr ? manufacturer_ + 1 : u"";
}

const WCHAR* UsbTransport::ProductText() const
{
    return product_ != nullptr ? product_ + 1 : u"";
}

void UsbTransport::FreeDescriptors()
{
    // Leaves every pointer null and the count at zero, so ReadDescriptors reads the whole set
    // again.
    PoolFree(deviceDescriptor_);
    deviceDescriptor_ = nullptr;
    PoolFree(manufacturer_);
    manufacturer_ = nullptr;
    PoolFree(product_);
    product_ = nullptr;
    for (ULONG i = 0; i < configurationCount_; ++i) {
        PoolFree(configurations_[i]);
        configurations_[i] = nullptr;
    }
    configurationCount_ = 0;
}

NTSTATUS UsbTransport::Shutdown()
{
    {
        QueuedLockGuard guard(pipesLock_);
        ReleaseAllPipes();
        EmptyCache();
    }
    FreeDescriptors();
    alternateSelected_ = 0;
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    PoolUrb urb(sizeof(_URB_SELECT_CONFIGURATION));
    if (urb) {
        // A select-configuration URB without a descriptor unconfigures the device.
        UsbBuildSelectConfigurationRequest(urb.get(), static_cast<USHORT>(GET_UNCONFIGURE_REQUEST_SIZE()), nullptr);
        status = SubmitUrbSync(urb.get());
    }
    // The handle is dropped whatever the request returned.
    configurationHandle_ = nullptr;
    // The bus interface's reference is given back with the configuration.
    if (haveBusInterface_ && busInterface_.InterfaceDereference != nullptr)
        busInterface_.InterfaceDereference(busInterface_.BusContext);
    haveBusInterface_ = false;
    busInterface_ = {};
    return status;
}

// --- Configuration and interfaces --------------------------------------------------------

PUSB_INTERFACE_DESCRIPTOR UsbTransport::FindInterface(ULONG interfaceNumber, UCHAR alternateSetting)
{
    PUSB_CONFIGURATION_DESCRIPTOR configuration = Configuration();
    if (configuration == nullptr)
        return nullptr;
    // Searches the whole configuration for this interface number and alternate setting, with
    // class, subclass and protocol left open.
    return USBD_ParseConfigurationDescriptorEx(configuration, configuration, static_cast<LONG>(interfaceNumber),
                                               alternateSetting, -1, -1, -1);
}

NTSTATUS UsbTransport::SelectConfiguration()
{
    PUSB_CONFIGURATION_DESCRIPTOR configuration = Configuration();
    if (configuration == nullptr)
        return STATUS_DEVICE_DATA_ERROR;
    const ULONG wanted = configuration->bNumInterfaces;
    // One entry more than there are interfaces, left zeroed to end the list.
    auto* list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(
        PoolAllocZeroed((wanted + 1) * sizeof(USBD_INTERFACE_LIST_ENTRY)));
    if (list == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG found = 0;
    // Interface numbers need not run without gaps, so numbers are tried from 0 until
    // bNumInterfaces interfaces at setting 0 are found; past kMaximumInterfaceNumbers the search
    // gives up.
    for (ULONG number = 0; found < wanted; ++number) {
        if (number > kMaximumInterfaceNumbers) {
            PoolFree(list);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        if (PUSB_INTERFACE_DESCRIPTOR interface = FindInterface(number, 0))
            list[found++].InterfaceDescriptor = interface;
    }
    // USBD builds the URB from the configuration and the list, and it is freed below with
    // ExFreePool.
    PURB urb = USBD_CreateConfigurationRequestEx(configuration, list);
    if (urb == nullptr) {
        PoolFree(list);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const NTSTATUS status = SubmitUrbSync(urb);
    if (NT_SUCCESS(status)) {
        // The records and cached buffers of the old configuration are freed before the new
        // interfaces' pipes are recorded.
        configurationHandle_ = urb->UrbSelectConfiguration.ConfigurationHandle;
        QueuedLockGuard guard(pipesLock_);
        ReleaseAllPipes();
        EmptyCache();
        for (ULONG i = 0; i < found; ++i) {
            const USBD_INTERFACE_INFORMATION& information = *list[i].Interface;
            for (ULONG j = 0; j < information.NumberOfPipes && pipeCount_ < kMaximumPipes; ++j) {
                FormatBlock block{};
                // An endpoint whose descriptors cannot be parsed is still recorded, with an empty
                // format.
                if (!NT_SUCCESS(ParseEndpointInfo(list[i].InterfaceDescriptor, j, &block)))
                    block = {};
                NewPipe(information.Pipes[j], information.InterfaceNumber, 0, block);
            }
        }
        RecountChannels();
    }
    ExFreePool(urb);
    PoolFree(list);
    return status;
}

NTSTATUS UsbTransport::SelectAlternateSettings(bool on)
{
    NTSTATUS status = STATUS_SUCCESS;
    // Only interface numbers 0 to 7 that have a configured alternate setting are touched; the
    // first failure ends the loop.
    for (ULONG i = 0; i < 8 && NT_SUCCESS(status); ++i) {
        const UCHAR configured = parameters_.alternateSettings[i];
        if (configured != 0)
            status = SelectInterface(i, on ? configured : 0);
    }
    {
        QueuedLockGuard guard(pipesLock_);
        // Channel counts and offsets are brought in line with the pipes now recorded.
        RecountChannels();
    }
    alternateSelected_ = on;
    return status;
}

NTSTATUS UsbTransport::SelectInterface(ULONG interfaceNumber, UCHAR alternateSetting)
{
    PUSB_INTERFACE_DESCRIPTOR interface = FindInterface(interfaceNumber, alternateSetting);
    if (interface == nullptr)
        return STATUS_INVALID_PARAMETER;
    const ULONG endpoints = interface->bNumEndpoints;
    // Sized for the interface's endpoints, and never below a plain select-interface URB.
    const ULONG length = GET_SELECT_INTERFACE_REQUEST_SIZE(endpoints);
    PoolUrb urb(length > sizeof(_URB_SELECT_INTERFACE) ? length : sizeof(_URB_SELECT_INTERFACE));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    UsbBuildSelectInterfaceRequest(urb.get(), static_cast<USHORT>(length), configurationHandle_,
                                   static_cast<UCHAR>(interfaceNumber), alternateSetting);
    urb->UrbSelectInterface.Interface.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(endpoints));
    for (ULONG j = 0; j < endpoints; ++j)
        urb->UrbSelectInterface.Interface.Pipes[j].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    NTSTATUS status = SubmitUrbSync(urb.get());

    // The interface's old records go whatever the request returned. The walk runs backwards so
    // indexes stay valid as entries shift down, and the audio buffers go to cache_ for a later
    // reselect.
    QueuedLockGuard guard(pipesLock_);
    for (ULONG i = pipeCount_; i-- > 0;) {
        if (pipes_[i]->interfaceNumber == interfaceNumber) {
            UsbPipe* pipe = pipes_[i];
            std::memmove(&pipes_[i], &pipes_[i + 1], (pipeCount_ - i - 1) * sizeof(UsbPipe*));
            pipes_[--pipeCount_] = nullptr;
            ReleasePipe(pipe, true);
        }
    }
    // Alternate setting 0 has no endpoints to record.
    if (!NT_SUCCESS(status) || alternateSetting == 0)
        return status;

    const USBD_INTERFACE_INFORMATION& information = urb->UrbSelectInterface.Interface;
    // Never more pipes than the interface descriptor lists.
    const ULONG pipes = information.NumberOfPipes < endpoints ? information.NumberOfPipes : endpoints;
    for (ULONG j = 0; j < pipes && pipeCount_ < kMaximumPipes; ++j) {
        FormatBlock block{};
        if (!NT_SUCCESS(ParseEndpointInfo(interface, j, &block)))
            continue;
        // Audio data without a frame size cannot be streamed: no record. A
        // feedback endpoint shares its interface's format but carries none.
        const bool audio = block.audioData != 0 && block.explicitFeedback == 0 && block.channels != 0 &&
                           block.subframeSize != 0;
        if (!audio && block.explicitFeedback == 0)
            continue;
        UsbPipe* pipe = NewPipe(information.Pipes[j], interfaceNumber, alternateSetting, block);
        if (pipe == nullptr) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        pipe->packetsPerMs = 1;
        if (audio && highSpeed_) {
            static constexpr ULONG kPacketsPerMs[] = {8, 4, 2, 1};
            const UCHAR interval = pipe->info.Interval;
            // At high speed, interval 1, 2, 3 or 4 gives 8, 4, 2 or 1 packets per millisecond;
            // example: interval 2 gives 4. Any other interval counts as 1.
            pipe->packetsPerMs = interval >= 1 && interval <= 4 ? kPacketsPerMs[interval - 1] : 1;
        }
        if (audio) {
            // Only audio pipes get buffers; feedback pipes get none.
            status = AllocateBuffers(pipe);
            if (!NT_SUCCESS(status)) {
                // The new pipe is the last record, so clearing the last slot removes it.
                pipes_[--pipeCount_] = nullptr;
                ReleasePipe(pipe, false);
                break;
            }
        }
    }
    return status;
}

NTSTATUS UsbTransport::ParseEndpointInfo(PUSB_INTERFACE_DESCRIPTOR interface, ULONG endpoint, FormatBlock* block)
{
    *block = {};
    PUSB_CONFIGURATION_DESCRIPTOR configuration = Configuration();
    if (configuration == nullptr || interface == nullptr)
        return STATUS_UNSUCCESSFUL;
    const UCHAR* end = ConfigurationEnd(configuration);
    // The walk starts at the interface descriptor and may run on into later interfaces; `seen`
    // counts endpoints from the start of the walk.
    const auto* at = reinterpret_cast<const UCHAR*>(interface);
    UCHAR subclass = 0;
    ULONG seen = 0;
    // A descriptor of length 0 or one that runs past the configuration ends
    // the walk: the device's bytes cannot be trusted beyond it.
    while (at + 2 <= end && at[0] >= 2 && at + at[0] <= end) {
        const UCHAR length = at[0];
        switch (at[1]) {
        case USB_INTERFACE_DESCRIPTOR_TYPE: {
            if (length < sizeof(USB_INTERFACE_DESCRIPTOR))
                return STATUS_UNSUCCESSFUL;
            const auto* descriptor = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(at);
            if (descriptor->bInterfaceClass == USB_DEVICE_CLASS_AUDIO ||
                descriptor->bInterfaceClass == USB_DEVICE_CLASS_VENDOR_SPECIFIC) {
                // The subclass decides how the class-specific interface descriptors that follow
                // are read.
                subclass = descriptor->bInterfaceSubClass;
                if (subclass == USB_AUDIO_SUBCLASS_MIDISTREAMING)
                    block->midi = 1;
            } else if (descriptor->bInterfaceClass == USB_DEVICE_CLASS_HUMAN_INTERFACE) {
                block->hid = 1;
            } else {
                // An interface of any other class ends the walk with failure.
                return STATUS_UNSUCCESSFUL;
            }
            break;
        }
        case USB_ENDPOINT_DESCRIPTOR_TYPE: {
            if (length < 7)
                return STATUS_UNSUCCESSFUL;
            const UCHAR address = at[2];
            const UCHAR attributes = at[3];
            // Each endpoint has one direction: the flags of earlier ones go.
            block->in = USB_ENDPOINT_DIRECTION_IN(address) ? 1 : 0;
            block->out = block->in ? 0 : 1;
            // An IN endpoint with both bits of 0x11 set in its attributes counts as explicit
            // feedback.
            block->explicitFeedback = block->in && (attributes & 0x11) == 0x11 ? 1 : 0;
            // Returns the format gathered so far once the requested endpoint is reached. Example:
            // endpoint 1 returns at the second endpoint descriptor walked.
            if (seen++ == endpoint)
                return STATUS_SUCCESS;
            break;
        }
        case USB_AUDIO_CS_INTERFACE:
            // MIDI-streaming class descriptors add nothing to the format.
            if (subclass == USB_AUDIO_SUBCLASS_MIDISTREAMING)
                break;
            if (subclass != USB_AUDIO_SUBCLASS_AUDIOSTREAMING || length < 4)
                return STATUS_UNSUCCESSFUL;
            // A 16-byte general descriptor gives the channel count. Format descriptors give the
            // subframe size, and their longer forms also give the channel count and rate count.
            if (at[2] == USB_AUDIO_AS_GENERAL && length == 16) {
                block->channels = at[10];
            } else if (at[2] == USB_AUDIO_FORMAT_TYPE) {
                if (length == 6 && at[3] == USB_AUDIO_FORMAT_TYPE_I) {
                    block->subframeSize = at[4];
                    block->audioData = 1;
                } else if (at[3] == 1 || at[3] == 3 || at[3] == 15) {
                    if (length < 8)
                        return STATUS_UNSUCCESSFUL;
                    block->channels = at[4];
                    block->subframeSize = at[5];
                    block->rateCount = at[7];
                    block->audioData = 1;
                }
            }
            break;
        case USB_AUDIO_CS_ENDPOINT:
            break;
        // A descriptor type not handled here ends the walk with failure.
        default:
            return STATUS_UNSUCCESSFUL;
        }
        at += length;
    }
    // Reached when the walk runs out before the requested endpoint.
    return STATUS_UNSUCCESSFUL;
}

void UsbTransport::DecideRateControl()
{
    // Rate control is turned on when a configured alternate setting is missing, or when one of its
    // audio endpoints lists more than one rate.
    rateControl_ = 0;
    for (ULONG i = 0; i < 8; ++i) {
        const UCHAR configured = parameters_.alternateSettings[i];
        if (configured == 0)
            continue;
        PUSB_INTERFACE_DESCRIPTOR interface = FindInterface(i, configured);
        if (interface == nullptr) {
            rateControl_ = 1;
            continue;
        }
        for (ULONG j = 0; j < interface->bNumEndpoints; ++j) {
            FormatBlock block{};
            if (NT_SUCCESS(ParseEndpointInfo(interface, j, &block)) && block.audioData != 0 && block.rateCount > 1)
                rateControl_ = 1;
        }
    }
}

// --- Pipe records and buffers -------------------------------------------------------------

UsbPipe* UsbTransport::NewPipe(const USBD_PIPE_INFORMATION& info, ULONG interfaceNumber, UCHAR alternateSetting,
                               const FormatBlock& block)
{
    if (pipeCount_ >= kMaximumPipes)
        return nullptr;
    auto* pipe = static_cast<UsbPipe*>(PoolAllocZeroed(sizeof(UsbPipe)));
    if (pipe == nullptr)
        return nullptr;
    pipe->info = info;
    pipe->interfaceNumber = interfaceNumber;
    pipe->alternateSetting = alternateSetting;
    pipe->format = block;
    pipe->packetsPerMs = 1;
    pipe->transport = this;
    // Starts signalled: a pipe with nothing in flight counts as idle.
    KeInitializeEvent(&pipe->allDone, NotificationEvent, TRUE);
    pipes_[pipeCount_++] = pipe;
    return pipe;
}

NTSTATUS UsbTransport::AllocateBuffers(UsbPipe* pipe)
{
    // The cache is searched for this interface's entries. An entry for another alternate setting
    // holds buffers sized for that setting, so every entry of the interface is dropped and fresh
    // buffers are allocated.
    for (ULONG i = 0; i < cacheCount_; ++i) {
        CacheEntry& entry = cache_[i];
        if (entry.interfaceNumber != pipe->interfaceNumber)
            continue;
        if (entry.alternateSetting != pipe->alternateSetting) {
            for (ULONG j = cacheCount_; j-- > 0;) {
                if (cache_[j].interfaceNumber == pipe->interfaceNumber)
                    DropCacheEntry(j);
            }
            break;
        }
        // For the same interface, setting and endpoint, the buffers and their size move back to
        // the pipe and the entry is removed.
        if (entry.endpointAddress == pipe->info.EndpointAddress) {
            std::memcpy(pipe->buffers, entry.buffers, sizeof pipe->buffers);
            pipe->bytesPerMs = entry.bytesPerMs;
            std::memmove(&cache_[i], &cache_[i + 1], (cacheCount_ - i - 1) * sizeof(CacheEntry));
            cache_[--cacheCount_] = {};
            return STATUS_SUCCESS;
        }
    }
    // Each buffer holds 4 ms of data. Example: 392-byte packets at 8 per ms give 3,136 bytes per
    // ms and buffers of 12,544 bytes.
    pipe->bytesPerMs = static_cast<ULONG>(pipe->info.MaximumPacketSize) * pipe->packetsPerMs;
    for (ULONG b = 0; b < kPipeBuffers; ++b) {
        pipe->buffers[b] = static_cast<PUCHAR>(PoolAllocZeroed(static_cast<SIZE_T>(pipe->bytesPerMs) * 4));
        if (pipe->buffers[b] == nullptr) {
            // A partial allocation is undone, so the pipe holds no buffers when this fails.
            for (ULONG k = 0; k < b; ++k) {
                PoolFree(pipe->buffers[k]);
                pipe->buffers[k] = nullptr;
            }
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    return STATUS_SUCCESS;
}

void UsbTransport::ReleasePipe(UsbPipe* pipe, bool interfaceChange)
{
    // Only pipes with buffers have anything to cache.
    if (pipe->buffers[0] != nullptr) {
        // Buffers are kept only across an interface change and while the cache has room; otherwise
        // they are freed.
        if (interfaceChange && cacheCount_ < kMaximumCacheEntries) {
            CacheEntry& entry = cache_[cacheCount_++];
            entry.interfaceNumber = pipe->interfaceNumber;
            entry.alternateSetting = pipe->alternateSetting;
            entry.endpointAddress = pipe->info.EndpointAddress;
            entry.bytesPerMs = pipe->bytesPerMs;
            std::memcpy(entry.buffers, pipe->buffers, sizeof entry.buffers);
        } else {
            for (PUCHAR buffer : pipe->buffers)
                PoolFree(buffer);
        }
    }
    PoolFree(pipe);
}

void UsbTransport::ReleaseAllPipes()
{
    for (ULONG i = 0; i < pipeCount_; ++i) {
        ReleasePipe(pipes_[i], false);
        pipes_[i] = nullptr;
    }
    pipeCount_ = 0;
    audioOutPipes_ = 0;
    audioInPipes_ = 0;
}

void UsbTransport::DropCacheEntry(ULONG index)
{
    for (PUCHAR buffer : cache_[index].buffers)
        PoolFree(buffer);
    std::memmove(&cache_[index], &cache_[index + 1], (cacheCount_ - index - 1) * sizeof(CacheEntry));
    cache_[--cacheCount_] = {};
}

void UsbTransport::EmptyCache()
{
    while (cacheCount_ != 0)
        DropCacheEntry(cacheCount_ - 1);
}

// Offsets number each direction's channels across its pipes, in record order. Example: out pipes
// of 2 and 4 channels get offsets 0 and 2.
void UsbTransport::RecountChannels()
{
    LONG outChannels = 0;
    LONG inChannels = 0;
    audioOutPipes_ = 0;
    audioInPipes_ = 0;
    for (ULONG i = 0; i < pipeCount_; ++i) {
        UsbPipe& pipe = *pipes_[i];
        // Pipes that are not streamable get no offset and are not counted.
        if (!pipe.IsStreamable())
            continue;
        if (pipe.format.out != 0) {
            pipe.channelOffset = outChannels;
            outChannels += static_cast<LONG>(pipe.format.channels);
            ++audioOutPipes_;
        } else {
            pipe.channelOffset = inChannels;
            inChannels += static_cast<LONG>(pipe.format.channels);
            ++audioInPipes_;
        }
    }
}

UsbPipe* UsbTransport::LastPipe(bool (*match)(const UsbPipe&))
{
    QueuedLockGuard guard(pipesLock_);
    // The search runs from the end, so the most recently recorded match wins.
    for (ULONG i = pipeCount_; i-- > 0;) {
        if (match(*pipes_[i]))
            return pipes_[i];
    }
    return nullptr;
}

UsbPipe* UsbTransport::LastAudioOutPipe()
{
    return LastPipe(IsAudioOut);
}
UsbPipe* UsbTransport::LastAudioInPipe()
{
    return LastPipe(IsAudioIn);
}
UsbPipe* UsbTransport::LastFeedbackPipe()
{
    return LastPipe(IsFeedbackPipe);
}
UsbPipe* UsbTransport::LastMidiOutPipe()
{
    return LastPipe(IsMidiOut);
}
UsbPipe* UsbTransport::LastMidiInPipe()
{
    return LastPipe(IsMidiIn);
}

// Iterates over the records, with `index` as a hint of where `pipe` was. If the list has moved,
// `pipe` is searched for, and a pipe no longer present ends the iteration. A null pipe starts at
// index 0.
UsbPipe* UsbTransport::NextPipe(UsbPipe* pipe, ULONG* index)
{
    QueuedLockGuard guard(pipesLock_);
    ULONG next = 0;
    if (pipe != nullptr) {
        if (*index < pipeCount_ && pipes_[*index] == pipe) {
            next = *index + 1;
        } else {
            next = pipeCount_;
            for (ULONG i = 0; i < pipeCount_; ++i) {
                if (pipes_[i] == pipe) {
                    next = i + 1;
                    break;
                }
            }
        }
    }
    if (next >= pipeCount_)
        return nullptr;
    *index = next;
    return pipes_[next];
}

// --- Requests -----------------------------------------------------------------------------

NTSTATUS UsbTransport::SetSampleRate(ULONG rate, bool force)
{
    // An unchanged rate is not sent again unless forced.
    if (rate == nominalRate_ && !force)
        return STATUS_SUCCESS;
    // Without rate control, only the stored rates change and the streaming side is told.
    if (rateControl_ == 0) {
        nominalRate_ = rate;
        measuredRate_ = rate;
        if (streaming_ != nullptr)
            streaming_->OnNominalRate(rate);
        return STATUS_SUCCESS;
    }
    const bool wasSelected = alternateSelected_ != 0;
    // The configured alternate settings are selected for the request when they are not already,
    // and put back afterwards.
    if (!wasSelected)
        SelectAlternateSettings(true);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    UsbPipe* out = LastAudioOutPipe();
    UsbPipe* in = LastAudioInPipe();
    if (out != nullptr || in != nullptr) {
        status = STATUS_SUCCESS;
        // An endpoint that lists exactly one rate gets no request.
        if (out != nullptr && out->format.rateCount != 1)
            status = SendSamplingFrequency(out, rate, true, nullptr);
        if (NT_SUCCESS(status) && in != nullptr && in->format.rateCount != 1)
            status = SendSamplingFrequency(in, rate, true, nullptr);
    }
    if (!wasSelected)
        SelectAlternateSettings(false);
    // The stored rates change only when every request succeeded; with no audio pipe, the call
    // fails and nothing changes.
    if (NT_SUCCESS(status)) {
        nominalRate_ = rate;
        measuredRate_ = rate;
        if (streaming_ != nullptr)
            streaming_->OnNominalRate(rate);
    }
    return status;
}

NTSTATUS UsbTransport::GetSampleRate(UCHAR endpointAddress, ULONG* rate)
{
    UsbPipe* found = nullptr;
    {
        QueuedLockGuard guard(pipesLock_);
        for (ULONG i = 0; i < pipeCount_ && found == nullptr; ++i) {
            if (pipes_[i]->info.EndpointAddress == endpointAddress)
                found = pipes_[i];
        }
    }
    // An unknown address leaves found null, and the request fails with STATUS_UNSUCCESSFUL.
    return SendSamplingFrequency(found, 0, false, rate);
}

NTSTATUS UsbTransport::SendSamplingFrequency(UsbPipe* pipe, ULONG rate, bool set, ULONG* read)
{
    if (pipe == nullptr)
        return STATUS_UNSUCCESSFUL;
    PoolUrb urb(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Three bytes, low byte first. Example: 48000 Hz goes out as 0x80, 0xBB, 0x00.
    UCHAR data[3] = {static_cast<UCHAR>(rate), static_cast<UCHAR>(rate >> 8), static_cast<UCHAR>(rate >> 16)};
    UsbBuildVendorRequest(urb.get(), URB_FUNCTION_CLASS_ENDPOINT, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          set ? 0 : USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0, set ? kSetCur : kGetCur,
                          kSamplingFrequencyControl, pipe->info.EndpointAddress, data, sizeof data);
    const NTSTATUS status = SubmitUrbSync(urb.get());
    if (NT_SUCCESS(status) && read != nullptr)
        *read = static_cast<ULONG>(data[0]) | static_cast<ULONG>(data[1]) << 8 | static_cast<ULONG>(data[2]) << 16;
    return status;
}

NTSTATUS UsbTransport::ClassInterfaceTransfer(ULONG flags, const ClassRequestRecord* request, PVOID data,
                                              ULONG capacity)
{
    if (request == nullptr || data == nullptr)
        return STATUS_INVALID_PARAMETER;
    // Never more than the caller's buffer holds.
    if (request->length > capacity)
        return STATUS_INVALID_PARAMETER;
    // requestMutex_ is a kernel mutex, so CallLowerDriver can take it again on this same thread.
    KernelMutexGuard guard(requestMutex_);
    PoolUrb urb(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Bit 0 of flags makes the request device-to-host and allows a short reply.
    const ULONG transferFlags = (flags & 1) != 0 ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    UsbBuildVendorRequest(urb.get(), URB_FUNCTION_CLASS_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          transferFlags, 0, request->request, request->value, request->index, data, request->length);
    return SubmitUrbSync(urb.get());
}

NTSTATUS UsbTransport::SendInterfaceCommand(bool cycle, USHORT value, USHORT index, bool vendor)
{
    NTSTATUS status;
    {
        PoolUrb urb(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
        if (!urb)
            return STATUS_INSUFFICIENT_RESOURCES;
        UsbBuildVendorRequest(urb.get(), URB_FUNCTION_CLASS_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                              0, 0, vendor ? kInterfaceCommand : 0, value,
                              index != 0 ? index : kDefaultCommandIndex, nullptr, 0);
        status = SubmitUrbSync(urb.get());
    }
    // The port is cycled three times, and only after the command succeeded.
    if (NT_SUCCESS(status) && cycle) {
        for (int i = 0; i < 3; ++i)
            CyclePort();
    }
    return status;
}

NTSTATUS UsbTransport::PipeRequest(USHORT function, USBD_PIPE_HANDLE handle)
{
    PoolUrb urb(sizeof(_URB_PIPE_REQUEST));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    UsbBuildPipeRequest(urb.get(), function, handle);
    return SubmitUrbSync(urb.get());
}

NTSTATUS UsbTransport::ResetPipe(USBD_PIPE_HANDLE handle)
{
    return PipeRequest(URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, handle);
}

NTSTATUS UsbTransport::AbortPipe(USBD_PIPE_HANDLE handle)
{
    return PipeRequest(URB_FUNCTION_ABORT_PIPE, handle);
}

NTSTATUS UsbTransport::SendIoctl(ULONG code, PVOID argument, bool gate)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    // An internal IOCTL IRP whose event and status block the I/O manager fills on completion, when
    // it also frees the IRP.
    PIRP irp = IoBuildDeviceIoControlRequest(code, LowerDevice(), nullptr, 0, nullptr, 0, TRUE, &done, &ioStatus);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = argument;
    // `gate` decides whether the request goes through CallLowerDriver's wait for a master
    // completion.
    NTSTATUS status = gate ? CallLowerDriver(irp, true) : IoCallDriver(LowerDevice(), irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = ioStatus.Status;
    }
    return status;
}

NTSTATUS UsbTransport::CyclePort()
{
    return SendIoctl(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr, true);
}

NTSTATUS UsbTransport::GetTopologyAddress(USB_TOPOLOGY_ADDRESS* address)
{
    return SendIoctl(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, address, false);
}

ULONG UsbTransport::GetCurrentFrame()
{
    ULONG frame = 0;
    // The bus interface answers directly. Without it, a URB is used, which needs PASSIVE_LEVEL; at
    // any other IRQL the result is 0.
    if (haveBusInterface_ && busInterface_.QueryBusTime != nullptr) {
        busInterface_.QueryBusTime(busInterface_.BusContext, &frame);
        return frame;
    }
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return 0;
    PoolUrb urb(sizeof(_URB_GET_CURRENT_FRAME_NUMBER));
    if (!urb)
        return 0;
    UsbBuildGetCurrentFrameNumberRequest(urb.get());
    if (NT_SUCCESS(SubmitUrbSync(urb.get())))
        frame = urb->UrbGetCurrentFrameNumber.FrameNumber;
    return frame;
}

NTSTATUS UsbTransport::SubmitUrbSync(PURB urb)
{
    // The remove lock is held for the whole request, so the lower device cannot go away under it;
    // when it cannot be taken, the request fails at once.
    if (!RemoveLockAcquire(owner_))
        return STATUS_UNSUCCESSFUL;
    PDEVICE_OBJECT lower = LowerDevice();
    PIRP irp = IoAllocateIrp(lower->StackSize, FALSE);
    if (irp == nullptr) {
        RemoveLockRelease(owner_);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = CallLowerDriver(irp, true);
    if (status == STATUS_PENDING) {
        LARGE_INTEGER timeout;
        timeout.QuadPart = kSynchronousTimeout;
        // After 5 s the IRP is cancelled and then waited on with no limit, because the completion
        // routine still signals `done`, and the IRP must not be freed before it runs.
        if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
            IoCancelIrp(irp);
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
            status = STATUS_IO_TIMEOUT;
        } else {
            status = irp->IoStatus.Status;
        }
    } else {
        // A request that completed at once has its status in the IRP.
        status = irp->IoStatus.Status;
    }
    IoFreeIrp(irp);
    RemoveLockRelease(owner_);
    return status;
}

NTSTATUS UsbTransport::CallLowerDriver(PIRP irp, bool gate)
{
    KernelMutexGuard guard(requestMutex_);
    // The wait happens only at high speed, for gated requests, while streaming and at
    // PASSIVE_LEVEL, where waiting is allowed.
    if (highSpeed_ && gate && IsStreaming() && KeGetCurrentIrql() == PASSIVE_LEVEL) {
        // Requests go out right after a master completion, so that they do
        // not delay the next one. Milliseconds per URB less one, at least 1.
        const LONG perUrb = static_cast<LONG>(maximumPacketsPerUrb_ / 8);
        const LONG m = perUrb - 1 > 1 ? perUrb - 1 : 1;
        // Time since the last master completion, in 10 µs units, so (m - 3) * 100 means m - 3 ms.
        // With m equal to 3, any delay since the completion leads to a wait of up to 15 ms on
        // masterCompleted_.
        const LONGLONG since = static_cast<LONGLONG>(CurrentTime100ns() - streaming_->LastMasterCompletion()) / 100;
        if (since > static_cast<LONGLONG>(m - 3) * 100) {
            KeClearEvent(&masterCompleted_);
            LARGE_INTEGER timeout;
            timeout.QuadPart = kMasterWait;
            KeWaitForSingleObject(&masterCompleted_, Executive, KernelMode, FALSE, &timeout);
        }
    }
    // The lower call is made while requestMutex_ is still held, so requests go down one at a time.
    return IoCallDriver(LowerDevice(), irp);
}

NTSTATUS UsbTransport::StopStreaming()
{
    // With no streaming side there is nothing to stop.
    return streaming_ != nullptr ? streaming_->StopStreaming() : STATUS_SUCCESS;
}

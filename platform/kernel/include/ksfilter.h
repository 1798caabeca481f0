// Kernel Streaming (AVStream), the filter level: filter factories and their
// device interfaces, filters, the descriptors drivers build for them, and the
// automation (property and event) dispatch. Included by ks.h.
//
// Requests from user mode (a handle from CreateFile on a device-interface
// path; IOCTL_KS_PROPERTY, IOCTL_KS_ENABLE_EVENT, IOCTL_KS_DISABLE_EVENT) are
// dispatched by the class on the caller's thread at PASSIVE_LEVEL. The class
// checks the request against the item before any handler runs:
//   property part shorter than KSPROPERTY or the item's MinProperty
//                                         STATUS_INVALID_BUFFER_SIZE
//   flags other than exactly GET or SET   STATUS_NOT_SUPPORTED (support
//                                         queries are not answered)
//   unknown set                           STATUS_PROPSET_NOT_FOUND
//   unknown id in a known set             STATUS_NOT_FOUND
//   no handler for that direction         STATUS_INVALID_DEVICE_REQUEST
//   no data buffer and MinData > 0        STATUS_BUFFER_OVERFLOW, with
//                                         Information = MinData (a size query)
//   data buffer shorter than MinData      STATUS_BUFFER_TOO_SMALL
//   a buffer user mode cannot hand over   STATUS_ACCESS_VIOLATION
//   (null, wrapping, kernel pool, or a range a test made inaccessible)
// The handler gets the property part and the data in system buffers of the
// caller's sizes. For a SET the data is the caller's; for a GET the buffer
// arrives uninitialised (pool fill), and Information bytes of it (preset to
// MinData, which the handler may change) go back to the caller on success
// or STATUS_BUFFER_OVERFLOW. A handler may leave the request pending
// (IoMarkIrpPending, STATUS_PENDING): the caller's thread then waits until
// the request is completed.
//
// Events (IOCTL_KS_ENABLE_EVENT: KSEVENT in, the caller's KSEVENTDATA out)
// are checked the same way: STATUS_INVALID_BUFFER_SIZE for a short KSEVENT,
// STATUS_NOT_SUPPORTED for flags other than KSEVENT_TYPE_ENABLE or a
// notification other than KSEVENTF_EVENT_HANDLE, STATUS_PROPSET_NOT_FOUND and
// STATUS_NOT_FOUND for unknown sets and ids, STATUS_BUFFER_TOO_SMALL for a
// KSEVENTDATA shorter than the item's DataInput or the structure, and the
// status of ObReferenceObjectByHandle for a bad handle. IOCTL_KS_DISABLE_EVENT
// names the entry by the same KSEVENTDATA (STATUS_UNSUCCESSFUL when none is
// enabled with it); without input it disables every event of the handle, as
// closing the handle does. The Win32 error the caller sees is Windows' for
// the status (ERROR_MORE_DATA with the size for STATUS_BUFFER_OVERFLOW).
#pragma once

#include <wdm.h>

// --- identifiers ---------------------------------------------------------

struct KSIDENTIFIER {
    GUID Set;
    ULONG Id;
    ULONG Flags;
};
using PKSIDENTIFIER = KSIDENTIFIER*;
using KSPROPERTY = KSIDENTIFIER;
using PKSPROPERTY = KSPROPERTY*;
using KSEVENT = KSIDENTIFIER;
using PKSEVENT = KSEVENT*;
using KSPIN_INTERFACE = KSIDENTIFIER;
using KSPIN_MEDIUM = KSIDENTIFIER;

constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
constexpr ULONG KSPROPERTY_TYPE_SETSUPPORT = 0x00000100;
constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;
constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

constexpr ULONG KSEVENT_TYPE_ENABLE = 0x00000001;
constexpr ULONG KSEVENT_TYPE_ONESHOT = 0x00000002;

// A property addressed to one pin of the filter.
struct KSP_PIN {
    KSPROPERTY Property;
    ULONG PinId;
    ULONG Reserved;
};
using PKSP_PIN = KSP_PIN*;

// A property addressed to one node of the filter (with KSPROPERTY_TYPE_TOPOLOGY).
struct KSNODEPROPERTY {
    KSPROPERTY Property;
    ULONG NodeId;
    ULONG Reserved;
};
using PKSNODEPROPERTY = KSNODEPROPERTY*;

// How an enabled event notifies its client.
constexpr ULONG KSEVENTF_EVENT_HANDLE = 0x00000001;
constexpr ULONG KSEVENTF_SEMAPHORE_HANDLE = 0x00000002;

struct KSEVENTDATA {
    ULONG NotificationType;
    union {
        struct {
            HANDLE Event;
            ULONG_PTR Reserved[2];
        } EventHandle;
        struct {
            HANDLE Semaphore;
            ULONG Reserved;
            LONG Adjustment;
        } SemaphoreHandle;
        struct {
            PVOID Unused;
            LONG_PTR Alignment[2];
        } Alignment;
    };
};
using PKSEVENTDATA = KSEVENTDATA*;

// --- control codes ---------------------------------------------------------

constexpr ULONG IOCTL_KS_PROPERTY = 0x002F0003;
constexpr ULONG IOCTL_KS_ENABLE_EVENT = 0x002F0007;
constexpr ULONG IOCTL_KS_DISABLE_EVENT = 0x002F000B;
constexpr ULONG IOCTL_KS_METHOD = 0x002F000F;

constexpr NTSTATUS STATUS_INVALID_BUFFER_SIZE = static_cast<NTSTATUS>(0xC0000206u);
constexpr NTSTATUS STATUS_PROPSET_NOT_FOUND = static_cast<NTSTATUS>(0xC0000490u);

// --- automation tables -----------------------------------------------------

using PFNKSHANDLER = NTSTATUS (*)(PIRP Irp, PKSIDENTIFIER Request, PVOID Data);

struct KSPROPERTY_ITEM {
    ULONG PropertyId;
    PFNKSHANDLER GetPropertyHandler;
    ULONG MinProperty;
    ULONG MinData;
    PFNKSHANDLER SetPropertyHandler;
    const void* Values;
    ULONG RelationsCount;
    const KSPROPERTY* Relations;
    PFNKSHANDLER SupportHandler;
    ULONG SerializedSize;
};
using PKSPROPERTY_ITEM = KSPROPERTY_ITEM*;

struct KSPROPERTY_SET {
    const GUID* Set;
    ULONG PropertiesCount;
    const KSPROPERTY_ITEM* PropertyItem;
    ULONG FastIoCount;
    const void* FastIoTable;
};

struct KSEVENT_ENTRY;
using PKSEVENT_ENTRY = KSEVENT_ENTRY*;
using PFNKSADDEVENT = NTSTATUS (*)(PIRP Irp, PKSEVENTDATA EventData, PKSEVENT_ENTRY EventEntry);
using PFNKSREMOVEEVENT = void (*)(PFILE_OBJECT FileObject, PKSEVENT_ENTRY EventEntry);

struct KSEVENT_ITEM {
    ULONG EventId;
    ULONG DataInput; // least size of the caller's KSEVENTDATA
    ULONG ExtraEntryData;
    PFNKSADDEVENT AddHandler;
    PFNKSREMOVEEVENT RemoveHandler;
    PFNKSHANDLER SupportHandler;
};

struct KSEVENT_SET {
    const GUID* Set;
    ULONG EventsCount;
    const KSEVENT_ITEM* EventItem;
};

// An enabled event: what the class keeps from IOCTL_KS_ENABLE_EVENT until
// the event is disabled or its file object closes.
struct KSEVENT_ENTRY {
    LIST_ENTRY ListEntry;
    PVOID Object; // the filter or pin the event was enabled on
    PFILE_OBJECT FileObject;
    const KSEVENT_SET* EventSet;
    const KSEVENT_ITEM* EventItem;
    ULONG NotificationType;
    PKEVENT EventObject; // referenced from the caller's handle
    PKSEVENTDATA UserEventData; // the caller's KSEVENTDATA, which names the entry when it is disabled
};

struct KSAUTOMATION_TABLE {
    ULONG PropertySetsCount;
    ULONG PropertyItemSize;
    const KSPROPERTY_SET* PropertySets;
    ULONG MethodSetsCount;
    ULONG MethodItemSize;
    const void* MethodSets;
    ULONG EventSetsCount;
    ULONG EventItemSize;
    const KSEVENT_SET* EventSets;
#if !defined(_WIN64) && !defined(__LP64__)
    PVOID Alignment = nullptr; // padding of the 32-bit layout; tables leave it out
#endif
};
using PKSAUTOMATION_TABLE = KSAUTOMATION_TABLE*;

// --- data formats and ranges ---------------------------------------------

// 8-byte aligned, as the formats that extend it are on every Windows build.
struct alignas(8) KSDATAFORMAT {
    ULONG FormatSize;
    ULONG Flags;
    ULONG SampleSize;
    ULONG Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
using PKSDATAFORMAT = KSDATAFORMAT*;
using KSDATARANGE = KSDATAFORMAT;
using PKSDATARANGE = KSDATARANGE*;
static_assert(sizeof(KSDATAFORMAT) == 64);

constexpr ULONG KSDATAFORMAT_ATTRIBUTES = 0x00000002;

// --- descriptors -----------------------------------------------------------

enum KSPIN_DATAFLOW { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT = 2 };
enum KSPIN_COMMUNICATION {
    KSPIN_COMMUNICATION_NONE = 0,
    KSPIN_COMMUNICATION_SINK = 1,
    KSPIN_COMMUNICATION_SOURCE = 2,
    KSPIN_COMMUNICATION_BOTH = 3,
    KSPIN_COMMUNICATION_BRIDGE = 4,
};

enum KSSTATE { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };
using PKSSTATE = KSSTATE*;

struct KSPIN_DESCRIPTOR {
    ULONG InterfacesCount;
    const KSPIN_INTERFACE* Interfaces;
    ULONG MediumsCount;
    const KSPIN_MEDIUM* Mediums;
    ULONG DataRangesCount;
    const PKSDATARANGE* DataRanges;
    KSPIN_DATAFLOW DataFlow;
    KSPIN_COMMUNICATION Communication;
    const GUID* Category;
    const GUID* Name;
    union {
        LONGLONG Reserved;
        struct {
            ULONG ConstrainedDataRangesCount;
            PKSDATARANGE* ConstrainedDataRanges;
        };
    };
};

// Allocator framing, as the pins describe their frames.
struct KS_FRAMING_RANGE {
    ULONG MinFrameSize;
    ULONG MaxFrameSize;
    ULONG Stepping;
};
struct KS_FRAMING_RANGE_WEIGHTED {
    KS_FRAMING_RANGE Range;
    ULONG InPlaceWeight;
    ULONG NotInPlaceWeight;
};
struct KS_COMPRESSION {
    ULONG RatioNumerator;
    ULONG RatioDenominator;
    ULONG RatioConstantMargin;
};
struct KS_FRAMING_ITEM {
    GUID MemoryType;
    GUID BusType;
    ULONG MemoryFlags;
    ULONG BusFlags;
    ULONG Flags;
    ULONG Frames;
    union {
        ULONG FileAlignment;
        LONG FramePitch;
    };
    ULONG MemoryTypeWeight;
    KS_FRAMING_RANGE PhysicalRange;
    KS_FRAMING_RANGE_WEIGHTED FramingRange;
};
struct KSALLOCATOR_FRAMING_EX {
    ULONG CountItems;
    ULONG PinFlags;
    KS_COMPRESSION OutputCompression;
    ULONG PinWeight;
    KS_FRAMING_ITEM FramingItem[1];
};
using PKSALLOCATOR_FRAMING_EX = KSALLOCATOR_FRAMING_EX*;

struct KSPIN_DISPATCH;
using PFNKSINTERSECTHANDLEREX = NTSTATUS (*)(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                                             PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                                             PULONG DataSize);

struct KSPIN_DESCRIPTOR_EX {
    const KSPIN_DISPATCH* Dispatch;
    const KSAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR PinDescriptor;
    ULONG Flags;
    ULONG InstancesPossible;
    ULONG InstancesNecessary;
    const KSALLOCATOR_FRAMING_EX* AllocatorFraming;
    PFNKSINTERSECTHANDLEREX IntersectHandler;
};
using PKSPIN_DESCRIPTOR_EX = KSPIN_DESCRIPTOR_EX*;

constexpr ULONG KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING = 0x00000001;
constexpr ULONG KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING = 0x00000010;
constexpr ULONG KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY = 0x00010000;

struct KSNODE_DESCRIPTOR {
    const KSAUTOMATION_TABLE* AutomationTable;
    const GUID* Type;
    const GUID* Name;
#if !defined(_WIN64) && !defined(__LP64__)
    PVOID Alignment = nullptr; // padding of the 32-bit layout; tables leave it out
#endif
};

constexpr ULONG KSFILTER_NODE = ~0u;

struct KSTOPOLOGY_CONNECTION {
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
};

struct KSCOMPONENTID {
    GUID Manufacturer;
    GUID Product;
    GUID Component;
    GUID Name;
    ULONG Version;
    ULONG Revision;
};
static_assert(sizeof(KSCOMPONENTID) == 72);

using PFNKSFILTERIRP = NTSTATUS (*)(PKSFILTER Filter, PIRP Irp);
using PFNKSFILTERPROCESS = NTSTATUS (*)(PKSFILTER Filter, PVOID ProcessPinsIndex);
using PFNKSFILTERVOID = NTSTATUS (*)(PKSFILTER Filter);

struct KSFILTER_DISPATCH {
    PFNKSFILTERIRP Create;
    PFNKSFILTERIRP Close;
    PFNKSFILTERPROCESS Process;
    PFNKSFILTERVOID Reset;
};

constexpr ULONG KSFILTER_DESCRIPTOR_VERSION = ~0u;

struct KSFILTER_DESCRIPTOR {
    const KSFILTER_DISPATCH* Dispatch;
    const KSAUTOMATION_TABLE* AutomationTable;
    ULONG Version;
    ULONG Flags;
    const GUID* ReferenceGuid;
    ULONG PinDescriptorsCount;
    ULONG PinDescriptorSize; // the stride of PinDescriptors
    const KSPIN_DESCRIPTOR_EX* PinDescriptors;
    ULONG CategoriesCount;
    const GUID* Categories;
    ULONG NodeDescriptorsCount;
    ULONG NodeDescriptorSize; // the stride of NodeDescriptors
    const KSNODE_DESCRIPTOR* NodeDescriptors;
    ULONG ConnectionsCount;
    const KSTOPOLOGY_CONNECTION* Connections;
    const KSCOMPONENTID* ComponentId;
};
using PKSFILTER_DESCRIPTOR = KSFILTER_DESCRIPTOR*;

// --- filter factories ------------------------------------------------------

// Create-item flags: the factory's create item goes with the device's stop.
constexpr ULONG KSCREATE_ITEM_SECURITYCHANGED = 0x00000001;
constexpr ULONG KSCREATE_ITEM_WILDCARD = 0x00000002;
constexpr ULONG KSCREATE_ITEM_NOPARAMETERS = 0x00000004;
constexpr ULONG KSCREATE_ITEM_FREEONSTOP = 0x00000008;

using PFNKSFILTERFACTORYPOWER = void (*)(PKSFILTERFACTORY FilterFactory, DEVICE_POWER_STATE State);

// Makes a filter factory under the device, with a create item named by the
// reference string (or, when that is null, by the descriptor's reference
// GUID in braces) and one device interface per category of the descriptor,
// registered and enabled (disable it with KsFilterFactorySetDeviceClassesState).
// PASSIVE_LEVEL, under the device mutex.
NTKERNELAPI NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor,
                                          PCWSTR RefString, PVOID SecurityDescriptor, ULONG CreateItemFlags,
                                          PFNKSFILTERFACTORYPOWER SleepCallback,
                                          PFNKSFILTERFACTORYPOWER WakeCallback, PKSFILTERFACTORY* FilterFactory);
// The symbolic link of the factory's first device interface
// ("\??\..."), or null for a factory without categories.
NTKERNELAPI PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY FilterFactory);

// Opens the registry key of a device interface (under its device class).
NTKERNELAPI NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING SymbolicLinkName, ACCESS_MASK DesiredAccess,
                                                     PHANDLE DeviceInterfaceKey);

// --- objects of a request --------------------------------------------------

// The filter a request was sent to, or the pin (through its file object);
// for a request sent to a pin KsGetFilterFromIrp gives the pin's filter. Null
// when the request went to neither.
NTKERNELAPI PKSFILTER KsGetFilterFromIrp(PIRP Irp);
NTKERNELAPI PKSPIN KsGetPinFromIrp(PIRP Irp);

// --- cancelable IRP queues -------------------------------------------------

enum KSLIST_ENTRY_LOCATION { KsListEntryTail, KsListEntryHead };
enum KSIRP_REMOVAL_OPERATION { KsAcquireOnly, KsAcquireAndRemove, KsAcquireOnlySingleItem, KsAcquireAndRemoveOnlySingleItem };

// Queues a pending IRP (linked through Tail.Overlay.ListEntry) under the
// queue's spin lock and makes it cancelable: cancelling it runs DriverCancel,
// or KsCancelRoutine when that is null. An IRP cancelled before it is queued
// is cancelled at once.
NTKERNELAPI void KsAddIrpToCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock, PIRP Irp,
                                          KSLIST_ENTRY_LOCATION ListLocation, PDRIVER_CANCEL DriverCancel);
// The first IRP from the head or tail that is not being cancelled, no longer
// cancelable; taken off the queue with KsAcquireAndRemove. Null when none.
NTKERNELAPI PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock,
                                               KSLIST_ENTRY_LOCATION ListLocation,
                                               KSIRP_REMOVAL_OPERATION RemovalOperation);
// The default cancel routine: takes the IRP off its queue and completes it
// with STATUS_CANCELLED.
NTKERNELAPI void KsCancelRoutine(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// --- pins ------------------------------------------------------------------

struct KSPRIORITY {
    ULONG PriorityClass;
    ULONG PrioritySubClass;
};

// What a client sends to create a pin: the connection, followed by the
// KSDATAFORMAT of the stream.
struct KSPIN_CONNECT {
    KSPIN_INTERFACE Interface;
    KSPIN_MEDIUM Medium;
    ULONG PinId;
    HANDLE PinToHandle;
    KSPRIORITY Priority;
};

struct KSMULTIPLE_ITEM {
    ULONG Size; // of the whole list, this header included
    ULONG Count;
};
using PKSMULTIPLE_ITEM = KSMULTIPLE_ITEM*;
using KSATTRIBUTE_LIST = void;

struct KSPIN {
    const KSPIN_DESCRIPTOR_EX* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context; // the filter's context until the driver sets its own
    ULONG Id;
    KSPIN_COMMUNICATION Communication;
    BOOLEAN ConnectionIsExternal;
    KSPIN_INTERFACE ConnectionInterface;
    KSPIN_MEDIUM ConnectionMedium;
    KSPRIORITY ConnectionPriority;
    PKSDATAFORMAT ConnectionFormat;
    PKSMULTIPLE_ITEM AttributeList;
    ULONG StreamHeaderSize;
    KSPIN_DATAFLOW DataFlow;
    KSSTATE DeviceState; // the state the pin has reached
    ULONG ResetState;
    KSSTATE ClientState; // the state the client asked for
};

struct KSTIME {
    LONGLONG Time;
    ULONG Numerator;
    ULONG Denominator;
};

constexpr ULONG KSSTREAM_HEADER_OPTIONSF_TIMEVALID = 0x00000010;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DURATIONVALID = 0x00000100;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM = 0x00000200;

struct KSSTREAM_HEADER {
    ULONG Size;
    ULONG TypeSpecificFlags;
    KSTIME PresentationTime;
    LONGLONG Duration;
    ULONG FrameExtent; // bytes in the buffer
    ULONG DataUsed;    // bytes of data in it
    PVOID Data;
    ULONG OptionsFlags;
#if defined(_WIN64) || defined(__LP64__)
    ULONG Reserved;
#endif
};
using PKSSTREAM_HEADER = KSSTREAM_HEADER*;

struct KSSTREAM_POINTER_OFFSET {
    PUCHAR Data;
    ULONG Count;     // bytes of the frame
    ULONG Remaining; // bytes from Data to the end
};
using PKSSTREAM_POINTER_OFFSET = KSSTREAM_POINTER_OFFSET*;

// A position in a pin's queue of frames: the leading edge (one per pin) or a
// clone of a stream pointer. A frame completes when the leading edge has left
// it and the last clone on it is deleted, with the status code last set on
// a pointer to it (STATUS_SUCCESS unless set).
struct KSSTREAM_POINTER {
    PVOID Context;
    PKSPIN Pin;
    PKSSTREAM_HEADER StreamHeader;
    PKSSTREAM_POINTER_OFFSET Offset; // OffsetIn on pins that take data in, else OffsetOut
    KSSTREAM_POINTER_OFFSET OffsetIn;
    KSSTREAM_POINTER_OFFSET OffsetOut;
};
using PKSSTREAM_POINTER = KSSTREAM_POINTER*;

enum KSSTREAM_POINTER_STATE { KSSTREAM_POINTER_STATE_UNLOCKED = 0, KSSTREAM_POINTER_STATE_LOCKED };

using PFNKSPINIRP = NTSTATUS (*)(PKSPIN Pin, PIRP Irp);
using PFNKSPIN = NTSTATUS (*)(PKSPIN Pin);
using PFNKSPINVOID = void (*)(PKSPIN Pin);
using PFNKSPINSETDATAFORMAT = NTSTATUS (*)(PKSPIN Pin, PKSDATAFORMAT OldFormat, PKSMULTIPLE_ITEM OldAttributeList,
                                           const KSDATARANGE* DataRange, const KSATTRIBUTE_LIST* AttributeRange);
using PFNKSPINSETDEVICESTATE = NTSTATUS (*)(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState);
using PFNKSSTREAMPOINTER = void (*)(PKSSTREAM_POINTER StreamPointer);

struct KSPIN_DISPATCH {
    PFNKSPINIRP Create;
    PFNKSPINIRP Close;
    PFNKSPIN Process;
    PFNKSPINVOID Reset;
    PFNKSPINSETDATAFORMAT SetDataFormat;
    PFNKSPINSETDEVICESTATE SetDeviceState;
    PFNKSPIN Connect;
    PFNKSPINVOID Disconnect;
    const void* Clock;
    const void* Allocator;
};

NTKERNELAPI PKSFILTER KsPinGetParentFilter(PKSPIN Pin);
NTKERNELAPI PKSPIN KsFilterGetFirstChildPin(PKSFILTER Filter, ULONG PinId);
NTKERNELAPI PKSPIN KsPinGetNextSiblingPin(PKSPIN Pin);

// Asks for the pin's Process: at once on this thread when Asynchronous is
// FALSE, the caller is at PASSIVE_LEVEL and nothing else processes the pin;
// otherwise from a system worker (so that callers holding their own locks
// at DISPATCH_LEVEL never reenter the driver). Requests arriving while
// Process runs make it run once more afterwards. Pins process in Pause and
// Run (Run only with KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY), at
// DISPATCH_LEVEL with KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING; a frame's
// arrival asks for processing unless KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING.
NTKERNELAPI void KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous);

NTKERNELAPI PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State);
NTKERNELAPI PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin);
NTKERNELAPI PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer);
NTKERNELAPI NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback,
                                         ULONG ContextSize, PKSSTREAM_POINTER* CloneStreamPointer);
// Moves the pointer by the bytes used; at the end of its frame (or with
// Eject) it moves to the next frame, STATUS_DEVICE_NOT_READY when there is
// none (the pointer then waits, unlocked, for the next frame to arrive).
NTKERNELAPI NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed,
                                                  BOOLEAN Eject);
NTKERNELAPI NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer);
NTKERNELAPI NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer);
NTKERNELAPI void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject);
NTKERNELAPI void KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer);
NTKERNELAPI NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER StreamPointer, NTSTATUS Status);

// The pin's reference clock: every pin here is given the system clock (the
// interrupt time, in 100 ns units), as the audio stack assigns it. The
// caller releases the interface.
struct IKsReferenceClock {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual LONGLONG GetTime() = 0;
    virtual LONGLONG GetPhysicalTime() = 0;
    virtual LONGLONG GetCorrelatedTime(LONGLONG* SystemTime) = 0;
    virtual LONGLONG GetCorrelatedPhysicalTime(LONGLONG* SystemTime) = 0;
protected:
    ~IKsReferenceClock() = default;
};
using PIKSREFERENCECLOCK = IKsReferenceClock*;
NTKERNELAPI NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface);

// --- property sets the class answers ----------------------------------------

// KSPROPSETID_Pin {8C134960-51AD-11CF-878A-94F801C10000}, on the filter.
inline constexpr GUID KSPROPSETID_Pin = {0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
constexpr ULONG KSPROPERTY_PIN_CINSTANCES = 0;
constexpr ULONG KSPROPERTY_PIN_CTYPES = 1;
constexpr ULONG KSPROPERTY_PIN_DATAFLOW = 2;
constexpr ULONG KSPROPERTY_PIN_DATARANGES = 3;
constexpr ULONG KSPROPERTY_PIN_DATAINTERSECTION = 4;
constexpr ULONG KSPROPERTY_PIN_PROPOSEDATAFORMAT = 14;

struct KSPIN_CINSTANCES {
    ULONG PossibleCount;
    ULONG CurrentCount;
};

// KSPROPSETID_Connection {1D58C920-AC9B-11CF-A5D6-28DB04C10000}, on a pin.
inline constexpr GUID KSPROPSETID_Connection = {0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
constexpr ULONG KSPROPERTY_CONNECTION_STATE = 0;
constexpr ULONG KSPROPERTY_CONNECTION_DATAFORMAT = 2;

// Data-range GUIDs that match anything.
inline constexpr GUID KSDATAFORMAT_TYPE_WILDCARD = {};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_WILDCARD = KSDATAFORMAT_TYPE_WILDCARD;
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WILDCARD = KSDATAFORMAT_TYPE_WILDCARD;

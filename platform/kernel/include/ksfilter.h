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
// The handler gets the property part and the data in system buffers of the
// caller's sizes. For a SET the data is the caller's; for a GET the buffer
// arrives uninitialised (pool fill), and Information bytes of it (preset to
// MinData, which the handler may change) go back to the caller on success
// or STATUS_BUFFER_OVERFLOW.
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
    PVOID Alignment;
#endif
};
using PKSAUTOMATION_TABLE = KSAUTOMATION_TABLE*;

// --- data formats and ranges ---------------------------------------------

struct KSDATAFORMAT {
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
    PVOID Alignment;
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

// The filter or pin a request was sent to (through its file object); null
// when it is sent to something else.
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

// Kernel Streaming (AVStream), the device level: the driver hands its device
// descriptor to the streaming class, which then runs the device's Plug and
// Play and power dispatch and keeps its filter factories, object bags and
// mutexes. Filters, pins and their automation come on top of this.
#pragma once

#include <wdm.h>

#include <atomic>

using KSDEVICE_HEADER = PVOID;
using KSOBJECT_BAG = PVOID;

struct KSDEVICE;
struct KSFILTERFACTORY;
struct KSFILTER;
struct KSPIN;
struct KSFILTER_DESCRIPTOR;
using PKSDEVICE = KSDEVICE*;
using PKSFILTERFACTORY = KSFILTERFACTORY*;
using PKSFILTER = KSFILTER*;
using PKSPIN = KSPIN*;

using PFNKSFREE = void (*)(PVOID Data);

using PFNKSDEVICECREATE = NTSTATUS (*)(PKSDEVICE Device);
using PFNKSDEVICEPNPSTART = NTSTATUS (*)(PKSDEVICE Device, PIRP Irp, PCM_RESOURCE_LIST TranslatedResourceList,
                                         PCM_RESOURCE_LIST UntranslatedResourceList);
using PFNKSDEVICE = NTSTATUS (*)(PKSDEVICE Device);
using PFNKSDEVICEIRP = NTSTATUS (*)(PKSDEVICE Device, PIRP Irp);
using PFNKSDEVICEIRPVOID = void (*)(PKSDEVICE Device, PIRP Irp);
using PFNKSDEVICEQUERYCAPABILITIES = NTSTATUS (*)(PKSDEVICE Device, PIRP Irp, PDEVICE_CAPABILITIES Capabilities);
using PFNKSDEVICEQUERYPOWER = NTSTATUS (*)(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE DeviceTo,
                                           DEVICE_POWER_STATE DeviceFrom, SYSTEM_POWER_STATE SystemTo,
                                           SYSTEM_POWER_STATE SystemFrom, POWER_ACTION Action);
using PFNKSDEVICESETPOWER = void (*)(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE To, DEVICE_POWER_STATE From);

// The device's Plug and Play and power entries, in the order the streaming
// class defines them; an entry left null gets the class's default behaviour.
struct KSDEVICE_DISPATCH {
    PFNKSDEVICECREATE Add;
    PFNKSDEVICEPNPSTART Start;
    PFNKSDEVICE PostStart;
    PFNKSDEVICEIRP QueryStop;
    PFNKSDEVICEIRPVOID CancelStop;
    PFNKSDEVICEIRPVOID Stop;
    PFNKSDEVICEIRP QueryRemove;
    PFNKSDEVICEIRPVOID CancelRemove;
    PFNKSDEVICEIRPVOID Remove;
    PFNKSDEVICEQUERYCAPABILITIES QueryCapabilities;
    PFNKSDEVICEIRPVOID SurpriseRemoval;
    PFNKSDEVICEQUERYPOWER QueryPower;
    PFNKSDEVICESETPOWER SetPower;
    PFNKSDEVICEIRP QueryInterface;
};
using PKSDEVICE_DISPATCH = KSDEVICE_DISPATCH*;

constexpr ULONG KSDEVICE_DESCRIPTOR_VERSION = 0x100;

struct KSDEVICE_DESCRIPTOR {
    const KSDEVICE_DISPATCH* Dispatch;
    ULONG FilterDescriptorsCount;
    const KSFILTER_DESCRIPTOR* const* FilterDescriptors;
    ULONG Version;
    ULONG Flags;
};
using PKSDEVICE_DESCRIPTOR = KSDEVICE_DESCRIPTOR*;

// A field of the device that the class writes on its Plug and Play and power
// paths while the driver reads it from any thread (its work items and timers
// look whether the device is started and powered): read and written whole,
// as an aligned field is on the real machine.
template <class T>
class KsDeviceField {
public:
    KsDeviceField() = default;
    KsDeviceField(T value) : value_(value) {}
    KsDeviceField& operator=(T value)
    {
        value_.store(value);
        return *this;
    }
    operator T() const { return value_.load(); }

private:
    std::atomic<T> value_{};
};

struct KSDEVICE {
    const KSDEVICE_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
    PDEVICE_OBJECT FunctionalDeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT NextDeviceObject;
    KsDeviceField<BOOLEAN> Started;
    KsDeviceField<SYSTEM_POWER_STATE> SystemPowerState;
    KsDeviceField<DEVICE_POWER_STATE> DevicePowerState;
};

struct KSFILTERFACTORY {
    const KSFILTER_DESCRIPTOR* FilterDescriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};

struct KSFILTER {
    const KSFILTER_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};

// Hands the driver to the streaming class: installs the class's dispatch,
// AddDevice and unload routines in the driver object and keeps the
// descriptor for every device the driver will get.
NTKERNELAPI NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPathName,
                                       const KSDEVICE_DESCRIPTOR* Descriptor);

// Object bags: items freed with their object (with Free, or ExFreePool when
// Free is null).
NTKERNELAPI NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free);
// Takes an item out of the bag, freeing it when asked; returns the number of
// references the bag held.
NTKERNELAPI ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free);

// The device mutex (recursive, PASSIVE_LEVEL), which guards the device's
// object hierarchy.
NTKERNELAPI void KsAcquireDevice(PKSDEVICE Device);
NTKERNELAPI void KsReleaseDevice(PKSDEVICE Device);
// The control mutex of a filter (its pins share it) or filter factory.
NTKERNELAPI void KsAcquireControl(PVOID Object);
NTKERNELAPI void KsReleaseControl(PVOID Object);

// The device an object (device, filter factory, filter or pin) belongs to.
NTKERNELAPI PKSDEVICE KsGetDevice(PVOID Object);
NTKERNELAPI PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject);

NTKERNELAPI PKSFILTERFACTORY KsDeviceGetFirstChildFilterFactory(PKSDEVICE Device);
NTKERNELAPI PKSFILTERFACTORY KsFilterFactoryGetNextSiblingFilterFactory(PKSFILTERFACTORY FilterFactory);
NTKERNELAPI PKSFILTER KsFilterFactoryGetFirstChildFilter(PKSFILTERFACTORY FilterFactory);
NTKERNELAPI PKSFILTER KsFilterGetNextSiblingFilter(PKSFILTER Filter);

// Enables or disables the device interfaces of the factory's categories.
NTKERNELAPI NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY FilterFactory, BOOLEAN NewState);
// Deletes a factory: its device interfaces, create item, filters and bag.
// PASSIVE_LEVEL, under the device mutex.
NTKERNELAPI NTSTATUS KsDeleteFilterFactory(PKSFILTERFACTORY FilterFactory);
// Frees the create items of the device header that have the given context
// (a filter factory's item has the factory as its context).
NTKERNELAPI NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER Header, PVOID Context);

struct KSEVENT_ENTRY;
using PKSEVENT_ENTRY = KSEVENT_ENTRY*;
using PFNKSGENERATEEVENTCALLBACK = BOOLEAN (*)(PVOID Context, PKSEVENT_ENTRY EventEntry);
constexpr ULONG KSEVENTS_SPINLOCK = 0;

// Signals every enabled event of the set and id on the object.
NTKERNELAPI void KsGenerateEvents(PVOID Object, const GUID* EventSet, ULONG EventId, ULONG DataSize, PVOID Data,
                                 PFNKSGENERATEEVENTCALLBACK CallBack, PVOID CallBackContext);

// Filters, pins and their automation.
#include "ksfilter.h"

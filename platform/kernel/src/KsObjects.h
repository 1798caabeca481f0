// The streaming class's records behind the KSDEVICE, KSFILTERFACTORY and
// KSFILTER structures it hands to drivers.
#pragma once

#include "ks.h"

#include "platform/DeviceNamespace.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora::kernel::ks {

// An object bag: what it holds is freed with its object, in the order added.
struct ObjectBag {
    std::mutex lock;
    std::vector<std::pair<PVOID, PFNKSFREE>> items;

    void FreeAll();
};

struct FactoryNode;
struct FilterNode;
struct PinNode;

struct DeviceNode {
    KSDEVICE device{};
    KMUTEX mutex;
    ObjectBag bag;
    std::vector<FactoryNode*> factories;
    std::set<PVOID> createItems; // by context
    ULONG instance = 0; // numbers the device's interface paths
};

class FilterFile;

// One device interface of a factory: a category under the factory's
// reference string, visible in the user-mode namespace while enabled.
struct DeviceInterface {
    GUID category{};
    std::u16string symbolicLink; // "\??\..." as the kernel names it
    std::string userPath;        // "\\?\..." as CreateFile finds it
    platform::DeviceRegistration registration = 0;
};

struct FactoryNode {
    KSFILTERFACTORY factory{};
    DeviceNode* owner = nullptr;
    KMUTEX control;
    ObjectBag bag;
    bool classesEnabled = true;
    std::vector<FilterNode*> filters;
    bool fromDeviceDescriptor = false;
    std::u16string referenceString;
    std::vector<DeviceInterface> interfaces;
    UNICODE_STRING firstLink{};
};

struct FilterNode {
    KSFILTER filter{};
    FactoryNode* owner = nullptr;
    KMUTEX control;
    ObjectBag bag;
    FilterFile* file = nullptr; // the open instance, for filters opened from user mode
    std::mutex eventLock;
    std::vector<KSEVENT_ENTRY*> events;
    std::vector<PinNode*> pins; // in the order they were made
};

// What the class keeps in the functional device object's extension: the
// device header comes first, where drivers read it.
struct DeviceExtension {
    KSDEVICE_HEADER header;
};

DeviceNode* NewDevice();
void DeleteDevice(DeviceNode* node);
FactoryNode* NewFactory(DeviceNode* device, const KSFILTER_DESCRIPTOR* descriptor, PVOID context);
// Frees a factory's filters, bag and interfaces; the caller unlinks it.
void DeleteFactory(FactoryNode* factory);
FilterNode* NewFilter(FactoryNode* factory, PVOID context);
void DeleteFilter(FilterNode* node);
// Filters: whether the address is a live filter (no fault when it is not).
bool IsFilter(const void* object);

// The filter level (KsFilter.cpp): interfaces of a new factory, their
// withdrawal before it goes, and the end of a filter still open when its
// device goes.
void AddInterfaces(FactoryNode* factory);
void SetInterfacesEnabled(FactoryNode* factory, bool enabled);
void OrphanFilter(FilterNode* filter);
// Pins: their records are registered with the class like the other objects
// (their control mutex is their filter's).
void RegisterPin(const void* pin, DeviceNode* device, KMUTEX* control);
void UnregisterObject(const void* object);
bool IsPin(const void* object);

// The property dispatch of an open file (the rules are in ksfilter.h):
// `tableFor` picks the driver's automation table for the request; the class
// answers what the table lacks through `classSet`, which returns
// STATUS_PROPSET_NOT_FOUND for a set it does not serve.
using TableChooser = std::function<const KSAUTOMATION_TABLE*(const KSPROPERTY& request, const void* in, DWORD inSize)>;
using ClassSetHandler = std::function<NTSTATUS(const KSPROPERTY& request, const void* in, DWORD inSize, void* out,
                                               DWORD outSize, ULONG_PTR& information)>;
NTSTATUS DispatchProperty(PFILE_OBJECT file, const TableChooser& tableFor, const ClassSetHandler& classSet,
                          const void* in, DWORD inSize, void* out, DWORD outSize, ULONG_PTR& information);
// KSPROPSETID_Pin on a filter, where the driver does not serve an item.
NTSTATUS PinSetProperty(FilterNode* filter, PFILE_OBJECT file, const KSPROPERTY& request, const void* in,
                        DWORD inSize, void* out, DWORD outSize, ULONG_PTR& information);
// The filter behind a user-mode handle, or null.
FilterNode* FilterOfFile(platform::DeviceFile& file);
PFILE_OBJECT FilterFileObject(platform::DeviceFile& file);
// Closes the pins still open on a filter that goes away.
void OrphanPins(FilterNode* filter);

// Creates the registry key of the path's levels, each below the one before
// (the first is absolute); the last is opened with `access` into *result
// (closed when result is null).
NTSTATUS CreateKeyPath(const std::u16string* levels, size_t count, ACCESS_MASK access, PHANDLE result);

// Signals the enabled events of a filter that match (EventSet null: any set).
void SignalEvents(FilterNode* filter, const GUID* eventSet, ULONG eventId, PFNKSGENERATEEVENTCALLBACK callBack,
                  PVOID context);

DeviceNode* DeviceOf(PKSDEVICE device);
FactoryNode* FactoryOf(PKSFILTERFACTORY factory);
FilterNode* FilterOf(PKSFILTER filter);

// The descriptor KsInitializeDriver kept for the driver.
const KSDEVICE_DESCRIPTOR* DescriptorOf(PDRIVER_OBJECT driver);
int ClassUnloadCount(PDRIVER_OBJECT driver);
void ForgetDriver(PDRIVER_OBJECT driver);

} // namespace velmora::kernel::ks

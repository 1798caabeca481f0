// The streaming class's records behind the KSDEVICE, KSFILTERFACTORY and
// KSFILTER structures it hands to drivers.
#pragma once

#include "ks.h"

#include "platform/DeviceNamespace.h"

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
};

// What the class keeps in the functional device object's extension: the
// device header comes first, where drivers read it.
struct DeviceExtension {
    KSDEVICE_HEADER header;
};

DeviceNode* NewDevice();
void DeleteDevice(DeviceNode* node);
FactoryNode* NewFactory(DeviceNode* device, const KSFILTER_DESCRIPTOR* descriptor, PVOID context);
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

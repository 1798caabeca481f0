// The streaming class's records behind the KSDEVICE, KSFILTERFACTORY and
// KSFILTER structures it hands to drivers.
#pragma once

#include "ks.h"

#include <mutex>
#include <set>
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
};

struct FactoryNode {
    KSFILTERFACTORY factory{};
    DeviceNode* owner = nullptr;
    KMUTEX control;
    ObjectBag bag;
    bool classesEnabled = true;
    std::vector<FilterNode*> filters;
};

struct FilterNode {
    KSFILTER filter{};
    FactoryNode* owner = nullptr;
    KMUTEX control;
    ObjectBag bag;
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

DeviceNode* DeviceOf(PKSDEVICE device);
FactoryNode* FactoryOf(PKSFILTERFACTORY factory);
FilterNode* FilterOf(PKSFILTER filter);

// The descriptor KsInitializeDriver kept for the driver.
const KSDEVICE_DESCRIPTOR* DescriptorOf(PDRIVER_OBJECT driver);
int ClassUnloadCount(PDRIVER_OBJECT driver);
void ForgetDriver(PDRIVER_OBJECT driver);

} // namespace velmora::kernel::ks

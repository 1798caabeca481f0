// The streaming class's user-mode path on real time: requests on several
// handles at once, events enabled and disabled while a raised-IRQL thread
// generates them, and handles closing meanwhile.
#include "KernelTestControl.h"
#include "KsHost.h"
#include "KsTestControl.h"
#include "PlatformControl.h"
#include "platform/Dispatcher.h"
#include "platform/Event.h"
#include "platform/HandleTable.h"
#include "support/KernelThreads.h"

#include <ks.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

namespace platform = velmora::platform;
namespace kernel = velmora::kernel;

// The file's own identifiers. kSet names both the property set and the event set.
constexpr GUID kReference = {0x1B2C3D4E, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x21}};
constexpr GUID kCategory = {0xAAAA0003, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x22}};
constexpr GUID kSet = {0x5E700004, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x23}};

// Atomic because both caller threads get and set it at the same time.
std::atomic<LONG> g_value{0};

// Copies exactly sizeof(LONG) bytes, relying on the item's 4-byte minimum data size.
NTSTATUS GetValue(PIRP, PKSIDENTIFIER, PVOID data)
{
    const LONG value = g_value.load();
    std::memcpy(data, &value, sizeof value);
    return STATUS_SUCCESS;
}

NTSTATUS SetValue(PIRP, PKSIDENTIFIER, PVOID data)
{
    LONG value;
    std::memcpy(&value, data, sizeof value);
    g_value.store(value);
    return STATUS_SUCCESS;
}

// One item, id 0, with get and set, taking a KSPROPERTY-sized request and 4 bytes of data.
const KSPROPERTY_ITEM kItems[] = {{0, &GetValue, sizeof(KSPROPERTY), 4, &SetValue, nullptr, 0, nullptr, nullptr, 0}};
const KSPROPERTY_SET kSets[] = {{&kSet, 1, kItems, 0, nullptr}};
// Event id 0, taking a KSEVENTDATA-sized enable buffer under the same set GUID as the properties.
const KSEVENT_ITEM kEventItems[] = {{0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET kEventSets[] = {{&kSet, 1, kEventItems}};
const KSAUTOMATION_TABLE kAutomation = {1, sizeof(KSPROPERTY_ITEM), kSets, 0, 0, nullptr, 1, sizeof(KSEVENT_ITEM),
                                        kEventSets};
const GUID kCategories[] = {kCategory};
// One category, no dispatch table, no pins and no nodes, so opening and closing reach no driver
// callback.
const KSFILTER_DESCRIPTOR kFilter = {
    nullptr, &kAutomation, KSFILTER_DESCRIPTOR_VERSION, 0, &kReference, 0, sizeof(KSPIN_DESCRIPTOR_EX), nullptr,
    1, kCategories, 0, sizeof(KSNODE_DESCRIPTOR), nullptr, 0, nullptr, nullptr,
};
const KSFILTER_DESCRIPTOR* const kFilters[] = {&kFilter};
const KSDEVICE_DESCRIPTOR kDevice = {nullptr, 1, kFilters, KSDEVICE_DESCRIPTOR_VERSION, 0};

NTSTATUS TestDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path)
{
    return KsInitializeDriver(driver, path, &kDevice);
}

// Waits on each thread object in turn with no timeout; "join" labels the wait.
void Join(std::vector<platform::Ref<platform::ThreadObject>>& threads)
{
    for (auto& thread : threads) {
        platform::DispatcherObject* object = thread.get();
        platform::WaitForObjects({&object, 1}, platform::WaitMode::All, std::nullopt, "join");
    }
}

TEST(KsConcurrency, RequestsEventsAndClosesOnSeveralThreadsAtOnce)
{
    platform::UseRealTime();
    {
        kernel::DriverHost host(&TestDriverEntry);
        PDEVICE_OBJECT pdo = kernel::CreatePhysicalDevice();
        PKSDEVICE device = host.AddDevice(pdo);
        ASSERT_EQ(host.Start(device), STATUS_SUCCESS);
        // The first interface path of the device's only filter factory.
        const std::string path = kernel::DeviceInterfacePaths(KsDeviceGetFirstChildFilterFactory(device)).at(0);
        // The handle events are enabled on, opened first so that its filter
        // is the one the device raises events on; it stays open until the end.
        DWORD openError = 0;
        auto eventFile = platform::OpenDevice(path, openError);
        ASSERT_NE(eventFile, nullptr);
        // Taken after the event handle's open and before any thread starts, so the factory has
        // only this one filter.
        PKSFILTER eventFilter = KsFilterFactoryGetFirstChildFilter(KsDeviceGetFirstChildFilterFactory(device));
        std::atomic<bool> stop{false};
        std::atomic<int> failures{0};
        std::vector<platform::Ref<platform::ThreadObject>> threads;

        // Two callers with a handle each, getting and setting.
        for (int caller = 0; caller < 2; ++caller) {
            // Each caller opens and drops a fresh handle 50 times with 20 requests per handle.
            // Filters are therefore created and closed while events are generated.
            threads.push_back(velmora::test::StartKernelThread([&, caller] {
                for (int round = 0; round < 50; ++round) {
                    DWORD error = 0;
                    auto file = platform::OpenDevice(path, error);
                    // A failed open counts as a failure and skips that round.
                    if (file == nullptr) {
                        ++failures;
                        continue;
                    }
                    for (int i = 0; i < 20; ++i) {
                        // Odd i gets and even i sets. For example, caller 1 with i = 4 sets 1004.
                        KSPROPERTY request{kSet, 0, (i % 2) != 0 ? KSPROPERTY_TYPE_GET : KSPROPERTY_TYPE_SET};
                        LONG value = caller * 1000 + i;
                        DWORD returned = 0;
                        if (file->Control(IOCTL_KS_PROPERTY, &request, sizeof request, &value, sizeof value,
                                          returned) != ERROR_SUCCESS)
                            ++failures;
                    }
                }
            }));
        }
        // A client enabling and disabling an event, the way a control
        // application does while the device changes.
        threads.push_back(velmora::test::StartKernelThread([&] {
            // A raw pointer is enough here, because eventFile keeps the handle open until after
            // Join.
            platform::DeviceFile* file = eventFile.get();
            auto& handles = platform::HandleTable::Instance();
            for (int round = 0; round < 200; ++round) {
                const HANDLE event =
                    handles.Insert(platform::MakeRef<platform::EventObject>(platform::EventObject::ResetMode::Auto, false));
                KSEVENT request{kSet, 0, KSEVENT_TYPE_ENABLE};
                KSEVENTDATA data{};
                data.NotificationType = KSEVENTF_EVENT_HANDLE;
                data.EventHandle.Event = event;
                DWORD returned = 0;
                // The disable passes back the KSEVENTDATA the enable filled. The event handle is
                // closed only after that disable, each round.
                if (file->Control(IOCTL_KS_ENABLE_EVENT, &request, sizeof request, &data, sizeof data, returned) !=
                        ERROR_SUCCESS ||
                    file->Control(IOCTL_KS_DISABLE_EVENT, &data, sizeof data, nullptr, 0, returned) != ERROR_SUCCESS)
                    ++failures;
                handles.Close(event);
            }
            // Set only after all 200 rounds, so the generator runs through the whole enable and
            // disable churn.
            stop = true;
        }));
        // The device raising events at DISPATCH_LEVEL on every open filter.
        threads.push_back(velmora::test::StartKernelThread([&] {
            // Raises events until the enabling thread is done, calling KsGenerateEvents at
            // DISPATCH_LEVEL.
            while (!stop) {
                KIRQL irql;
                KeRaiseIrql(DISPATCH_LEVEL, &irql);
                KsGenerateEvents(eventFilter, &kSet, 0, 0, nullptr, nullptr, nullptr);
                KeLowerIrql(irql);
            }
        }));
        // All four threads end before the last handle closes and the device is removed.
        Join(threads);
        // The last handle closes before Remove, so its filter closes while the device still
        // exists.
        eventFile = nullptr;
        EXPECT_EQ(failures.load(), 0);
        host.Remove(device);
        kernel::DeletePhysicalDevice(pdo);
    }
    // Checked after the scope has destroyed the host. Any reference an enable took and never gave
    // back would show here.
    EXPECT_EQ(kernel::ReferencedObjectCount(), 0u);
}

} // namespace

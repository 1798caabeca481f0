// The streaming class's filter level, driven by a tiny driver of the test's
// own: one filter in the device descriptor (opened from user mode by its
// interface path) and factories it creates at run time.
#include "KernelTestControl.h"
#include "KsHost.h"
#include "KsTestControl.h"
#include "UserMemoryControl.h"
#include "PlatformControl.h"
#include "platform/Clock.h"
#include "platform/DeviceNamespace.h"
#include "platform/Event.h"
#include "platform/HandleTable.h"

#include <ks.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace platform = velmora::platform;
namespace kernel = velmora::kernel;

// The file's own identifiers. kReference becomes the control filter's reference string, kCategoryA
// and kCategoryB are the interface classes, and kTestSet and kNodeSet are property sets.
constexpr GUID kReference = {0x1B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr GUID kCategoryA = {0xAAAA0001, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
constexpr GUID kCategoryB = {0xBBBB0001, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
constexpr GUID kTestSet = {0x5E700001, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};
constexpr GUID kNodeSet = {0x5E700002, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};

constexpr ULONG kContextTag = 0x4B547374; // "tsTK"

// What the test driver saw.
struct Trace {
    int creates = 0;
    int closes = 0;
    int handlerCalls = 0;
    // A test sets a failure status here to make FilterCreate refuse the open.
    NTSTATUS createStatus = STATUS_SUCCESS;
    // True when Create's file object carries the filter in FsContext.
    bool createHadFileObject = false;
    bool filterFromIrpMatched = false;
    ULONG lastValue = 0;
    ULONG lastIndex = 0;
    std::vector<BYTE> seenData;
    // The byte count the GET handler reports, 8 by default to match item 1's data size. One test
    // lowers it to 4.
    ULONG_PTR reportedBytes = 8;
};
// Reset to a fresh Trace in each SetUp.
Trace g_trace;

void FreeContext(PVOID context)
{
    ExFreePool(context);
}

// Fails before allocating anything, so a refused open leaves no pool block behind.
NTSTATUS FilterCreate(PKSFILTER filter, PIRP irp)
{
    ++g_trace.creates;
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    g_trace.createHadFileObject = file != nullptr && file->FsContext == filter;
    if (!NT_SUCCESS(g_trace.createStatus))
        return g_trace.createStatus;
    // What the driver's filters do: a context in the filter's bag, taken
    // under the control mutex the class already holds (it is recursive).
    KsAcquireControl(filter);
    // A 16-byte block tagged kContextTag, so PoolLiveBlocks counts one per open filter. The bag
    // frees it through FreeContext when the filter closes.
    PVOID context = ExAllocatePoolWithTag(NonPagedPool, 16, kContextTag);
    const NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, &FreeContext);
    filter->Context = context;
    KsReleaseControl(filter);
    return status;
}

NTSTATUS FilterClose(PKSFILTER, PIRP)
{
    ++g_trace.closes;
    return STATUS_SUCCESS;
}

// GET: writes 0xA5 over `reportedBytes` bytes and a count in the first ULONG.
NTSTATUS GetValue(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    ++g_trace.handlerCalls;
    g_trace.filterFromIrpMatched = KsGetFilterFromIrp(irp) != nullptr;
    // The length is the caller's output buffer size, not the item's minimum, so a 16-byte buffer
    // gives 16 bytes here.
    const ULONG size = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    // Copied before it is overwritten, so tests can see what the caller's buffer held on entry.
    g_trace.seenData.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
    std::memset(data, 0xA5, size);
    const ULONG value = 0x12345678;
    std::memcpy(data, &value, sizeof value);
    // Information limits what is copied back to the caller. The bytes past it keep the caller's
    // 0xEE.
    irp->IoStatus.Information = g_trace.reportedBytes;
    return STATUS_SUCCESS;
}

NTSTATUS SetValue(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    ++g_trace.handlerCalls;
    // For a SET the caller's data is the output buffer, so its length and its bytes are the
    // caller's.
    const ULONG size = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    g_trace.seenData.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
    std::memcpy(&g_trace.lastValue, data, sizeof g_trace.lastValue);
    return STATUS_SUCCESS;
}

// An indexed item: the index follows the KSPROPERTY.
NTSTATUS GetIndexed(PIRP, PKSIDENTIFIER request, PVOID data)
{
    ++g_trace.handlerCalls;
    // For example, the KSP_PIN request in the handler test carries PinId 9 here.
    std::memcpy(&g_trace.lastIndex, reinterpret_cast<BYTE*>(request) + sizeof(KSPROPERTY), sizeof(ULONG));
    // Writes only 4 bytes, item 2's data size.
    std::memset(data, 0x11, 4);
    return STATUS_SUCCESS;
}

NTSTATUS GetNode(PIRP, PKSIDENTIFIER, PVOID data)
{
    ++g_trace.handlerCalls;
    // Reachable only through node 1's automation table.
    const ULONG value = 77;
    std::memcpy(data, &value, sizeof value);
    return STATUS_SUCCESS;
}

// A request the handler leaves pending; a timer's DPC completes it 10 ms later.
struct PendingRequest {
    KTIMER timer;
    KDPC dpc;
    PIRP irp;
};
// Holds one pending request at a time; each GetLater call overwrites it.
PendingRequest g_pending;

void CompletePending(PKDPC, PVOID, PVOID, PVOID)
{
    // Runs from the timer's DPC. It writes the reply into the IRP's SystemBuffer and completes the
    // IRP, which lets the caller's blocked Control return 4 bytes.
    PIRP irp = g_pending.irp;
    const ULONG value = 0xFEEDu;
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &value, sizeof value);
    irp->IoStatus.Information = sizeof value;
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS GetLater(PIRP irp, PKSIDENTIFIER, PVOID)
{
    ++g_trace.handlerCalls;
    IoMarkIrpPending(irp);
    g_pending.irp = irp;
    KeInitializeTimer(&g_pending.timer);
    KeInitializeDpc(&g_pending.dpc, &CompletePending, nullptr);
    LARGE_INTEGER due;
    // A negative due time is relative and counted in 100 ns units: -10 * 10000 = -100000, which is
    // 10 ms.
    due.QuadPart = -10 * 10000;
    KeSetTimer(&g_pending.timer, due, &g_pending.dpc);
    return STATUS_PENDING;
}

// By id: 1 gets and sets 8 bytes; 2 only gets, and its request needs 8 bytes beyond the
// KSPROPERTY; 4 only sets; 5 gets but leaves the request pending. The "unknown id" case relies on
// there being no id 3 in this set.
const KSPROPERTY_ITEM kItems[] = {
    {1, &GetValue, sizeof(KSPROPERTY), 8, &SetValue, nullptr, 0, nullptr, nullptr, 0},
    {2, &GetIndexed, sizeof(KSPROPERTY) + 8, 4, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {4, nullptr, sizeof(KSPROPERTY), 4, &SetValue, nullptr, 0, nullptr, nullptr, 0},
    {5, &GetLater, sizeof(KSPROPERTY), 4, nullptr, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kSets[] = {{&kTestSet, 4, kItems, 0, nullptr}};
const KSEVENT_ITEM kEventItems[] = {{0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET kEventSets[] = {{&kTestSet, 1, kEventItems}};
const KSAUTOMATION_TABLE kAutomation = {1, sizeof(KSPROPERTY_ITEM), kSets, 0, 0, nullptr, 1, sizeof(KSEVENT_ITEM),
                                        kEventSets};

// Node property id 3, taking a KSNODEPROPERTY request.
const KSPROPERTY_ITEM kNodeItems[] = {{3, &GetNode, sizeof(KSNODEPROPERTY), 4, nullptr, nullptr, 0, nullptr, nullptr, 0}};
const KSPROPERTY_SET kNodeSets[] = {{&kNodeSet, 1, kNodeItems, 0, nullptr}};
const KSAUTOMATION_TABLE kNodeAutomation = {1, sizeof(KSPROPERTY_ITEM), kNodeSets, 0, 0, nullptr, 0, 0, nullptr};
// Node 0 has no automation table and node 1 has kNodeAutomation. A zeroed node id therefore finds
// no set, as in the "node without automation" case.
const KSNODE_DESCRIPTOR kNodes[] = {{nullptr, &kCategoryA, nullptr}, {&kNodeAutomation, &kCategoryB, nullptr}};

const KSFILTER_DISPATCH kFilterDispatch = {&FilterCreate, &FilterClose, nullptr, nullptr};
const GUID kCategories[] = {kCategoryA};
// Listed in the device descriptor, so the class creates this factory itself under kReference with
// category A and two nodes.
const KSFILTER_DESCRIPTOR kControlFilter = {
    &kFilterDispatch, &kAutomation, KSFILTER_DESCRIPTOR_VERSION, 0, &kReference, 0, sizeof(KSPIN_DESCRIPTOR_EX),
    nullptr, 1, kCategories, 2, sizeof(KSNODE_DESCRIPTOR), kNodes, 0, nullptr, nullptr,
};
const GUID kTwoCategories[] = {kCategoryA, kCategoryB};
// No reference GUID, because the string comes from KsCreateFilterFactory. Two categories give two
// interfaces.
const KSFILTER_DESCRIPTOR kRuntimeFilter = {
    &kFilterDispatch, &kAutomation, KSFILTER_DESCRIPTOR_VERSION, 0, nullptr, 0, sizeof(KSPIN_DESCRIPTOR_EX),
    nullptr, 2, kTwoCategories, 0, sizeof(KSNODE_DESCRIPTOR), nullptr, 0, nullptr, nullptr,
};

const KSFILTER_DESCRIPTOR* const kFilters[] = {&kControlFilter};

// The driver's stop, as the product's does it: interfaces off, create items
// freed when no filter is open.
void StopDevice(PKSDEVICE device, PIRP)
{
    // The KS device header is read from the start of the FDO's extension; freeing create items
    // needs it.
    const KSDEVICE_HEADER header = *static_cast<KSDEVICE_HEADER*>(device->FunctionalDeviceObject->DeviceExtension);
    // The device mutex is held while the factory list is walked and changed.
    KsAcquireDevice(device);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        KsFilterFactorySetDeviceClassesState(factory, FALSE);
        // The control factory opens again after the next start. A runtime factory opens again only
        // once its interfaces are enabled again, as the runtime factory test shows.
        KsFreeObjectCreateItemsByContext(header, factory);
    }
    KsReleaseDevice(device);
}

// Only the stop slot is filled.
const KSDEVICE_DISPATCH kDeviceDispatch = {
    nullptr, nullptr, nullptr, nullptr, nullptr, &StopDevice, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};
const KSDEVICE_DESCRIPTOR kDevice = {&kDeviceDispatch, 1, kFilters, KSDEVICE_DESCRIPTOR_VERSION, 0};

NTSTATUS TestDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path)
{
    return KsInitializeDriver(driver, path, &kDevice);
}

// Each test gets a new host and physical device, not yet started; tests call Start themselves.
// TearDown resets the host, deletes the PDO and then calls RunUntilIdle, in that order.
class KsFilterTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::UseVirtualTime();
        g_trace = Trace{};
        host_ = std::make_unique<kernel::DriverHost>(&TestDriverEntry);
        pdo_ = kernel::CreatePhysicalDevice();
        device_ = host_->AddDevice(pdo_);
        ASSERT_NE(device_, nullptr);
        control_ = KsDeviceGetFirstChildFilterFactory(device_);
        // The interface path exists before start, even though opening it fails until the device is
        // started.
        path_ = kernel::DeviceInterfacePaths(control_).at(0);
    }
    void TearDown() override
    {
        host_.reset();
        kernel::DeletePhysicalDevice(pdo_);
        platform::RunUntilIdle();
    }

    platform::Ref<platform::DeviceFile> Open(DWORD& error) { return platform::OpenDevice(path_, error); }
    // A failed open fails the test without ending it, so the returned file may be null.
    platform::Ref<platform::DeviceFile> OpenControl()
    {
        DWORD error = 0;
        auto file = Open(error);
        EXPECT_EQ(error, ERROR_SUCCESS);
        return file;
    }

    std::unique_ptr<kernel::DriverHost> host_;
    PDEVICE_OBJECT pdo_ = nullptr;
    PKSDEVICE device_ = nullptr;
    PKSFILTERFACTORY control_ = nullptr;
    std::string path_;
};

TEST_F(KsFilterTest, TheDeviceDescriptorsFilterIsReachableFromUserModeOnlyWhileTheDeviceIsStarted)
{
    // The path starts with \\?\, and after '#' come the category in lower case and the reference
    // in upper case.
    EXPECT_EQ(path_.rfind("\\\\?\\", 0), 0u);
    EXPECT_NE(path_.find("#{aaaa0001-0002-4000-8000-000000000002}\\{1B2C3D4E-0001-4000-8000-000000000001}"),
              std::string::npos)
        << path_;
    DWORD error = 0;
    EXPECT_EQ(Open(error), nullptr);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    EXPECT_NE(Open(error), nullptr);

    // The driver's stop disables the interface and frees the create item;
    // the class enables it again at the next start.
    host_->Stop(device_);
    EXPECT_EQ(Open(error), nullptr);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    EXPECT_NE(Open(error), nullptr);
    // Opens that fail before start never reach Create. Each successful Open returns a temporary
    // that closes at once, giving two creates and two closes.
    EXPECT_EQ(g_trace.creates, 2);
    EXPECT_EQ(g_trace.closes, 2);
}

TEST_F(KsFilterTest, OpeningRunsTheFiltersCreateWithItsFileObjectAndClosingFreesItsBag)
{
    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    auto first = OpenControl();
    auto second = OpenControl();
    EXPECT_TRUE(g_trace.createHadFileObject);
    PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(control_);
    ASSERT_NE(filter, nullptr);
    EXPECT_NE(KsFilterGetNextSiblingFilter(filter), nullptr);
    // One tagged block for each of the two open filters.
    EXPECT_EQ(kernel::PoolLiveBlocks(kContextTag), 2u);

    // Dropping the last reference closes the handle, which runs Close and frees that filter's
    // block.
    first = nullptr;
    EXPECT_EQ(g_trace.closes, 1);
    EXPECT_EQ(kernel::PoolLiveBlocks(kContextTag), 1u);
    EXPECT_EQ(KsFilterGetNextSiblingFilter(KsFilterFactoryGetFirstChildFilter(control_)), nullptr);

    // A failing Create refuses the open and leaves no filter behind.
    g_trace.createStatus = STATUS_INSUFFICIENT_RESOURCES;
    DWORD error = 0;
    EXPECT_EQ(Open(error), nullptr);
    // The Create's failure status reaches the caller as this error.
    EXPECT_EQ(error, 1450u);
    EXPECT_EQ(KsFilterGetNextSiblingFilter(KsFilterFactoryGetFirstChildFilter(control_)), nullptr);
}

TEST_F(KsFilterTest, RuntimeFactoriesHaveOneInterfacePerCategoryUnderTheirReferenceStringAndCanBeDisabled)
{
    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    PKSFILTERFACTORY factory = nullptr;
    // KsCreateFilterFactory is called under the device mutex.
    KsAcquireDevice(device_);
    // "OUT_1_2" ends both interface paths. KSCREATE_ITEM_FREEONSTOP lets the stop free the create
    // item.
    ASSERT_EQ(KsCreateFilterFactory(device_->FunctionalDeviceObject, &kRuntimeFilter, u"OUT_1_2", nullptr,
                                    KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory),
              STATUS_SUCCESS);
    KsReleaseDevice(device_);
    const auto paths = kernel::DeviceInterfacePaths(factory);
    // One path per category in the descriptor's order, so paths[1] is category B.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NE(paths[1].find("{bbbb0001-0002-4000-8000-000000000003}\\OUT_1_2"), std::string::npos) << paths[1];
    DWORD error = 0;
    for (const std::string& path : paths)
        EXPECT_NE(platform::OpenDevice(path, error), nullptr) << path;

    ASSERT_EQ(KsFilterFactorySetDeviceClassesState(factory, FALSE), STATUS_SUCCESS);
    for (const std::string& path : paths) {
        EXPECT_EQ(platform::OpenDevice(path, error), nullptr) << path;
        EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    }
    // Enabled again after a stop freed its create item, it opens again.
    host_->Stop(device_);
    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    // After the restart the factory stays shut, because StopDevice disabled its interfaces and
    // nothing enabled them again.
    EXPECT_EQ(platform::OpenDevice(paths[0], error), nullptr);
    KsFilterFactorySetDeviceClassesState(factory, TRUE);
    EXPECT_NE(platform::OpenDevice(paths[0], error), nullptr);
}

TEST_F(KsFilterTest, InterfaceValuesGoUnderTheInterfacesRegistryKey)
{
    // Works without Start: the link and its registry key exist once the device is added.
    PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(control_);
    ASSERT_NE(link, nullptr);
    // Length is in bytes, so it is halved to a char16_t count. No terminator is assumed.
    const std::u16string text(link->Buffer, link->Length / sizeof(WCHAR));
    EXPECT_EQ(text.rfind(u"\\??\\", 0), 0u);

    HANDLE key = nullptr;
    ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(link, KEY_WRITE, &key), STATUS_SUCCESS);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"FriendlyName");
    const char16_t value[] = u"Test Filter";
    // sizeof value counts the terminator: 12 char16_t, so 24 bytes.
    ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_SZ, const_cast<char16_t*>(value), sizeof value), STATUS_SUCCESS);
    ZwClose(key);

    // The same key again, where the value now is.
    ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(link, KEY_READ, &key), STATUS_SUCCESS);
    BYTE buffer[128];
    ULONG length = 0;
    ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length), STATUS_SUCCESS);
    const auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
    // Readable as a null-terminated string because the terminator was stored with it.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info->Data)), u"Test Filter");
    ZwClose(key);

    UNICODE_STRING bad;
    RtlInitUnicodeString(&bad, u"not a link");
    // A string that is not in symbolic-link form is refused with STATUS_OBJECT_NAME_INVALID.
    EXPECT_EQ(IoOpenDeviceInterfaceRegistryKey(&bad, KEY_READ, &key), STATUS_OBJECT_NAME_INVALID);
}

// --- property dispatch -------------------------------------------------------

struct PropertyCase {
    const char* name;
    GUID set;
    ULONG id;
    ULONG flags;
    DWORD inSize;  // of a 40-byte request buffer
    DWORD outSize; // of a 64-byte data buffer
    // The Win32 result Control must give.
    DWORD error;
    // The byte count Control must report.
    DWORD returned;
    // Whether the item's handler must run exactly once.
    bool handlerRuns;
};

// A set that no automation table contains.
constexpr GUID kUnknownSet = {0xDEAD, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// KSPROPERTY is 24 bytes, so 23 bytes is too short, and the indexed item needs 24 + 8 = 32. A
// "size query" with outSize 0 gets ERROR_MORE_DATA and item 1's 8 bytes without running the
// handler.
const PropertyCase kPropertyCases[] = {
    {"get", kTestSet, 1, KSPROPERTY_TYPE_GET, 24, 8, ERROR_SUCCESS, 8, true},
    {"get into a larger buffer", kTestSet, 1, KSPROPERTY_TYPE_GET, 24, 64, ERROR_SUCCESS, 8, true},
    {"size query", kTestSet, 1, KSPROPERTY_TYPE_GET, 24, 0, ERROR_MORE_DATA, 8, false},
    {"data too short", kTestSet, 1, KSPROPERTY_TYPE_GET, 24, 7, ERROR_INSUFFICIENT_BUFFER, 0, false},
    {"property part too short", kTestSet, 1, KSPROPERTY_TYPE_GET, 23, 8, 1784, 0, false},
    {"no property part", kTestSet, 1, KSPROPERTY_TYPE_GET, 0, 8, 1784, 0, false},
    {"indexed item without its index", kTestSet, 2, KSPROPERTY_TYPE_GET, 24, 4, 1784, 0, false},
    {"indexed item", kTestSet, 2, KSPROPERTY_TYPE_GET, 32, 4, ERROR_SUCCESS, 4, true},
    {"unknown set", kUnknownSet, 1, KSPROPERTY_TYPE_GET, 24, 8, 1170, 0, false},
    {"unknown id", kTestSet, 3, KSPROPERTY_TYPE_GET, 24, 8, 1168, 0, false},
    {"no get handler", kTestSet, 4, KSPROPERTY_TYPE_GET, 24, 8, ERROR_INVALID_FUNCTION, 0, false},
    {"get and set at once", kTestSet, 1, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, 24, 8, ERROR_NOT_SUPPORTED, 0, false},
    {"no direction", kTestSet, 1, 0, 24, 8, ERROR_NOT_SUPPORTED, 0, false},
    {"basic support", kTestSet, 1, KSPROPERTY_TYPE_BASICSUPPORT, 24, 8, ERROR_NOT_SUPPORTED, 0, false},
    {"set", kTestSet, 4, KSPROPERTY_TYPE_SET, 24, 4, ERROR_SUCCESS, 0, true},
    {"set with too little data", kTestSet, 4, KSPROPERTY_TYPE_SET, 24, 3, ERROR_INSUFFICIENT_BUFFER, 0, false},
    {"node property without its node id", kNodeSet, 3, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 24, 4, 1170, 0,
     false},
    {"node without automation", kNodeSet, 3, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 32, 4, 1170, 0, false},
};

TEST_F(KsFilterTest, PropertyRequestsAreCheckedAgainstTheirItemBeforeAHandlerRuns)
{
    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    auto file = OpenControl();
    for (const PropertyCase& c : kPropertyCases) {
        SCOPED_TRACE(c.name);
        // Zeroed so the bytes after the KSPROPERTY, read as the index or the node id, are 0.
        alignas(8) BYTE in[40] = {};
        KSPROPERTY property{c.set, c.id, c.flags};
        std::memcpy(in, &property, sizeof property);
        // 0xEE shows any byte the class wrote.
        alignas(8) BYTE out[64];
        std::memset(out, 0xEE, sizeof out);
        g_trace.handlerCalls = 0;
        // 1234 would survive only if Control left returned untouched.
        DWORD returned = 1234;
        // An inSize of 0 passes no request pointer at all.
        EXPECT_EQ(file->Control(IOCTL_KS_PROPERTY, c.inSize != 0 ? in : nullptr, c.inSize, out, c.outSize, returned),
                  c.error);
        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(g_trace.handlerCalls, c.handlerRuns ? 1 : 0);
        // Nothing beyond what the handler reported reaches the caller.
        for (DWORD i = c.error == ERROR_SUCCESS ? c.returned : 0; i < sizeof out; ++i)
            ASSERT_EQ(out[i], c.flags == KSPROPERTY_TYPE_SET && i < c.outSize ? out[i] : 0xEE) << i;
    }
}

TEST_F(KsFilterTest, HandlersSeeTheCallersDataAndTheirFilterAndAnswerOnlyWhatTheyReport)
{
    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    auto file = OpenControl();
    KSPROPERTY get{kTestSet, 1, KSPROPERTY_TYPE_GET};
    BYTE out[16];
    std::memset(out, 0xEE, sizeof out);
    DWORD returned = 0;
    // The handler reports 4 bytes of 16, so out[0..3] hold 0x12345678 and out[4] keeps 0xEE even
    // though the handler wrote 0xA5 there.
    g_trace.reportedBytes = 4;
    ASSERT_EQ(file->Control(IOCTL_KS_PROPERTY, &get, sizeof get, out, sizeof out, returned), ERROR_SUCCESS);
    EXPECT_TRUE(g_trace.filterFromIrpMatched);
    // A GET's handler finds the caller's bytes in the data part.
    EXPECT_EQ(g_trace.seenData, std::vector<BYTE>(sizeof out, 0xEE));
    EXPECT_EQ(returned, 4u);
    ULONG value = 0;
    std::memcpy(&value, out, 4);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(out[4], 0xEE);

    KSPROPERTY set{kTestSet, 1, KSPROPERTY_TYPE_SET};
    const BYTE data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // 12 bytes of SET data, more than item 1's 8; the handler sees all 12.
    ASSERT_EQ(file->Control(IOCTL_KS_PROPERTY, &set, sizeof set, const_cast<BYTE*>(data), sizeof data, returned),
              ERROR_SUCCESS);
    EXPECT_EQ(g_trace.seenData, std::vector<BYTE>(data, data + sizeof data));

    // The KSPROPERTY followed by PinId 9, which GetIndexed reads as the index.
    KSP_PIN indexed{{kTestSet, 2, KSPROPERTY_TYPE_GET}, 9, 0};
    ASSERT_EQ(file->Control(IOCTL_KS_PROPERTY, &indexed, sizeof indexed, out, 4, returned), ERROR_SUCCESS);
    EXPECT_EQ(g_trace.lastIndex, 9u);

    // Node id 1, the node that has kNodeAutomation.
    KSNODEPROPERTY node{{kNodeSet, 3, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY}, 1, 0};
    ASSERT_EQ(file->Control(IOCTL_KS_PROPERTY, &node, sizeof node, out, 4, returned), ERROR_SUCCESS);
    std::memcpy(&value, out, 4);
    EXPECT_EQ(value, 77u);

    // Buffers user mode cannot hand over are refused before anything runs.
    g_trace.handlerCalls = 0;
    // An output range marked inaccessible is refused with ERROR_NOACCESS, and so is a null output
    // with a nonzero length.
    kernel::MarkInaccessible(out, sizeof out);
    EXPECT_EQ(file->Control(IOCTL_KS_PROPERTY, &get, sizeof get, out, sizeof out, returned), ERROR_NOACCESS);
    kernel::ClearInaccessibleRanges();
    EXPECT_EQ(file->Control(IOCTL_KS_PROPERTY, &get, sizeof get, nullptr, 8, returned), ERROR_NOACCESS);
    EXPECT_EQ(g_trace.handlerCalls, 0);
    // An I/O control code the filter does not handle gives ERROR_INVALID_FUNCTION.
    EXPECT_EQ(file->Control(0x002F0013, &get, sizeof get, out, 8, returned), ERROR_INVALID_FUNCTION);
}

TEST_F(KsFilterTest, ARequestAHandlerLeavesPendingReturnsWhenItIsCompleted)
{
    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    auto file = OpenControl();
    KSPROPERTY get{kTestSet, 5, KSPROPERTY_TYPE_GET};
    ULONG value = 0;
    DWORD returned = 0;
    // Under virtual time the blocked Control moves the clock exactly to the 10 ms timer.
    const auto before = platform::Now();
    ASSERT_EQ(file->Control(IOCTL_KS_PROPERTY, &get, sizeof get, &value, sizeof value, returned), ERROR_SUCCESS);
    EXPECT_EQ(platform::Now() - before, std::chrono::milliseconds(10));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(value, 0xFEEDu);
}

// --- events ------------------------------------------------------------------

class KsEventTest : public KsFilterTest {
protected:
    // A nonsignalled auto-reset event; the caller closes the returned handle.
    HANDLE NewEvent()
    {
        return platform::HandleTable::Instance().Insert(
            platform::MakeRef<platform::EventObject>(platform::EventObject::ResetMode::Auto, false));
    }
    // Looks the handle up in the table and casts the object to an event.
    static platform::Ref<platform::EventObject> EventOf(HANDLE handle)
    {
        return platform::RefCast<platform::EventObject>(platform::HandleTable::Instance().Reference(handle));
    }
    static bool Signalled(HANDLE handle) { return EventOf(handle)->IsSignalled(); }
    // Fills data as a client would and leaves it filled, so a later disable can send it back.
    static DWORD Enable(platform::DeviceFile& file, KSEVENTDATA& data, HANDLE event, GUID set = kTestSet, ULONG id = 0)
    {
        KSEVENT request{set, id, KSEVENT_TYPE_ENABLE};
        data = KSEVENTDATA{};
        data.NotificationType = KSEVENTF_EVENT_HANDLE;
        data.EventHandle.Event = event;
        DWORD returned = 0;
        return file.Control(IOCTL_KS_ENABLE_EVENT, &request, sizeof request, &data, sizeof data, returned);
    }
};

TEST_F(KsEventTest, GeneratedEventsSetTheEventsEnabledOnTheFilterUntilTheyAreDisabled)
{
    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    auto first = OpenControl();
    auto second = OpenControl();
    const HANDLE a = NewEvent();
    const HANDLE b = NewEvent();
    KSEVENTDATA dataA;
    KSEVENTDATA dataB;
    ASSERT_EQ(Enable(*first, dataA, a), ERROR_SUCCESS);
    ASSERT_EQ(Enable(*second, dataB, b), ERROR_SUCCESS);
    // Handle a is already closed in the table, so the count of 2 comes from the two enables.
    platform::HandleTable::Instance().Close(a); // the class's reference keeps it
    EXPECT_EQ(kernel::ReferencedObjectCount(), 2u);

    PKSFILTER firstFilter = KsFilterFactoryGetFirstChildFilter(control_);
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    // Called at DISPATCH_LEVEL, the first filter's generation reaches only a's enable.
    KsGenerateEvents(firstFilter, &kTestSet, 0, 0, nullptr, nullptr, nullptr);
    KeLowerIrql(irql);
    // Generation targets one filter, so b, enabled on the sibling, stays clear.
    EXPECT_FALSE(Signalled(b)); // another filter's event
    KsGenerateEvents(KsFilterGetNextSiblingFilter(firstFilter), &kTestSet, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Signalled(b));
    // Reset so the next check sees only a new signal.
    EventOf(b)->Reset();

    DWORD returned = 0;
    ASSERT_EQ(second->Control(IOCTL_KS_DISABLE_EVENT, &dataB, sizeof dataB, nullptr, 0, returned), ERROR_SUCCESS);
    KsGenerateEvents(KsFilterGetNextSiblingFilter(firstFilter), &kTestSet, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(Signalled(b));
    // A second disable of the same entry fails with 31, and the remaining count of 1 is a's
    // enable.
    EXPECT_EQ(second->Control(IOCTL_KS_DISABLE_EVENT, &dataB, sizeof dataB, nullptr, 0, returned), 31u);
    EXPECT_EQ(kernel::ReferencedObjectCount(), 1u);

    // Closing a handle frees the events enabled through it.
    first = nullptr;
    // Closing first frees a's enable, even though a's handle was closed earlier.
    EXPECT_EQ(kernel::ReferencedObjectCount(), 0u);
    platform::HandleTable::Instance().Close(b);
}

// Every refusal happens before a reference is taken, which the final count of 0 confirms.
TEST_F(KsEventTest, BadEnableRequestsAreRefusedWithoutTakingAReference)
{
    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    auto file = OpenControl();
    const HANDLE event = NewEvent();
    KSEVENTDATA data;
    EXPECT_EQ(Enable(*file, data, event, kUnknownSet), 1170u);
    EXPECT_EQ(Enable(*file, data, event, kTestSet, 5), 1168u);
    // A value that no Insert here returned.
    EXPECT_EQ(Enable(*file, data, reinterpret_cast<HANDLE>(0x4321)), ERROR_INVALID_HANDLE);

    KSEVENT request{kTestSet, 0, KSEVENT_TYPE_ENABLE};
    DWORD returned = 0;
    // The enable data is one byte short of a KSEVENTDATA.
    EXPECT_EQ(file->Control(IOCTL_KS_ENABLE_EVENT, &request, sizeof request, &data, sizeof data - 1, returned),
              ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(file->Control(IOCTL_KS_ENABLE_EVENT, &request, sizeof request - 1, &data, sizeof data, returned), 1784u);
    // Only KSEVENTF_EVENT_HANDLE notification is accepted.
    data.NotificationType = KSEVENTF_SEMAPHORE_HANDLE;
    EXPECT_EQ(file->Control(IOCTL_KS_ENABLE_EVENT, &request, sizeof request, &data, sizeof data, returned),
              ERROR_NOT_SUPPORTED);
    // A disable needs a whole KSEVENTDATA as its request.
    EXPECT_EQ(file->Control(IOCTL_KS_DISABLE_EVENT, &data, sizeof data - 1, nullptr, 0, returned), 1784u);
    EXPECT_EQ(kernel::ReferencedObjectCount(), 0u);
    platform::HandleTable::Instance().Close(event);
}

// Removal runs the open filter's Close and frees its bag. Later requests fail, and the final close
// calls Close no second time.
TEST_F(KsFilterTest, AHandleOpenWhenTheDeviceGoesFailsItsRequestsAndClosesQuietly)
{
    ASSERT_EQ(host_->Start(device_), STATUS_SUCCESS);
    auto file = OpenControl();
    host_->Remove(device_);
    EXPECT_EQ(g_trace.closes, 1);
    EXPECT_EQ(kernel::PoolLiveBlocks(kContextTag), 0u);
    KSPROPERTY get{kTestSet, 1, KSPROPERTY_TYPE_GET};
    BYTE out[8];
    DWORD returned = 0;
    EXPECT_EQ(file->Control(IOCTL_KS_PROPERTY, &get, sizeof get, out, sizeof out, returned), 1167u);
    file = nullptr;
    EXPECT_EQ(g_trace.closes, 1);
    DWORD error = 0;
    // After removal the interface path no longer opens.
    EXPECT_EQ(Open(error), nullptr);
}

} // namespace

namespace {

// Writes without Start: only the MediaCategories key has to exist. RTL_REGISTRY_CONTROL puts the
// relative path under ...\Control, which the direct open below confirms.
TEST_F(KsFilterTest, MediaCategoryNamesCanBeWrittenOnceTheStreamingClassIsLoaded)
{
    // As on Windows, the class's MediaCategories key exists for drivers to
    // name their pin categories under.
    const char16_t name[] = u"Line 1/2";
    // sizeof name counts the terminator: 9 char16_t, so 18 bytes.
    EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, u"\\MediaCategories\\{AAAA0001-0002-4000-8000-000000000002}",
                                    u"Name", REG_SZ, const_cast<char16_t*>(name), sizeof name),
              STATUS_SUCCESS);
    HANDLE key = nullptr;
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\"
                                u"{AAAA0001-0002-4000-8000-000000000002}");
    OBJECT_ATTRIBUTES attributes;
    // Opened by its full path as a kernel handle.
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    ASSERT_EQ(ZwOpenKey(&key, KEY_READ, &attributes), STATUS_SUCCESS);
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, u"Name");
    BYTE buffer[128];
    ULONG length = 0;
    ASSERT_EQ(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer, sizeof buffer, &length),
              STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(
                  reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer)->Data)),
              u"Line 1/2");
    ZwClose(key);
}

} // namespace

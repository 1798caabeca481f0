// The streaming class's filter level: device interfaces of filter factories
// in the user-mode device namespace, the create path that opens a filter from
// a device-interface path, and the property and event dispatch of requests
// sent to an open filter (the rules are in ksfilter.h).
#include "KernelFatal.h"
#include "KernelObjects.h"
#include "KsObjects.h"
#include "KsRequest.h"
#include "KsTestControl.h"
#include "UserRanges.h"
#include "platform/FailureInjection.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

using velmora::kernel::KernelFatal;

namespace velmora::kernel::ks {

namespace {

// Formats a GUID in braced registry form, 38 characters, which fits the 40-byte buffer. lower
// selects lowercase hex (used for categories in interface paths); uppercase is used for reference
// strings.
std::u16string GuidText(const GUID& guid, bool lower)
{
    char text[40];
    std::snprintf(text, sizeof text, lower ? "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}"
                                           : "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return platform::Utf8ToUtf16(text);
}

// The instance path of an emulated device: the part of its interface paths
// before the category.
std::u16string DeviceInstancePath(const DeviceNode* device)
{
    char text[32];
    // %04u pads the instance to at least four digits, so instance 7 gives ROOT#VELMORA#0007.
    std::snprintf(text, sizeof text, "ROOT#VELMORA#%04u", static_cast<unsigned>(device->instance));
    return platform::Utf8ToUtf16(text);
}

// --- open instances ----------------------------------------------------------

template <class Item>
const Item* ItemAt(const Item* first, ULONG stride, ULONG index)
{
    // The offset is computed in bytes with the table's stride, so drivers may use items larger
    // than the class's struct.
    return reinterpret_cast<const Item*>(reinterpret_cast<const char*>(first) + static_cast<size_t>(stride) * index);
}

// Property requests a handler left pending, by the file they were sent on,
// so that a test can cancel them as CancelIoEx does.
struct PendingRequests {
    std::mutex lock;
    // Several requests may be pending on one file at the same time, hence a multimap.
    std::multimap<PFILE_OBJECT, PIRP> requests;
};

PendingRequests& Pending()
{
    static PendingRequests pending;
    return pending;
}

} // namespace

// Checks the sizes and whether the buffers lie in the user range, finds the set and then the item
// in the table that tableFor picks, and falls back to classSet when there is no item. It then runs
// the handler on a pool copy of the buffers inside a class IRP. The IRP is listed in Pending while
// the handler runs, and on a GET the data is copied back out.
NTSTATUS DispatchProperty(PFILE_OBJECT file, const TableChooser& tableFor, const ClassSetHandler& classSet,
                      const void* in, DWORD inSize, void* out, DWORD outSize, ULONG_PTR& information)
{
    if (inSize < sizeof(KSPROPERTY))
        return STATUS_INVALID_BUFFER_SIZE;
    if (!IsUserRange(in, inSize) || (outSize != 0 && !IsUserRange(out, outSize)))
        return STATUS_ACCESS_VIOLATION;
    KSPROPERTY request;
    std::memcpy(&request, in, sizeof request);
    // With the topology flag removed, only plain GET or SET remain; every other request type is
    // not supported.
    const ULONG direction = request.Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
    if (direction != KSPROPERTY_TYPE_GET && direction != KSPROPERTY_TYPE_SET)
        return STATUS_NOT_SUPPORTED;

    const KSAUTOMATION_TABLE* table = tableFor(request, in, inSize);
    const KSPROPERTY_SET* set = nullptr;
    // The first set with a matching GUID wins. A null table behaves like an empty one.
    for (ULONG i = 0; table != nullptr && i < table->PropertySetsCount && set == nullptr; ++i)
        if (*table->PropertySets[i].Set == request.Set)
            set = &table->PropertySets[i];
    const KSPROPERTY_ITEM* item = nullptr;
    if (set != nullptr) {
        // A stride of 0 means items of the class's own size.
        const ULONG stride = table->PropertyItemSize != 0 ? table->PropertyItemSize : sizeof(KSPROPERTY_ITEM);
        for (ULONG i = 0; i < set->PropertiesCount && item == nullptr; ++i)
            if (ItemAt(set->PropertyItem, stride, i)->PropertyId == request.Id)
                item = ItemAt(set->PropertyItem, stride, i);
    }
    if (item == nullptr) {
        // Sets and items the class serves itself, where the driver's table
        // has none of its own.
        const NTSTATUS status = classSet(request, in, inSize, out, outSize, information);
        if (status != STATUS_PROPSET_NOT_FOUND)
            return status;
        // When classSet also declines, the result tells an unknown set (STATUS_PROPSET_NOT_FOUND)
        // from a known set that lacks the item (STATUS_NOT_FOUND).
        return set == nullptr ? STATUS_PROPSET_NOT_FOUND : STATUS_NOT_FOUND;
    }
    const bool get = direction == KSPROPERTY_TYPE_GET;
    const PFNKSHANDLER handler = get ? item->GetPropertyHandler : item->SetPropertyHandler;
    if (handler == nullptr)
        return STATUS_INVALID_DEVICE_REQUEST;
    // MinProperty can require more input than a KSPROPERTY, but never less.
    if (inSize < std::max<ULONG>(item->MinProperty, sizeof(KSPROPERTY)))
        return STATUS_INVALID_BUFFER_SIZE;
    // An empty output buffer is a size query. It returns STATUS_BUFFER_OVERFLOW with MinData in
    // information, while a short non-empty buffer gets STATUS_BUFFER_TOO_SMALL.
    if (outSize < item->MinData) {
        if (outSize != 0)
            return STATUS_BUFFER_TOO_SMALL;
        information = item->MinData;
        return STATUS_BUFFER_OVERFLOW;
    }

    // One system buffer: the data, then the property part, as the class
    // lays them out for requests whose buffers it does not pass through.
    const size_t dataSpace = (static_cast<size_t>(outSize) + 7) & ~size_t{7};
    // dataSpace rounds outSize up to a multiple of 8 so the property part starts aligned. For
    // example, outSize 13 gives 16, and the block is 16 + inSize bytes.
    auto* system = static_cast<char*>(ExAllocatePoolWithTag(NonPagedPool, dataSpace + inSize, kKsTag));
    if (system == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(system + dataSpace, in, inSize);
    // A GET's handler finds the caller's bytes in the data part too: some
    // items read what to answer from there.
    if (outSize != 0)
        std::memcpy(system, out, outSize);

    // This result stands when ClassRequest yields no IRP.
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    {
        // Inside this block, the name request refers to the class IRP and hides the KSPROPERTY
        // copy above.
        ClassRequest request(IRP_MJ_DEVICE_CONTROL, file);
        if (request.get() != nullptr) {
            PIRP irp = request.get();
            auto& parameters = request.Location()->Parameters.DeviceIoControl;
            parameters.IoControlCode = IOCTL_KS_PROPERTY;
            parameters.InputBufferLength = inSize;
            parameters.OutputBufferLength = outSize;
            // The driver sees the caller's own pointers in Type3InputBuffer and UserBuffer, and
            // the copies through SystemBuffer and the handler's arguments.
            parameters.Type3InputBuffer = const_cast<void*>(in);
            irp->UserBuffer = out;
            irp->AssociatedIrp.SystemBuffer = system;
            // On a GET, Information starts at MinData, so MinData bytes are copied back unless the
            // handler sets another count.
            irp->IoStatus.Information = get ? item->MinData : 0;
            {
                std::lock_guard guard(Pending().lock);
                // The IRP is listed before the handler runs, so CancelPendingRequests can reach it
                // while the handler holds it pending.
                Pending().requests.emplace(file, irp);
            }
            status = handler(irp, reinterpret_cast<PKSIDENTIFIER>(system + dataSpace),
                             outSize != 0 ? system : nullptr);
            status = request.Finish(status);
            {
                std::lock_guard guard(Pending().lock);
                // Only this IRP's entry is erased; other requests on the same file stay listed.
                auto [first, last] = Pending().requests.equal_range(file);
                for (auto entry = first; entry != last; ++entry) {
                    if (entry->second == irp) {
                        Pending().requests.erase(entry);
                        break;
                    }
                }
            }
            // Information is read inside the block, while the class request still holds the IRP.
            information = irp->IoStatus.Information;
        }
    }
    // Data is copied back on a GET that succeeded or reported overflow, and only when the caller
    // gave a buffer.
    if (get && (NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) && outSize != 0) {
        // A handler reporting more bytes than the caller's buffer holds ends the process instead
        // of copying past the buffer.
        if (information > outSize)
            KernelFatal("a property handler reported %lu bytes for a buffer of %lu",
                        static_cast<unsigned long>(information), static_cast<unsigned long>(outSize));
        std::memcpy(out, system, information);
    }
    // The system buffer is freed on every path once it was allocated, including when no IRP could
    // be made.
    ExFreePoolWithTag(system, kKsTag);
    return status;
}


// The object behind a CreateFile handle on a filter's interface path.
class FilterFile final : public platform::DeviceFile {
public:
    // The FILE_OBJECT is embedded in this object, so its address stays fixed for the handle's
    // life. That address keys Pending, event entries and the FsContext link. Its name is a
    // backslash followed by the reference string.
    FilterFile(DeviceNode* device, PDEVICE_OBJECT fdo, const std::u16string& reference)
        : device_(device), name_(u"\\" + reference)
    {
        file_.Type = 5;
        file_.Size = sizeof(FILE_OBJECT);
        file_.DeviceObject = fdo;
        RtlInitUnicodeString(&file_.FileName, name_.c_str());
    }
    // Destroying the handle runs the driver's Close unless the filter was already orphaned or
    // never created.
    ~FilterFile() override { Close(); }

    // The class's create path: a new filter of the factory, handed to the
    // driver's Create under its control mutex.
    NTSTATUS Create(FactoryNode* factory)
    {
        // The node is created and linked to this file before the driver's Create runs, so Create
        // already sees a complete filter.
        FilterNode* node = NewFilter(factory, factory->factory.Context);
        node->file = this;
        // FsContext points at the KSFILTER, which is how KsGetFilterFromIrp finds the filter from
        // an IRP's file object.
        file_.FsContext = &node->filter;
        filter_ = node;
        const KSFILTER_DISPATCH* dispatch =
            factory->factory.FilterDescriptor != nullptr ? factory->factory.FilterDescriptor->Dispatch : nullptr;
        NTSTATUS status = STATUS_SUCCESS;
        // A descriptor without a Create routine opens the filter with success.
        if (dispatch != nullptr && dispatch->Create != nullptr) {
            ClassRequest request(IRP_MJ_CREATE, &file_);
            if (request.get() == nullptr) {
                status = STATUS_INSUFFICIENT_RESOURCES;
            } else {
                // The control mutex is held only around the driver's Create call.
                KsAcquireControl(&node->filter);
                status = dispatch->Create(&node->filter, request.get());
                KsReleaseControl(&node->filter);
                if (status == STATUS_PENDING)
                    KernelFatal("a filter's Create returned STATUS_PENDING, which the class does not support");
                status = request.Finish(status);
            }
        }
        // On failure the node leaves the factory's list and is deleted, and both links are
        // cleared, so the destructor's Close does nothing.
        if (!NT_SUCCESS(status)) {
            Unlink(node);
            filter_ = nullptr;
            file_.FsContext = nullptr;
            DeleteFilter(node);
        }
        return status;
    }

    // Only the three KS control codes are served. A handle whose filter was orphaned fails every
    // request with the status for a disconnected device. Only property requests report a byte
    // count.
    DWORD Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) override
    {
        returned = 0;
        FilterNode* node = filter_;
        if (node == nullptr)
            return Win32Error(STATUS_DEVICE_NOT_CONNECTED);
        ULONG_PTR information = 0;
        NTSTATUS status;
        switch (code) {
        case IOCTL_KS_PROPERTY:
            status = Property(node, in, inSize, out, outSize, information);
            break;
        case IOCTL_KS_ENABLE_EVENT:
            status = EnableEvent(node, in, inSize, out, outSize);
            break;
        case IOCTL_KS_DISABLE_EVENT:
            status = DisableEvent(node, in, inSize);
            break;
        default:
            status = STATUS_INVALID_DEVICE_REQUEST;
            break;
        }
        returned = static_cast<DWORD>(information);
        return Win32Error(status);
    }

    FilterNode* Node() const { return filter_; }
    PFILE_OBJECT File() { return &file_; }

    // The device went away under an open handle: the driver's Close runs
    // now, and the handle fails its requests until it is closed.
    void Orphan()
    {
        // The driver's Close runs, but the node is neither unlinked nor deleted here. Clearing
        // node->file stops the device side from reaching this file, and clearing filter_ makes
        // Control fail and the destructor skip Close.
        FilterNode* node = filter_;
        if (node == nullptr)
            return;
        CloseFilter(node);
        node->file = nullptr;
        filter_ = nullptr;
    }

private:
    void Close()
    {
        // The device mutex is held from the driver's Close until the node is deleted, so an open
        // through OpenFromUserMode cannot run in between.
        FilterNode* node = filter_;
        if (node == nullptr)
            return;
        KsAcquireDevice(&device_->device);
        CloseFilter(node);
        Unlink(node);
        filter_ = nullptr;
        DeleteFilter(node);
        KsReleaseDevice(&device_->device);
    }

    void CloseFilter(FilterNode* node)
    {
        // Pins are orphaned and this file's events freed before the driver's Close sees the
        // filter.
        OrphanPins(node);
        FreeEvents(node, nullptr);
        const KSFILTER_DISPATCH* dispatch = node->filter.Descriptor != nullptr ? node->filter.Descriptor->Dispatch : nullptr;
        if (dispatch == nullptr || dispatch->Close == nullptr)
            return;
        ClassRequest request(IRP_MJ_CLOSE, &file_);
        // Closing cannot fail, so running out of pool for the close IRP ends the process.
        if (request.get() == nullptr)
            KernelFatal("no pool to close a filter");
        KsAcquireControl(&node->filter);
        const NTSTATUS status = dispatch->Close(&node->filter, request.get());
        KsReleaseControl(&node->filter);
        // As with Create, a pending Close ends the process.
        if (status == STATUS_PENDING)
            KernelFatal("a filter's Close returned STATUS_PENDING, which the class does not support");
        request.Finish(status);
    }

    static void Unlink(FilterNode* node)
    {
        auto& siblings = node->owner->filters;
        // Erase-remove drops every pointer equal to node from the factory's list.
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    }

    // Frees the events enabled through this file (all when `only` is null),
    // or the one whose caller's KSEVENTDATA is `only`; false when none is.
    bool FreeEvents(FilterNode* node, const void* only)
    {
        // Entries are picked under eventLock, and their RemoveHandler calls, dereferences and
        // frees run after it is released. stable_partition keeps the remaining events in enabling
        // order.
        std::vector<KSEVENT_ENTRY*> freeing;
        {
            std::lock_guard guard(node->eventLock);
            auto keep = std::stable_partition(node->events.begin(), node->events.end(), [&](KSEVENT_ENTRY* entry) {
                // An entry is kept when it belongs to another file, or when only is set and the
                // entry was enabled with a different KSEVENTDATA address.
                return entry->FileObject != &file_ || (only != nullptr && entry->UserEventData != only);
            });
            freeing.assign(keep, node->events.end());
            node->events.erase(keep, node->events.end());
        }
        for (KSEVENT_ENTRY* entry : freeing) {
            if (entry->EventItem->RemoveHandler != nullptr)
                entry->EventItem->RemoveHandler(&file_, entry);
            ObDereferenceObject(entry->EventObject);
            ExFreePoolWithTag(entry, kKsTag);
        }
        return !freeing.empty();
    }

    NTSTATUS Property(FilterNode* node, const void* in, DWORD inSize, void* out, DWORD outSize,
                      ULONG_PTR& information)
    {
        // Property tables are chosen by AutomationOf, and only KSPROPSETID_Pin is served by the
        // class when the driver has no item.
        return DispatchProperty(
            &file_, [node](const KSPROPERTY& request, const void* in, DWORD inSize) {
                return AutomationOf(node, in, inSize, request.Flags);
            },
            [node, this](const KSPROPERTY& request, const void* in, DWORD inSize, void* out, DWORD outSize,
                         ULONG_PTR& information) {
                return request.Set == KSPROPSETID_Pin
                           ? PinSetProperty(node, &file_, request, in, inSize, out, outSize, information)
                           : STATUS_PROPSET_NOT_FOUND;
            },
            in, inSize, out, outSize, information);
    }

    // The automation table a property goes to: a node's with the topology
    // flag (the node id follows the KSPROPERTY), else the filter's.
    static const KSAUTOMATION_TABLE* AutomationOf(FilterNode* node, const void* in, DWORD inSize, ULONG flags)
    {
        // A null result is treated by DispatchProperty as having no sets. That happens for a
        // filter without a descriptor, a topology request shorter than KSNODEPROPERTY, or a NodeId
        // past the last node.
        const KSFILTER_DESCRIPTOR* descriptor = node->filter.Descriptor;
        if (descriptor == nullptr)
            return nullptr;
        if ((flags & KSPROPERTY_TYPE_TOPOLOGY) == 0)
            return descriptor->AutomationTable;
        if (inSize < sizeof(KSNODEPROPERTY))
            return nullptr;
        KSNODEPROPERTY property;
        std::memcpy(&property, in, sizeof property);
        if (property.NodeId >= descriptor->NodeDescriptorsCount)
            return nullptr;
        const ULONG stride =
            descriptor->NodeDescriptorSize != 0 ? descriptor->NodeDescriptorSize : sizeof(KSNODE_DESCRIPTOR);
        return ItemAt(descriptor->NodeDescriptors, stride, property.NodeId)->AutomationTable;
    }

    // Only KSEVENT_TYPE_ENABLE with event-handle notification is served, and only from the
    // filter's own automation table. Each entry holds a reference on the event object until
    // FreeEvents releases it.
    NTSTATUS EnableEvent(FilterNode* node, const void* in, DWORD inSize, void* out, DWORD outSize)
    {
        if (inSize < sizeof(KSEVENT))
            return STATUS_INVALID_BUFFER_SIZE;
        if (!IsUserRange(in, inSize) || (outSize != 0 && !IsUserRange(out, outSize)))
            return STATUS_ACCESS_VIOLATION;
        KSEVENT request;
        std::memcpy(&request, in, sizeof request);
        if (request.Flags != KSEVENT_TYPE_ENABLE)
            return STATUS_NOT_SUPPORTED;
        const KSAUTOMATION_TABLE* table = node->filter.Descriptor != nullptr ? node->filter.Descriptor->AutomationTable
                                                                             : nullptr;
        const KSEVENT_SET* set = nullptr;
        for (ULONG i = 0; table != nullptr && i < table->EventSetsCount && set == nullptr; ++i)
            if (*table->EventSets[i].Set == request.Set)
                set = &table->EventSets[i];
        if (set == nullptr)
            return STATUS_PROPSET_NOT_FOUND;
        // As with properties, a stride of 0 means the class's item size.
        const ULONG stride = table->EventItemSize != 0 ? table->EventItemSize : sizeof(KSEVENT_ITEM);
        const KSEVENT_ITEM* item = nullptr;
        for (ULONG i = 0; i < set->EventsCount && item == nullptr; ++i)
            if (ItemAt(set->EventItem, stride, i)->EventId == request.Id)
                item = ItemAt(set->EventItem, stride, i);
        if (item == nullptr)
            return STATUS_NOT_FOUND;
        // The caller's KSEVENTDATA is in the output buffer. That buffer must hold both the item's
        // DataInput and a full KSEVENTDATA, and it was range-checked above because outSize is then
        // non-zero.
        if (outSize < std::max<ULONG>(item->DataInput, sizeof(KSEVENTDATA)))
            return STATUS_BUFFER_TOO_SMALL;
        KSEVENTDATA data;
        std::memcpy(&data, out, sizeof data);
        if (data.NotificationType != KSEVENTF_EVENT_HANDLE)
            return STATUS_NOT_SUPPORTED;
        PVOID event = nullptr;
        // The handle is checked with user-mode access for modify rights on an event object.
        NTSTATUS status =
            ObReferenceObjectByHandle(data.EventHandle.Event, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &event,
                                      nullptr);
        if (!NT_SUCCESS(status))
            return status;
        auto* entry = static_cast<KSEVENT_ENTRY*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KSEVENT_ENTRY), kKsTag));
        if (entry == nullptr) {
            ObDereferenceObject(event);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        *entry = KSEVENT_ENTRY{};
        InitializeListHead(&entry->ListEntry);
        entry->Object = &node->filter;
        entry->FileObject = &file_;
        entry->EventSet = set;
        entry->EventItem = item;
        entry->NotificationType = data.NotificationType;
        entry->EventObject = static_cast<PKEVENT>(event);
        // The caller's buffer address is stored, and DisableEvent later matches events by that
        // address.
        entry->UserEventData = static_cast<PKSEVENTDATA>(out);
        // When the add handler fails, the reference and the entry are released and the event is
        // never listed.
        if (item->AddHandler != nullptr) {
            ClassRequest request(IRP_MJ_DEVICE_CONTROL, &file_);
            status = request.get() == nullptr ? STATUS_INSUFFICIENT_RESOURCES
                                              : request.Finish(item->AddHandler(request.get(), &data, entry));
            if (!NT_SUCCESS(status)) {
                ObDereferenceObject(event);
                ExFreePoolWithTag(entry, kKsTag);
                return status;
            }
        }
        // The entry joins the list only after its add handler succeeded, so SignalEvents never
        // sees an entry still being enabled.
        std::lock_guard guard(node->eventLock);
        node->events.push_back(entry);
        return STATUS_SUCCESS;
    }

    // The caller names the event by the KSEVENTDATA it enabled it with; no
    // input disables every event of the handle.
    NTSTATUS DisableEvent(FilterNode* node, const void* in, DWORD inSize)
    {
        // Events are matched by pointer, not by contents. A KSEVENTDATA with the same bytes at
        // another address matches nothing and returns STATUS_UNSUCCESSFUL.
        if (inSize == 0) {
            FreeEvents(node, nullptr);
            return STATUS_SUCCESS;
        }
        if (inSize != sizeof(KSEVENTDATA))
            return STATUS_INVALID_BUFFER_SIZE;
        return FreeEvents(node, in) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    }

    DeviceNode* device_;
    std::u16string name_;
    // The address of this FILE_OBJECT identifies the handle in Pending, in each KSEVENT_ENTRY and
    // through FsContext.
    FILE_OBJECT file_{};
    // filter_ is null before Create, after a failed Create, and after Orphan or Close.
    FilterNode* filter_ = nullptr;
};

namespace {

// Opens a filter of the factory from its interface path, as the I/O manager
// and the class do for CreateFile.
platform::Ref<platform::DeviceFile> OpenFromUserMode(FactoryNode* factory, DWORD& error)
{
    // Under the device mutex it checks that the factory is enabled and its create item is still
    // registered, and fails with file-not-found otherwise. Create also runs under that mutex.
    DeviceNode* device = factory->owner;
    KsAcquireDevice(&device->device);
    if (!factory->classesEnabled || device->createItems.count(&factory->factory) == 0) {
        KsReleaseDevice(&device->device);
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    auto file = platform::MakeRef<FilterFile>(device, device->device.FunctionalDeviceObject, factory->referenceString);
    const NTSTATUS status = file->Create(factory);
    KsReleaseDevice(&device->device);
    if (!NT_SUCCESS(status)) {
        error = Win32Error(status);
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return file;
}

} // namespace

FilterNode* FilterOfFile(platform::DeviceFile& file)
{
    // Returns null for a file of another kind and for an orphaned filter handle.
    auto* filterFile = dynamic_cast<FilterFile*>(&file);
    return filterFile != nullptr ? filterFile->Node() : nullptr;
}

PFILE_OBJECT FilterFileObject(platform::DeviceFile& file)
{
    // The static_cast assumes a FilterFile, so the caller must check the kind first, as
    // CancelPendingRequests does.
    return static_cast<FilterFile&>(file).File();
}

// Each level is created or opened by its full path so far, and the previous level's handle is
// closed first. Intermediate levels get KEY_ALL_ACCESS and the last one gets the caller's access.
// On failure the earlier handles are already closed, and a null result closes the last key.
NTSTATUS CreateKeyPath(const std::u16string* levels, size_t count, ACCESS_MASK access, PHANDLE result)
{
    std::u16string path;
    HANDLE key = nullptr;
    for (size_t i = 0; i < count; ++i) {
        // Levels are joined with backslashes, so "A", "B" gives "A" and then "A\B".
        path += (path.empty() ? u"" : u"\\") + levels[i];
        if (key != nullptr)
            ZwClose(key);
        key = nullptr;
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path.c_str());
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        const NTSTATUS status =
            ZwCreateKey(&key, i + 1 == count ? access : KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr);
        if (!NT_SUCCESS(status))
            return status;
    }
    if (result != nullptr)
        *result = key;
    else
        ZwClose(key);
    return STATUS_SUCCESS;
}

void AddInterfaces(FactoryNode* factory)
{
    const KSFILTER_DESCRIPTOR* descriptor = factory->factory.FilterDescriptor;
    if (descriptor == nullptr)
        return;
    if (factory->referenceString.empty() && descriptor->ReferenceGuid != nullptr)
        factory->referenceString = GuidText(*descriptor->ReferenceGuid, false);
    const std::u16string instance = DeviceInstancePath(factory->owner);
    for (ULONG i = 0; i < descriptor->CategoriesCount; ++i) {
        DeviceInterface entry;
        entry.category = descriptor->Categories[i];
        const std::u16string tail = instance + u"#" + GuidText(entry.category, true) +
                                    (factory->referenceString.empty() ? u"" : u"\\" + factory->referenceString);
        entry.symbolicLink = u"\\??\\" + tail;
        entry.userPath = "\\\\?\\" + platform::Utf16ToUtf8(tail);
        factory->interfaces.push_back(std::move(entry));
    }
    if (!factory->interfaces.empty()) {
        const std::u16string& link = factory->interfaces.front().symbolicLink;
        // firstLink points into the first entry's string, so the interfaces vector must stay
        // unchanged while the link is in use.
        factory->firstLink.Buffer = const_cast<PWSTR>(link.c_str());
        factory->firstLink.Length = static_cast<USHORT>(link.size() * sizeof(WCHAR));
        // MaximumLength also counts the terminating null that c_str provides.
        factory->firstLink.MaximumLength = static_cast<USHORT>(factory->firstLink.Length + sizeof(WCHAR));
    }
    // Paths are registered for CreateFile only while the factory's classes are enabled.
    if (factory->classesEnabled)
        SetInterfacesEnabled(factory, true);
}

void SetInterfacesEnabled(FactoryNode* factory, bool enabled)
{
    for (DeviceInterface& entry : factory->interfaces) {
        // A registration of 0 marks an unregistered entry, so repeated calls with the same flag
        // change nothing.
        if (enabled && entry.registration == 0) {
            entry.registration = platform::RegisterDevice(
                entry.userPath, [factory](DWORD& error) { return OpenFromUserMode(factory, error); });
        } else if (!enabled && entry.registration != 0) {
            platform::UnregisterDevice(entry.registration);
            entry.registration = 0;
        }
    }
}

void OrphanFilter(FilterNode* filter)
{
    // Requires an open handle behind the filter, since file is dereferenced without a check.
    filter->file->Orphan();
}

void SignalEvents(FilterNode* filter, const GUID* eventSet, ULONG eventId, PFNKSGENERATEEVENTCALLBACK callBack,
                  PVOID context)
{
    // KeSetEvent runs under eventLock, so no entry can be freed while it is being signalled.
    std::lock_guard guard(filter->eventLock);
    for (KSEVENT_ENTRY* entry : filter->events) {
        // A null eventSet matches events of every set.
        if (eventSet != nullptr && !(*entry->EventSet->Set == *eventSet))
            continue;
        if (entry->EventItem->EventId != eventId)
            continue;
        // The callback can veto each matching entry.
        if (callBack != nullptr && !callBack(context, entry))
            continue;
        KeSetEvent(entry->EventObject, IO_NO_INCREMENT, FALSE);
    }
}

} // namespace velmora::kernel::ks

namespace ks = velmora::kernel::ks;

// Allowed only at PASSIVE_LEVEL. The context, flags and both power callbacks are ignored.
// Interfaces are built from the descriptor's categories right away.
NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor, PCWSTR RefString,
                               PVOID, ULONG, PFNKSFILTERFACTORYPOWER, PFNKSFILTERFACTORYPOWER,
                               PKSFILTERFACTORY* FilterFactory)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KernelFatal("KsCreateFilterFactory called above PASSIVE_LEVEL");
    if (Descriptor == nullptr)
        return STATUS_INVALID_PARAMETER_2;
    // Tests can force the out-of-resources result through failure injection.
    if (velmora::platform::ShouldFail("KsCreateFilterFactory"))
        return STATUS_INSUFFICIENT_RESOURCES;
    ks::DeviceNode* device = ks::DeviceOf(KsGetDeviceForDeviceObject(DeviceObject));
    ks::FactoryNode* factory = ks::NewFactory(device, Descriptor, nullptr);
    if (RefString != nullptr)
        factory->referenceString = RefString;
    ks::AddInterfaces(factory);
    if (FilterFactory != nullptr)
        *FilterFactory = &factory->factory;
    return STATUS_SUCCESS;
}

PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY FilterFactory)
{
    ks::FactoryNode* node = ks::FactoryOf(FilterFactory);
    // Null when the descriptor lists no categories.
    return node->interfaces.empty() ? nullptr : &node->firstLink;
}

NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING SymbolicLinkName, ACCESS_MASK DesiredAccess,
                                         PHANDLE DeviceInterfaceKey)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KernelFatal("IoOpenDeviceInterfaceRegistryKey called above PASSIVE_LEVEL");
    if (SymbolicLinkName == nullptr || SymbolicLinkName->Buffer == nullptr)
        return STATUS_INVALID_PARAMETER;
    const std::u16string link(SymbolicLinkName->Buffer, SymbolicLinkName->Length / sizeof(WCHAR));
    // "\??\<instance>#{category}\<reference>" is kept under its device class
    // as "##?#<instance>#{category}", with the reference string as "#<reference>".
    if (link.rfind(u"\\??\\", 0) != 0)
        return STATUS_OBJECT_NAME_INVALID;
    const size_t open = link.find(u"#{");
    // The path needs the "#", 38 category characters and at least one more character after them.
    if (open == std::u16string::npos || link.size() < open + 40)
        return STATUS_OBJECT_NAME_INVALID;
    const std::u16string category = link.substr(open + 1, 38);
    // The search starts after the four-character prefix, so it finds the slash before the
    // reference string.
    const size_t slash = link.find(u'\\', 4);
    const std::u16string body = link.substr(4, slash == std::u16string::npos ? std::u16string::npos : slash - 4);
    const std::u16string reference = slash == std::u16string::npos ? u"" : link.substr(slash + 1);
    const std::u16string levels[] = {
        u"\\Registry\\Machine\\System",
        u"CurrentControlSet",
        u"Control",
        u"DeviceClasses",
        category,
        u"##?#" + body,
        u"#" + reference,
        u"Device Parameters",
    };
    HANDLE key = nullptr;
    // Only the last level, Device Parameters, is opened with the caller's access.
    if (const NTSTATUS status = ks::CreateKeyPath(levels, std::size(levels), DesiredAccess, &key); !NT_SUCCESS(status))
        return status;
    *DeviceInterfaceKey = key;
    return STATUS_SUCCESS;
}

PKSFILTER KsGetFilterFromIrp(PIRP Irp)
{
    // The file object comes from the current location, so this works only for the driver the IRP
    // was sent to.
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(Irp)->FileObject;
    if (file == nullptr || file->FsContext == nullptr)
        return nullptr;
    // A pin's file resolves to its parent filter. Any other context gives null.
    if (ks::IsPin(file->FsContext))
        return KsPinGetParentFilter(static_cast<PKSPIN>(file->FsContext));
    return ks::IsFilter(file->FsContext) ? static_cast<PKSFILTER>(file->FsContext) : nullptr;
}

namespace velmora::kernel {

std::vector<std::string> DeviceInterfacePaths(PKSFILTERFACTORY factory)
{
    std::vector<std::string> paths;
    // The paths come in the descriptor's category order.
    for (const ks::DeviceInterface& entry : ks::FactoryOf(factory)->interfaces)
        paths.push_back(entry.userPath);
    return paths;
}

// Counts the IRPs on this handle whose cancel routine ran. A handle that is not a filter handle
// gives 0.
ULONG CancelPendingRequests(platform::DeviceFile& filter)
{
    if (dynamic_cast<ks::FilterFile*>(&filter) == nullptr)
        return 0;
    PFILE_OBJECT file = ks::FilterFileObject(filter);
    ULONG cancelled = 0;
    // The list stays locked while the cancel routines run: a request leaves
    // it before its IRP is freed.
    std::lock_guard guard(ks::Pending().lock);
    auto [first, last] = ks::Pending().requests.equal_range(file);
    for (auto entry = first; entry != last; ++entry)
        if (IoCancelIrp(entry->second))
            ++cancelled;
    return cancelled;
}

} // namespace velmora::kernel

/*
 * DriverHost stands in for the Plug and Play and power managers around one driver. The constructor
 * calls the driver's entry point with a service path. Each device call then builds a one-shot IRP
 * whose current stack location carries the major and minor code. It passes that IRP to the
 * matching entry of the device descriptor's dispatch table when one exists, and records Started
 * and the power state itself. Devices are tracked in devices_ from AddDevice until Remove; the
 * destructor removes what is left, unloads the driver once and drops the class's record of it.
 * Free functions make bus-side physical device objects and drive the class's factory and filter
 * records directly.
 */
#include "KsHost.h"

#include "KernelFatal.h"
#include "KsObjects.h"

#include <algorithm>

namespace velmora::kernel {

namespace {

// A device with no descriptor gives null, and so does a descriptor with no dispatch table, so
// every caller checks both the table and the single entry it wants before calling.
const KSDEVICE_DISPATCH* DispatchOf(PKSDEVICE device)
{
    return device->Descriptor != nullptr ? device->Descriptor->Dispatch : nullptr;
}

// The request as the Plug and Play manager sends it to the device's stack;
// the entries get the IRP, the host completes nothing with it.
class Request {
public:
    // The IRP gets the functional device object's stack size. An allocation failure goes to
    // KernelFatal, so get() never returns null. CurrentLocation and the current stack location
    // pointer step down together, as they would when the IRP is passed to the device, so
    // IoGetCurrentIrpStackLocation later reads the location filled in below.
    Request(PKSDEVICE device, UCHAR major, UCHAR minor)
        : irp_(IoAllocateIrp(device->FunctionalDeviceObject->StackSize, FALSE))
    {
        if (irp_ == nullptr)
            KernelFatal("no pool for a Plug and Play request");
        // As if sent to the device: its location is the current one.
        --irp_->CurrentLocation;
        PIO_STACK_LOCATION location = --irp_->Tail.Overlay.CurrentStackLocation;
        location->MajorFunction = major;
        location->MinorFunction = minor;
        location->DeviceObject = device->FunctionalDeviceObject;
        // A Plug and Play request carries STATUS_NOT_SUPPORTED until some driver handles it.
        irp_->IoStatus.Status = STATUS_NOT_SUPPORTED;
    }
    // The IRP is freed when the Request leaves scope, whatever the entry did with it; copying is
    // deleted so no two owners free it.
    ~Request() { IoFreeIrp(irp_); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    PIRP get() const { return irp_; }

private:
    PIRP irp_;
};

// Runs `body` at `irql` on the calling thread.
template <class Body>
void AtIrql(KIRQL irql, Body body)
{
    // KeRaiseIrql cannot lower the level, so `irql` must be at or above the caller's; the previous
    // level is restored after `body` returns.
    KIRQL previous;
    KeRaiseIrql(irql, &previous);
    body();
    KeLowerIrql(previous);
}

DRIVER_OBJECT& BusDriver()
{
    // One bus driver object, made on first use and never freed, owns every physical device object
    // that CreatePhysicalDevice makes.
    static auto* driver = new DRIVER_OBJECT{};
    return *driver;
}

} // namespace

// The driver object gets its header, its extension linked both ways and its init routine before
// the entry point runs. servicePath_ points into serviceKey_'s buffer, which is filled first in
// the initializer list. The entry's status is kept in entryStatus_, not checked here.
DriverHost::DriverHost(PDRIVER_INITIALIZE entry, std::u16string serviceKey) : serviceKey_(std::move(serviceKey))
{
    driver_.Type = 4;
    driver_.Size = sizeof(DRIVER_OBJECT);
    driver_.DriverExtension = &extension_;
    extension_.DriverObject = &driver_;
    driver_.DriverInit = entry;
    RtlInitUnicodeString(&servicePath_, serviceKey_.c_str());
    entryStatus_ = entry(&driver_, &servicePath_);
}

DriverHost::~DriverHost()
{
    // Remove erases the device from devices_, so the loop ends; taking from the back removes the
    // newest device first.
    while (!devices_.empty())
        Remove(devices_.back());
    // Unload is guarded by unloaded_, so an earlier explicit Unload makes this call do nothing.
    Unload();
    ks::ForgetDriver(&driver_);
}

// The driver's AddDevice is expected to attach its functional object above the physical one. The
// object found at the top of the stack by following AttachedDevice is taken as that object. On
// failure, null comes back, and the status still goes out through `status` when it is given.
PKSDEVICE DriverHost::AddDevice(PDEVICE_OBJECT physicalDevice, NTSTATUS* status)
{
    if (extension_.AddDevice == nullptr)
        KernelFatal("the driver installed no AddDevice routine");
    const NTSTATUS result = extension_.AddDevice(&driver_, physicalDevice);
    if (status != nullptr)
        *status = result;
    if (!NT_SUCCESS(result))
        return nullptr;
    PDEVICE_OBJECT fdo = physicalDevice;
    while (fdo->AttachedDevice != nullptr)
        fdo = fdo->AttachedDevice;
    PKSDEVICE device = KsGetDeviceForDeviceObject(fdo);
    devices_.push_back(device);
    return device;
}

NTSTATUS DriverHost::Start(PKSDEVICE device)
{
    // Start runs with null raw and translated resource lists. Only a successful Start marks the
    // device started and at D0 and re-enables the descriptor factories' interfaces; PostStart runs
    // last, and its status becomes the result.
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    Request request(device, IRP_MJ_PNP, IRP_MN_START_DEVICE);
    NTSTATUS status = STATUS_SUCCESS;
    if (dispatch != nullptr && dispatch->Start != nullptr)
        status = dispatch->Start(device, request.get(), nullptr, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    device->Started = TRUE;
    device->DevicePowerState = PowerDeviceD0;
    // The class enables the interfaces of the device descriptor's factories
    // at every start (and so gives them back their create items, which the
    // driver may have freed at the stop); the driver enables its own.
    for (ks::FactoryNode* factory : ks::DeviceOf(device)->factories)
        if (factory->fromDeviceDescriptor)
            KsFilterFactorySetDeviceClassesState(&factory->factory, TRUE);
    if (dispatch != nullptr && dispatch->PostStart != nullptr)
        status = dispatch->PostStart(device);
    return status;
}

NTSTATUS DriverHost::QueryStop(PKSDEVICE device)
{
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    Request request(device, IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE);
    // Without a QueryStop entry the query succeeds.
    return dispatch != nullptr && dispatch->QueryStop != nullptr ? dispatch->QueryStop(device, request.get())
                                                                 : STATUS_SUCCESS;
}

void DriverHost::CancelStop(PKSDEVICE device)
{
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    Request request(device, IRP_MJ_PNP, IRP_MN_CANCEL_STOP_DEVICE);
    if (dispatch != nullptr && dispatch->CancelStop != nullptr)
        dispatch->CancelStop(device, request.get());
}

void DriverHost::Stop(PKSDEVICE device)
{
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    Request request(device, IRP_MJ_PNP, IRP_MN_STOP_DEVICE);
    if (dispatch != nullptr && dispatch->Stop != nullptr)
        dispatch->Stop(device, request.get());
    // Started is cleared whether or not the driver had a Stop entry, so Remove will not stop the
    // device twice.
    device->Started = FALSE;
}

NTSTATUS DriverHost::QueryRemove(PKSDEVICE device)
{
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    Request request(device, IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE);
    return dispatch != nullptr && dispatch->QueryRemove != nullptr ? dispatch->QueryRemove(device, request.get())
                                                                   : STATUS_SUCCESS;
}

void DriverHost::CancelRemove(PKSDEVICE device)
{
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    Request request(device, IRP_MJ_PNP, IRP_MN_CANCEL_REMOVE_DEVICE);
    if (dispatch != nullptr && dispatch->CancelRemove != nullptr)
        dispatch->CancelRemove(device, request.get());
}

void DriverHost::Remove(PKSDEVICE device)
{
    // A started device is stopped first, so the driver always sees Stop before Remove.
    if (device->Started)
        Stop(device);
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    {
        // The block frees this IRP before the device objects it points at are deleted.
        Request request(device, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
        if (dispatch != nullptr && dispatch->Remove != nullptr)
            dispatch->Remove(device, request.get());
    }
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
    // Both objects are read before DeleteDevice frees the node that holds the KSDEVICE. Then the
    // functional object is detached from the one below it and deleted.
    PDEVICE_OBJECT fdo = device->FunctionalDeviceObject;
    PDEVICE_OBJECT lower = device->NextDeviceObject;
    ks::DeleteDevice(ks::DeviceOf(device));
    IoDetachDevice(lower);
    IoDeleteDevice(fdo);
}

void DriverHost::SurpriseRemove(PKSDEVICE device, KIRQL irql)
{
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    // The IRP is built and the entry runs at `irql`. Started and devices_ are left alone, so
    // Remove must still follow.
    AtIrql(irql, [&] {
        Request request(device, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL);
        if (dispatch != nullptr && dispatch->SurpriseRemoval != nullptr)
            dispatch->SurpriseRemoval(device, request.get());
    });
}

NTSTATUS DriverHost::QueryCapabilities(PKSDEVICE device, DEVICE_CAPABILITIES& capabilities)
{
    // The structure is zeroed and given its size and version before the call. Its address goes
    // into the stack location as well as the argument, so the driver can fill it through either;
    // with no entry, the zeroed structure comes back with success.
    capabilities = {};
    capabilities.Size = sizeof(DEVICE_CAPABILITIES);
    capabilities.Version = 1;
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    Request request(device, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES);
    IoGetCurrentIrpStackLocation(request.get())->Parameters.DeviceCapabilities.Capabilities = &capabilities;
    return dispatch != nullptr && dispatch->QueryCapabilities != nullptr
               ? dispatch->QueryCapabilities(device, request.get(), &capabilities)
               : STATUS_SUCCESS;
}

NTSTATUS DriverHost::QueryPower(PKSDEVICE device, DEVICE_POWER_STATE to)
{
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    Request request(device, IRP_MJ_POWER, IRP_MN_QUERY_POWER);
    // Only the device transition is real: the system state is working on both sides, and no power
    // action is given. Nothing changes when the driver agrees; SetPower must follow.
    return dispatch != nullptr && dispatch->QueryPower != nullptr
               ? dispatch->QueryPower(device, request.get(), to, device->DevicePowerState, PowerSystemWorking,
                                      PowerSystemWorking, PowerActionNone)
               : STATUS_SUCCESS;
}

void DriverHost::SetPower(PKSDEVICE device, DEVICE_POWER_STATE to, KIRQL irql)
{
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    // `from` is read first, so the entry sees the state before the change; the new state is
    // recorded whatever the entry did.
    const DEVICE_POWER_STATE from = device->DevicePowerState;
    AtIrql(irql, [&] {
        Request request(device, IRP_MJ_POWER, IRP_MN_SET_POWER);
        if (dispatch != nullptr && dispatch->SetPower != nullptr)
            dispatch->SetPower(device, request.get(), to, from);
    });
    device->DevicePowerState = to;
}

void DriverHost::Unload()
{
    // The driver's unload routine runs at most once, however many times Unload is called.
    if (unloaded_)
        return;
    unloaded_ = true;
    if (driver_.DriverUnload != nullptr)
        driver_.DriverUnload(&driver_);
}

int DriverHost::ClassUnloadCalls() const
{
    // The class keeps the count per driver object; the cast only fits the lookup's non-const
    // parameter.
    return ks::ClassUnloadCount(const_cast<PDRIVER_OBJECT>(&driver_));
}

PDEVICE_OBJECT CreatePhysicalDevice()
{
    PDEVICE_OBJECT device = nullptr;
    // The object has no extension and no name. Failure goes to KernelFatal, so the result is never
    // null.
    if (!NT_SUCCESS(IoCreateDevice(&BusDriver(), 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &device)))
        KernelFatal("no pool for a physical device object");
    // Clearing DO_DEVICE_INITIALIZING marks the object ready, so a driver's AddDevice may attach
    // above it.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return device;
}

void DeletePhysicalDevice(PDEVICE_OBJECT device)
{
    IoDeleteDevice(device);
}

PKSFILTERFACTORY AddFilterFactory(PKSDEVICE device, PVOID context)
{
    // The factory has no filter descriptor, so it is not from the device descriptor, and Start
    // leaves its interfaces alone.
    return &ks::NewFactory(ks::DeviceOf(device), nullptr, context)->factory;
}

PKSFILTER OpenFilter(PKSFILTERFACTORY factory, PVOID context)
{
    return &ks::NewFilter(ks::FactoryOf(factory), context)->filter;
}

void CloseFilter(PKSFILTER filter)
{
    ks::FilterNode* node = ks::FilterOf(filter);
    // The node is unlinked from its factory's list before DeleteFilter frees it, since its address
    // is what the erase matches.
    auto& siblings = node->owner->filters;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    ks::DeleteFilter(node);
}

bool DeviceClassesEnabled(PKSFILTERFACTORY factory)
{
    return ks::FactoryOf(factory)->classesEnabled;
}

bool HasCreateItem(PKSFILTERFACTORY factory)
{
    ks::FactoryNode* node = ks::FactoryOf(factory);
    // The device's createItems set is searched for the factory's own address.
    return node->owner->createItems.count(factory) != 0;
}

} // namespace velmora::kernel

#include "usbdevice/BusPort.h"

#include "KernelTestControl.h"
#include "usbbusif.h"
#include "usbioctl.h"

#include <cstring>

namespace velmora::usbdevice {

namespace {

struct PortExtension {
    SimulatedDevice* device;
};

SimulatedDevice& DeviceOf(PDEVICE_OBJECT physicalDevice)
{
    return *static_cast<PortExtension*>(physicalDevice->DeviceExtension)->device;
}

// While the bus driver holds an IRP, the first driver-context word holds the
// URB (or argument) it carries.
//
// The transfer is taken out of the device before the cancel spin lock is let
// go: from then on the device may complete the IRP and its driver reuse it,
// and a later search by URB would find (and cancel) the resubmission. The
// cancelled transfer's completion is delivered after the lock is let go.
void OnCancel(PDEVICE_OBJECT physicalDevice, PIRP irp)
{
    auto* urb = static_cast<PURB>(irp->Tail.Overlay.DriverContext[0]);
    DeviceOf(physicalDevice).CancelUrb(urb, [irp] { IoReleaseCancelSpinLock(irp->CancelIrql); });
}

// Clears the cancel routine of an IRP about to be completed. When IoCancelIrp
// has taken the routine first, it still reads the IRP under the cancel spin
// lock until OnCancel lets the lock go: the IRP is completed only after that.
void EndCancellable(PIRP irp)
{
    if (IoSetCancelRoutine(irp, nullptr) != nullptr)
        return;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    IoReleaseCancelSpinLock(irql);
}

NTSTATUS DispatchInternalDeviceControl(PDEVICE_OBJECT physicalDevice, PIRP irp)
{
    PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = location->Parameters.DeviceIoControl.IoControlCode;
    PVOID argument = location->Parameters.Others.Argument1;
    irp->Tail.Overlay.DriverContext[0] = argument;
    IoMarkIrpPending(irp);
    const bool cancellable = code == IOCTL_INTERNAL_USB_SUBMIT_URB;
    if (cancellable)
        IoSetCancelRoutine(irp, OnCancel);
    DeviceOf(physicalDevice).InternalDeviceControl(code, argument, [irp, cancellable](PURB, NTSTATUS status) {
        if (cancellable)
            EndCancellable(irp);
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT_BOOST);
    });
    return STATUS_PENDING;
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT physicalDevice, PIRP irp)
{
    PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = irp->IoStatus.Status;
    if (location->MinorFunction == IRP_MN_QUERY_INTERFACE &&
        location->Parameters.QueryInterface.InterfaceType != nullptr &&
        *location->Parameters.QueryInterface.InterfaceType == USB_BUS_INTERFACE_USBDI_GUID) {
        status = DeviceOf(physicalDevice)
                     .QueryBusInterface(location->Parameters.QueryInterface.Interface,
                                        location->Parameters.QueryInterface.Size,
                                        location->Parameters.QueryInterface.Version);
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT_BOOST);
    return status;
}

DRIVER_OBJECT& HubDriver()
{
    static DRIVER_OBJECT* driver = [] {
        auto* made = new DRIVER_OBJECT{};
        made->Type = 4;
        made->Size = sizeof(DRIVER_OBJECT);
        made->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
        made->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
        return made;
    }();
    return *driver;
}

} // namespace

PDEVICE_OBJECT CreateUsbPhysicalDevice(SimulatedDevice& device)
{
    PDEVICE_OBJECT physicalDevice = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(&HubDriver(), sizeof(PortExtension), nullptr, FILE_DEVICE_USB, 0, FALSE,
                                   &physicalDevice)))
        return nullptr;
    static_cast<PortExtension*>(physicalDevice->DeviceExtension)->device = &device;
    physicalDevice->Flags &= ~DO_DEVICE_INITIALIZING;
    const std::u16string ids = device.HardwareIds();
    velmora::kernel::SetDeviceProperty(physicalDevice, DevicePropertyHardwareID, ids.data(),
                                       ids.size() * sizeof(char16_t));
    return physicalDevice;
}

void DeleteUsbPhysicalDevice(PDEVICE_OBJECT physicalDevice)
{
    if (physicalDevice != nullptr)
        IoDeleteDevice(physicalDevice);
}

SimulatedDevice* DeviceOfPhysicalDevice(PDEVICE_OBJECT physicalDevice)
{
    return physicalDevice != nullptr && physicalDevice->DriverObject == &HubDriver() ? &DeviceOf(physicalDevice)
                                                                                     : nullptr;
}

} // namespace velmora::usbdevice

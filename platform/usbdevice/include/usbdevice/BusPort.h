// The simulated device as the USB hub driver presents it: a physical device
// object on the emulated bus, so that a function driver (and DriverHost) can
// sit on top of it and reach the device with IRPs as it would on Windows.
//
// - IRP_MJ_INTERNAL_DEVICE_CONTROL goes to SimulatedDevice::InternalDeviceControl
//   with the stack location's Argument1; the IRP completes when the device
//   answers, on the thread and at the IRQL of that answer. Every request is
//   answered with STATUS_PENDING and the IRP marked pending.
// - A pending request can be cancelled (IoCancelIrp): its cancel routine asks
//   the device to cancel the URB.
// - IRP_MJ_PNP / IRP_MN_QUERY_INTERFACE for USB_BUS_INTERFACE_USBDI_GUID
//   fills the bus interface; other Plug and Play requests complete untouched.
// - IoGetDeviceProperty(DevicePropertyHardwareID) reports the device's
//   hardware ids.
#pragma once

#include "usbdevice/SimulatedDevice.h"
#include "usbdevice/UsbDeviceExport.h"

#include "wdm.h"

namespace velmora::usbdevice {

// The device must outlive the object; delete the object before the device.
VELMORA_USBDEVICE_API PDEVICE_OBJECT CreateUsbPhysicalDevice(SimulatedDevice& device);
VELMORA_USBDEVICE_API void DeleteUsbPhysicalDevice(PDEVICE_OBJECT physicalDevice);
// The simulated device behind a physical device object of CreateUsbPhysicalDevice.
VELMORA_USBDEVICE_API SimulatedDevice* DeviceOfPhysicalDevice(PDEVICE_OBJECT physicalDevice);

} // namespace velmora::usbdevice

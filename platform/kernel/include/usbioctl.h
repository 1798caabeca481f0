// Internal device-control codes a client driver sends to the USB hub's
// physical device object, and the structures they carry.
#pragma once

#include "WinTypes.h"

constexpr ULONG FILE_DEVICE_USB = 0x00000022;

constexpr ULONG USB_CTL_CODE(ULONG function)
{
    // Device type, any access, function, METHOD_NEITHER.
    return (FILE_DEVICE_USB << 16) | (function << 2) | 3;
}

// Argument1: the URB.
constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = USB_CTL_CODE(0);
constexpr ULONG IOCTL_INTERNAL_USB_RESET_PORT = USB_CTL_CODE(1);
// Argument1: a ULONG that receives USBD_PORT_ENABLED | USBD_PORT_CONNECTED.
constexpr ULONG IOCTL_INTERNAL_USB_GET_PORT_STATUS = USB_CTL_CODE(4);
// No arguments: the hub power-cycles the port and the device enumerates anew.
constexpr ULONG IOCTL_INTERNAL_USB_CYCLE_PORT = USB_CTL_CODE(7);
// Argument1: a USB_TOPOLOGY_ADDRESS the hub fills.
constexpr ULONG IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS = USB_CTL_CODE(15);

constexpr ULONG USBD_PORT_ENABLED = 0x00000001;
constexpr ULONG USBD_PORT_CONNECTED = 0x00000002;

// Where the device sits: the host controller's PCI location, the root hub
// port, and the port on each of up to five hubs below it (0 past the last).
struct USB_TOPOLOGY_ADDRESS {
    ULONG PciBusNumber;
    ULONG PciDeviceNumber;
    ULONG PciFunctionNumber;
    ULONG Reserved;
    USHORT RootHubPortNumber;
    USHORT HubPortNumber[5];
    USHORT Reserved2;
};
using PUSB_TOPOLOGY_ADDRESS = USB_TOPOLOGY_ADDRESS*;

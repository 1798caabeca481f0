// USB request blocks (URBs): what a client driver hands the USB bus driver
// with IOCTL_INTERNAL_USB_SUBMIT_URB, and the USBD status codes the bus driver
// completes them with. Structures have their natural layout for the build's
// pointer size; lengths are taken with sizeof and the size helpers of
// usbdlib.h, never written as numbers.
#pragma once

#include "WinTypes.h"
#include "ntstatus.h"
#include "usbspec.h"

#include <cstddef>

// --- USBD status -------------------------------------------------------------
// Bits 30-31: 00 success, 01 pending, 10 error (the endpoint stays usable),
// 11 error that halted the endpoint.
using USBD_STATUS = LONG;

constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0x00000000;
constexpr USBD_STATUS USBD_STATUS_PENDING = 0x40000000;
constexpr USBD_STATUS USBD_STATUS_CRC = static_cast<USBD_STATUS>(0xC0000001u);
constexpr USBD_STATUS USBD_STATUS_STALL_PID = static_cast<USBD_STATUS>(0xC0000004u);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = static_cast<USBD_STATUS>(0xC0000005u);
constexpr USBD_STATUS USBD_STATUS_ENDPOINT_HALTED = static_cast<USBD_STATUS>(0xC0000030u);
constexpr USBD_STATUS USBD_STATUS_NO_MEMORY = static_cast<USBD_STATUS>(0x80000100u);
constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = static_cast<USBD_STATUS>(0x80000200u);
constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = static_cast<USBD_STATUS>(0x80000300u);
constexpr USBD_STATUS USBD_STATUS_ERROR_BUSY = static_cast<USBD_STATUS>(0x80000400u);
constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = static_cast<USBD_STATUS>(0x80000600u);
constexpr USBD_STATUS USBD_STATUS_BAD_START_FRAME = static_cast<USBD_STATUS>(0xC0000A00u);
constexpr USBD_STATUS USBD_STATUS_ISOCH_REQUEST_FAILED = static_cast<USBD_STATUS>(0xC0000B00u);
constexpr USBD_STATUS USBD_STATUS_NOT_SUPPORTED = static_cast<USBD_STATUS>(0xC0000E00u);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = static_cast<USBD_STATUS>(0xC0007000u);
constexpr USBD_STATUS USBD_STATUS_CANCELED = static_cast<USBD_STATUS>(0xC0010000u);
constexpr USBD_STATUS USBD_STATUS_ISO_NOT_ACCESSED_BY_HW = static_cast<USBD_STATUS>(0xC0020000u);

constexpr bool USBD_SUCCESS(USBD_STATUS status) { return status >= 0; }
constexpr bool USBD_PENDING(USBD_STATUS status) { return (static_cast<ULONG>(status) >> 30) == 1; }
constexpr bool USBD_ERROR(USBD_STATUS status) { return status < 0; }
constexpr bool USBD_HALTED(USBD_STATUS status) { return (static_cast<ULONG>(status) >> 30) == 3; }

// --- URB function codes ------------------------------------------------------
constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
constexpr USHORT URB_FUNCTION_SELECT_INTERFACE = 0x0001;
constexpr USHORT URB_FUNCTION_ABORT_PIPE = 0x0002;
constexpr USHORT URB_FUNCTION_GET_CURRENT_FRAME_NUMBER = 0x0007;
constexpr USHORT URB_FUNCTION_CONTROL_TRANSFER = 0x0008;
constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
constexpr USHORT URB_FUNCTION_ISOCH_TRANSFER = 0x000A;
constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
constexpr USHORT URB_FUNCTION_VENDOR_DEVICE = 0x0017;
constexpr USHORT URB_FUNCTION_VENDOR_INTERFACE = 0x0018;
constexpr USHORT URB_FUNCTION_VENDOR_ENDPOINT = 0x0019;
constexpr USHORT URB_FUNCTION_CLASS_DEVICE = 0x001A;
constexpr USHORT URB_FUNCTION_CLASS_INTERFACE = 0x001B;
constexpr USHORT URB_FUNCTION_CLASS_ENDPOINT = 0x001C;
constexpr USHORT URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL = 0x001E;
constexpr USHORT URB_FUNCTION_GET_CONFIGURATION = 0x0026;
constexpr USHORT URB_FUNCTION_GET_INTERFACE = 0x0027;
constexpr USHORT URB_FUNCTION_SYNC_RESET_PIPE = 0x0030;
constexpr USHORT URB_FUNCTION_SYNC_CLEAR_STALL = 0x0031;

// --- Transfer flags ----------------------------------------------------------
constexpr ULONG USBD_TRANSFER_DIRECTION_OUT = 0x0;
constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 0x1;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 0x2;
constexpr ULONG USBD_START_ISO_TRANSFER_ASAP = 0x4;
constexpr ULONG USBD_DEFAULT_PIPE_TRANSFER = 0x8;

// MaximumTransferSize a client leaves to the bus driver.
constexpr ULONG USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE = 0xFFFFFFFF;

// --- Pipes and interfaces ----------------------------------------------------
using USBD_PIPE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;

enum USBD_PIPE_TYPE : LONG {
    UsbdPipeTypeControl = 0,
    UsbdPipeTypeIsochronous = 1,
    UsbdPipeTypeBulk = 2,
    UsbdPipeTypeInterrupt = 3,
};

struct USBD_PIPE_INFORMATION {
    // Filled by the bus driver.
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    // Set by the client before the select request.
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};
using PUSBD_PIPE_INFORMATION = USBD_PIPE_INFORMATION*;

// Variable length: NumberOfPipes entries follow in Pipes; Length counts the
// whole entry (see GET_USBD_INTERFACE_SIZE).
struct USBD_INTERFACE_INFORMATION {
    USHORT Length;
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    // Filled by the bus driver.
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
};
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;

struct USBD_ISO_PACKET_DESCRIPTOR {
    ULONG Offset; // set by the client: where the packet lies in TransferBuffer
    ULONG Length; // IN: set by the bus driver to the bytes received
    USBD_STATUS Status;
};
using PUSBD_ISO_PACKET_DESCRIPTOR = USBD_ISO_PACKET_DESCRIPTOR*;

struct USBD_VERSION_INFORMATION {
    ULONG USBDI_Version;
    ULONG Supported_USB_Version;
};
using PUSBD_VERSION_INFORMATION = USBD_VERSION_INFORMATION*;

// --- URBs ----------------------------------------------------------------------
struct _URB;
struct _MDL;

struct _URB_HEADER {
    USHORT Length;      // bytes of the whole request, set by the client
    USHORT Function;    // URB_FUNCTION_*
    USBD_STATUS Status; // set by the bus driver
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

// The host controller's private area inside a transfer request.
struct _URB_HCD_AREA {
    PVOID Reserved8[8];
};

struct _URB_SELECT_CONFIGURATION {
    _URB_HEADER Hdr;
    // Null un-configures the device; the request then ends here.
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    // One entry per interface of the configuration, each Interface.Length long.
    USBD_INTERFACE_INFORMATION Interface;
};

struct _URB_SELECT_INTERFACE {
    _URB_HEADER Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};

struct _URB_PIPE_REQUEST {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};

struct _URB_GET_CURRENT_FRAME_NUMBER {
    _URB_HEADER Hdr;
    ULONG FrameNumber;
};

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength; // in: the buffer's size; out: the bytes received
    PVOID TransferBuffer;
    _MDL* TransferBufferMDL;
    _URB* UrbLink;
    _URB_HCD_AREA hca;
    USHORT Reserved1;
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved2;
};

// Class and vendor requests to the device, an interface or an endpoint. The
// bus driver builds the setup packet: bmRequestType from the function and the
// direction flag, wIndex as given (the interface number or endpoint address).
struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    _MDL* TransferBufferMDL;
    _URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength; // in: the buffer's size; out: the bytes moved
    PVOID TransferBuffer;
    _MDL* TransferBufferMDL;
    _URB* UrbLink;
    _URB_HCD_AREA hca;
};

// Variable length: NumberOfPackets entries in IsoPacket (GET_ISO_URB_SIZE).
struct _URB_ISOCH_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    _MDL* TransferBufferMDL;
    _URB* UrbLink;
    _URB_HCD_AREA hca;
    // The 1 ms frame of the first packet; ignored with USBD_START_ISO_TRANSFER_ASAP,
    // when the bus driver writes the frame it chose.
    ULONG StartFrame;
    ULONG NumberOfPackets;
    ULONG ErrorCount; // set by the bus driver: packets that failed
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

struct _URB {
    union {
        _URB_HEADER UrbHeader;
        _URB_SELECT_INTERFACE UrbSelectInterface;
        _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
        _URB_PIPE_REQUEST UrbPipeRequest;
        _URB_GET_CURRENT_FRAME_NUMBER UrbGetCurrentFrameNumber;
        _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
        _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
        _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
        _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
    };
};
using URB = _URB;
using PURB = _URB*;

// Sizes that depend on the number of pipes or packets. They count the
// variable tail exactly, so a request with n entries has room for n.
constexpr ULONG GET_USBD_INTERFACE_SIZE(ULONG numEndpoints)
{
    return static_cast<ULONG>(sizeof(USBD_INTERFACE_INFORMATION) - sizeof(USBD_PIPE_INFORMATION)
                              + numEndpoints * sizeof(USBD_PIPE_INFORMATION));
}

constexpr ULONG GET_SELECT_INTERFACE_REQUEST_SIZE(ULONG numPipes)
{
    return static_cast<ULONG>(sizeof(_URB_SELECT_INTERFACE) - sizeof(USBD_PIPE_INFORMATION)
                              + numPipes * sizeof(USBD_PIPE_INFORMATION));
}

// The un-configure request: the header and the two pointers, no interface.
constexpr ULONG GET_UNCONFIGURE_REQUEST_SIZE()
{
    return static_cast<ULONG>(offsetof(_URB_SELECT_CONFIGURATION, Interface));
}

// Room for numPackets packets and one spare entry, as iso requests have
// always been sized.
constexpr ULONG GET_ISO_URB_SIZE(ULONG numPackets)
{
    return static_cast<ULONG>(sizeof(_URB_ISOCH_TRANSFER) + numPackets * sizeof(USBD_ISO_PACKET_DESCRIPTOR));
}

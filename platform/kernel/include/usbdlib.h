// The USBD library a client driver links: descriptor parsing, the select-
// configuration request, and helpers that fill URBs.
#pragma once

#include "KernelExport.h"
#include "usbdi.h"

#include <cstring>

// One interface of a select-configuration request. The list ends with an
// entry whose InterfaceDescriptor is null. USBD_CreateConfigurationRequestEx
// points each Interface into the request it builds.
struct USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface;
};
using PUSBD_INTERFACE_LIST_ENTRY = USBD_INTERFACE_LIST_ENTRY*;

// The pool tag of requests the library allocates ("USBD" in memory).
constexpr ULONG USBD_POOL_TAG = 0x44425355;

// Finds the first interface descriptor at or after StartPosition, inside the
// configuration's wTotalLength bytes, that matches every criterion not -1.
// The walk ends at a descriptor with bLength below 2 or one that runs past the
// total length, and an interface descriptor shorter than its 9 bytes is not
// taken: both are what a broken or hostile device sends. Null when none.
NTKERNELAPI PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition, LONG InterfaceNumber,
    LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass, LONG InterfaceProtocol);

// Finds the first descriptor of DescriptorType at or after StartPosition
// within TotalLength bytes of DescriptorBuffer, with the same walk rules.
NTKERNELAPI PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength,
                                                         PVOID StartPosition, LONG DescriptorType);

// Builds a select-configuration URB for the listed interfaces, from non-paged
// pool (the caller frees it with ExFreePool): every interface entry with room
// for its endpoints' pipes, each pipe's MaximumTransferSize at the default.
// Null when the pool is exhausted or the list is empty.
NTKERNELAPI PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                                   PUSBD_INTERFACE_LIST_ENTRY InterfaceList);

// --- Request builders ----------------------------------------------------------

inline void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR descriptorType, UCHAR index,
                                         USHORT languageId, PVOID transferBuffer, ULONG transferBufferLength)
{
    std::memset(urb, 0, length);
    _URB_CONTROL_DESCRIPTOR_REQUEST& request = urb->UrbControlDescriptorRequest;
    request.Hdr.Length = length;
    request.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    request.DescriptorType = descriptorType;
    request.Index = index;
    request.LanguageId = languageId;
    request.TransferBuffer = transferBuffer;
    request.TransferBufferLength = transferBufferLength;
}

// Function: URB_FUNCTION_CLASS_* or URB_FUNCTION_VENDOR_*.
inline void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG transferFlags,
                                  UCHAR reservedBits, UCHAR request, USHORT value, USHORT index,
                                  PVOID transferBuffer, ULONG transferBufferLength)
{
    std::memset(urb, 0, length);
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST& vendor = urb->UrbControlVendorClassRequest;
    vendor.Hdr.Length = length;
    vendor.Hdr.Function = function;
    vendor.TransferFlags = transferFlags;
    vendor.RequestTypeReservedBits = reservedBits;
    vendor.Request = request;
    vendor.Value = value;
    vendor.Index = index;
    vendor.TransferBuffer = transferBuffer;
    vendor.TransferBufferLength = transferBufferLength;
}

// The caller sets Interface.Pipes[i].MaximumTransferSize afterwards if it wants.
inline void UsbBuildSelectInterfaceRequest(PURB urb, USHORT length, USBD_CONFIGURATION_HANDLE configurationHandle,
                                           UCHAR interfaceNumber, UCHAR alternateSetting)
{
    std::memset(urb, 0, length);
    _URB_SELECT_INTERFACE& select = urb->UrbSelectInterface;
    select.Hdr.Length = length;
    select.Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
    select.ConfigurationHandle = configurationHandle;
    select.Interface.Length = static_cast<USHORT>(length - offsetof(_URB_SELECT_INTERFACE, Interface));
    select.Interface.InterfaceNumber = interfaceNumber;
    select.Interface.AlternateSetting = alternateSetting;
}

inline void UsbBuildSelectConfigurationRequest(PURB urb, USHORT length,
                                               PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor)
{
    urb->UrbHeader.Length = length;
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = configurationDescriptor;
}

inline void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipeHandle,
                                                   PVOID transferBuffer, ULONG transferBufferLength,
                                                   ULONG transferFlags)
{
    std::memset(urb, 0, length);
    _URB_BULK_OR_INTERRUPT_TRANSFER& transfer = urb->UrbBulkOrInterruptTransfer;
    transfer.Hdr.Length = length;
    transfer.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    transfer.PipeHandle = pipeHandle;
    transfer.TransferBuffer = transferBuffer;
    transfer.TransferBufferLength = transferBufferLength;
    transfer.TransferFlags = transferFlags;
}

// Function: URB_FUNCTION_ABORT_PIPE or URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL.
inline void UsbBuildPipeRequest(PURB urb, USHORT function, USBD_PIPE_HANDLE pipeHandle)
{
    std::memset(urb, 0, sizeof(_URB_PIPE_REQUEST));
    urb->UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    urb->UrbPipeRequest.Hdr.Function = function;
    urb->UrbPipeRequest.PipeHandle = pipeHandle;
}

inline void UsbBuildGetCurrentFrameNumberRequest(PURB urb)
{
    std::memset(urb, 0, sizeof(_URB_GET_CURRENT_FRAME_NUMBER));
    urb->UrbGetCurrentFrameNumber.Hdr.Length = sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
    urb->UrbGetCurrentFrameNumber.Hdr.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
}

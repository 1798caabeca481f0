// The USBD library: descriptor walks and the select-configuration request.
// Descriptor bytes come from the device, so every length is checked before a
// byte behind it is read.
#include "usbdlib.h"

#include "kernel/Pool.h"

#include <cstddef>
#include <cstring>

namespace {

const UCHAR* Bytes(const void* p) { return static_cast<const UCHAR*>(p); }

// The next whole descriptor at or after `at` within [begin, end), or null
// when the walk must end: no room for a header, bLength below 2 (0 would
// never move), or a descriptor running past the end.
const USB_COMMON_DESCRIPTOR* WholeDescriptorAt(const UCHAR* at, const UCHAR* end)
{
    if (at >= end || end - at < static_cast<std::ptrdiff_t>(sizeof(USB_COMMON_DESCRIPTOR)))
        return nullptr;
    const auto* common = reinterpret_cast<const USB_COMMON_DESCRIPTOR*>(at);
    if (common->bLength < sizeof(USB_COMMON_DESCRIPTOR) || common->bLength > end - at)
        return nullptr;
    return common;
}

// The walk's bounds: from StartPosition to the end of the descriptor block,
// or empty when the start lies outside it.
bool WalkBounds(const void* buffer, ULONG totalLength, const void* start, const UCHAR*& at, const UCHAR*& end)
{
    const UCHAR* begin = Bytes(buffer);
    end = begin + totalLength;
    at = start != nullptr ? Bytes(start) : begin;
    return at >= begin && at < end;
}

bool Matches(LONG wanted, UCHAR actual) { return wanted == -1 || wanted == actual; }

} // namespace

PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength, PVOID StartPosition,
                                             LONG DescriptorType)
{
    if (DescriptorBuffer == nullptr)
        return nullptr;
    const UCHAR* at = nullptr;
    const UCHAR* end = nullptr;
    if (!WalkBounds(DescriptorBuffer, TotalLength, StartPosition, at, end))
        return nullptr;
    while (const USB_COMMON_DESCRIPTOR* descriptor = WholeDescriptorAt(at, end)) {
        if (descriptor->bDescriptorType == DescriptorType)
            return const_cast<PUSB_COMMON_DESCRIPTOR>(descriptor);
        at += descriptor->bLength;
    }
    return nullptr;
}

PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                                              PVOID StartPosition, LONG InterfaceNumber,
                                                              LONG AlternateSetting, LONG InterfaceClass,
                                                              LONG InterfaceSubClass, LONG InterfaceProtocol)
{
    if (ConfigurationDescriptor == nullptr)
        return nullptr;
    const UCHAR* at = nullptr;
    const UCHAR* end = nullptr;
    if (!WalkBounds(ConfigurationDescriptor, ConfigurationDescriptor->wTotalLength, StartPosition, at, end))
        return nullptr;
    while (const USB_COMMON_DESCRIPTOR* descriptor = WholeDescriptorAt(at, end)) {
        if (descriptor->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE
            && descriptor->bLength >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            const auto* interface = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(descriptor);
            if (Matches(InterfaceNumber, interface->bInterfaceNumber)
                && Matches(AlternateSetting, interface->bAlternateSetting)
                && Matches(InterfaceClass, interface->bInterfaceClass)
                && Matches(InterfaceSubClass, interface->bInterfaceSubClass)
                && Matches(InterfaceProtocol, interface->bInterfaceProtocol))
                return const_cast<PUSB_INTERFACE_DESCRIPTOR>(interface);
        }
        at += descriptor->bLength;
    }
    return nullptr;
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList)
{
    if (ConfigurationDescriptor == nullptr || InterfaceList == nullptr
        || InterfaceList[0].InterfaceDescriptor == nullptr)
        return nullptr;

    SIZE_T size = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    for (PUSBD_INTERFACE_LIST_ENTRY entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry)
        size += GET_USBD_INTERFACE_SIZE(entry->InterfaceDescriptor->bNumEndpoints);
    // The length field is 16 bits; a list that cannot be described is refused.
    if (size > 0xFFFF)
        return nullptr;
    // Never smaller than the fixed request, so every member can be addressed.
    const SIZE_T allocation = size < sizeof(_URB_SELECT_CONFIGURATION) ? sizeof(_URB_SELECT_CONFIGURATION) : size;
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, allocation, USBD_POOL_TAG));
    if (urb == nullptr)
        return nullptr;
    std::memset(urb, 0, allocation);

    _URB_SELECT_CONFIGURATION& select = urb->UrbSelectConfiguration;
    select.Hdr.Length = static_cast<USHORT>(size);
    select.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    select.ConfigurationDescriptor = ConfigurationDescriptor;

    UCHAR* next = reinterpret_cast<UCHAR*>(&select.Interface);
    for (PUSBD_INTERFACE_LIST_ENTRY entry = InterfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
        const USB_INTERFACE_DESCRIPTOR& descriptor = *entry->InterfaceDescriptor;
        auto* information = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(next);
        const ULONG length = GET_USBD_INTERFACE_SIZE(descriptor.bNumEndpoints);
        information->Length = static_cast<USHORT>(length);
        information->InterfaceNumber = descriptor.bInterfaceNumber;
        information->AlternateSetting = descriptor.bAlternateSetting;
        information->NumberOfPipes = descriptor.bNumEndpoints;
        for (ULONG pipe = 0; pipe < descriptor.bNumEndpoints; ++pipe)
            information->Pipes[pipe].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        entry->Interface = information;
        next += length;
    }
    return urb;
}

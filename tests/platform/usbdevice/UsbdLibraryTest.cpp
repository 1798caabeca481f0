// The USBD library's descriptor walks and select-configuration request, over
// the product's descriptors and over broken ones.
#include "KernelTestControl.h"
#include "usbdevice/DeviceDescription.h"
#include "kernel/Pool.h"
#include "usbbusif.h"
#include "usbdlib.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using velmora::usbdevice::Bytes;
using velmora::usbdevice::BuildProductDescription;
using velmora::usbdevice::ConfigurationWriter;

// The descriptor in a heap block of exactly its size, so that any read past
// it is caught by the address sanitizer.
struct ExactCopy {
    explicit ExactCopy(const Bytes& bytes) : data(new UCHAR[bytes.size()])
    {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    PUSB_CONFIGURATION_DESCRIPTOR get() const { return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(data.get()); }
    std::unique_ptr<UCHAR[]> data;
};

PUSB_INTERFACE_DESCRIPTOR Find(const ExactCopy& copy, LONG number, LONG alternateSetting, LONG interfaceClass = -1,
                               LONG subClass = -1)
{
    return USBD_ParseConfigurationDescriptorEx(copy.get(), copy.get(), number, alternateSetting, interfaceClass,
                                               subClass, -1);
}

TEST(UsbdLibraryTest, FindsTheProductsInterfacesByEveryCriterion)
{
    const ExactCopy product(BuildProductDescription().configurations[0]);
    struct Case {
        LONG number, alternateSetting, interfaceClass, subClass;
        int expectedNumber; // -1: none
        int expectedEndpoints;
    };
    const Case cases[] = {
        {0, 0, -1, -1, 0, 0},  // audio control, no interrupt endpoint
        {1, 0, -1, -1, 1, 0},  // streaming, zero bandwidth
        {1, 1, -1, -1, 1, 1},  // streaming with the OUT endpoint
        {2, 0, -1, -1, 2, 2},  // MIDI streaming, bulk OUT and IN
        {1, 2, -1, -1, -1, 0}, // no such alternate setting
        {3, 0, -1, -1, -1, 0}, // no such interface
        {-1, -1, 1, 3, 2, 2},  // by class and subclass alone
        {-1, 1, -1, -1, 1, 1}, // the first interface with an alternate setting 1
        {-1, -1, 3, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << "/" << c.alternateSetting << " class " << c.interfaceClass);
        PUSB_INTERFACE_DESCRIPTOR found = Find(product, c.number, c.alternateSetting, c.interfaceClass, c.subClass);
        if (c.expectedNumber < 0) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->bInterfaceNumber, c.expectedNumber);
        EXPECT_EQ(found->bNumEndpoints, c.expectedEndpoints);
    }
}

TEST(UsbdLibraryTest, AWalkFromAStartPositionFindsOnlyWhatFollowsIt)
{
    const ExactCopy product(BuildProductDescription().configurations[0]);
    PUSB_INTERFACE_DESCRIPTOR first = Find(product, -1, -1, 1, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bAlternateSetting, 0);
    auto* after = reinterpret_cast<UCHAR*>(first) + first->bLength;
    PUSB_INTERFACE_DESCRIPTOR next = USBD_ParseConfigurationDescriptorEx(product.get(), after, -1, -1, 1, 2, -1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->bAlternateSetting, 1);

    // A start outside the descriptor block finds nothing.
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(product.get(), product.data.get() + 4096, -1, -1, -1, -1, -1), nullptr);
    PUSB_COMMON_DESCRIPTOR endpoint = USBD_ParseDescriptors(product.get(), product.get()->wTotalLength, next,
                                                            USB_ENDPOINT_DESCRIPTOR_TYPE);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(endpoint)->bEndpointAddress, 0x01);
}

// Broken descriptor sets as a device may send them: the walk stops at the
// break without reading past the block, and what lies before it is found.
TEST(UsbdLibraryTest, BrokenDescriptorsEndTheWalkSafely)
{
    const Bytes interface0 = {9, 4, 0, 0, 0, 1, 1, 0, 0};
    const Bytes interface1 = {9, 4, 1, 0, 0, 1, 2, 0, 0};
    struct Case {
        const char* name;
        Bytes middle;
        bool findsInterface1;
    };
    const Case cases[] = {
        {"intact", {}, true},
        {"zero-length descriptor", {0, 0x24, 1, 2}, false},
        {"one-byte descriptor", {1, 0x24}, false},
        {"descriptor running past the end", {200, 0x24, 1}, false},
        {"interface descriptor shorter than 9 bytes", {5, 4, 1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactCopy broken(ConfigurationWriter(1).Raw(interface0).Raw(c.middle).Raw(interface1).Finish());
        EXPECT_NE(Find(broken, 0, 0), nullptr);
        PUSB_INTERFACE_DESCRIPTOR found = Find(broken, 1, 0);
        EXPECT_EQ(found != nullptr, c.findsInterface1);
        if (found != nullptr) {
            EXPECT_EQ(found->bLength, 9);
        }
    }

    // wTotalLength shorter than the header: nothing is walked.
    Bytes tiny = ConfigurationWriter(1).Raw(interface0).Finish();
    tiny[2] = 4;
    tiny[3] = 0;
    const ExactCopy truncated(tiny);
    EXPECT_EQ(Find(truncated, 0, 0), nullptr);
}

TEST(UsbdLibraryTest, TheConfigurationRequestHasRoomForEveryPipeAndComesFromThePool)
{
    const ExactCopy product(BuildProductDescription().configurations[0]);
    USBD_INTERFACE_LIST_ENTRY list[] = {
        {Find(product, 0, 0), nullptr}, {Find(product, 1, 0), nullptr}, {Find(product, 2, 0), nullptr}, {nullptr, nullptr}};
    const SIZE_T blocksBefore = velmora::kernel::PoolLiveBlocks(USBD_POOL_TAG);
    PURB urb = USBD_CreateConfigurationRequestEx(product.get(), list);
    ASSERT_NE(urb, nullptr);
    EXPECT_EQ(velmora::kernel::PoolLiveBlocks(USBD_POOL_TAG), blocksBefore + 1);

    const _URB_SELECT_CONFIGURATION& select = urb->UrbSelectConfiguration;
    EXPECT_EQ(select.Hdr.Function, URB_FUNCTION_SELECT_CONFIGURATION);
    EXPECT_EQ(select.Hdr.Length, offsetof(_URB_SELECT_CONFIGURATION, Interface) + GET_USBD_INTERFACE_SIZE(0) * 2
                                     + GET_USBD_INTERFACE_SIZE(2));
    EXPECT_EQ(select.ConfigurationDescriptor, product.get());
    // The entries lie one after another, each pointed to by its list entry.
    auto* at = reinterpret_cast<const UCHAR*>(&select.Interface);
    const ULONG pipes[] = {0, 0, 2};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reinterpret_cast<const UCHAR*>(list[i].Interface), at);
        EXPECT_EQ(list[i].Interface->InterfaceNumber, i);
        EXPECT_EQ(list[i].Interface->AlternateSetting, 0);
        EXPECT_EQ(list[i].Interface->NumberOfPipes, pipes[i]);
        EXPECT_EQ(list[i].Interface->Length, GET_USBD_INTERFACE_SIZE(pipes[i]));
        for (ULONG p = 0; p < pipes[i]; ++p)
            EXPECT_EQ(list[i].Interface->Pipes[p].MaximumTransferSize, USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE);
        at += list[i].Interface->Length;
    }
    ExFreePool(urb);

    // An exhausted pool or an empty list gives no request.
    velmora::kernel::PoolFailNthAllocation(1);
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(product.get(), list), nullptr);
    USBD_INTERFACE_LIST_ENTRY empty[] = {{nullptr, nullptr}};
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(product.get(), empty), nullptr);
}

// Requests keep their natural layout in both builds; the 32-bit build has the
// sizes client drivers have always been written against.
TEST(UsbdLibraryTest, RequestSizesFollowTheLayout)
{
    EXPECT_EQ(GET_ISO_URB_SIZE(4) - GET_ISO_URB_SIZE(3), sizeof(USBD_ISO_PACKET_DESCRIPTOR));
    EXPECT_EQ(GET_SELECT_INTERFACE_REQUEST_SIZE(3) - GET_SELECT_INTERFACE_REQUEST_SIZE(2), sizeof(USBD_PIPE_INFORMATION));
    EXPECT_EQ(offsetof(USB_BUS_INTERFACE_USBDI_V1, IsDeviceHighSpeed), sizeof(USB_BUS_INTERFACE_USBDI_V0));
    EXPECT_EQ(offsetof(_URB_SELECT_CONFIGURATION, Interface) % alignof(USBD_INTERFACE_INFORMATION), 0u);
    EXPECT_EQ(GET_USBD_INTERFACE_SIZE(0) % alignof(USBD_INTERFACE_INFORMATION), 0u);
    if constexpr (sizeof(void*) == 4) {
        EXPECT_EQ(sizeof(USB_BUS_INTERFACE_USBDI_V1), 36u);
        EXPECT_EQ(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), 80u);
        EXPECT_EQ(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 80u);
        EXPECT_EQ(sizeof(_URB_PIPE_REQUEST), 24u);
        EXPECT_EQ(GET_UNCONFIGURE_REQUEST_SIZE(), 24u);
        for (ULONG n : {0u, 1u, 3u}) {
            EXPECT_EQ(GET_SELECT_INTERFACE_REQUEST_SIZE(n), 36u + 20u * n);
            EXPECT_EQ(GET_USBD_INTERFACE_SIZE(n), 16u + 20u * n);
        }
        for (ULONG n : {1u, 4u, 32u})
            EXPECT_EQ(GET_ISO_URB_SIZE(n), (n + 8u) * 12u);
    } else {
        EXPECT_EQ(sizeof(USB_BUS_INTERFACE_USBDI_V1), 72u);
        EXPECT_EQ(sizeof(_URB_PIPE_REQUEST), 40u);
    }
}

} // namespace

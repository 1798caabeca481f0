// The simulated device's physical device object: IRPs in, completions out,
// as a function driver on top of it sees them.
#include "usbdevice/BusPort.h"

#include "KernelTestControl.h"
#include "PlatformControl.h"
#include "usbbusif.h"
#include "usbdlib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace velmora::usbdevice;

// Setting the event tells the test the IRP finished. STATUS_MORE_PROCESSING_REQUIRED stops the I/O
// manager from finishing the IRP, so the test still owns it and can read IoStatus and free it
// itself.
NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

class BusPortTest : public testing::Test {
protected:
    // The physical device is deleted here, while the device it was created from still exists.
    void TearDown() override { DeleteUsbPhysicalDevice(physical); }

    // Sends a URB the way a driver does; the IRP's final status, or
    // STATUS_PENDING when it has not completed.
    NTSTATUS Send(PURB urb, PIRP* sent = nullptr)
    {
        // The parameters go in the next stack location, the one the called driver reads.
        PIRP irp = IoAllocateIrp(physical->StackSize, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = urb;
        // The shared event is reset for each IRP, so a state of 1 afterwards means this IRP's
        // completion ran.
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
        // Submission is expected to return STATUS_PENDING even when the URB finishes at once; the
        // event, not this value, tells whether it completed.
        EXPECT_EQ(IoCallDriver(physical, irp), STATUS_PENDING);
        // When sent is given, the IRP is handed back possibly still pending, and the caller must
        // free it once it completes.
        if (sent != nullptr) {
            *sent = irp;
            return STATUS_PENDING;
        }
        EXPECT_EQ(KeReadStateEvent(&done), 1);
        const NTSTATUS status = irp->IoStatus.Status;
        IoFreeIrp(irp);
        return status;
    }

    // The device reads the clock when it is plugged in.
    bool clockChosen = (velmora::platform::UseVirtualTime(), true);
    SimulatedDevice device{BuildProductDescription()};
    PDEVICE_OBJECT physical = CreateUsbPhysicalDevice(device);
    KEVENT done;
};

TEST_F(BusPortTest, UrbsHardwareIdsAndTheBusInterface)
{
    EXPECT_EQ(DeviceOfPhysicalDevice(physical), &device);

    USB_DEVICE_DESCRIPTOR descriptor{};
    _URB_CONTROL_DESCRIPTOR_REQUEST request{};
    UsbBuildGetDescriptorRequest(reinterpret_cast<PURB>(&request), sizeof request, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                                 &descriptor, sizeof descriptor);
    EXPECT_EQ(Send(reinterpret_cast<PURB>(&request)), STATUS_SUCCESS);
    EXPECT_EQ(descriptor.idVendor, kProductVendorId);

    const std::u16string ids = device.HardwareIds();
    // The hardware IDs hold embedded NULs, so the buffer is sized from the string's length, in
    // bytes at two per char16_t.
    std::u16string read(ids.size(), u'\0');
    ULONG length = 0;
    ASSERT_EQ(IoGetDeviceProperty(physical, DevicePropertyHardwareID, static_cast<ULONG>(ids.size() * 2), read.data(),
                                  &length),
              STATUS_SUCCESS);
    EXPECT_EQ(read, ids);
    // c_str stops at the first NUL, which leaves only the first ID.
    EXPECT_EQ(std::u16string(read.c_str()), u"USB\\VID_2B7A&PID_0107&REV_1234");

    // The bus interface: a Plug and Play query; too small a size or another
    // interface is not answered.
    for (USHORT size : {USHORT(sizeof(USB_BUS_INTERFACE_USBDI_V1)), USHORT(sizeof(USB_BUS_INTERFACE_USBDI_V1) - 1)}) {
        USB_BUS_INTERFACE_USBDI_V1 busInterface{};
        PIRP irp = IoAllocateIrp(physical->StackSize, FALSE);
        // The status is preset because the short-size query expects to get this same status back
        // unanswered.
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_PNP;
        next->MinorFunction = IRP_MN_QUERY_INTERFACE;
        next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
        next->Parameters.QueryInterface.Size = size;
        next->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_1;
        next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&busInterface);
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
        const NTSTATUS status = IoCallDriver(physical, irp);
        IoFreeIrp(irp);
        if (size == sizeof(USB_BUS_INTERFACE_USBDI_V1)) {
            ASSERT_EQ(status, STATUS_SUCCESS);
            EXPECT_FALSE(busInterface.IsDeviceHighSpeed(busInterface.BusContext));
            EXPECT_EQ(device.BusInterfaceReferences(), 1);
            // The reference taken by the successful query is released here, so the count checked
            // after the loop shows that the short query took none.
            busInterface.InterfaceDereference(busInterface.BusContext);
        } else {
            EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
        }
    }
    EXPECT_EQ(device.BusInterfaceReferences(), 0);
}

// A held request stays pending until the IRP is cancelled; then it completes
// with STATUS_CANCELLED.
TEST_F(BusPortTest, CancellingAnIrpCancelsItsUrb)
{
    // Held control requests stay pending, so the class-interface request below does not complete
    // on its own.
    device.HoldControlRequests(true);
    UCHAR data[3] = {};
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST request{};
    UsbBuildVendorRequest(reinterpret_cast<PURB>(&request), URB_FUNCTION_CLASS_INTERFACE, sizeof request, 0, 0, 0xF2,
                          0, 4, data, sizeof data);
    PIRP irp = nullptr;
    Send(reinterpret_cast<PURB>(&request), &irp);
    // A state of 0 means the completion routine has not run yet.
    EXPECT_EQ(KeReadStateEvent(&done), 0);
    EXPECT_TRUE(IoCancelIrp(irp));
    // The completion has already run by the time IoCancelIrp returns.
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_CANCELLED);
    IoFreeIrp(irp);
}

} // namespace

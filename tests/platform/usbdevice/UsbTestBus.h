// A client of the simulated device for tests: builds URBs in aligned storage,
// submits them, and keeps what each completion saw.
#pragma once

#include "PlatformControl.h"
#include "kernel/Irql.h"
#include "kernel/Pool.h"
#include "usbdevice/SimulatedDevice.h"
#include "usbdlib.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora::usbdevice::test {

// URB storage aligned for its pointers.
class UrbBuffer {
public:
    // Rounds the size up to whole 8-byte words and adds one spare word, zero-filled. For example,
    // 100 bytes becomes 13 + 1 = 14 words, or 112 bytes. The uint64 elements keep pointer fields
    // in the URB aligned.
    explicit UrbBuffer(std::size_t bytes) : words_((bytes + 7) / 8 + 1, 0) {}
    // The vector is never resized after construction, so this pointer stays valid for the
    // UrbBuffer's lifetime.
    PURB get() { return reinterpret_cast<PURB>(words_.data()); }
    // Lets tests write urb->Field on a UrbBuffer and (*p)->Field through a unique_ptr.
    PURB operator->() { return get(); }

private:
    std::vector<std::uint64_t> words_;
};

// One entry per completion callback, appended in the order callbacks ran.
struct CompletionSeen {
    PURB urb;
    NTSTATUS status;
    ULONG frame; // the device's frame number when it ran
    // The IRQL at the moment the callback ran; tests expect DISPATCH_LEVEL.
    KIRQL irql;
};

// Test client of a SimulatedDevice. Tests read device, pipes and completions directly and submit
// through the helpers below.
class TestBus {
public:
    explicit TestBus(DeviceDescription description = BuildProductDescription())
        : device(std::move(description))
    {
    }

    // The returned callback captures this, so it must not run after the TestBus is destroyed.
    Completion Recorder()
    {
        return [this](PURB urb, NTSTATUS status) {
            // Frame and IRQL are read when the completion runs, not when the URB was submitted.
            completions.push_back({urb, status, device.CurrentFrame(), KeGetCurrentIrql()});
        };
    }

    // The return value is the submission status, which can differ from the status passed to the
    // completion (for example, pending).
    NTSTATUS Submit(PURB urb) { return device.SubmitUrb(urb, Recorder()); }

    // A synchronous request with a throw-away completion.
    NTSTATUS Call(PURB urb) { return device.SubmitUrb(urb, {}); }

    NTSTATUS GetDescriptor(UCHAR type, UCHAR index, Bytes& out, ULONG length, USHORT language = 0)
    {
        // Pre-fills with 0xEE so bytes the device did not write stay visible.
        out.assign(length, 0xEE);
        UrbBuffer urb(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
        UsbBuildGetDescriptorRequest(urb.get(), sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index, language,
                                     out.data(), length);
        const NTSTATUS status = Call(urb.get());
        // Trims out to the length the device wrote back.
        out.resize(urb->UrbControlDescriptorRequest.TransferBufferLength);
        return status;
    }

    // Selects configuration `index` with every interface at alternate setting 0.
    NTSTATUS Configure(std::size_t index = 0)
    {
        // Keeps a copy of the configuration descriptor in configurations_, because the parsed
        // interface pointers and the configuration request point into it.
        Bytes& configuration = device.Description().configurations.size() > index
                                   ? configurations_.emplace_back(device.Description().configurations[index])
                                   : configurations_.emplace_back();
        auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.data());
        std::vector<USBD_INTERFACE_LIST_ENTRY> list;
        // Probes interface numbers 0 to 7 at alternate setting 0 and skips numbers the descriptor
        // lacks.
        for (LONG number = 0; number < 8; ++number) {
            if (auto* interface = USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, number, 0, -1, -1, -1))
                list.push_back({interface, nullptr});
        }
        // A null entry terminates the list for USBD_CreateConfigurationRequestEx.
        list.push_back({nullptr, nullptr});
        PURB urb = USBD_CreateConfigurationRequestEx(descriptor, list.data());
        if (urb == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        // The device fills the handle and each interface's pipe information during this call.
        const NTSTATUS status = Call(urb);
        // Kept for later SelectInterface requests, which must name this configuration.
        configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        for (const USBD_INTERFACE_LIST_ENTRY& entry : list) {
            if (entry.Interface != nullptr)
                RememberPipes(*entry.Interface);
        }
        // The URB was pool-allocated by USBD_CreateConfigurationRequestEx. It is freed only after
        // its handle and pipes have been read.
        ExFreePool(urb);
        return status;
    }

    NTSTATUS SelectInterface(UCHAR number, UCHAR alternateSetting, ULONG endpoints)
    {
        // The request is sized for the given number of pipes.
        const ULONG length = GET_SELECT_INTERFACE_REQUEST_SIZE(endpoints);
        UrbBuffer urb(length);
        UsbBuildSelectInterfaceRequest(urb.get(), static_cast<USHORT>(length), configurationHandle, number,
                                       alternateSetting);
        const NTSTATUS status = Call(urb.get());
        if (NT_SUCCESS(status))
            RememberPipes(urb->UrbSelectInterface.Interface);
        return status;
    }

    // Class or vendor request; returns the status, data in and out through `data`.
    NTSTATUS ClassRequest(USHORT function, bool in, UCHAR request, USHORT value, USHORT index, Bytes& data)
    {
        UrbBuffer urb(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
        UsbBuildVendorRequest(urb.get(), function, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                              in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0, 0, request, value,
                              index, data.empty() ? nullptr : data.data(), static_cast<ULONG>(data.size()));
        return Call(urb.get());
    }

    NTSTATUS SetRate(UCHAR endpoint, ULONG rate)
    {
        // The rate as three bytes, low byte first. Bits above 23 are dropped.
        Bytes data = {static_cast<UCHAR>(rate), static_cast<UCHAR>(rate >> 8), static_cast<UCHAR>(rate >> 16)};
        return ClassRequest(URB_FUNCTION_CLASS_ENDPOINT, false, 0x01, 0x0100, endpoint, data);
    }

    NTSTATUS PipeRequest(USHORT function, UCHAR endpoint)
    {
        UrbBuffer urb(sizeof(_URB_PIPE_REQUEST));
        // std::map::operator[] creates a value-initialized entry for an endpoint never selected,
        // so its pipe handle is null.
        UsbBuildPipeRequest(urb.get(), function, pipes[endpoint].PipeHandle);
        return Call(urb.get());
    }

    // An isochronous URB of `packets` packets of `packetBytes` each into `buffer`.
    std::unique_ptr<UrbBuffer> IsoUrb(UCHAR endpoint, ULONG packets, ULONG packetBytes, Bytes& buffer,
                                      LONG startFrame)
    {
        // The size covers the header plus one descriptor per packet.
        const ULONG length = GET_ISO_URB_SIZE(packets);
        auto urb = std::make_unique<UrbBuffer>(length);
        _URB_ISOCH_TRANSFER& iso = (*urb)->UrbIsochronousTransfer;
        iso.Hdr.Length = static_cast<USHORT>(length);
        iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        iso.PipeHandle = pipes[endpoint].PipeHandle;
        // Bit 0x80 of the endpoint address marks an IN endpoint.
        const bool in = (endpoint & 0x80) != 0;
        iso.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
        // A negative start frame requests ASAP. StartFrame stays zero and the device writes the
        // chosen frame back.
        if (startFrame < 0)
            iso.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        else
            iso.StartFrame = static_cast<ULONG>(startFrame);
        // Replaces any earlier contents of buffer. The URB then points into it, so the buffer must
        // stay alive and unresized until the URB completes.
        buffer.assign(packets * packetBytes, 0);
        iso.TransferBuffer = buffer.data();
        iso.TransferBufferLength = static_cast<ULONG>(buffer.size());
        iso.NumberOfPackets = packets;
        for (ULONG j = 0; j < packets; ++j) {
            iso.IsoPacket[j].Offset = j * packetBytes;
            // IN packets start at length 0 and the device fills in what it sent. OUT packets carry
            // the full packetBytes.
            iso.IsoPacket[j].Length = in ? 0 : packetBytes;
        }
        return urb;
    }

    std::unique_ptr<UrbBuffer> BulkUrb(UCHAR endpoint, Bytes& buffer)
    {
        auto urb = std::make_unique<UrbBuffer>(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
        // Uses the caller's buffer in place, with its full size as the transfer length.
        UsbBuildInterruptOrBulkTransferRequest(urb->get(), sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                               pipes[endpoint].PipeHandle, buffer.data(),
                                               static_cast<ULONG>(buffer.size()),
                                               (endpoint & 0x80) != 0 ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0);
        return urb;
    }

    SimulatedDevice device;
    USBD_CONFIGURATION_HANDLE configurationHandle = nullptr;
    std::map<UCHAR, USBD_PIPE_INFORMATION> pipes; // by endpoint address, the latest selection
    // Never cleared by TestBus itself; tests clear it when they need per-case indexes.
    std::vector<CompletionSeen> completions;

private:
    void RememberPipes(const USBD_INTERFACE_INFORMATION& information)
    {
        // A later selection overwrites the entry for the same endpoint address.
        for (ULONG i = 0; i < information.NumberOfPipes; ++i)
            pipes[information.Pipes[i].EndpointAddress] = information.Pipes[i];
    }

    // One descriptor copy per Configure call, kept alive for the pointers described at Configure.
    std::vector<Bytes> configurations_;
};

} // namespace velmora::usbdevice::test

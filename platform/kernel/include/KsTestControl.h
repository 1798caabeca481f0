// Test control of the streaming class's filter level: what a test needs to
// find a factory's device interfaces. Not part of the kernel interface.
#pragma once

#include "KernelExport.h"
#include "ks.h"
#include "platform/DeviceNamespace.h"

#include <functional>
#include <string>
#include <vector>

namespace velmora::kernel {

// The user-mode paths ("\\?\...") of the factory's device interfaces, one per
// category, whether enabled or not.
VELMORA_KERNEL_API std::vector<std::string> DeviceInterfacePaths(PKSFILTERFACTORY factory);

// Makes a pin on an open filter, as a client's KsCreatePin does: the
// connection names the pin and the format is the stream's (FormatSize bytes).
// Null with the Win32 error when the class or the driver refuses it. The pin
// keeps its filter open; closing the last reference closes the pin, stepping
// it down to Stop first. Its state and data format are properties of
// KSPROPSETID_Connection (DeviceFile::Control with IOCTL_KS_PROPERTY).
VELMORA_KERNEL_API platform::Ref<platform::DeviceFile> CreatePin(platform::Ref<platform::DeviceFile> filter,
                                                                 const KSPIN_CONNECT& connect,
                                                                 const KSDATAFORMAT* format, DWORD& error);

// Queues a stream frame on a pin (what IOCTL_KS_WRITE_STREAM and
// IOCTL_KS_READ_STREAM do): STATUS_PENDING when queued; `done` runs once
// with the frame's status when it completes, on whatever thread and at
// whatever IRQL completes it. The header and its buffer stay the caller's
// and must outlive the frame; on a pin that gives data out, DataUsed tells
// how much was written. A pin in Stop refuses frames
// (STATUS_INVALID_DEVICE_STATE).
VELMORA_KERNEL_API NTSTATUS SubmitFrame(platform::DeviceFile& pin, PKSSTREAM_HEADER header,
                                        std::function<void(NTSTATUS)> done);

// Cancels the property requests left pending on an open filter, as CancelIoEx
// does for a handle's requests: each one's cancel routine runs (on this
// thread) and its caller sees the status the routine completed it with.
// The number of requests whose cancel routine ran.
VELMORA_KERNEL_API ULONG CancelPendingRequests(platform::DeviceFile& filter);

} // namespace velmora::kernel

// The driver's entry point and its device descriptor.
#pragma once

#include <ks.h>

extern "C" DRIVER_INITIALIZE DriverEntry;

// The descriptor handed to the streaming class (thirteen dispatch entries and
// the control filter).
const KSDEVICE_DESCRIPTOR& DeviceDescriptor();

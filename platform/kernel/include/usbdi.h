// The USB driver interface: URBs and the USBD statuses (usb.h), with the
// version constants a client compares against.
#pragma once

#include "usb.h"

constexpr ULONG USBDI_VERSION = 0x00000600;

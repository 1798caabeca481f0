// The event sets through which the control filter tells user mode that the
// device changed.
#pragma once

#include <wdm.h>

// {55A8C0F3-67A0-4AF8-9C0D-EC86AE3F6789}: rates, buffer sizes, clients,
// reconfiguration, clock and status.
inline constexpr GUID KSEVENTSETID_DeviceControl = {
    0x55A8C0F3, 0x67A0, 0x4AF8, {0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89}};
constexpr ULONG KSEVENT_DEVICECONTROL_CHANGED = 0;

// {3961234E-B801-4B28-8FAA-5BB5DC0EF610}: the device object has started.
inline constexpr GUID KSEVENTSETID_ClassRequest = {
    0x3961234E, 0xB801, 0x4B28, {0x8F, 0xAA, 0x5B, 0xB5, 0xDC, 0x0E, 0xF6, 0x10}};
constexpr ULONG KSEVENT_CLASSREQUEST_CHANGED = 0;

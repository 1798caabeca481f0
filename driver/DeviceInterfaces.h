// The small interfaces between the device context and the objects it owns,
// and the states and reasons they pass.
#pragma once

#include <wdm.h>

// Plug and Play state of a device context.
enum class PnpState : ULONG {
    NotStarted = 0,
    Started = 1,
    StopPending = 2,
    RemovePending = 3,
    SurpriseRemovePending = 4,
    Stopped = 5,
    SurpriseRemoved = 6,
    Removed = 7,
    PoweredDown = 8,
};

// Why the USB audio device object is stopped. A surprise removal also makes
// the device core drop the queued system-exclusive messages of every MIDI port.
enum class StopReason : ULONG {
    FailedStart = 0,
    PnpStop = 5,
    SurpriseRemoval = 6,
    PowerDown = 8,
};

// What the USB audio device object reports to its device context.
class DeviceListener {
public:
    virtual void OnClockState(ULONG clockSelection, ULONG clockStatus, ULONG rate) = 0;
    virtual void OnConfigurationApplied() = 0;
    virtual void OnStatusChanged() = 0;
    virtual void OnDeviceStarted() = 0;
    // The fifth slot reports a status change as the third does.
    virtual void OnStatusReported() = 0;

protected:
    ~DeviceListener() = default;
};

// What the audio hub reports to its device context.
class HubListener {
public:
    // Stream event code of the audio engine (0, 1 or 2).
    virtual void OnHubStateChanged(ULONG eventCode) = 0;
    virtual void OnHubRateChanged(ULONG configurationId, ULONG rate) = 0;

protected:
    ~HubListener() = default;
};

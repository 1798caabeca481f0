// The USB audio device object between the streaming side and the device core,
// as the device context sees it. The product's device object implements it.
#pragma once

#include "DeviceConfiguration.h"
#include "DeviceInterfaces.h"

class UsbAudioDevice {
public:
    virtual ~UsbAudioDevice() = default;

    virtual void SetListener(DeviceListener* listener) = 0;
    // Reads the per-device callback delay; the resource list is not used.
    virtual NTSTATUS LoadCallbackDelay(PCM_RESOURCE_LIST resources) = 0;
    virtual NTSTATUS Start() = 0;
    virtual NTSTATUS Stop(StopReason reason) = 0;
    virtual bool IsReady() = 0;
    virtual bool UsesExternalClock() = 0;
    // The rates the device offers, in Hz; *count of them.
    virtual const ULONG* GetRateTable(ULONG* count) = 0;
};

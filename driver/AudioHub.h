// The audio hub as the device context sees it: the configuration the clients
// share, the rate it runs at, and the listener it reports to.
#pragma once

#include "DeviceConfiguration.h"
#include "DeviceInterfaces.h"

class AudioHub {
public:
    virtual ~AudioHub() = default;

    // Null clears the listener.
    virtual void SetListener(HubListener* listener) = 0;
    // A copy of the hub's current configuration.
    virtual void GetConfiguration(AudioConfiguration* configuration) = 0;
    // Switches to the rate at `index` of the configuration's rate table while
    // no client is active; returns the rate the hub then runs at and writes
    // the configuration id to *key.
    virtual ULONG SetRateIndex(ULONG* key, ULONG index) = 0;
};

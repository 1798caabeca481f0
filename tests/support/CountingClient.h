// Notification clients that count what reaches them; one of them fails at
// each, as a handler with a run-time error does.
#pragma once

#include "Notification/NotificationDistributor.h"

#include <stdexcept>

namespace velmora::test {

class CountingClient : public HV::LNotificationClient
{
public:
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const HV::RCPtr<HV::LNotification>&) override
    {
        ++count;
        return 0;
    }
    long count = 0;
};

class ThrowingClient : public HV::LNotificationClient
{
public:
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const HV::RCPtr<HV::LNotification>&) override
    {
        ++count;
        throw std::runtime_error("handler failed");
    }
    long count = 0;
};

} // namespace velmora::test

// A notification client that counts what reaches it.
#pragma once

#include "Notification/NotificationDistributor.h"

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

} // namespace velmora::test

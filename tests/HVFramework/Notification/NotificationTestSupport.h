// Small receivers and payloads that record what reaches them, for the
// notification tests.
#pragma once

#include "Notification/Notification.h"
#include "Notification/NotificationDistributor.h"
#include "Utilities/Storage/StringT.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace notification_test {

// A payload carrying a number; counts the live ones.
class Value : public virtual HV::LRefCountedObject
{
public:
    explicit Value(int value) : value_(value) { ++live; }
    ~Value() override { --live; }
    int Get() const { return value_; }

    static inline std::atomic<int> live{0};

private:
    int value_;
};

inline HV::RCPtr<Value> MakeValue(int value)
{
    return HV::RCPtr<Value>(new Value(value));
}

// The number a notification carries, -1 without one.
inline int ValueOf(const HV::LNotification& notification)
{
    const auto* value = dynamic_cast<const Value*>(notification.GetPayload().Get());
    return value != nullptr ? value->Get() : -1;
}

inline std::string Narrow(HV::NotificationID id)
{
    return HV::LNotification::GetNotificationName(id).ToNarrow().GetData();
}

// One delivery as a recorder saw it: who, which name, which number.
struct Delivery
{
    std::string receiver;
    std::string name;
    int value;
    bool operator==(const Delivery&) const = default;
};

// A client that logs every notification it receives, and may run an action
// inside the handler. Counts the live ones.
class Recorder : public HV::LNotificationClient
{
public:
    Recorder(std::string name, std::vector<Delivery>* log) : name_(std::move(name)), log_(log) { ++live; }
    ~Recorder() override { --live; }

    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>& source,
                           const HV::RCPtr<HV::LNotification>& notification) override
    {
        log_->push_back({name_, Narrow(notification->GetID()), ValueOf(*notification)});
        lastSource = source.Get();
        if (onNotification)
            onNotification(notification);
        return 0;
    }

    std::function<void(const HV::RCPtr<HV::LNotification>&)> onNotification;
    const HV::LNotificationDistributor* lastSource = nullptr;
    static inline int live = 0;

private:
    std::string name_;
    std::vector<Delivery>* log_;
};

inline HV::RCPtr<Recorder> MakeRecorder(const std::string& name, std::vector<Delivery>* log)
{
    return HV::RCPtr<Recorder>(new Recorder(name, log));
}

} // namespace notification_test

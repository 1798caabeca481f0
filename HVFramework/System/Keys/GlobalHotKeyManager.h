#pragma once

#include "Notification/NotificationDistributor.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "System/Keys/KeyBindingTable.h"

namespace HV {

// Turns a bound key into a notification for its receiver (a posting
// receiver, so the notification arrives at the next idle pass).
class LGlobalHotKeyManager : public virtual LRefCountedObject
{
public:
    static RCPtr<LGlobalHotKeyManager> Create(const RCPtr<LNotificationReceiver>& receiver)
    {
        return RCPtr<LGlobalHotKeyManager>(new LGlobalHotKeyManager(receiver));
    }

    // The owner fills it (Load with "GHK").
    KeyBindingTable& GetBindings() { return m_bindings; }

    // 0 when the key is bound (its notification handed on, or dropped
    // without a receiver); 1 when it is not.
    HRESULT HandleKey(const KeyCode& key);

    // Where bound keys, and the menu commands bound like them, go.
    ConstRCPtr<LNotificationReceiver> GetReceiver() const { return m_receiver; }

private:
    explicit LGlobalHotKeyManager(const RCPtr<LNotificationReceiver>& receiver) : m_receiver(receiver) {}

    KeyBindingTable m_bindings;
    RCPtr<LNotificationReceiver> m_receiver;
};

HV_TYPE_NAME("class HV::LGlobalHotKeyManager", LGlobalHotKeyManager);

} // namespace HV

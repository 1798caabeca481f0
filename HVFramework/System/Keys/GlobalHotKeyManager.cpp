/*
 * Looks a key up in the binding table and, when it is bound, builds a notification from the bound
 * ID and hands it to the receiver directly.
 */
#include "System/Keys/GlobalHotKeyManager.h"

namespace HV {

HRESULT LGlobalHotKeyManager::HandleKey(const KeyCode& key)
{
    const String id = m_bindings.FindNotification(key);
    if (id.IsEmpty())
        return 1;
    const RCPtr<LNotification> notification = LNotification::Create(id.GetData(), nullptr);
    if (m_receiver)
        m_receiver->OnNotification(nullptr, notification);
    return 0;
}

} // namespace HV

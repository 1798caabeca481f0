#pragma once

#include "Application/StringTable.h"
#include "Notification/Notification.h"
#include "System/Keys/KeyCode.h"
#include "Utilities/Storage/Array.h"
#include "WinTypes.h"

#include <map>

namespace HV {

// Which keys deliver which notification. A key is bound to one notification
// ID at most; an ID may have several keys.
class KeyBindingTable
{
public:
    // Binds every entry "<prefix>.<...>.<ID>" of `table` to the key in its
    // text, in ID order. Keys that parse to nothing or are bound already are
    // skipped. E_INVALIDARG for a null table, else 0.
    HRESULT Load(const LStringTable* table, const String& prefix);
    // E_INVALIDARG for an empty ID or a key bound already.
    HRESULT AddBinding(const KeyCode& key, const String& id);
    // The ID a key is bound to; empty when none.
    String FindNotification(const KeyCode& key) const;
    // A copy of the keys bound to `id`.
    Array<KeyCode> GetKeys(const String& id) const;
    bool HasKeys(const String& id) const;
    // The first key bound to `id`, or the empty code.
    KeyCode GetFirstKeyCode(const String& id) const;
    void Clear() { m_bindings.clear(); }
    bool IsEmpty() const { return m_bindings.empty(); }

private:
    // Keyed by interned ID, so ordered by interning, not by text.
    std::map<NotificationID, Array<KeyCode>> m_bindings;
};

} // namespace HV

/*
 * Keeps the key-to-notification map. Load reads prefixed string-table entries and feeds them
 * through AddBinding, which refuses any key FindNotification already finds, so each key stays
 * bound to one ID. Every lookup by ID goes through the interned NotificationID.
 */
#include "System/Keys/KeyBindingTable.h"

namespace HV {

HRESULT KeyBindingTable::Load(const LStringTable* table, const String& prefix)
{
    if (!table)
        return E_INVALIDARG;
    Array<StringTableEntry> entries;
    table->GetEntries(entries);
    const String start = prefix + String(u".");
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i) {
        const StringTableEntry& entry = *entries.GetAt(i);
        if (entry.first.GetLength() < start.GetLength() || entry.first.Left(start.GetLength()) != start)
            continue;
        // The ID is the text after the last dot: with prefix "GHK", the entry "GHK.View.Zoom"
        // binds "Zoom".
        const String id = entry.first.MidToEnd(entry.first.ReverseFind('.') + 1);
        const KeyCode key = KeyCode::FromString(entry.second);
        if (!key.IsEmpty())
            AddBinding(key, id);
    }
    return 0;
}

HRESULT KeyBindingTable::AddBinding(const KeyCode& key, const String& id)
{
    // FindNotification compares with KeyCode's operator==, so a character key that differs only in
    // Shift or Ctrl already counts as bound.
    if (id.IsEmpty() || !FindNotification(key).IsEmpty())
        return E_INVALIDARG;
    m_bindings[LNotification::GetNotificationID(id.GetData())].Append(key);
    return 0;
}

String KeyBindingTable::FindNotification(const KeyCode& key) const
{
    for (const auto& [id, keys] : m_bindings) {
        for (std::uint32_t i = keys.GetCount(); i-- > 0;) {
            if (*keys.GetAt(i) == key)
                return LNotification::GetNotificationName(id);
        }
    }
    return String();
}

Array<KeyCode> KeyBindingTable::GetKeys(const String& id) const
{
    if (id.IsEmpty())
        return {};
    const auto found = m_bindings.find(LNotification::GetNotificationID(id.GetData()));
    // An unknown ID gives an empty array, not an error.
    return found == m_bindings.end() ? Array<KeyCode>() : found->second;
}

bool KeyBindingTable::HasKeys(const String& id) const
{
    return !id.IsEmpty() && m_bindings.count(LNotification::GetNotificationID(id.GetData())) != 0;
}

KeyCode KeyBindingTable::GetFirstKeyCode(const String& id) const
{
    const Array<KeyCode> keys = GetKeys(id);
    return keys.GetCount() == 0 ? KeyCode{} : *keys.GetAt(0);
}

} // namespace HV

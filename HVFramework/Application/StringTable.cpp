#include "Application/StringTable.h"

namespace HV {

bool LStringTable::GetString(const String& id, String& text) const
{
    const auto found = m_entries.find(id);
    if (found == m_entries.end())
        return false;
    text = found->second;
    return true;
}

int LStringTable::GetEntries(IArray<StringTableEntry>& entries) const
{
    entries.SetCount(0);
    for (const auto& [id, text] : m_entries)
        entries.Append({id, text});
    return 0;
}

int LStringTable::GetEntriesWithPrefix(const String& prefix, IArray<StringTableEntry>& entries) const
{
    entries.SetCount(0);
    // IDs are unique, so the map's order by ID is the whole order; the IDs
    // that begin with the prefix follow one another from the first not
    // below it.
    for (auto entry = m_entries.lower_bound(prefix); entry != m_entries.end(); ++entry) {
        if (entry->first.Left(static_cast<std::uint32_t>(prefix.GetLength())) != prefix)
            break;
        entries.Append({entry->first, entry->second});
    }
    return 0;
}

HRESULT LStringTable::SetString(const String& id, const String& text)
{
    if (id.IsEmpty())
        return E_INVALIDARG;
    const auto [position, inserted] = m_entries.insert_or_assign(id, text);
    return inserted ? 0 : 1;
}

} // namespace HV

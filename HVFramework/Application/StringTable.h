#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <map>
#include <utility>

namespace HV {

// A string ID and its text.
using StringTableEntry = std::pair<String, String>;

// A table of string ID to text in the user's language. IDs compare exactly
// and case-sensitively.
class LStringTable : public virtual LRefCountedObject
{
public:
    LStringTable() = default;
    // A table holding a copy of `entries`.
    explicit LStringTable(const std::map<String, String>& entries) : m_entries(entries) {}

    // true with the text copied when the ID is present; false, leaving
    // `text` untouched, otherwise.
    bool GetString(const String& id, String& text) const;
    // Every entry, sorted by ID, in place of what `entries` held; 0.
    int GetEntries(IArray<StringTableEntry>& entries) const;
    // The entries whose ID begins with `prefix`, sorted by ID, then text, in
    // place of what `entries` held; 0.
    int GetEntriesWithPrefix(const String& prefix, IArray<StringTableEntry>& entries) const;
    // 0 for a new ID, 1 when an existing ID got the text, E_INVALIDARG (and
    // nothing stored) for an empty ID.
    HRESULT SetString(const String& id, const String& text);

private:
    std::map<String, String> m_entries;
};

} // namespace HV

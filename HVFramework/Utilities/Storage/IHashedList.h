#pragma once

#include <cstdint>

namespace HV {

// A list of items kept by key.
template <class T, class Key>
class IHashedList
{
public:
    // The number of entries.
    virtual std::uint32_t GetCount() const = 0;
    // Removes every entry.
    virtual void Clear() = 0;
    // Stores item under its key: true for a new entry, false when the key's
    // entry existed and its value was replaced.
    virtual bool Add(const T& item) = 0;
    // The stored value of the key's entry, or defaultValue.
    virtual T* Find(const Key& key, T* defaultValue) = 0;
    // Removes the key's entry; false when there was none.
    virtual bool Remove(const Key& key) = 0;

    virtual ~IHashedList() = default;
};

} // namespace HV

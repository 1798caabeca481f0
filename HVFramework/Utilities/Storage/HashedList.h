#pragma once

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Storage/IHashedList.h"
#include "Utilities/Storage/LPair.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace HV {

// Bucket of a key from its bits Shift .. Shift + Bits - 1. Shift 4 suits
// addresses and handles, whose low bits vary little; glyph IDs use Shift 0.
template <unsigned Bits, unsigned Shift, class Key>
std::uint32_t GetBits(Key key)
{
    return static_cast<std::uint32_t>(key >> Shift) & ((1u << Bits) - 1);
}

// Bucket of an address or handle: its bits 4 to 11.
inline std::uint32_t GetHandleBits(std::uintptr_t key)
{
    return static_cast<std::uint32_t>(key >> 4) & 0xFF;
}

// The text of the pairs of a hashed list: the name of its key type.
template <class Key>
StringT<char16_t, char> KeyToString()
{
    std::string name;
    if constexpr (std::is_same_v<Key, int>)
        name = "int";
    else if constexpr (std::is_same_v<Key, unsigned int>)
        name = "unsigned int";
    else
        name = TypeName<Key>();
    return StringT<char16_t, char>(name.c_str());
}

// A hash table of 2^Bits buckets, each a short array of reference-counted
// (key, item) pairs in insertion order. GetKey maps an item to its key and
// Hash a key to its bucket; keys are compared with ==. Searches run from a
// bucket's newest pair, and Add never makes a second pair for a key.
//
// Takes no locks: a list belongs to one owner.
template <class T, class Key, auto GetKey, unsigned Bits, auto Hash>
class HashedList : public IHashedList<T, Key>
{
public:
    using Pair = LPair<Key, T, &KeyToString<Key>>;
    static constexpr std::uint32_t kBucketCount = 1u << Bits;

    HashedList() = default;
    HashedList(const HashedList&) = delete;
    HashedList& operator=(const HashedList&) = delete;

    std::uint32_t GetCount() const override { return m_count; }

    void Clear() override
    {
        for (Bucket& bucket : m_buckets)
            bucket.SetCount(0);
        m_count = 0;
    }

    bool Add(const T& item) override
    {
        const Key key = GetKey(item);
        Bucket& bucket = BucketOf(key);
        if (Pair* pair = FindPair(bucket, key)) {
            pair->value = item;
            return false;
        }
        bucket.Append(RCPtr<Pair>(new Pair(key, item)));
        ++m_count;
        return true;
    }

    T* Find(const Key& key, T* defaultValue) override
    {
        Pair* pair = FindPair(BucketOf(key), key);
        return pair != nullptr ? &pair->value : defaultValue;
    }

    bool Remove(const Key& key) override
    {
        Bucket& bucket = BucketOf(key);
        for (std::uint32_t k = bucket.GetCount(); k-- > 0;) {
            if ((*bucket.GetAt(k))->key == key) {
                RCPtr<Pair> removed;
                bucket.RemoveItem(k, removed);
                --m_count;
                return true;
            }
        }
        return false;
    }

private:
    using Bucket = RCPtrArray<Pair, 1, 0>;

    Bucket& BucketOf(const Key& key)
    {
        // Masked so that a hash that strays cannot leave the table.
        return m_buckets[static_cast<std::uint32_t>(Hash(key)) & (kBucketCount - 1)];
    }

    static Pair* FindPair(Bucket& bucket, const Key& key)
    {
        for (std::uint32_t k = bucket.GetCount(); k-- > 0;) {
            Pair* pair = bucket.GetAt(k)->Get();
            if (pair->key == key)
                return pair;
        }
        return nullptr;
    }

    std::uint32_t m_count = 0;
    Bucket m_buckets[kBucketCount];
};

} // namespace HV

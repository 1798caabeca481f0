#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/HashedList.h"
#include "Utilities/Storage/LPair.h"
#include "Utilities/Storage/RCPtrHalfMapHelper.h"

#include <cstdint>

namespace HV {

// A hashed list of reference-counted pairs, keyed by the address of each
// pair's first object.
template <class Pair, unsigned Bits>
using RCPtrHalfMap =
    HashedList<RCPtr<Pair>, std::uintptr_t, &RCPtrHalfMapHelper<Pair>::GetKey, Bits, &GetHandleBits>;

// A map from one reference-counted object (by identity) to another.
template <class K, class V, unsigned Bits>
class RCPtrMap : public RCPtrHalfMap<LPair<ConstRCPtr<K>, RCPtr<V>, &KeyToString<ConstRCPtr<K>>>, Bits>
{
public:
    using MapPair = LPair<ConstRCPtr<K>, RCPtr<V>, &KeyToString<ConstRCPtr<K>>>;
    using Base = RCPtrHalfMap<MapPair, Bits>;
    using Base::Remove;

    // The stored pair of key, or null.
    RCPtr<MapPair> FindPair(const ConstRCPtr<K>& key)
    {
        const RCPtr<MapPair>* pair = this->Find(Address(key), nullptr);
        return pair != nullptr ? *pair : NullRCPtr<MapPair>;
    }

    // Removes the entry of key; false when there was none.
    bool Remove(const ConstRCPtr<K>& key) { return Base::Remove(Address(key)); }

    // The value stored for key, or null.
    RCPtr<V> Get(const ConstRCPtr<K>& key)
    {
        const RCPtr<MapPair>* pair = this->Find(Address(key), nullptr);
        return pair != nullptr ? (*pair)->value : NullRCPtr<V>;
    }

    // Stores value for key: true for a new entry, false when key's value was
    // replaced.
    bool Set(const ConstRCPtr<K>& key, const RCPtr<V>& value)
    {
        return this->Add(RCPtr<MapPair>(new MapPair(key, value)));
    }

private:
    static std::uintptr_t Address(const ConstRCPtr<K>& key) { return reinterpret_cast<std::uintptr_t>(key.Get()); }
};

} // namespace HV

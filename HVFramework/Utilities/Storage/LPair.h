#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

namespace HV {

// A reference-counted pair: a key and a value, both copied in. Its text
// (ToString) is what the function `ToText` returns.
template <class K, class V, StringT<char16_t, char> (*ToText)()>
class LPair : public virtual LRefCountedObject
{
public:
    LPair(const K& k, const V& v) : key(k), value(v) {}

    StringT<char16_t, char> ToString() const override { return ToText(); }

    K key;
    V value;
};

} // namespace HV

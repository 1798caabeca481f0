#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

#include <type_traits>

namespace HV {

// A reference-counted pair: a key and a value, both copied in. Its text
// (ToString) is what the function `ToText` returns: ToText(key) when it takes
// the key, else ToText().
template <class K, class V, auto ToText>
class LPair : public virtual LRefCountedObject
{
public:
    LPair(const K& k, const V& v) : key(k), value(v) {}

    StringT<char16_t, char> ToString() const override
    {
        if constexpr (std::is_invocable_v<decltype(ToText), const K&>)
            return ToText(key);
        else
            return ToText();
    }

    K key;
    V value;
};

} // namespace HV

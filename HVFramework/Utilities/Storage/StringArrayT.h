#pragma once

#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>
#include <type_traits>

namespace HV {

// A list of wide strings: names of registry keys and values, font faces,
// list box texts, the interned notification names, the pieces of a split
// text. Elements are strings, so putting them in and taking them out shares
// their buffers.
template <class C, class N>
class StringArrayT : public Array<StringT<C, N>>
{
    static_assert(std::is_same_v<C, char16_t> && std::is_same_v<N, char>, "string arrays hold wide strings");

public:
    StringArrayT() = default;

    // The position of the first element at or after `start` equal to
    // `text`, or -1. Without case sensitivity the texts are compared with
    // _wcsicmp.
    std::int32_t Find(const StringT<C, N>& text, bool caseSensitive, unsigned start) const;

    // The position of the last element whose characters are exactly those at
    // `characters` (the same buffer, not an equal text), or -1.
    std::int32_t FindLastByData(const C* characters) const;
};

extern template class StringArrayT<char16_t, char>;

using StringArray = StringArrayT<char16_t, char>;

} // namespace HV

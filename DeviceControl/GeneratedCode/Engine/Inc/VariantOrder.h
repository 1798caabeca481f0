// The order of tagged values that keeps a sub-indexed parameter's records
// sorted, and the sign test it uses.
#pragma once

#include "Utilities/Storage/Variant.h"

namespace HV {

// True when `value` can be and is negative (types 2, 4, 6, 8, 9 and 10).
bool IsNegative(const Variant& value);

// True when `a` is below `b`.
//  - Same type: empty is never below; numbers compare at their own width and
//    sign; bytes, blobs and text compare their length first, then their bytes
//    (unsigned, text as signed characters); lists compare element by element,
//    the first unequal pair deciding, else the shorter list is below.
//  - Different types: empty is below anything else; when either is a block
//    type (12 and up) both compare as bytes, an inline value as its 8 payload
//    bytes; a 64-bit integer against another number compares sign first, then
//    as 64-bit integers (with a float beyond the 64-bit range deciding by
//    itself); any other two numbers compare as doubles.
bool IsLess(const Variant& a, const Variant& b);

} // namespace HV

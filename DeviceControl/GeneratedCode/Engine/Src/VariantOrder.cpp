/*
 * Defines a strict less-than over Variants of any type pair, so mixed values can be sorted or
 * keyed. Equal types compare by value, bytes or elements; Empty sorts below every other type; a
 * block type on either side sends both values to a length-first byte comparison. Mixed numbers
 * compare as doubles, except when a 64-bit integer is involved: then sign decides first and
 * WideIntegerLess settles the same-sign case, using IsNegative.
 */
#include "VariantOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace HV {

namespace {

using namespace VariantType;

// A borrowed view of a value's bytes; nothing is owned or copied.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
};

bool IsBlockType(UINT type)
{
    // Relies on the block type codes running without gaps from ForeignBlob to List.
    return type >= ForeignBlob && type <= List;
}

bool IsFloating(UINT type)
{
    return type == Float || type == Double;
}

// A value's bytes: a block's bytes, or the 8 bytes of an inline payload.
Bytes BytesOf(const Variant& value)
{
    if (IsBlockType(value.GetType())) {
        std::size_t size = 0;
        // GetData is not const, hence the cast; a null block counts as length zero, so it sorts
        // below any non-empty block.
        const void* data = const_cast<Variant&>(value).GetData(size);
        return {static_cast<const std::uint8_t*>(data), data == nullptr ? 0 : size};
    }
    // Inline values expose their raw 8 payload bytes from kPayloadOffset, whatever their type.
    return {reinterpret_cast<const std::uint8_t*>(&value) + Variant::kPayloadOffset, 8};
}

// Length first, then the bytes, unsigned or as signed characters.
bool BytesLess(const Variant& a, const Variant& b, bool signedBytes)
{
    const Bytes x = BytesOf(a);
    const Bytes y = BytesOf(b);
    // Length decides before content: a 1-byte block of 0xFF is less than a 2-byte block of zeros.
    if (x.size != y.size)
        return x.size < y.size;
    for (std::size_t i = 0; i < x.size; ++i) {
        if (x.data[i] == y.data[i])
            continue;
        // Text compares bytes as signed, so 0x80 (-128) sorts below 0x41; other blocks compare
        // them unsigned.
        if (signedBytes)
            return static_cast<std::int8_t>(x.data[i]) < static_cast<std::int8_t>(y.data[i]);
        return x.data[i] < y.data[i];
    }
    return false;
}

bool ListLess(const Variant& a, const Variant& b)
{
    const unsigned countA = a.GetArrayCount();
    const unsigned countB = b.GetArrayCount();
    const unsigned shorter = std::min(countA, countB);
    // The first unequal element decides through IsLess, recursing into nested lists; with a shared
    // prefix the shorter list is less, e.g. [1,2] < [1,2,3].
    for (unsigned i = 0; i < shorter; ++i) {
        Variant x;
        Variant y;
        a.GetArrayElement(i, x);
        b.GetArrayElement(i, y);
        if (!(x == y))
            return IsLess(x, y);
    }
    return countA < countB;
}

bool SameTypeLess(const Variant& a, const Variant& b)
{
    switch (a.GetType()) {
    case Bool:
    case UInt8:
        // Bool shares the UInt8 comparison.
        return a.ToUInt8() < b.ToUInt8();
    case Int8:
        return a.ToInt8() < b.ToInt8();
    case Int16:
        return a.ToInt16() < b.ToInt16();
    case UInt16:
        return a.ToUInt16() < b.ToUInt16();
    case Int32:
        return a.ToInt32() < b.ToInt32();
    case UInt32:
        return a.ToUInt32() < b.ToUInt32();
    case Float:
        return a.ToFloat() < b.ToFloat();
    case Double:
        return a.ToDouble() < b.ToDouble();
    case Int64:
        return a.ToInt64() < b.ToInt64();
    case UInt64:
        return a.ToUInt64() < b.ToUInt64();
    case VariantType::Bytes:
    case ForeignBlob:
    case ForeignBlock:
        return BytesLess(a, b, false);
    case Text:
        return BytesLess(a, b, true);
    case List:
        return ListLess(a, b);
    default:
        return false;  // empty is never below empty
    }
}

// A 64-bit integer against another number, signs already equal.
bool WideIntegerLess(const Variant& a, const Variant& b, bool negative)
{
    constexpr double kBelowInt64 = -9223372036854775808.0;  // -2^63
    constexpr double kAboveUInt64 = 18446744073709551616.0;  // 2^64
    // A floating value below -2^63 is below every 64-bit integer and one at or above 2^64 is above
    // every one, in both argument positions.
    if (IsFloating(a.GetType())) {
        const double x = a.ToDouble();
        if (x < kBelowInt64)
            return true;
        if (x >= kAboveUInt64)
            return false;
    }
    if (IsFloating(b.GetType())) {
        const double y = b.ToDouble();
        if (y < kBelowInt64)
            return false;
        if (y >= kAboveUInt64)
            return true;
    }
    // With no floating side (a 64-bit integer against a narrower integer) the comparison is done
    // in double.
    if (!IsFloating(a.GetType()) && !IsFloating(b.GetType()))
        return a.ToDouble() < b.ToDouble();
    // A floating value inside the range is compared in the 64-bit type matching the shared sign:
    // Int64 when both are negative, UInt64 otherwise.
    return negative ? a.ToInt64() < b.ToInt64() : a.ToUInt64() < b.ToUInt64();
}

} // namespace

bool IsNegative(const Variant& value)
{
    // Unsigned, Bool and non-numeric types never count as negative.
    switch (value.GetType()) {
    case Int8:
    case Int16:
    case Int32:
    case Int64:
        return value.ToInt64() < 0;
    case Float:
    case Double:
        return value.ToDouble() < 0;
    default:
        return false;
    }
}

bool IsLess(const Variant& a, const Variant& b)
{
    const UINT typeA = a.GetType();
    const UINT typeB = b.GetType();
    if (typeA == typeB)
        return SameTypeLess(a, b);
    // Empty sorts below every other type.
    if (typeA == Empty || typeB == Empty)
        return typeA == Empty;
    // A number against a block compares its 8 inline bytes with the block's bytes, so a 3-byte
    // Text sorts below any Int32 by length alone.
    if (typeA >= ForeignBlob || typeB >= ForeignBlob)
        return BytesLess(a, b, false);
    // Types up to Double are compared as doubles; anything past this point has a 64-bit integer on
    // one side.
    if (typeA <= Double && typeB <= Double)
        return a.ToDouble() < b.ToDouble();
    // One side is a 64-bit integer, the other another number.
    const bool negativeA = IsNegative(a);
    const bool negativeB = IsNegative(b);
    // Different signs decide at once: the negative value is less.
    if (negativeA != negativeB)
        return negativeA;
    return WideIntegerLess(a, b, negativeA);
}

} // namespace HV

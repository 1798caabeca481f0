// The value order that sorts sub-indexes.
#include "VariantOrder.h"

#include "TestValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using HV::Variant;
using engine_test::Text;
namespace T = HV::VariantType;

// Stores the raw bytes of value under any type code, so a case can pair a C++ type with a
// different code, such as a uint8 under Bool.
template <class V>
Variant Of(UINT type, V value)
{
    Variant v;
    v.SetTyped(type, &value, sizeof value);
    return v;
}


// A byte-block value built from the given bytes.
Variant Bytes(std::vector<std::uint8_t> bytes)
{
    Variant v;
    v.SetBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
    return v;
}

// A list value whose elements are the given values, in order.
Variant List(std::vector<Variant> elements)
{
    Variant v;
    v.SetArray(elements.data(), static_cast<unsigned>(elements.size()));
    return v;
}

TEST(VariantOrderTest, OrdersValuesAsTheRecordsAreSorted)
{
    // 1e30 lies above 2^64, and its negation below -2^63, so doubles outside both 64-bit integer
    // ranges get tested.
    const double kHuge = 1e30;
    struct Case {
        const char* what;
        Variant a;
        Variant b;
        // Expected result of IsLess(a, b); for example, 0x8000 under UInt16 is not below 1 because
        // the type compares as unsigned.
        bool below;
    } cases[] = {
        // Same type.
        {"empty is never below empty", Variant(), Variant(), false},
        {"uint8 unsigned", Of<std::uint8_t>(T::UInt8, 1), Of<std::uint8_t>(T::UInt8, 200), true},
        {"int8 signed", Of<std::int8_t>(T::Int8, -1), Of<std::int8_t>(T::Int8, 1), true},
        {"uint16 unsigned", Of<std::uint16_t>(T::UInt16, 0x8000), Of<std::uint16_t>(T::UInt16, 1), false},
        {"int32 signed", Of<std::int32_t>(T::Int32, -5), Of<std::int32_t>(T::Int32, 3), true},
        {"uint32 unsigned", Of<std::uint32_t>(T::UInt32, 0xFFFFFFFF), Of<std::uint32_t>(T::UInt32, 3), false},
        {"int64 signed", Of<std::int64_t>(T::Int64, -1), Of<std::int64_t>(T::Int64, 0), true},
        {"double", Of(T::Double, 0.5), Of(T::Double, 0.25), false},
        {"bytes: shorter first", Bytes({9, 9}), Bytes({0, 0, 0}), true},
        {"bytes: then unsigned", Bytes({0x80}), Bytes({0x7F}), false},
        {"text: shorter first", Text("zz"), Text("aaa"), true},
        {"text: then signed characters", Text("\x80"), Text("a"), true},
        {"lists: first unequal element decides", List({Of<std::int32_t>(T::Int32, 1), Of<std::int32_t>(T::Int32, 5)}),
         List({Of<std::int32_t>(T::Int32, 1), Of<std::int32_t>(T::Int32, 2), Of<std::int32_t>(T::Int32, 0)}), false},
        {"lists: a prefix is below", List({Text("a")}), List({Text("a"), Variant()}), true},
        // Different types.
        {"empty below anything", Variant(), Of<std::int8_t>(T::Int8, -100), true},
        {"anything above empty", Text(""), Variant(), false},
        {"small numbers as doubles", Of<std::int32_t>(T::Int32, 2), Of(T::Double, 2.5), true},
        {"float against uint8", Of(T::Float, 300.0f), Of<std::uint8_t>(T::UInt8, 255), false},
        {"negative below a non-negative uint64", Of<std::int32_t>(T::Int32, -1), Of<std::uint64_t>(T::UInt64, 0), true},
        {"uint64 above a negative int64", Of<std::uint64_t>(T::UInt64, 0), Of<std::int64_t>(T::Int64, -1), false},
        {"huge uint64 against uint32, as doubles", Of<std::uint32_t>(T::UInt32, 7),
         Of<std::uint64_t>(T::UInt64, 0xFFFFFFFFFFFFFFFFull), true},
        {"a float above 2^64 is above a uint64", Of<std::uint64_t>(T::UInt64, 0xFFFFFFFFFFFFFFFFull), Of(T::Double, kHuge),
         true},
        {"a float below -2^63 is below an int64", Of(T::Double, -kHuge), Of<std::int64_t>(T::Int64, INT64_MIN), true},
        {"in range, int64 against double by 64-bit value", Of<std::int64_t>(T::Int64, -3), Of(T::Double, -2.0), true},
        {"block against inline: by length, 8 inline bytes", Bytes({1, 2, 3}), Of<std::int32_t>(T::Int32, 0), true},
        {"block against inline: same length, by bytes from the first", Bytes({0, 0, 0, 0, 0, 0, 0, 1}),
         Of<std::uint64_t>(T::UInt64, 2), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HV::IsLess(c.a, c.b), c.below) << c.what;
        // The reverse is checked only for strict cases, since a false case may hold equal values,
        // as empty against empty does.
        if (c.below) {
            EXPECT_FALSE(HV::IsLess(c.b, c.a)) << c.what << " (reversed)";
        }
    }
}

TEST(VariantOrderTest, OnlySignedTypesAreNegative)
{
    EXPECT_TRUE(HV::IsNegative(Of<std::int16_t>(T::Int16, -1)));
    EXPECT_TRUE(HV::IsNegative(Of(T::Float, -0.5f)));
    EXPECT_FALSE(HV::IsNegative(Of<std::uint32_t>(T::UInt32, 0xFFFFFFFF)));
    // A uint8 stored under the Bool code does not count as negative.
    EXPECT_FALSE(HV::IsNegative(Of<std::uint8_t>(T::Bool, 1)));
    // Text that reads like a negative number is still not negative.
    EXPECT_FALSE(HV::IsNegative(Text("-1")));
}

} // namespace

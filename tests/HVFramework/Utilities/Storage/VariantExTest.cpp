/*
 * Tests VariantEx, which adds text output and text parsing on top of Variant and stores strings
 * through their counted buffers. ToString writes each type in a fixed format. Text values parse
 * leading numbers for every getter, while other types fall back to Variant's conversions. Setting
 * a NarrowString shares its buffer, whereas wide strings are stored as UTF-8. Copies and lists
 * allocate through the target's own Allocate, which a subclass here counts.
 */
#include "Utilities/Storage/VariantEx.h"

#include "Utilities/Storage/StringT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

using HV::VariantEx;
namespace VT = HV::VariantType;

namespace {

// Converts to UTF-8 and reads up to the terminator.
std::string NarrowText(const HV::String& text)
{
    return text.ToNarrow().GetData();
}

template <class T>
VariantEx MakeEx(UINT type, T value)
{
    VariantEx v;
    // SetTyped returns the type it stored, so a mismatch means the value was refused.
    EXPECT_EQ(v.SetTyped(type, &value, sizeof value), type);
    return v;
}

VariantEx MakeText(const char* text)
{
    VariantEx v;
    v.Set(HV::NarrowString(text));
    return v;
}

TEST(VariantEx, ToStringWritesEachTypeAsText)
{
    struct Case {
        VariantEx value;
        const char* text;
    };
    // Integers print in decimal except UInt64, which prints in uppercase hex without a prefix, so
    // 255 gives "FF". Float and double print with six decimals, and the empty value gives "".
    const Case cases[] = {
        {VariantEx(), ""},
        {MakeEx<bool>(VT::Bool, true), "true"},
        {MakeEx<bool>(VT::Bool, false), "false"},
        {MakeEx<std::int8_t>(VT::Int8, -1), "-1"},
        {MakeEx<std::uint8_t>(VT::UInt8, 255), "255"},
        {MakeEx<std::int16_t>(VT::Int16, -32768), "-32768"},
        {MakeEx<std::uint16_t>(VT::UInt16, 65535), "65535"},
        {MakeEx<std::int32_t>(VT::Int32, std::numeric_limits<std::int32_t>::min()), "-2147483648"},
        {MakeEx<std::uint32_t>(VT::UInt32, 4294967295u), "4294967295"},
        {MakeEx<float>(VT::Float, 1.5f), "1.500000"},
        {MakeEx<float>(VT::Float, 0.1f), "0.100000"},
        {MakeEx<double>(VT::Double, -0.25), "-0.250000"},
        {MakeEx<double>(VT::Double, 1e20), "100000000000000000000.000000"},
        {MakeEx<std::int64_t>(VT::Int64, std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {MakeEx<std::uint64_t>(VT::UInt64, 255), "FF"},
        {MakeEx<std::uint64_t>(VT::UInt64, ~std::uint64_t{0}), "FFFFFFFFFFFFFFFF"},
        {MakeText("h\xC3\xA9llo"), "h\xC3\xA9llo"},
        {MakeText(""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.GetType());
        EXPECT_EQ(NarrowText(c.value.ToString()), c.text);
        // The same text must come back through the IStringable interface.
        const HV::IStringable& stringable = c.value;
        EXPECT_EQ(NarrowText(stringable.ToString()), c.text);
    }
}

TEST(VariantEx, ToStringOfBlocksGivesTheBlockAddress)
{
    VariantEx bytes;
    bytes.SetBytes("abc", 3);
    VariantEx list;
    list.SetArray(&bytes, 1);
    VariantEx emptyList;
    emptyList.SetArray(static_cast<const HV::Variant*>(nullptr), 0);
    // Bytes and lists print the address of their block in the same uppercase hex, whatever the
    // block holds.
    for (VariantEx* v : {&bytes, &list, &emptyList}) {
        std::size_t size = 0;
        const void* block = v->GetData(size);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(block)));
        EXPECT_EQ(NarrowText(v->ToString()), expected);
    }
}

TEST(VariantEx, TextGettersReadLeadingNumbers)
{
    constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* text;
        bool b;
        std::int8_t i8;
        std::uint8_t u8;
        std::int16_t i16;
        std::uint16_t u16;
        std::int32_t i32;
        std::uint32_t u32;
        std::int64_t i64;
        std::uint64_t u64;
        double d;
    };
    // ToBool is true only for "true" in any case with nothing after it, so "true " and "1" give
    // false. Integer getters skip leading blanks and stop at the first non-digit. Narrower results
    // are cut from the reading, so "300" gives 300 − 256 = 44 for the 8-bit types.
    const Case cases[] = {
        {"TRUE", true, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"tRuE", true, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"true ", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"1", false, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {"yes", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {" 42abc", false, 42, 42, 42, 42, 42, 42, 42, 42, 42},
        {"abc", false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"300", false, 44, 44, 300, 300, 300, 300, 300, 300, 300},
        {"-1", false, -1, 255, -1, 65535, -1, 0xFFFFFFFFu, -1, ~std::uint64_t{0}, -1},
        // 32-bit readings saturate before they are cut; the unsigned 32-bit
        // one comes from the 64-bit reading.
        {"4294967295", false, -1, 255, -1, 65535, 2147483647, 4294967295u, 4294967295, 4294967295u, 4294967295.0},
        {"99999999999999999999", false, -1, 255, -1, 65535, 2147483647, 0xFFFFFFFFu, kI64Max,
         static_cast<std::uint64_t>(kI64Max), 1e20},
        {"\t-2.75e1x", false, -2, 254, -2, 65534, -2, 0xFFFFFFFEu, -2, static_cast<std::uint64_t>(-2), -27.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const VariantEx v = MakeText(c.text);
        EXPECT_EQ(v.ToBool(), c.b);
        EXPECT_EQ(v.ToInt8(), c.i8);
        EXPECT_EQ(v.ToUInt8(), c.u8);
        EXPECT_EQ(v.ToInt16(), c.i16);
        EXPECT_EQ(v.ToUInt16(), c.u16);
        EXPECT_EQ(v.ToInt32(), c.i32);
        EXPECT_EQ(v.ToUInt32(), c.u32);
        EXPECT_EQ(v.ToInt64(), c.i64);
        EXPECT_EQ(v.ToUInt64(), c.u64);
        EXPECT_EQ(v.ToDouble(), c.d);
        EXPECT_EQ(v.ToFloat(), static_cast<float>(c.d));
    }
    EXPECT_TRUE(std::isnan(MakeText("nan").ToDouble()));
}

TEST(VariantEx, OtherTypesConvertAsVariant)
{
    const VariantEx half = MakeEx<double>(VT::Double, -2.5);
    // Halves round away from zero: -2.5 gives -3.
    EXPECT_EQ(half.ToInt32(), -3);
    EXPECT_TRUE(half.ToBool());
    const VariantEx byte = MakeEx<std::int8_t>(VT::Int8, -1);
    // An Int8 -1 widens to unsigned through its byte, giving 255 rather than 65535, while signed
    // targets keep -1.
    EXPECT_EQ(byte.ToUInt16(), 255);
    EXPECT_EQ(byte.ToInt64(), -1);
    EXPECT_EQ(byte.ToUInt8(), 255);
    VariantEx bytes;
    bytes.SetBytes("\x05\x00\x00\x00", 4);
    // A byte block is read little-endian from its first four bytes.
    EXPECT_EQ(bytes.ToInt32(), 5);
    EXPECT_EQ(bytes.ToDouble(), 5.0);
}

TEST(VariantEx, NarrowTextSharesTheStringsBuffer)
{
    const HV::NarrowString text("value");
    // Reference count before the value takes its share.
    const std::int32_t before = text.GetBuffer()->GetReferenceCount();
    {
        VariantEx v;
        EXPECT_EQ(v.Set(text), VT::Text);
        // The value points at the string's own characters rather than a copy. Its size counts the
        // terminator: 5 + 1 = 6.
        EXPECT_EQ(v.GetString(), text.GetData());
        EXPECT_EQ(v.GetSize(), 6u);
        EXPECT_EQ(text.GetBuffer()->GetReferenceCount(), before + 1);
        EXPECT_EQ(NarrowText(v.ToString()), "value");

        // Another value lets the buffer go.
        v = 7;
        EXPECT_EQ(v.GetType(), VT::Int32);
        // Setting another type drops the share. Leaving the scope also drops the share taken again
        // by the next Set.
        EXPECT_EQ(text.GetBuffer()->GetReferenceCount(), before);
        v.Set(text);
    }
    EXPECT_EQ(text.GetBuffer()->GetReferenceCount(), before);

    // A locked string's buffer is its own and may be longer than the text:
    // the value gets the text alone.
    HV::NarrowString locked("ab");
    char* chars = locked.Lock(16);
    VariantEx v;
    v.Set(locked);
    // The locked 16-character buffer is not shared; a 3-byte block holding "ab" and its terminator
    // is made instead.
    EXPECT_NE(v.GetString(), chars);
    EXPECT_EQ(v.GetSize(), 3u);
    EXPECT_STREQ(v.GetString(), "ab");
    locked.Unlock();
}

TEST(VariantEx, WideTextIsStoredAsUtf8)
{
    VariantEx v;
    EXPECT_EQ(v.Set(HV::String(u"\u00E9t\u00E9 42")), VT::Text);
    EXPECT_STREQ(v.GetString(), "\xC3\xA9t\xC3\xA9 42");
    // é is two bytes in UTF-8, so "été 42" takes 2 + 1 + 2 + 3 = 8 bytes plus the terminator.
    EXPECT_EQ(v.GetSize(), 9u);
    EXPECT_TRUE(v.ToString() == u"\u00E9t\u00E9 42");
}

// Counts the blocks a value makes, to show that copies go through the
// target's own Allocate.
class CountingVariantEx : public VariantEx
{
public:
    // Counts each block, then allocates as VariantEx does.
    void* Allocate(std::size_t bytes) override
    {
        ++allocations;
        return VariantEx::Allocate(bytes);
    }
    int allocations = 0;
};

TEST(VariantEx, CopiesMakeNewStringBuffers)
{
    const VariantEx source = MakeText("copy me");
    CountingVariantEx target;
    target.Set(source);
    // Exactly one block is made for the copied text, apart from the source's block.
    EXPECT_EQ(target.allocations, 1);
    EXPECT_NE(target.GetString(), source.GetString());
    EXPECT_TRUE(target == source);

    const VariantEx copied(source);
    EXPECT_NE(copied.GetString(), source.GetString());
    EXPECT_EQ(NarrowText(copied.ToString()), "copy me");

    // A copy into itself keeps the value.
    target.Set(*static_cast<const HV::Variant*>(&target));
    EXPECT_EQ(NarrowText(target.ToString()), "copy me");
}

TEST(VariantEx, ListsPackAndUnpackThroughStringBuffers)
{
    VariantEx elements[2];
    elements[0].Set(HV::String(u"ab"));
    elements[1] = 5;
    VariantEx list;
    ASSERT_EQ(list.SetArray(elements, 2), VT::List);
    // Each record is a 12-byte header plus its data: "ab" takes 3 UTF-8 bytes with the terminator,
    // and the Int32 takes 4.
    EXPECT_EQ(list.GetSize(), 12u + 3u + 12u + 4u);

    VariantEx element;
    // 0 means the element was found and copied out.
    ASSERT_EQ(list.GetArrayElement(0, element), 0);
    EXPECT_EQ(NarrowText(element.ToString()), "ab");
    ASSERT_EQ(list.GetArrayElement(1, element), 0);
    EXPECT_EQ(element.ToInt32(), 5);
}

} // namespace

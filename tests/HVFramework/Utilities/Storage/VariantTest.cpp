/*
 * Tests Variant, a tagged value whose memory layout is shared with a client library. The layout is
 * an operations-table pointer at offset 0, an 8-byte payload, a size field and a 32-bit type.
 * Small numbers live inline in the payload. Text, bytes and lists own a block obtained through the
 * value's virtual Allocate and released through FreePayload, while foreign types carry a pointer
 * that the value neither copies nor owns. The tests check raw offsets, every numeric getter
 * against one table, the setter rules, equality and the record format that SetArray writes.
 */
#include "Utilities/Storage/Variant.h"
#include "VariantValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using HV::Variant;
namespace VT = HV::VariantType;
using variant_test::BlockOf;
using variant_test::Text;

namespace {

// Where the client library finds the fields, written out per build.
constexpr std::size_t kPtr = sizeof(void*);
// Payload offset in bytes, the same on 32- and 64-bit builds.
constexpr std::size_t kPayloadAt = 8;
constexpr std::size_t kSizeAt = 16;
// The type comes after an 8-byte size field on 64-bit builds and after a 4-byte one on 32-bit
// builds.
constexpr std::size_t kTypeAt = kPtr == 8 ? 24 : 20;
// Four 8-byte slots on 64-bit builds; 24 bytes on 32-bit builds.
constexpr std::size_t kVariantBytes = kPtr == 8 ? 32 : 24;

// Raw object bytes, so the layout can be checked without going through the getters.
std::vector<std::uint8_t> BytesOf(const Variant& v)
{
    std::vector<std::uint8_t> bytes(sizeof v);
    std::memcpy(bytes.data(), static_cast<const void*>(&v), sizeof v);
    return bytes;
}

template <class T>
T FieldAt(const Variant& v, std::size_t offset)
{
    T value;
    // memcpy reads the field without assuming alignment or a live object of type T at that offset.
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&v) + offset, sizeof value);
    return value;
}

// Fills the fields in place, as the client library does.
void Poke(Variant& v, const void* pointer, std::size_t size, UINT type)
{
    auto* raw = reinterpret_cast<std::uint8_t*>(&v);
    // The payload is cleared first, so a 4-byte pointer on 32-bit builds leaves no stale upper
    // bytes.
    std::memset(raw + kPayloadAt, 0, 8);
    std::memcpy(raw + kPayloadAt, &pointer, sizeof pointer);
    std::memcpy(raw + kSizeAt, &size, sizeof size);
    // No setter runs, so nothing is allocated, released or converted.
    std::memcpy(raw + kTypeAt, &type, sizeof type);
}

template <class T>
void SetTo(Variant& v, UINT type, T value)
{
    // An ASSERT needs a void function; a failure returns from this helper only.
    ASSERT_EQ(v.SetTyped(type, &value, sizeof value), type);
}

template <class T>
Variant Make(UINT type, T value)
{
    Variant v;
    SetTo(v, type, value);
    return v;
}

// Counts the blocks a value makes and releases through its own operations,
// and can refuse to allocate.
class RecordingVariant : public Variant {
public:
    // Clearing here, while the object is still a RecordingVariant, sends the final release through
    // the counting FreePayload. From Variant's destructor the override would no longer be called.
    ~RecordingVariant() override { Clear(); }
    void* Allocate(std::size_t bytes) override
    {
        ++allocations;
        // With refuse set, every allocation fails and returns null.
        return refuse ? nullptr : Variant::Allocate(bytes);
    }
    void FreePayload(void* block) override
    {
        ++frees;
        Variant::FreePayload(block);
    }
    int allocations = 0;
    int frees = 0;
    bool refuse = false;
};

// Bytes owned by the test for foreign values to point at.
const std::uint8_t kForeign[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};

} // namespace

// --- Layout ----------------------------------------------------------------------

TEST(VariantLayout, FieldsLieWhereTheClientLibraryReadsThem)
{
    // The object size must match what the client library expects.
    EXPECT_EQ(sizeof(Variant), kVariantBytes);

    Variant number;
    SetTo(number, VT::Int32, std::int32_t{0x11223344});
    const std::vector<std::uint8_t> bytes = BytesOf(number);
    const std::vector<std::uint8_t> payload(bytes.begin() + kPayloadAt, bytes.begin() + kPayloadAt + 8);
    // Int32 0x11223344 lands little-endian in the first four payload bytes, and the other four
    // stay zero.
    EXPECT_EQ(payload, (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0}));
    // Inline values keep 0 in the size field.
    EXPECT_EQ(FieldAt<std::size_t>(number, kSizeAt), 0u);
    // The type field holds 6 for Int32, and 14 for Bytes below.
    EXPECT_EQ(FieldAt<std::uint32_t>(number, kTypeAt), 6u);

    // A block: its pointer at 8, its length in the size field.
    Variant bytesValue;
    ASSERT_EQ(bytesValue.SetBytes("xyz", 3), VT::Bytes);
    std::size_t size = 0;
    void* block = bytesValue.GetData(size);
    // For a block, the payload holds the block pointer itself.
    EXPECT_EQ(FieldAt<void*>(bytesValue, kPayloadAt), block);
    EXPECT_EQ(FieldAt<std::size_t>(bytesValue, kSizeAt), 3u);
    EXPECT_EQ(FieldAt<std::uint32_t>(bytesValue, kTypeAt), 14u);

    // Both share one table of operations, at offset 0.
    EXPECT_EQ(FieldAt<void*>(number, 0), FieldAt<void*>(bytesValue, 0));
    EXPECT_NE(FieldAt<void*>(number, 0), nullptr);
}

TEST(VariantLayout, ValueFilledInPlaceReadsBack)
{
    Variant v;
    // Filled by hand, so the getters read fields that no setter wrote.
    Poke(v, kForeign, 4, VT::ForeignBlob);
    EXPECT_EQ(v.GetType(), VT::ForeignBlob);
    EXPECT_EQ(v.GetSize(), 4u);
    std::size_t size = 0;
    EXPECT_EQ(v.GetData(size), kForeign);
    EXPECT_EQ(size, 4u);
    // The first four foreign bytes read little-endian.
    EXPECT_EQ(v.ToUInt32(), 0x40302010u);
}

TEST(VariantLayout, SetterZeroesTheRestOfThePayload)
{
    Variant v;
    SetTo(v, VT::Double, -1.0);
    // The Int8 setter clears the bytes the double left behind, so only 0xFF remains.
    SetTo(v, VT::Int8, std::int8_t{-1});
    const std::vector<std::uint8_t> bytes = BytesOf(v);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + kPayloadAt, bytes.begin() + kPayloadAt + 8),
              (std::vector<std::uint8_t>{0xFF, 0, 0, 0, 0, 0, 0, 0}));
}

// --- Conversions -------------------------------------------------------------------

namespace {

// One row per kind of value, giving the expected result of every getter. Results are stored in
// wide types and cast to each getter's width when compared.
struct ConversionRow {
    const char* what;
    // Puts the row's value into a fresh, empty Variant.
    void (*fill)(Variant&);
    bool toBool;
    std::int64_t toInt8, toInt16, toInt32, toInt64;
    std::uint64_t toUInt8, toUInt16, toUInt32, toUInt64;
    double toFloat, toDouble;
};

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The last byte has its high bit set, so the 64-bit reading of the block is negative.
const std::uint8_t kEightBytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};

// clang-format off
const ConversionRow kConversions[] = {
//   what                 fill                                                                  bool   i8    i16     i32        i64                  u8   u16    u32         u64                      float        double
    {"empty",             [](Variant&) {},                                                      false, 0,    0,      0,         0,                   0,   0,     0,          0,                       0,           0},
    {"bool 1",            [](Variant& v) { SetTo(v, VT::Bool, std::uint8_t{1}); },               true,  1,    1,      1,         1,                   1,   1,     1,          1,                       1,           1},
    {"bool byte 2",       [](Variant& v) { SetTo(v, VT::Bool, std::uint8_t{2}); },               true,  1,    2,      2,         2,                   1,   2,     2,          2,                       2,           2},
    {"int8 -1",           [](Variant& v) { SetTo(v, VT::Int8, std::int8_t{-1}); },               true,  -1,   -1,     -1,        -1,                  255, 255,   0xFFFFFFFF, kAllOnes,                -1,          -1},
    {"uint8 200",         [](Variant& v) { SetTo(v, VT::UInt8, std::uint8_t{200}); },            true,  -56,  200,    200,       200,                 200, 200,   200,        200,                     200,         200},
    {"int16 -300",        [](Variant& v) { SetTo(v, VT::Int16, std::int16_t{-300}); },           true,  -44,  -300,   -300,      -300,                212, 65236, 0xFFFFFED4, 0xFFFFFFFFFFFFFED4,      -300,        -300},
    {"uint16 65535",      [](Variant& v) { SetTo(v, VT::UInt16, std::uint16_t{65535}); },        true,  -1,   -1,     65535,     65535,               255, 65535, 65535,      65535,                   65535,       65535},
    {"int32 -70000",      [](Variant& v) { SetTo(v, VT::Int32, std::int32_t{-70000}); },         true,  -112, -4464,  -70000,    -70000,              144, 61072, 0xFFFEEE90, 0xFFFFFFFFFFFEEE90,      -70000,      -70000},
    {"uint32 max",        [](Variant& v) { SetTo(v, VT::UInt32, std::uint32_t{0xFFFFFFFF}); },   true,  -1,   -1,     -1,        0xFFFFFFFF,          255, 65535, 0xFFFFFFFF, 0xFFFFFFFF,              4294967296.0, 4294967295.0},
    {"float 2.5",         [](Variant& v) { SetTo(v, VT::Float, 2.5f); },                         true,  3,    3,      3,         3,                   3,   3,     3,          3,                       2.5,         2.5},
    {"double -2.5",       [](Variant& v) { SetTo(v, VT::Double, -2.5); },                        true,  -3,   -3,     -3,        -3,                  253, 65533, 0xFFFFFFFD, 0xFFFFFFFFFFFFFFFD,      -2.5,        -2.5},
    {"double 300.4",      [](Variant& v) { SetTo(v, VT::Double, 300.4); },                       true,  44,   300,    300,       300,                 44,  300,   300,        300,                     300.4,       300.4},
    {"double 1e19",       [](Variant& v) { SetTo(v, VT::Double, 1e19); },                        true,  0,    0,      kInt32Min, kInt64Min,           0,   0,     0,          10000000000000000000u,   1e19,        1e19},
    {"double NaN",        [](Variant& v) { SetTo(v, VT::Double, kNaN); },                        true,  0,    0,      kInt32Min, kInt64Min,           0,   0,     0,          0x8000000000000000,      kNaN,        kNaN},
    {"int64 2^32",        [](Variant& v) { SetTo(v, VT::Int64, std::int64_t{1} << 32); },        true,  0,    0,      0,         4294967296,          0,   0,     0,          4294967296,              4294967296.0, 4294967296.0},
    {"int64 -2",          [](Variant& v) { SetTo(v, VT::Int64, std::int64_t{-2}); },             true,  -2,   -2,     -2,        -2,                  254, 65534, 0xFFFFFFFE, 0xFFFFFFFFFFFFFFFE,      -2,          -2},
    {"uint64 max",        [](Variant& v) { SetTo(v, VT::UInt64, kAllOnes); },                    true,  -1,   -1,     -1,        -1,                  255, 65535, 0xFFFFFFFF, kAllOnes,                18446744073709551616.0, 18446744073709551616.0},
    {"text abc",          [](Variant& v) { v.Set("abc"); },                                      true,  3,    3,      3,         3,                   3,   3,     3,          3,                       3,           3},
    {"empty text",        [](Variant& v) { v.Set(""); },                                         false, 0,    0,      0,         0,                   0,   0,     0,          0,                       0,           0},
    {"bytes, 8",          [](Variant& v) { v.SetBytes(kEightBytes, 8); },                        true,  1,    0x0201, 0x04030201, -0x77F8F9FAFBFCFDFF, 1,   0x0201, 0x04030201, 0x8807060504030201,    67305985.0,  -8644934341102468607.0},
    {"bytes, 2 only",     [](Variant& v) { v.SetBytes("\xFF\x80", 2); },                         true,  -1,   -32513, 33023,     33023,               255, 33023, 33023,      33023,                   33023,       33023},
    {"empty bytes",       [](Variant& v) { v.SetBytes("", 0); },                                 false, 0,    0,      0,         0,                   0,   0,     0,          0,                       0,           0},
    {"list [int32 5]",    [](Variant& v) { Variant e; e = 5; v.SetArray(&e, 1); },               true,  0,    0,      0,         0,                   0,   0,     0,          0,                       0,           0},
    {"empty list",        [](Variant& v) { v.SetArray(static_cast<const Variant*>(nullptr), 0); }, false, 0, 0,      0,         0,                   0,   0,     0,          0,                       0,           0},
    {"foreign, 4 bytes",  [](Variant& v) { Poke(v, kForeign, 4, VT::ForeignBlob); },             true,  0x10, 0x2010, 0x40302010, 0x40302010,         0x10, 0x2010, 0x40302010, 0x40302010,            1076895760.0, 1076895760.0},
    {"foreign, 1 byte",   [](Variant& v) { Poke(v, kForeign, 1, VT::ForeignBlock); },            true,  0x10, 0x10,   0x10,      0x10,                0x10, 0x10, 0x10,       0x10,                    16,          16},
    {"foreign, null",     [](Variant& v) { Poke(v, nullptr, 8, VT::ForeignBlock); },             false, 0,    0,      0,         0,                   0,   0,     0,          0,                       0,           0},
    {"type 17",           [](Variant& v) { Poke(v, nullptr, 0, 17); },                           false, 0,    0,      0,         0,                   0,   0,     0,          0,                       0,           0},
};
// clang-format on

bool SameDouble(double a, double b)
{
    // NaN counts as equal to NaN so that rows can expect it.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

// Narrower integers take the low bits, so int16 -300 (0xFED4) gives -44 and 212. Bool gives 1 to
// 8-bit targets for any nonzero byte, but its stored byte to wider ones. Doubles round half away
// from zero. Blocks are read little-endian from as many bytes as they hold, up to the width, so
// "FF 80" gives 0x80FF: 33023 unsigned and -32513 as an int16.
TEST(VariantConversions, EveryGetterFollowsTheTable)
{
    for (const ConversionRow& row : kConversions) {
        SCOPED_TRACE(row.what);
        Variant v;
        row.fill(v);
        // For blocks, float comes from the 32-bit reading and double from the signed 64-bit one.
        // Text "abc" reads as 3 here, where VariantEx parses digits and gives 0. Lists, null
        // foreign pointers and type 17 read as 0, apart from Bool on a nonempty list.
        EXPECT_EQ(v.ToBool(), row.toBool);
        EXPECT_EQ(v.ToInt8(), static_cast<std::int8_t>(row.toInt8));
        EXPECT_EQ(v.ToInt16(), static_cast<std::int16_t>(row.toInt16));
        EXPECT_EQ(v.ToInt32(), static_cast<std::int32_t>(row.toInt32));
        EXPECT_EQ(v.ToInt64(), row.toInt64);
        EXPECT_EQ(v.ToUInt8(), static_cast<std::uint8_t>(row.toUInt8));
        EXPECT_EQ(v.ToUInt16(), static_cast<std::uint16_t>(row.toUInt16));
        EXPECT_EQ(v.ToUInt32(), static_cast<std::uint32_t>(row.toUInt32));
        EXPECT_EQ(v.ToUInt64(), row.toUInt64);
        EXPECT_TRUE(SameDouble(v.ToFloat(), static_cast<float>(row.toFloat))) << v.ToFloat();
        EXPECT_TRUE(SameDouble(v.ToDouble(), row.toDouble)) << v.ToDouble();
    }
}

TEST(VariantConversions, GetDataAndGetString)
{
    Variant number = Make(VT::UInt16, std::uint16_t{7});
    std::size_t size = 0;
    // An inline value's data is the payload inside the object, sized to its type: 2 for UInt16.
    EXPECT_EQ(number.GetData(size), static_cast<void*>(reinterpret_cast<std::uint8_t*>(&number) + kPayloadAt));
    EXPECT_EQ(size, 2u);
    // Only text values give a string.
    EXPECT_EQ(number.GetString(), nullptr);

    Variant text = Text("hi");
    EXPECT_STREQ(text.GetString(), "hi");
    EXPECT_EQ(text.GetDataConst(size), text.GetString());
    // The text size counts the terminator.
    EXPECT_EQ(size, 3u);

    // Lists and the second foreign kind are only reachable through GetData.
    Variant list;
    list.SetArray(&text, 1);
    Variant foreign;
    Poke(foreign, kForeign, 8, VT::ForeignBlock);
    for (Variant* v : {&list, &foreign}) {
        // GetDataConst refuses these two kinds, giving null and size 0.
        EXPECT_EQ(v->GetDataConst(size), nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_NE(v->GetData(size), nullptr);
        EXPECT_EQ(size, v->GetSize());
    }

    Variant empty;
    // The empty value has no data.
    EXPECT_EQ(empty.GetData(size), nullptr);
    EXPECT_EQ(size, 0u);
}

// --- Setters -----------------------------------------------------------------------

TEST(VariantSetters, SetTypedTakesExactlyTheInlineSize)
{
    const std::uint8_t source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case {
        UINT type;
        std::size_t count;
        UINT result;
        std::size_t size;
    };
    // Inline types accept only their exact width; any other count returns 0 and leaves the value
    // empty. Foreign kinds set this way become owned Bytes copies, and Empty or an unknown type is
    // refused.
    const Case cases[] = {
        {VT::Bool, 1, VT::Bool, 0},     {VT::Bool, 2, 0, 0},          {VT::UInt8, 0, 0, 0},
        {VT::Int16, 2, VT::Int16, 0},   {VT::UInt16, 1, 0, 0},        {VT::Int32, 2, 0, 0},
        {VT::Int32, 4, VT::Int32, 0},   {VT::Float, 4, VT::Float, 0}, {VT::Double, 8, VT::Double, 0},
        {VT::Double, 4, 0, 0},          {VT::Int64, 7, 0, 0},         {VT::UInt64, 8, VT::UInt64, 0},
        {VT::ForeignBlob, 5, VT::Bytes, 5}, {VT::ForeignBlock, 3, VT::Bytes, 3}, {VT::Bytes, 16, VT::Bytes, 16},
        {VT::Bytes, 0, VT::Bytes, 0},   {VT::Empty, 4, 0, 0},         {17, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.count << " bytes");
        Variant v = Text("old block");  // every setter releases it first
        EXPECT_EQ(v.SetTyped(c.type, source, c.count), c.result);
        EXPECT_EQ(v.GetType(), c.result);
        EXPECT_EQ(v.GetSize(), c.size);
        std::size_t size = 0;
        const void* data = v.GetData(size);
        if (size == 0) {
            EXPECT_EQ(data, nullptr);  // nothing, or an empty block
            continue;
        }
        // Inline values report size 0, so for them the data length is the count that was given.
        EXPECT_EQ(size, c.size != 0 ? c.size : c.count);
        EXPECT_NE(data, source);  // inline or an owned copy
        EXPECT_EQ(std::memcmp(data, source, size), 0);
    }
}

TEST(VariantSetters, TextAndNumbers)
{
    Variant v;
    // Type 15 copies up to the terminator whatever the count.
    EXPECT_EQ(v.SetTyped(VT::Text, "hello", 2), VT::Text);
    EXPECT_EQ(v.GetSize(), 6u);
    EXPECT_STREQ(v.GetString(), "hello");
    // An empty text still stores its terminator: size 1.
    EXPECT_EQ(v.Set(""), VT::Text);
    EXPECT_EQ(v.GetSize(), 1u);
    // A null pointer empties the value.
    EXPECT_EQ(v.Set(static_cast<const char*>(nullptr)), VT::Empty);
    EXPECT_EQ(v.GetType(), VT::Empty);

    // Assigning an int returns the new type.
    EXPECT_EQ(v = -7, VT::Int32);
    EXPECT_EQ(v.ToInt32(), -7);
    EXPECT_EQ(v.GetSize(), 0u);
}

TEST(VariantSetters, CopyOwnsBlocksButNotForeignPointers)
{
    Variant text = Text("abc");
    Variant copy(text);
    EXPECT_EQ(copy, text);
    // Equal by content, yet each value has its own block.
    EXPECT_NE(copy.GetString(), text.GetString());

    Variant foreign;
    Poke(foreign, kForeign, 8, VT::ForeignBlob);
    Variant foreignCopy;
    EXPECT_EQ(foreignCopy.Set(foreign), VT::ForeignBlob);
    std::size_t size = 0;
    // Foreign values copy only their pointer, so the copy points at the same bytes.
    EXPECT_EQ(foreignCopy.GetData(size), kForeign);

    Variant strange;
    Poke(strange, kForeign, 8, 17);
    Variant strangeCopy = Text("old");
    // A value of the unknown type 17 copies as Empty.
    EXPECT_EQ(strangeCopy.Set(strange), VT::Empty);

    Variant number = Make(VT::Double, 0.25);
    copy = number;
    EXPECT_EQ(copy.ToDouble(), 0.25);
    // Setting a value from itself returns the type it keeps.
    EXPECT_EQ(copy.Set(copy), VT::Double);
}

TEST(VariantSetters, BlocksGoThroughTheValuesOwnOperations)
{
    Variant text = Text("abc");
    Variant element = Make(VT::Int32, 1);
    {
        RecordingVariant v;
        // Each setter frees the block before it: the text copy, the list and the bytes make 3
        // allocations and 2 frees while still in scope.
        v.Set(text);
        v.SetArray(&element, 1);
        v.SetBytes("xy", 2);
        EXPECT_EQ(v.allocations, 3);
        EXPECT_EQ(v.frees, 2);
    }
    // A refused allocation leaves the value empty, never a size without a block.
    RecordingVariant refusing;
    refusing.refuse = true;
    const auto expectEmpty = [&refusing](UINT result) {
        EXPECT_EQ(result, VT::Empty);
        EXPECT_EQ(refusing.GetType(), VT::Empty);
        EXPECT_EQ(refusing.GetSize(), 0u);
    };
    expectEmpty(refusing.Set(text));
    expectEmpty(refusing.Set("abc"));
    expectEmpty(refusing.SetBytes("xy", 2));
    expectEmpty(refusing.SetArray(&element, 1));
    // Each setter tried to allocate once, and since nothing was allocated nothing was freed.
    EXPECT_EQ(refusing.allocations, 4);
    EXPECT_EQ(refusing.frees, 0);
}

TEST(VariantSetters, SourcesInsideTheValuesOwnBlock)
{
    Variant v = Text("hello");
    // The source lies inside the value's own block; the expected "llo" shows it is read before
    // that block is replaced.
    EXPECT_EQ(v.Set(v.GetString() + 2), VT::Text);
    EXPECT_STREQ(v.GetString(), "llo");

    std::size_t size = 0;
    const void* block = v.GetData(size);
    // The same holds for bytes: the first two bytes of "llo".
    EXPECT_EQ(v.SetBytes(block, 2), VT::Bytes);
    EXPECT_EQ(BlockOf(v), (std::vector<std::uint8_t>{'l', 'l'}));

    // A value packed into a list of itself.
    Variant list = Make(VT::Int32, 9);
    // The list packs itself once and then again, so two levels of list wrap the Int32 9.
    ASSERT_EQ(list.SetArray(&list, 1), VT::List);
    ASSERT_EQ(list.SetArray(&list, 1), VT::List);
    Variant inner;
    ASSERT_EQ(list.GetArrayElement(0, inner), 0);
    // Source and target are the same value here.
    ASSERT_EQ(inner.GetArrayElement(0, inner), 0);
    EXPECT_EQ(inner.ToInt32(), 9);
}

// --- Equality ----------------------------------------------------------------------

TEST(VariantEquality, FollowsTheTable)
{
    const float floatNaN = std::numeric_limits<float>::quiet_NaN();
    Variant one = Make(VT::Int32, 1);
    Variant two = Make(VT::Int32, 2);
    Variant listA, listA2, listB, emptyListA, emptyListB;
    {
        // The lists pack their own records, so they stay valid after these arrays go out of scope.
        const Variant a[2] = {one, two};
        const Variant b[2] = {one, one};
        listA.SetArray(a, 2);
        listA2.SetArray(a, 2);
        listB.SetArray(b, 2);
        emptyListA.SetArray(a, 0);
        emptyListB.SetArray(b, 0);
    }
    Variant foreign4, foreign4Again, foreignOther, strangeA, strangeB;
    // The same first four bytes as kForeign, at another address.
    const std::uint8_t copyOfForeign[8] = {0x10, 0x20, 0x30, 0x40};
    Poke(foreign4, kForeign, 4, VT::ForeignBlob);
    Poke(foreign4Again, kForeign, 4, VT::ForeignBlob);
    Poke(foreignOther, copyOfForeign, 4, VT::ForeignBlob);
    Poke(strangeA, nullptr, 0, 17);
    Poke(strangeB, nullptr, 0, 17);
    Variant emptyBytesA, emptyBytesB;
    emptyBytesA.SetBytes("", 0);
    // A count of 0 makes an empty block whatever the source.
    emptyBytesB.SetBytes("x", 0);
    Variant bytesAb;
    // Three bytes, "ab" and its terminator: the same bytes as the text's block, but under the
    // Bytes type.
    bytesAb.SetBytes("ab", 3);

    struct Case {
        const char* what;
        const Variant& a;
        const Variant& b;
        bool equal;
    };
    const Variant empty;
    // Equality needs the same type, so Int16 5 and UInt16 5 differ. Numbers compare by value: NaN
    // differs from itself and 0 equals -0. Bool compares its stored byte and UInt64 all 64 bits.
    // Blocks compare by their bytes and lists by their records. Foreign values compare by pointer
    // and size rather than content, and two type-17 values are unequal.
    const Case cases[] = {
        {"two empty values", empty, Variant(), true},
        {"empty and int32 0", empty, Make(VT::Int32, 0), false},
        {"bool 1, bool 1", Make(VT::Bool, std::uint8_t{1}), Make(VT::Bool, std::uint8_t{1}), true},
        {"bool 1, bool byte 2", Make(VT::Bool, std::uint8_t{1}), Make(VT::Bool, std::uint8_t{2}), false},
        {"int16 5, uint16 5", Make(VT::Int16, std::int16_t{5}), Make(VT::UInt16, std::uint16_t{5}), false},
        {"int32 1, int32 1", one, Make(VT::Int32, 1), true},
        {"int32 1, int32 2", one, two, false},
        {"float NaN, itself", Make(VT::Float, floatNaN), Make(VT::Float, floatNaN), false},
        {"float 0, -0", Make(VT::Float, 0.0f), Make(VT::Float, -0.0f), true},
        {"double 1.5, 1.5", Make(VT::Double, 1.5), Make(VT::Double, 1.5), true},
        {"uint64, other high half", Make(VT::UInt64, std::uint64_t{1}), Make(VT::UInt64, (std::uint64_t{1} << 32) | 1), false},
        {"text ab, ab", Text("ab"), Text("ab"), true},
        {"text ab, ac", Text("ab"), Text("ac"), false},
        {"text ab, bytes ab\\0", Text("ab"), bytesAb, false},
        {"two empty byte blocks", emptyBytesA, emptyBytesB, true},
        {"lists, same records", listA, listA2, true},
        {"lists, other records", listA, listB, false},
        {"two empty lists", emptyListA, emptyListB, true},
        {"foreign, same pointer and size", foreign4, foreign4Again, true},
        {"foreign, same bytes elsewhere", foreign4, foreignOther, false},
        {"type 17, type 17", strangeA, strangeB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Both orders are checked, so the comparison must be symmetric.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

// --- Lists -------------------------------------------------------------------------

TEST(VariantLists, PackingWritesRecordsEndToEnd)
{
    const Variant elements[3] = {Make(VT::Bool, std::uint8_t{1}), Make(VT::Int32, 5), Text("ab")};
    Variant list;
    ASSERT_EQ(list.SetArray(elements, 3), VT::List);
    // Each record begins with three little-endian 32-bit words: its total length (12 plus the
    // data), the word 1, and the type (1, 6, then 15 here). The data follows: the Bool byte, the
    // Int32, then "ab" with its terminator. The records follow one another without padding: 13 +
    // 16 + 15 = 44.
    EXPECT_EQ(list.GetSize(), 44u);
    // clang-format off
    const std::vector<std::uint8_t> expected = {
        0x0D, 0, 0, 0,  1, 0, 0, 0,  0x01, 0, 0, 0,  0x01,
        0x10, 0, 0, 0,  1, 0, 0, 0,  0x06, 0, 0, 0,  0x05, 0, 0, 0,
        0x0F, 0, 0, 0,  1, 0, 0, 0,  0x0F, 0, 0, 0,  'a', 'b', 0,
    };
    // clang-format on
    EXPECT_EQ(BlockOf(list), expected);
    EXPECT_EQ(list.GetArrayCount(), 3u);

    // Elements without data are 12-byte records; a nested list carries its block.
    Variant nested[3];
    nested[1].SetArray(elements, 0);
    nested[2] = list;
    Variant outer;
    ASSERT_EQ(outer.SetArray(nested, 3), VT::List);
    // Each element without data takes a bare 12-byte header. The nested list's record is 12 + 44 =
    // 56.
    EXPECT_EQ(outer.GetSize(), 12u + 12u + 56u);
    const std::vector<std::uint8_t> block = BlockOf(outer);
    // These headers show the empty value's type 0 and the empty list's type 16.
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 24),
              (std::vector<std::uint8_t>{12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0}));
    for (unsigned i = 0; i < 3; ++i) {
        Variant element;
        EXPECT_EQ(outer.GetArrayElement(i, element), 0);
        // Unpacking gives back each element equal to what was packed.
        EXPECT_EQ(element, nested[i]) << i;
    }

    Variant none = Text("old");
    // Zero elements still make a List, with no block and a count of 0.
    EXPECT_EQ(none.SetArray(elements, 0), VT::List);
    EXPECT_EQ(none.GetSize(), 0u);
    EXPECT_EQ(none.GetArrayCount(), 0u);
}

TEST(VariantLists, GetArrayElement)
{
    const Variant elements[3] = {Make(VT::Bool, std::uint8_t{1}), Make(VT::Int32, 5), Text("ab")};
    Variant list;
    list.SetArray(elements, 3);
    Variant tiny;
    // The 4 bytes begin with a record length of 12 but cannot hold a 12-byte header.
    tiny.SetTyped(VT::List, "\x0C\0\0\0", 4);  // a block of 4 bytes holds no record
    Variant number = Make(VT::Int32, 5);
    Variant emptyList;
    emptyList.SetArray(elements, 0);

    struct Case {
        const char* what;
        const Variant& list;
        unsigned index;
        int result;
        const Variant& element;
    };
    const Variant empty;
    // Success returns 0. Any failure returns -1 and leaves the output empty, replacing its
    // previous text.
    const Case cases[] = {
        {"first", list, 0, 0, elements[0]},
        {"second", list, 1, 0, elements[1]},
        {"third", list, 2, 0, elements[2]},
        {"beyond the count", list, 3, -1, empty},
        {"far beyond", list, 0xFFFFFFFF, -1, empty},
        {"not a list", number, 0, -1, empty},
        {"empty list", emptyList, 0, -1, empty},
        {"block of 4 bytes", tiny, 0, -1, empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Variant out = Text("previous content");
        EXPECT_EQ(c.list.GetArrayElement(c.index, out), c.result);
        EXPECT_EQ(out, c.element);
    }
    // A block too short for one header counts as holding no records.
    EXPECT_EQ(tiny.GetArrayCount(), 0u);
}

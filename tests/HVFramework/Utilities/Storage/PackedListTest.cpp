// Packed lists arrive from the client library: every malformed shape must be
// refused without reading outside the block (the sanitizer builds check that
// the block, allocated to its exact size, is never overrun).
#include "Utilities/Storage/Variant.h"
#include "VariantValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

using HV::Variant;
namespace VT = HV::VariantType;
using variant_test::Int32;
using variant_test::Text;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends value as four bytes, least significant first.
void PutU32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Builds one packed record: a 12-byte header of length, a word the reader expects to be 1, and
// type, then the data. The length counts the header, so a 4-byte payload needs 16.
Bytes Record(std::uint32_t length, std::uint32_t one, std::uint32_t type, Bytes data = {})
{
    Bytes out;
    PutU32(out, length);
    PutU32(out, one);
    PutU32(out, type);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A byte-holding Variant to compare against the elements that type 12 and type 13 records yield.
Variant OwnedBytes(Bytes bytes)
{
    Variant v;
    v.SetBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
    return v;
}

// A list Variant of zero elements, the value that an empty type 16 record unpacks to.
Variant EmptyList()
{
    Variant v;
    v.SetArray(static_cast<const Variant*>(nullptr), 0);
    return v;
}

struct MalformedCase {
    // Label that SCOPED_TRACE shows when a case fails.
    const char* what;
    Bytes block;
    // GetArrayElement of each counted record: its result and the element.
    std::vector<std::pair<int, Variant>> elements;
    // UnpackRecord of the block's first record into a value holding int32 42.
    HRESULT unpack;
    // The value after UnpackRecord returns; for some failures this is the partly set value rather
    // than 42.
    Variant afterUnpack;
};

std::vector<MalformedCase> MalformedCases()
{
    const Variant empty;
    const Variant untouched = Int32(42);
    const Bytes five = {5, 0, 0, 0};
    // In the wrapping case the second record starts at offset 16, and 16 + 0xFFFFFFF0 is 0 modulo
    // 2^32; the list still counts two elements and the second reads as empty. A 12-byte record
    // carries no payload, which only the Empty and List types accept. Trailing bytes shorter than
    // a header count as an element that cannot be read, while fewer than four bytes count as none.
    return {
        {"length below 12", Record(8, 1, VT::Int32, five), {{0, empty}, {-1, empty}}, E_FAIL, untouched},
        {"length 0", Record(0, 1, VT::Int32, five), {}, E_FAIL, untouched},
        {"length past the block", Record(40, 1, VT::Int32, five), {{0, empty}}, E_FAIL, untouched},
        {"length wrapping near 2^32",
         Join({Record(16, 1, VT::Int32, five), Record(0xFFFFFFF0, 1, VT::Int32, five)}),
         {{0, Int32(5)}, {0, empty}},
         S_OK,
         Int32(5)},
        {"second word not 1", Record(16, 2, VT::Int32, five), {{0, empty}}, E_FAIL, untouched},
        {"type 17", Record(16, 1, 17, five), {{0, empty}}, E_FAIL, untouched},
        {"text without a zero", Record(15, 1, VT::Text, {'a', 'b', 'c'}), {{0, empty}}, E_FAIL, untouched},
        {"text with a zero inside", Record(17, 1, VT::Text, {'a', 0, 'b', 'c', 'd'}), {{0, Text("a")}}, S_OK, Text("a")},
        {"12-byte record, type 0", Record(12, 1, VT::Empty), {{0, empty}}, S_OK, empty},
        {"12-byte record, type 16", Record(12, 1, VT::List), {{0, EmptyList()}}, S_OK, EmptyList()},
        {"12-byte record, type 6", Record(12, 1, VT::Int32), {{0, empty}}, E_FAIL, untouched},
        {"12-byte record, type 14", Record(12, 1, VT::Bytes), {{0, empty}}, E_FAIL, untouched},
        {"type 12 record", Record(15, 1, VT::ForeignBlob, {1, 2, 3}), {{0, OwnedBytes({1, 2, 3})}}, E_FAIL,
         OwnedBytes({1, 2, 3})},
        {"type 13 record", Record(13, 1, VT::ForeignBlock, {9}), {{0, OwnedBytes({9})}}, E_FAIL, OwnedBytes({9})},
        {"int32 record with 2 bytes", Record(14, 1, VT::Int32, {1, 2}), {{0, empty}}, E_FAIL, empty},
        {"double record with 4 bytes", Record(16, 1, VT::Double, five), {{0, empty}}, E_FAIL, empty},
        {"tail shorter than a header",
         Join({Record(16, 1, VT::Int32, five), Bytes{20, 0, 0, 0, 1, 0, 0, 0}}),
         {{0, Int32(5)}, {-1, empty}},
         S_OK,
         Int32(5)},
        {"tail shorter than a length field", Join({Record(16, 1, VT::Int32, five), Bytes{1, 2, 3}}), {{0, Int32(5)}},
         S_OK, Int32(5)},
    };
}

} // namespace

TEST(PackedListMalformed, EachShapeIsRefusedWithoutReadingOutside)
{
    for (const MalformedCase& c : MalformedCases()) {
        SCOPED_TRACE(c.what);
        Variant list;
        // SetTyped returns the type it set; the rest of the case depends on the list holding this
        // block.
        ASSERT_EQ(list.SetTyped(VT::List, c.block.data(), c.block.size()), VT::List);

        const auto count = static_cast<unsigned>(c.elements.size());
        EXPECT_EQ(list.GetArrayCount(), count);
        // Two indices past the count check that out-of-range reads return -1 and leave an empty
        // Variant.
        for (unsigned i = 0; i < count + 2; ++i) {
            SCOPED_TRACE(testing::Message() << "element " << i);
            // Preloaded so the check sees whether GetArrayElement overwrites the element even when
            // it fails.
            Variant element = Text("previous content");
            const int expected = i < count ? c.elements[i].first : -1;
            EXPECT_EQ(list.GetArrayElement(i, element), expected);
            EXPECT_EQ(element, i < count ? c.elements[i].second : Variant());
        }

        std::size_t size = 0;
        // GetData returns the block and its size, so UnpackRecord reads the first record from
        // exactly the bytes the list holds.
        const void* block = list.GetData(size);
        Variant value = Int32(42);
        EXPECT_EQ(value.UnpackRecord(block, size), c.unpack);
        EXPECT_EQ(value, c.afterUnpack);
    }
}

TEST(PackedListMalformed, UnpackRecordNeedsAWholeHeader)
{
    const Bytes record = Record(12, 1, VT::Empty);
    Variant value = Int32(42);
    // A null block, or one shorter than the 12-byte header, fails and leaves the value unchanged,
    // whatever size is claimed.
    EXPECT_EQ(value.UnpackRecord(nullptr, 100), E_FAIL);
    EXPECT_EQ(value.UnpackRecord(record.data(), 11), E_FAIL);
    EXPECT_EQ(value.ToInt32(), 42);
    // Exactly a header suffices for an Empty record, which has no payload.
    EXPECT_EQ(value.UnpackRecord(record.data(), 12), S_OK);
    EXPECT_EQ(value.GetType(), VT::Empty);
}

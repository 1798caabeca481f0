/*
 * Tests the helpers that pack parameter data into bridge variants and read it back. PackPair and
 * PackParamDescriptor build list variants whose byte blocks are compared against fixed layouts.
 * ReadParamValuesEntry unpacks one entry from a list of value, ID and sub-index triples. List
 * turns a vector of elements into a list variant through SetArray, so expectations can be written
 * as nested lists. The last test pins the ParamDescriptor layout and how it copies.
 */
#include "Utilities/Storage/BridgeVariant.h"
#include "VariantValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using HV::Variant;
namespace VT = HV::VariantType;
using variant_test::BlockOf;
using variant_test::Int32;
using variant_test::Text;

namespace {

Variant List(std::vector<Variant> elements)
{
    Variant v;
    v.SetArray(elements.data(), static_cast<unsigned>(elements.size()));
    return v;
}

} // namespace

TEST(BridgeVariantHelpers, PairPacksTwoRecords)
{
    BridgeParamList one;
    one = 1;
    BridgeParamList list;
    // PackPair stores its two records in one list and returns the list type; the resulting block
    // is compared byte for byte.
    ASSERT_EQ(HV::PackPair(list, one, Text("x")), VT::List);
    // clang-format off
    EXPECT_EQ(BlockOf(list), (std::vector<std::uint8_t>{
        0x10, 0, 0, 0,  1, 0, 0, 0,  0x06, 0, 0, 0,  1, 0, 0, 0,
        0x0E, 0, 0, 0,  1, 0, 0, 0,  0x0F, 0, 0, 0,  'x', 0,
    }));
    // clang-format on

    // The list may be one of its own elements.
    Variant v = Int32(3);
    // Passing v as both the target and the first record still yields the list {3, 4}, so the first
    // record's value survives being packed into itself.
    ASSERT_EQ(HV::PackPair(v, v, Int32(4)), VT::List);
    EXPECT_EQ(v, List({Int32(3), Int32(4)}));
}

TEST(BridgeVariantHelpers, DescriptorPacksAsAListHoldingIdAndSubIndex)
{
    BridgeParamList list;
    // A descriptor packs as a list with a single element, itself a list of the ID and the
    // sub-index; an empty sub-index still takes a record of its own.
    ASSERT_EQ(HV::PackParamDescriptor(list, HV::ParamDescriptor(-241, Variant())), VT::List);
    // clang-format off
    EXPECT_EQ(BlockOf(list), (std::vector<std::uint8_t>{
        0x28, 0, 0, 0,  1, 0, 0, 0,  0x10, 0, 0, 0,                           // one list of 28 bytes
            0x10, 0, 0, 0,  1, 0, 0, 0,  0x06, 0, 0, 0,  0x0F, 0xFF, 0xFF, 0xFF,  // ID -241
            0x0C, 0, 0, 0,  1, 0, 0, 0,  0x00, 0, 0, 0,                       // empty sub-index
    }));
    // clang-format on

    ASSERT_EQ(HV::PackParamDescriptor(list, HV::ParamDescriptor(7, Text("in"))), VT::List);
    // Packing again into the same list replaces its contents instead of adding a second element.
    EXPECT_EQ(list, List({List({Int32(7), Text("in")})}));
}

TEST(BridgeVariantHelpers, ParamValuesEntries)
{
    const Variant values = List({
        List({Variant(), Int32(-2), Variant()}),           // 0: value, ID, sub-index
        List({Text("gain"), Int32(-242), Int32(3)}),        // 1
        Int32(9),                                           // 2: not a list
        List({Int32(1), Int32(2)}),                         // 3: two records only
        List({Int32(1), Int32(2), Int32(3), Int32(4)}),     // 4: four records
    });
    // Each case gives an entry index, the expected result and the outputs expected afterwards; on
    // failure the outputs must still hold their starting values.
    struct Case {
        unsigned index;
        int result;
        Variant value;
        std::int32_t id;
        Variant subIndex;
    };
    const Variant untouched = Text("untouched");
    // An entry that is not a list, or a list of two or four records, reads as malformed; index 5
    // lies past the five entries and reads as beyond the list.
    const Case cases[] = {
        {0, HV::kParamEntryRead, Variant(), -2, Variant()},
        {1, HV::kParamEntryRead, Text("gain"), -242, Int32(3)},
        {2, HV::kParamEntryMalformed, untouched, 99, untouched},
        {3, HV::kParamEntryMalformed, untouched, 99, untouched},
        {4, HV::kParamEntryMalformed, untouched, 99, untouched},
        {5, HV::kParamEntryBeyondList, untouched, 99, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.index);
        // The outputs start at values a read would never produce, so each case can tell whether
        // the read wrote them.
        Variant value = untouched;
        Variant subIndex = untouched;
        std::int32_t id = 99;
        EXPECT_EQ(HV::ReadParamValuesEntry(values, c.index, value, id, subIndex), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(subIndex, c.subIndex);
    }

    Variant value, subIndex;
    std::int32_t id = 0;
    // A variant that is not a list at all reports beyond-list for index 0, not malformed.
    EXPECT_EQ(HV::ReadParamValuesEntry(Int32(1), 0, value, id, subIndex), HV::kParamEntryBeyondList);
}

TEST(BridgeVariantHelpers, ParamDescriptorLayoutAndCopy)
{
    const HV::ParamDescriptor plain;
    EXPECT_EQ(plain.ID, -1);
    EXPECT_EQ(plain.subIndex.GetType(), VT::Empty);

    HV::ParamDescriptor descriptor(5, Text("key"));
    // The test fixes the sub-index at byte offset 8 within the descriptor.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&descriptor.subIndex) -
                  reinterpret_cast<const std::uint8_t*>(&descriptor),
              8);
    const HV::ParamDescriptor copy = descriptor;
    EXPECT_EQ(copy.ID, 5);
    EXPECT_EQ(copy.subIndex, descriptor.subIndex);
    // The copy compares equal but holds its own string, since GetString returns different
    // pointers.
    EXPECT_NE(copy.subIndex.GetString(), descriptor.subIndex.GetString());

    // Temporary lists are dropped through the value type.
    std::unique_ptr<BridgeVariant> list = std::make_unique<BridgeParamList>();
    HV::PackParamDescriptor(*list, descriptor);
    // Packing through the BridgeVariant reference still produces the one-element descriptor list.
    EXPECT_EQ(list->GetArrayCount(), 1u);
}

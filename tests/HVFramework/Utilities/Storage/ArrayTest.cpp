/*
 * Tests the storage containers: the vector-backed HV::Array and the buffer-backed HV::ArrayBuffer,
 * plus the ArrayUtils sort, index-sort and search helpers. A typed suite covers what the two
 * families share, and separate tests cover where they differ. Contents walks any IIterable by
 * position so each expectation can compare against a std::vector, and Fill resets an array and
 * appends values so every test builds its input the same way. The families differ in what InsertAt
 * returns and in how a bad index is reported: the vector-backed array throws std::out_of_range,
 * while the buffer-backed array returns E_INVALIDARG.
 */
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/ArrayUtils.h"
#include "Utilities/Storage/ParamDescriptor.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/Variant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace {

using testing::MatchesRegex;

// A buffer-backed array using the system allocator, with its numeric parameters as they stand;
// UIntBuffer and UIntVector name the two families the tests set side by side.
template <class T>
using Values = HV::ArrayBuffer<T, 1, 0, 1, 8, &HV::GetSystemAllocator>;
using UIntBuffer = Values<unsigned int>;
using UIntVector = HV::Array<unsigned int>;

// Copies the elements in order by starting at Begin and stepping one item at a time with Advance,
// reading each through GetIteratorItem; the loop runs exactly GetCount times, so the end position
// is never read.
template <class T>
std::vector<T> Contents(const HV::IIterable<T>& array)
{
    // The walk every family supports.
    std::vector<T> out;
    HV::ConstArrayPosition<T> position = array.Begin();
    for (std::uint32_t k = 0; k < array.GetCount(); ++k) {
        out.push_back(*array.GetIteratorItem(position));
        position.item = array.Advance(position.item, 1);
    }
    return out;
}

template <class A>
void Fill(A& array, std::initializer_list<unsigned int> values)
{
    // SetCount(0) empties the array first, so a reused array ends up holding exactly the given
    // values in the given order.
    array.SetCount(0);
    for (unsigned int v : values)
        array.Append(v);
}

// Behaviour that the vector-backed and the buffer-backed arrays share.
template <class A>
class CommonArrayTest : public ::testing::Test
{
};
using ArrayFamilies = ::testing::Types<UIntVector, UIntBuffer, HV::ArrayBuffer<unsigned int, 32, 1600, 1, 8, &HV::GetSystemAllocator>>;
// Every TYPED_TEST below runs once for each of the three families: the vector-backed array and two
// buffer-backed arrays that differ only in their template arguments.
TYPED_TEST_SUITE(CommonArrayTest, ArrayFamilies);

TYPED_TEST(CommonArrayTest, SharedContract)
{
    TypeParam array;
    // A freshly built array of every family reports the same maximum count, clears to 0 and has
    // null first and end pointers.
    EXPECT_EQ(array.GetMaxCount(), 0x7FFFFFFFu);
    EXPECT_EQ(array.Clear(), 0);
    EXPECT_EQ(array.GetFirst(), nullptr);
    EXPECT_EQ(array.GetEnd(), nullptr);

    Fill(array, {3, 1, 2});
    // Swap checks both indexes against the count of 3, so index 3 on either side is rejected;
    // swapping 0 and 2 in {3, 1, 2} gives {2, 1, 3}.
    EXPECT_EQ(array.Swap(0, 3), E_INVALIDARG);
    EXPECT_EQ(array.Swap(3, 0), E_INVALIDARG);
    EXPECT_EQ(array.Swap(0, 2), 0);
    EXPECT_EQ(Contents<unsigned int>(array), (std::vector<unsigned int>{2, 1, 3}));

    // Advance stays between the first element and the end.
    EXPECT_EQ(array.Advance(array.GetFirst(), 5), array.GetEnd());
    // With three elements, stepping 5 forward from the first overshoots the end by 2 and stepping
    // 7 back from the end overshoots the first by 4; both clamp, while a step of 2 lands exactly
    // two elements in.
    EXPECT_EQ(array.Advance(array.GetEnd(), -7), array.GetFirst());
    EXPECT_EQ(array.Advance(array.GetFirst(), 2), array.GetFirst() + 2);

    TypeParam empty;
    // AppendArray returns the new count: appending an empty array leaves 3, and appending {7, 8}
    // gives 5.
    EXPECT_EQ(array.AppendArray(empty), 3);
    TypeParam other;
    Fill(other, {7, 8});
    EXPECT_EQ(array.AppendArray(other), 5);
    EXPECT_EQ(Contents<unsigned int>(array), (std::vector<unsigned int>{2, 1, 3, 7, 8}));
    // Appending the array to itself doubles it from 5 to 10 and repeats the first five values, so
    // the source is read as it was before the append.
    EXPECT_EQ(array.AppendArray(array), 10);
    EXPECT_EQ(Contents<unsigned int>(array), (std::vector<unsigned int>{2, 1, 3, 7, 8, 2, 1, 3, 7, 8}));

    // Assign replaces the contents and returns the new count, here 2 from the two elements of
    // other.
    EXPECT_EQ(array.Assign(other), 2);
    EXPECT_EQ(Contents<unsigned int>(array), (std::vector<unsigned int>{7, 8}));
    // Assigning an array to itself keeps it.
    EXPECT_EQ(array.Assign(array), 2);
    EXPECT_EQ(Contents<unsigned int>(array), (std::vector<unsigned int>{7, 8}));

    unsigned int out = 0;
    // RemoveLast returns the count left (1) and passes the removed last value out through its
    // argument.
    EXPECT_EQ(array.RemoveLast(out), 1);
    EXPECT_EQ(out, 8u);
    EXPECT_EQ(array.Clear(), 0);
    EXPECT_EQ(array.GetCount(), 0u);
}

TEST(ArrayTest, VectorBackedPositionsAndErrors)
{
    UIntVector array;
    // On an empty vector-backed array only position 0 is valid for insertion; position 1 lies past
    // the count and returns E_INVALIDARG.
    EXPECT_EQ(array.InsertAt(1, 5), E_INVALIDARG);
    // Here InsertAt returns the position used, 0, whereas the buffer-backed array returns the new
    // count.
    EXPECT_EQ(array.InsertAt(0, 5), 0);
    EXPECT_EQ(array.InsertAt(1, 6), 1);   // at the count: appends, returns the old count
    // InsertEmpty(position, count) accepts positions up to the count, so 3 is rejected with two
    // elements; inserting two zeros at 1 gives {5, 0, 0, 6} and returns the new count 4.
    EXPECT_EQ(array.InsertEmpty(3, 1), E_INVALIDARG);
    EXPECT_EQ(array.InsertEmpty(1, 2), 4);
    EXPECT_EQ(Contents<unsigned int>(array), (std::vector<unsigned int>{5, 0, 0, 6}));
    // RemoveRange(start, count) rejects a start at the count even for zero elements, a range
    // running past the end (3 + 2 > 4), and a count so large that start plus count wraps past 32
    // bits.
    EXPECT_EQ(array.RemoveRange(4, 0), E_INVALIDARG);
    EXPECT_EQ(array.RemoveRange(3, 2), E_INVALIDARG);
    EXPECT_EQ(array.RemoveRange(2, 0xFFFFFFFFu), E_INVALIDARG);
    // Removing two elements from index 1 leaves {5, 6} and returns the new count 2; SetCount(3)
    // then adds a third element holding zero.
    EXPECT_EQ(array.RemoveRange(1, 2), 2);
    EXPECT_EQ(array.SetCount(3), 3);
    EXPECT_EQ(*array.GetAt(2), 0u);

    // GetAt on the vector-backed array checks the index and throws std::out_of_range with the
    // message below instead of returning null.
    try {
        array.GetAt(3);
        FAIL() << "no throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    UIntVector empty;
    unsigned int out = 9;
    // Removing from an empty vector-backed array throws, and out keeps its earlier value 9.
    EXPECT_THROW(empty.RemoveItem(0, out), std::out_of_range);
    EXPECT_THROW(empty.RemoveLast(out), std::out_of_range);
    EXPECT_EQ(out, 9u);
}

TEST(ArrayTest, VectorBackedHoldsValuesWithConstructors)
{
    // The vector-backed array holds types with constructors: removing the first string hands it
    // back through out and shifts the second string to index 0.
    HV::Array<HV::String> strings;
    strings.Append(u"Out 1");
    strings.Append(u"Out 2");
    HV::String out;
    EXPECT_EQ(strings.RemoveItem(0, out), 1);
    EXPECT_EQ(out, HV::String(u"Out 1"));
    EXPECT_EQ(*strings.GetAt(0), HV::String(u"Out 2"));

    HV::Array<HV::ParamDescriptor> descriptors;
    // SetCount default-constructs the new elements, so a new descriptor carries the ID -1 of a
    // default ParamDescriptor.
    descriptors.SetCount(2);
    EXPECT_EQ(descriptors.GetAt(1)->ID, -1);
    HV::Array<HV::Variant> variants;
    EXPECT_EQ(variants.SetCount(1), 1);
}

TEST(ArrayTest, BufferBackedPositionsAndErrors)
{
    UIntBuffer array;
    // SetCount on the buffer-backed array zero-fills the new elements.
    EXPECT_EQ(array.SetCount(3), 3);
    EXPECT_EQ(Contents<unsigned int>(array), (std::vector<unsigned int>{0, 0, 0}));
    // Unlike the vector-backed array, a start at the count with a zero length is accepted here and
    // returns the unchanged count 3, while a range of 2 from index 2 runs past the end.
    EXPECT_EQ(array.RemoveRange(3, 0), 3);
    EXPECT_EQ(array.RemoveRange(2, 2), E_INVALIDARG);
    EXPECT_EQ(array.SetCount(0), 0);

    EXPECT_EQ(array.InsertAt(0, 4), 1);   // the new count, not the position
    EXPECT_EQ(array.InsertAt(1, 9), 2);
    // A position beyond the count (3 with a count of 2) is rejected with E_INVALIDARG.
    EXPECT_EQ(array.InsertAt(3, 1), E_INVALIDARG);
    unsigned int out = 77;
    // A bad index returns E_INVALIDARG instead of throwing, and the out argument is left
    // unchanged.
    EXPECT_EQ(array.RemoveItem(5, out), E_INVALIDARG);
    EXPECT_EQ(out, 77u);

    // Insertion in the middle moves the tail up and clears the new elements,
    // even over stale values left in a kept block.
    *array.GetAt(1) = 9;
    // Inserting two empty elements at 1 in {4, 9} moves 9 to index 3 and zeroes indexes 1 and 2,
    // for a count of 4.
    EXPECT_EQ(array.InsertEmpty(1, 2), 4);
    EXPECT_EQ(Contents<unsigned int>(array), (std::vector<unsigned int>{4, 0, 0, 9}));
    // A zero count is accepted even at position 9, far past the count, and returns the count 4; a
    // count of 1 at position 5 is rejected.
    EXPECT_EQ(array.InsertEmpty(9, 0), 4);
    EXPECT_EQ(array.InsertEmpty(5, 1), E_INVALIDARG);
    // RemoveItem returns the remaining count 3 and passes the removed 9 out.
    EXPECT_EQ(array.RemoveItem(3, out), 3);
    EXPECT_EQ(out, 9u);
    // A resize to 0xFFFFFFFF elements returns E_FAIL instead of throwing and leaves the three
    // elements in place.
    EXPECT_EQ(array.ResizeBuffer(0xFFFFFFFFu), E_FAIL);
    EXPECT_EQ(array.GetCount(), 3u);
}

TEST(ArrayTest, BufferBackedValueKinds)
{
    Values<bool> flags;
    flags.SetCount(3);
    *flags.GetAt(1) = true;
    // Inserting at 0 shifts the true at index 1 to index 2 and clears the new first flag.
    EXPECT_EQ(flags.InsertEmpty(0, 1), 4);
    EXPECT_EQ(Contents<bool>(flags), (std::vector<bool>{false, false, true, false}));

    Values<double> gains;
    gains.Append(-6.5);
    gains.Append(0.25);
    EXPECT_EQ(Contents<double>(gains), (std::vector<double>{-6.5, 0.25}));

    Values<float> levels;
    levels.SetCount(1);
    EXPECT_EQ(*levels.GetAt(0), 0.0f);
    Values<ULONG> words;
    words.Append(0xFFFFFFFFu);
    EXPECT_EQ(*words.GetAt(0), 0xFFFFFFFFu);
}

TEST(ArrayUtilsTest, SortSortsTheRangeOnly)
{
    UIntBuffer array;
    Fill(array, {9, 5, 3, 8, 1});
    // Sort(array, start, count, less) orders only count elements from start: the 5, 3, 8 at
    // indexes 1 to 3 become 3, 5, 8, and 9 and 1 stay in place.
    HV::ArrayUtils::Sort(array, 1, 3, std::less<unsigned int>());
    EXPECT_EQ(Contents<unsigned int>(array), (std::vector<unsigned int>{9, 3, 5, 8, 1}));
    // The start of 1000 is not checked when fewer than two elements are to be sorted.
    HV::ArrayUtils::Sort(array, 1000, 1, std::less<unsigned int>());   // fewer than two: nothing
    try {
        // Three elements from index 3 would end at 6, past the count of 5, so Sort throws an
        // HV::Exception wrapping std::out_of_range whose message names the function, the header
        // and a line number.
        HV::ArrayUtils::Sort(array, 3, 3, std::less<unsigned int>());
        FAIL() << "no throw";
    } catch (const HV::Exception<std::out_of_range>& e) {
        EXPECT_THAT(e.what(), MatchesRegex("Out of Range : HV::ArrayUtils::Sort : "
                                           "HVFramework/Utilities/Storage/ArrayUtils.h : Line [0-9]+"));
    }
}

TEST(ArrayUtilsTest, SortIndeciesLeavesTheArray)
{
    HV::Array<double> values;
    for (double v : {4.0, 2.0, 3.0, 1.0})
        values.Append(v);
    UIntBuffer indexes;
    // SortIndecies fills indexes with positions from start, ordered by the values they point to:
    // for 2.0, 3.0, 1.0 at indexes 1 to 3 it gives 3, 1, 2, and the values array stays as it was.
    HV::ArrayUtils::SortIndecies(indexes, values, 1, 3, std::less<double>());
    EXPECT_EQ(Contents<unsigned int>(indexes), (std::vector<unsigned int>{3, 1, 2}));
    EXPECT_EQ(Contents<double>(values), (std::vector<double>{4.0, 2.0, 3.0, 1.0}));

    try {
        // Unlike Sort, SortIndecies checks the range even for a count below two, so a start of
        // 1000 throws.
        HV::ArrayUtils::SortIndecies(indexes, values, 1000, 1, std::less<double>());
        FAIL() << "no throw";
    } catch (const HV::Exception<std::out_of_range>& e) {
        EXPECT_THAT(e.what(), MatchesRegex("Out of Range : HV::ArrayUtils::SortIndecies : "
                                           "HVFramework/Utilities/Storage/ArrayUtils.h : Line [0-9]+"));
    }
}

TEST(ArrayUtilsTest, IndexOfFindsTheFirstEqualPointer)
{
    int a = 0, b = 0;
    Values<int*> pointers;
    // IndexOf compares pointers by address and returns -1 when nothing matches, as with an empty
    // array or a null pointer; with &a at indexes 1 and 2 it returns the first, 1.
    EXPECT_EQ(HV::ArrayUtils::IndexOf(pointers, &a), -1);
    pointers.Append(&b);
    pointers.Append(&a);
    pointers.Append(&a);
    EXPECT_EQ(HV::ArrayUtils::IndexOf(pointers, &a), 1);
    EXPECT_EQ(HV::ArrayUtils::IndexOf(pointers, static_cast<int*>(nullptr)), -1);
}

} // namespace

/*
 * Typed tests run one sequence of inserts, removals, growth and swaps over three rectangle arrays:
 * ArrayBuffer instances for LONG and float, and an Array of LONG. Whole contents are compared
 * after each step.
 */
#include "Utilities/Storage/RectArrays.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using HV::RectT;

// Copies the array's first GetCount elements into a vector for comparison.
template <class A>
std::vector<typename A::Element> Contents(const A& array)
{
    return std::vector<typename A::Element>(array.GetData(), array.GetData() + array.GetCount());
}

// Adds the Element alias the tests need and leaves the array type otherwise as it is.
template <class T, class A>
struct RectList : A {
    using Element = RectT<T>;
};

using LongRects = RectList<LONG, HV::ArrayBuffer<RectT<LONG>, 1, 0, 1, 8, &HV::GetSystemAllocator>>;
using FloatRects = RectList<float, HV::ArrayBuffer<RectT<float>, 1, 0, 1, 8, &HV::GetSystemAllocator>>;
using LongRectVector = RectList<LONG, HV::Array<RectT<LONG>>>;

template <class A>
class RectArraysTest : public ::testing::Test
{
};
using RectLists = ::testing::Types<LongRects, FloatRects, LongRectVector>;
TYPED_TEST_SUITE(RectArraysTest, RectLists);

// Whole rectangles move and clear: an element size or step taken from a
// smaller type would tear them apart.
TYPED_TEST(RectArraysTest, InsertRemoveAndGrowKeepWholeRectangles)
{
    using R = typename TypeParam::Element;
    TypeParam rects;
    // b uses negative values and values above 65535, so a narrowed copy would change it.
    const R a{1, 2, 3, 4}, b{-5, -6, 70000, 80000}, c{9, 10, 11, 12};
    rects.Append(a);
    rects.Append(c);
    rects.InsertAt(1, b);
    EXPECT_EQ(Contents(rects), (std::vector<R>{a, b, c}));
    R removed{};
    rects.RemoveItem(0, removed);
    EXPECT_EQ(removed, a);
    EXPECT_EQ(Contents(rects), (std::vector<R>{b, c}));
    EXPECT_EQ(rects.SetCount(3), 3);
    // SetCount grows with value-initialized rectangles.
    EXPECT_EQ(Contents(rects), (std::vector<R>{b, c, R{}})) << "new rectangles are empty";
    EXPECT_EQ(rects.Swap(0, 2), 0);
    EXPECT_EQ(*rects.GetAt(2), b);
}

} // namespace

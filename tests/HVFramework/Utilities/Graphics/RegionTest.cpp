/*
 * Tests LRectRegion, which holds its area as a linked list of rectangles read through GetHead and
 * each node's next. Helpers turn a region into its rectangles, sort them for order-free
 * comparison, look for overlaps and expand rectangles into pixel sets. That lets cases check both
 * the exact rectangles a call leaves and the area they cover. Cases cover adding with overlap,
 * empty input, subtraction, intersection, normalizing, the floating-point rectangle paths, a
 * randomized run against a pixel model, and the allocation order of the shared node pool.
 */
#include "Utilities/Graphics/Region.h"
#include "Utilities/Storage/Array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using HV::LRectRegion;
using HV::RegionRect;

// Gives the rectangles in list order, which some cases compare exactly.
std::vector<RegionRect> RectsOf(const LRectRegion& region)
{
    std::vector<RegionRect> rects;
    for (const LRectRegion::Node* n = region.GetHead(); n != nullptr; n = n->next)
        rects.push_back({n->left, n->top, n->right, n->bottom});
    return rects;
}

// Orders by top, left, bottom, then right, giving one canonical list wherever the region's own
// order does not matter.
std::vector<RegionRect> Sorted(std::vector<RegionRect> rects)
{
    std::sort(rects.begin(), rects.end(), [](const RegionRect& a, const RegionRect& b) {
        return std::tie(a.top, a.left, a.bottom, a.right) < std::tie(b.top, b.left, b.bottom, b.right);
    });
    return rects;
}

// Edges are half-open, so rectangles that only touch along an edge do not overlap.
bool Overlap(const RegionRect& a, const RegionRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool NoneOverlap(const LRectRegion& region)
{
    const std::vector<RegionRect> rects = RectsOf(region);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            if (Overlap(rects[i], rects[j]))
                return false;
        }
    }
    return true;
}

using Pixels = std::set<std::pair<int, int>>;

// x runs from left up to but not including right, and y likewise from top to bottom, so empty or
// inverted rectangles add no pixels.
Pixels PixelsOf(const std::vector<RegionRect>& rects)
{
    Pixels pixels;
    for (const RegionRect& r : rects) {
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x)
                pixels.insert({x, y});
        }
    }
    return pixels;
}

// Adds in the given order, which matters: a later rectangle stays whole and cuts the earlier ones.
void Fill(LRectRegion& region, std::initializer_list<RegionRect> rects)
{
    for (const RegionRect& r : rects)
        region.AddRect(r);
}

TEST(RectRegion, AddingAnOverlapKeepsTheNewRectangleAndThePiecesOutsideIt)
{
    LRectRegion region;
    Fill(region, {{0, 0, 10, 10}, {5, 5, 15, 15}});
    // The first square is cut into the band above the new one (0,0,10,5) and the piece to its left
    // (0,5,5,10), while the new square stays whole.
    EXPECT_EQ(Sorted(RectsOf(region)), Sorted({{0, 0, 10, 5}, {0, 5, 5, 10}, {5, 5, 15, 15}}));
    EXPECT_EQ(region.GetCount(), 3);

    RegionRect bounds;
    EXPECT_TRUE(region.GetBoundingRect(bounds));
    EXPECT_EQ(bounds, (RegionRect{0, 0, 15, 15}));

    HV::Array<HV::RectT<LONG>> rects;
    // GetRects gives x, y, width and height, so the new square from 5 to 15 reads {5, 5, 10, 10};
    // it comes first.
    region.GetRects(rects);
    ASSERT_EQ(rects.GetCount(), 3u);
    EXPECT_EQ(*rects.GetAt(0), (HV::RectT<LONG>{5, 5, 10, 10}));
}

TEST(RectRegion, EmptyRectanglesAndEdgeContactChangeNothing)
{
    LRectRegion region;
    // A zero width, a zero height and an inverted rectangle are each ignored.
    Fill(region, {{0, 0, 0, 10}, {0, 10, 5, 10}, {3, 3, 1, 8}});
    EXPECT_TRUE(region.IsEmpty());
    // Starts non-zero so the check can see GetBoundingRect reset it to a default RegionRect on an
    // empty region.
    RegionRect bounds{1, 1, 1, 1};
    EXPECT_FALSE(region.GetBoundingRect(bounds));
    EXPECT_EQ(bounds, RegionRect{});

    region.AddRect(RegionRect{0, 0, 10, 10});
    // Subtracting rectangles that only touch an edge leaves the square whole, and IntersectsRect
    // agrees about edge contact.
    region.SubtractRect({10, 0, 20, 10});
    region.SubtractRect({0, 10, 10, 20});
    EXPECT_EQ(RectsOf(region), (std::vector<RegionRect>{{0, 0, 10, 10}}));
    EXPECT_FALSE(region.IntersectsRect({10, 0, 20, 10}));
    EXPECT_TRUE(region.IntersectsRect({9, 9, 20, 20}));
}

TEST(RectRegion, SubtractHandsTheRemovedPiecesToTheOutput)
{
    LRectRegion region;
    region.AddRect(RegionRect{0, 0, 10, 10});
    LRectRegion removed;
    // removed receives exactly the 2-by-2 piece cut out, and the 100-pixel square keeps 96 pixels
    // in pieces that do not overlap.
    region.SubtractRect({2, 2, 4, 4}, &removed);
    EXPECT_EQ(RectsOf(removed), (std::vector<RegionRect>{{2, 2, 4, 4}}));
    EXPECT_EQ(PixelsOf(RectsOf(region)).size(), 96u);
    EXPECT_TRUE(NoneOverlap(region));
}

TEST(RectRegion, IntersectWithEmptyAndWithItself)
{
    LRectRegion region;
    Fill(region, {{0, 0, 10, 10}, {5, 5, 15, 15}});
    const Pixels before = PixelsOf(RectsOf(region));

    // Intersecting with itself, with the same object on both sides, must keep its area and leave
    // no overlaps.
    region.Intersect(region);
    EXPECT_EQ(PixelsOf(RectsOf(region)), before);
    EXPECT_TRUE(NoneOverlap(region));

    LRectRegion empty;
    region.Intersect(empty);
    EXPECT_TRUE(region.IsEmpty());
}

TEST(RectRegion, AddRegionCopiesInReverseAndKeepsOverlaps)
{
    LRectRegion a;
    Fill(a, {{0, 0, 4, 4}, {10, 10, 12, 12}});
    LRectRegion b;
    b.AddRect(RegionRect{2, 2, 6, 6});
    b.AddRegion(a);
    // a's rectangles end up ahead of b's square in a's own order, and they overlap that square
    // without cutting it.
    EXPECT_EQ(RectsOf(b), (std::vector<RegionRect>{{0, 0, 4, 4}, {10, 10, 12, 12}, {2, 2, 6, 6}}));
    EXPECT_EQ(a.GetCount(), 2);

    // Offset moves every rectangle, so the last one is b's square shifted by (1, -1).
    b.Offset(1, -1);
    EXPECT_EQ(RectsOf(b).back(), (RegionRect{3, 1, 7, 5}));
}

struct NormalizeCase
{
    const char* name;
    std::vector<RegionRect> added;
    std::vector<RegionRect> expected;
};

class RectRegionNormalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(RectRegionNormalize, GivesTheCanonicalRectangles)
{
    LRectRegion region;
    for (const RegionRect& r : GetParam().added)
        region.AddRect(r);
    // The result is compared sorted, because only the set of rectangles is fixed, not their order.
    region.Normalize();
    EXPECT_EQ(Sorted(RectsOf(region)), Sorted(GetParam().expected));
}

// Overlapping squares become three bands split at y 5 and 10. In ColumnAcrossBandsJoins the two
// stacked pieces at x 0 to 4 join into one rectangle, while the taller column at 6 to 8 stays
// apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectRegionNormalize,
    testing::Values(
        NormalizeCase{"StackedMergeIntoOne", {{0, 0, 10, 10}, {0, 10, 10, 20}}, {{0, 0, 10, 20}}},
        NormalizeCase{"SideBySideMergeIntoOne", {{0, 0, 5, 10}, {5, 0, 10, 10}}, {{0, 0, 10, 10}}},
        NormalizeCase{"OverlapGivesThreeBands",
                      {{0, 0, 10, 10}, {5, 5, 20, 20}},
                      {{0, 0, 10, 5}, {0, 5, 20, 10}, {5, 10, 20, 20}}},
        NormalizeCase{"ColumnAcrossBandsJoins",
                      {{0, 0, 4, 2}, {6, 0, 8, 4}, {0, 2, 4, 4}},
                      {{0, 0, 4, 4}, {6, 0, 8, 4}}}),
    [](const testing::TestParamInfo<NormalizeCase>& info) { return info.param.name; });

struct IntersectsCase
{
    const char* name;
    // rect is x, y, width and height in doubles, and offset moves it before the test.
    HV::RectT<double> rect;
    HV::PointT<double> offset;
    bool expected;
};

class RectRegionIntersectsRectF : public testing::TestWithParam<IntersectsCase> {};

TEST_P(RectRegionIntersectsRectF, ClipsToPositiveCoordinatesThenRounds)
{
    LRectRegion region;
    region.AddRect(RegionRect{0, 0, 10, 10});
    EXPECT_EQ(region.IntersectsRectF(GetParam().rect, GetParam().offset), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RectRegionIntersectsRectF,
    testing::Values(IntersectsCase{"Inside", {2, 2, 3, 3}, {0, 0}, true},
                    IntersectsCase{"AllNegative", {-20, -20, 15, 15}, {0, 0}, false},
                    IntersectsCase{"NegativeReachingIn", {-20, -20, 21, 21}, {0, 0}, true},
                    IntersectsCase{"ZeroWidth", {2, 2, 0, 5}, {0, 0}, false},
                    IntersectsCase{"MovedAway", {2, 2, 3, 3}, {10, 0}, false},
                    IntersectsCase{"RoundsOntoTheEdge", {9.6, 0, 5, 5}, {0, 0}, false},
                    IntersectsCase{"RoundsInside", {9.4, 0, 5, 5}, {0, 0}, true},
                    IntersectsCase{"HugeExtent", {0, 0, 1e300, 1e300}, {0, 0}, true}),
    [](const testing::TestParamInfo<IntersectsCase>& info) { return info.param.name; });

// A region moved into negative coordinates still holds its rectangles
// there, but the rectangle asked about is cut off at 0 first: what lies
// left of or above the origin, after the offset, meets nothing.
TEST(RectRegion, ARectangleAskedAboutIsCutOffAtTheOriginAfterItsOffset)
{
    const struct {
        int dx;
        int dy;
        HV::RectT<double> rect;
        HV::PointT<double> offset;
        bool expected;
    } cases[] = {
        {-20, 0, {-15, 2, 2, 2}, {0, 0}, false},
        {0, -20, {2, -15, 2, 2}, {0, 0}, false},
        {-20, 0, {5, 2, 2, 2}, {-20, 0}, false},
        {0, -20, {2, 5, 2, 2}, {0, -20}, false},
        // Reaching over the origin: only the part beyond it counts.
        {-5, -5, {-3, -3, 5, 5}, {0, 0}, true},
    };
    // Each case builds a fresh region, because Offset changes the one it is called on.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x << ", " << c.rect.y << " offset " << c.offset.x << ", "
                                        << c.offset.y);
        LRectRegion region;
        region.AddRect(RegionRect{0, 0, 10, 10});
        region.Offset(c.dx, c.dy);
        EXPECT_EQ(region.IntersectsRectF(c.rect, c.offset), c.expected);
    }
}

// The left and top edges are x + 0.5 and y + 0.5 truncated toward zero; the
// right and bottom edges lie the rounded extent beyond them, not at the
// rounded far edge.
TEST(RectRegion, LayoutRectangleEdgesRoundHalfUp)
{
    // The last case's width of 1e30 saturates at the largest int rather than overflowing.
    const struct {
        HV::RectT<double> rect;
        RegionRect expected;
    } cases[] = {
        {{0.4, 0.6, 9.5, 9.4}, {0, 1, 10, 10}},
        // The far edge rounded would be 10 (0.6 + 9.6 = 10.2).
        {{0.6, 0, 9.6, 1}, {1, 0, 11, 1}},
        {{0, 0.6, 1, 9.6}, {0, 1, 1, 11}},
        // Truncated toward zero: -2.1 gives -2, where rounding half away
        // from zero would give -3.
        {{-2.6, -2.6, 5.2, 5.2}, {-2, -2, 3, 3}},
        {{0, 0, 1e30, 3}, {0, 0, 2147483647, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.width << " x "
                                        << c.rect.height);
        LRectRegion region;
        region.AddRect(c.rect);
        EXPECT_EQ(RectsOf(region), (std::vector<RegionRect>{c.expected}));
    }
}

// Random edits against a set-of-pixels model: after each one the region
// covers exactly the model's pixels with rectangles that never overlap.
TEST(RectRegion, RandomEditsMatchAPixelModel)
{
    // A fixed seed makes every run replay the same edits, with coordinates from 0 to 24.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> coordinate(0, 24);
    std::uniform_int_distribution<int> operation(0, 9);
    auto randomRect = [&] {
        const int a = coordinate(random), b = coordinate(random), c = coordinate(random), d = coordinate(random);
        return RegionRect{std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d)};
    };

    for (int round = 0; round < 40; ++round) {
        LRectRegion region;
        Pixels model;
        for (int step = 0; step < 30; ++step) {
            // Ops 0 to 4 add, 5 to 7 subtract, 8 intersects with a two-rectangle region, and 9
            // normalizes, so half the steps add.
            const int op = operation(random);
            if (op < 5) {
                const RegionRect r = randomRect();
                region.AddRect(r);
                const Pixels added = PixelsOf({r});
                model.insert(added.begin(), added.end());
            } else if (op < 8) {
                const RegionRect r = randomRect();
                LRectRegion removed;
                region.SubtractRect(r, &removed);
                const Pixels cut = PixelsOf({r});
                Pixels inside;
                for (const auto& p : model) {
                    if (cut.count(p) != 0)
                        inside.insert(p);
                }
                // The removed output must hold exactly those model pixels that lie inside the cut.
                EXPECT_EQ(PixelsOf(RectsOf(removed)), inside);
                for (const auto& p : cut)
                    model.erase(p);
            } else if (op < 9) {
                LRectRegion other;
                const RegionRect a = randomRect(), b = randomRect();
                other.AddRect(a);
                other.AddRect(b);
                region.Intersect(other);
                // The other region's area is the union of a and b, which may overlap each other.
                const Pixels keep = PixelsOf({a, b});
                Pixels next;
                for (const auto& p : model) {
                    if (keep.count(p) != 0)
                        next.insert(p);
                }
                model = next;
            } else {
                region.Normalize();
            }
            // Checking after every step points a failure at the edit that caused it.
            ASSERT_EQ(PixelsOf(RectsOf(region)), model) << "round " << round << " step " << step;
            ASSERT_TRUE(NoneOverlap(region)) << "round " << round << " step " << step;
        }
    }
}

TEST(RectRegionNodePool, The513thNodeComesFromTheHeapAndFreedSlotsAreReusedLast)
{
    // The first 512 allocations come from the pool, which IsPoolNode tells apart from the heap.
    std::vector<LRectRegion::Node*> nodes;
    for (int n = 0; n < 512; ++n) {
        nodes.push_back(LRectRegion::AllocateNode());
        EXPECT_TRUE(LRectRegion::IsPoolNode(nodes.back()));
    }
    LRectRegion::Node* heap = LRectRegion::AllocateNode();
    EXPECT_FALSE(LRectRegion::IsPoolNode(heap));
    LRectRegion::FreeNode(heap);  // deleted: the sanitizer would report a leak otherwise

    // Free two slots: they come back in the order they were freed.
    LRectRegion::Node* const first = nodes[7];
    LRectRegion::Node* const second = nodes[3];
    LRectRegion::FreeNode(first);
    LRectRegion::FreeNode(second);
    EXPECT_EQ(LRectRegion::AllocateNode(), first);
    EXPECT_EQ(LRectRegion::AllocateNode(), second);

    // Returning every slot, including the two handed out again above, fills the ring.
    for (LRectRegion::Node* node : nodes)
        LRectRegion::FreeNode(node);

    // With the ring full, the slot freed last is taken after all others.
    LRectRegion::Node* const last = LRectRegion::AllocateNode();
    LRectRegion::FreeNode(last);
    // 511 allocations use up every other slot before the one freed last comes round.
    for (int n = 0; n < 511; ++n)
        EXPECT_NE(LRectRegion::AllocateNode(), last);
    EXPECT_EQ(LRectRegion::AllocateNode(), last);
}

} // namespace

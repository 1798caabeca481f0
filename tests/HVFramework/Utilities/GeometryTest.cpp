/*
 * Checks how PointT and RectT convert between double, float and LONG coordinates: values round
 * half away from zero, clamp to the LONG range, and NaN goes to the minimum. Floats widen to
 * double before they round. The file also covers Round on points and rects, and Normalize, which
 * flips negative extents and floors edges with a tolerance for rounding error. It also covers
 * Intersect, which writes the overlap even when it reports none, and GetAxis. Each test builds its
 * own values, so no test depends on another or on their order.
 */
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using HV::PointT;
using HV::RectT;

namespace {

// The bounds of a 32-bit LONG, which are the clamped results for out-of-range, infinite and NaN
// inputs.
constexpr LONG kMin = std::numeric_limits<LONG>::min();
constexpr LONG kMax = std::numeric_limits<LONG>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One input and the LONG that each conversion below must give for it.
struct RoundCase {
    double in;
    LONG out;
};

// The to-integer rule through every conversion that uses it.
TEST(Geometry, CoordinatesRoundHalfAwayFromZeroAndClamp)
{
    // 2147483646.6 rounds up to 2147483647, exactly kMax; -2147483647.6 rounds to -2147483648,
    // kMin; NaN clamps to kMin.
    const RoundCase cases[] = {
        {0.0, 0},           {0.5, 1},           {-0.5, -1},         {2.5, 3},
        {-2.5, -3},         {2.4999, 2},        {-2.4999, -2},      {1.5, 2},
        {-0.4, 0},          {2147483647.0, kMax}, {2147483647.4, kMax}, {2147483646.6, kMax},
        {2147483648.0, kMax}, {3e9, kMax},      {1e300, kMax},      {INFINITY, kMax},
        {-2147483648.0, kMin}, {-2147483648.4, kMin}, {-2147483647.6, kMin}, {-3e9, kMin},
        {-INFINITY, kMin},  {kNaN, kMin},
    };
    for (const RoundCase& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(HV::CoordinateToLong(c.in), c.out);
        // Each coordinate converts on its own; a NaN input gives kMin in both x and y, since its
        // negation is NaN as well.
        EXPECT_EQ((PointT<double>{c.in, -c.in}.ToLong()), (PointT<LONG>{c.out, std::isnan(c.in) ? kMin : HV::CoordinateToLong(-c.in)}));
        EXPECT_EQ((PointT<double>{c.in, 0}.RoundToLong()), (PointT<LONG>{c.out, 0}));
        // ToLong rounds each field on its own, so y 1.5 gives 2 and height -1.5 gives -2, unlike
        // Round, which works on edges.
        const RectT<LONG> rect = RectT<double>{c.in, 1.5, c.in, -1.5}.ToLong();
        EXPECT_EQ(rect, (RectT<LONG>{c.out, 2, c.out, -2}));
    }
}

TEST(Geometry, FloatPointsWidenBeforeRounding)
{
    // 2^31 is exact in a float and just beyond the 32-bit range.
    EXPECT_EQ((PointT<float>{2147483648.0f, -2147483648.0f}.ToLong()), (PointT<LONG>{kMax, kMin}));
    // 2.5f and -0.5f are exact in float and round away from zero just as doubles do.
    EXPECT_EQ((PointT<float>{2.5f, -0.5f}.ToLong()), (PointT<LONG>{3, -1}));
    // 1e10f is beyond the LONG range and clamps to kMax.
    EXPECT_EQ((PointT<float>{std::numeric_limits<float>::quiet_NaN(), 1e10f}.ToLong()), (PointT<LONG>{kMin, kMax}));
}

TEST(Geometry, PixelPointsConvertExactlyAndAddRoundedOffsets)
{
    EXPECT_EQ((PointT<LONG>{kMin, kMax}.ToDouble()), (PointT<double>{-2147483648.0, 2147483647.0}));
    EXPECT_EQ((RectT<LONG>{1, -2, kMax, kMin}.ToDouble()), (RectT<double>{1, -2, 2147483647.0, -2147483648.0}));

    // The offset is rounded first and then added: 2.5 becomes 3, giving 13, and -2.5 becomes -3,
    // giving 7.
    EXPECT_EQ((PointT<LONG>{10, 10} + PointT<double>{2.5, -2.5}), (PointT<LONG>{13, 7}));
    // NaN rounds to kMin and 1e12 to kMax before the addition.
    EXPECT_EQ((PointT<LONG>{0, 0} + PointT<double>{kNaN, 1e12}), (PointT<LONG>{kMin, kMax}));
    // Sums wrap at 32 bits instead of overflowing.
    EXPECT_EQ((PointT<LONG>{kMax, kMin} + PointT<double>{1, -1}), (PointT<LONG>{kMin, kMax}));
}

TEST(Geometry, RoundMovesToNearestWholeCoordinates)
{
    // 0.49999999999999994 is the largest double below 0.5 and must round to 0, which adding 0.5
    // and flooring would not give; 1e300 is already whole and stays.
    const double cases[][2] = {{2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.4, -0.0}, {0.49999999999999994, 0}, {1e300, 1e300}};
    for (const auto& c : cases) {
        PointT<double> p{c[0], -c[0]};
        p.Round();
        EXPECT_EQ(p, (PointT<double>{c[1], -c[1]})) << c[0];
    }
}

TEST(Geometry, NormalizeFlipsNegativeExtentsAndSnapsEdgesDown)
{
    struct Case {
        RectT<double> in, out;
    };
    // Negative extents move the origin: x 10, width -4 becomes x 6, width 4. Edges are floored:
    // left 0.2 gives 0 and right 1.8 gives 1, so width 1, while top 0.7 and bottom 0.9 both floor
    // to 0.
    const Case cases[] = {
        {{10, 10, -4, -6}, {6, 4, 4, 6}},
        {{0.2, 0.7, 1.6, 0.2}, {0, 0, 1, 0}},
        {{-0.5, -1.5, 1.0, 0.25}, {-1, -2, 1, 0}},
        {{-0.5, -1.5, 0.75, 1.0}, {-1, -2, 1, 1}},
        {{-3, -2, 1, 1}, {-3, -2, 1, 1}},
        // An edge a rounding error below a whole pixel counts as that pixel.
        {{0.1, 0.1, 0.2, 0.9}, {0, 0, 0, 1}},  // 0.1 + 0.2 is 0.30000000000000004
        {{0, 0, 9.999999999999998, 0}, {0, 0, 10, 0}},
        {{0, 0, 9.99999999999, 0}, {0, 0, 9, 0}},
    };
    for (const Case& c : cases) {
        RectT<double> r = c.in;
        r.Normalize();
        EXPECT_EQ(r, c.out) << c.in.x << ' ' << c.in.y << ' ' << c.in.width << ' ' << c.in.height;
    }
}

TEST(Geometry, NormalizeOverFloatsSnapsWithinSinglePrecision)
{
    struct Case {
        RectT<float> in, out;
    };
    const Case cases[] = {
        {{10, 10, -4, -6}, {6, 4, 4, 6}},
        {{-0.5f, -1.5f, 0.75f, 1.0f}, {-1, -2, 1, 1}},
        // 2^-23 relative below a whole number counts as it; a few units
        // more do not.
        {{0, 0, 9.999999f, 0}, {0, 0, 10, 0}},
        {{0, 0, 9.9999f, 0}, {0, 0, 9, 0}},
        {{0, 0, 0.99999994f, 0.9999f}, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        RectT<float> r = c.in;
        r.Normalize();
        EXPECT_EQ(r, c.out) << c.in.x << ' ' << c.in.y << ' ' << c.in.width << ' ' << c.in.height;
    }
}

TEST(Geometry, IntersectReportsOverlapOfAtLeastOnePixel)
{
    struct Case {
        RectT<LONG> a, b, out;
        bool overlap;
    };
    // out is written even when nothing overlaps: for the disjoint pair, left max(0, 20) = 20 and
    // right min(10, 25) = 10 give width -10. In the last case the overlap is one column, from kMax
    // - 1 up to kMax.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, false},   // touching edges
        {{0, 0, 10, 10}, {9, 9, 1, 1}, {9, 9, 1, 1}, true},
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, -10, -10}, false},
        // Right edges beyond 2^31 do not wrap to the left.
        {{kMax - 1, 0, 10, 10}, {0, 0, kMax, 10}, {kMax - 1, 0, 1, 10}, true},
    };
    for (const Case& c : cases) {
        // Seeded with -1 in each field so the checks show that out is written on every path.
        RectT<LONG> out{-1, -1, -1, -1};
        EXPECT_EQ(RectT<LONG>::Intersect(out, c.a, c.b), c.overlap);
        EXPECT_EQ(out, c.out);
    }

    RectT<double> out;
    // The overlap runs from 0.5 to 1 across and from 0.25 to 1 down.
    EXPECT_TRUE(RectT<double>::Intersect(out, {0, 0, 1, 1}, {0.5, 0.25, 1, 1}));
    EXPECT_EQ(out, (RectT<double>{0.5, 0.25, 0.5, 0.75}));
    EXPECT_FALSE(RectT<double>::Intersect(out, {0, 0, 1, 1}, {1, 0, 1, 1}));
    EXPECT_EQ(out, (RectT<double>{1, 0, 0, 1}));
    EXPECT_FALSE(RectT<double>::Intersect(out, {0, 0, 1, 1}, {0, 1 - 1e-16, 1, 1}));  // below 2^-52
    // An overlap of 1e-15 lies above the tolerance and counts.
    EXPECT_TRUE(RectT<double>::Intersect(out, {0, 0, 1, 1}, {0, 1 - 1e-15, 1, 1}));
}

TEST(Geometry, RectRoundMovesEdgesNotExtents)
{
    struct Case
    {
        HV::RectT<double> in;
        HV::RectT<double> out;
    };
    // Round rounds x and x + width half away from zero on their own and sets the width to their
    // difference, so an extent can grow or shrink by one.
    const Case cases[] = {
        {{0.4, 0, 0.4, 1}, {0, 0, 1, 1}},          // right edge 0.8 -> 1: the extent grows
        {{2.5, -2.5, 1, 1}, {3, -3, 1, 1}},        // halves away from zero on both sides
        {{0.6, 0.6, 0.8, 0.8}, {1, 1, 0, 0}},      // both edges round to 1
        {{-1.2, 3.49, 2.3, 0.02}, {-1, 3, 2, 1}},  // right 1.1 -> 1, bottom 3.51 -> 4
    };
    for (const Case& c : cases) {
        HV::RectT<double> r = c.in;
        r.Round();
        EXPECT_EQ(r, c.out) << c.in.x << " " << c.in.y << " " << c.in.width << " " << c.in.height;
    }
}

TEST(Geometry, GetAxisPicksXForAxisZeroAndYForAnyOther)
{
    HV::PointT<double> p{3, 7};
    EXPECT_EQ(p.GetAxis(0), 3);
    EXPECT_EQ(p.GetAxis(1), 7);
    EXPECT_EQ(p.GetAxis(-4), 7);
    // GetAxis returns a reference, so it can be assigned through as well as read.
    p.GetAxis(0) = 5;
    EXPECT_EQ(p.x, 5);
}

} // namespace

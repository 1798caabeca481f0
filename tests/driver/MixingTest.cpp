#include "GainMatrix.h"
#include "LayoutRing.h"
#include "PoolTags.h"
#include "SampleReference.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
using reference::Op;

TEST(MixRun, AddsEverySourceChannelIntoEveryDestinationChannelWithItsGain)
{
    std::mt19937 random(21);
    const ChannelRun source{SAMPLE_LE24, 4, 1, 2};    // channels 1 and 2 of 4
    const PlaneRun destination{{SAMPLE_LE16, 5, 2, 3}, 0}; // channels 2 to 4 of 5
    // Rows 3 and 4 serve the two source channels, columns 1 to 3 the three
    // destination channels.
    std::vector<std::vector<LONGLONG>> gains(5, std::vector<LONGLONG>(4));
    gains[3] = {7, UNITY_GAIN, 0, -UNITY_GAIN / 4};
    gains[4] = {7, UNITY_GAIN / 3, 2 * UNITY_GAIN, UNITY_GAIN};
    std::vector<const LONGLONG*> rows;
    for (const auto& row : gains)
        rows.push_back(row.data());

    const ULONG frames = 19;
    const Bytes sourceBytes = reference::RandomBytes(random, frames * source.FrameSize());
    const Bytes before = reference::RandomBytes(random, frames * destination.FrameSize());
    Bytes expected = before;
    for (ULONG i = 0; i < 2; ++i) {
        for (ULONG j = 0; j < 3; ++j) {
            const LONGLONG g = gains[3 + i][1 + j];
            for (ULONG f = 0; f < frames; ++f)
                reference::Apply(g == UNITY_GAIN ? Op::Accumulate : Op::AccumulateGain, SAMPLE_LE16,
                                 &expected[f * destination.FrameSize() + (2 + j) * 2], SAMPLE_LE24,
                                 &sourceBytes[f * source.FrameSize() + (1 + i) * 3], g);
        }
    }
    Bytes mixed = before;
    EXPECT_EQ(MixRun(frames, true, rows.data(), source, sourceBytes.data(), 3, destination, mixed.data(), 1), 0);
    EXPECT_EQ(mixed, expected);
}

TEST(MixRun, ANullRowContributesNothing)
{
    const ULONG source[] = {0x10000};
    ULONG destination[] = {5};
    const LONGLONG* rows[] = {nullptr};
    MixRun(1, true, rows, {SAMPLE_LE32, 1, 0, 1}, reinterpret_cast<const BYTE*>(source), 0,
           {{SAMPLE_LE32, 1, 0, 1}, 0}, reinterpret_cast<BYTE*>(destination), 0);
    EXPECT_EQ(destination[0], 5u);
}

class MixIntoRingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Device side: LE32 x2, then LE16 x3 with channel 1 excluded: four
        // usable columns.
        ASSERT_EQ(ring.Configure(8, 2, entries, 3), 0);
        ASSERT_TRUE(matrix.Resize(3, 4));
    }

    ULONG Sample(ULONG plane, ULONG channel, ULONG frame) const
    {
        const StreamEntry& entry = entries[plane];
        return reference::Read(entry.formatCode, ring.Plane(plane) + frame * entry.FrameSize() +
                                                     channel * SampleBytes(entry.formatCode));
    }

    const StreamEntry entries[2] = {{SAMPLE_LE32, 2, 0, 0}, {SAMPLE_LE16, 3, 1, 0b010}};
    NonPagedAllocator allocator{RING_POOL_TAG};
    LayoutRing ring{&allocator, 1};
    GainMatrix matrix;
};

TEST_F(MixIntoRingTest, MixesEveryPlaneRunAndWrapsAtTheEnd)
{
    ring.AdvanceWrite(6, 0, true);
    ring.AdvanceRead(6, false, true);
    // One source channel, routed to columns 0 (unity) and 3 (half).
    ASSERT_TRUE(matrix.SetGain(0, 3, UNITY_GAIN / 2));
    const ULONG source[] = {0x1000, 0x2000, 0x3000, 0x4000};
    EXPECT_EQ(ring.MixIntoRing(4, 0, {SAMPLE_LE32, 1, 0, 1}, reinterpret_cast<const BYTE*>(source), 0,
                               matrix.Rows()),
              0);
    EXPECT_EQ(ring.WriteIndex(), 6u); // the index is the caller's to move
    EXPECT_EQ(Sample(0, 0, 6), 0x1000u);
    EXPECT_EQ(Sample(0, 0, 7), 0x2000u);
    EXPECT_EQ(Sample(0, 0, 0), 0x3000u);
    EXPECT_EQ(Sample(0, 0, 1), 0x4000u);
    EXPECT_EQ(Sample(0, 1, 6), 0u);
    // Column 3 is the LE16 entry's channel 2: half of 0x3000 keeps no bit
    // above 16.
    EXPECT_EQ(Sample(1, 2, 0), 0u);
    const ULONG loud[] = {0x20000, 0x40000, 0x60000, 0x80000};
    ring.MixIntoRing(4, 0, {SAMPLE_LE32, 1, 0, 1}, reinterpret_cast<const BYTE*>(loud), 0, matrix.Rows());
    EXPECT_EQ(Sample(1, 2, 6), 0x10000u);
    EXPECT_EQ(Sample(1, 2, 1), 0x40000u);
    EXPECT_EQ(Sample(1, 0, 6), 0u);

    EXPECT_EQ(ring.MixIntoRing(4, 0, {SAMPLE_LE32, 1, 0, 1}, nullptr, 0, matrix.Rows()), 1);
}

TEST_F(MixIntoRingTest, MixFramesRoutesUsableSourceChannelsThroughTheirRows)
{
    // Render channel 0 heard on device columns 0 and 1; channel 1 muted;
    // channel 2 (after an excluded source channel) on column 2.
    ASSERT_TRUE(matrix.SetGain(0, 1, UNITY_GAIN));
    ASSERT_TRUE(matrix.SetGain(1, 1, 0));
    ASSERT_TRUE(matrix.SetGain(2, 2, UNITY_GAIN));
    const StreamEntry sourceEntries[] = {{SAMPLE_LE16, 3, 1, 0b010}, {SAMPLE_LE16, 1, 0, 0}};
    // Five frames each; the mix below uses the first two.
    const SHORT first[] = {0x100, 0x7777, 0x200, 0x101, 0x7777, 0x201, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const SHORT second[] = {0x300, 0x301, 0, 0, 0};
    const BYTE* buffers[] = {reinterpret_cast<const BYTE*>(first), reinterpret_cast<const BYTE*>(second)};
    EXPECT_EQ(ring.MixFrames(2, 0, {2, sourceEntries}, buffers, 0, 3, matrix.Rows()), 2);
    EXPECT_EQ(Sample(0, 0, 0), 0x1000000u);
    EXPECT_EQ(Sample(0, 1, 1), 0x1010000u);
    EXPECT_EQ(Sample(1, 0, 0), 0x3000000u); // column 2 is the LE16 entry's channel 0
    EXPECT_EQ(Sample(1, 1, 0), 0u);         // excluded device channel
    EXPECT_EQ(Sample(1, 2, 1), 0u);
    // From source channel 1 on (excluded: the first usable is channel 2),
    // row 0 serves that channel.
    EXPECT_EQ(ring.MixFrames(1, 1, {2, sourceEntries}, buffers, 1, 1, matrix.Rows()), 3);
    EXPECT_EQ(Sample(0, 0, 2), 0x2010000u);
    EXPECT_EQ(Sample(0, 1, 2), 0x2010000u);
    // More frames than are free: refused after mixing, index unchanged.
    EXPECT_EQ(ring.MixFrames(5, 0, {2, sourceEntries}, buffers, 0, 3, matrix.Rows()), E_INVALIDARG);
    EXPECT_EQ(ring.WriteIndex(), 3u);
}

} // namespace

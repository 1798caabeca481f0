/*
 * Checks TransferLayout, which moves a run of frames between two sets of per-entry buffers. Each
 * StreamLayout lists entries that give a sample format, a channel count and a mask of excluded
 * channels. The tests pin how usable channels pair up in order across entry boundaries, and how
 * frame and first-channel offsets place the run on each side. They also pin how a null buffer
 * drops its entry's channels without shifting the rest, and how per-channel gains apply even
 * between matching layouts. Results are compared through the reference reader, which left-aligns
 * every format to 32 bits.
 */
#include "LayoutTransfer.h"
#include "SampleReference.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Finds the sample at frame * frameSize + channel * sample width and reads it left-aligned, so an
// LE16 and an LE32 with the same top bits compare equal; e.g. LE16 with frameSize 6, frame 1 and
// channel 2 reads bytes 10 and 11.
ULONG SampleAt(ULONG code, const Bytes& buffer, ULONG frameSize, ULONG frame, ULONG channel)
{
    return reference::Read(code, &buffer[frame * frameSize + channel * SampleBytes(code)]);
}

TEST(TransferLayout, ZeroFramesDoNothing)
{
    const StreamEntry entries[] = {{SAMPLE_LE16, 2, 0, 0}};
    Bytes source(8, 1);
    Bytes destination(8, 2);
    const BYTE* sources[] = {source.data()};
    BYTE* destinations[] = {destination.data()};
    // With a frame count of 0 the call returns 0 and every destination byte keeps its 2.
    EXPECT_EQ(TransferLayout(0, 2, false, true, {1, entries}, sources, 0, 0, {1, entries}, destinations, 0, 0,
                             nullptr),
              0);
    EXPECT_EQ(destination, Bytes(8, 2));
}

TEST(TransferLayout, EqualLayoutsCopyWholeEntriesAtTheirOffsets)
{
    const StreamEntry entries[] = {{SAMPLE_LE16, 2, 0, 0}, {SAMPLE_LE24, 3, 0, 0}};
    const StreamLayout layout{2, entries};
    Bytes a(5 * 4);
    Bytes b(5 * 9);
    std::iota(a.begin(), a.end(), BYTE{1});
    std::iota(b.begin(), b.end(), BYTE{100});
    Bytes outA(4 * 4, 0);
    Bytes outB(4 * 9, 0);
    const BYTE* sources[] = {a.data(), b.data()};
    BYTE* destinations[] = {outA.data(), nullptr};
    // Moves 3 frames of 5 channels from source frame 2 into destination frame 1; the second
    // destination entry is null, so only the LE16 entry (4-byte frames) is written: outA bytes 4
    // to 15 take a bytes 8 to 19, and frame 0 stays zero.
    EXPECT_EQ(TransferLayout(3, 5, false, true, layout, sources, 0, 2, layout, destinations, 0, 1, nullptr), 0);
    EXPECT_EQ(Bytes(outA.begin() + 4, outA.end()), Bytes(a.begin() + 8, a.end()));
    EXPECT_EQ(Bytes(outA.begin(), outA.begin() + 4), Bytes(4, 0));
}

TEST(TransferLayout, GainsReachTheSamplesEvenBetweenEqualLayouts)
{
    const StreamEntry entries[] = {{SAMPLE_LE32, 2, 0, 0}};
    const StreamLayout layout{1, entries};
    const ULONG source[] = {0x1000, 0x2000};
    ULONG destination[2] = {};
    const BYTE* sources[] = {reinterpret_cast<const BYTE*>(source)};
    BYTE* destinations[] = {reinterpret_cast<BYTE*>(destination)};
    // Gains apply per transferred channel: channel 1's 0x2000 at half of UNITY_GAIN lands as
    // 0x1000, where a plain byte copy would have left 0x2000.
    const LONGLONG gains[] = {UNITY_GAIN, UNITY_GAIN / 2};
    EXPECT_EQ(TransferLayout(1, 2, false, false, layout, sources, 0, 0, layout, destinations, 0, 0, gains), 0);
    EXPECT_EQ(destination[0], 0x1000u);
    EXPECT_EQ(destination[1], 0x1000u);
}

TEST(TransferLayout, RunsPairAcrossEntriesSkippingExcludedChannels)
{
    // Source channels: LE16 x3 (channel 1 excluded) + LE24 x2.
    const StreamEntry sourceEntries[] = {{SAMPLE_LE16, 3, 1, 0b010}, {SAMPLE_LE24, 2, 0, 0}};
    // Destination: LE32 x1 + LE32 x4 (channel 0 excluded).
    const StreamEntry destinationEntries[] = {{SAMPLE_LE32, 1, 0, 0}, {SAMPLE_LE32, 4, 1, 0b0001}};
    const ULONG frames = 3;
    Bytes le16(frames * 6);
    Bytes le24(frames * 6);
    std::iota(le16.begin(), le16.end(), BYTE{1});
    std::iota(le24.begin(), le24.end(), BYTE{0x41});
    Bytes out0(frames * 4, 0xEE);
    Bytes out1(frames * 16, 0xEE);
    const BYTE* sources[] = {le16.data(), le24.data()};
    BYTE* destinations[] = {out0.data(), out1.data()};
    // Usable channels pair in order: source LE16 channels 0 and 2, then LE24 channels 0 and 1, go
    // to out0 channel 0, then out1 channels 1, 2 and 3; the third gain negates LE24 channel 0.
    const LONGLONG gains[] = {UNITY_GAIN, UNITY_GAIN, -UNITY_GAIN, UNITY_GAIN};
    ASSERT_EQ(TransferLayout(frames, 4, false, true, {2, sourceEntries}, sources, 0, 0, {2, destinationEntries},
                             destinations, 0, 0, gains),
              0);
    for (ULONG f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(SampleAt(SAMPLE_LE32, out0, 4, f, 0), SampleAt(SAMPLE_LE16, le16, 6, f, 0));
        EXPECT_EQ(SampleAt(SAMPLE_LE32, out1, 16, f, 0), 0xEEEEEEEEu); // excluded
        EXPECT_EQ(SampleAt(SAMPLE_LE32, out1, 16, f, 1), SampleAt(SAMPLE_LE16, le16, 6, f, 2));
        // The negation is checked modulo 2^32 on the left-aligned values.
        EXPECT_EQ(SampleAt(SAMPLE_LE32, out1, 16, f, 2), 0u - SampleAt(SAMPLE_LE24, le24, 6, f, 0));
        EXPECT_EQ(SampleAt(SAMPLE_LE32, out1, 16, f, 3), SampleAt(SAMPLE_LE24, le24, 6, f, 1));
    }
}

TEST(TransferLayout, ANullBufferSkipsItsEntryButKeepsTheRestAligned)
{
    const StreamEntry sourceEntries[] = {{SAMPLE_LE32, 4, 0, 0}};
    const StreamEntry destinationEntries[] = {{SAMPLE_LE32, 1, 0, 0}, {SAMPLE_LE32, 2, 0, 0}, {SAMPLE_LE32, 1, 0, 0}};
    const ULONG source[] = {10, 11, 12, 13};
    ULONG d0 = 0;
    ULONG d2 = 0;
    const BYTE* sources[] = {reinterpret_cast<const BYTE*>(source)};
    // The null middle entry still consumes its two channels (source values 11 and 12), so the
    // third entry receives channel 3's 13 rather than 11.
    BYTE* destinations[] = {reinterpret_cast<BYTE*>(&d0), nullptr, reinterpret_cast<BYTE*>(&d2)};
    EXPECT_EQ(TransferLayout(1, 4, true, false, {1, sourceEntries}, sources, 0, 0, {3, destinationEntries},
                             destinations, 0, 0, nullptr),
              0);
    EXPECT_EQ(d0, 10u);
    EXPECT_EQ(d2, 13u);
}

TEST(TransferLayout, FirstChannelsPickWhereBothSidesStart)
{
    const StreamEntry sourceEntries[] = {{SAMPLE_LE32, 2, 0, 0}, {SAMPLE_LE32, 2, 0, 0}};
    const StreamEntry destinationEntries[] = {{SAMPLE_LE32, 3, 0, 0}};
    const ULONG a[] = {1, 2};
    const ULONG b[] = {3, 4};
    ULONG out[3] = {};
    const BYTE* sources[] = {reinterpret_cast<const BYTE*>(a), reinterpret_cast<const BYTE*>(b)};
    BYTE* destinations[] = {reinterpret_cast<BYTE*>(out)};
    // First channel 1 on both sides: source channel 1 is a's second sample (2), then b's first
    // (3); they land in out channels 1 and 2, leaving out[0] at 0.
    EXPECT_EQ(TransferLayout(1, 2, false, true, {2, sourceEntries}, sources, 1, 0, {1, destinationEntries},
                             destinations, 1, 0, nullptr),
              0);
    EXPECT_EQ(std::vector<ULONG>(out, out + 3), (std::vector<ULONG>{0, 2, 3}));
}

} // namespace

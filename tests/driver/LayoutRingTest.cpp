/*
 * Tests LayoutRing, a ring of frames with one plane per StreamEntry, where an entry starts with a
 * format code and width and ends with a mask of excluded channels. Configure allocates the planes
 * and splits each entry's usable channels into PlaneRuns; WriteFrames, TransferIntoRing and
 * FillSilence then fill the planes, and the checks read samples back through reference::Read. The
 * ring keeps copies of its first frames past capacity, which the tests read too. A failed
 * Configure must leave the ring empty with no live pool blocks.
 */
#include "KernelTestControl.h"
#include "LayoutRing.h"
#include "PoolTags.h"
#include "SampleReference.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

// Found by argument-dependent lookup, so outside the anonymous namespace.
static bool operator==(const PlaneRun& a, const PlaneRun& b)
{
    // Every field is compared, planeIndex included, so a run on the wrong plane fails EXPECT_EQ.
    return a.formatCode == b.formatCode && a.frameWidth == b.frameWidth && a.firstChannel == b.firstChannel &&
           a.channelCount == b.channelCount && a.planeIndex == b.planeIndex;
}

static std::ostream& operator<<(std::ostream& out, const PlaneRun& run)
{
    // Prints the code in hex and the counts in decimal for failure messages.
    return out << "{" << std::hex << run.formatCode << std::dec << ", " << run.frameWidth << ", " << run.firstChannel
               << ", " << run.channelCount << ", plane " << run.planeIndex << "}";
}

namespace {

using Bytes = std::vector<BYTE>;
using velmora::kernel::PoolFailTag;
using velmora::kernel::PoolLiveBlocks;

class LayoutRingTest : public testing::Test {
protected:
    // The samples of one channel of a ring plane, frames [first, first + count).
    std::vector<ULONG> Channel(ULONG plane, ULONG channel, ULONG first, ULONG count) const
    {
        // Reads straight from the plane without wrapping, so frames past capacity return the
        // copied frames; each value comes back from reference::Read as a left-justified 32-bit
        // sample.
        const StreamEntry& entry = ring.Layout().entries[plane];
        std::vector<ULONG> values;
        for (ULONG f = first; f < first + count; ++f)
            values.push_back(reference::Read(entry.formatCode, ring.Plane(plane) + f * entry.FrameSize() +
                                                                   channel * SampleBytes(entry.formatCode)));
        return values;
    }

    NonPagedAllocator allocator{RING_POOL_TAG};
    // Each test starts from a ring built over this allocator, which draws from RING_POOL_TAG.
    LayoutRing ring{&allocator, 1};
};

TEST_F(LayoutRingTest, ConfigureBuildsOnePlanePerEntryAndItsRuns)
{
    // Entry 0 has four LE16 channels with channel 2 excluded by mask 0b0100; entry 1 has two LE24
    // channels with none excluded.
    const StreamEntry entries[] = {{SAMPLE_LE16, 4, 1, 0b0100}, {SAMPLE_LE24, 2, 0, 0}};
    ASSERT_EQ(ring.Configure(16, 2, entries, 4), 0);
    EXPECT_EQ(ring.PlaneCount(), 2u);
    // Frame sizes are 4 x 2 = 8 and 2 x 3 = 6 bytes; usable channels are 3 + 2 = 5, numbered
    // across entries, so channel 5 is entry 1's second channel.
    EXPECT_EQ(ring.FrameSize(0), 8u);
    EXPECT_EQ(ring.EntryFrameSize(1), 6u);
    EXPECT_EQ(ring.UsableChannelCount(), 5u);
    EXPECT_FALSE(ring.IsChannelUsable(2));
    EXPECT_TRUE(ring.IsChannelUsable(5));
    ASSERT_EQ(ring.PlaneRunCount(), 3u);
    // The excluded channel splits entry 0 into channels 0 to 1 and channel 3; entry 1 gives one
    // run on plane 1.
    EXPECT_EQ(ring.PlaneRuns()[0], (PlaneRun{{SAMPLE_LE16, 4, 0, 2}, 0}));
    EXPECT_EQ(ring.PlaneRuns()[1], (PlaneRun{{SAMPLE_LE16, 4, 3, 1}, 0}));
    EXPECT_EQ(ring.PlaneRuns()[2], (PlaneRun{{SAMPLE_LE24, 2, 0, 2}, 1}));

    // A capacity of zero yields an empty layout and frees the previous planes.
    ASSERT_EQ(ring.Configure(0, 2, entries, 4), 0); // configured empty
    EXPECT_EQ(ring.Layout().count, 0u);
    EXPECT_EQ(ring.PlaneRunCount(), 0u);
    EXPECT_EQ(PoolLiveBlocks(), 0u);

    StreamEntry many[33] = {};
    // More than 32 entries are refused.
    EXPECT_EQ(ring.Configure(16, 33, many, 4), E_INVALIDARG);
    const StreamEntry tooWide[] = {{SAMPLE_LE16, 2, 0, 0}, {SAMPLE_LE32, 0x40000000, 0, 0}};
    ASSERT_EQ(ring.Configure(16, 1, entries, 4), 0);
    // The refused reconfigure keeps the one-entry layout set just before.
    EXPECT_EQ(ring.Configure(16, 2, tooWide, 4), E_INVALIDARG);
    EXPECT_TRUE(ring.Layout().Equals({1, entries})); // the entries stay as they were
}

TEST_F(LayoutRingTest, FailedAllocationsAreReportedAndLeaveTheRingEmpty)
{
    const StreamEntry entries[] = {{SAMPLE_LE16, 2, 0, 0}, {SAMPLE_LE32, 2, 0, 0}};
    // A failure under either the ring's tag or the driver's tag must give E_OUTOFMEMORY and leave
    // nothing allocated; the same call succeeds once the failure is cleared.
    for (ULONG failingTag : {RING_POOL_TAG, DRIVER_POOL_TAG}) {
        PoolFailTag(failingTag, true);
        EXPECT_EQ(ring.Configure(16, 2, entries, 4), E_OUTOFMEMORY) << velmora::kernel::PoolTagText(failingTag);
        EXPECT_EQ(ring.Capacity(), 0u);
        EXPECT_EQ(ring.Layout().count, 0u);
        EXPECT_EQ(ring.PlaneRunCount(), 0u);
        EXPECT_EQ(PoolLiveBlocks(), 0u);
        PoolFailTag(failingTag, false);
    }
    EXPECT_EQ(ring.Configure(16, 2, entries, 4), 0);
}

TEST_F(LayoutRingTest, SameLayoutFramesAreCopiedAsTheyAre)
{
    const StreamEntry entries[] = {{SAMPLE_LE16, 2, 0, 0}, {SAMPLE_LE24, 1, 0, 0}};
    // Capacity 8 with 4-byte frames in plane 0 and 3-byte frames in plane 1; the source has the
    // same layout, so bytes copy unchanged.
    ASSERT_EQ(ring.Configure(8, 2, entries, 3), 0);
    Bytes a(6 * 4);
    Bytes b(6 * 3);
    std::iota(a.begin(), a.end(), BYTE{1});
    std::iota(b.begin(), b.end(), BYTE{50});
    const BYTE* sources[] = {a.data(), b.data()};
    // Moving write and read both to 5 leaves an empty ring positioned near its end, so the write
    // must wrap.
    ring.AdvanceWrite(5, 0, true);
    ring.AdvanceRead(5, false, true);
    // Five frames from source frame 1: source frames 1 to 3 land in ring frames 5 to 7, frames 4
    // and 5 wrap to 0 and 1, and the write index ends at (5 + 5) % 8 = 2.
    EXPECT_EQ(ring.WriteFrames(5, false, 0, ring.Layout(), sources, 0, 3, 1), 0);
    EXPECT_EQ(ring.WriteIndex(), 2u);
    EXPECT_EQ(Bytes(ring.Plane(0) + 5 * 4, ring.Plane(0) + 8 * 4), Bytes(a.begin() + 4, a.begin() + 16));
    EXPECT_EQ(Bytes(ring.Plane(1), ring.Plane(1) + 2 * 3), Bytes(b.begin() + 12, b.begin() + 18));
    // Plane 1 frames 8 and 9 hold the same bytes as frames 0 and 1, the copies kept past capacity.
    EXPECT_EQ(Bytes(ring.Plane(1) + 8 * 3, ring.Plane(1) + 10 * 3), Bytes(b.begin() + 12, b.begin() + 18));
    EXPECT_EQ(ring.WriteFrames(4, false, 0, ring.Layout(), sources, 0, 3, 0), E_INVALIDARG); // 2 frames free
}

TEST_F(LayoutRingTest, ChannelsConvertIntoUsableChannelsAndAccumulate)
{
    // Ring: 4 channels of LE32 with channel 1 excluded, then one LE16 channel.
    const StreamEntry entries[] = {{SAMPLE_LE32, 4, 1, 0b0010}, {SAMPLE_LE16, 1, 0, 0}};
    ASSERT_EQ(ring.Configure(8, 2, entries, 4), 0);
    // Source: 3 channels of LE16, then 2 channels of BE24 (the first excluded).
    const StreamEntry sourceEntries[] = {{SAMPLE_LE16, 3, 0, 0}, {SAMPLE_BE24, 2, 1, 0b01}};
    const StreamLayout source{2, sourceEntries};
    const BYTE le16[] = {0x01, 0x10, 0x02, 0x20, 0x03, 0x30, 0x04, 0x40, 0x05, 0x50, 0x06, 0x60};
    const BYTE be24[] = {0xEE, 0xEE, 0xEE, 0x7F, 0x00, 0x01, 0xEE, 0xEE, 0xEE, 0x80, 0x00, 0x02};
    const BYTE* buffers[] = {le16, be24};
    ring.AdvanceWrite(7, 0, true);
    ring.AdvanceRead(7, false, true);
    // Four channels from source channel 0 take the usable ones in order, LE16 0 to 2 and then BE24
    // channel 1, since its channel 0 is excluded; they land in ring channels 0, 2, 3 and plane 1
    // channel 0 over frames 7 and 0, so the write index ends at 1.
    EXPECT_EQ(ring.WriteFrames(2, false, 0, source, buffers, 0, 4, 0), 0);
    EXPECT_EQ(ring.WriteIndex(), 1u);
    // Little-endian bytes 01 10 read as 0x1001 and are stored left-justified in LE32 as
    // 0x10010000; source frame 1 gives 0x4004 at ring frame 0.
    EXPECT_EQ(Channel(0, 0, 7, 1), (std::vector<ULONG>{0x10010000}));
    EXPECT_EQ(Channel(0, 0, 0, 1), (std::vector<ULONG>{0x40040000}));
    EXPECT_EQ(Channel(0, 2, 7, 1), (std::vector<ULONG>{0x20020000}));
    EXPECT_EQ(Channel(0, 3, 0, 1), (std::vector<ULONG>{0x60060000}));
    EXPECT_EQ(Channel(1, 0, 7, 1), (std::vector<ULONG>{0x7F000000})); // BE24 7F 00 01 cut to 16 bits
    EXPECT_EQ(Channel(1, 0, 0, 1), (std::vector<ULONG>{0x80000000}));
    EXPECT_EQ(Channel(0, 1, 7, 1), (std::vector<ULONG>{0})); // excluded: untouched
    EXPECT_EQ(Channel(0, 0, 8, 1), (std::vector<ULONG>{0x40040000})); // guard copy of frame 0

    // Again at the same place, accumulating, from source channel 1 into ring
    // channel 2: the frames add up; the write index moves by the frames again.
    ring.AdvanceWrite(7, 0, true);
    // Source channels 1 and 2 are added onto ring channels 2 and 3: 0x20020000 + 0x20020000 gives
    // 0x40040000, while ring channel 0 keeps its earlier value.
    EXPECT_EQ(ring.WriteFrames(2, true, 2, source, buffers, 1, 2, 0), 0);
    EXPECT_EQ(ring.WriteIndex(), 1u);
    EXPECT_EQ(Channel(0, 2, 7, 1), (std::vector<ULONG>{0x40040000}));
    EXPECT_EQ(Channel(0, 3, 7, 1), (std::vector<ULONG>{0x30030000 + 0x30030000}));
    EXPECT_EQ(Channel(0, 0, 7, 1), (std::vector<ULONG>{0x10010000}));
}

TEST_F(LayoutRingTest, ANullSourceBufferSkipsItsChannelsButKeepsTheRestAligned)
{
    const StreamEntry entries[] = {{SAMPLE_LE32, 3, 0, 0}};
    ASSERT_EQ(ring.Configure(8, 1, entries, 1), 0);
    const StreamEntry sourceEntries[] = {{SAMPLE_LE32, 2, 0, 0}, {SAMPLE_LE32, 1, 0, 0}};
    const ULONG second[] = {0x12345678};
    const BYTE* buffers[] = {nullptr, reinterpret_cast<const BYTE*>(second)};
    // The first source entry has a null buffer, so its two channels are skipped; the third source
    // channel still lands in ring channel 2 instead of moving up to channel 0.
    EXPECT_EQ(ring.WriteFrames(1, false, 0, {2, sourceEntries}, buffers, 0, 3, 0), 0);
    EXPECT_EQ(Channel(0, 0, 0, 1), (std::vector<ULONG>{0}));
    EXPECT_EQ(Channel(0, 2, 0, 1), (std::vector<ULONG>{0x12345678}));
    // Skipped channels do not stop the write index from moving by the frame count.
    EXPECT_EQ(ring.WriteIndex(), 1u);
}

TEST_F(LayoutRingTest, TransferIntoRingRefusesBadRuns)
{
    const StreamEntry entries[] = {{SAMPLE_LE16, 2, 0, 0}};
    ASSERT_EQ(ring.Configure(8, 1, entries, 1), 0);
    const BYTE source[64] = {};
    const PlaneRun plane{{SAMPLE_LE16, 2, 0, 2}, 0};
    // The accepted call: two LE16 channels into a matching run on the ring's only plane; each
    // later call changes one thing.
    EXPECT_EQ(ring.TransferIntoRing(2, false, {SAMPLE_LE16, 2, 0, 2}, source, 0, plane), 0);
    // A null source is refused.
    EXPECT_EQ(ring.TransferIntoRing(2, false, {SAMPLE_LE16, 2, 0, 2}, nullptr, 0, plane), E_INVALIDARG);
    // A source run of one channel against a two-channel plane run is refused.
    EXPECT_EQ(ring.TransferIntoRing(2, false, {SAMPLE_LE16, 2, 0, 1}, source, 0, plane), E_INVALIDARG);
    // Channels 1 and 2 lie past the source frame width of 2.
    EXPECT_EQ(ring.TransferIntoRing(2, false, {SAMPLE_LE16, 2, 1, 2}, source, 0, plane), E_INVALIDARG);
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits and must still be refused.
    EXPECT_EQ(ring.TransferIntoRing(2, false, {SAMPLE_LE16, 2, 0xFFFFFFFF, 2}, source, 0, plane), E_INVALIDARG);
    // The ring has only plane 0.
    EXPECT_EQ(ring.TransferIntoRing(2, false, {SAMPLE_LE16, 2, 0, 2}, source, 0, {{SAMPLE_LE16, 2, 0, 2}, 1}),
              E_INVALIDARG);
    // A plane run whose format differs from the plane's LE16 is refused.
    EXPECT_EQ(ring.TransferIntoRing(2, false, {SAMPLE_LE16, 2, 0, 2}, source, 0, {{SAMPLE_LE32, 2, 0, 2}, 0}),
              E_INVALIDARG);
    // Nine frames do not fit the eight-frame ring.
    EXPECT_EQ(ring.TransferIntoRing(9, false, {SAMPLE_LE16, 2, 0, 2}, source, 0, plane), E_INVALIDARG);
}

TEST_F(LayoutRingTest, LabelledQuadletPlanesAreSilencedWithZeroBytes)
{
    // Two AM824 labelled channels, the second excluded by mask 0b10.
    const StreamEntry entries[] = {{SAMPLE_AM824_LABELLED, 2, 1, 0b10}};
    ASSERT_EQ(ring.Configure(8, 1, entries, 2), 0);
    // Nine frames of 8 bytes, the capacity plus one copied frame, preset to 0x40 so any byte left
    // alone shows up.
    std::fill_n(ring.Plane(0), 9 * 8, BYTE{0x40});
    ring.FillSilence(0, 8);
    // Silence for this format is all zero bytes, and it covers the excluded channel and the copied
    // frame too.
    EXPECT_EQ(Bytes(ring.Plane(0), ring.Plane(0) + 9 * 8), Bytes(9 * 8, 0));
}

TEST_F(LayoutRingTest, ReleaseFreesTheTableAndThePlanes)
{
    const StreamEntry entries[] = {{SAMPLE_LE16, 4, 1, 0b0100}};
    ASSERT_EQ(ring.Configure(8, 1, entries, 1), 0);
    // Release must return every pool block and leave the layout and capacity at zero.
    ring.Release();
    EXPECT_EQ(PoolLiveBlocks(), 0u);
    EXPECT_EQ(ring.Layout().count, 0u);
    EXPECT_EQ(ring.Capacity(), 0u);
}

} // namespace

/*
 * Exercises MultiChannelRing, a frame ring over one or more planes that share a frame count but
 * have their own frame sizes. One slot stays empty, so at most capacity minus one frames are
 * stored. Past the end, guard minus one frames (none for a guard of 0, at most capacity minus one)
 * hold copies of frames 0 onward, so a read across the wrap can be one block. Configure sizes,
 * reuses or frees planes through the pool allocator, whose counters the tests read for allocations
 * and leaks. Write, AdvanceWrite, Read and AdvanceRead move the indexes, and the span and pointer
 * queries describe stored data.
 */
#include "KernelTestControl.h"
#include "MultiChannelRing.h"
#include "PoolTags.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
using velmora::kernel::PoolAllocationCount;
using velmora::kernel::PoolFailNthAllocation;
using velmora::kernel::PoolLiveBlocks;
using velmora::kernel::PoolLiveBytes;

class RingTest : public testing::Test {
protected:
    // One plane of 2-byte frames (unless a test configures otherwise).
    void Configure(ULONG capacity, ULONG guard, std::vector<ULONG> frameSizes = {2})
    {
        // The plane count is the vector's length; a non-zero result fails the test.
        ASSERT_EQ(ring.Configure(capacity, static_cast<ULONG>(frameSizes.size()), frameSizes.data(), guard), 0);
    }

    // Frames [first, first + count) of a plane, guard copies included.
    Bytes Frames(ULONG plane, ULONG first, ULONG count) const
    {
        // Reads plane memory directly, so frames at or past the capacity return guard copies.
        const BYTE* start = ring.Plane(plane) + first * ring.FrameSize(plane);
        return Bytes(start, start + count * ring.FrameSize(plane));
    }

    // Frames of 2 bytes holding the frame's label twice.
    static Bytes Labelled(std::initializer_list<BYTE> labels)
    {
        // E.g. {0xA, 0xB} gives the bytes A A B B.
        Bytes bytes;
        for (BYTE label : labels)
            bytes.insert(bytes.end(), {label, label});
        return bytes;
    }

    // Places both indexes by forced moves.
    void Place(ULONG read, ULONG write)
    {
        // Forces the write index to 0, then forces the read index a full lap from where it stands
        // plus `read`, landing on `read` modulo the capacity; the last forced move sets the write
        // index. Forced moves skip the fill-level checks, so any pair is reachable.
        ring.AdvanceWrite(0, 0, true);
        ring.AdvanceRead(ring.Capacity() - ring.ReadIndex() + read, false, true);
        ring.AdvanceWrite(write, 0, true);
        ASSERT_EQ(ring.ReadIndex(), read);
        ASSERT_EQ(ring.WriteIndex(), write);
    }

    NonPagedAllocator allocator{RING_POOL_TAG};
    MultiChannelRing ring{&allocator, 1};
};

TEST_F(RingTest, PlanesHoldTheCapacityAndTheGuardCopies)
{
    // Guard 4 gives 3 guard copies, so each plane holds 11 frames: 88 and 33 bytes. FrameSize past
    // the last plane reads 0.
    Configure(8, 4, {8, 3});
    EXPECT_EQ(ring.PlaneCount(), 2u);
    EXPECT_EQ(ring.MirrorFrames(), 3u);
    EXPECT_EQ(PoolLiveBytes(RING_POOL_TAG), 8u * 11 + 3u * 11);
    EXPECT_EQ(ring.FrameSize(1), 3u);
    EXPECT_EQ(ring.FrameSize(2), 0u);

    NonPagedAllocator pages(RING_POOL_TAG);
    // With 4096 as the second argument, a plane is rounded up to whole 4096-byte units and starts
    // on such a boundary: (1680 + 399) * 8 = 16632 bytes takes 5 units, 20480 bytes.
    MultiChannelRing paged(&pages, 4096);
    const ULONG sizes[] = {8};
    ASSERT_EQ(paged.Configure(1680, 1, sizes, 400), 0);
    EXPECT_EQ(paged.MirrorFrames(), 399u);
    EXPECT_EQ(PoolLiveBytes(RING_POOL_TAG), 8u * 11 + 3u * 11 + 5 * 4096); // 8 x 2079 bytes in whole pages
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(paged.Plane(0)) % 4096, 0u);
}

TEST_F(RingTest, GuardFramesAreLimitedByTheCapacity)
{
    // A guard of 20 is cut to capacity minus one, 7.
    Configure(8, 0);
    EXPECT_EQ(ring.MirrorFrames(), 0u);
    Configure(8, 20);
    EXPECT_EQ(ring.MirrorFrames(), 7u);
}

TEST_F(RingTest, CapacityBelowTwoFreesEveryPlane)
{
    // Capacity 1 does not keep a one-frame ring: all planes are freed and the ring reads as
    // unconfigured.
    Configure(8, 4, {4, 4, 4});
    Configure(1, 4, {4, 4, 4});
    EXPECT_EQ(ring.Capacity(), 0u);
    EXPECT_EQ(ring.PlaneCount(), 0u);
    EXPECT_EQ(PoolLiveBlocks(RING_POOL_TAG), 0u);
}

TEST_F(RingTest, BadPlaneListsChangeNothing)
{
    Configure(8, 2, {4});
    // 33 plane sizes and a null size list both give E_FAIL, and the 8-frame configuration stays as
    // it was.
    const ULONG sizes[33] = {};
    EXPECT_EQ(ring.Configure(16, 33, sizes, 2), E_FAIL);
    EXPECT_EQ(ring.Configure(16, 1, nullptr, 2), E_FAIL);
    EXPECT_EQ(ring.Capacity(), 8u);
    EXPECT_EQ(ring.FrameSize(0), 4u);
}

TEST_F(RingTest, ReconfiguringKeepsLargeEnoughPlanesAndClearsThem)
{
    Configure(16, 2, {4, 4});
    const Bytes data(16 * 4, 0x5A);
    const BYTE* sources[] = {data.data(), data.data()};
    // Write takes the sources, the first source frame and a count; here it moves the write index
    // to 10.
    ASSERT_EQ(ring.Write(sources, 0, 10), 0);
    BYTE* const plane = ring.Plane(0);

    const ULONGLONG allocations = PoolAllocationCount();
    // Plane 0 now needs (8 + 1) * 4 = 36 bytes of the 17 * 4 = 68 it has, and plane 1 fits
    // likewise, so nothing is allocated and the reused memory is zeroed.
    Configure(8, 2, {4, 2});
    EXPECT_EQ(PoolAllocationCount(), allocations);
    EXPECT_EQ(ring.Plane(0), plane);
    EXPECT_EQ(Frames(0, 0, 9), Bytes(9 * 4, 0));
    // The indexes lay beyond the smaller ring: they start again at 0.
    EXPECT_EQ(ring.WriteIndex(), 0u);

    // A different plane count drops every old plane and allocates three new ones, leaving exactly
    // three live blocks.
    Configure(8, 2, {4, 2, 2}); // one more plane: all are made anew
    EXPECT_EQ(PoolAllocationCount(), allocations + 3);
    EXPECT_EQ(PoolLiveBlocks(RING_POOL_TAG), 3u);
}

TEST_F(RingTest, AFailedPlaneAllocationEmptiesTheRing)
{
    Configure(8, 2, {4});
    const ULONG sizes[] = {4, 4, 4};
    // The second pool allocation fails mid-configure; the ring ends empty with no live blocks
    // instead of half built.
    PoolFailNthAllocation(2);
    EXPECT_EQ(ring.Configure(16, 3, sizes, 2), E_OUTOFMEMORY);
    EXPECT_EQ(ring.Capacity(), 0u);
    EXPECT_EQ(ring.PlaneCount(), 0u);
    EXPECT_EQ(PoolLiveBlocks(RING_POOL_TAG), 0u);
}

TEST_F(RingTest, AtMostCapacityMinusOneFramesFit)
{
    Configure(8, 1);
    const Bytes data(16, 1);
    const BYTE* sources[] = {data.data()};
    // An empty 8-frame ring offers 7 free frames, because equal indexes mean empty.
    EXPECT_EQ(ring.FreeFrom(MultiChannelRing::kWriteIndex), 7u);
    EXPECT_EQ(ring.Write(sources, 0, 7), 0);
    EXPECT_EQ(ring.Used(), 7u);
    EXPECT_EQ(ring.Write(sources, 0, 1), E_INVALIDARG);
    // A publishing advance past the free space is refused too and leaves the write index at 7.
    EXPECT_EQ(ring.AdvanceWrite(7, 1, false), E_INVALIDARG);
    EXPECT_EQ(ring.WriteIndex(), 7u);
}

TEST_F(RingTest, SpansAroundTheEnd)
{
    Configure(8, 4);
    struct SpanCase {
        ULONG read, write;
        bool noMirror, wholeRing;
        ULONG first, second;
    };
    // ReadableSpans returns the read index and splits the stored frames at the plane end;
    // mirroring folds up to 3 guard copies into the first span. With wholeRing the write index is
    // ignored and capacity minus one frames count: from read 5 that is 3 + 4 without mirroring, or
    // frames 5 to 7 plus 3 copies, then 1.
    const SpanCase readable[] = {
        {7, 2, false, false, 3, 0}, // frame 7 and the guard copies of 0 and 1
        {7, 2, true, false, 1, 2},  {3, 5, false, false, 2, 0}, {4, 4, false, false, 0, 0},
        {0, 3, false, true, 7, 0},  {5, 1, true, true, 3, 4},   {5, 1, false, true, 6, 1},
    };
    for (const SpanCase& c : readable) {
        Place(c.read, c.write);
        ULONG first;
        ULONG second;
        EXPECT_EQ(ring.ReadableSpans(&first, &second, c.noMirror, c.wholeRing), c.read);
        EXPECT_EQ(first, c.first) << c.read << "/" << c.write << " " << c.noMirror << c.wholeRing;
        EXPECT_EQ(second, c.second) << c.read << "/" << c.write << " " << c.noMirror << c.wholeRing;
    }
    // Writable spans stop one frame before the read index: read 3 and write 5 give frames 5 to 7,
    // then 0 and 1; read 0 forbids the wrap, leaving 5 and 6.
    const SpanCase writable[] = {{3, 5, false, false, 3, 2}, {0, 5, false, false, 2, 0}, {5, 2, false, false, 2, 0}};
    for (const SpanCase& c : writable) {
        Place(c.read, c.write);
        ULONG first;
        ULONG second;
        EXPECT_EQ(ring.WritableSpans(&first, &second), c.write);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    Place(3, 5);
    // Counts run up to one frame before the read index 3: frame 1 gives 1, and frame 6 gives 4 (6,
    // 7, 0, 1); 8 gives 5, the count from the write index 5.
    EXPECT_EQ(ring.FreeFrom(1), 1u);
    EXPECT_EQ(ring.FreeFrom(6), 4u);
    EXPECT_EQ(ring.FreeFrom(8), 5u);
}

TEST_F(RingTest, AWrapIsMirroredAfterTheEndAndReadsAsOneBlock)
{
    Configure(8, 4); // 3 mirror frames
    Place(6, 6);
    const Bytes data = Labelled({0xA, 0xB, 0xC, 0xD});
    const BYTE* sources[] = {data.data()};
    // Frames 6, 7, 0 and 1 are written, and the write also copies 0 and 1 to guard frames 8 and 9;
    // frame 10, the copy of unwritten frame 2, stays zero.
    ASSERT_EQ(ring.Write(sources, 0, 4), 0);
    EXPECT_EQ(ring.WriteIndex(), 2u);
    EXPECT_EQ(Frames(0, 0, 2), Labelled({0xC, 0xD}));
    EXPECT_EQ(Frames(0, 8, 3), Labelled({0xC, 0xD, 0}));

    BYTE* pointer;
    BYTE* second;
    ULONG firstBytes;
    ULONG secondBytes;
    // From frame 6 with mirroring, the 4 frames come back as one 8-byte block through the guard
    // copies; with the first flag set, they split into 4 bytes at frame 6 and 4 at the plane
    // start.
    ASSERT_EQ(ring.ReadPointers(0, 6, &pointer, &firstBytes, &second, &secondBytes, false, false), 0);
    EXPECT_EQ(Bytes(pointer, pointer + firstBytes), data);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(ring.ReadPointers(0, 6, &pointer, &firstBytes, &second, &secondBytes, true, false), 0);
    EXPECT_EQ(firstBytes, 4u);
    EXPECT_EQ(second, ring.Plane(0));
    EXPECT_EQ(secondBytes, 4u);
    EXPECT_EQ(ring.ReadPointers(1, 0, &pointer, &firstBytes, &second, &secondBytes, false, false), E_FAIL);
    EXPECT_EQ(ring.ReadPointers(0, 8, &pointer, &firstBytes, &second, &secondBytes, false, false), E_FAIL);
}

TEST_F(RingTest, GuardCopiesFollowEveryWriteBelowTheMirrorLimit)
{
    Configure(8, 4);
    BYTE* plane = ring.Plane(0);
    // Writes in place, then the advance that publishes them.
    struct AdvanceCase {
        ULONG start, count;
        Bytes guardAfter; // frames 8 to 10
    };
    // The cases run in order on one ring, so each expected guard keeps copies made by earlier
    // cases.
    const AdvanceCase cases[] = {
        {1, 1, Labelled({0, 1, 0})},
        {2, 3, Labelled({0, 1, 2})},
        {7, 2, Labelled({0, 1, 2})}, // wraps: frame 0 is adjacent to nothing written below the limit
        {5, 5, Labelled({0, 1, 2})}, // wraps onto frames 0 and 1
    };
    for (const AdvanceCase& c : cases) {
        for (ULONG i = 0; i < c.count; ++i) {
            const ULONG frame = (c.start + i) % 8;
            // Frames go straight into plane memory, so any guard copy can only come from the
            // AdvanceWrite that follows.
            plane[2 * frame] = plane[2 * frame + 1] = static_cast<BYTE>(frame);
        }
        Place(c.start, c.start);
        // The advance returns the new write index, start plus count modulo 8.
        EXPECT_EQ(ring.AdvanceWrite(c.start, c.count, false), static_cast<LONG>((c.start + c.count) % 8));
        EXPECT_EQ(Frames(0, 8, 3), c.guardAfter) << c.start << "+" << c.count;
    }
}

TEST_F(RingTest, SilenceReachesTheGuardCopies)
{
    Configure(8, 4);
    Bytes data(16);
    std::iota(data.begin(), data.end(), BYTE{1});
    const BYTE* sources[] = {data.data()};
    Place(1, 1);
    ASSERT_EQ(ring.Write(sources, 0, 7), 0); // frames 1..7 and 0, guard copies of 0..2
    // Silencing 4 frames from frame 6 wraps onto frames 0 and 1 and zeroes their copies at 8 and
    // 9; frame 10 keeps frame 2's copy (3, 4).
    ring.FillSilence(0, 6, 4);
    EXPECT_EQ(Frames(0, 0, 2), Bytes(4, 0));
    EXPECT_EQ(Frames(0, 6, 5), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 3, 4}));
    EXPECT_EQ(Frames(0, 2, 4), Bytes(data.begin() + 2, data.begin() + 10));
}

TEST_F(RingTest, ReadCopiesOutAndMayLeaveSilence)
{
    Configure(8, 2, {2, 4});
    Bytes a(14);
    Bytes b(28);
    std::iota(a.begin(), a.end(), BYTE{1});
    std::iota(b.begin(), b.end(), BYTE{100});
    const BYTE* sources[] = {a.data(), b.data()};
    Place(5, 5);
    // Ring frames 5 to 7 and 0 to 2 receive source frames 1 to 6 of both planes.
    ASSERT_EQ(ring.Write(sources, 1, 6), 0); // from source frame 1, wrapping after 3 frames

    Bytes outA(16, 0xEE);
    Bytes outB(32, 0xEE);
    BYTE* destinations[] = {outA.data(), nullptr};
    // Reads 4 frames into destination frame 1 and returns the new read index 1; the null plane-1
    // destination is skipped, and the last flag silences the frames read.
    EXPECT_EQ(ring.Read(destinations, 1, 4, false, true), 1);
    EXPECT_EQ(Bytes(outA.begin() + 2, outA.begin() + 10), Bytes(a.begin() + 2, a.begin() + 10));
    EXPECT_EQ(outA[0], 0xEE);
    EXPECT_EQ(Frames(0, 5, 3), Bytes(6, 0)); // read with silence
    // Only frames 1 and 2 remain, so a read of 3 is refused.
    EXPECT_EQ(ring.Read(destinations, 0, 3, false, false), E_INVALIDARG);
    destinations[1] = outB.data();
    // Those two frames hold source frames 5 and 6, which are bytes 20 to 27 of b.
    EXPECT_EQ(ring.Read(destinations, 0, 2, false, false), 3);
    EXPECT_EQ(Bytes(outB.begin(), outB.begin() + 8), Bytes(b.begin() + 20, b.begin() + 28));
    // The first flag lets a read pass the fill level: 8 frames, the whole capacity, are still
    // refused, while 6 move the read index from 3 to 1.
    EXPECT_EQ(ring.Read(destinations, 0, 8, true, false), E_INVALIDARG);
    EXPECT_EQ(ring.Read(destinations, 0, 6, true, false), 1); // past the fill level when told to
}

TEST_F(RingTest, AdvanceReadRefusesMoreThanIsStored)
{
    Configure(8, 2);
    Place(2, 5);
    // With 3 frames stored from 2 to 5, an advance of 4 is refused; a forced advance of 6 later
    // wraps from 5 to 3 regardless of fill.
    EXPECT_EQ(ring.AdvanceRead(4, false, false), E_INVALIDARG);
    EXPECT_EQ(ring.AdvanceRead(0, false, false), 2);
    EXPECT_EQ(ring.AdvanceRead(3, false, false), 5);
    EXPECT_EQ(ring.AdvanceRead(6, false, true), 3);
}

TEST_F(RingTest, PointersAreLocatedToTheirFrame)
{
    Configure(8, 4, {6, 2});
    ULONG frame;
    ULONG plane;
    // LocatePointer returns the byte offset inside the frame and reports frame and plane: 6 * 5 +
    // 4 into plane 0 is frame 5, offset 4.
    EXPECT_EQ(ring.LocatePointer(ring.Plane(0) + 6 * 5 + 4, &frame, &plane), 4);
    EXPECT_EQ(frame, 5u);
    EXPECT_EQ(plane, 0u);
    EXPECT_EQ(ring.LocatePointer(ring.Plane(1) + 2 * 9 + 1, &frame, &plane), 1); // a guard copy of frame 1
    EXPECT_EQ(frame, 1u);
    EXPECT_EQ(plane, 1u);
    // Plane 1 spans 11 frames (8 plus 3 guard copies), so frame 11 lies outside it.
    EXPECT_EQ(ring.LocatePointer(ring.Plane(1) + 2 * 11, &frame, &plane), E_FAIL);
}

TEST_F(RingTest, ResetPositionsSilencesEveryPlane)
{
    Configure(8, 4);
    const Bytes data(14, 0x77);
    const BYTE* sources[] = {data.data()};
    ASSERT_EQ(ring.Write(sources, 0, 7), 0);
    ring.AdvanceRead(3, false, false);
    // The reset also zeroes the guard copies, all 11 frames of the plane.
    ring.ResetPositions();
    EXPECT_EQ(ring.ReadIndex(), 0u);
    EXPECT_EQ(ring.WriteIndex(), 0u);
    EXPECT_EQ(Frames(0, 0, 11), Bytes(22, 0));
}

TEST_F(RingTest, AnUnconfiguredRingRefusesEverything)
{
    // With no planes, every count is 0 and every transfer is refused, except a Write of 0 frames,
    // which returns 0.
    const BYTE* sources[] = {nullptr};
    BYTE* destinations[] = {nullptr};
    EXPECT_EQ(ring.Used(), 0u);
    EXPECT_EQ(ring.FreeFrom(0), 0u);
    EXPECT_EQ(ring.Write(sources, 0, 1), E_INVALIDARG);
    EXPECT_EQ(ring.Write(sources, 0, 0), 0);
    EXPECT_EQ(ring.AdvanceWrite(3, 1, true), E_INVALIDARG);
    EXPECT_EQ(ring.AdvanceRead(1, true, true), E_INVALIDARG);
    EXPECT_EQ(ring.Read(destinations, 0, 0, true, true), E_INVALIDARG);
    ring.FillSilence(0, 0, 4);
    ring.ResetPositions();
    ULONG frame;
    ULONG plane;
    // Any address, here a local variable, fails to locate.
    EXPECT_EQ(ring.LocatePointer(&frame, &frame, &plane), E_FAIL);
}

} // namespace

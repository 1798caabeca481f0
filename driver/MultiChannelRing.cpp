/*
 * Stores frames in a ring of several separately allocated planes, each with its own frame size,
 * sharing one read index and one write index. The checked paths keep one frame free, so equal
 * indexes mean empty. Each plane's block holds the capacity frames and then guard frames that copy
 * the ring's first frames, so a reader can run past the end in one contiguous span. Configure
 * sizes the planes and reuses blocks that are big enough. Write and AdvanceWrite add frames and
 * refresh the guard copies; Read and AdvanceRead take them out and can overwrite what was read
 * with the silence pattern.
 */
#include "MultiChannelRing.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Frame sizes of 1 for every plane, given to Configure when it resets the ring to empty so that
// frameSizes is never null.
constexpr ULONG kOnes[MultiChannelRing::kMaxPlanes] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

} // namespace

MultiChannelRing::MultiChannelRing(RingAllocator* allocator, ULONG granularity)
    : allocator_(allocator), granularity_(granularity)
{
    // Every plane starts at a frame size of 1, the value Configure also leaves for planes it does
    // not use.
    std::fill(std::begin(frameSizes_), std::end(frameSizes_), 1u);
}

MultiChannelRing::~MultiChannelRing()
{
    // Empty frees every plane through the allocator.
    Empty();
}

void MultiChannelRing::FreePlane(ULONG plane)
{
    // Free gets both the block and the raw pointer Allocate returned with it; the cleared slot
    // makes a second call do nothing.
    if (planes_[plane] != nullptr)
        allocator_->Free(planes_[plane], rawPointers_[plane]);
    planes_[plane] = nullptr;
    rawPointers_[plane] = nullptr;
    allocatedSizes_[plane] = 0;
}

// A guardFrames of 1 means no guard copies; each one above 1 adds one copied frame after the end,
// so mirrorFrames_ becomes guardFrames - 1.
LONG MultiChannelRing::Configure(ULONG capacity, ULONG planeCount, const ULONG* frameSizes, ULONG guardFrames)
{
    // guardFrames is clamped into 1..capacity, a plane count of 0 counts as 1, and a frame size of
    // 0 counts as 1.
    if (guardFrames == 0)
        guardFrames = 1;
    if (guardFrames > capacity)
        guardFrames = capacity;
    if (planeCount == 0)
        planeCount = 1;
    if (planeCount > kMaxPlanes || frameSizes == nullptr)
        return E_FAIL;
    ULONG sizes[kMaxPlanes];
    std::fill(std::begin(sizes), std::end(sizes), 1u);
    for (ULONG i = 0; i < planeCount; ++i)
        sizes[i] = frameSizes[i] != 0 ? frameSizes[i] : 1;

    // With one frame always kept free, a ring of fewer than 2 frames could hold nothing, so the
    // ring is emptied, every plane freed and success returned.
    if (capacity < 2) {
        for (ULONG i = 0; i < kMaxPlanes; ++i)
            FreePlane(i);
        std::fill(std::begin(frameSizes_), std::end(frameSizes_), 1u);
        planeCount_ = 0;
        capacity_ = 0;
        mirrorFrames_ = 0;
        // No frame exists any more; indexes at 0 keep every later call inside
        // the (empty) ring.
        writeIndex_ = 0;
        readIndex_ = 0;
        return 0;
    }

    // Planes past the new count are freed even when the others are kept.
    for (ULONG i = planeCount; i < kMaxPlanes; ++i)
        FreePlane(i);

    // Each plane holds capacity frames plus the guard copies.
    ULONG need[kMaxPlanes] = {};
    bool needsBytesBeyond32Bits = false;
    for (ULONG i = 0; i < planeCount; ++i) {
        // The 64-bit product cannot wrap. Example: frame size 8, capacity 1024, guardFrames 33
        // gives 8 * 1056 = 8448 bytes, which granularity 4096 rounds up to 12288.
        ULONGLONG bytes = ULONGLONG{sizes[i]} * (ULONGLONG{capacity} + guardFrames - 1);
        if (granularity_ > 1)
            bytes = (bytes + granularity_ - 1) / granularity_ * granularity_;
        // A size past 32 bits cannot be kept in allocatedSizes_; it forces reallocation, where no
        // allocation is tried and the call fails as out of memory.
        if (bytes > 0xFFFFFFFFu)
            needsBytesBeyond32Bits = true;
        need[i] = static_cast<ULONG>(bytes);
    }

    // Blocks are kept only when no plane is added and each kept plane's block is at least the size
    // now needed; otherwise all are freed and allocated again.
    bool reallocate = planeCount_ < planeCount || needsBytesBeyond32Bits;
    for (ULONG i = 0; i < std::min(planeCount_, planeCount); ++i) {
        if (allocatedSizes_[i] < need[i])
            reallocate = true;
    }
    if (reallocate) {
        for (ULONG i = 0; i < kMaxPlanes; ++i)
            FreePlane(i);
        for (ULONG i = 0; i < planeCount; ++i) {
            PVOID raw = nullptr;
            PVOID block = needsBytesBeyond32Bits ? nullptr : allocator_->Allocate(need[i], &raw);
            if (block == nullptr) {
                // Any failed allocation resets the ring to empty, so no plane is left half set up.
                Configure(0, 1, kOnes, 1);
                return E_OUTOFMEMORY;
            }
            planes_[i] = static_cast<BYTE*>(block);
            rawPointers_[i] = raw;
            allocatedSizes_[i] = need[i];
        }
    }

    capacity_ = capacity;
    planeCount_ = planeCount;
    std::copy(std::begin(sizes), std::end(sizes), std::begin(frameSizes_));
    mirrorFrames_ = guardFrames - 1;
    // Whole blocks, guard copies included, are zeroed rather than filled with the silence pattern.
    for (ULONG i = 0; i < planeCount; ++i)
        std::memset(planes_[i], 0, allocatedSizes_[i]);
    // The indexes stay where they were, unless the ring shrank under them.
    if (writeIndex_ >= capacity_ || readIndex_ >= capacity_) {
        writeIndex_ = 0;
        readIndex_ = 0;
    }
    return 0;
}

ULONG MultiChannelRing::Used() const
{
    // Example: capacity 8, read 6, write 2 gives 2 + 8 - 6 = 4 frames.
    return writeIndex_ >= readIndex_ ? writeIndex_ - readIndex_ : writeIndex_ + capacity_ - readIndex_;
}

ULONG MultiChannelRing::FreeFrom(ULONG position) const
{
    if (capacity_ == 0)
        return 0;
    // A position at or past capacity asks for the free frames from the write index: capacity minus
    // used minus the one frame kept free.
    if (position >= capacity_)
        return capacity_ - Used() - 1;
    if (position < readIndex_)
        return readIndex_ - position - 1;
    // Otherwise the free run wraps. Example: capacity 8, read 2, position 5 gives 2 - 5 - 1 + 8 =
    // 4 frames (5, 6, 7, 0), with frame 1 kept free.
    return readIndex_ - position - 1 + capacity_;
}

ULONG MultiChannelRing::WritableSpans(ULONG* first, ULONG* second) const
{
    if (capacity_ == 0) {
        *first = 0;
        *second = 0;
    } else if (writeIndex_ >= readIndex_) {
        // first runs to the ring's end and second from frame 0 to the frame before read. With read
        // at 0 the last frame is the free one, so nothing wraps. Example: capacity 8, read 3,
        // write 6 gives 2 + 2 frames.
        if (readIndex_ != 0) {
            *first = capacity_ - writeIndex_;
            *second = readIndex_ - 1;
        } else {
            *first = capacity_ - writeIndex_ - 1;
            *second = 0;
        }
    } else {
        *first = readIndex_ - writeIndex_ - 1;
        *second = 0;
    }
    return writeIndex_;
}

namespace {

// Splits the frames from read up to end into a run to the ring's end and a wrapped run from frame
// 0.
void Spans(ULONG read, ULONG write, ULONG capacity, ULONG mirror, bool noMirror, bool wholeRing, ULONG* first,
           ULONG* second)
{
    *first = 0;
    *second = 0;
    if (capacity == 0)
        return;
    ULONG end = write;
    // wholeRing ends at the frame before read, so every frame but the free one counts, whatever
    // write holds.
    if (wholeRing)
        end = (read == 0 ? capacity : read) - 1;
    // Equal ends mean there is nothing to read.
    if (end == read)
        return;
    if (read < end) {
        *first = end - read;
    } else {
        *first = capacity - read;
        *second = end;
    }
    // Reading on through the guard copies of the ring's first frames.
    if (!noMirror && mirror != 0 && *second != 0) {
        // Example: capacity 8, mirror 2, read 6, write 3 turns first 2, second 3 into first 4,
        // second 1; the second run then starts at frame 2.
        const ULONG through = std::min(mirror, *second);
        *first += through;
        *second -= through;
    }
}

} // namespace

// Returns the read index; noMirror gives the plain split without guard frames.
ULONG MultiChannelRing::ReadableSpans(ULONG* first, ULONG* second, bool noMirror, bool wholeRing) const
{
    Spans(readIndex_, writeIndex_, capacity_, mirrorFrames_, noMirror, wholeRing, first, second);
    return readIndex_;
}

// bytesToEnd stops at the end of the ring, before the guard copies.
LONG MultiChannelRing::PlaneSpan(ULONG plane, ULONG position, BYTE** pointer, ULONG* bytesToEnd, BYTE** base,
                                 ULONG* bytesFromStart) const
{
    if (plane >= planeCount_ || position >= capacity_)
        return E_FAIL;
    *pointer = FrameAt(plane, position);
    *bytesToEnd = (capacity_ - position) * frameSizes_[plane];
    *base = planes_[plane];
    *bytesFromStart = position * frameSizes_[plane];
    return 0;
}

LONG MultiChannelRing::ReadPointers(ULONG plane, ULONG position, BYTE** pointer, ULONG* firstBytes,
                                    BYTE** secondPointer, ULONG* secondBytes, bool noMirror, bool wholeRing) const
{
    if (plane >= planeCount_ || position >= capacity_)
        return E_FAIL;
    ULONG first;
    ULONG second;
    // This is the ReadableSpans split started at the given position. The second pointer begins
    // after the frames already read through the guard copies, or at frame 0 with noMirror.
    Spans(position, writeIndex_, capacity_, mirrorFrames_, noMirror, wholeRing, &first, &second);
    *pointer = FrameAt(plane, position);
    *firstBytes = first * frameSizes_[plane];
    *secondBytes = second * frameSizes_[plane];
    *secondPointer = second == 0 ? nullptr : FrameAt(plane, noMirror ? 0 : mirrorFrames_);
    return 0;
}

// Copies frames first to first + count - 1 of each plane into their guard slots after the end; a
// count of 0 copies nothing.
void MultiChannelRing::CopyGuardFrames(ULONG first, ULONG count)
{
    for (ULONG plane = 0; plane < planeCount_; ++plane)
        std::memcpy(FrameAt(plane, capacity_ + first), FrameAt(plane, first), Bytes(plane, count));
}

LONG MultiChannelRing::AdvanceWrite(ULONG start, ULONG count, bool force)
{
    if (capacity_ == 0)
        return E_INVALIDARG;
    const ULONG previous = writeIndex_;
    // start, taken modulo capacity, becomes the write index before the free check, so space is
    // measured from the new position; on failure the old index is restored.
    const ULONG at = start % capacity_;
    writeIndex_ = at;
    if (!force && FreeFrom(kWriteIndex) < count) {
        writeIndex_ = previous;
        return E_INVALIDARG;
    }
    // Forced moves may pass the whole ring; the index still wraps into it.
    const bool wrapped = ULONGLONG{at} + count >= capacity_;
    writeIndex_ = static_cast<ULONG>((ULONGLONG{at} + count) % capacity_);

    const ULONG mirror = mirrorFrames_;
    if (mirror != 0 && count != 0) {
        // A write of a whole ring or more covered every frame under the mirror limit, so every
        // guard copy is refreshed.
        if (count >= capacity_) {
            CopyGuardFrames(0, mirror);
        } else {
            // The written frames below the mirror limit, before and after the
            // end of the ring.
            const ULONG below = at < mirror ? std::min(mirror - at, count) : 0;
            const ULONG wrappedBelow = wrapped ? std::min(mirror, writeIndex_) : 0;
            // When the two regions touch, as for a write that starts at frame 0 and does not wrap,
            // one copy covers both.
            if (wrappedBelow == at) {
                CopyGuardFrames(0, wrappedBelow + below);
            } else {
                // Example: capacity 16, mirror 4, at 14, count 5 gives write 3, below 0 and
                // wrappedBelow 3, so only frames 0-2 reach the guard.
                CopyGuardFrames(at, below);
                CopyGuardFrames(0, wrappedBelow);
            }
        }
    }
    // The result is the new write index.
    return static_cast<LONG>(writeIndex_);
}

LONG MultiChannelRing::Write(const BYTE* const* sources, ULONG sourceFrameOffset, ULONG count)
{
    ULONG first;
    ULONG second;
    WritableSpans(&first, &second);
    // count must fit both in the free frames and in the two writable spans.
    if (FreeFrom(kWriteIndex) < count || ULONGLONG{first} + second < count)
        return E_INVALIDARG;
    if (count == 0)
        return 0;
    const ULONG head = std::min(first, count);
    const ULONG tail = count - head;
    for (ULONG plane = 0; plane < planeCount_; ++plane) {
        // A null source leaves that plane's frames as they were, but the index still advances for
        // all planes.
        if (sources[plane] == nullptr)
            continue;
        const BYTE* source = sources[plane] + Bytes(plane, sourceFrameOffset);
        // The head goes from the write index toward the ring's end and the tail to frame 0; guard
        // slots are filled by AdvanceWrite, not here.
        std::memcpy(FrameAt(plane, writeIndex_), source, Bytes(plane, head));
        if (tail != 0)
            std::memcpy(planes_[plane], source + Bytes(plane, head), Bytes(plane, tail));
    }
    AdvanceWrite(writeIndex_, count, false);
    return 0;
}

LONG MultiChannelRing::AdvanceRead(ULONG count, bool fillSilence, bool force)
{
    // A forced move may pass the frames that were written.
    if (!force && Used() < count)
        return E_INVALIDARG;
    // A count of zero succeeds even on an empty ring.
    if (count == 0)
        return static_cast<LONG>(readIndex_);
    if (capacity_ == 0)
        return E_INVALIDARG;
    // Frames that were read are overwritten with silence before the index leaves them.
    if (fillSilence)
        FillSilence(readIndex_, count);
    readIndex_ = static_cast<ULONG>((ULONGLONG{readIndex_} + count) % capacity_);
    return static_cast<LONG>(readIndex_);
}

LONG MultiChannelRing::Read(BYTE* const* destinations, ULONG destinationFrameOffset, ULONG count,
                            bool ignoreFillLevel, bool fillSilence)
{
    // count must stay below capacity, because the ring never holds a full ring of frames; on an
    // empty ring every call fails.
    if (count >= capacity_ || (!ignoreFillLevel && Used() < count))
        return E_INVALIDARG;
    if (count == 0)
        return static_cast<LONG>(readIndex_);
    ULONG first;
    // When the fill level is ignored, the copy runs to the ring's physical end and wraps to frame
    // 0. Otherwise it uses the readable split without guard copies, clipped to count.
    if (ignoreFillLevel) {
        first = capacity_ - readIndex_;
    } else {
        ULONG unused;
        ReadableSpans(&first, &unused, true, false);
    }
    first = std::min(first, count);
    const ULONG second = count - first;
    for (ULONG plane = 0; plane < planeCount_; ++plane) {
        if (destinations[plane] == nullptr)
            continue;
        BYTE* destination = destinations[plane] + Bytes(plane, destinationFrameOffset);
        std::memcpy(destination, FrameAt(plane, readIndex_), Bytes(plane, first));
        if (second != 0)
            std::memcpy(destination + Bytes(plane, first), planes_[plane], Bytes(plane, second));
    }
    // The move is forced when the fill level was ignored, so the read index may pass the write
    // index.
    return AdvanceRead(count, fillSilence, ignoreFillLevel);
}

void MultiChannelRing::FillSilence(ULONG plane, ULONG position, ULONG count)
{
    if (plane >= planeCount_ || position >= capacity_)
        return;
    // At most one ring of frames is filled.
    count = std::min(count, capacity_);
    const ULONG mirror = mirrorFrames_;
    // Frames under the mirror limit also have guard copies, which get silence too. Example: mirror
    // 4, position 1, count 10 fills guard frames 1-3.
    if (position < mirror)
        FillPattern(plane, FrameAt(plane, capacity_ + position), Bytes(plane, std::min(mirror - position, count)));
    const ULONG toEnd = capacity_ - position;
    // Across the wrap, the guard copies of the wrapped frames under the limit are filled, then the
    // part up to the end and the wrapped part from frame 0.
    if (count > toEnd) {
        const ULONG wrapped = count - toEnd;
        FillPattern(plane, FrameAt(plane, capacity_), Bytes(plane, std::min(mirror, wrapped)));
        FillPattern(plane, FrameAt(plane, position), Bytes(plane, toEnd));
        FillPattern(plane, planes_[plane], Bytes(plane, wrapped));
    } else {
        FillPattern(plane, FrameAt(plane, position), Bytes(plane, count));
    }
}

void MultiChannelRing::FillSilence(ULONG position, ULONG count)
{
    for (ULONG plane = 0; plane < planeCount_; ++plane)
        FillSilence(plane, position, count);
}

// Example: with a length of 2 and pattern A B, 5 bytes become A B A B A.
void MultiChannelRing::FillPattern(ULONG plane, BYTE* destination, SIZE_T bytes) const
{
    if (bytes == 0)
        return;
    const ULONG length = commonPatternLength_;
    if (length == 1) {
        std::memset(destination, silencePatterns_[0][0], bytes);
    } else if (length == 2) {
        const BYTE* pattern = silencePatterns_[0];
        SIZE_T i = 0;
        for (; i + 1 < bytes; i += 2) {
            destination[i] = pattern[0];
            destination[i + 1] = pattern[1];
        }
        if (i < bytes)
            destination[i] = pattern[0];
    } else if (length != 0) {
        // The common pattern may span the whole pattern area.
        const BYTE* pattern = silencePatterns_[0];
        // The last copy is cut to the bytes left.
        for (SIZE_T done = 0; done < bytes; done += length)
            std::memcpy(destination + done, pattern, std::min<SIZE_T>(length, bytes - done));
    } else {
        // One frame of the plane's own pattern per frame; a pattern slot
        // holds at most kPatternBytes, and a larger frame repeats it.
        const ULONG frameSize = frameSizes_[plane];
        const ULONG period = std::min(frameSize, kPatternBytes);
        // Only whole frames are filled. Example: 10 bytes with 4-byte frames fill 8.
        const SIZE_T whole = bytes / frameSize * frameSize;
        for (SIZE_T done = 0; done < whole; done += period)
            std::memcpy(destination + done, silencePatterns_[plane], std::min<SIZE_T>(period, whole - done));
    }
}

void MultiChannelRing::ResetPositions()
{
    // Both indexes return to frame 0, and the whole ring, guard copies included, is refilled with
    // silence.
    writeIndex_ = 0;
    readIndex_ = 0;
    FillSilence(0, capacity_);
}

void MultiChannelRing::Empty()
{
    // The default silence is zero bytes.
    UseDefaultSilence();
    Configure(0, 1, kOnes, 1);
}

LONG MultiChannelRing::LocatePointer(const void* pointer, ULONG* frameIndex, ULONG* plane) const
{
    const auto address = reinterpret_cast<ULONG_PTR>(pointer);
    for (ULONG i = 0; i < planeCount_; ++i) {
        const auto base = reinterpret_cast<ULONG_PTR>(planes_[i]);
        // The search covers the guard copies too.
        const SIZE_T span = Bytes(i, capacity_ + mirrorFrames_);
        if (address >= base && address - base < span) {
            // The frame index is taken modulo capacity, so a guard copy maps to the frame it
            // copies, and the byte offset within the frame is returned. Example: 4-byte frames,
            // capacity 8, offset 34 gives frame 0, byte 2.
            const SIZE_T offset = address - base;
            *frameIndex = static_cast<ULONG>(offset / frameSizes_[i] % capacity_);
            *plane = i;
            return static_cast<LONG>(offset % frameSizes_[i]);
        }
    }
    // E_FAIL when no plane holds the pointer.
    return E_FAIL;
}

void MultiChannelRing::UseDefaultSilence()
{
    // Two zero bytes, which fill the same as all-zero silence.
    commonPatternLength_ = 2;
    silencePatterns_[0][0] = 0;
    silencePatterns_[0][1] = 0;
}

void MultiChannelRing::UsePlanePatterns()
{
    // A length of 0 selects FillPattern's per-plane patterns, all cleared to zero here.
    commonPatternLength_ = 0;
    std::memset(silencePatterns_, 0, sizeof silencePatterns_);
}

// A ring of frames in up to 32 planes that share one capacity and one pair of
// read and write indexes; each plane stores interleaved frames of its own
// frame size.
//
// After its last frame every plane keeps a copy of its first `mirror frames`
// frames (the guard frames), so that a block that crosses the end of the ring
// can be read as one contiguous piece: a reader can take up to guard frames
// from any position without copying. The ring's own writes keep the copies
// up to date.
//
// The ring is empty when read = write and holds at most capacity - 1 frames.
// Positions and counts are in frames. A ring has no lock: its owner
// serialises every call.
#pragma once

#include "RingAllocator.h"

class MultiChannelRing {
public:
    static constexpr ULONG kMaxPlanes = 32;
    static constexpr ULONG kPatternBytes = 128;
    // As a position: the write index.
    static constexpr ULONG kWriteIndex = 0xFFFFFFFF;

    // An unconfigured ring: no planes, capacity 0, silence of zero bytes.
    // Plane sizes are rounded up to a multiple of granularity when it is
    // above 1. The allocator is not owned.
    MultiChannelRing(RingAllocator* allocator, ULONG granularity);
    ~MultiChannelRing();
    MultiChannelRing(const MultiChannelRing&) = delete;
    MultiChannelRing& operator=(const MultiChannelRing&) = delete;

    // Sets capacity, planes and guard frames (0 counts as 1, more than the
    // capacity as the capacity; frame sizes of 0 as 1). Planes that are large
    // enough are kept unless the plane count grows; every plane is cleared
    // to zero bytes. A capacity below 2 leaves the ring without planes.
    // Returns 0, E_FAIL (more than 32 planes, no frame sizes; nothing
    // changed) or E_OUTOFMEMORY (the ring is then empty).
    LONG Configure(ULONG capacity, ULONG planeCount, const ULONG* frameSizes, ULONG guardFrames);

    // Frames between the read and the write index.
    ULONG Used() const;
    // Frames that can be written from position before coming one frame short
    // of the read index; kWriteIndex (or any position past the end) means
    // from the write index.
    ULONG FreeFrom(ULONG position) const;
    // The free frames from the write index up to the end and from the start;
    // returns the write index.
    ULONG WritableSpans(ULONG* first, ULONG* second) const;
    // The stored frames from the read index up to the end and from the start
    // (with wholeRing, every frame but the one before the read index). Unless
    // noMirror, the first span reaches through the guard frames. Returns the
    // read index.
    ULONG ReadableSpans(ULONG* first, ULONG* second, bool noMirror, bool wholeRing) const;
    // A plane's frame at position and the bytes to the ring's end; the
    // plane's start and the bytes before position. 0, or E_FAIL for a plane
    // or position out of range.
    LONG PlaneSpan(ULONG plane, ULONG position, BYTE** pointer, ULONG* bytesToEnd, BYTE** base,
                   ULONG* bytesFromStart) const;
    // The readable spans of a plane as if the read index were position, as
    // pointers and byte counts; the second pointer is null without a second
    // span. 0, or E_FAIL for a plane or position out of range.
    LONG ReadPointers(ULONG plane, ULONG position, BYTE** pointer, ULONG* firstBytes, BYTE** secondPointer,
                      ULONG* secondBytes, bool noMirror, bool wholeRing) const;

    // Sets the write index to start (modulo the capacity), then moves it by
    // count frames, refreshing the guard copies of what lies in between.
    // Unless force, refuses (E_INVALIDARG, index unchanged) more frames than
    // are free from start. Returns the new write index.
    LONG AdvanceWrite(ULONG start, ULONG count, bool force);
    // Moves the read index by count frames, filling them with silence first
    // when asked. Unless force, refuses (E_INVALIDARG) more than are stored.
    // Returns the new read index.
    LONG AdvanceRead(ULONG count, bool fillSilence, bool force);
    // Copies count frames into every plane that has a source (one pointer per
    // plane, null to skip), from sourceFrameOffset frames into each source,
    // and advances the write index. 0, or E_INVALIDARG when they do not fit.
    LONG Write(const BYTE* const* sources, ULONG sourceFrameOffset, ULONG count);
    // Copies count frames out of every plane that has a destination and
    // advances the read index. Refuses (E_INVALIDARG) count >= capacity, and
    // more than is stored unless ignoreFillLevel. Returns the new read index.
    LONG Read(BYTE* const* destinations, ULONG destinationFrameOffset, ULONG count, bool ignoreFillLevel,
              bool fillSilence);

    // Fills count frames from position with silence, guard copies included.
    void FillSilence(ULONG plane, ULONG position, ULONG count);
    void FillSilence(ULONG position, ULONG count);

    // Both indexes to 0 and every plane silent.
    void ResetPositions();
    // Frees every plane: the ring is unconfigured (capacity 0).
    void Empty();

    // The frame and plane a pointer into the ring lies in; returns the byte
    // offset inside the frame, or E_FAIL when it points into no plane.
    LONG LocatePointer(const void* pointer, ULONG* frameIndex, ULONG* plane) const;

    ULONG PlaneCount() const { return planeCount_; }
    ULONG Capacity() const { return capacity_; }
    ULONG MirrorFrames() const { return mirrorFrames_; }
    ULONG WriteIndex() const { return writeIndex_; }
    ULONG ReadIndex() const { return readIndex_; }
    // Bytes per frame of a plane; 0 for a plane past the count.
    ULONG FrameSize(ULONG plane) const { return plane < planeCount_ ? frameSizes_[plane] : 0; }
    // The start of a plane; null for a plane past the count.
    BYTE* Plane(ULONG plane) const { return plane < planeCount_ ? planes_[plane] : nullptr; }

protected:
    // Silence is the common pattern of two zero bytes.
    void UseDefaultSilence();
    // Silence is each plane's own one-frame pattern, cleared to zero bytes.
    void UsePlanePatterns();

private:
    void FreePlane(ULONG plane);
    void CopyGuardFrames(ULONG first, ULONG count);
    void FillPattern(ULONG plane, BYTE* destination, SIZE_T bytes) const;
    BYTE* FrameAt(ULONG plane, ULONG frame) const { return planes_[plane] + SIZE_T{frame} * frameSizes_[plane]; }
    SIZE_T Bytes(ULONG plane, ULONG frames) const { return SIZE_T{frames} * frameSizes_[plane]; }

    ULONG planeCount_ = 0;
    BYTE* planes_[kMaxPlanes] = {};
    PVOID rawPointers_[kMaxPlanes] = {};
    ULONG frameSizes_[kMaxPlanes];
    ULONG capacity_ = 0;
    ULONG allocatedSizes_[kMaxPlanes] = {};
    ULONG mirrorFrames_ = 0;
    RingAllocator* allocator_;
    ULONG granularity_;
    ULONG writeIndex_ = 0;
    ULONG readIndex_ = 0;
    BYTE silencePatterns_[kMaxPlanes][kPatternBytes] = {};
    ULONG commonPatternLength_ = 2;
};

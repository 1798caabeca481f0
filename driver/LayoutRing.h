// A multi-channel ring laid out like a stream layout: one plane per stream
// entry, in the entry's format and channel count, with a table of the runs of
// usable channels of every plane. The audio engine keeps two, every capture
// client of the audio hub one.
#pragma once

#include "MultiChannelRing.h"
#include "StreamLayout.h"

class LayoutRing : public MultiChannelRing {
public:
    LayoutRing(RingAllocator* allocator, ULONG granularity);
    ~LayoutRing();

    // Lays the ring out for entryCount entries (at most 32) with room for
    // `capacity` frames and builds the plane-run table. Returns 0,
    // E_INVALIDARG (too many entries, an entry too wide to address) or the
    // failure of the ring (E_FAIL, E_OUTOFMEMORY: the ring is then empty and
    // has no layout).
    LONG Configure(ULONG capacity, ULONG entryCount, const StreamEntry* entries, ULONG guardFrames);

    // Converts `channels` usable channels of a source layout, from
    // firstSourceChannel and sourceFrameOffset (one buffer per source entry,
    // null to skip that entry's channels), into the ring's usable channels
    // from firstRingChannel at the write index, stored or accumulated, then
    // advances the write index by frames. Free space is not checked first:
    // when the final advance is refused the frames are in the planes but the
    // write index stays. Returns the status of the last run moved (0 when
    // none).
    LONG WriteFrames(ULONG frames, bool accumulate, ULONG firstRingChannel, const StreamLayout& sourceLayout,
                     const BYTE* const* sourceBuffers, ULONG firstSourceChannel, ULONG channels,
                     ULONG sourceFrameOffset);

    // Converts one run of source channels into a plane run at the write index
    // (wrapping at the ring's end), without moving the index. E_INVALIDARG
    // for a null source, runs of different channel counts or outside their
    // frames, a run that does not match its plane, or more frames than the
    // ring holds.
    LONG TransferIntoRing(ULONG frames, bool accumulate, const ChannelRun& sourceRun, const BYTE* sourceBuffer,
                          ULONG sourceFrameOffset, const PlaneRun& destination);

    // Mixes `channels` usable source channels into every usable channel of
    // the ring through gain rows (rows[k] serves the k-th source channel, a
    // null row contributes nothing) and advances the write index by frames.
    // Returns the new write index or E_INVALIDARG.
    LONG MixFrames(ULONG frames, ULONG sourceFrameOffset, const StreamLayout& sourceLayout,
                   const BYTE* const* sourceBuffers, ULONG firstSourceChannel, ULONG channels,
                   const LONGLONG* const* rows);

    // Mixes one source run into every plane run at the write index, with the
    // rows from rowOffset, without moving the index. Returns 0, 1 for a null
    // source buffer, or E_INVALIDARG for more frames than the ring holds.
    LONG MixIntoRing(ULONG frames, ULONG sourceFrameOffset, const ChannelRun& sourceRun, const BYTE* sourceBuffer,
                     ULONG rowOffset, const LONGLONG* const* rows);

    // Frees the plane-run table and empties the ring.
    void Release();

    const StreamLayout& Layout() const { return layout_; }
    const PlaneRun* PlaneRuns() const { return planeRuns_; }
    ULONG PlaneRunCount() const { return planeRunCount_; }
    // Bytes per frame of an entry; 0 past the layout.
    ULONG EntryFrameSize(ULONG entry) const { return entry < layout_.count ? entries_[entry].FrameSize() : 0; }
    ULONG UsableChannelCount() const { return layout_.UsableCount(); }
    bool IsChannelUsable(ULONG channel) const { return layout_.IsUsable(channel); }

private:
    void FreePlaneRuns();

    StreamEntry entries_[kMaxPlanes] = {};
    StreamLayout layout_;
    PlaneRun* planeRuns_ = nullptr;
    ULONG planeRunCount_ = 0;
};

// Mixes every channel of a source run into every channel of a destination
// plane run: source channel i through row rows[rowIndex + i], into destination
// channel j with gain row[columnIndex + j], over `frames` frames. UNITY_GAIN
// takes the copy kernel, other gains the gain kernel (accumulate selects the
// accumulating forms, which mixing uses). Both bases point at frame 0 of
// their side. Returns 0.
LONG MixRun(ULONG frames, bool accumulate, const LONGLONG* const* rows, const ChannelRun& sourceRun,
            const BYTE* sourceBase, ULONG rowIndex, const PlaneRun& destinationRun, BYTE* destinationBase,
            ULONG columnIndex);

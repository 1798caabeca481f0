// Stream layouts: the list of stream entries whose channels, numbered across
// the entries in order, make up one side of the audio path; and the channel
// runs derived from them.
#pragma once

#include "SampleFormat.h"

// One stream of a layout: a buffer of interleaved frames of `channels`
// samples. Channels whose bit is set in excludedMask carry nothing and are
// skipped; bits at or above `channels` are ignored (so a 32-channel entry with
// a zero mask has all 32 channels usable).
struct StreamEntry {
    ULONG formatCode;
    ULONG channels;      // the frame width of the entry's buffer, in samples (at most 32)
    ULONG excludedCount; // the number of excluded channels
    ULONG excludedMask;

    ULONG FrameSize() const { return SampleBytes(formatCode) * channels; }
    bool IsUsable(ULONG channel) const;
};

static_assert(sizeof(StreamEntry) == 16);

// A run of a ring's plane: the channel run and the plane it lies in.
struct PlaneRun : ChannelRun {
    ULONG planeIndex;
};

struct StreamLayout {
    ULONG count;
    const StreamEntry* entries;

    // The entry holding a layout channel and the channel's index in it. A
    // channel at or past the total width gives entryIndex = count.
    void Locate(ULONG channel, ULONG* entryIndex, ULONG* channelInEntry) const;

    // The run of entry entryIndex that starts at the first usable channel at
    // or after `channel` (every channel counts as usable unless skipExcluded),
    // and its length up to the next excluded channel or the entry's end.
    // False when the entry has no usable channel left.
    bool NextRun(ULONG entryIndex, ULONG channel, bool skipExcluded, ULONG* runStart, ULONG* runLength) const;

    // The layout channel of the first usable channel; E_FAIL when none.
    LONG FirstUsableChannel(ULONG* channel) const;

    // Whether a layout channel exists and is not excluded.
    bool IsUsable(ULONG channel) const;

    ULONG TotalWidth() const;
    ULONG ExcludedTotal() const;
    ULONG UsableCount() const;
    ULONG RunCount() const;

    // Same count and the same four fields in every entry.
    bool Equals(const StreamLayout& other) const;
};

// Where a walk over a layout's runs stands: an entry and a channel in it.
struct LayoutCursor {
    ULONG entry;
    ULONG channel;
};

// Moves both cursors to the start of their next run (going on to the next
// entry at channel 0 when an entry has no run left) and gives the length of
// the shorter of the two runs. False when either layout is exhausted.
bool NextRunPair(const StreamLayout& source, LayoutCursor& sourceCursor, const StreamLayout& destination,
                 LayoutCursor& destinationCursor, bool skipExcluded, ULONG* length);

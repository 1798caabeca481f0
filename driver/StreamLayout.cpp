/*
 * Answers questions about a stream layout by treating its entries as one sequence of channels: a
 * layout channel is found by subtracting each entry's width in turn, and a run is a stretch of
 * adjacent usable channels inside one entry. NextRun is the basic step. RunCount repeats it within
 * each entry, and NextRunPair moves two cursors across entries so a caller can pair stretches of a
 * source layout with stretches of a destination layout. The totals are sums over the entries and
 * are worked out again on every call.
 */
#include "StreamLayout.h"

bool StreamEntry::IsUsable(ULONG channel) const
{
    if (channel >= channels)
        return false;
    // The mask has a bit for the first 32 channels only.
    return channel >= 32 || ((excludedMask >> channel) & 1u) == 0;
}

void StreamLayout::Locate(ULONG channel, ULONG* entryIndex, ULONG* channelInEntry) const
{
    ULONG index = 0;
    // With entries 4 and 8 wide, channel 6 passes the first entry (6 - 4 = 2) and stops in entry 1
    // at channel 2. Channel 12 runs past both entries, so it ends with index == count.
    for (; index < count; ++index) {
        if (channel < entries[index].channels)
            break;
        channel -= entries[index].channels;
    }
    *entryIndex = index;
    *channelInEntry = index < count ? channel : 0;
}

bool StreamLayout::NextRun(ULONG entryIndex, ULONG channel, bool skipExcluded, ULONG* runStart,
                           ULONG* runLength) const
{
    if (entryIndex >= count)
        return false;
    const StreamEntry& entry = entries[entryIndex];
    // When excluded channels are not skipped, the run is simply the rest of the entry.
    if (!skipExcluded) {
        if (channel >= entry.channels)
            return false;
        *runStart = channel;
        *runLength = entry.channels - channel;
        return true;
    }
    ULONG start = channel;
    // With 6 channels and mask 0b0110, starting at 0 gives the run (0, 1). Starting again at 1
    // skips channels 1 and 2 and gives (3, 3).
    while (start < entry.channels && !entry.IsUsable(start))
        ++start;
    if (start >= entry.channels)
        return false;
    ULONG end = start + 1;
    while (end < entry.channels && entry.IsUsable(end))
        ++end;
    *runStart = start;
    *runLength = end - start;
    return true;
}

LONG StreamLayout::FirstUsableChannel(ULONG* channel) const
{
    ULONG base = 0;
    for (ULONG i = 0; i < count; ++i) {
        const StreamEntry& entry = entries[i];
        // An entry whose channels are all excluded is passed over, but its width still counts
        // toward base.
        if (entry.excludedCount < entry.channels) {
            for (ULONG c = 0; c < entry.channels; ++c) {
                if (entry.IsUsable(c)) {
                    *channel = base + c;
                    return 0;
                }
            }
        }
        base += entry.channels;
    }
    return E_FAIL;
}

bool StreamLayout::IsUsable(ULONG channel) const
{
    ULONG entry;
    ULONG inEntry;
    Locate(channel, &entry, &inEntry);
    return entry < count && entries[entry].IsUsable(inEntry);
}

ULONG StreamLayout::TotalWidth() const
{
    ULONG total = 0;
    for (ULONG i = 0; i < count; ++i)
        total += entries[i].channels;
    return total;
}

ULONG StreamLayout::ExcludedTotal() const
{
    ULONG total = 0;
    for (ULONG i = 0; i < count; ++i)
        total += entries[i].excludedCount;
    return total;
}

ULONG StreamLayout::UsableCount() const
{
    ULONG total = 0;
    for (ULONG i = 0; i < count; ++i) {
        const StreamEntry& entry = entries[i];
        // The guard keeps an excludedCount above channels from wrapping the unsigned sum.
        if (entry.excludedCount < entry.channels)
            total += entry.channels - entry.excludedCount;
    }
    return total;
}

ULONG StreamLayout::RunCount() const
{
    ULONG runs = 0;
    for (ULONG i = 0; i < count; ++i) {
        ULONG channel = 0;
        ULONG start;
        ULONG length;
        while (NextRun(i, channel, true, &start, &length)) {
            ++runs;
            // Resuming just past each run keeps the same run from being counted twice.
            channel = start + length;
        }
    }
    return runs;
}

bool StreamLayout::Equals(const StreamLayout& other) const
{
    // Only the entries' field values are compared. Two layouts with separate entry arrays can
    // still be equal.
    if (count != other.count)
        return false;
    for (ULONG i = 0; i < count; ++i) {
        const StreamEntry& a = entries[i];
        const StreamEntry& b = other.entries[i];
        if (a.formatCode != b.formatCode || a.channels != b.channels || a.excludedCount != b.excludedCount ||
            a.excludedMask != b.excludedMask)
            return false;
    }
    return true;
}

namespace {

bool SeekRun(const StreamLayout& layout, LayoutCursor& cursor, bool skipExcluded, ULONG* length)
{
    while (cursor.entry < layout.count) {
        ULONG start;
        if (layout.NextRun(cursor.entry, cursor.channel, skipExcluded, &start, length)) {
            // The cursor is left at the start of the run, not past it. A caller that does not
            // advance it by the length it consumed gets the same run again.
            cursor.channel = start;
            return true;
        }
        ++cursor.entry;
        cursor.channel = 0;
    }
    return false;
}

} // namespace

bool NextRunPair(const StreamLayout& source, LayoutCursor& sourceCursor, const StreamLayout& destination,
                 LayoutCursor& destinationCursor, bool skipExcluded, ULONG* length)
{
    ULONG sourceLength;
    ULONG destinationLength;
    // The destination is searched only after a source run is found. When the source is exhausted,
    // the destination cursor stays where it was.
    if (!SeekRun(source, sourceCursor, skipExcluded, &sourceLength) ||
        !SeekRun(destination, destinationCursor, skipExcluded, &destinationLength))
        return false;
    *length = sourceLength < destinationLength ? sourceLength : destinationLength;
    return true;
}

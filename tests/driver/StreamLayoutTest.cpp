/*
 * Checks how StreamLayout splits a list of stream entries into runs of channels that are next to
 * each other, using one fixed four-entry layout and a few small layouts built inside the tests.
 * Each entry is built from a sample format, a width, an excluded count and an excluded-channel
 * mask. The tests cover single runs found with NextRun, totals, channel lookup, equality, and
 * cursor-driven run pairs between two layouts.
 */
#include "StreamLayout.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Channels 0-3: LE16 x4 with channel 2 excluded; 4-5: LE24 x2 all excluded;
// 6-8: LE32 x3; then a 40-channel entry (channels past 32 have no mask bit).
const StreamEntry kEntries[] = {
    {SAMPLE_LE16, 4, 1, 0b0100},
    {SAMPLE_LE24, 2, 2, 0b11},
    {SAMPLE_LE32, 3, 0, 0},
    {SAMPLE_LE32, 40, 1, 0x80000000u},
};
const StreamLayout kLayout{4, kEntries};

// Collects every run of one entry by restarting each search just past the previous run. NextRun
// must step over excluded channels itself, and the loop ends when it returns false.
std::vector<std::pair<ULONG, ULONG>> Runs(const StreamLayout& layout, ULONG entry, bool skipExcluded)
{
    std::vector<std::pair<ULONG, ULONG>> runs;
    ULONG channel = 0;
    ULONG start;
    ULONG length;
    while (layout.NextRun(entry, channel, skipExcluded, &start, &length)) {
        runs.emplace_back(start, length);
        channel = start + length;
    }
    return runs;
}

using RunList = std::vector<std::pair<ULONG, ULONG>>;

TEST(StreamLayout, RunsStopAtExcludedChannelsAndEntryEnds)
{
    EXPECT_EQ(Runs(kLayout, 0, true), (RunList{{0, 2}, {3, 1}}));
    EXPECT_EQ(Runs(kLayout, 1, true), RunList{});
    EXPECT_EQ(Runs(kLayout, 2, true), (RunList{{0, 3}}));
    // Mask bit 31 splits the 40-wide entry at channel 31. Channels 32 to 39 have no mask bit, so
    // they form one usable run of 8.
    EXPECT_EQ(Runs(kLayout, 3, true), (RunList{{0, 31}, {32, 8}}));
    EXPECT_EQ(Runs(kLayout, 0, false), (RunList{{0, 4}}));
    EXPECT_EQ(Runs(kLayout, 1, false), (RunList{{0, 2}}));
    ULONG start;
    ULONG length;
    // A search that starts on the excluded channel 2 moves forward to channel 3.
    ASSERT_TRUE(kLayout.NextRun(0, 2, true, &start, &length));
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(length, 1u);
    // Entry index 4 equals the entry count, so there is no run.
    EXPECT_FALSE(kLayout.NextRun(4, 0, false, &start, &length));
}

TEST(StreamLayout, CountsAndLookups)
{
    // Width is 4+2+3+40 = 49, excluded is 1+2+0+1 = 4, and 49-4 leaves 45 usable. The five runs
    // are 2 in entry 0, none in entry 1, 1 in entry 2 and 2 in entry 3.
    EXPECT_EQ(kLayout.TotalWidth(), 49u);
    EXPECT_EQ(kLayout.ExcludedTotal(), 4u);
    EXPECT_EQ(kLayout.UsableCount(), 45u);
    EXPECT_EQ(kLayout.RunCount(), 5u);

    // Any channel at or past 49 maps to entry 4, one past the last, at offset 0.
    const std::pair<ULONG, std::pair<ULONG, ULONG>> located[] = {
        {0, {0, 0}}, {3, {0, 3}}, {4, {1, 0}}, {6, {2, 0}}, {8, {2, 2}}, {48, {3, 39}}, {49, {4, 0}}, {1000, {4, 0}}};
    for (const auto& [channel, expected] : located) {
        ULONG entry;
        ULONG inEntry;
        kLayout.Locate(channel, &entry, &inEntry);
        EXPECT_EQ(std::make_pair(entry, inEntry), expected) << "channel " << channel;
    }
    EXPECT_TRUE(kLayout.IsUsable(3));
    EXPECT_FALSE(kLayout.IsUsable(2));
    EXPECT_FALSE(kLayout.IsUsable(5));
    EXPECT_FALSE(kLayout.IsUsable(40)); // mask bit 31 of the wide entry
    EXPECT_TRUE(kLayout.IsUsable(41));
    EXPECT_FALSE(kLayout.IsUsable(49));
}

TEST(StreamLayout, FirstUsableChannelSkipsExcludedEntries)
{
    const StreamEntry entries[] = {{SAMPLE_LE16, 2, 2, 0b11}, {SAMPLE_LE16, 3, 1, 0b001}};
    ULONG channel = 99;
    // Entry 0 is fully excluded and mask bit 0 of entry 1 excludes channel 2, so the first usable
    // channel is 3.
    EXPECT_EQ((StreamLayout{2, entries}.FirstUsableChannel(&channel)), 0);
    EXPECT_EQ(channel, 3u);
    EXPECT_EQ((StreamLayout{1, entries}.FirstUsableChannel(&channel)), E_FAIL);
    EXPECT_EQ((StreamLayout{0, entries}.FirstUsableChannel(&channel)), E_FAIL);
}

TEST(StreamLayout, EqualityComparesEveryField)
{
    StreamEntry copy[4];
    std::copy(std::begin(kEntries), std::end(kEntries), copy);
    EXPECT_TRUE(kLayout.Equals({4, copy}));
    EXPECT_FALSE(kLayout.Equals({3, copy}));
    copy[3].excludedMask = 0;
    EXPECT_FALSE(kLayout.Equals({4, copy}));
}

TEST(StreamLayout, RunPairsFollowTheShorterRunOnEitherSide)
{
    // Source: 3 + 2 channels; destination: 4 channels with channel 1 excluded.
    const StreamEntry source[] = {{SAMPLE_LE16, 3, 0, 0}, {SAMPLE_LE16, 2, 0, 0}};
    const StreamEntry destination[] = {{SAMPLE_LE32, 4, 1, 0b0010}, {SAMPLE_LE32, 2, 0, 0}};
    const StreamLayout sourceLayout{2, source};
    const StreamLayout destinationLayout{2, destination};
    LayoutCursor s{0, 0};
    LayoutCursor d{0, 0};
    std::vector<std::vector<ULONG>> pairs;
    ULONG length;
    // NextRunPair moves both cursors past excluded channels and entry ends before returning. The
    // pair pushed therefore reads the cursors after the call.
    while (NextRunPair(sourceLayout, s, destinationLayout, d, true, &length)) {
        pairs.push_back({s.entry, s.channel, d.entry, d.channel, length});
        s.channel += length;
        d.channel += length;
    }
    // Excluded destination channel 1 cuts the first pair to length 1. The last two source channels
    // of entry 0 then map to destination channels 2 and 3.
    const std::vector<std::vector<ULONG>> expected = {
        {0, 0, 0, 0, 1}, {0, 1, 0, 2, 2}, {1, 0, 1, 0, 2}};
    EXPECT_EQ(pairs, expected);
}

} // namespace

/*
 * Tests PurgableObjectCache, here keyed by int with buckets taken from the key by GetBits<8, 4>,
 * along with the handles that drawing objects give for use as such keys. Use plays the renderer's
 * part: Get returns an entry's slot, and a null slot is a miss to build into. EntryOf finds which
 * entry holds a live key. The cases cover which entry a new key evicts, purging by the use clock
 * including across its wrap, resets, invalidation, the hit counter's ceiling, and the references
 * left on evicted objects.
 */
#include "Utilities/Graphics/ColorRectList.h"
#include "Utilities/Graphics/ObjectCache.h"
#include "Utilities/Graphics/Polyline.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace {

// Records the key it was built for.
class Built : public HV::LRefCountedObject
{
public:
    explicit Built(int from) : from(from) {}
    int from;
};

using Cache = HV::PurgableObjectCache<Built, int, int, &HV::GetSelf<int>, 8, &HV::GetBits<8, 4, int>>;

// Keys spaced by 16 land in different buckets, as handles do.
int Key(int n)
{
    return n << 4;
}

// What a renderer does: take the slot, build into it on a miss.
Built* Use(Cache& cache, int key, bool reset = false)
{
    // The slot is a reference into the cache entry, so assigning to it stores the new object in
    // the cache.
    HV::RCPtr<Built>& slot = cache.Get(key, reset);
    if (slot == nullptr)
        slot = new Built(key);
    return slot.Get();
}

// Free entries can still carry an old key, so they are skipped; the result is -1 when no live
// entry has the key.
int EntryOf(Cache& cache, int key)
{
    for (int i = 0; i < cache.GetCapacity(); ++i) {
        if (cache.GetEntryAt(i).key == key && !cache.GetEntryAt(i).IsFree())
            return i;
    }
    return -1;
}

struct EvictionCase
{
    const char* name;
    // Runs after keys 1..16 filled a cache of 16 (entry i holds key i + 1).
    std::function<void(Cache&)> prepare;
    // The entry that key 17 takes.
    int expectedEntry;
};

class ObjectCacheEviction : public testing::TestWithParam<EvictionCase> {};

TEST_P(ObjectCacheEviction, ChoosesTheVictimByFreedomAgeHitsAndPosition)
{
    // Sixteen keys fill all 16 entries, so key 17 can only get in by evicting one.
    Cache cache(16);
    for (int n = 1; n <= 16; ++n)
        Use(cache, Key(n));
    GetParam().prepare(cache);

    Use(cache, Key(17));

    EXPECT_EQ(EntryOf(cache, Key(17)), GetParam().expectedEntry);
    // The evicting key starts its own hit count at 1.
    EXPECT_EQ(cache.GetEntryAt(GetParam().expectedEntry).hits, 1u);
}

// With every entry holding an object, the least recently used one goes (entry 0). Using key 1
// again makes entry 1 the oldest. An invalidated entry is taken before any that holds an object.
// Among equal last use, fewer hits go first, and a full tie takes the lower index.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectCacheEviction,
    testing::Values(
        EvictionCase{"OldestGoes", [](Cache&) {}, 0},
        EvictionCase{"ReusedFirstKeySurvives", [](Cache& c) { Use(c, Key(1)); }, 1},
        EvictionCase{"InvalidatedEntryGoesBeforeOlderOnes", [](Cache& c) { EXPECT_EQ(c.Invalidate(Key(9)), 0); },
                     8},
        EvictionCase{"EqualAgeFewerHitsGoes",
                     [](Cache& c) {
                         for (int i : {3, 5}) {
                             // Setting lastUse to 0 makes entries 3 and 5 the victim candidates,
                             // so hits alone decide between them.
                             c.GetEntryAt(i).lastUse = 0;
                             c.GetEntryAt(i).hits = i == 3 ? 7 : 2;
                         }
                     },
                     5},
        EvictionCase{"FullTieTakesTheEarlierEntry",
                     [](Cache& c) {
                         for (int i : {3, 5}) {
                             c.GetEntryAt(i).lastUse = 0;
                             c.GetEntryAt(i).hits = 2;
                         }
                     },
                     3}),
    [](const testing::TestParamInfo<EvictionCase>& info) { return info.param.name; });

TEST(ObjectCache, PurgedEntryIsReusedBeforeAnyThatHoldsAnObject)
{
    Cache cache(16);
    for (int n = 1; n <= 16; ++n)
        Use(cache, Key(n));
    // mark is the clock after the first pass; the second pass renews every key except 3 and 11.
    const std::uint32_t mark = cache.GetUseClock();
    for (int n = 1; n <= 16; ++n) {
        if (n != 3 && n != 11)
            Use(cache, Key(n));
    }
    // Only keys 3 and 11 were last used before mark + 1, so exactly two entries are emptied.
    EXPECT_EQ(cache.PurgeOlderThan(mark + 1), 2);

    Use(cache, Key(30));
    Use(cache, Key(31));
    // The purged entries, 2 and 10, take the next two keys ahead of any entry that still holds an
    // object.
    EXPECT_EQ(EntryOf(cache, Key(30)), 2);
    EXPECT_EQ(EntryOf(cache, Key(31)), 10);
}

TEST(ObjectCache, ResetEmptiesAHitAndRestartsItsHits)
{
    Cache cache(4);
    Built* first = Use(cache, Key(1));
    Use(cache, Key(1));
    EXPECT_EQ(cache.GetEntryAt(0).hits, 2u);

    // A reset on a hit hands back an emptied slot and restarts its hits at 1, so the next Use
    // builds a new object.
    EXPECT_EQ(cache.Get(Key(1), true), nullptr);
    EXPECT_EQ(cache.GetEntryAt(0).hits, 1u);
    EXPECT_NE(Use(cache, Key(1)), first);

    // On a miss the flag changes nothing.
    EXPECT_EQ(cache.Get(Key(2), true), nullptr);
    EXPECT_EQ(cache.GetEntryAt(1).hits, 1u);
}

TEST(ObjectCache, HitReturnsTheStoredObjectAndInvalidateKeepsTheKey)
{
    Cache cache(2);
    Built* built = Use(cache, Key(1));
    Use(cache, Key(2));
    EXPECT_EQ(Use(cache, Key(1)), built);

    // Invalidate answers 1 for a key the cache lacks and 0 when it emptied an entry.
    EXPECT_EQ(cache.Invalidate(Key(7)), 1);
    EXPECT_EQ(cache.Invalidate(Key(1)), 0);
    // The emptied entry is found again without evicting key 2.
    EXPECT_EQ(cache.Get(Key(1), false), nullptr);
    EXPECT_EQ(EntryOf(cache, Key(2)), 1);
}

TEST(ObjectCache, EntryUsedExactlyAtTheMarkSurvivesAPurge)
{
    Cache cache(4);
    Use(cache, Key(1));
    Use(cache, Key(2));
    const std::uint32_t mark = cache.GetUseClock();  // key 2's last use

    EXPECT_EQ(cache.PurgeOlderThan(mark), 3);  // key 1 and the two unclaimed entries
    // Entry 0 held key 1, which was last used before the mark.
    EXPECT_TRUE(cache.GetEntryAt(0).IsFree());
    EXPECT_FALSE(cache.GetEntryAt(1).IsFree());
}

TEST(ObjectCache, PurgeComparesAcrossTheClockWrap)
{
    Cache cache(2);
    // Starting near the clock's maximum makes the two uses fall on either side of the wrap.
    cache.SetUseClock(0xFFFFFFF0u);
    Use(cache, Key(1));  // last use 0xFFFFFFF1
    cache.SetUseClock(0xFFFFFFFFu);
    Use(cache, Key(2));  // last use 0 after the wrap

    // Compared across the wrap, 0xFFFFFFF1 lies before 0xFFFFFFF8 and 0 lies after it, so only key
    // 1 is purged.
    EXPECT_EQ(cache.PurgeOlderThan(0xFFFFFFF8u), 1);
    EXPECT_TRUE(cache.GetEntryAt(0).IsFree());
    EXPECT_FALSE(cache.GetEntryAt(1).IsFree());
}

TEST(ObjectCache, HitsStopAtTheirMaximum)
{
    Cache cache(1);
    Use(cache, Key(1));
    // Two more hits from 0xFFFFFFFE would pass the maximum; the count stops at 0xFFFFFFFF instead
    // of wrapping round.
    cache.GetEntryAt(0).hits = 0xFFFFFFFEu;
    Use(cache, Key(1));
    Use(cache, Key(1));
    EXPECT_EQ(cache.GetEntryAt(0).hits, 0xFFFFFFFFu);
}

TEST(ObjectCache, DroppedObjectDiesWithItsLastHolder)
{
    Cache cache(1);
    // kept adds its own reference, so once eviction drops the cache's reference, exactly one
    // remains.
    HV::ConstRCPtr<Built> kept = Use(cache, Key(1));
    Use(cache, Key(2));  // evicts key 1
    EXPECT_EQ(kept->GetReferenceCount(), 1);
}

TEST(DrawingObjectHandles, AreNeverReusedAndSpreadOverTheBuckets)
{
    std::set<HV::ObjectHandle> seen;
    std::set<std::uint32_t> buckets;
    for (int n = 0; n < 256; ++n) {
        // Each object dies before the next is made, often at the same address.
        auto polyline = std::make_unique<HV::PolylineT<float>>();
        // Each new object gets a new handle, even when it reuses the memory of the one before.
        const HV::ObjectHandle handle = HV::PolylineT<float>::GetHandle(*polyline);
        EXPECT_TRUE(seen.insert(handle).second);
        buckets.insert(HV::GetBits<8, 4, HV::ObjectHandle>(handle));
    }
    // With the same bits the cache uses, the 256 handles fall into 256 different buckets.
    EXPECT_EQ(buckets.size(), 256u);

    HV::ColorRectListT<float> list;
    list.SetChanged(false);
    // A copy gets its own handle and starts out marked as changed, even though its source was
    // marked unchanged.
    const HV::ColorRectListT<float> copy = list;
    EXPECT_NE(HV::ColorRectListT<float>::GetHandle(copy), HV::ColorRectListT<float>::GetHandle(list));
    EXPECT_TRUE(copy.IsChanged());
}

} // namespace

/*
 * Tests the bucketed hash list and the reference-counting map built on it, with buckets chosen by
 * bit-extraction functions. Each list type names a value, a key, a function that reads the key
 * from a value, and a bucket function. The tests put several keys into one bucket, so lookups must
 * compare whole keys. Add returns true for a new key and false when it replaces a value in place.
 * Find hands back a pointer to the stored value, or the fallback pointer it was given.
 */
#include "Utilities/Storage/HashedList.h"
#include "Utilities/Storage/RCPtrMap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace HV::Test {

// A cache entry keyed by an ID, as the renderers' caches keep them.
struct Entry
{
    int id;
    int payload;
};
// Reads the key from a stored pointer; EntryList is given this as its key function.
inline int GetEntryID(Entry* const& entry)
{
    return entry->id;
}

struct Glyph
{
    LONG uniqueID;
    int advance;
};
inline LONG GetUniqueID(const Glyph& glyph)
{
    return glyph.uniqueID;
}

// Empty reference-counted classes that serve only as the key and value types of the map test.
class Font : public virtual LRefCountedObject
{
};
class FontFileInfo : public virtual LRefCountedObject
{
};

} // namespace HV::Test

namespace {

using HV::Test::Entry;
using HV::Test::Glyph;
using EntryList = HV::HashedList<Entry*, int, &HV::Test::GetEntryID, 8, &HV::GetBits<8, 4, int>>;
using GlyphList = HV::HashedList<Glyph, LONG, &HV::Test::GetUniqueID, 8, &HV::GetBits<8, 0, LONG>>;

// GetBits<8, S> takes the 8 bits starting at bit S: 0xABC gives 0xAB from bit 4 and 0xBC from bit
// 0, and -1 gives 0xFF from either.
TEST(HashedListTest, BucketFunctions)
{
    struct Case
    {
        int key;
        std::uint32_t bits4;
        std::uint32_t bits0;
    };
    for (const Case& c : {Case{0x10, 1, 0x10}, Case{0x1010, 1, 0x10}, Case{0xABC, 0xAB, 0xBC}, Case{-1, 0xFF, 0xFF},
                          Case{0x1000, 0, 0}}) {
        EXPECT_EQ((HV::GetBits<8, 4, int>(c.key)), c.bits4) << c.key;
        EXPECT_EQ((HV::GetBits<8, 0, int>(c.key)), c.bits0) << c.key;
    }
    // 0x12345678 gives 0x67, the 8 bits from bit 4, the same bits GetBits<8, 4> takes.
    EXPECT_EQ(HV::GetHandleBits(0x12345678), 0x67u);
}

TEST(HashedListTest, AddFindRemoveWithKeysInOneBucket)
{
    // 0x10 and 0x1010 both give bucket bits 1 from bit 4 (0x1010 >> 4 is 0x101, whose low 8 bits
    // are 1), so a and b share a bucket and c repeats b's key.
    Entry a{0x10, 1}, b{0x1010, 2}, c{0x1010, 3};
    EntryList list;
    EXPECT_TRUE(list.Add(&a));
    EXPECT_TRUE(list.Add(&b));
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(*list.Find(0x10, nullptr), &a);
    EXPECT_EQ(*list.Find(0x1010, nullptr), &b);
    Entry* fallback = nullptr;
    // With no match, Find returns the fallback pointer it was passed, here the address of a local;
    // with nullptr passed it returns nullptr.
    EXPECT_EQ(list.Find(0x20, &fallback), &fallback);

    // The same key again replaces the value in place.
    EXPECT_FALSE(list.Add(&c));
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(*list.Find(0x1010, nullptr), &c);

    // Removing an absent key returns false and leaves the count alone.
    EXPECT_FALSE(list.Remove(0x20));
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_TRUE(list.Remove(0x10));
    // Removing one of two keys in a bucket keeps the other findable.
    EXPECT_EQ(list.Find(0x10, nullptr), nullptr);
    EXPECT_EQ(*list.Find(0x1010, nullptr), &c);
    EXPECT_TRUE(list.Remove(0x1010));
    EXPECT_FALSE(list.Remove(0x1010));
    EXPECT_EQ(list.GetCount(), 0u);
}

// GlyphList stores Glyph values themselves, and GetBits<8, 0> spreads ids 0 to 999 over 256
// buckets, about four per bucket.
TEST(HashedListTest, ValuesAreCopiesAndClearEmptiesEveryBucket)
{
    GlyphList glyphs;
    for (LONG id = 0; id < 1000; ++id)
        EXPECT_TRUE(glyphs.Add(Glyph{id, static_cast<int>(id) * 2}));
    EXPECT_EQ(glyphs.GetCount(), 1000u);
    // Id 777 was added with advance 777 * 2 = 1554.
    EXPECT_EQ(glyphs.Find(777, nullptr)->advance, 1554);
    EXPECT_FALSE(glyphs.Add(Glyph{777, 5}));
    EXPECT_EQ(glyphs.Find(777, nullptr)->advance, 5);
    glyphs.Clear();
    EXPECT_EQ(glyphs.GetCount(), 0u);
    // 0 and 256 share bucket 0 and 255 uses the last bucket, so these probe both ends of the
    // bucket range after Clear.
    for (LONG id : {0, 255, 256, 777})
        EXPECT_EQ(glyphs.Find(id, nullptr), nullptr);
    // Adding after Clear must report a new key again.
    EXPECT_TRUE(glyphs.Add(Glyph{1, 1}));
}

TEST(HashedListTest, MapFromObjectToObject)
{
    using FontMap = HV::RCPtrMap<HV::Test::Font, HV::Test::FontFileInfo, 8>;
    HV::ConstRCPtr<HV::Test::Font> font1(new HV::Test::Font), font2(new HV::Test::Font);
    HV::RCPtr<HV::Test::FontFileInfo> file1(new HV::Test::FontFileInfo), file2(new HV::Test::FontFileInfo);
    FontMap map;
    EXPECT_EQ(map.Get(font1), nullptr);
    EXPECT_EQ(map.FindPair(font1), nullptr);
    // Set returns true for a key not yet mapped and false when it replaces the value, here file1
    // by file2 for font2.
    EXPECT_TRUE(map.Set(font1, file1));
    EXPECT_TRUE(map.Set(font2, file1));
    EXPECT_FALSE(map.Set(font2, file2));
    EXPECT_EQ(map.GetCount(), 2u);
    EXPECT_EQ(map.Get(font1), file1);
    EXPECT_EQ(map.Get(font2), file2);
    EXPECT_EQ(map.FindPair(font2)->key, font2);
    // file1 is held by the local pointer and by font1's entry only, since font2's entry now holds
    // file2.
    EXPECT_EQ(file1->GetReferenceCount(), 2);

    EXPECT_TRUE(map.Remove(font1));
    EXPECT_FALSE(map.Remove(font1));
    EXPECT_EQ(map.Get(font1), nullptr);
    // Removing font1's entry released its reference to file1.
    EXPECT_EQ(file1->GetReferenceCount(), 1);
    map.Clear();
    // Clear releases the map's references to its keys, leaving only the local one.
    EXPECT_EQ(font2->GetReferenceCount(), 1);
}

// The map's key is a whole address: two objects whose addresses agree in
// their low 32 bits stay apart.
std::uintptr_t AddressKey(const std::uintptr_t& key)
{
    return key;
}

TEST(HashedListTest, AddressKeysKeepEveryBit)
{
    using AddressList = HV::HashedList<std::uintptr_t, std::uintptr_t, &AddressKey, 8, &HV::GetHandleBits>;
    const std::uintptr_t low = 0x12345670;
    // On 64-bit builds high is low with bit 32 set; on 32-bit builds it is low plus 0x1000. Either
    // way GetHandleBits gives both keys the same bucket, so only a comparison of the whole key
    // keeps them apart.
    const std::uintptr_t high = sizeof(void*) == 8 ? (std::uintptr_t(1) << (4 * sizeof(void*))) | low : low + 0x1000;
    AddressList list;
    EXPECT_TRUE(list.Add(low));
    EXPECT_TRUE(list.Add(high));
    EXPECT_EQ(list.GetCount(), 2u);
    // Removing high must leave low in place.
    EXPECT_TRUE(list.Remove(high));
    EXPECT_EQ(*list.Find(low, nullptr), low);
}

} // namespace

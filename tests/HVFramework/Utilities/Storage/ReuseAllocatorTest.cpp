/*
 * Tests ReuseAllocator, a pool that hands out fixed-size blocks for one type, reuses freed blocks
 * last-freed first, and passes any other size straight to the heap. Each block sits inside a Buf
 * record whose index numbers the blocks in allocation order. The free count and block count show
 * which path a call took.
 */
#include "Utilities/Storage/ReuseAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Payload
{
    double value;
    std::int32_t flags;
};

using Pool = HV::ReuseAllocator<Payload, 4>;

// Steps back from the object's address to the Buf around it and reads its index.
std::uint32_t IndexOf(void* object)
{
    return reinterpret_cast<Pool::Buf*>(static_cast<unsigned char*>(object) - offsetof(Pool::Buf, object))->index;
}

TEST(ReuseAllocatorTest, HandsOutNewBlocksThenReusesTheLastFreed)
{
    // The unlocked and the locked pool must behave the same.
    for (bool withLock : {false, true}) {
        Pool pool(withLock);
        void* a = pool.Allocate(sizeof(Payload));
        void* b = pool.Allocate(sizeof(Payload));
        EXPECT_EQ(IndexOf(a), 0u);
        EXPECT_EQ(IndexOf(b), 1u);
        // Blocks are 8-byte aligned, as Payload's double needs.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 8, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 8, 0u);

        pool.Free(b, sizeof(Payload));
        // The block freed last is the one handed out next, and no new block is made.
        EXPECT_EQ(pool.Allocate(sizeof(Payload)), b);
        EXPECT_EQ(pool.GetBlockCount(), 2u);

        pool.Free(a, sizeof(Payload));
        pool.Free(b, sizeof(Payload));
        EXPECT_EQ(pool.GetFreeCount(), 2u);
        // a was freed before b, so b comes back first.
        EXPECT_EQ(pool.Allocate(sizeof(Payload)), b);
        EXPECT_EQ(pool.Allocate(sizeof(Payload)), a);
        EXPECT_EQ(pool.GetBlockCount(), 2u);
        EXPECT_EQ(pool.GetFreeCount(), 0u);
        // Both blocks are still in use: the pool deletes them.
    }
}

TEST(ReuseAllocatorTest, OtherSizesGoToTheHeap)
{
    Pool pool;
    // A size other than sizeof(Payload) bypasses the pool, so no block is counted.
    void* larger = pool.Allocate(sizeof(Payload) + 8);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    // The sanitizer would report a read in front of this heap block.
    pool.Free(larger, sizeof(Payload) + 8);
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    // Freeing null is accepted.
    pool.Free(nullptr, sizeof(Payload));
}

TEST(ReuseAllocatorTest, GrowsPastSeveralSteps)
{
    HV::ReuseAllocator<Payload, 32> pool;
    std::vector<void*> blocks;
    for (int k = 0; k < 100; ++k) {
        blocks.push_back(pool.Allocate(sizeof(Payload)));
        // Writing each block checks that it is usable across the pool's growth steps.
        static_cast<Payload*>(blocks.back())->value = k;
    }
    for (void* block : blocks)
        pool.Free(block, sizeof(Payload));
    EXPECT_EQ(pool.GetFreeCount(), 100u);
    // The last block freed is the first reused.
    EXPECT_EQ(pool.Allocate(sizeof(Payload)), blocks.back());
}

// A class that takes its storage from its pool, as the notification payloads
// do; a derived class of another size goes to the heap.
struct Pooled
{
    // The virtual destructor makes delete through a Pooled pointer pass the dynamic type's size to
    // the sized operator delete, which is how LargerPooled is routed to the heap.
    virtual ~Pooled() = default;
    static void* operator new(std::size_t size) { return pool.Allocate(size); }
    static void operator delete(void* p, std::size_t size) { pool.Free(p, size); }
    static HV::ReuseAllocator<Pooled, 4> pool;
    std::int64_t value = 0;
};
HV::ReuseAllocator<Pooled, 4> Pooled::pool;

struct LargerPooled : Pooled
{
    char extra[40] = {};
};

TEST(ReuseAllocatorTest, ClassOperatorsRoundTrip)
{
    Pooled* first = new Pooled;
    delete first;
    Pooled* again = new Pooled;
    EXPECT_EQ(again, first);
    // LargerPooled's size differs, so it comes from the heap and the block count stays 1.
    Pooled* larger = new LargerPooled;
    EXPECT_EQ(Pooled::pool.GetBlockCount(), 1u);
    delete larger;
    delete again;
    // Only again returned to the pool; larger went back to the heap.
    EXPECT_EQ(Pooled::pool.GetFreeCount(), 1u);
}

} // namespace

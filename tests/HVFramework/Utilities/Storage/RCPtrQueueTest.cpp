/*
 * Tests RCPtrQueue, a ring of reference-counted slots that Enqueue fills and Dequeue empties in
 * first-in, first-out order. When every slot but one is filled, the next Enqueue grows the ring by
 * one slot, so a full ring has one slot more than it has entries. The tests check this growth from
 * each read position, including when entries wrap round the end. Dequeue hands over the queue's
 * reference, so counts drop back to the caller's, and Dequeue on an empty queue throws.
 */
#include "Utilities/Storage/LWrapper.h"
#include "Utilities/Storage/RCPtrQueue.h"
#include "Utilities/Storage/Variant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace HV::Test {

class Item : public virtual LRefCountedObject
{
public:
    explicit Item(int id) : id(id) {}
    int id;
};
HV_TYPE_NAME("class HV::Test::Item", Item);

} // namespace HV::Test

namespace {

using HV::RCPtr;
using HV::Test::Item;
using testing::MatchesRegex;

using Queue = HV::RCPtrQueue<Item, 256>;

// Each item is held once by the vector, so a count of 2 means the queue holds it too.
std::vector<RCPtr<Item>> MakeItems(int n)
{
    std::vector<RCPtr<Item>> items;
    for (int k = 0; k < n; ++k)
        items.push_back(new Item(k));
    return items;
}

// Dequeues everything and checks it comes out as items[first ..].
void ExpectDrainsInOrder(Queue& queue, const std::vector<RCPtr<Item>>& items, std::size_t first)
{
    // Checking the count first stops a wrong count before the loop runs Dequeue on an empty queue.
    const std::uint32_t count = queue.GetCount();
    ASSERT_EQ(count, items.size() - first);
    for (std::uint32_t k = 0; k < count; ++k)
        EXPECT_EQ(queue.Dequeue(), items[first + k]) << "entry " << k;
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(RCPtrQueueTest, FullRingGrowsByOneSlotAndKeepsOrder)
{
    HV::Mutex lock;
    Queue queue(&lock, 256);
    const auto items = MakeItems(300);
    for (int k = 0; k < 255; ++k)
        EXPECT_EQ(queue.Enqueue(items[k]), 0);
    EXPECT_EQ(queue.GetSlotCount(), 256u);
    // The 256th entry grows the ring by one slot.
    queue.Enqueue(items[255]);
    EXPECT_EQ(queue.GetSlotCount(), 257u);
    for (int k = 256; k < 300; ++k)
        queue.Enqueue(items[k]);
    // Each of the 44 later entries grows it by one more: 257 + 44 = 301.
    EXPECT_EQ(queue.GetSlotCount(), 301u);
    ExpectDrainsInOrder(queue, items, 0);
    // The drain released the queue's reference.
    EXPECT_EQ(items[0]->GetReferenceCount(), 1);
}

// Growth with the entries wrapped round the end of the ring, read index
// above write index, for every read position.
TEST(RCPtrQueueTest, GrowthWhenWrappedKeepsOrder)
{
    const auto items = MakeItems(12);
    for (std::size_t skipped = 1; skipped < 5; ++skipped) {
        // Five slots hold four entries, so seven entries force growth to eight slots.
        Queue queue(nullptr, 5);
        // Each enqueue-dequeue pair moves the read position on by one, so the seven entries wrap
        // round the end.
        for (std::size_t k = 0; k < skipped; ++k) {
            queue.Enqueue(items[k]);
            queue.Dequeue();
        }
        for (std::size_t k = skipped; k < skipped + 7; ++k)
            queue.Enqueue(items[k]);
        EXPECT_EQ(queue.GetSlotCount(), 8u);
        std::vector<RCPtr<Item>> expected(items.begin() + skipped, items.begin() + skipped + 7);
        ExpectDrainsInOrder(queue, expected, 0);
    }
}

TEST(RCPtrQueueTest, SmallRings)
{
    const auto items = MakeItems(4);
    struct Case
    {
        std::uint32_t slots;
        std::uint32_t slotsAfterFirst;
    };
    // Rings of 0, 1 or 2 slots all have 2 slots after the first entry, and keep their order as
    // they grow for three.
    for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{2, 2}}) {
        Queue queue(nullptr, c.slots);
        EXPECT_EQ(queue.GetCount(), 0u);
        queue.Enqueue(items[0]);
        EXPECT_EQ(queue.GetSlotCount(), c.slotsAfterFirst) << c.slots;
        queue.Enqueue(items[1]);
        queue.Enqueue(items[2]);
        std::vector<RCPtr<Item>> expected(items.begin(), items.begin() + 3);
        ExpectDrainsInOrder(queue, expected, 0);
    }
}

TEST(RCPtrQueueTest, CountsAndEmptyDequeue)
{
    const auto items = MakeItems(10);
    Queue queue(nullptr, 256);
    for (int k = 0; k < 10; ++k)
        queue.Enqueue(items[k]);
    for (int k = 0; k < 4; ++k)
        queue.Dequeue();
    EXPECT_EQ(queue.GetCount(), 6u);
    // The four dequeued items are back to the vector's reference; the rest are still held by the
    // queue.
    EXPECT_EQ(items[3]->GetReferenceCount(), 1);
    EXPECT_EQ(items[4]->GetReferenceCount(), 2);

    Queue empty(nullptr, 256);
    try {
        // Dequeue on an empty queue throws a runtime error naming the template instance and its
        // header, and leaves the count and slots as they were.
        empty.Dequeue();
        FAIL() << "no throw";
    } catch (const HV::Exception<std::runtime_error>& e) {
        EXPECT_THAT(e.what(), MatchesRegex("Runtime Error : HV::RCPtrQueue<class HV::Test::Item,256>::Dequeue : "
                                           "HVFramework/Utilities/Storage/RCPtrQueue.h : Line [0-9]+"));
    }
    EXPECT_EQ(empty.GetCount(), 0u);
    EXPECT_EQ(empty.GetSlotCount(), 256u);
}

TEST(RCPtrQueueTest, DestructionReleasesQueuedEntries)
{
    const auto items = MakeItems(3);
    {
        // Two slots grow to take three entries; leaving the scope must release all three.
        Queue queue(nullptr, 2);
        for (const auto& item : items)
            queue.Enqueue(item);
        EXPECT_EQ(items[2]->GetReferenceCount(), 2);
    }
    for (const auto& item : items)
        EXPECT_EQ(item->GetReferenceCount(), 1);
}

TEST(RCPtrQueueTest, CarriesWrappedValueBatches)
{
    using Batch = HV::LWrapper<HV::Variant, HV::LRefCountedObject>;
    HV::RCPtrQueue<Batch, 256> queue(nullptr, 256);
    HV::Variant value;
    value = 42;
    queue.Enqueue(RCPtr<Batch>(new Batch(value)));
    RCPtr<Batch> batch = queue.Dequeue();
    EXPECT_EQ(batch->GetType(), value.GetType());
    // Dequeue moved the queue's reference to batch, so batch alone holds the wrapper.
    EXPECT_EQ(batch->GetReferenceCount(), 1);
}

} // namespace

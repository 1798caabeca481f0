// Interlocked operations, the interlocked list and aligned blocks, at their
// Windows sizes and results.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// One row: a name for failure messages, the starting value, the call, the value it must return and
// the value it must leave behind.
struct InterlockedCase {
    const char* call;
    LONG initial;
    std::function<LONG(LONG volatile*)> run;
    LONG result;
    LONG after;
};

TEST(InterlockedTest, EachOperationReturnsWhatWindowsReturns)
{
    // Increment and Decrement return the new value, while Exchange, ExchangeAdd and
    // CompareExchange return the old one. INT32_MAX + 1 wraps to INT32_MIN. CompareExchange stores
    // 9 only when the value equals the comparand, so a comparand of 4 leaves 5 in place.
    const InterlockedCase cases[] = {
        {"Increment", 5, [](LONG volatile* v) { return InterlockedIncrement(v); }, 6, 6},
        {"Increment wraps", INT32_MAX, [](LONG volatile* v) { return InterlockedIncrement(v); }, INT32_MIN, INT32_MIN},
        {"Decrement", 1, [](LONG volatile* v) { return InterlockedDecrement(v); }, 0, 0},
        {"Exchange", 5, [](LONG volatile* v) { return InterlockedExchange(v, -3); }, 5, -3},
        {"ExchangeAdd", 5, [](LONG volatile* v) { return InterlockedExchangeAdd(v, 10); }, 5, 15},
        {"ExchangeAdd of 0 reads", 7, [](LONG volatile* v) { return InterlockedExchangeAdd(v, 0); }, 7, 7},
        {"CompareExchange equal", 5, [](LONG volatile* v) { return InterlockedCompareExchange(v, 9, 5); }, 5, 9},
        {"CompareExchange different", 5, [](LONG volatile* v) { return InterlockedCompareExchange(v, 9, 4); }, 5, 5},
    };
    for (const InterlockedCase& c : cases) {
        LONG volatile value = c.initial;
        EXPECT_EQ(c.run(&value), c.result) << c.call;
        EXPECT_EQ(value, c.after) << c.call;
    }
}

// entry is the first member, so a Node* and its SLIST_ENTRY* share an address; the
// reinterpret_casts below rely on that.
struct Node {
    SLIST_ENTRY entry;
    int value;
};

TEST(SListTest, IsALastInFirstOutStackAtTheWindowsSizes)
{
    // The header is 16 bytes on 64-bit builds and 8 bytes on 32-bit builds, in both size and
    // alignment.
    EXPECT_EQ(sizeof(SLIST_HEADER), sizeof(void*) == 8 ? 16u : 8u);
    EXPECT_EQ(alignof(SLIST_HEADER), sizeof(void*) == 8 ? 16u : 8u);
    EXPECT_EQ(MEMORY_ALLOCATION_ALIGNMENT, sizeof(void*) == 8 ? 16u : 8u);

    SLIST_HEADER head;
    InitializeSListHead(&head);
    EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);

    std::vector<Node*> nodes;
    for (int i = 1; i <= 4; ++i) {
        auto* node = static_cast<Node*>(_aligned_malloc(sizeof(Node), MEMORY_ALLOCATION_ALIGNMENT));
        node->value = i;
        // The first push returns null because the list is empty; each later push returns the entry
        // of the node pushed before it.
        EXPECT_EQ(InterlockedPushEntrySList(&head, &node->entry), nodes.empty() ? nullptr : &nodes.back()->entry)
            << "push returns the former first entry";
        nodes.push_back(node);
    }
    EXPECT_EQ(head.Depth, 4);
    // Nodes 1 to 4 were pushed, so pops return 4 and then 3. The flush hands back the rest as the
    // chain 2 → 1 and leaves the list empty with a depth of 0.
    EXPECT_EQ(reinterpret_cast<Node*>(InterlockedPopEntrySList(&head))->value, 4);
    EXPECT_EQ(reinterpret_cast<Node*>(InterlockedPopEntrySList(&head))->value, 3);

    std::vector<int> flushed;
    for (SLIST_ENTRY* entry = InterlockedFlushSList(&head); entry != nullptr; entry = entry->Next)
        flushed.push_back(reinterpret_cast<Node*>(entry)->value);
    EXPECT_EQ(flushed, (std::vector<int>{2, 1}));
    EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);
    EXPECT_EQ(head.Depth, 0);
    // The list never owns its nodes; all four are freed here, including the ones popped and
    // flushed.
    for (Node* node : nodes)
        _aligned_free(node);
}

TEST(AlignedMallocTest, AlignsToAnyPowerOfTwoAndRefusesOtherAlignments)
{
    // Every power of two is accepted, 1 included. The values 0, 3 and 24 are not powers of two, so
    // the allocation returns null and sets errno to EINVAL.
    for (std::size_t alignment : {1u, 8u, 16u, 64u, 4096u}) {
        void* block = _aligned_malloc(24, alignment);
        ASSERT_NE(block, nullptr) << alignment;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << alignment;
        _aligned_free(block);
    }
    for (std::size_t alignment : {0u, 3u, 24u}) {
        errno = 0;
        EXPECT_EQ(_aligned_malloc(24, alignment), nullptr) << alignment;
        EXPECT_EQ(errno, EINVAL) << alignment;
    }
}

} // namespace

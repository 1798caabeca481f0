// The framework's containers against the standard library's, each as a ratio
// measured in the same run:
// - hashed-list lookup (256 buckets, Add/Find by glyph ID) against
//   std::unordered_map, at 100 and 2000 entries;
// - the reuse pool's Allocate/Free of one payload against new/delete;
// - the queue, Enqueue then Dequeue of a batch under a Mutex, against
//   std::mutex + std::deque of smart pointers; and a burst past a full ring,
//   where the queue grows by one slot per entry, against the same deque.
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/HashedList.h"
#include "Utilities/Storage/RCPtrQueue.h"
#include "Utilities/Storage/ReuseAllocator.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Glyph
{
    LONG uniqueID;
    int advance;
};
LONG GetUniqueID(const Glyph& glyph)
{
    return glyph.uniqueID;
}
using GlyphList = HV::HashedList<Glyph, LONG, &GetUniqueID, 8, &HV::GetBits<8, 0, LONG>>;

void BM_HashedListFind(benchmark::State& state)
{
    const LONG n = static_cast<LONG>(state.range(0));
    GlyphList list;
    for (LONG id = 0; id < n; ++id)
        list.Add(Glyph{id, static_cast<int>(id)});
    LONG id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.Find(id, nullptr));
        id = (id + 7) % n;
    }
}
BENCHMARK(BM_HashedListFind)->Arg(100)->Arg(2000);

void BM_UnorderedMapFind(benchmark::State& state)
{
    const LONG n = static_cast<LONG>(state.range(0));
    std::unordered_map<LONG, Glyph> map;
    for (LONG id = 0; id < n; ++id)
        map.emplace(id, Glyph{id, static_cast<int>(id)});
    LONG id = 0;
    for (auto _ : state) {
        auto it = map.find(id);
        benchmark::DoNotOptimize(it == map.end() ? nullptr : &it->second);
        id = (id + 7) % n;
    }
}
BENCHMARK(BM_UnorderedMapFind)->Arg(100)->Arg(2000);
VELMORA_BENCH_RATIO(BM_HashedListFind/100, BM_UnorderedMapFind/100);
VELMORA_BENCH_RATIO(BM_HashedListFind/2000, BM_UnorderedMapFind/2000);

void BM_HashedListAddRemove(benchmark::State& state)
{
    GlyphList list;
    for (LONG id = 0; id < 1000; ++id)
        list.Add(Glyph{id, 0});
    LONG id = 1000;
    for (auto _ : state) {
        list.Add(Glyph{id, 1});
        list.Remove(id - 1000);
        ++id;
    }
}
BENCHMARK(BM_HashedListAddRemove);

void BM_UnorderedMapAddRemove(benchmark::State& state)
{
    std::unordered_map<LONG, Glyph> map;
    for (LONG id = 0; id < 1000; ++id)
        map.emplace(id, Glyph{id, 0});
    LONG id = 1000;
    for (auto _ : state) {
        map.insert_or_assign(id, Glyph{id, 1});
        map.erase(id - 1000);
        ++id;
    }
}
BENCHMARK(BM_UnorderedMapAddRemove);
VELMORA_BENCH_RATIO(BM_HashedListAddRemove, BM_UnorderedMapAddRemove);

struct Payload
{
    std::int64_t value;
    std::int32_t modifiers;
    void* source;
};

void BM_ReusePoolAllocateFree(benchmark::State& state)
{
    HV::ReuseAllocator<Payload, 32> pool;
    void* blocks[8];
    for (auto _ : state) {
        for (void*& block : blocks)
            block = pool.Allocate(sizeof(Payload));
        benchmark::DoNotOptimize(blocks);
        for (void* block : blocks)
            pool.Free(block, sizeof(Payload));
    }
}
BENCHMARK(BM_ReusePoolAllocateFree);

void BM_NewDelete(benchmark::State& state)
{
    Payload* blocks[8];
    for (auto _ : state) {
        for (Payload*& block : blocks)
            block = new Payload;
        benchmark::DoNotOptimize(blocks);
        for (Payload* block : blocks)
            delete block;
    }
}
BENCHMARK(BM_NewDelete);
VELMORA_BENCH_RATIO(BM_ReusePoolAllocateFree, BM_NewDelete);

class Item : public virtual HV::LRefCountedObject
{
};

// Post a batch of 64 then take them all out, as a worker and the user
// interface thread do between two idle passes.
void BM_RCPtrQueueBatch(benchmark::State& state)
{
    HV::Mutex lock;
    HV::RCPtrQueue<Item, 256> queue(&lock, 256);
    const HV::RCPtr<Item> item(new Item);
    for (auto _ : state) {
        for (int k = 0; k < 64; ++k)
            queue.Enqueue(item);
        for (int k = 0; k < 64; ++k)
            benchmark::DoNotOptimize(queue.Dequeue());
    }
}
BENCHMARK(BM_RCPtrQueueBatch);

void BM_MutexDequeBatch(benchmark::State& state)
{
    std::mutex lock;
    std::deque<HV::RCPtr<Item>> queue;
    const HV::RCPtr<Item> item(new Item);
    for (auto _ : state) {
        for (int k = 0; k < 64; ++k) {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(item);
        }
        for (int k = 0; k < 64; ++k) {
            HV::RCPtr<Item> taken;
            {
                std::lock_guard<std::mutex> guard(lock);
                taken = std::move(queue.front());
                queue.pop_front();
            }
            benchmark::DoNotOptimize(taken);
        }
    }
}
BENCHMARK(BM_MutexDequeBatch);
VELMORA_BENCH_RATIO(BM_RCPtrQueueBatch, BM_MutexDequeBatch);

// A burst of 4096 posts into a new queue of 256 slots before anything is
// taken out: past the 255th entry the ring grows by one slot per post.
void BM_RCPtrQueueBurst(benchmark::State& state)
{
    HV::Mutex lock;
    const HV::RCPtr<Item> item(new Item);
    for (auto _ : state) {
        HV::RCPtrQueue<Item, 256> queue(&lock, 256);
        for (int k = 0; k < 4096; ++k)
            queue.Enqueue(item);
        while (queue.GetCount() > 0)
            benchmark::DoNotOptimize(queue.Dequeue());
    }
}
BENCHMARK(BM_RCPtrQueueBurst);

void BM_MutexDequeBurst(benchmark::State& state)
{
    std::mutex lock;
    const HV::RCPtr<Item> item(new Item);
    for (auto _ : state) {
        std::deque<HV::RCPtr<Item>> queue;
        for (int k = 0; k < 4096; ++k) {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(item);
        }
        while (true) {
            HV::RCPtr<Item> taken;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (queue.empty())
                    break;
                taken = std::move(queue.front());
                queue.pop_front();
            }
            benchmark::DoNotOptimize(taken);
        }
    }
}
BENCHMARK(BM_MutexDequeBurst);
VELMORA_BENCH_RATIO(BM_RCPtrQueueBurst, BM_MutexDequeBurst);

} // namespace

/*
 * Test-side queries and fault switches over the shared PoolTracker; each one holds the tracker
 * lock for its whole read or update. Counts and byte totals come from scanning the live blocks,
 * and the leak report lists those blocks by allocation number. The fault switches set what
 * ExAllocatePoolWithTag checks on later requests.
 */
#include "KernelTestControl.h"

#include "PoolTracker.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace velmora::kernel {

SIZE_T PoolLiveBlocks()
{
    auto& pool = Pool();
    std::lock_guard guard(pool.lock);
    return pool.blocks.size();
}

SIZE_T PoolLiveBlocks(ULONG tag)
{
    auto& pool = Pool();
    std::lock_guard guard(pool.lock);
    return static_cast<SIZE_T>(std::count_if(pool.blocks.begin(), pool.blocks.end(),
                                             [tag](const auto& entry) { return entry.second.tag == tag; }));
}

SIZE_T PoolLiveBytes(ULONG tag)
{
    auto& pool = Pool();
    std::lock_guard guard(pool.lock);
    SIZE_T bytes = 0;
    for (const auto& [block, record] : pool.blocks) {
        if (record.tag == tag)
            bytes += record.size;
    }
    return bytes;
}

ULONGLONG PoolAllocationCount()
{
    auto& pool = Pool();
    std::lock_guard guard(pool.lock);
    return pool.requests;
}

void PoolFailNthAllocation(ULONGLONG n)
{
    auto& pool = Pool();
    std::lock_guard guard(pool.lock);
    // Armed relative to the requests made so far: after 10 requests, n = 3 fails request 13. Zero
    // disarms it.
    pool.failAtRequest = n == 0 ? 0 : pool.requests + n;
}

void PoolFailTag(ULONG tag, bool fail)
{
    auto& pool = Pool();
    std::lock_guard guard(pool.lock);
    pool.failingTags[tag] = fail;
}

void PoolClearFaults()
{
    auto& pool = Pool();
    std::lock_guard guard(pool.lock);
    pool.failAtRequest = 0;
    pool.failingTags.clear();
}

// Reads the low byte first and shows each unprintable byte as '.'; for example, tag 0x00000041
// gives "A...".
std::string PoolTagText(ULONG tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return text;
}

std::string PoolLeakReport()
{
    std::vector<PoolBlock> live;
    {
        auto& pool = Pool();
        std::lock_guard guard(pool.lock);
        for (const auto& [block, record] : pool.blocks)
            live.push_back(record);
    }
    // Records are copied out first, so sorting and formatting run without the lock. The oldest
    // allocation comes first.
    std::sort(live.begin(), live.end(), [](const PoolBlock& a, const PoolBlock& b) { return a.number < b.number; });
    std::string report;
    for (const PoolBlock& block : live) {
        // snprintf cuts any longer line to 95 characters.
        char line[96];
        std::snprintf(line, sizeof line, "pool block '%s' of %zu bytes (allocation %llu)\n",
                      PoolTagText(block.tag).c_str(), static_cast<size_t>(block.size),
                      static_cast<unsigned long long>(block.number));
        report += line;
    }
    return report;
}

} // namespace velmora::kernel

/*
 * Emulates the kernel pool on top of posix_memalign and free, recording every live block in the
 * shared PoolTracker. An allocation checks IRQL, numbers the request, applies any armed failure,
 * then poisons the block and records it. A release looks the block up, checks IRQL and tag,
 * forgets any kernel objects inside it, then overwrites and frees it. Misuse ends in KeBugCheckEx
 * with a BAD_POOL_CALLER code.
 */
#include "kernel/Pool.h"

#include "KernelTestControl.h"
#include "KernelObjects.h"
#include "PoolTracker.h"
#include "kernel/BugCheck.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velmora::kernel {

PoolTracker& Pool()
{
    static PoolTracker* tracker = new PoolTracker;
    return *tracker;
}

} // namespace velmora::kernel

namespace {

using velmora::kernel::Pool;
using velmora::kernel::PoolBlock;

// BAD_POOL_CALLER first parameters.
constexpr ULONG_PTR kAllocateAtBadIrql = 0x08;
constexpr ULONG_PTR kFreeAtBadIrql = 0x09;
constexpr ULONG_PTR kFreeWithWrongTag = 0x0A;
constexpr ULONG_PTR kFreeBadAddress = 0x46;

// Small blocks get the pool's natural alignment (16 bytes on 64-bit, 8 on
// 32-bit), blocks of a page or more start on a page, as the kernel's do.
constexpr SIZE_T kSmallAlignment = 2 * sizeof(void*);

// Paged pool types have bit 0 set: PagedPool (1) is paged and NonPagedPool (0) is not.
bool IsPaged(POOL_TYPE type)
{
    return (type & 1u) != 0;
}

void Release(PVOID block, bool checkTag, ULONG tag)
{
    const KIRQL irql = KeGetCurrentIrql();
    if (block == nullptr)
        KeBugCheckEx(BAD_POOL_CALLER, kFreeBadAddress, 0, 0, 0);
    auto& pool = Pool();
    SIZE_T size = 0;
    {
        std::lock_guard guard(pool.lock);
        const auto it = pool.blocks.find(block);
        if (it == pool.blocks.end())
            KeBugCheckEx(BAD_POOL_CALLER, kFreeBadAddress, reinterpret_cast<ULONG_PTR>(block), 0, 0);
        const PoolBlock& record = it->second;
        // The limit comes from the type recorded at allocation: paged blocks may be freed up to
        // APC_LEVEL, nonpaged blocks up to DISPATCH_LEVEL.
        if (irql > (IsPaged(record.type) ? APC_LEVEL : DISPATCH_LEVEL))
            KeBugCheckEx(BAD_POOL_CALLER, kFreeAtBadIrql, irql, record.type, reinterpret_cast<ULONG_PTR>(block));
        if (checkTag && record.tag != tag)
            KeBugCheckEx(BAD_POOL_CALLER, kFreeWithWrongTag, reinterpret_cast<ULONG_PTR>(block), tag, record.tag);
        size = record.size;
        pool.blocks.erase(it);
    }
    // Runs after the pool lock is dropped and before the bytes are overwritten, so objects living
    // in the block are unregistered first.
    velmora::kernel::ForgetObjectsIn(block, size);
    // Overwritten so that a use after free reads garbage, also where no
    // address sanitizer watches.
    std::memset(block, velmora::kernel::kPoolFreedByte, size);
    std::free(block);
}

} // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag)
{
    const KIRQL irql = KeGetCurrentIrql();
    if (irql > (IsPaged(PoolType) ? APC_LEVEL : DISPATCH_LEVEL))
        KeBugCheckEx(BAD_POOL_CALLER, kAllocateAtBadIrql, irql, PoolType, NumberOfBytes);

    auto& pool = Pool();
    ULONGLONG number;
    {
        std::lock_guard guard(pool.lock);
        number = ++pool.requests;
        // A one-shot failure that disarms when it fires. The failed request has already been
        // counted, so request numbers stay continuous.
        if (pool.failAtRequest == number) {
            pool.failAtRequest = 0;
            return nullptr;
        }
        const auto failing = pool.failingTags.find(Tag);
        // A tag switched to fail keeps failing on every request until it is set false or cleared.
        if (failing != pool.failingTags.end() && failing->second)
            return nullptr;
    }

    // For example, a request of 4096 bytes or more is page-aligned, while one of 100 bytes is
    // aligned to 16 on 64-bit.
    const SIZE_T alignment = NumberOfBytes >= PAGE_SIZE ? PAGE_SIZE : kSmallAlignment;
    void* block = nullptr;
    // A zero-byte request still gets a one-byte block, so every allocation has its own address in
    // the block map.
    if (::posix_memalign(&block, alignment, std::max<SIZE_T>(NumberOfBytes, 1)) != 0)
        return nullptr;
    // Fresh pool reads as the poison pattern rather than zeros, which exposes callers that read
    // before they write.
    std::memset(block, velmora::kernel::kPoolPoisonByte, NumberOfBytes);

    std::lock_guard guard(pool.lock);
    pool.blocks.emplace(block, PoolBlock{Tag, NumberOfBytes, PoolType, number});
    return block;
}

void ExFreePoolWithTag(PVOID P, ULONG Tag)
{
    Release(P, true, Tag);
}

void ExFreePool(PVOID P)
{
    Release(P, false, 0);
}

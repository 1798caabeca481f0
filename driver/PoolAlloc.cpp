/*
 * Allocates zero-filled blocks from the given pool under DRIVER_POOL_TAG; PoolFree frees them with
 * the same tag.
 */
#include "PoolAlloc.h"

#include "PoolTags.h"

#include <cstring>

PVOID PoolAllocZeroed(SIZE_T bytes, POOL_TYPE poolType)
{
    PVOID block = ExAllocatePoolWithTag(poolType, bytes, DRIVER_POOL_TAG);
    if (block != nullptr)
        std::memset(block, 0, bytes);
    return block;
}

void PoolFree(PVOID block)
{
    if (block != nullptr)
        ExFreePoolWithTag(block, DRIVER_POOL_TAG);
}

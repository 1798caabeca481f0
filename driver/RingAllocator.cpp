/*
 * PoolAllocator hands back the block itself as its raw pointer, and Free uses only that raw
 * pointer, so a null raw frees nothing.
 */
#include "RingAllocator.h"

PoolAllocator::PoolAllocator(POOL_TYPE poolType, ULONG tag) : poolType_(poolType), tag_(tag) {}

PVOID PoolAllocator::Allocate(ULONG size, PVOID* raw)
{
    PVOID block = ExAllocatePoolWithTag(poolType_, size, tag_);
    *raw = block;
    return block;
}

void PoolAllocator::Free(PVOID block, PVOID raw)
{
    if (raw != nullptr)
        ExFreePoolWithTag(raw, tag_);
}

NonPagedAllocator::NonPagedAllocator(ULONG tag) : PoolAllocator(NonPagedPool, tag) {}

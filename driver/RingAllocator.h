// Where the planes of a sample ring come from. The ring hands back, with
// each block, the raw pointer Allocate gave for it.
#pragma once

#include <wdm.h>

class RingAllocator {
public:
    virtual ~RingAllocator() = default;
    // A block of `size` bytes (contents undefined) or null; *raw receives what
    // Free needs back.
    virtual PVOID Allocate(ULONG size, PVOID* raw) = 0;
    virtual void Free(PVOID block, PVOID raw) = 0;
};

// Blocks from the kernel pool of the given type, with the given tag.
class PoolAllocator : public RingAllocator {
public:
    PoolAllocator(POOL_TYPE poolType, ULONG tag);
    PVOID Allocate(ULONG size, PVOID* raw) override;
    void Free(PVOID block, PVOID raw) override;

private:
    POOL_TYPE poolType_;
    ULONG tag_;
};

// Blocks from non-paged pool, with the given tag.
class NonPagedAllocator : public PoolAllocator {
public:
    explicit NonPagedAllocator(ULONG tag);
};

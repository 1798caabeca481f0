// Kernel pool. Blocks are tagged and tracked; they are not zeroed (a driver
// that needs zeros must write them), and arrive filled with a poison pattern
// so that a missing fill shows. Blocks of a page or more are page-aligned.
#pragma once

#include "kernel/Irql.h"

constexpr ULONG PAGE_SIZE = 4096;

enum POOL_TYPE : ULONG {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolNx = 512,
};

// Returns a block of NumberOfBytes from the pool of PoolType, or null when
// the pool is exhausted. Non-paged pool may be allocated at DISPATCH_LEVEL or
// below, paged pool at APC_LEVEL or below; anything else is a bug check.
NTKERNELAPI PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);

// Frees a block allocated with the same tag. A null, unknown or already freed
// pointer, or a different tag, is a bug check (BAD_POOL_CALLER).
NTKERNELAPI void ExFreePoolWithTag(PVOID P, ULONG Tag);

// Frees a block whatever its tag.
NTKERNELAPI void ExFreePool(PVOID P);

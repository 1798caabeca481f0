// Zero-filled pool allocation with the driver's tag: every driver object and
// table comes from here (pool blocks arrive with stale contents otherwise).
#pragma once

#include <wdm.h>

// A zero-filled block of `bytes` from `poolType`, or null.
PVOID PoolAllocZeroed(SIZE_T bytes, POOL_TYPE poolType = NonPagedPool);

// Frees a block from PoolAllocZeroed; null is ignored.
void PoolFree(PVOID block);

// The record of every live pool block and the injected allocation failures,
// shared by the pool routines and the test control.
#pragma once

#include "kernel/Pool.h"

#include <mutex>
#include <unordered_map>

namespace velmora::kernel {

struct PoolBlock {
    ULONG tag;
    SIZE_T size;
    POOL_TYPE type;
    ULONGLONG number; // the allocation request that made it, counted from 1
};

struct PoolTracker {
    std::mutex lock;
    std::unordered_map<const void*, PoolBlock> blocks;
    ULONGLONG requests = 0;
    ULONGLONG failAtRequest = 0; // 0: none armed
    std::unordered_map<ULONG, bool> failingTags;
};

// The process's one tracker (intentionally never destroyed).
PoolTracker& Pool();

} // namespace velmora::kernel

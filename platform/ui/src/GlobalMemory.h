// Global memory blocks as the streams over them reach them.
#pragma once

#include "ui/Resources.h"

#include <cstddef>
#include <mutex>

namespace velmora::platform {

struct GlobalBlock {
    unsigned char* data = nullptr; // malloc'd, one byte at least
    std::size_t size = 0;
    unsigned locks = 0;
    // A fixed block's handle is its data address, so its memory never moves.
    bool fixed = false;
};

// The lock every block operation holds, and the block behind a handle while
// it is held (null for a handle that is no block).
std::unique_lock<std::mutex> LockGlobalBlocks();
GlobalBlock* FindGlobalBlockLocked(HGLOBAL handle);

} // namespace velmora::platform

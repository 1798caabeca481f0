// Test control of user-mode buffers as the kernel sees them: ranges a test
// makes inaccessible (as if unmapped in the caller's process), and the record
// of pages drivers hold locked. Not part of the kernel interface.
#pragma once

#include "KernelExport.h"
#include "WinTypes.h"

#include <cstddef>
#include <vector>

namespace velmora::kernel {

// Probing or passing a range that overlaps [address, address + length) fails
// as an access violation, until ClearInaccessibleRanges.
VELMORA_KERNEL_API void MarkInaccessible(const void* address, std::size_t length);
VELMORA_KERNEL_API void ClearInaccessibleRanges();

struct LockedRange {
    const void* address;
    ULONG length;
    int operation; // LOCK_OPERATION
};
// The ranges locked by MmProbeAndLockPages and not yet unlocked, oldest first.
VELMORA_KERNEL_API std::vector<LockedRange> LockedRanges();
// MDLs allocated and not yet freed.
VELMORA_KERNEL_API std::size_t LiveMdlCount();

} // namespace velmora::kernel

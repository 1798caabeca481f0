// Test control of the kernel emulation: what tests inspect and inject beyond
// what a driver can see. Not part of the kernel interface; drivers never
// include this header.
#pragma once

#include "KernelExport.h"
#include "WinTypes.h"

#include <cstddef>
#include <string>

struct DEVICE_OBJECT;

namespace velmora::kernel {

// The byte every new pool block is filled with, and the byte a freed block is
// overwritten with before it goes back to the allocator.
constexpr BYTE kPoolPoisonByte = 0xC5;
constexpr BYTE kPoolFreedByte = 0xDF;

// Blocks and bytes currently allocated, over all tags or for one tag.
VELMORA_KERNEL_API SIZE_T PoolLiveBlocks();
VELMORA_KERNEL_API SIZE_T PoolLiveBlocks(ULONG tag);
VELMORA_KERNEL_API SIZE_T PoolLiveBytes(ULONG tag);

// Allocation requests made so far in this process, failed ones included.
VELMORA_KERNEL_API ULONGLONG PoolAllocationCount();

// Makes the n-th allocation request from now fail (1: the next one); 0 cancels.
// Only one such request is armed at a time.
VELMORA_KERNEL_API void PoolFailNthAllocation(ULONGLONG n);

// Makes every allocation with this tag fail, or stops doing so.
VELMORA_KERNEL_API void PoolFailTag(ULONG tag, bool fail);

// Cancels every injected failure.
VELMORA_KERNEL_API void PoolClearFaults();

// One line per live block (tag, size, allocation number), empty when none.
VELMORA_KERNEL_API std::string PoolLeakReport();

// Makes ExIsProcessorFeaturePresent answer FALSE for a feature the processor
// has (or answer truly again), so that tests reach the routines chosen on
// processors without it.
VELMORA_KERNEL_API void HideProcessorFeature(ULONG feature, bool hidden);

// The four characters of a pool tag as they lie in memory, e.g. "Vlmr".
VELMORA_KERNEL_API std::string PoolTagText(ULONG tag);

// The performance counter: ticks per second (10 MHz unless set) and the
// count at the clock's zero, so that tests can start it above 2^32.
VELMORA_KERNEL_API void SetPerformanceCounter(ULONGLONG frequency, ULONGLONG offset);

// The NTDDI version RtlIsNtDdiVersionAvailable answers for (0x06020000 unless set).
VELMORA_KERNEL_API void SetOsVersion(ULONG ntddiVersion);

// A property the bus driver reports for the physical device object
// (IoGetDeviceProperty), e.g. DevicePropertyHardwareID as a multi-string.
VELMORA_KERNEL_API void SetDeviceProperty(DEVICE_OBJECT* device, ULONG property, const void* data, std::size_t size);

// Work items queued or running on the system work queues.
VELMORA_KERNEL_API std::size_t PendingWorkItems();

// References drivers hold to objects taken from handles (ObReferenceObjectByHandle).
VELMORA_KERNEL_API std::size_t ReferencedObjectCount();

// The timer resolution in effect (100 ns units), as ExSetTimerResolution reports it.
VELMORA_KERNEL_API ULONG CurrentTimerResolution();

} // namespace velmora::kernel

// The interlocked singly-linked list (a LIFO stack) at its Windows sizes:
// SLIST_HEADER is 16 bytes on 64-bit and 8 on 32-bit, SLIST_ENTRY 16 (aligned
// to 16) and 4. Entries must lie at MEMORY_ALLOCATION_ALIGNMENT, which
// _aligned_malloc gives.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

#include <cstdint>

// The alignment of every heap block: 16 on 64-bit Windows, 8 on 32-bit.
constexpr std::size_t MEMORY_ALLOCATION_ALIGNMENT = sizeof(void*) == 8 ? 16 : 8;

struct alignas(sizeof(void*) == 8 ? 16 : alignof(void*)) SLIST_ENTRY {
    SLIST_ENTRY* Next;
};
using PSLIST_ENTRY = SLIST_ENTRY*;

// The head of a list. This implementation guards each list with a short spin
// lock kept in the head itself (the interlocked list need not be lock-free to
// be correct), so lists never synchronise each other's users.
struct alignas(sizeof(void*) == 8 ? 16 : 8) SLIST_HEADER {
    SLIST_ENTRY* Next; // the first entry
    WORD Depth;        // the number of entries
    WORD Lock;
#if UINTPTR_MAX > 0xFFFFFFFFu
    DWORD Reserved;
#endif
};
using PSLIST_HEADER = SLIST_HEADER*;

static_assert(sizeof(SLIST_HEADER) == (sizeof(void*) == 8 ? 16 : 8));
static_assert(sizeof(SLIST_ENTRY) == (sizeof(void*) == 8 ? 16 : 4));

extern "C" {
// An empty list.
VELMORA_CORE_API void WINAPI InitializeSListHead(PSLIST_HEADER head);
// Pushes an entry; returns the entry that was first before (null when empty).
VELMORA_CORE_API PSLIST_ENTRY WINAPI InterlockedPushEntrySList(PSLIST_HEADER head, PSLIST_ENTRY entry);
// Pops the first entry (the one pushed last), or null when the list is empty.
VELMORA_CORE_API PSLIST_ENTRY WINAPI InterlockedPopEntrySList(PSLIST_HEADER head);
// Empties the list; returns its former first entry, the chain still linked.
VELMORA_CORE_API PSLIST_ENTRY WINAPI InterlockedFlushSList(PSLIST_HEADER head);
}

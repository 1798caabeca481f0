/*
 * Implements the Windows interlocked singly linked list calls as a LIFO stack, guarded by a spin
 * lock kept in the header's Lock word. Push puts the entry first and returns the former first
 * entry. Pop removes and returns the first entry, or null when the list is empty. Flush empties
 * the list and returns the old chain intact. Each call keeps Depth equal to the number of entries
 * held.
 */
#include "WinSList.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// The list's spin lock. Held for a few instructions only, and never across a
// platform wait, so under virtual time it is never contended.
class ListLock {
public:
    explicit ListLock(SLIST_HEADER* head) : word_(head->Lock)
    {
        // Test-and-test-and-set: after a failed exchange, the inner loop only reads, yielding,
        // until the word looks free.
        while (word_.exchange(1, std::memory_order_acquire) != 0) {
            while (word_.load(std::memory_order_relaxed) != 0)
                std::this_thread::yield();
        }
    }
    ~ListLock() { word_.store(0, std::memory_order_release); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    std::atomic_ref<WORD> word_;
};

} // namespace

extern "C" {

void WINAPI InitializeSListHead(PSLIST_HEADER head)
{
    // Zeroing leaves the lock free, the list empty and Depth at zero; a header must be in this
    // state before any other call.
    std::memset(head, 0, sizeof *head);
}

PSLIST_ENTRY WINAPI InterlockedPushEntrySList(PSLIST_HEADER head, PSLIST_ENTRY entry)
{
    ListLock lock(head);
    SLIST_ENTRY* const first = head->Next;
    entry->Next = first;
    head->Next = entry;
    ++head->Depth;
    return first;
}

PSLIST_ENTRY WINAPI InterlockedPopEntrySList(PSLIST_HEADER head)
{
    ListLock lock(head);
    SLIST_ENTRY* const first = head->Next;
    if (first != nullptr) {
        head->Next = first->Next;
        --head->Depth;
    }
    return first;
}

PSLIST_ENTRY WINAPI InterlockedFlushSList(PSLIST_HEADER head)
{
    ListLock lock(head);
    SLIST_ENTRY* const first = head->Next;
    head->Next = nullptr;
    head->Depth = 0;
    return first;
}

} // extern "C"

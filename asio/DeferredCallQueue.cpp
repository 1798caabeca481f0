/*
 * Runs posted calls on one worker thread; entries move between a free list and a pending list,
 * both interlocked singly linked lists. Start allocates the shared block, both list heads, up to
 * the capacity of entries, an auto-reset wake event and the worker. Post pops a free entry, fills
 * it, pushes it onto the pending list and signals the event. The worker drains the pending list,
 * runs each call and returns its entry to the free list. The queue and the worker each hold a
 * reference to the shared block, and the last Release frees the lists, the entries and the event.
 */
#include "DeferredCallQueue.h"

#include <new>
#include <utility>

namespace {

// How long Stop waits for the worker to end.
constexpr DWORD kWorkerJoinMs = 500;

// Interlocked list heads must be aligned to MEMORY_ALLOCATION_ALIGNMENT, so they come from
// _aligned_malloc and go back through _aligned_free in Release.
PSLIST_HEADER NewListHead()
{
    auto* head = static_cast<PSLIST_HEADER>(_aligned_malloc(sizeof(SLIST_HEADER), MEMORY_ALLOCATION_ALIGNMENT));
    if (head != nullptr)
        InitializeSListHead(head);
    return head;
}

} // namespace

struct DeferredCallQueue::Entry {
    SLIST_ENTRY link;  // first: an entry and its link share the address
    Function function;
    // Four slots match the four arguments of Function; Post fills only the first two and zeroes
    // the rest.
    ULONG_PTR arguments[4];
};

struct DeferredCallQueue::Shared {
    PSLIST_HEADER pending = nullptr;
    PSLIST_HEADER free = nullptr;
    HANDLE wake = nullptr;
    std::atomic<bool> stop{false};
    // The queue's reference; Start adds one for the worker.
    std::atomic<LONG> references{1};
};

DeferredCallQueue::DeferredCallQueue(ULONG capacity) : m_capacity(capacity) {}

DeferredCallQueue::~DeferredCallQueue()
{
    Stop();
}

bool DeferredCallQueue::Start()
{
    // A second Start only reports whether the first one got a worker. A failed Start has already
    // set m_shared back to null through Stop, so Start can be tried again.
    if (m_shared != nullptr)
        return m_worker != nullptr;
    m_shared = new (std::nothrow) Shared;
    if (m_shared == nullptr)
        return false;
    Shared& shared = *m_shared;
    shared.pending = NewListHead();
    // The free list is made only if the pending one was. When either is null, Stop releases
    // whatever was made.
    shared.free = shared.pending == nullptr ? nullptr : NewListHead();
    if (shared.free == nullptr) {
        Stop();
        return false;
    }
    // An entry whose block cannot be allocated is skipped. For example, with capacity 16 and two
    // failed allocations the free list holds 14 entries, and Post starts running calls inline
    // sooner.
    for (ULONG i = 0; i < m_capacity; ++i) {
        void* block = _aligned_malloc(sizeof(Entry), MEMORY_ALLOCATION_ALIGNMENT);
        if (block == nullptr)
            continue;
        auto* entry = new (block) Entry{};
        InterlockedPushEntrySList(shared.free, &entry->link);
    }
    // Auto-reset: one SetEvent wakes the worker once, however many posts came before it woke, and
    // the worker then drains the whole pending list.
    shared.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (shared.wake != nullptr) {
        shared.references.fetch_add(1);  // the worker's
        m_worker = CreateThread(nullptr, 0, &WorkerEntry, &shared, 0, nullptr);
        if (m_worker == nullptr)
            shared.references.fetch_sub(1);
    }
    if (m_worker == nullptr) {
        Stop();
        return false;
    }
    m_accepting.store(true);
    return true;
}

void DeferredCallQueue::Stop()
{
    if (m_shared == nullptr)
        return;
    // No new poster gets in; those already in finish with the lists first.
    m_accepting.store(false);
    // Spins with Sleep(0) until every poster that got past the accepting check has counted out.
    while (m_posters.load() != 0)
        Sleep(0);
    Shared* shared = std::exchange(m_shared, nullptr);
    if (m_worker != nullptr) {
        shared->stop.store(true);
        SetEvent(shared->wake);
        // After the timeout the handle is closed anyway. A worker still running keeps its
        // reference and frees the shared block itself when it ends.
        WaitForSingleObject(m_worker, kWorkerJoinMs);
        CloseHandle(std::exchange(m_worker, nullptr));
    }
    // Drops the queue's reference. Entries still pending are freed with their list and their calls
    // never run.
    Release(shared);
}

LONG DeferredCallQueue::Post(Function function, void* driver, ULONG_PTR value)
{
    // The poster counts in before it reads the flag. Stop clears the flag and then waits for the
    // count to reach zero, so m_shared stays valid until this poster counts out.
    m_posters.fetch_add(1);
    if (!m_accepting.load()) {
        m_posters.fetch_sub(1);
        return kNotRunning;
    }
    Shared& shared = *m_shared;
    auto* entry = reinterpret_cast<Entry*>(InterlockedPopEntrySList(shared.free));
    if (entry == nullptr) {
        m_posters.fetch_sub(1);
        // No free entry: the poster counts out first, since the call touches no list, and the call
        // runs on the caller's thread.
        return function(reinterpret_cast<ULONG_PTR>(driver), value, 0, 0);
    }
    entry->function = function;
    entry->arguments[0] = reinterpret_cast<ULONG_PTR>(driver);
    entry->arguments[1] = value;
    entry->arguments[2] = 0;
    entry->arguments[3] = 0;
    InterlockedPushEntrySList(shared.pending, &entry->link);
    SetEvent(shared.wake);
    m_posters.fetch_sub(1);
    return 0;
}

DWORD WINAPI DeferredCallQueue::WorkerEntry(LPVOID shared)
{
    auto* state = static_cast<Shared*>(shared);
    // Work returns when stopped or when the shared block is incomplete; in either case the worker
    // then drops its reference.
    Work(*state);
    Release(state);
    return 0;
}

void DeferredCallQueue::Work(Shared& shared)
{
    if (shared.pending == nullptr || shared.wake == nullptr || shared.stop.load())
        return;
    for (;;) {
        WaitForSingleObject(shared.wake, INFINITE);
        if (shared.stop.load())
            return;
        // Each wake drains the whole pending list, so posts merged into one signal are all served.
        while (auto* entry = reinterpret_cast<Entry*>(InterlockedPopEntrySList(shared.pending))) {
            if (entry->function != nullptr)
                entry->function(entry->arguments[0], entry->arguments[1], entry->arguments[2], entry->arguments[3]);
            // Cleared before the entry goes back, so a reused entry carries nothing of its
            // previous call.
            entry->function = nullptr;
            entry->arguments[0] = entry->arguments[1] = entry->arguments[2] = entry->arguments[3] = 0;
            InterlockedPushEntrySList(shared.free, &entry->link);
            // Stop is checked after every call, so the worker ends within one call of the flag and
            // leaves the rest pending.
            if (shared.stop.load())
                return;
        }
    }
}

void DeferredCallQueue::Release(Shared* shared)
{
    // Only the holder that brings the count from 1 to 0 frees anything.
    if (shared->references.fetch_sub(1) != 1)
        return;
    for (PSLIST_HEADER head : {shared->pending, shared->free}) {
        if (head == nullptr)
            continue;
        // Flushing detaches each list whole. Because the link is the entry's first member, freeing
        // the link frees the entry's whole block.
        for (PSLIST_ENTRY link = InterlockedFlushSList(head); link != nullptr;) {
            PSLIST_ENTRY next = link->Next;
            _aligned_free(link);
            link = next;
        }
        _aligned_free(head);
    }
    if (shared->wake != nullptr)
        CloseHandle(shared->wake);
    delete shared;
}

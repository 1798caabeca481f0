// Counts the process's heap calls for the benchmarks that report
// allocations. Include it in one source file of a benchmark executable only:
// it defines malloc, calloc and realloc of the process.
#pragma once

#include <atomic>
#include <cstddef>

// --- Counting allocator ------------------------------------------------------
// Every heap call of the process goes through malloc, calloc or realloc (the
// framework's buffers call them directly, operator new calls malloc), so the
// benchmark counts those. The sanitizers bring allocators of their own, and
// there the count is left out.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VELMORA_SANITIZED)
#define VELMORA_COUNTS_ALLOCATIONS 0
#else
#define VELMORA_COUNTS_ALLOCATIONS 1
#endif

inline std::atomic<long> g_allocations{0};

#if VELMORA_COUNTS_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
}
#endif

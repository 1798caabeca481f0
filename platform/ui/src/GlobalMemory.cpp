// Global memory blocks and the streams over them.
#include "GlobalMemory.h"

#include "UiControl.h"
#include "win32/Errors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace velmora::platform {

namespace {

using Block = GlobalBlock;

// Registry of live blocks. Every lookup and change of byHandle happens under lock.
// LockGlobalBlocks lets streams keep holding it across a lookup and their use of the returned
// block.
struct Blocks {
    std::mutex lock;
    // Both kinds of handle: a fixed block's data address, a movable block's
    // record.
    std::unordered_map<const void*, Block*> byHandle;

    // The caller must hold lock; an unknown or already freed handle gives null.
    Block* FindLocked(HGLOBAL handle)
    {
        const auto found = byHandle.find(handle);
        return found != byHandle.end() ? found->second : nullptr;
    }
};

Blocks& State()
{
    // Allocated once and never deleted, so the registry stays usable even while static objects are
    // being destroyed.
    static auto* blocks = new Blocks;
    return *blocks;
}

HGLOBAL HandleOf(Block* block)
{
    // A fixed block's handle is its data pointer, so GlobalLock on it returns the handle itself. A
    // movable block's handle is the record's address, which stays put when realloc moves the data.
    return block->fixed ? static_cast<HGLOBAL>(block->data) : static_cast<HGLOBAL>(block);
}

} // namespace

std::unique_lock<std::mutex> LockGlobalBlocks()
{
    return std::unique_lock(State().lock);
}

GlobalBlock* FindGlobalBlockLocked(HGLOBAL handle)
{
    return State().FindLocked(handle);
}

std::size_t LiveGlobalBlockCount()
{
    std::lock_guard guard(State().lock);
    return State().byHandle.size();
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes)
{
    // Only GMEM_MOVEABLE and GMEM_ZEROINIT are accepted; any other bit fails before anything is
    // allocated.
    if ((flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* block = new (std::nothrow) Block;
    // One byte at least, so that every block has an address of its own.
    void* data = block != nullptr ? std::malloc(std::max<SIZE_T>(bytes, 1)) : nullptr;
    // Covers both failures: the record's allocation failing, in which case malloc is never tried,
    // and malloc failing, in which case the record is deleted again.
    if (data == nullptr) {
        delete block;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Zeroes only the requested bytes; the one spare byte of a zero-size block is left as is.
    if ((flags & GMEM_ZEROINIT) != 0)
        std::memset(data, 0, bytes);
    block->data = static_cast<unsigned char*>(data);
    block->size = bytes;
    block->fixed = (flags & GMEM_MOVEABLE) == 0;
    std::lock_guard guard(State().lock);
    // The registry lock is taken only once the record is complete, so no other thread can find a
    // half-built block.
    State().byHandle.emplace(HandleOf(block), block);
    return HandleOf(block);
}

LPVOID WINAPI GlobalLock(HGLOBAL memory)
{
    std::lock_guard guard(State().lock);
    Block* block = State().FindLocked(memory);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Fixed blocks keep a lock count of zero, so GlobalUnlock on one reports ERROR_NOT_LOCKED.
    if (!block->fixed)
        ++block->locks;
    return block->data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory)
{
    std::lock_guard guard(State().lock);
    Block* block = State().FindLocked(memory);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // TRUE while locks remain. When the count reaches zero it returns FALSE with ERROR_SUCCESS, so
    // callers tell this apart from a failure through GetLastError.
    if (--block->locks > 0)
        return TRUE;
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory)
{
    std::lock_guard guard(State().lock);
    Block* block = State().FindLocked(memory);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->size;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory)
{
    Block* block = nullptr;
    {
        std::lock_guard guard(State().lock);
        block = State().FindLocked(memory);
        if (block == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            // Handing back the handle itself is how failure is signalled.
            return memory;
        }
        State().byHandle.erase(memory);
    }
    // Freed outside the lock; the record is already out of the map, so no other call can reach it.
    std::free(block->data);
    delete block;
    return nullptr;
}

} // extern "C"

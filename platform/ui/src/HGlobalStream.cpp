// IStream over a global memory block.
#include "GlobalMemory.h"

#include "ui/Streams.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

using velmora::platform::FindGlobalBlockLocked;
using velmora::platform::GlobalBlock;
using velmora::platform::LockGlobalBlocks;

// COM stream that keeps its own position while its bytes live in a registered global block. Every
// access looks the block up again under the registry lock. A block freed elsewhere therefore shows
// up as E_HANDLE instead of a stale pointer.
class HGlobalStream final : public IStream {
public:
    HGlobalStream(HGLOBAL memory, bool deleteOnRelease) : memory_(memory), deleteOnRelease_(deleteOnRelease) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream)) {
            AddRef();
            *object = static_cast<IStream*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    // Relaxed order is enough for increments; only the final decrement in Release needs ordering.
    ULONG STDMETHODCALLTYPE AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        // acq_rel makes every earlier use visible to the thread that sees the count reach zero and
        // deletes the object.
        const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            // Clones are built with false, so only the stream created with deleteOnRelease set
            // frees the block.
            if (deleteOnRelease_)
                GlobalFree(memory_);
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override
    {
        if (buffer == nullptr && size > 0)
            return STG_E_INVALIDPOINTER;
        ULONG done = 0;
        {
            auto guard = LockGlobalBlocks();
            GlobalBlock* block = FindGlobalBlockLocked(memory_);
            if (block == nullptr)
                return E_HANDLE;
            // A position at or past the end, which Seek allows, reads nothing. Example: size 10,
            // position 8, request 5 gives done 2, moves the position to 10 and returns S_FALSE.
            if (position_ < block->size) {
                done = static_cast<ULONG>(std::min<ULONGLONG>(size, block->size - position_));
                std::memcpy(buffer, block->data + position_, done);
                position_ += done;
            }
        }
        if (read != nullptr)
            *read = done;
        // S_OK only when the whole request was met, which includes a zero-byte request; any short
        // read gives S_FALSE.
        return done == size ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (buffer == nullptr && size > 0)
            return STG_E_INVALIDPOINTER;
        if (written != nullptr)
            *written = 0;
        // Returning early keeps an empty write from growing the block after a seek past its end.
        if (size == 0)
            return S_OK;
        auto guard = LockGlobalBlocks();
        GlobalBlock* block = FindGlobalBlockLocked(memory_);
        if (block == nullptr)
            return E_HANDLE;
        // Example: position 100 on a 50-byte block with size 10 gives end 110. Resize grows the
        // block to 110 and zeroes bytes 50 to 109 before the copy.
        const ULONGLONG end = position_ + size;
        // Fixed blocks cannot grow, so a write past their end fails with STG_E_MEDIUMFULL and
        // copies nothing.
        if (end > block->size && !Resize(*block, end))
            return STG_E_MEDIUMFULL;
        std::memcpy(block->data + position_, buffer, size);
        position_ = end;
        if (written != nullptr)
            *written = size;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        // base stays zero for STREAM_SEEK_SET, so move is taken as an absolute position.
        LONGLONG base = 0;
        switch (origin) {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(position_);
            break;
        // Only seeking from the end needs the block's size, so only this case takes the registry
        // lock.
        case STREAM_SEEK_END: {
            auto guard = LockGlobalBlocks();
            GlobalBlock* block = FindGlobalBlockLocked(memory_);
            if (block == nullptr)
                return E_HANDLE;
            base = static_cast<LONGLONG>(block->size);
            break;
        }
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // Before the start is refused; past the end is allowed (a later write
        // fills the gap).
        if (move.QuadPart < -base)
            return STG_E_INVALIDFUNCTION;
        // Example: seeking from the end of a 20-byte block with move -5 gives 15; a move of -25
        // was refused above because -25 < -20.
        position_ = static_cast<ULONGLONG>(base + move.QuadPart);
        if (newPosition != nullptr)
            newPosition->QuadPart = position_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override
    {
        auto guard = LockGlobalBlocks();
        GlobalBlock* block = FindGlobalBlockLocked(memory_);
        if (block == nullptr)
            return E_HANDLE;
        // position_ is left alone when shrinking; a later read from beyond the new size returns
        // nothing.
        return Resize(*block, newSize.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
    }

    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override
    {
        if (target == nullptr)
            return STG_E_INVALIDPOINTER;
        ULONGLONG readTotal = 0;
        ULONGLONG writtenTotal = 0;
        unsigned char chunk[4096];
        HRESULT result = S_OK;
        // Copies in chunks of at most 4096 bytes. Example: size 10000 gives reads of 4096, 4096
        // and 1808.
        while (readTotal < size.QuadPart) {
            ULONG got = 0;
            // Read's HRESULT is not checked. A zero count, whether from the end of data or a
            // missing block, ends the loop with result still S_OK.
            Read(chunk, static_cast<ULONG>(std::min<ULONGLONG>(sizeof chunk, size.QuadPart - readTotal)), &got);
            if (got == 0)
                break;
            readTotal += got;
            ULONG put = 0;
            result = target->Write(chunk, got, &put);
            writtenTotal += put;
            // A failing target stops the copy and its HRESULT is returned; bytes read but not
            // written still count in read.
            if (FAILED(result))
                break;
        }
        if (read != nullptr)
            read->QuadPart = readTotal;
        if (written != nullptr)
            written->QuadPart = writtenTotal;
        return result;
    }

    // The data lives only in memory, so commit and revert have nothing to do.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    // Region locking is not supported; both calls always refuse.
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override
    {
        if (stat == nullptr)
            return STG_E_INVALIDPOINTER;
        if (flags != STATFLAG_DEFAULT && flags != STATFLAG_NONAME)
            return STG_E_INVALIDFLAG;
        auto guard = LockGlobalBlocks();
        GlobalBlock* block = FindGlobalBlockLocked(memory_);
        if (block == nullptr)
            return E_HANDLE;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = block->size;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IStream** stream) override
    {
        if (stream == nullptr)
            return STG_E_INVALIDPOINTER;
        // The clone shares the block; it never frees it.
        auto* clone = new (std::nothrow) HGlobalStream(memory_, false);
        if (clone == nullptr)
            return E_OUTOFMEMORY;
        // The position is copied once; after that the two streams move independently over the same
        // bytes.
        clone->position_ = position_;
        *stream = clone;
        return S_OK;
    }

private:
    // Private, so the object can only be destroyed through Release.
    ~HGlobalStream() = default;

    // Runs under the registry lock. The same size is a no-op, fixed blocks may only shrink, and
    // sizes beyond size_t are refused. At least one byte is kept, as in GlobalAlloc. If realloc
    // fails the block is untouched. Any grown bytes are zeroed.
    static bool Resize(GlobalBlock& block, ULONGLONG size)
    {
        if (size == block.size)
            return true;
        if (block.fixed && size > block.size)
            return false;
        if (size > std::numeric_limits<std::size_t>::max())
            return false;
        void* data = std::realloc(block.data, std::max<std::size_t>(static_cast<std::size_t>(size), 1));
        if (data == nullptr)
            return false;
        block.data = static_cast<unsigned char*>(data);
        if (size > block.size)
            std::memset(block.data + block.size, 0, static_cast<std::size_t>(size - block.size));
        block.size = static_cast<std::size_t>(size);
        return true;
    }

    // Starts at one, for the reference handed to the creator.
    std::atomic<ULONG> references_{1};
    HGLOBAL memory_;
    bool deleteOnRelease_;
    // 64-bit and may lie past the block's size after Seek.
    ULONGLONG position_ = 0;
};

} // namespace

extern "C" {

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM* stream)
{
    if (stream == nullptr)
        return E_INVALIDARG;
    *stream = nullptr;
    // Without a handle, a fresh zero-size movable block is made; it is freed on the last Release
    // only if deleteOnRelease is set.
    if (memory == nullptr) {
        memory = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (memory == nullptr)
            return E_OUTOFMEMORY;
    } else {
        auto guard = LockGlobalBlocks();
        // An unregistered handle fails before any stream is built.
        if (FindGlobalBlockLocked(memory) == nullptr)
            return E_INVALIDARG;
    }
    auto* created = new (std::nothrow) HGlobalStream(memory, deleteOnRelease != FALSE);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    *stream = created;
    return S_OK;
}

} // extern "C"

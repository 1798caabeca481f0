#pragma once

#include "ObjectBase/Exception.h"
#include "System/Mutex.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/SystemAllocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace HV {

// A pool of storage blocks for objects of class T, for classes whose objects
// come and go at a high rate. Every block the pool ever created is kept and
// reused, last returned first, so after warm-up creating and destroying an
// object costs no heap call. The class's allocation and deallocation
// operators call Allocate and Free:
//
//   static void* operator new(std::size_t size) { return s_pool.Allocate(size); }
//   static void operator delete(void* p, std::size_t size) { s_pool.Free(p, size); }
//
// Requests of another size than T's (a derived class) go to the C heap. Free
// tells the two apart by the size its caller passes, so it never reads in
// front of storage the pool did not create.
//
// N is the growth step, in elements, of the block list and the free list.
template <class T, std::uint32_t N>
class ReuseAllocator
{
public:
    // One block: its position in the block list, then the object. The object
    // is aligned for T and at least to 8 bytes, as the reference counts of
    // pooled objects are changed by 64-bit-safe interlocked operations on
    // either build.
    struct Buf
    {
        static constexpr std::size_t kAlign = std::max<std::size_t>(alignof(T), 8);

        std::uint32_t index;
        alignas(kAlign) unsigned char object[sizeof(T)];
    };

    // withLock: the pool creates its own Mutex, and Allocate and Free run
    // inside it.
    explicit ReuseAllocator(bool withLock = false)
    {
        // Each list starts with one growth step of room, which it keeps.
        m_blocks.SetCount(1);
        m_blocks.SetCount(0);
        m_free.SetCount(1);
        m_free.SetCount(0);
        if (withLock)
            m_lock = new Mutex;
    }

    ReuseAllocator(const ReuseAllocator&) = delete;
    ReuseAllocator& operator=(const ReuseAllocator&) = delete;

    // Deletes every block, in use or not: an object still alive loses its
    // storage.
    virtual ~ReuseAllocator()
    {
        for (std::uint32_t i = m_blocks.GetCount(); i-- > 0;)
            delete *m_blocks.GetAt(i);
        m_blocks.SetCount(0);
        m_free.SetCount(0);
        delete m_lock;
    }

    // Storage for one object of `size` bytes.
    void* Allocate(std::size_t size)
    {
        if (size != sizeof(T)) {
            void* block = std::malloc(size);
            if (block == nullptr)
                throw Exception<std::bad_alloc>();
            return block;
        }
        Guard guard(m_lock);
        std::uint32_t i = 0;
        if (m_free.GetCount() > 0) {
            m_free.RemoveLast(i);
        } else {
            i = m_blocks.GetCount();
            Buf* block = new Buf;
            block->index = i;
            if (m_blocks.Append(block) < 0) {
                delete block;
                throw Exception<std::bad_alloc>();
            }
        }
        return (*m_blocks.GetAt(i))->object;
    }

    // Takes back storage of `size` bytes from Allocate.
    void Free(void* pointer, std::size_t size) noexcept
    {
        if (pointer == nullptr)
            return;
        if (size != sizeof(T)) {
            std::free(pointer);
            return;
        }
        Buf* block = reinterpret_cast<Buf*>(static_cast<unsigned char*>(pointer) - offsetof(Buf, object));
        Guard guard(m_lock);
        const std::uint32_t i = block->index;
        if (i < m_blocks.GetCount() && *m_blocks.GetAt(i) == block) {
            // A free list that cannot grow keeps the block in use until the
            // pool goes; nothing is lost.
            m_free.Append(i);
        }
        // A pointer of the pool's size that names none of its blocks was
        // never handed out by this pool; it is left alone rather than given
        // to a heap that did not give it out either.
    }

    // The blocks created so far, and how many of them are free.
    std::uint32_t GetBlockCount() const { return m_blocks.GetCount(); }
    std::uint32_t GetFreeCount() const { return m_free.GetCount(); }

private:
    using Guard = OptionalMutexLock;

    ArrayBuffer<Buf*, N, 1600, 1, 8, &GetSystemAllocator> m_blocks;
    ArrayBuffer<unsigned int, N, 1600, 1, 8, &GetSystemAllocator> m_free;
    Mutex* m_lock = nullptr;
};

} // namespace HV

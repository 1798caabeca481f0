#pragma once

#include "ObjectBase/Exception.h"
#include "Utilities/Storage/IAllocator.h"
#include "Utilities/Storage/IBuffer.h"
#include "Utilities/Storage/SystemAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace HV {

// A buffer over one block from the allocator `Alloc`. Two rules, fixed by the
// template arguments, are its whole growth policy (there is no doubling):
//  - a capacity is a multiple of `Grow` bytes (except a reserve given at
//    construction);
//  - a shrinking Resize keeps the block while the spare room stays within
//    max(Spare, Grow - 1) bytes.
// `Align` is 8 in every use, which the C heap already gives. Owners see the
// data as a `TPointer`.
//
// A block the allocator cannot give throws HV::Exception<std::bad_alloc>; the
// buffer is then left as it was (or empty, for SetSize, which had already
// given its old block back).
template <std::uint32_t Grow, std::uint32_t Spare, std::uint32_t Align, class TPointer, IAllocator* (*Alloc)()>
class BufferT : public virtual IBuffer
{
    static_assert(Grow > 0, "capacities are multiples of Grow");
    static_assert(Align <= alignof(std::max_align_t), "the C heap aligns blocks to max_align_t");

public:
    // The spare bytes a shrinking Resize tolerates.
    static constexpr std::uint32_t kShrinkThreshold = std::max(Spare, Grow - 1);

    // `size` used bytes (zero-filled when `zeroFill`), with at least
    // `reserve` bytes allocated. A reserve beyond the shrink threshold is
    // given back at once.
    explicit BufferT(std::uint32_t size = 0, std::uint32_t reserve = 0, bool zeroFill = false)
    {
        if (reserve > size) {
            m_block = Allocate(reserve);
            m_data = static_cast<TPointer>(m_block);
            m_capacity = reserve;
        }
        Resize(size);
        if (size > 0 && zeroFill)
            std::memset(m_block, 0, size);
    }

    BufferT(const BufferT&) = delete;
    BufferT& operator=(const BufferT&) = delete;

    virtual ~BufferT() { FreeBlock(); }

    std::uint32_t GetSize() const override { return m_size; }
    std::uint32_t GetCapacity() const override { return m_capacity; }
    void* GetData() const override { return m_block; }
    // The data under the owners' pointer type.
    TPointer GetTypedData() const { return m_data; }

    std::uint32_t SetSize(std::uint32_t size) override
    {
        if (size == 0) {
            FreeBlock();
            return 0;
        }
        const std::uint32_t capacity = RoundUp(size);
        if (capacity != m_capacity) {
            FreeBlock();
            m_block = Allocate(capacity);
            m_data = static_cast<TPointer>(m_block);
            m_capacity = capacity;
        }
        m_size = size;
        return size;
    }

    std::uint32_t Resize(std::uint32_t size) override
    {
        if (m_capacity == 0)
            return SetSize(size);
        if (m_capacity < size || m_capacity - size > kShrinkThreshold) {
            const std::uint32_t capacity = RoundUp(size);
            if (capacity == 0) {
                // realloc to 0 bytes is not a portable way to free a block.
                FreeBlock();
                return 0;
            }
            void* block = Alloc()->Reallocate(m_block, capacity);
            if (block == nullptr)
                throw Exception<std::bad_alloc>();
            m_block = block;
            m_data = static_cast<TPointer>(block);
            m_capacity = capacity;
        }
        m_size = size;
        return size;
    }

    HRESULT Fill(std::uint8_t value, std::uint32_t offset, std::int32_t length) override
    {
        if (offset > m_size)
            return E_INVALIDARG;
        const std::uint64_t bytes = length < 0 ? m_size - offset : std::uint64_t(length);
        if (offset + bytes > m_size)
            return E_INVALIDARG;
        if (bytes > 0)
            std::memset(static_cast<std::uint8_t*>(m_block) + offset, value, bytes);
        return S_OK;
    }

    HRESULT Fill16(std::uint16_t value, std::uint32_t offset, std::int32_t count) override
    {
        if (offset > m_size)
            return E_INVALIDARG;
        const std::uint64_t units = count < 0 ? (m_size - offset) / 2u : std::uint64_t(count);
        if (offset + 2 * units > m_size)
            return E_INVALIDARG;
        // The offset is a byte offset: the units need not be aligned.
        std::uint8_t* p = static_cast<std::uint8_t*>(m_block) + offset;
        for (std::uint64_t i = 0; i < units; ++i, p += 2)
            std::memcpy(p, &value, 2);
        return S_OK;
    }

private:
    static std::uint32_t RoundUp(std::uint32_t size)
    {
        const std::uint64_t rounded = (std::uint64_t(size) + Grow - 1) / Grow * Grow;
        if (rounded > UINT32_MAX)
            throw Exception<std::bad_alloc>();
        return static_cast<std::uint32_t>(rounded);
    }

    static void* Allocate(std::uint32_t size)
    {
        void* block = Alloc()->Allocate(size);
        if (block == nullptr)
            throw Exception<std::bad_alloc>();
        return block;
    }

    // Gives the block back and empties the buffer.
    void FreeBlock()
    {
        if (m_block != nullptr)
            Alloc()->Free(m_block);
        m_data = nullptr;
        m_size = 0;
        m_block = nullptr;
        m_capacity = 0;
    }

    TPointer m_data = nullptr;
    std::uint32_t m_size = 0;
    void* m_block = nullptr;
    std::uint32_t m_capacity = 0;
};

} // namespace HV

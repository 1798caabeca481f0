#pragma once

#include "Utilities/Storage/BufferT.h"
#include "Utilities/Storage/IArray.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace HV {

// An array of plain values (numbers, booleans, rectangles, pointers) in one
// contiguous buffer. Grow is the growth step and Reserve the spare room a
// shrinking array tolerates, both in elements; there is no doubling, so with
// Reserve 0 every change of count reallocates. Flag (1 in every use) carries
// no behaviour.
//
// GetAt is unchecked: callers pass a position below the count.
template <class T, std::uint32_t Grow, std::uint32_t Reserve, int Flag, std::uint32_t Align, IAllocator* (*Alloc)()>
class ArrayBuffer : public IArray<T>
{
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved and cleared as bytes");

public:
    ArrayBuffer() = default;
    virtual ~ArrayBuffer() = default;

    std::uint32_t GetCount() const override { return m_buffer.GetSize() / sizeof(T); }

    const T* GetAt(std::uint32_t i) const override { return m_buffer.GetTypedData() + i; }
    T* GetAt(std::uint32_t i) override { return m_buffer.GetTypedData() + i; }
    const T* GetData() const override { return m_buffer.GetTypedData(); }
    T* GetData() override { return m_buffer.GetTypedData(); }

    // Makes room for n elements, keeping the contents; returns the resulting
    // count, or E_FAIL when the buffer cannot grow (it is then unchanged).
    virtual std::int32_t ResizeBuffer(std::uint32_t n)
    {
        if (n > this->GetMaxCount() || std::uint64_t(n) * sizeof(T) > UINT32_MAX)
            return E_FAIL;
        try {
            m_buffer.Resize(static_cast<std::uint32_t>(n * sizeof(T)));
        } catch (const std::bad_alloc&) {
            return E_FAIL;
        }
        return static_cast<std::int32_t>(GetCount());
    }

    // New elements are zero.
    std::int32_t SetCount(std::uint32_t n) override
    {
        const std::uint32_t count = GetCount();
        const std::int32_t result = ResizeBuffer(n);
        if (result >= 0 && n > count)
            Zero(count, n - count);
        return result;
    }

    // Returns the new count.
    std::int32_t InsertEmpty(std::uint32_t i, std::uint32_t n) override
    {
        const std::uint32_t count = GetCount();
        if (n == 0)
            return static_cast<std::int32_t>(count);
        if (i > count)
            return E_INVALIDARG;
        if (std::uint64_t(count) + n > this->GetMaxCount())
            return E_FAIL;
        if (i == count)
            return SetCount(count + n);
        const std::int32_t result = ResizeBuffer(count + n);
        if (result < 0)
            return result;
        T* data = GetData();
        std::memmove(data + i + n, data + i, (count - i) * sizeof(T));
        Zero(i, n);
        return static_cast<std::int32_t>(count + n);
    }

    std::int32_t RemoveRange(std::uint32_t i, std::uint32_t n) override
    {
        const std::uint32_t count = GetCount();
        if (n == 0)
            return static_cast<std::int32_t>(count);
        if (std::uint64_t(i) + n > count)
            return E_INVALIDARG;
        T* data = GetData();
        std::memmove(data + i, data + i + n, (count - i - n) * sizeof(T));
        return ResizeBuffer(count - n);
    }

    // Leaves out unchanged for a bad position.
    std::int32_t RemoveItem(std::uint32_t i, T& out) override
    {
        if (i >= GetCount())
            return E_INVALIDARG;
        out = *GetAt(i);
        return RemoveRange(i, 1);
    }

private:
    void Zero(std::uint32_t first, std::uint32_t n)
    {
        m_buffer.Fill(0, first * sizeof(T), static_cast<std::int32_t>(n * sizeof(T)));
    }

    BufferT<Grow * sizeof(T), Reserve * sizeof(T), Align, T*, Alloc> m_buffer;
};

} // namespace HV

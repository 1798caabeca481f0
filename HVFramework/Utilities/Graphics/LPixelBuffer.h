#pragma once

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Graphics/PixelBuffer.h"
#include "Utilities/Storage/LBufferT.h"
#include "Utilities/Storage/SystemAllocator.h"
#include "WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace HV {

// An image held in memory of its own: rows of `GetWidth` pixels of type T,
// `GetStride` bytes apart, in one reference-counted block of height × stride
// bytes. The 8-bit form holds glyph coverage (rasterised glyphs and the glyph
// atlases).
template <class T>
class LPixelBuffer : public IPixelBuffer<T>, public virtual LRefCountedObject
{
public:
    // With `data`, a copy of height × stride bytes from it. Without, zero
    // pixels, and a stride of 0 becomes the row's bytes rounded up to 16.
    // Negative sizes count as 0.
    LPixelBuffer(int width, int height, int stride, const void* data)
        : m_width(std::max(width, 0)), m_height(std::max(height, 0)), m_stride(std::max(stride, 0))
    {
        if (data == nullptr && m_stride == 0)
            m_stride = static_cast<int>((m_width * sizeof(T) + 15) & ~std::size_t{15});
        const std::uint32_t size = ByteCount(m_height);
        m_pixels = RCPtr<Bytes>(new Bytes(size, 0, data == nullptr));
        if (data != nullptr && size > 0)
            std::memcpy(m_pixels->GetData(), data, size);
    }

    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    int GetStride() const override { return m_stride; }

    using IPixelBuffer<T>::GetPixelAddress;
    // The pixel's address; null when the pixel's last byte lies outside the
    // block (or before it).
    T* GetPixelAddress(int x, int y) override
    {
        const std::int64_t offset = std::int64_t(y) * m_stride + std::int64_t(x) * std::int64_t(sizeof(T));
        if (offset < 0 || offset + std::int64_t(sizeof(T)) > std::int64_t(m_pixels->GetSize()))
            return nullptr;
        return reinterpret_cast<T*>(static_cast<std::uint8_t*>(m_pixels->GetData()) + offset);
    }

    // Resizes the block to `height` rows; rows added are zero. E_FAIL when
    // the block is empty afterwards though rows were asked for (a zero
    // stride), else 0.
    HRESULT SetHeight(int height)
    {
        height = std::max(height, 0);
        const std::uint32_t oldSize = m_pixels->GetSize();
        const std::uint32_t size = ByteCount(height);
        m_pixels->Resize(size);
        if (size > oldSize)
            std::memset(static_cast<std::uint8_t*>(m_pixels->GetData()) + oldSize, 0, size - oldSize);
        m_height = height;
        if (m_pixels->GetData() == nullptr && height != 0)
            return E_FAIL;
        return S_OK;
    }

private:
    using Bytes = LBufferT<1, 0, 8, char*, &GetSystemAllocator>;

    std::uint32_t ByteCount(int height) const
    {
        const std::uint64_t size = std::uint64_t(height) * std::uint64_t(m_stride);
        if (size > UINT32_MAX)
            throw Exception<std::bad_alloc>();
        return static_cast<std::uint32_t>(size);
    }

    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_stride;
    RCPtr<Bytes> m_pixels;
};

HV_TYPE_NAME("class HV::LPixelBuffer<unsigned char>", LPixelBuffer<unsigned char>);

} // namespace HV

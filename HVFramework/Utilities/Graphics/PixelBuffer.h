#pragma once

namespace HV {

// Direct access to the pixels of an image: rows of `GetWidth` pixels of type
// T, `GetStride` bytes apart. The 32-bit form (T = LONG) holds ARGB words as
// GDI+ locks them; the 8-bit form holds glyph coverage.
template <class T>
class IPixelBuffer
{
public:
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Bytes from one row to the next.
    virtual int GetStride() const = 0;
    virtual const T* GetPixelAddress(int x, int y) const
    {
        return const_cast<IPixelBuffer*>(this)->GetPixelAddress(x, y);
    }
    virtual T* GetPixelAddress(int x, int y) = 0;

protected:
    ~IPixelBuffer() = default;
};

} // namespace HV

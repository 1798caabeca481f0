// PNG coding for the GDI+ images and window screenshots.
#pragma once

#include "UiControl.h"

#include <cstddef>

namespace velmora::platform::png {

// Where a decoder reads from: up to `size` bytes into `buffer`, the count
// read (0 at the end or on failure).
class Source {
public:
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;

protected:
    ~Source() = default;
};

enum class Result { Ok, NotPng, Damaged, OutOfMemory };

// Decodes into 32-bit non-premultiplied ARGB pixels, whatever the file's
// colour type and depth (palettes and transparency chunks expanded, 16-bit
// channels scaled to 8, grey spread to red, green and blue, opaque alpha added
// where the file has none).
Result Decode(Source& source, PixelImage& image);

std::vector<std::uint8_t> Encode(const PixelImage& image, bool withAlpha);

} // namespace velmora::platform::png

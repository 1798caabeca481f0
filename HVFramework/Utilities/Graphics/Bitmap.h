#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Graphics/ColorT.h"
#include "Utilities/Graphics/Colorizer.h"
#include "Utilities/Graphics/PixelBuffer.h"
#include "Utilities/Storage/StringT.h"

#include <gdiplus.h>

#include <cstdint>
#include <memory>

namespace HV {

class LBitmapData;

// A GDI+ image owned by the framework, with the status of the last GDI+ call
// that failed on it (Ok while none has).
class NativeBitmap
{
public:
    // Takes ownership of the image; null for none.
    explicit NativeBitmap(Gdiplus::GpBitmap* image) : m_image(image) {}
    ~NativeBitmap();
    NativeBitmap(const NativeBitmap&) = delete;
    NativeBitmap& operator=(const NativeBitmap&) = delete;

    Gdiplus::GpBitmap* GetImage() const { return m_image; }
    Gdiplus::Status GetLastStatus() const { return m_lastStatus; }
    // Records a failure as the last status; returns `status`.
    Gdiplus::Status SetStatus(Gdiplus::Status status) const;

    int GetWidth() const;
    int GetHeight() const;
    Gdiplus::PixelFormat GetPixelFormat() const;

private:
    Gdiplus::GpBitmap* m_image;
    mutable Gdiplus::Status m_lastStatus = Gdiplus::Ok;
};

// The image type of the control panel: a view (a rectangle) onto a decoded
// 32-bit image. Images named "::NAME" are resources of the program, other
// names files; GetCachedBitmap decodes each once per process while anything
// uses it. Sub-bitmaps view parts of an image without copying it; colorizers
// tint private copies, never the shared images of the cache.
//
// The cache and the bitmaps belong to the user-interface thread.
class LBitmap : public virtual LRefCountedObject
{
public:
    // Loads the image `name` names (see GetCachedBitmap); without success the
    // bitmap has no native image and an empty view.
    LBitmap(const StringT<char16_t, char>& name, const StringT<char16_t, char>& key);
    ~LBitmap() override;

    // The shared bitmap of an image, decoded at the first request (and again
    // after its last user let go); null when it cannot be loaded, which is
    // not remembered. Keys: "::" names upper-cased, file names their long
    // path upper-cased.
    static ConstRCPtr<LBitmap> GetCachedBitmap(const StringT<char16_t, char>& name);

    // The cache key of the native image under the bitmap (all views of one
    // image share it): the image's handle, a value never reused in the
    // process. 0 for null or a bitmap without an image.
    static std::uintptr_t GetHandle(const ConstRCPtr<LBitmap>& bitmap);

    // A view of (x, y, width, height) of this view, positioned relative to it
    // and not clipped to it; a width or height of 0 or below views all of
    // this view. Its parent is the bitmap that owns the image.
    ConstRCPtr<LBitmap> CreateSubBitmap(int x, int y, int width, int height) const;
    // A private copy of this view's pixels, at (0, 0), without parent.
    ConstRCPtr<LBitmap> Clone() const;
    // The image of this bitmap or of its parent; null when there is none.
    const NativeBitmap* GetNativeBitmap() const;
    // The pixel at (x, y) of the view; all channels 0 when it cannot be read
    // (the status stays on the native image).
    ColorT GetPixel(int x, int y) const;
    // Pixel access to this view (for a sub-bitmap, to its parent's), locked
    // for reading while the result lives.
    ConstRCPtr<LBitmapData> GetBitmapData() const;

    // The bitmap of one skin part: a tinted copy of `image` or of `mask`
    // (never both), or without either a filled bitmap of the given size.
    static ConstRCPtr<LBitmap> CreatePartBitmap(const ConstRCPtr<LColorizer>& colorizer, float alphaFactor, int width,
                                                int height, const ConstRCPtr<LBitmap>& image,
                                                const ConstRCPtr<LBitmap>& mask);
    // Tints the bitmap's view in place with the colorizer's colour, weighted
    // by its alpha times `alphaFactor`; pixel alpha is kept.
    static void ApplyColorizer(const ConstRCPtr<LBitmap>& bitmap, const ConstRCPtr<LColorizer>& colorizer,
                               float alphaFactor);
    static ConstRCPtr<LBitmap> CreateColorizedBitmap(const ConstRCPtr<LColorizer>& colorizer, float alphaFactor,
                                                     int width, int height);
    static ConstRCPtr<LBitmap> CreateFilledBitmap(int width, int height, const ColorT& color);
    // Gradient fills are not available: always raises.
    static ConstRCPtr<LBitmap> CreateGradientFilledBitmap(int width, int height,
                                                          const ConstRCPtr<LColorizer>& colorizer, bool radial);

    // Takes a cached bitmap out of the cache when its last outside user lets go.
    HRESULT ReleaseInternalReferences() override;

    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const ConstRCPtr<LBitmap>& GetParent() const { return m_parent; }
    const StringT<char16_t, char>& GetName() const { return m_name; }
    const StringT<char16_t, char>& GetKey() const { return m_key; }

private:
    // A derived bitmap: a view (x, y, width, height), with its own image or
    // its parent's.
    LBitmap(int x, int y, int width, int height, const ConstRCPtr<LBitmap>& parent,
            std::unique_ptr<NativeBitmap> image);

    void Load();

    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    ConstRCPtr<LBitmap> m_parent;
    StringT<char16_t, char> m_name;
    StringT<char16_t, char> m_key;
    std::unique_ptr<NativeBitmap> m_image;
};

// 32-bit pixel access to a bitmap's view, locked for reading for the life of
// this object. When the lock fails (a view outside its image, a bitmap
// without image) there are no pixels: size 0 and no addresses.
class LBitmapData : public IPixelBuffer<LONG>, public virtual LRefCountedObject
{
public:
    explicit LBitmapData(const ConstRCPtr<LBitmap>& bitmap);
    ~LBitmapData() override;

    int GetWidth() const override { return static_cast<int>(m_lock.Width); }
    int GetHeight() const override { return static_cast<int>(m_lock.Height); }
    int GetStride() const override { return m_lock.Stride; }
    using IPixelBuffer<LONG>::GetPixelAddress;
    // Null when there are no pixels.
    LONG* GetPixelAddress(int x, int y) override;

    const ConstRCPtr<LBitmap>& GetBitmap() const { return m_bitmap; }

private:
    ConstRCPtr<LBitmap> m_bitmap;
    Gdiplus::BitmapData m_lock{};
    bool m_locked = false;
};

HV_TYPE_NAME("class HV::LBitmap", LBitmap);
HV_TYPE_NAME("class HV::LBitmapData", LBitmapData);

} // namespace HV

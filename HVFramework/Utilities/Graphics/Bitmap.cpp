/*
 * Loads GDI+ images from program resources or from files into a process-wide cache, and builds
 * views, private copies, tinted bitmaps and filled bitmaps from them. On a miss, GetCachedBitmap
 * normalizes the key and decodes the image through Load. It then counts the cache entry's
 * reference as internal, so that ReleaseInternalReferences can drop the entry when outside users
 * let go. Derived bitmaps either own their image (copies, fills) or hold a parent and reach its
 * image through GetNativeBitmap, adding their offsets to every pixel access. Each GDI+ call made
 * on a NativeBitmap passes through SetStatus, which keeps the last failure.
 */
#include "Utilities/Graphics/Bitmap.h"

#include "ObjectBase/Exception.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/ResourceModule.h"

#include <gdiplus.h>
#include <ui/Resources.h>
#include <ui/Streams.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace HV {

namespace {

using Key = StringT<char16_t, char>;

// Cached bitmaps by key, ordered by UTF-16 code units. Each entry's reference
// is also counted as an internal reference of its bitmap, so that the bitmap
// leaves the cache when its last outside user lets go.
std::map<Key, RCPtr<LBitmap>>& Cache()
{
    // Allocated on first use and never deleted, so no destructor runs for the map at process exit,
    // even while entries remain.
    static auto* cache = new std::map<Key, RCPtr<LBitmap>>;
    return *cache;
}

bool IsResourceName(const StringT<char16_t, char>& name)
{
    // The length test keeps the second index inside the name.
    return name.GetLength() >= 2 && name.GetData()[0] == u':' && name.GetData()[1] == u':';
}

// Decodes a resource of type "GDIPLUS" from the program's module. GDI+ reads
// from a stream; the stream's copy of the bytes goes when it does.
Gdiplus::GpBitmap* DecodeResource(const StringT<char16_t, char>& resourceName)
{
    const HMODULE module = GetResourceModule();
    const HRSRC resource = FindResourceW(module, resourceName.GetData(), u"GDIPLUS");
    if (resource == nullptr)
        return nullptr;
    const DWORD size = SizeofResource(module, resource);
    const void* bytes = LockResource(LoadResource(module, resource));
    if (bytes == nullptr)
        return nullptr;
    // CreateStreamOnHGlobal needs an HGLOBAL, so the locked resource bytes are copied into one.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (copy == nullptr)
        return nullptr;
    void* target = GlobalLock(copy);
    // A zero-size resource skips the copy and leaves an empty stream.
    if (size > 0)
        std::memcpy(target, bytes, size);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    // With TRUE the stream owns the copy and frees it on its last release, so only this failure
    // path frees it here.
    if (CreateStreamOnHGlobal(copy, TRUE, &stream) != S_OK) {
        GlobalFree(copy);
        return nullptr;
    }
    Gdiplus::GpBitmap* image = nullptr;
    if (GdipCreateBitmapFromStream(stream, &image) != Gdiplus::Ok)
        image = nullptr;
    // Drops this function's reference only; the copy goes once the stream's last reference does.
    stream->Release();
    return image;
}

// What a tint makes of each possible old byte of one channel, placed at the
// channel's bit position in an ARGB word: the old value weighted by 1 - k
// plus the tint's channel weighted by k, in single precision. Results outside
// a byte are held to it (a weight above 1 from an alpha factor above 1).
std::array<std::uint32_t, 256> TintTable(float tint, float k, int shift)
{
    std::array<std::uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        // Example: tint 1.0 and k 0.5 turn c = 0 into (0 + 0.5) × 255 + 0.5 = 128.0, giving 128,
        // and c = 255 into 255.5, giving 255. With k = 0 every byte maps to itself.
        const float value = (static_cast<float>(c) / 255.0f * (1.0f - k) + tint * k) * 255.0f + 0.5f;
        // The conversion truncates toward zero before the clamp, so small negative results become
        // 0.
        table[c] = static_cast<std::uint32_t>(std::clamp(static_cast<int>(value), 0, 255)) << shift;
    }
    return table;
}

} // namespace

// --- NativeBitmap ----------------------------------------------------------

NativeBitmap::~NativeBitmap()
{
    // A bitmap made from a null image owns nothing to dispose.
    if (m_image != nullptr)
        GdipDisposeImage(m_image);
}

Gdiplus::Status NativeBitmap::SetStatus(Gdiplus::Status status) const
{
    // Only failures are stored, so a later success does not hide an earlier failure.
    if (status != Gdiplus::Ok)
        m_lastStatus = status;
    return status;
}

int NativeBitmap::GetWidth() const
{
    UINT width = 0;
    // On failure the width stays 0, and so does the height below.
    SetStatus(GdipGetImageWidth(m_image, &width));
    return static_cast<int>(width);
}

int NativeBitmap::GetHeight() const
{
    UINT height = 0;
    SetStatus(GdipGetImageHeight(m_image, &height));
    return static_cast<int>(height);
}

Gdiplus::PixelFormat NativeBitmap::GetPixelFormat() const
{
    // On failure the result is PixelFormatDontCare.
    Gdiplus::PixelFormat format = Gdiplus::PixelFormatDontCare;
    SetStatus(GdipGetImagePixelFormat(m_image, &format));
    return format;
}

// --- LBitmap ---------------------------------------------------------------

LBitmap::LBitmap(const StringT<char16_t, char>& name, const StringT<char16_t, char>& key) : m_name(name), m_key(key)
{
    // A failed load leaves m_image null and the view at 0 × 0; GetCachedBitmap checks for this.
    Load();
}

// Derived bitmaps have an empty name, so ReleaseInternalReferences never touches the cache for
// them.
LBitmap::LBitmap(int x, int y, int width, int height, const ConstRCPtr<LBitmap>& parent,
                 std::unique_ptr<NativeBitmap> image)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_parent(parent), m_image(std::move(image))
{
}

LBitmap::~LBitmap() = default;

void LBitmap::Load()
{
    Gdiplus::GpBitmap* image = nullptr;
    if (IsResourceName(m_name)) {
        // "::slider.png" is the resource "SLIDER_PNG".
        StringT<char16_t, char> resourceName = m_name.MidToEnd(2).ToUpper();
        resourceName.ReplaceChars(u". ", u'_');
        image = DecodeResource(resourceName);
    } else if (GdipCreateBitmapFromFile(m_name.GetData(), &image) != Gdiplus::Ok) {
        image = nullptr;
    }
    if (image == nullptr)
        return;
    m_image = std::make_unique<NativeBitmap>(image);
    // A loaded bitmap views its whole image at (0, 0).
    m_width = m_image->GetWidth();
    m_height = m_image->GetHeight();
}

ConstRCPtr<LBitmap> LBitmap::GetCachedBitmap(const StringT<char16_t, char>& name)
{
    // Both kinds of key are upper-cased, so names differing only in case share an entry. The "::"
    // prefix stays in resource keys.
    const Key key = IsResourceName(name) ? name.ToUpper() : GetLongPathName(name).ToUpper();
    auto& cache = Cache();
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;

    // When the load fails, the RCPtr drops the new bitmap on return and nothing is cached, so the
    // next request tries again.
    RCPtr<LBitmap> bitmap(new LBitmap(name, key));
    if (bitmap->m_image == nullptr)
        return nullptr;
    cache.emplace(key, bitmap);
    // Counted after the insert: the entry's own reference counts as internal, so that releases by
    // users reach ReleaseInternalReferences.
    bitmap->AddInternalReferences(1);
    return bitmap;
}

HRESULT LBitmap::ReleaseInternalReferences()
{
    // The name is empty for derived bitmaps and for bitmaps already removed, so repeated calls
    // skip the cache.
    if (!m_name.IsEmpty()) {
        auto& cache = Cache();
        const auto found = cache.find(m_key);
        // Only an entry that holds this very bitmap is erased.
        if (found != cache.end() && found->second.Get() == this) {
            // Cleared before the erase, so a nested call made while the entry's reference is
            // dropped goes straight to the base class.
            m_name.Empty();
            // The entry's reference goes with it; the caller's keeps the
            // bitmap alive until its own release finishes.
            cache.erase(found);
            AddInternalReferences(-1);
        }
    }
    // The base class runs in every case, cached or not.
    return LRefCountedObject::ReleaseInternalReferences();
}

std::uintptr_t LBitmap::GetHandle(const ConstRCPtr<LBitmap>& bitmap)
{
    const NativeBitmap* native = bitmap ? bitmap->GetNativeBitmap() : nullptr;
    return native != nullptr ? reinterpret_cast<std::uintptr_t>(native->GetImage()) : 0;
}

const NativeBitmap* LBitmap::GetNativeBitmap() const
{
    // Sub-bitmaps have no image and resolve to their parent's image. Copies and filled bitmaps own
    // one.
    for (const LBitmap* bitmap = this; bitmap != nullptr; bitmap = bitmap->m_parent.Get()) {
        if (bitmap->m_image != nullptr)
            return bitmap->m_image.get();
    }
    return nullptr;
}

ConstRCPtr<LBitmap> LBitmap::CreateSubBitmap(int x, int y, int width, int height) const
{
    // Example: (5, 5, 0, 10) becomes (0, 0, m_width, m_height), a view of the whole of this view.
    if (width <= 0 || height <= 0) {
        x = 0;
        y = 0;
        width = m_width;
        height = m_height;
    }
    // The parent is always the bitmap that owns the image, so chains stay one level deep. Offsets
    // add up: (10, 10) taken in a view at (3, 4) becomes (13, 14) in the image.
    const ConstRCPtr<LBitmap> owner = m_parent ? m_parent : ConstRCPtr<LBitmap>(this);
    return new LBitmap(m_x + x, m_y + y, width, height, owner, nullptr);
}

ConstRCPtr<LBitmap> LBitmap::Clone() const
{
    std::unique_ptr<NativeBitmap> copy;
    if (const NativeBitmap* native = GetNativeBitmap()) {
        Gdiplus::GpBitmap* image = nullptr;
        // Copies only the view's rectangle, in the source's pixel format. If the copy fails, the
        // result keeps the size but has no image.
        if (native->SetStatus(GdipCloneBitmapAreaI(m_x, m_y, m_width, m_height, native->GetPixelFormat(),
                                                   native->GetImage(), &image)) == Gdiplus::Ok)
            copy = std::make_unique<NativeBitmap>(image);
    }
    return new LBitmap(0, 0, m_width, m_height, nullptr, std::move(copy));
}

ColorT LBitmap::GetPixel(int x, int y) const
{
    const NativeBitmap* native = GetNativeBitmap();
    Gdiplus::ARGB pixel = 0;
    if (native == nullptr ||
        native->SetStatus(GdipBitmapGetPixel(native->GetImage(), m_x + x, m_y + y, &pixel)) != Gdiplus::Ok)
        return ColorT();
    // Example: a byte of 0x80 gives 128 / 255 ≈ 0.502, computed in double and then narrowed to
    // float.
    const auto channel = [pixel](int shift) { return static_cast<float>(((pixel >> shift) & 0xFF) / 255.0); };
    return ColorT(channel(16), channel(8), channel(0), channel(24));
}

ConstRCPtr<LBitmapData> LBitmap::GetBitmapData() const
{
    // A sub-bitmap hands over its parent's data, so the lock covers the parent's view, not this
    // one.
    if (m_parent)
        return m_parent->GetBitmapData();
    return new LBitmapData(ConstRCPtr<LBitmap>(this));
}

ConstRCPtr<LBitmap> LBitmap::CreatePartBitmap(const ConstRCPtr<LColorizer>& colorizer, float alphaFactor, int width,
                                              int height, const ConstRCPtr<LBitmap>& image,
                                              const ConstRCPtr<LBitmap>& mask)
{
    ConstRCPtr<LBitmap> copy;
    if (image)
        copy = image->Clone();
    if (mask) {
        // An image together with a mask raises; a mask alone is cloned instead.
        if (image)
            HV_THROW(std::domain_error, "HV::LBitmap::ApplyColorizer");
        copy = mask->Clone();
    }
    // Without either, the result is a fresh bitmap of width × height.
    if (!copy)
        return CreateColorizedBitmap(colorizer, alphaFactor, width, height);
    // A clone without an image makes ApplyColorizer raise, because its lock fails.
    ApplyColorizer(copy, colorizer, alphaFactor);
    return copy;
}

void LBitmap::ApplyColorizer(const ConstRCPtr<LBitmap>& bitmap, const ConstRCPtr<LColorizer>& colorizer,
                             float alphaFactor)
{
    if (!bitmap || !colorizer)
        HV_THROW(std::runtime_error, "HV::LBitmap::ApplyColorizer");
    // A gradient whose two colours differ goes to CreateColorizedBitmap. For a positive size that
    // reaches CreateGradientFilledBitmap, which raises. A gradient with equal colours is tinted
    // like a solid colour.
    if (colorizer->GetType() != ColorizerTypeSolid && colorizer->GetColor() != colorizer->GetEndColor()) {
        CreateColorizedBitmap(colorizer, alphaFactor, bitmap->m_width, bitmap->m_height);
        return;
    }

    const ColorT& tint = colorizer->GetColor();
    // Example: tint alpha 0.5 with a factor of 2 gives k = 1, which replaces every channel with
    // the tint.
    const float k = tint.a * alphaFactor;
    const NativeBitmap* native = bitmap->GetNativeBitmap();
    // Locks only the view. GDI+ presents the pixels as 32-bit ARGB whatever the image's own
    // format.
    const Gdiplus::GpRect view{bitmap->m_x, bitmap->m_y, bitmap->m_width, bitmap->m_height};
    Gdiplus::BitmapData data{};
    const Gdiplus::Status locked =
        native != nullptr ? native->SetStatus(GdipBitmapLockBits(native->GetImage(), &view,
                                                                 Gdiplus::ImageLockModeRead |
                                                                     Gdiplus::ImageLockModeWrite,
                                                                 Gdiplus::PixelFormat32bppARGB, &data))
                          : Gdiplus::InvalidParameter;
    if (locked != Gdiplus::Ok)
        HV_THROW(std::runtime_error, "HV::LBitmap::ApplyColorizer");

    // Each channel's new byte depends only on its old one: three tables of
    // 256 entries stand for the formula at every pixel.
    const std::array<std::uint32_t, 256> red = TintTable(tint.r, k, 16);
    const std::array<std::uint32_t, 256> green = TintTable(tint.g, k, 8);
    const std::array<std::uint32_t, 256> blue = TintTable(tint.b, k, 0);
    // The lock record's fields in locals: the pixel stores could otherwise
    // alias them.
    const std::size_t width = data.Width;
    const std::size_t height = data.Height;
    // Kept signed, since GDI+ strides may be negative.
    const std::ptrdiff_t stride = data.Stride;
    const auto tinted = [&](std::uint32_t pixel) {
        // The alpha byte passes through unchanged.
        return (pixel & 0xFF000000u) | red[(pixel >> 16) & 0xFF] | green[(pixel >> 8) & 0xFF] | blue[pixel & 0xFF];
    };
    auto* row = static_cast<std::uint8_t*>(data.Scan0);
    for (std::size_t y = 0; y < height; ++y, row += stride) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(row);
        std::size_t x = 0;
        // Two pixels per load and store: the table reads are the work.
        for (; x + 1 < width; x += 2) {
            std::uint64_t pair;
            // memcpy avoids unaligned 64-bit access. On Windows' little-endian layout the low half
            // is pixel x.
            std::memcpy(&pair, pixels + x, sizeof pair);
            pair = tinted(static_cast<std::uint32_t>(pair)) |
                   std::uint64_t{tinted(static_cast<std::uint32_t>(pair >> 32))} << 32;
            std::memcpy(pixels + x, &pair, sizeof pair);
        }
        // Handles the odd last pixel. Example: width 5 does pairs 0–1 and 2–3, then pixel 4 here.
        if (x < width)
            pixels[x] = tinted(pixels[x]);
    }
    // Unlocking writes the pixels back; a failure here is only recorded.
    native->SetStatus(GdipBitmapUnlockBits(native->GetImage(), &data));
}

ConstRCPtr<LBitmap> LBitmap::CreateColorizedBitmap(const ConstRCPtr<LColorizer>& colorizer, float alphaFactor,
                                                   int width, int height)
{
    // Size is checked before the colorizer, so a bad size raises even with a null colorizer.
    if (width <= 0 || height <= 0)
        HV_THROW(std::runtime_error, "HV::LBitmap::CreateColorizedBitmap");
    if (!colorizer)
        HV_THROW(std::runtime_error, "HV::LBitmap::CreateColorizedBitmap", "Null Pointer");
    if (colorizer->GetType() != ColorizerTypeSolid && colorizer->GetColor() != colorizer->GetEndColor())
        return CreateGradientFilledBitmap(width, height, colorizer,
                                          colorizer->GetType() == ColorizerTypeRadialGradient);
    ColorT color = colorizer->GetColor();
    // alphaFactor scales only alpha: 0.8 × 0.5 gives 0.4.
    color.a *= alphaFactor;
    return CreateFilledBitmap(width, height, color);
}

ConstRCPtr<LBitmap> LBitmap::CreateFilledBitmap(int width, int height, const ColorT& color)
{
    if (width <= 0 || height <= 0)
        HV_THROW(std::runtime_error, "HV::LBitmap::CreateFilledBitmap");
    Gdiplus::GpBitmap* image = nullptr;
    std::unique_ptr<NativeBitmap> native;
    // A stride of 0 and null pixels let GDI+ allocate the buffer.
    if (GdipCreateBitmapFromScan0(width, height, 0, Gdiplus::PixelFormat32bppARGB, nullptr, &image) == Gdiplus::Ok) {
        native = std::make_unique<NativeBitmap>(image);
        Gdiplus::BitmapData data{};
        // A null rectangle locks the whole image.
        if (native->SetStatus(GdipBitmapLockBits(image, nullptr, Gdiplus::ImageLockModeWrite,
                                                 Gdiplus::PixelFormat32bppARGB, &data)) == Gdiplus::Ok) {
            const DWORD argb = color.ToARGB();
            auto* row = static_cast<std::uint8_t*>(data.Scan0);
            for (UINT y = 0; y < data.Height; ++y, row += data.Stride) {
                auto* pixels = reinterpret_cast<DWORD*>(row);
                std::fill(pixels, pixels + data.Width, argb);
            }
            native->SetStatus(GdipBitmapUnlockBits(image, &data));
        }
    }
    // If creation or locking fails, the bitmap still has the requested size, with no image or
    // unfilled pixels.
    return new LBitmap(0, 0, width, height, nullptr, std::move(native));
}

ConstRCPtr<LBitmap> LBitmap::CreateGradientFilledBitmap(int, int, const ConstRCPtr<LColorizer>&, bool)
{
    HV_THROW(std::domain_error, "HV::LBitmap::CreateGradientFilledBitmap");
}

// --- LBitmapData -----------------------------------------------------------

LBitmapData::LBitmapData(const ConstRCPtr<LBitmap>& bitmap) : m_bitmap(bitmap)
{
    // A null bitmap, or one without an image, leaves the data empty and unlocked.
    const NativeBitmap* native = bitmap ? bitmap->GetNativeBitmap() : nullptr;
    if (native == nullptr)
        return;
    const Gdiplus::GpRect view{bitmap->GetX(), bitmap->GetY(), bitmap->GetWidth(), bitmap->GetHeight()};
    m_locked = native->SetStatus(GdipBitmapLockBits(native->GetImage(), &view, Gdiplus::ImageLockModeRead,
                                                    Gdiplus::PixelFormat32bppARGB, &m_lock)) == Gdiplus::Ok;
    // Zeroed on failure, so width, height and stride read 0 and Scan0 is null.
    if (!m_locked)
        m_lock = Gdiplus::BitmapData{};
}

LBitmapData::~LBitmapData()
{
    if (m_locked) {
        // m_bitmap keeps the image alive until this unlock.
        const NativeBitmap* native = m_bitmap->GetNativeBitmap();
        native->SetStatus(GdipBitmapUnlockBits(native->GetImage(), &m_lock));
    }
}

LONG* LBitmapData::GetPixelAddress(int x, int y)
{
    if (m_lock.Scan0 == nullptr)
        return nullptr;
    // Example: y = 2, stride 400, x = 3 gives byte 800 + 12 = 812. Widening to ptrdiff_t keeps y ×
    // stride from overflowing int. Coordinates are relative to the locked rectangle and are not
    // bounds-checked.
    return reinterpret_cast<LONG*>(static_cast<std::uint8_t*>(m_lock.Scan0) + std::ptrdiff_t{y} * m_lock.Stride +
                                   std::ptrdiff_t{4} * x);
}

} // namespace HV

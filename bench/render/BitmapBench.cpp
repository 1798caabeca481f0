// Bitmaps: a solid colorizer over a 256 x 256 image against copying the
// image's bytes with memcpy (goal: at most 16 times), and decoding a 256 x 256
// RGBA PNG resource into a bitmap against libpng decoding the same bytes
// straight from memory (goal: at most 1.3 times).
#include "BenchRatio.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/ResourceModule.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

constexpr int Side = 256;

void BM_MemcpyImage(benchmark::State& state)
{
    std::vector<std::uint32_t> source(Side * Side, 0xFF336699u);
    std::vector<std::uint32_t> target(Side * Side);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * 4);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

void BM_SolidColorizer(benchmark::State& state)
{
    const HV::ConstRCPtr<HV::LBitmap> bitmap = HV::LBitmap::CreateFilledBitmap(Side, Side, HV::ColorT(0.2f, 0.4f, 0.6f, 1));
    const HV::ConstRCPtr<HV::LColorizer> tint =
        new HV::LColorizer(u"tint", HV::ColorizerTypeSolid, HV::ColorT(1, 0.5f, 0, 0.5f), HV::ColorT(), 0, 0, 0, 0);
    for (auto _ : state) {
        HV::LBitmap::ApplyColorizer(bitmap, tint, 1.0f);
        benchmark::ClobberMemory();
    }
}

std::span<const unsigned char> SkinBytes()
{
    const HRSRC resource = FindResourceW(nullptr, u"SKIN256_PNG", u"GDIPLUS");
    if (resource == nullptr)
        std::abort();
    return {static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource))),
            SizeofResource(nullptr, resource)};
}

struct MemoryReader {
    std::span<const unsigned char> rest;
};

void ReadMemory(png_structp png, png_bytep data, png_size_t size)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (size > reader->rest.size())
        png_error(png, "cut short");
    std::memcpy(data, reader->rest.data(), size);
    reader->rest = reader->rest.subspan(size);
}

// libpng on its own: the bytes from memory into B, G, R, A rows.
void DecodeWithLibpng(std::span<const unsigned char> bytes, std::vector<std::uint32_t>& pixels,
                      std::vector<png_bytep>& rows)
{
    MemoryReader reader{bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        std::abort();
    png_set_read_fn(png, &reader, ReadMemory);
    png_read_info(png, info);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(pixels.data() + std::size_t{y} * width);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

// Each decode makes a new image, as loading a bitmap does: the pixels are
// allocated per decode on both sides.
void BM_LibpngDecode(benchmark::State& state)
{
    const std::span<const unsigned char> bytes = SkinBytes();
    std::vector<png_bytep> rows(Side);
    for (auto _ : state) {
        std::vector<std::uint32_t> pixels(Side * Side);
        DecodeWithLibpng(bytes, pixels, rows);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_DecodeResourceBitmap(benchmark::State& state)
{
    HV::SetResourceModule(GetModuleHandleW(nullptr));
    for (auto _ : state) {
        // The only user lets go at once: every request decodes anew.
        const HV::ConstRCPtr<HV::LBitmap> bitmap = HV::LBitmap::GetCachedBitmap(u"::skin256.png");
        if (!bitmap || bitmap->GetWidth() != Side)
            std::abort();
    }
}

} // namespace

BENCHMARK(BM_MemcpyImage);
BENCHMARK(BM_SolidColorizer);
BENCHMARK(BM_LibpngDecode);
BENCHMARK(BM_DecodeResourceBitmap);
[[maybe_unused]] const bool colorizerRatio = velmora::bench::RegisterRatio(
    "BM_SolidColorizer", "BM_MemcpyImage", "solid colorizer over 256 x 256 / memcpy (at most 16)", 16.0);
[[maybe_unused]] const bool decodeRatio = velmora::bench::RegisterRatio(
    "BM_DecodeResourceBitmap", "BM_LibpngDecode", "256 x 256 PNG resource to bitmap / libpng alone (at most 1.3)", 1.3);

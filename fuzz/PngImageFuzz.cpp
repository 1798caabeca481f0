// PNG images as a skin names them: the input is the file, one of the
// program's resources. GDI+ decodes it as every skin image is decoded (a
// stream over a copy of the bytes), and what decodes is drawn through the
// GDI+ renderer into a window: 1:1, stretched, tiled and centred, whole and
// in part, plain and tinted as a skin part is.
//
// What must hold of any image: drawn 1:1 onto a cleared surface it reaches
// the surface unchanged (every pixel's alpha, and the colour of every opaque
// pixel), a tint keeps every pixel's alpha, and the input leaves no handle
// behind.
#include "FuzzSupport.h"
#include "ProgramResources.h"

#include "Renderer/Gdi/GDIRenderContext.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/ResourceModule.h"

#include "platform/Clock.h"
#include "ui/Windows.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using velmora::fuzz::Require;

constexpr int kWidth = 48;
constexpr int kHeight = 40;

struct Drawing {
    HWND window = nullptr;
    HV::ConstRCPtr<HV::LRenderer> renderer;
    HV::ConstRCPtr<HV::LRenderContextInfo> context;

    HV::LRenderer& Renderer() const { return const_cast<HV::LRenderer&>(*renderer); }
    std::uint32_t Pixel(int x, int y) const
    {
        const auto& gdi = dynamic_cast<const HV::LGDIRenderContextInfo&>(*context);
        Gdiplus::ARGB pixel = 0;
        Require(GdipBitmapGetPixel(gdi.GetFrontSurface()->GetBitmap().GetImage(), x, y, &pixel) == Gdiplus::Ok,
                "the window's surface does not read");
        return pixel;
    }
};

// One window and renderer for the whole run, as the program keeps them
// while it draws image after image.
Drawing* g_drawing = nullptr;

HV::ColorT Colour(std::uint32_t argb)
{
    HV::ColorT colour;
    colour.FromARGB(argb);
    return colour;
}

std::string Where(int x, int y, std::uint32_t expected, std::uint32_t found)
{
    char text[96];
    std::snprintf(text, sizeof text, " at %d,%d: 0x%08X, not 0x%08X", x, y, found, expected);
    return text;
}

// The image 1:1 at the window's corner, on a cleared surface.
void CheckOneToOne(const HV::ConstRCPtr<HV::LBitmap>& image)
{
    HV::LRenderer& renderer = g_drawing->Renderer();
    renderer.FillRect({0, 0, kWidth, kHeight}, Colour(0), false);
    renderer.DrawBitmap(image, {0, 0, image->GetWidth(), image->GetHeight()}, 0);
    const HV::ConstRCPtr<HV::LBitmapData> pixels(new HV::LBitmapData(image));
    auto& data = const_cast<HV::LBitmapData&>(*pixels);
    Require(data.GetWidth() == image->GetWidth() && data.GetHeight() == image->GetHeight(),
            "an image's pixels do not lock");
    for (int y = 0; y < std::min(kHeight, image->GetHeight()); ++y)
        for (int x = 0; x < std::min(kWidth, image->GetWidth()); ++x) {
            const auto source = static_cast<std::uint32_t>(*data.GetPixelAddress(x, y));
            const std::uint32_t drawn = g_drawing->Pixel(x, y);
            const bool opaque = source >> 24 == 0xFF;
            Require(opaque ? drawn == source : drawn >> 24 == source >> 24,
                    "an image drawn 1:1 reaches the window changed" + Where(x, y, source, drawn));
        }
}

// A tinted copy, as a skin part makes one: every pixel keeps its alpha.
HV::ConstRCPtr<HV::LBitmap> CheckedTint(const HV::ConstRCPtr<HV::LBitmap>& image)
{
    const HV::ConstRCPtr<HV::LColorizer> tint(
        new HV::LColorizer(u"Tint", HV::ColorizerTypeSolid, Colour(0xC0FF8000), Colour(0xC0FF8000), 0, 0, 0, 0));
    const HV::ConstRCPtr<HV::LBitmap> tinted =
        HV::LBitmap::CreatePartBitmap(tint, 0.75f, image->GetWidth(), image->GetHeight(), image, nullptr);
    Require(tinted && tinted->GetWidth() == image->GetWidth() && tinted->GetHeight() == image->GetHeight(),
            "a tinted copy is not the image's size");
    const HV::ConstRCPtr<HV::LBitmapData> before(new HV::LBitmapData(image));
    const HV::ConstRCPtr<HV::LBitmapData> after(new HV::LBitmapData(tinted));
    auto& source = const_cast<HV::LBitmapData&>(*before);
    auto& copy = const_cast<HV::LBitmapData&>(*after);
    Require(copy.GetWidth() == source.GetWidth() && copy.GetHeight() == source.GetHeight(),
            "a tinted copy's pixels do not lock");
    for (int y = 0; y < source.GetHeight(); ++y)
        for (int x = 0; x < source.GetWidth(); ++x) {
            const auto was = static_cast<std::uint32_t>(*source.GetPixelAddress(x, y));
            const auto is = static_cast<std::uint32_t>(*copy.GetPixelAddress(x, y));
            Require(was >> 24 == is >> 24, "a tint changes a pixel's alpha" + Where(x, y, was, is));
        }
    return tinted;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::PrepareProcess();
    velmora::platform::UseVirtualTime();
    HV::SetResourceModule(GetModuleHandleW(nullptr));
    g_drawing = new Drawing;
    g_drawing->window =
        CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    Require(g_drawing->window != nullptr, "no window");
    g_drawing->renderer = HV::LRenderer::Create(1, g_drawing->window);
    Require(g_drawing->renderer &&
                g_drawing->Renderer().InitRenderContextInfo({0, 0, kWidth, kHeight}, g_drawing->window, false,
                                                            g_drawing->context) == 0,
            "the GDI+ renderer does not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const velmora::fuzz::LeakScope leaks;
    {
        // A name of its own for each input: the renderer's cache keeps
        // images it drew alive, and with them their entries in the images'
        // cache, which would answer for a name seen before.
        static unsigned inputs = 0;
        const std::u16string name = u"FUZZ" + std::u16string(HV::String(std::to_string(++inputs).c_str()).GetData());
        const velmora::fuzz::ProgramResource file(u"GDIPLUS", name + u"_PNG", data, size);
        const HV::ConstRCPtr<HV::LBitmap> image = HV::LBitmap::GetCachedBitmap((u"::" + name + u".png").c_str());
        if (!image)
            return 0;
        Require(image->GetWidth() > 0 && image->GetHeight() > 0, "an image without pixels decodes");
        const int width = image->GetWidth();
        const int height = image->GetHeight();

        HV::LRenderer& renderer = g_drawing->Renderer();
        auto& context = const_cast<HV::LGDIRenderContextInfo&>(
            dynamic_cast<const HV::LGDIRenderContextInfo&>(*g_drawing->context));
        context.GetPaintRegion().Clear();
        context.GetPaintRegion().AddRect(HV::RegionRect{0, 0, kWidth, kHeight});
        Require(renderer.RenderStart(g_drawing->context) == 0, "no frame starts");
        CheckOneToOne(image);

        renderer.FillRect({0, 0, kWidth, kHeight}, Colour(0xFF203040), false);
        renderer.DrawBitmap(image, {2, 2, 20, 14}, 0);
        renderer.DrawBitmap(image, {24, 2, 22, 14}, 1);
        renderer.DrawBitmap(image, {2, 18, 18, 20}, 2);
        const HV::ConstRCPtr<HV::LBitmap> part =
            image->CreateSubBitmap(width / 4, height / 4, std::max(1, width / 2), std::max(1, height / 2));
        renderer.DrawBitmap(part, {22, 18, 24, 20}, 1);
        renderer.DrawBitmap(CheckedTint(part), {0, 0, kWidth, kHeight}, 0);
        Require(renderer.RenderFinish(g_drawing->context) == 0, "the frame does not finish");
    }
    leaks.Check("png_image");
    return 0;
}

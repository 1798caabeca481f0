// A small scene drawn through any renderer into a window: a paint region of
// two rectangles, a transparent clear, a clip, fills, an image 1:1,
// stretched, tiled and centred, a list of coloured rectangles, outlines and a
// line of text. Each renderer's tests compare what reaches the window with a
// reference image.
#pragma once

#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/Font.h"

namespace velmora::test {

// The window the scene is drawn into.
constexpr int kSceneWidth = 160;
constexpr int kSceneHeight = 100;
// The image the scene draws: the program resource "QUADRANTS_PNG" of type
// "GDIPLUS", 12 x 8 pixels in four opaque quarters of 6 x 4.
constexpr const char16_t* kSceneImage = u"::quadrants.png";
// Where the scene's text lies (with room for any face's overhang); pixels
// outside it are shapes and images, to be matched exactly.
constexpr HV::RectT<LONG> kSceneTextBox{4, 60, 100, 22};

inline HV::ColorT SceneColour(DWORD argb)
{
    HV::ColorT colour;
    colour.FromARGB(argb);
    return colour;
}

// One frame of the scene on `context`, a window context the size of the
// scene.
inline void DrawRenderScene(HV::LRenderer& renderer, const HV::ConstRCPtr<HV::LRenderContextInfo>& context)
{
    HV::LRectRegion& region = const_cast<HV::LRenderContextInfo&>(*context).GetPaintRegion();
    region.Clear();
    region.AddRect(HV::RegionRect{0, 0, kSceneWidth, 56});
    region.AddRect(HV::RegionRect{0, 56, 120, kSceneHeight});

    renderer.RenderStart(context);
    renderer.FillRect({0, 0, kSceneWidth, kSceneHeight}, SceneColour(0), false);
    renderer.PushClip({2, 2, kSceneWidth - 4, kSceneHeight - 4}, {2, 2, kSceneWidth - 4, kSceneHeight - 4}, nullptr,
                      true);
    // In the clip's coordinates from here on; the clip cuts the first fill.
    renderer.FillRect({-10, -10, kSceneWidth, kSceneHeight}, SceneColour(0xFF2A3440), true);
    renderer.FillRect({100, 40, 60, 20}, SceneColour(0xFFE0E0E0), true);
    renderer.FillRect({90, 30, 30, 30}, SceneColour(0x80FF8000), true);

    const HV::ConstRCPtr<HV::LBitmap> image = HV::LBitmap::GetCachedBitmap(kSceneImage);
    renderer.DrawBitmap(image, {2, 2, 12, 8}, 0);   // 1:1
    renderer.DrawBitmap(image, {18, 2, 24, 16}, 0); // stretched
    renderer.DrawBitmap(image, {46, 2, 40, 8}, 1);  // tiled with a texture
    renderer.DrawBitmap(image, {46, 12, 30, 8}, 1); // tiled one by one
    renderer.DrawBitmap(image, {90, 2, 20, 20}, 2); // centred
    renderer.DrawBitmap(image->CreateSubBitmap(3, 2, 6, 4), {114, 2, 18, 8}, 1);

    HV::ColorRectListT<float> list;
    list.Add({0, 0, 10, 6}, 0xFF20C0F0);
    list.Add({6, 3, 10, 6}, 0xFFF04080);
    list.Add({12, 6, 10, 6}, 0xFF80F040);
    list.SetScale(1.5f, 1.0f);
    renderer.DrawColorRectList(list, {2, 24}, true);

    renderer.DrawRect({44, 24, 30, 20}, SceneColour(0xFF405060), SceneColour(0xFFFFFFFF), 1);
    renderer.DrawLine({80, 24}, {110, 44}, SceneColour(0xFFFFFF00), 1);
    HV::PolylineT<float> star;
    for (const HV::PointT<float>& p : {HV::PointT<float>{0, 0}, {16, 0}, {2, 12}, {8, -6}, {14, 12}})
        star.Add(p);
    renderer.FillPolygon(star, SceneColour(0xFF00C070), {120, 30}, {1, 1}, true);

    renderer.DrawString(u"Velmora 24/96", HV::LFont::GetOrCreate(u"Arial", 10, 0), {kSceneTextBox.x + 2, 62},
                        SceneColour(0xFFFFFFFF));
    renderer.PopState();
    renderer.RenderFinish(context);
}

} // namespace velmora::test

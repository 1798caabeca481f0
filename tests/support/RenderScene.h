// A small scene drawn through any renderer into a window: a paint region of
// two rectangles, a transparent clear, a clip, fills, an image 1:1,
// stretched, tiled and centred, a list of coloured rectangles, outlines and a
// line of text. Each renderer's tests compare what reaches the window with a
// reference image; the scene is also a table of its items, so that tests
// comparing renderers can derive which pixels each item decides.
#pragma once

#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/Font.h"

#include <span>

namespace velmora::test {

// The window the scene is drawn into.
constexpr int kSceneWidth = 160;
constexpr int kSceneHeight = 100;
// The image the scene draws: the program resource "QUADRANTS_PNG" of type
// "GDIPLUS", 12 x 8 pixels in four opaque quarters of 6 x 4.
constexpr const char16_t* kSceneImage = u"::quadrants.png";
constexpr int kSceneImageWidth = 12;
constexpr int kSceneImageHeight = 8;
// Where the scene's text lies (with room for any face's overhang); pixels
// outside it are shapes and images, to be matched exactly.
constexpr HV::RectT<LONG> kSceneTextBox{4, 60, 100, 22};

// The paint region, in window coordinates (left, top, right, bottom).
constexpr HV::RegionRect kScenePaintRegion[] = {{0, 0, kSceneWidth, 56}, {0, 56, 120, kSceneHeight}};
// The clip every item is drawn in; its corner is the items' origin.
constexpr HV::RectT<LONG> kSceneClip{2, 2, kSceneWidth - 4, kSceneHeight - 4};

enum class SceneItemKind {
    kFill,         // FillRect blending `rect` with `colour`
    kImage,        // DrawBitmap of the image (or its `part`) into `rect`, `resizeType`
    kColourRect,   // one entry of the colour-rectangle list, before its scale
    kRectangle,    // DrawRect: `rect` filled with `colour`, outlined in `outline`
    kLine,         // DrawLine from (x, y) to (x + width, y + height) in `colour`
    kPolygon,      // FillPolygon of kSceneStar moved to (x, y) in `colour`
    kText,         // DrawString of kSceneText at (x, y) in `colour`
};

struct SceneItem {
    SceneItemKind kind;
    HV::RectT<LONG> rect; // in the clip's coordinates
    DWORD colour = 0;
    DWORD outline = 0;
    int resizeType = 0;
    HV::RectT<LONG> part{}; // of the image; empty: the whole image
};

// Consecutive colour rectangles are drawn as one list, at this offset and
// scale.
constexpr HV::PointT<double> kSceneColourListOffset{2, 24};
constexpr float kSceneColourListScaleX = 1.5f;
constexpr float kSceneColourListScaleY = 1.0f;
// The filled polygon's points (a five-pointed star, crossing itself).
constexpr HV::PointT<float> kSceneStar[] = {{0, 0}, {16, 0}, {2, 12}, {8, -6}, {14, 12}};
constexpr const char16_t* kSceneText = u"Velmora 24/96";
constexpr const char16_t* kSceneFontFace = u"Arial";
constexpr float kSceneFontSize = 10;

// The items in drawing order, after a transparent clear of the window and
// the clip; the clip cuts the first fill.
constexpr SceneItem kSceneItems[] = {
    {SceneItemKind::kFill, {-10, -10, kSceneWidth, kSceneHeight}, 0xFF2A3440},
    {SceneItemKind::kFill, {100, 40, 60, 20}, 0xFFE0E0E0},
    {SceneItemKind::kFill, {90, 30, 30, 30}, 0x80FF8000},
    {SceneItemKind::kImage, {2, 2, 12, 8}, 0, 0, 0},   // 1:1
    {SceneItemKind::kImage, {18, 2, 24, 16}, 0, 0, 0}, // stretched
    {SceneItemKind::kImage, {46, 2, 40, 8}, 0, 0, 1},  // tiled with a texture
    {SceneItemKind::kImage, {46, 12, 30, 8}, 0, 0, 1}, // tiled one by one
    {SceneItemKind::kImage, {90, 2, 20, 20}, 0, 0, 2}, // centred
    {SceneItemKind::kImage, {114, 2, 18, 8}, 0, 0, 1, {3, 2, 6, 4}},
    {SceneItemKind::kColourRect, {0, 0, 10, 6}, 0xFF20C0F0},
    {SceneItemKind::kColourRect, {6, 3, 10, 6}, 0xFFF04080},
    {SceneItemKind::kColourRect, {12, 6, 10, 6}, 0xFF80F040},
    {SceneItemKind::kRectangle, {44, 24, 30, 20}, 0xFF405060, 0xFFFFFFFF},
    {SceneItemKind::kLine, {80, 24, 30, 20}, 0xFFFFFF00},
    {SceneItemKind::kPolygon, {120, 30, 0, 0}, 0xFF00C070},
    {SceneItemKind::kText, {kSceneTextBox.x + 2, 62, 0, 0}, 0xFFFFFFFF},
};

inline HV::ColorT SceneColour(DWORD argb)
{
    HV::ColorT colour;
    colour.FromARGB(argb);
    return colour;
}

inline HV::ConstRCPtr<HV::LFont> SceneFont() { return HV::LFont::GetOrCreate(kSceneFontFace, kSceneFontSize, 0); }

// Where a colour rectangle lands, in the clip's coordinates.
inline HV::RectT<LONG> SceneColourRectPlace(const HV::RectT<LONG>& entry)
{
    const auto scaled = [](LONG v, float scale) { return static_cast<LONG>(static_cast<float>(v) * scale); };
    return {static_cast<LONG>(kSceneColourListOffset.x) + scaled(entry.x, kSceneColourListScaleX),
            static_cast<LONG>(kSceneColourListOffset.y) + scaled(entry.y, kSceneColourListScaleY),
            scaled(entry.width, kSceneColourListScaleX), scaled(entry.height, kSceneColourListScaleY)};
}

// Draws the first of `items` and returns how many it drew: a run of colour
// rectangles is one list.
inline std::size_t DrawSceneItem(HV::LRenderer& renderer, std::span<const SceneItem> items)
{
    const SceneItem& item = items.front();
    std::size_t consumed = 1;
    switch (item.kind) {
    case SceneItemKind::kFill:
        renderer.FillRect(item.rect, SceneColour(item.colour), true);
        break;
    case SceneItemKind::kImage: {
        HV::ConstRCPtr<HV::LBitmap> image = HV::LBitmap::GetCachedBitmap(kSceneImage);
        if (item.part.width > 0)
            image = image->CreateSubBitmap(item.part.x, item.part.y, item.part.width, item.part.height);
        renderer.DrawBitmap(image, item.rect, item.resizeType);
        break;
    }
    case SceneItemKind::kColourRect: {
        HV::ColorRectListT<float> list;
        for (consumed = 0; consumed < items.size() && items[consumed].kind == SceneItemKind::kColourRect;
             ++consumed) {
            const HV::RectT<LONG>& r = items[consumed].rect;
            list.Add({static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                      static_cast<float>(r.height)},
                     items[consumed].colour);
        }
        list.SetScale(kSceneColourListScaleX, kSceneColourListScaleY);
        renderer.DrawColorRectList(list, kSceneColourListOffset, true);
        break;
    }
    case SceneItemKind::kRectangle:
        renderer.DrawRect(item.rect, SceneColour(item.colour), SceneColour(item.outline), 1);
        break;
    case SceneItemKind::kLine:
        renderer.DrawLine({static_cast<float>(item.rect.x), static_cast<float>(item.rect.y)},
                          {static_cast<float>(item.rect.x + item.rect.width),
                           static_cast<float>(item.rect.y + item.rect.height)},
                          SceneColour(item.colour), 1);
        break;
    case SceneItemKind::kPolygon: {
        HV::PolylineT<float> star;
        for (const HV::PointT<float>& p : kSceneStar)
            star.Add(p);
        renderer.FillPolygon(star, SceneColour(item.colour),
                             {static_cast<float>(item.rect.x), static_cast<float>(item.rect.y)}, {1, 1}, true);
        break;
    }
    case SceneItemKind::kText:
        renderer.DrawString(kSceneText, SceneFont(), {item.rect.x, item.rect.y}, SceneColour(item.colour));
        break;
    }
    return consumed;
}

// One frame of the scene on `context`, a window context the size of the
// scene.
inline void DrawRenderScene(HV::LRenderer& renderer, const HV::ConstRCPtr<HV::LRenderContextInfo>& context)
{
    HV::LRectRegion& region = const_cast<HV::LRenderContextInfo&>(*context).GetPaintRegion();
    region.Clear();
    for (const HV::RegionRect& r : kScenePaintRegion)
        region.AddRect(r);

    renderer.RenderStart(context);
    renderer.FillRect({0, 0, kSceneWidth, kSceneHeight}, SceneColour(0), false);
    const HV::RectT<double> clip = kSceneClip.ToDouble();
    renderer.PushClip(clip, clip, nullptr, true);
    const std::span<const SceneItem> items(kSceneItems);
    for (std::size_t i = 0; i < items.size();)
        i += DrawSceneItem(renderer, items.subspan(i));
    renderer.PopState();
    renderer.RenderFinish(context);
}

} // namespace velmora::test

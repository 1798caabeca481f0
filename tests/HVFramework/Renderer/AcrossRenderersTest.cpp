// The scene through the OpenGL renderer (headless, EGL) and through the
// GDI+ renderer into windows of the same size, pixel against pixel where the
// two must agree. Which pixels those are follows from the scene's own table
// of items, painted in drawing order onto a map of rules:
//   - blending fills and images drawn 1:1 at whole pixels decide their
//     pixels exactly, or within 1 per channel where a translucent fill
//     blended them;
//   - tiled images only where the destination holds whole tiles, centred
//     ones only when the image is smaller and the margins even;
//   - stretched images, the pixels near lines and polygon edges, polygons
//     crossing themselves (OpenGL draws none) and the text's surroundings
//     decide nothing; lines must show ink all along, text only inside the
//     box the drawing renderer measures for it;
//   - the transparent clear (a blend-false fill) decides nothing either:
//     OpenGL clears at the origin plus the rectangle in the window, GDI+
//     writes its surface at the rectangle's coordinates;
//   - pixels outside the paint region are the window's own business.
// The screenshots are written to the build folder (scene-gl.png,
// scene-gdi.png) for people to look at.
#include "RenderScene.h"
#include "TestApplication.h"

#include "UiControl.h"
#include "Utilities/ResourceModule.h"
#include "WglControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using platform::PixelImage;

// A pixel's rule: not compared, or the largest difference per channel.
constexpr int kIgnored = -1;
constexpr int kExact = 0;
constexpr int kBlended = 1;
// How far from a line's centre (or a polygon's edge) pixels take part in
// its antialiasing, in either renderer.
constexpr double kEdgeBand = 1.5;
// A channel moving by more than this counts as ink.
constexpr int kInk = 24;

int ChannelDistance(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

struct Segment {
    double x0, y0, x1, y1;
};

double DistanceToSegment(double px, double py, const Segment& s)
{
    const double dx = s.x1 - s.x0;
    const double dy = s.y1 - s.y0;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

// Whether two edges of a closed outline that are not neighbours cross.
bool CrossesItself(const std::vector<Segment>& edges)
{
    const auto side = [](const Segment& s, double x, double y) {
        return (s.x1 - s.x0) * (y - s.y0) - (s.y1 - s.y0) * (x - s.x0);
    };
    const std::size_t n = edges.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = i + 2; k < n; ++k) {
            if (i == 0 && k == n - 1)
                continue;
            const Segment& a = edges[i];
            const Segment& b = edges[k];
            if (side(a, b.x0, b.y0) * side(a, b.x1, b.y1) < 0 && side(b, a.x0, a.y0) * side(b, a.x1, a.y1) < 0)
                return true;
        }
    return false;
}

// Even-odd: the fill rule of both renderers' polygons.
bool InsidePolygon(double px, double py, const std::vector<Segment>& edges)
{
    bool inside = false;
    for (const Segment& e : edges)
        if ((e.y0 > py) != (e.y1 > py) && px < e.x0 + (py - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0))
            inside = !inside;
    return inside;
}

// What one renderer made of the scene, and where it measured the text.
struct Drawn {
    PixelImage image;
    HV::RectT<LONG> textBox{};
};

// Which pixels each renderer must agree on, and which item decided them.
class RuleMap
{
public:
    RuleMap() : m_rule(kSceneWidth * kSceneHeight, kIgnored), m_item(kSceneWidth * kSceneHeight, -1) {}

    int Rule(int x, int y) const { return m_rule[Index(x, y)]; }
    int Item(int x, int y) const { return m_item[Index(x, y)]; }

    // Paints `rule` over `rect` (window coordinates), inside the clip.
    void Paint(const HV::RectT<LONG>& rect, int rule, int item)
    {
        ForEach(rect, [&](int x, int y) { Set(x, y, rule, item); });
    }
    // A fill of `alpha`: opaque decides its pixels, translucent blends
    // what was decided before.
    void PaintFill(const HV::RectT<LONG>& rect, std::uint8_t alpha, int item)
    {
        ForEach(rect, [&](int x, int y) {
            const int before = Rule(x, y);
            Set(x, y, alpha == 0xFF ? kExact : before == kIgnored ? kIgnored : std::max(before, kBlended), item);
        });
    }
    // Ignores every pixel whose centre lies within `band` of a segment.
    void IgnoreNear(const std::vector<Segment>& segments, double band, int item)
    {
        ForEach({0, 0, kSceneWidth, kSceneHeight}, [&](int x, int y) {
            for (const Segment& s : segments)
                if (DistanceToSegment(x + 0.5, y + 0.5, s) <= band)
                    Set(x, y, kIgnored, item);
        });
    }
    // An opaque polygon: inside decides, its edges' band does not.
    void PaintPolygon(const std::vector<Segment>& edges, int item)
    {
        ForEach({0, 0, kSceneWidth, kSceneHeight}, [&](int x, int y) {
            if (InsidePolygon(x + 0.5, y + 0.5, edges))
                Set(x, y, kExact, item);
        });
        IgnoreNear(edges, kEdgeBand, item);
    }

private:
    static std::size_t Index(int x, int y) { return static_cast<std::size_t>(y) * kSceneWidth + x; }
    void Set(int x, int y, int rule, int item)
    {
        m_rule[Index(x, y)] = rule;
        m_item[Index(x, y)] = item;
    }
    template <class F>
    static void ForEach(const HV::RectT<LONG>& rect, F f)
    {
        HV::RectT<LONG> cut;
        if (!HV::RectT<LONG>::Intersect(cut, rect, kSceneClip))
            return;
        for (LONG y = cut.y; y < cut.y + cut.height; ++y)
            for (LONG x = cut.x; x < cut.x + cut.width; ++x)
                f(x, y);
    }

    std::vector<int> m_rule;
    std::vector<int> m_item;
};

HV::RectT<LONG> InWindow(const HV::RectT<LONG>& rect)
{
    return {rect.x + kSceneClip.x, rect.y + kSceneClip.y, rect.width, rect.height};
}

// The scene's strokes in window coordinates, as the items give them: the
// line, or the rectangle's outline; each renderer's pixels for them lie
// within the band around these.
std::vector<Segment> Strokes(const SceneItem& item)
{
    const HV::RectT<LONG> r = InWindow(item.rect);
    const double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    if (item.kind == SceneItemKind::kLine)
        return {{x0, y0, x1, y1}};
    return {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
}

std::vector<Segment> StarEdges(const SceneItem& item)
{
    std::vector<Segment> edges;
    const std::size_t n = std::size(kSceneStar);
    const double ox = item.rect.x + kSceneClip.x;
    const double oy = item.rect.y + kSceneClip.y;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = kSceneStar[i];
        const auto& b = kSceneStar[(i + 1) % n];
        edges.push_back({ox + a.x, oy + a.y, ox + b.x, oy + b.y});
    }
    return edges;
}

bool InPaintRegion(int x, int y)
{
    return std::ranges::any_of(kScenePaintRegion, [&](const HV::RegionRect& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    });
}

// The rules of every item of the scene, the text's surroundings taken from
// both renderers' measured boxes.
RuleMap SceneRules(const std::array<HV::RectT<LONG>, 2>& textBoxes)
{
    RuleMap map;
    int index = 0;
    for (const SceneItem& item : kSceneItems) {
        const HV::RectT<LONG> place = InWindow(item.rect);
        switch (item.kind) {
        case SceneItemKind::kFill:
            map.PaintFill(place, static_cast<std::uint8_t>(item.colour >> 24), index);
            break;
        case SceneItemKind::kImage: {
            const LONG w = item.part.width > 0 ? item.part.width : kSceneImageWidth;
            const LONG h = item.part.width > 0 ? item.part.height : kSceneImageHeight;
            const LONG dw = place.width - w;
            const LONG dh = place.height - h;
            if (item.resizeType == 0 && dw == 0 && dh == 0) {
                map.Paint(place, kExact, index);
            } else if (item.resizeType == 1) {
                // The last tiles may reach past the destination, cut only
                // by the clip (OpenGL), or be cut at its edges (GDI+).
                map.Paint({place.x, place.y, (place.width + w - 1) / w * w, (place.height + h - 1) / h * h},
                          kIgnored, index);
                map.Paint({place.x, place.y, place.width / w * w, place.height / h * h}, kExact, index);
            } else if (item.resizeType == 2 && dw > 0 && dh > 0 && dw % 2 == 0 && dh % 2 == 0) {
                // Around the image the destination keeps what was there.
                map.Paint({place.x + dw / 2, place.y + dh / 2, w, h}, kExact, index);
            } else {
                map.Paint(place, kIgnored, index);
            }
            break;
        }
        case SceneItemKind::kColourRect:
            map.Paint(InWindow(SceneColourRectPlace(item.rect)), kExact, index);
            break;
        case SceneItemKind::kRectangle:
            map.PaintFill(place, static_cast<std::uint8_t>(item.colour >> 24), index);
            map.IgnoreNear(Strokes(item), kEdgeBand, index);
            break;
        case SceneItemKind::kLine:
            map.IgnoreNear(Strokes(item), kEdgeBand, index);
            break;
        case SceneItemKind::kPolygon: {
            // The OpenGL renderer's tessellator makes no vertices where
            // edges cross, and so draws no polygon that crosses itself.
            const std::vector<Segment> edges = StarEdges(item);
            if (!CrossesItself(edges)) {
                map.PaintPolygon(edges, index);
                break;
            }
            double left = kSceneWidth, top = kSceneHeight, right = 0, bottom = 0;
            for (const Segment& e : edges) {
                left = std::min({left, e.x0, e.x1});
                top = std::min({top, e.y0, e.y1});
                right = std::max({right, e.x0, e.x1});
                bottom = std::max({bottom, e.y0, e.y1});
            }
            const auto x = static_cast<LONG>(std::floor(left - kEdgeBand));
            const auto y = static_cast<LONG>(std::floor(top - kEdgeBand));
            map.Paint({x, y, static_cast<LONG>(std::ceil(right + kEdgeBand)) - x + 1,
                       static_cast<LONG>(std::ceil(bottom + kEdgeBand)) - y + 1},
                      kIgnored, index);
            break;
        }
        case SceneItemKind::kText:
            for (const HV::RectT<LONG>& box : textBoxes)
                if (box.width > 0)
                    map.Paint({box.x - 2, box.y - 2, box.width + 4, box.height + 4}, kIgnored, index);
            break;
        }
        ++index;
    }
    return map;
}

const SceneItem& FindItem(SceneItemKind kind)
{
    return *std::ranges::find(kSceneItems, kind, &SceneItem::kind);
}

class AcrossRenderers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ConfigureWgl(platform::DefaultWglConfiguration());
        HV::SetResourceModule(GetModuleHandleW(nullptr));
    }
    void TearDown() override
    {
        app_.SetMeasurementRenderer(nullptr);
        HV::SetResourceModule(nullptr);
    }

    // The scene through the renderer of `type` in a window of its own.
    Drawn Draw(int type, const char* screenshot)
    {
        Drawn drawn;
        const HWND window = CreateWindowExW(0, u"Panel", u"", 0, 0, 0, kSceneWidth, kSceneHeight, nullptr, nullptr,
                                            nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        {
            const HV::ConstRCPtr<HV::LRenderer> made = HV::LRenderer::Create(type, window);
            auto& renderer = const_cast<HV::LRenderer&>(*made);
            // The OpenGL renderer places text by the font's ascent, which
            // the application's measuring renderer gives: the window's own,
            // as in a program whose windows draw through OpenGL.
            if (type == 0)
                app_.SetMeasurementRenderer(made);
            HV::ConstRCPtr<HV::LRenderContextInfo> context;
            EXPECT_EQ(renderer.InitRenderContextInfo({0, 0, kSceneWidth, kSceneHeight}, window, false, context), 0);
            DrawRenderScene(renderer, context);

            // Where the text's ink may go: the measured extent, whose y
            // counts from the baseline, which lies the font's ascent below
            // the position given to DrawString.
            LONG height = 0, ascent = 0, descent = 0;
            renderer.GetFontMetrics(SceneFont(), height, ascent, descent);
            const HV::RectT<float> extent = renderer.MeasureString(kSceneText, SceneFont());
            const HV::RectT<LONG> at = InWindow(FindItem(SceneItemKind::kText).rect);
            drawn.textBox = {at.x + static_cast<LONG>(std::floor(extent.x)),
                             at.y - ascent + static_cast<LONG>(std::floor(extent.y)),
                             static_cast<LONG>(std::ceil(extent.width)), static_cast<LONG>(std::ceil(extent.height))};
            app_.SetMeasurementRenderer(nullptr);
        }
        drawn.image = *platform::WindowImage(window);
        const std::vector<std::uint8_t> png = platform::WindowScreenshotPng(window);
        std::ofstream(std::string(VELMORA_RENDERER_OUTPUT_DIR) + "/" + screenshot, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        DestroyWindow(window);
        return drawn;
    }

    TestApplication app_;
};

// Ink along each stroke: every pixel step along it (ends left out, where
// caps differ) has a pixel within the band standing out from the pixels
// just beyond the band on both sides.
void ExpectInkAlong(const PixelImage& image, const Segment& s, const char* renderer)
{
    const double dx = s.x1 - s.x0;
    const double dy = s.y1 - s.y0;
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const int steps = static_cast<int>(std::abs(alongX ? dx : dy));
    int missing = 0;
    for (int i = 1; i < steps - 1; ++i) {
        const double t = (i + 0.5) / std::abs(alongX ? dx : dy);
        const double cx = s.x0 + t * dx;
        const double cy = s.y0 + t * dy;
        const int major = static_cast<int>(std::floor(alongX ? cx : cy));
        const int minor = static_cast<int>(std::floor(alongX ? cy : cx));
        auto at = [&](int across) {
            return alongX ? image.At(major, minor + across) : image.At(minor + across, major);
        };
        const std::uint32_t before = at(-3);
        const std::uint32_t after = at(3);
        bool ink = false;
        for (int across = -2; across <= 2; ++across)
            ink = ink || (ChannelDistance(at(across), before) > kInk && ChannelDistance(at(across), after) > kInk);
        missing += !ink;
    }
    EXPECT_EQ(missing, 0) << renderer << ": no ink at " << missing << " of " << steps - 2
                          << " steps along the stroke from " << s.x0 << "," << s.y0 << " to " << s.x1 << "," << s.y1;
}

// Text ink (pixels standing out from the fill the text is drawn on; `beneath`
// tells which item that is) only inside the measured box, with a pixel's
// slack for the glyphs' edges, and some there.
void ExpectTextInsideItsExtent(const Drawn& drawn, const std::array<HV::RectT<LONG>, 2>& boxes,
                               const RuleMap& beneath, const char* renderer)
{
    LONG left = kSceneWidth, top = kSceneHeight, right = 0, bottom = 0;
    for (const HV::RectT<LONG>& box : boxes) {
        left = std::min(left, box.x - 3);
        top = std::min(top, box.y - 3);
        right = std::max(right, box.x + box.width + 3);
        bottom = std::max(bottom, box.y + box.height + 3);
    }
    const HV::RectT<LONG> area{left, top, right - left, bottom - top};
    const HV::RectT<LONG>& box = drawn.textBox;
    const int fill = beneath.Item(box.x, box.y);
    const std::uint32_t background = drawn.image.At(area.x, area.y);
    ASSERT_EQ(beneath.Item(area.x, area.y), fill);
    int inside = 0;
    int outside = 0;
    for (LONG y = area.y; y < area.y + area.height; ++y)
        for (LONG x = area.x; x < area.x + area.width; ++x) {
            if (beneath.Item(x, y) != fill || ChannelDistance(drawn.image.At(x, y), background) <= kInk)
                continue;
            const bool within =
                x >= box.x - 1 && x <= box.x + box.width && y >= box.y - 1 && y <= box.y + box.height;
            (within ? inside : outside) += 1;
        }
    // The ink as a picture, for the failure message.
    std::string picture;
    for (LONG y = area.y; outside > 0 && y < area.y + area.height; ++y) {
        for (LONG x = area.x; x < area.x + area.width; ++x)
            picture += ChannelDistance(drawn.image.At(x, y), background) > kInk ? '#' : '.';
        picture += '\n';
    }
    EXPECT_EQ(outside, 0) << renderer << ": text ink outside its measured box " << box.x << "," << box.y << " "
                          << box.width << " x " << box.height << ", from " << area.x << "," << area.y << ":\n"
                          << picture;
    EXPECT_GT(inside, 40) << renderer << ": too little text ink";
}

TEST_F(AcrossRenderers, SceneMatchesWhereTheRenderersMustAgree)
{
    const Drawn gl = Draw(0, "scene-gl.png");
    const Drawn gdi = Draw(1, "scene-gdi.png");
    ASSERT_EQ(gl.image.width, kSceneWidth);
    ASSERT_EQ(gdi.image.width, kSceneWidth);
    const RuleMap rules = SceneRules({gl.textBox, gdi.textBox});

    int compared = 0;
    int differing = 0;
    for (int y = 0; y < kSceneHeight; ++y)
        for (int x = 0; x < kSceneWidth; ++x) {
            const int rule = rules.Rule(x, y);
            if (rule == kIgnored || !InPaintRegion(x, y))
                continue;
            ++compared;
            const std::uint32_t a = gl.image.At(x, y);
            const std::uint32_t b = gdi.image.At(x, y);
            if (ChannelDistance(a, b) > rule && ++differing <= 20)
                ADD_FAILURE() << "at " << x << "," << y << " (item " << rules.Item(x, y) << "): OpenGL " << std::hex
                              << a << ", GDI+ " << b << std::dec;
        }
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels compared";
    EXPECT_GT(compared, kSceneWidth * kSceneHeight / 2);

    for (const SceneItemKind kind : {SceneItemKind::kLine, SceneItemKind::kRectangle})
        for (const Segment& s : Strokes(FindItem(kind))) {
            ExpectInkAlong(gl.image, s, "OpenGL");
            ExpectInkAlong(gdi.image, s, "GDI+");
        }
    const RuleMap beneath = SceneRules({});
    ExpectTextInsideItsExtent(gl, {gl.textBox, gdi.textBox}, beneath, "OpenGL");
    ExpectTextInsideItsExtent(gdi, {gl.textBox, gdi.textBox}, beneath, "GDI+");
}

} // namespace
} // namespace velmora::test

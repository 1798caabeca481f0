// Random sequences of state operations drawn through the OpenGL and the GDI+
// renderer against a model of the drawing state: relative clips (empty ones
// too), translations by half pixels, pops with and without saved states,
// opaque blending fills, an offscreen frame nested in the window's, new
// frames on a context that still has states pushed, and contexts made while
// frames are open. Each frame of a context
// continues the state the last one left, and each target keeps its pixels
// from frame to frame; after every sequence both targets must hold exactly
// the model's pixels.
#include "Renderer/Gdi/GDIRenderer.h"
#include "Renderer/OpenGL/GLRenderContextInfo.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "TestApplication.h"

#include "WglControl.h"
#include "ui/Wgl.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::ConstRCPtr;
using HV::LRenderContextInfo;
using HV::PointT;
using HV::RectT;

// The two targets: 40x30 for the window and 24x18 for the offscreen surface. Both the model and
// the renderer contexts are built at these sizes, so pixel vectors compare index for index.
constexpr int kWindowWidth = 40;
constexpr int kWindowHeight = 30;
constexpr int kSurfaceWidth = 24;
constexpr int kSurfaceHeight = 18;

// Opaque, so that the renderers' blending arithmetic cannot differ: a pixel
// shows the last fill that reached it.
constexpr std::uint32_t kColours[] = {0xFFE03020u, 0xFF20C040u, 0xFF3050E0u, 0xFFF0E010u, 0xFF10E0E0u, 0xFFA020C0u};

// One random step. Which fields matter depends on `kind`: PushClip uses `area` and `clip`,
// PushTranslation uses only `area.x` and `area.y`, and Fill uses `rect` and `colour`. The other
// kinds use no field.
struct Operation {
    enum Kind {
        kPushClip,
        kPushTranslation,
        kPop,
        kFill,
        kStartSurface,
        kFinishSurface,
        kNewFrame,
        kNewContext,
    } kind;
    RectT<double> area{};
    RectT<double> clip{};
    RectT<LONG> rect{};
    std::uint32_t colour = 0;
};

// Writes one line per operation, in order, so a failing seed's report shows the exact sequence
// that both the model and the renderer ran.
std::string Describe(const std::vector<Operation>& operations)
{
    std::ostringstream text;
    for (const Operation& op : operations) {
        switch (op.kind) {
        case Operation::kPushClip:
            text << "PushClip area " << op.area.x << "," << op.area.y << " " << op.area.width << "x" << op.area.height
                 << " clip " << op.clip.x << "," << op.clip.y << " " << op.clip.width << "x" << op.clip.height;
            break;
        case Operation::kPushTranslation:
            text << "PushTranslation " << op.area.x << "," << op.area.y;
            break;
        case Operation::kPop:
            text << "PopState";
            break;
        case Operation::kFill:
            text << "FillRect " << op.rect.x << "," << op.rect.y << " " << op.rect.width << "x" << op.rect.height
                 << " " << std::hex << op.colour << std::dec;
            break;
        case Operation::kStartSurface:
            text << "RenderStart(surface)";
            break;
        case Operation::kFinishSurface:
            text << "RenderFinish(surface)";
            break;
        case Operation::kNewFrame:
            text << "RenderFinish + RenderStart of the current context";
            break;
        case Operation::kNewContext:
            text << "InitRenderContextInfo of another offscreen context";
            break;
        }
        text << "\n";
    }
    return text.str();
}

// A sequence for `seed`. Coordinates lie on half pixels and reach past the
// targets' edges on every side.
std::vector<Operation> RandomOperations(std::uint32_t seed, int count)
{
    // A fixed seed gives the same sequence on every run, so a seed in a failure report reproduces
    // it.
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
    // Picks a value from low to high in steps of 0.5. For example, half(-6, 6) draws pick(25),
    // from 0 to 24, and returns (-12 + k) / 2, so it ranges from -6.0 to 6.0.
    auto half = [&](int low, int high) { return (low * 2 + pick((high - low) * 2 + 1)) / 2.0; };
    auto randomRect = [&] {
        return RectT<double>{half(-8, kWindowWidth), half(-8, kWindowHeight), half(0, kWindowWidth),
                             half(0, kWindowHeight)};
    };
    std::vector<Operation> operations;
    bool inSurface = false;
    for (int i = 0; i < count; ++i) {
        Operation op{};
        // Out of 100: 22 clips, 15 translations, 20 pops, 30 fills, 7 surface starts or finishes,
        // 4 new frames and 2 new contexts.
        const int roll = pick(100);
        if (roll < 22) {
            op.kind = Operation::kPushClip;
            op.area = randomRect();
            op.clip = randomRect();
        } else if (roll < 37) {
            op.kind = Operation::kPushTranslation;
            op.area = {half(-6, 6), half(-6, 6), 0, 0};
        } else if (roll < 57) {
            op.kind = Operation::kPop;
        } else if (roll < 87) {
            op.kind = Operation::kFill;
            // Fill rectangles start anywhere from -12 to 43 across and from -12 to 33 down, and
            // are 1 to 24 wide and 1 to 18 high, so many of them cross a target's edge.
            op.rect = {pick(kWindowWidth + 16) - 12, pick(kWindowHeight + 16) - 12, 1 + pick(24), 1 + pick(18)};
            op.colour = kColours[pick(std::size(kColours))];
        } else if (roll < 94) {
            // Starts and finishes of the surface alternate, so the surface frame is never opened
            // twice or closed when it is not open.
            op.kind = inSurface ? Operation::kFinishSurface : Operation::kStartSurface;
            inSurface = !inSurface;
        } else if (roll < 98) {
            op.kind = Operation::kNewFrame;
        } else {
            op.kind = Operation::kNewContext;
        }
        operations.push_back(op);
    }
    // Closes a surface frame left open, so Draw ends with only the window frame open, and that is
    // the frame it finishes.
    if (inSurface)
        operations.push_back({Operation::kFinishSurface});
    return operations;
}

// What the renderers' state operations promise, on whole pixels.
class Model
{
public:
    // `pixels` is row-major ARGB and starts all zero, the value compared against the transparent
    // clear that Draw paints first.
    struct Target {
        int width;
        int height;
        std::vector<std::uint32_t> pixels;
    };

    Model()
        : m_targets{{kWindowWidth, kWindowHeight, std::vector<std::uint32_t>(kWindowWidth * kWindowHeight)},
                    {kSurfaceWidth, kSurfaceHeight, std::vector<std::uint32_t>(kSurfaceWidth * kSurfaceHeight)}}
    {
    }

    // Applies the operation to the context whose target is current: index 0 for the window and 1
    // for the surface. Each target keeps its own state stack, just as each renderer context does.
    void Apply(const Operation& op)
    {
        Context& c = m_contexts[m_current];
        switch (op.kind) {
        case Operation::kPushClip: {
            c.saved.push_back(c.state);
            // The origin moves by the area's corner rounded half away from zero, while the clip
            // edges use the unrounded corner.
            const double px = Round(op.area.x);
            const double py = Round(op.area.y);
            // The clip within the area and the current clip, edges moved
            // down to whole pixels; no overlap leaves nothing.
            const double left = std::max({op.clip.x, op.area.x, c.state.clip.x});
            const double top = std::max({op.clip.y, op.area.y, c.state.clip.y});
            const double right = std::min({op.clip.x + op.clip.width, op.area.x + op.area.width,
                                           c.state.clip.x + c.state.clip.width});
            const double bottom = std::min({op.clip.y + op.clip.height, op.area.y + op.area.height,
                                            c.state.clip.y + c.state.clip.height});
            // Example with the clip unset, area and clip both {10.4, 20.6, 50, 50}: px = 10 and py
            // = 21, the edges are 10.4, 20.6, 60.4 and 70.6, x = 10 and y = 20, and the result is
            // a clip of {0, -1, 50, 50} relative to the new origin.
            const double x = std::floor(left);
            const double y = std::floor(top);
            // When the overlap is empty, for example with right 10 and left 20, max(right, left)
            // gives left, so the extent is floor(20) - 20 = 0 and not negative.
            c.state.clip = {x - px, y - py, std::max(std::floor(std::max(right, left)) - x, 0.0),
                            std::max(std::floor(std::max(bottom, top)) - y, 0.0)};
            c.state.origin.x += px;
            c.state.origin.y += py;
            break;
        }
        case Operation::kPushTranslation: {
            c.saved.push_back(c.state);
            const double px = Round(op.area.x);
            const double py = Round(op.area.y);
            c.state.origin.x += px;
            c.state.origin.y += py;
            // The clip is shifted opposite to the origin, so it stays over the same target pixels.
            // A translation of (2.5, -2.5) rounds to (3, -3).
            c.state.clip.x -= px;
            c.state.clip.y -= py;
            break;
        }
        case Operation::kPop:
            // Popping with nothing saved changes nothing, as the renderer's PopState does in
            // RenderStateTest.
            if (!c.saved.empty()) {
                c.state = c.saved.back();
                c.saved.pop_back();
            }
            break;
        case Operation::kFill:
            Fill(c.state, m_targets[m_current], op.rect, op.colour);
            break;
        case Operation::kStartSurface:
            m_current = 1;
            break;
        case Operation::kFinishSurface:
            m_current = 0;
            break;
        // Neither changes the model. A new frame continues the state its context had, and the
        // extra context is never drawn into.
        case Operation::kNewFrame:
        case Operation::kNewContext:
            break;
        }
    }

    const Target& Window() const { return m_targets[0]; }
    const Target& Surface() const { return m_targets[1]; }

private:
    struct State {
        PointT<double> origin{0, 0};
        RectT<double> clip{HV::RenderState::kUnclippedOrigin, HV::RenderState::kUnclippedOrigin,
                           HV::RenderState::kUnclippedExtent, HV::RenderState::kUnclippedExtent};
    };
    struct Context {
        State state;
        std::vector<State> saved;
    };

    // Half away from zero.
    static double Round(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

    // The fill covers the intersection of the rectangle and the clip, both moved by the origin,
    // with the target's bounds. Left and top are never below 0, so the int casts are in range. For
    // example, a rectangle at x = -12, 4 wide, at origin x 3 gives left 0 and right -5, so nothing
    // is painted.
    static void Fill(const State& s, Target& target, const RectT<LONG>& rect, std::uint32_t colour)
    {
        const double left = std::max({s.origin.x + rect.x, s.origin.x + s.clip.x, 0.0});
        const double top = std::max({s.origin.y + rect.y, s.origin.y + s.clip.y, 0.0});
        const double right = std::min({s.origin.x + rect.x + rect.width, s.origin.x + s.clip.x + s.clip.width,
                                       static_cast<double>(target.width)});
        const double bottom = std::min({s.origin.y + rect.y + rect.height, s.origin.y + s.clip.y + s.clip.height,
                                        static_cast<double>(target.height)});
        for (auto y = static_cast<int>(top); y < bottom; ++y)
            for (auto x = static_cast<int>(left); x < right; ++x)
                target.pixels[static_cast<std::size_t>(y) * target.width + x] = colour;
    }

    // Index 0 is the window and index 1 is the surface. `m_contexts` runs parallel to it, and
    // `m_current` picks the pair the next operation uses.
    Target m_targets[2];
    Context m_contexts[2];
    int m_current = 0;
};

// Turns a packed ARGB value into the renderers' colour type through FromARGB.
HV::ColorT Colour(std::uint32_t argb)
{
    HV::ColorT c;
    c.FromARGB(argb);
    return c;
}

// One renderer of `type` on a window, with a window context and an offscreen
// one made anew for each sequence.
class StateModel : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        platform::ConfigureWgl(platform::DefaultWglConfiguration());
        m_window = CreateWindowExW(0, u"Panel", u"", 0, 0, 0, kWindowWidth, kWindowHeight, nullptr, nullptr, nullptr,
                                   nullptr);
        ASSERT_NE(m_window, nullptr);
        // The parameter picks the renderer type: 0 and 1, named OpenGL and GdiPlus at the
        // instantiation.
        m_made = HV::LRenderer::Create(GetParam(), m_window);
        // Create returns a pointer to const, but the test calls non-const methods. `m_made` keeps
        // ownership and `m_renderer` only borrows from it.
        m_renderer = const_cast<HV::LRenderer*>(m_made.Get());
    }
    void TearDown() override
    {
        // The contexts are released before the renderer that made them, and the window is
        // destroyed last.
        m_windowContext = nullptr;
        m_surface = nullptr;
        m_made = nullptr;
        DestroyWindow(m_window);
    }

    // Draws the sequence into fresh contexts whose targets start cleared to
    // transparent, and closes every frame it left open.
    void Draw(const std::vector<Operation>& operations)
    {
        // Dropping the previous seed's contexts means each sequence draws into targets made anew.
        m_windowContext = nullptr;
        m_surface = nullptr;
        ASSERT_EQ(m_renderer->InitRenderContextInfo({0, 0, kWindowWidth, kWindowHeight}, m_window, false,
                                                    m_windowContext),
                  0);
        // The `true` argument makes this context offscreen, so Pixels reads it from its texture
        // instead of from the window.
        ASSERT_EQ(m_renderer->InitRenderContextInfo({0, 0, kSurfaceWidth, kSurfaceHeight}, m_window, true, m_surface),
                  0);
        // The whole window is repainted in two halves: a region of exactly
        // the whole window would start each GDI+ frame from a new image.
        HV::LRectRegion& paint = const_cast<LRenderContextInfo&>(*m_windowContext).GetPaintRegion();
        paint.AddRect(HV::RegionRect{0, 0, kWindowWidth / 2, kWindowHeight});
        paint.AddRect(HV::RegionRect{kWindowWidth / 2, 0, kWindowWidth, kWindowHeight});

        // Both targets are cleared to transparent first. The surface's clearing frame is nested
        // inside the window frame, as the surface frames in the sequence are.
        m_renderer->RenderStart(m_windowContext);
        m_renderer->FillRect({0, 0, kWindowWidth, kWindowHeight}, HV::ColorT(0, 0, 0, 0), false);
        m_renderer->RenderStart(m_surface);
        m_renderer->FillRect({0, 0, kSurfaceWidth, kSurfaceHeight}, HV::ColorT(0, 0, 0, 0), false);
        m_renderer->RenderFinish(m_surface);

        // Tracks which context has its frame open at the top, so kNewFrame closes and reopens that
        // context and not always the window.
        ConstRCPtr<LRenderContextInfo> current = m_windowContext;
        for (const Operation& op : operations) {
            switch (op.kind) {
            case Operation::kPushClip:
                m_renderer->PushClip(op.area, op.clip, nullptr, true);
                break;
            case Operation::kPushTranslation:
                m_renderer->PushTranslation({op.area.x, op.area.y});
                break;
            case Operation::kPop:
                m_renderer->PopState();
                break;
            case Operation::kFill:
                m_renderer->FillRect(op.rect, Colour(op.colour), true);
                break;
            case Operation::kStartSurface:
                m_renderer->RenderStart(m_surface);
                current = m_surface;
                break;
            case Operation::kFinishSurface:
                m_renderer->RenderFinish(m_surface);
                current = m_windowContext;
                break;
            case Operation::kNewFrame:
                m_renderer->RenderFinish(current);
                m_renderer->RenderStart(current);
                break;
            case Operation::kNewContext: {
                ConstRCPtr<LRenderContextInfo> other;
                // This makes a context while frames are open and releases it at the end of the
                // case. The model expects it to change nothing.
                m_renderer->InitRenderContextInfo({0, 0, 8, 8}, m_window, true, other);
                break;
            }
            }
        }
        // The only frame still open here is the window's, because RandomOperations always closes
        // the surface.
        m_renderer->RenderFinish(m_windowContext);
    }

    // The pixels of a context's target, as ARGB, rows from the top.
    std::vector<std::uint32_t> Pixels(const ConstRCPtr<LRenderContextInfo>& context)
    {
        const RectT<LONG>& paint = context->GetPaintRect();
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(paint.width) * paint.height);
        // GDI+ contexts are read pixel by pixel from the front surface's bitmap, already top-down
        // and in ARGB.
        if (const auto* gdi = dynamic_cast<const HV::LGDIRenderContextInfo*>(context.Get())) {
            Gdiplus::GpBitmap* image = gdi->GetFrontSurface()->GetBitmap().GetImage();
            for (int y = 0; y < paint.height; ++y)
                for (int x = 0; x < paint.width; ++x)
                    GdipBitmapGetPixel(image, x, y, reinterpret_cast<Gdiplus::ARGB*>(&pixels[y * paint.width + x]));
            return pixels;
        }
        const auto& gl = dynamic_cast<const HV::LGLRenderContextInfo&>(*context);
        const auto& renderer = dynamic_cast<const HV::LGLRenderer&>(*m_renderer);
        // Reading needs the renderer's GL context current on the window's DC. It is released again
        // after the read.
        EXPECT_TRUE(wglMakeCurrent(GetDC(m_window), renderer.GetGLContext()));
        // An alignment of 4 leaves no row padding, because each pixel is 4 bytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        if (gl.IsOffscreen()) {
            glBindTexture(GL_TEXTURE_2D, gl.GetSurfaceTexture());
            // Reading BGRA as unsigned bytes on little-endian Windows yields each pixel as a
            // packed ARGB uint32, the same layout as the model.
            glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        } else {
            glReadPixels(0, 0, paint.width, paint.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        }
        wglMakeCurrent(nullptr, nullptr);
        // OpenGL's rows run bottom-up.
        for (int y = 0; y < paint.height / 2; ++y)
            std::swap_ranges(pixels.begin() + y * paint.width, pixels.begin() + (y + 1) * paint.width,
                             pixels.begin() + (paint.height - 1 - y) * paint.width);
        return pixels;
    }

    // Where the target differs from the model, a few pixels of it.
    static std::string Differences(const char* name, const Model::Target& expected,
                                   const std::vector<std::uint32_t>& actual)
    {
        std::ostringstream text;
        int count = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * expected.width + x;
                if (expected.pixels[i] == actual[i])
                    continue;
                // Only the first four differing pixels are printed. When more differ, a total
                // count follows.
                if (count++ < 4)
                    text << name << " (" << x << ", " << y << "): " << std::hex << actual[i] << " where the model has "
                         << expected.pixels[i] << std::dec << "\n";
            }
        if (count > 4)
            text << name << ": " << count << " pixels differ\n";
        return text.str();
    }

    HWND m_window = nullptr;
    TestApplication m_application;
    ConstRCPtr<HV::LRenderer> m_made;
    HV::LRenderer* m_renderer = nullptr;
    ConstRCPtr<LRenderContextInfo> m_windowContext;
    ConstRCPtr<LRenderContextInfo> m_surface;
};

TEST_P(StateModel, RandomSequencesDrawTheModelsPixels)
{
    // 100 seeds of 60 random operations each, plus a closing surface finish when needed. The model
    // is run before drawing, and a failure names the seed, the pixels that differ and the full
    // sequence.
    for (std::uint32_t seed = 1; seed <= 100; ++seed) {
        const std::vector<Operation> operations = RandomOperations(seed, 60);
        Model model;
        for (const Operation& op : operations)
            model.Apply(op);
        Draw(operations);
        const std::string differences = Differences("window", model.Window(), Pixels(m_windowContext)) +
                                        Differences("surface", model.Surface(), Pixels(m_surface));
        if (!differences.empty())
            ADD_FAILURE() << "seed " << seed << ":\n" << differences << Describe(operations);
    }
}

// Parameter 0 runs the OpenGL renderer and parameter 1 runs GDI+, named for the test output.
INSTANTIATE_TEST_SUITE_P(Renderers, StateModel, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) { return info.param == 0 ? "OpenGL" : "GdiPlus"; });

} // namespace
} // namespace velmora::test

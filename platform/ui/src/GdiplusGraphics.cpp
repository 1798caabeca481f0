// GDI+ drawing over Cairo.
//
// Targets hold non-premultiplied pixels, Cairo draws premultiplied ones. Each
// call works on the smallest device box it can touch (cut to the target and
// the clip): the box is converted into a premultiplied Cairo surface, drawn
// on, and only the pixels whose premultiplied value changed are converted
// back. Converting a non-premultiplied pixel there and back loses bits when
// its alpha is low, so writing back the whole box would alter pixels the call
// never touched.
//
// The world transform of a graphics is a translation (the subset offers
// nothing else), so device coordinates are world coordinates plus an offset,
// kept in doubles: offsets up to 2^52 and the "no clip" rectangle near
// +-5e15 are cut to the box before Cairo, whose fixed-point coordinates hold
// only about +-8 million, sees them.
#include "GdiplusDraw.h"
#include "UiControl.h"
#include "WindowOfDc.h"
#include "gdiplus.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

using namespace Gdiplus;

namespace velmora::platform {
namespace {

using gdiplus::Live;

// ---- pixels -----------------------------------------------------------------

std::uint32_t Premultiply(std::uint32_t p)
{
    const std::uint32_t a = p >> 24;
    if (a == 255)
        return p;
    if (a == 0)
        return 0;
    const auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | scale(p >> 16 & 0xFF) << 16 | scale(p >> 8 & 0xFF) << 8 | scale(p & 0xFF);
}

std::uint32_t Unpremultiply(std::uint32_t p)
{
    const std::uint32_t a = p >> 24;
    if (a == 255)
        return p;
    if (a == 0)
        return 0;
    const auto scale = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return a << 24 | scale(p >> 16 & 0xFF) << 16 | scale(p >> 8 & 0xFF) << 8 | scale(p & 0xFF);
}

// Whether all `n` pixels are fully opaque (a loop the compiler vectorises).
bool Opaque(const std::uint32_t* pixels, int n)
{
    std::uint32_t all = 0xFF000000u;
    for (int i = 0; i < n; ++i)
        all &= pixels[i];
    return all >= 0xFF000000u;
}

// A target's rows for the length of one call.
struct Pixels {
    int width = 0;
    int height = 0;
    int stride = 0;
    unsigned char* rows = nullptr;

    std::uint32_t* Row(int y) const { return reinterpret_cast<std::uint32_t*>(rows + std::ptrdiff_t{y} * stride); }
};

// A premultiplied copy of pixels for Cairo to read: images, texture brushes,
// cached bitmaps.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // Every pixel fully opaque or fully transparent: drawn 1:1 it needs no
    // blending.
    bool binaryAlpha = false;

    // A Cairo surface over the pixels (they must outlive it).
    cairo_surface_t* Surface()
    {
        return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                   CAIRO_FORMAT_ARGB32, width, height, width * 4);
    }
};

// Integer device pixels [x0, x1) x [y0, y1).
struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    Box Intersect(const Box& other) const
    {
        return {std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1), std::min(y1, other.y1)};
    }
};

// The pixels whose centres lie in [x0, x1) x [y0, y1) (device coordinates,
// pixel (i, j) centred at (i + 0.5, j + 0.5)), cut to `limit`.
Box CentresIn(double x0, double y0, double x1, double y1, const Box& limit)
{
    // The first pixel whose centre lies at or after v, kept within
    // [least, most] (so that a coordinate far outside stays an int).
    const auto edge = [](double v, int least, int most) {
        return v <= least ? least : v >= most ? most : static_cast<int>(std::ceil(v - 0.5));
    };
    if (!(x0 < x1) || !(y0 < y1))
        return {};
    return Box{edge(x0, limit.x0, limit.x1), edge(y0, limit.y0, limit.y1), edge(x1, limit.x0, limit.x1),
               edge(y1, limit.y0, limit.y1)}
        .Intersect(limit);
}

// The pixels a shape with these device bounds can touch, cut to `limit`.
Box Touching(double x0, double y0, double x1, double y1, const Box& limit)
{
    if (!(x0 <= x1) || !(y0 <= y1))
        return {};
    const auto cut = [](double v, int lo, int hi) { return static_cast<int>(std::clamp(v, double(lo), double(hi))); };
    return Box{cut(std::floor(x0), limit.x0, limit.x1), cut(std::floor(y0), limit.y0, limit.y1),
               cut(std::floor(x1) + 1, limit.x0, limit.x1), cut(std::floor(y1) + 1, limit.y0, limit.y1)};
}

// Runs `paint` on a Cairo context over the box of `target` (device
// coordinates, drawing aliased), then writes back the pixels it changed.
//
// Cairo draws straight onto the target when that changes nothing in the
// result: with `opaque` (an opaque solid colour, drawn aliased) every pixel
// it touches becomes the colour whatever was there, premultiplied or not;
// and compositing over a box of opaque pixels, whose premultiplied form is
// their own, leaves them opaque. That is the common case of text and images
// drawn over a painted background.
template <class Paint>
void PaintBox(CompositingMode mode, const Pixels& target, const Box& box, Paint paint, bool opaque = false)
{
    if (box.Empty())
        return;
    const int w = box.x1 - box.x0;
    const int h = box.y1 - box.y0;
    const auto opaqueBox = [&] {
        for (int y = box.y0; y < box.y1; ++y)
            if (!Opaque(target.Row(y) + box.x0, w))
                return false;
        return true;
    };
    if ((opaque || (mode == CompositingModeSourceOver && opaqueBox())) && target.stride > 0 &&
        target.stride % 4 == 0) {
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(target.Row(box.y0) + box.x0), CAIRO_FORMAT_ARGB32, w, h, target.stride);
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_translate(cr, -box.x0, -box.y0);
        paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        return;
    }
    thread_local std::vector<std::uint32_t> work;
    thread_local std::vector<std::uint32_t> before;
    work.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = target.Row(box.y0 + y) + box.x0;
        std::uint32_t* out = &work[std::size_t(y) * w];
        for (int x = 0; x < w; ++x)
            out[x] = Premultiply(row[x]);
    }
    before = work;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(work.data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, -box.x0, -box.y0);
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = target.Row(box.y0 + y) + box.x0;
        const std::size_t at = std::size_t(y) * w;
        for (int x = 0; x < w; ++x)
            if (work[at + x] != before[at + x])
                row[x] = Unpremultiply(work[at + x]);
    }
}

// ---- objects ----------------------------------------------------------------

struct Graphics {
    HWND window = nullptr;
    GpImage* image = nullptr;
    REAL dpiX = 96;
    REAL dpiY = 96;
    double offsetX = 0;
    double offsetY = 0;
    // Device space; none means the whole target.
    std::optional<std::array<double, 4>> clip;
    CompositingMode compositing = CompositingModeSourceOver;
};

struct Pen {
    ARGB color = 0;
    REAL width = 1;
};

struct Brush {
    ARGB color = 0;
    // A texture brush's tile; empty for a solid brush.
    std::shared_ptr<Picture> texture;
};

struct Figure {
    std::vector<GpPointF> points;
    bool closed = false;
};

struct Path {
    FillMode mode = FillModeAlternate;
    std::vector<Figure> figures;
    // The next line starts a new figure.
    bool startFigure = true;
};

// Row-vector form: (x, y) maps to (m11 x + m21 y + dx, m12 x + m22 y + dy).
struct Matrix {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    // This matrix, then `next`.
    Matrix Then(const Matrix& b) const
    {
        return {m11 * b.m11 + m12 * b.m21, m11 * b.m12 + m12 * b.m22, m21 * b.m11 + m22 * b.m21,
                m21 * b.m12 + m22 * b.m22, dx * b.m11 + dy * b.m21 + b.dx, dx * b.m12 + dy * b.m22 + b.dy};
    }
};

struct CachedBitmap {
    Picture picture;
};

struct Objects {
    std::mutex lock;
    Live<Graphics> graphics;
    Live<Pen> pens;
    Live<Brush> brushes;
    Live<Path> paths;
    Live<Matrix> matrices;
    Live<CachedBitmap> cached;
};

Objects& State()
{
    static auto* objects = new Objects;
    return *objects;
}

// ---- targets ----------------------------------------------------------------

// Runs `draw` (Pixels, Box limit) on the graphics' target, the limit being the
// target cut to the clip. `replaces`: the drawing sets pixels rather than
// compositing over them.
template <class Draw>
Status WithTarget(const Graphics& g, Draw draw, bool replaces = false)
{
    const auto limitOf = [&g](const Pixels& p) {
        const Box whole{0, 0, p.width, p.height};
        if (!g.clip)
            return whole;
        const auto& c = *g.clip;
        return CentresIn(c[0], c[1], c[2], c[3], whole);
    };
    if (g.window != nullptr) {
        // Drawn in place: a screen image is large beside what one call
        // changes. Compositing over opaque pixels leaves them opaque; only
        // drawing that replaces pixels needs the screen's alpha restored.
        Status status = InvalidParameter;
        WithWindowImage(g.window, [&](PixelImage& image) {
            const Pixels p{image.width, image.height, image.width * 4,
                           reinterpret_cast<unsigned char*>(image.pixels.data())};
            const Box limit = limitOf(p);
            status = draw(p, limit);
            if (replaces || g.compositing != CompositingModeSourceOver)
                for (int y = limit.y0; y < limit.y1; ++y)
                    for (std::uint32_t* px = p.Row(y) + limit.x0; px != p.Row(y) + limit.x1; ++px)
                        *px |= 0xFF000000u;
        });
        return status;
    }
    const gdiplus::HeldImageBits bits(g.image);
    if (bits.Result() != Ok)
        return bits.Result();
    const Pixels p{bits.Width(), bits.Height(), bits.Stride(), bits.Rows()};
    return draw(p, limitOf(p));
}

// A premultiplied copy of the image's area [x0, x1) x [y0, y1), cut to the
// image; null when the image is no live one.
std::shared_ptr<Picture> CopyArea(GpImage* image, int x0, int y0, int x1, int y1, Status& status)
{
    BitmapData data{};
    status = GdipBitmapLockBits(static_cast<GpBitmap*>(image), nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data);
    if (status != Ok)
        return nullptr;
    x0 = std::clamp(x0, 0, int(data.Width));
    x1 = std::clamp(x1, x0, int(data.Width));
    y0 = std::clamp(y0, 0, int(data.Height));
    y1 = std::clamp(y1, y0, int(data.Height));
    auto picture = std::make_shared<Picture>();
    picture->width = x1 - x0;
    picture->height = y1 - y0;
    picture->pixels.resize(std::size_t(picture->width) * picture->height);
    std::uint32_t partial = 0;
    for (int y = y0; y < y1; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<unsigned char*>(data.Scan0) +
                                                                 std::ptrdiff_t{y} * data.Stride);
        std::uint32_t* out = &picture->pixels[std::size_t(y - y0) * picture->width];
        if (Opaque(row + x0, x1 - x0)) {
            std::memcpy(out, row + x0, std::size_t(x1 - x0) * 4);
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t a = row[x] >> 24;
            partial |= (a != 0 && a != 255) ? 1u : 0u;
            out[x - x0] = Premultiply(row[x]);
        }
    }
    picture->binaryAlpha = partial == 0;
    GdipBitmapUnlockBits(static_cast<GpBitmap*>(image), &data);
    return picture;
}

void SetColor(cairo_t* cr, ARGB color)
{
    cairo_set_source_rgba(cr, (color >> 16 & 0xFF) / 255.0, (color >> 8 & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                          (color >> 24) / 255.0);
}

void SetBrush(cairo_t* cr, const Graphics& g, const Brush& brush)
{
    if (!brush.texture) {
        SetColor(cr, brush.color);
        return;
    }
    cairo_surface_t* tile = brush.texture->Surface();
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    // Anchored at the world origin. The offset can be huge; a period of the
    // tile is all that matters.
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -std::fmod(g.offsetX, brush.texture->width),
                                -std::fmod(g.offsetY, brush.texture->height));
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
}

bool Opaque(const Brush& brush)
{
    return !brush.texture && brush.color >> 24 == 0xFF;
}

void SetOperator(cairo_t* cr, const Graphics& g)
{
    cairo_set_operator(cr, g.compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
}

// Aliased strokes: GDI+ puts pixel centres on integer coordinates, Cairo
// between them, hence the half pixel. Open ends get square caps, so both end
// points of a line are lit, as GDI+ lights them.
void SetPen(cairo_t* cr, const Pen& pen)
{
    SetColor(cr, pen.color);
    cairo_set_line_width(cr, std::max<double>(pen.width, 1.0));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

// How far outside its points a stroke can reach (miter limit 10).
double StrokeReach(const Pen& pen)
{
    return 5.0 * std::max<double>(pen.width, 1.0) + 2.0;
}

// Liang-Barsky: cuts the segment to the rectangle; false when nothing is left.
bool CutSegment(double& x1, double& y1, double& x2, double& y2, double left, double top, double right, double bottom)
{
    double t0 = 0;
    double t1 = 1;
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const std::array<std::pair<double, double>, 4> sides{
        {{-dx, x1 - left}, {dx, right - x1}, {-dy, y1 - top}, {dy, bottom - y1}}};
    for (const auto& [p, q] : sides) {
        if (p == 0) {
            if (q < 0)
                return false;
            continue;
        }
        const double t = q / p;
        if (p < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const double ox = x1;
    const double oy = y1;
    x1 = ox + t0 * dx;
    y1 = oy + t0 * dy;
    x2 = ox + t1 * dx;
    y2 = oy + t1 * dy;
    return true;
}

// Sutherland-Hodgman against an axis-aligned rectangle: the part of a closed
// polygon inside it (parity inside the rectangle is kept).
std::vector<std::array<double, 2>> CutPolygon(std::vector<std::array<double, 2>> poly, const std::array<double, 4>& r)
{
    for (int side = 0; side < 4 && !poly.empty(); ++side) {
        const auto inside = [&](const std::array<double, 2>& p) {
            switch (side) {
            case 0: return p[0] >= r[0];
            case 1: return p[1] >= r[1];
            case 2: return p[0] <= r[2];
            default: return p[1] <= r[3];
            }
        };
        const auto cross = [&](const std::array<double, 2>& a, const std::array<double, 2>& b) {
            const double edge = side == 0 ? r[0] : side == 1 ? r[1] : side == 2 ? r[2] : r[3];
            const int axis = side % 2;
            const double t = (edge - a[axis]) / (b[axis] - a[axis]);
            std::array<double, 2> p{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
            p[axis] = edge;
            return p;
        };
        std::vector<std::array<double, 2>> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const auto& a = poly[(i + poly.size() - 1) % poly.size()];
            const auto& b = poly[i];
            if (inside(b)) {
                if (!inside(a))
                    out.push_back(cross(a, b));
                out.push_back(b);
            } else if (inside(a)) {
                out.push_back(cross(a, b));
            }
        }
        poly = std::move(out);
    }
    return poly;
}

// Runs `use` on the graphics behind a handle, under the objects' lock.
template <class Use>
Status WithGraphics(GpGraphics* handle, Use use)
{
    std::lock_guard guard(State().lock);
    Graphics* g = State().graphics.Find(handle);
    return g != nullptr ? use(*g) : InvalidParameter;
}

Status CreateGraphics(std::unique_ptr<Graphics> g, GpGraphics** graphics)
{
    std::lock_guard guard(State().lock);
    return State().graphics.Add(std::move(g), graphics);
}

// Fills the device rectangle [x0, x1) x [y0, y1) with the brush.
Status FillDeviceRect(const Graphics& g, const Brush& brush, double x0, double y0, double x1, double y1)
{
    return WithTarget(g, [&](const Pixels& p, const Box& limit) {
        const Box box = CentresIn(x0, y0, x1, y1, limit);
        if (Opaque(brush)) {
            if (box.Empty())
                return Ok;
            // Every pixel of the box becomes the colour, whatever the
            // compositing and whatever was there: no Cairo pass is needed.
            for (int y = box.y0; y < box.y1; ++y)
                std::fill(p.Row(y) + box.x0, p.Row(y) + box.x1, static_cast<std::uint32_t>(brush.color));
            return Ok;
        }
        PaintBox(
            g.compositing, p, box,
            [&](cairo_t* cr) {
                SetOperator(cr, g);
                SetBrush(cr, g, brush);
                cairo_rectangle(cr, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
                cairo_fill(cr);
            },
            Opaque(brush));
        return Ok;
    });
}

// Draws the figures (device coordinates) with the pen, or fills them with the
// brush.
Status DrawFigures(const Graphics& g, const std::vector<Figure>& figures, FillMode mode, const Pen* pen,
                   const Brush* brush)
{
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Figure& f : figures)
        for (const GpPointF& pt : f.points) {
            x0 = std::min<double>(x0, pt.X + g.offsetX);
            y0 = std::min<double>(y0, pt.Y + g.offsetY);
            x1 = std::max<double>(x1, pt.X + g.offsetX);
            y1 = std::max<double>(y1, pt.Y + g.offsetY);
        }
    if (!(x0 <= x1))
        return Ok;
    const double reach = pen != nullptr ? StrokeReach(*pen) : 1.0;
    return WithTarget(g, [&](const Pixels& p, const Box& limit) {
        const Box box = Touching(x0 - reach, y0 - reach, x1 + reach, y1 + reach, limit);
        if (box.Empty())
            return Ok;
        // Points far outside the box are cut to a margin around it.
        const std::array<double, 4> keep{box.x0 - reach - 2, box.y0 - reach - 2, box.x1 + reach + 2,
                                         box.y1 + reach + 2};
        const double shift = pen != nullptr ? 0.5 : 0.0;
        PaintBox(g.compositing, p, box, [&](cairo_t* cr) {
            SetOperator(cr, g);
            for (const Figure& f : figures) {
                std::vector<std::array<double, 2>> pts;
                for (const GpPointF& pt : f.points)
                    pts.push_back({pt.X + g.offsetX + shift, pt.Y + g.offsetY + shift});
                if (pen == nullptr || f.closed) {
                    if (pen == nullptr)
                        pts = CutPolygon(std::move(pts), keep);
                    if (pts.empty())
                        continue;
                    bool far = false;
                    for (const auto& q : pts)
                        far = far || q[0] < keep[0] || q[0] > keep[2] || q[1] < keep[1] || q[1] > keep[3];
                    if (far) {
                        // A closed outline reaching far out: its sides one by one.
                        for (std::size_t i = 0; i < pts.size(); ++i) {
                            auto a = pts[i];
                            auto b = pts[(i + 1) % pts.size()];
                            if (CutSegment(a[0], a[1], b[0], b[1], keep[0], keep[1], keep[2], keep[3])) {
                                cairo_move_to(cr, a[0], a[1]);
                                cairo_line_to(cr, b[0], b[1]);
                            }
                        }
                        continue;
                    }
                    cairo_move_to(cr, pts[0][0], pts[0][1]);
                    for (std::size_t i = 1; i < pts.size(); ++i)
                        cairo_line_to(cr, pts[i][0], pts[i][1]);
                    cairo_close_path(cr);
                    continue;
                }
                if (pts.size() == 1)
                    pts.push_back(pts[0]);
                bool far = false;
                for (const auto& q : pts)
                    far = far || q[0] < keep[0] || q[0] > keep[2] || q[1] < keep[1] || q[1] > keep[3];
                if (!far) {
                    cairo_move_to(cr, pts[0][0], pts[0][1]);
                    for (std::size_t i = 1; i < pts.size(); ++i)
                        cairo_line_to(cr, pts[i][0], pts[i][1]);
                    continue;
                }
                for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
                    auto a = pts[i];
                    auto b = pts[i + 1];
                    if (CutSegment(a[0], a[1], b[0], b[1], keep[0], keep[1], keep[2], keep[3])) {
                        cairo_move_to(cr, a[0], a[1]);
                        cairo_line_to(cr, b[0], b[1]);
                    }
                }
            }
            if (pen != nullptr) {
                SetPen(cr, *pen);
                cairo_stroke(cr);
            } else {
                SetBrush(cr, g, *brush);
                cairo_set_fill_rule(cr, mode == FillModeAlternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                cairo_fill(cr);
            }
        }, pen != nullptr ? pen->color >> 24 == 0xFF : Opaque(*brush));
        return Ok;
    });
}

// Draws a picture 1:1 at a whole-pixel shift (device pixel (x, y) shows
// picture pixel (x + kx, y + ky)) without Cairo when no pixel needs blending:
// an opaque one replaces what is there, a transparent one leaves it (or
// clears it, for SourceCopy), as Cairo would. False, drawing nothing, when
// that does not hold.
bool DrawPictureAsIs(const Graphics& g, const Picture& picture, double kx, double ky, bool unscaled,
                     const Pixels& target, const Box& box)
{
    if (!picture.binaryAlpha || !unscaled || kx != std::floor(kx) || ky != std::floor(ky) ||
        box.x0 + kx < 0 || box.x1 + kx > picture.width || box.y0 + ky < 0 || box.y1 + ky > picture.height)
        return false;
    const int shiftX = static_cast<int>(kx);
    const int shiftY = static_cast<int>(ky);
    const int w = box.x1 - box.x0;
    const bool copy = g.compositing == CompositingModeSourceCopy;
    for (int y = box.y0; y < box.y1; ++y) {
        const std::uint32_t* from = &picture.pixels[std::size_t(y + shiftY) * picture.width + (box.x0 + shiftX)];
        std::uint32_t* to = target.Row(y) + box.x0;
        if (copy || Opaque(from, w)) {
            std::memcpy(to, from, std::size_t(w) * 4);
            continue;
        }
        for (int x = 0; x < w; ++x)
            to[x] = from[x] >> 24 != 0 ? from[x] : to[x];
    }
    return true;
}

// Draws the picture's area [sx0, sx1) x [sy0, sy1) onto the device
// rectangle, nearest-neighbour.
Status DrawPicture(const Graphics& g, const Picture& picture, double sx, double sy, double sw, double sh, double dx,
                   double dy, double dw, double dh)
{
    if (picture.width == 0 || picture.height == 0 || !(sw > 0) || !(sh > 0) || !(dw > 0) || !(dh > 0))
        return Ok;
    return WithTarget(g, [&](const Pixels& p, const Box& limit) {
        const Box box = CentresIn(dx, dy, dx + dw, dy + dh, limit);
        if (box.Empty())
            return Ok;
        if (DrawPictureAsIs(g, picture, sx - dx, sy - dy, sw == dw && sh == dh, p, box))
            return Ok;
        Picture& source = const_cast<Picture&>(picture);
        PaintBox(g.compositing, p, box, [&](cairo_t* cr) {
            SetOperator(cr, g);
            cairo_surface_t* surface = source.Surface();
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
            cairo_surface_destroy(surface);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
            // Samples land inside the source area; padding only keeps an edge
            // sample from reading transparency.
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            const double scaleX = sw / dw;
            const double scaleY = sh / dh;
            // The device origin is taken near the box, so no huge number
            // reaches Cairo.
            cairo_matrix_t m;
            cairo_matrix_init(&m, scaleX, 0, 0, scaleY, sx + (box.x0 - dx) * scaleX - box.x0 * scaleX,
                              sy + (box.y0 - dy) * scaleY - box.y0 * scaleY);
            cairo_pattern_set_matrix(pattern, &m);
            cairo_set_source(cr, pattern);
            cairo_pattern_destroy(pattern);
            cairo_rectangle(cr, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
            cairo_fill(cr);
        });
        return Ok;
    });
}

// Draws the image's source area onto the world rectangle. The source is cut
// to the image and the destination with it.
Status DrawImageArea(GpGraphics* graphics, GpImage* image, double dx, double dy, double dw, double dh, double sx,
                     double sy, double sw, double sh)
{
    if (!(sw > 0) || !(sh > 0) || !(dw > 0) || !(dh > 0))
        return InvalidParameter;
    UINT width = 0;
    UINT height = 0;
    if (GdipGetImageWidth(image, &width) != Ok || GdipGetImageHeight(image, &height) != Ok)
        return InvalidParameter;
    const double cx0 = std::max(sx, 0.0);
    const double cy0 = std::max(sy, 0.0);
    const double cx1 = std::min(sx + sw, double(width));
    const double cy1 = std::min(sy + sh, double(height));
    if (!(cx0 < cx1) || !(cy0 < cy1))
        return Ok;
    const double kx = dw / sw;
    const double ky = dh / sh;
    const double ndx = dx + (cx0 - sx) * kx;
    const double ndy = dy + (cy0 - sy) * ky;
    const double ndw = (cx1 - cx0) * kx;
    const double ndh = (cy1 - cy0) * ky;
    const int px0 = static_cast<int>(std::floor(cx0));
    const int py0 = static_cast<int>(std::floor(cy0));
    Status status = Ok;
    // Copied before the target is locked: an image may be drawn onto itself.
    const std::shared_ptr<Picture> picture = CopyArea(image, px0, py0, static_cast<int>(std::ceil(cx1)),
                                                      static_cast<int>(std::ceil(cy1)), status);
    if (!picture)
        return status;
    return WithGraphics(graphics, [&](Graphics& g) {
        return DrawPicture(g, *picture, cx0 - px0, cy0 - py0, cx1 - cx0, cy1 - cy0, ndx + g.offsetX, ndy + g.offsetY,
                           ndw, ndh);
    });
}

} // namespace

namespace gdiplus {

std::mutex& ObjectsLock()
{
    return State().lock;
}

Status PaintWorld(GpGraphics* graphics, const GpBrush* brush, double x0, double y0, double x1, double y1,
                  const std::function<void(cairo_t*)>& paint)
{
    const Graphics* g = State().graphics.Find(graphics);
    const Brush* b = State().brushes.Find(brush);
    if (g == nullptr || b == nullptr)
        return InvalidParameter;
    return WithTarget(*g, [&](const Pixels& p, const Box& limit) {
        const Box box = Touching(x0 + g->offsetX, y0 + g->offsetY, x1 + g->offsetX, y1 + g->offsetY, limit);
        if (box.Empty())
            return Ok;
        PaintBox(g->compositing, p, box, [&](cairo_t* cr) {
            SetOperator(cr, *g);
            SetBrush(cr, *g, *b);
            // Text lies near its box, so this offset is one Cairo can hold
            // whenever anything is drawn.
            cairo_translate(cr, g->offsetX, g->offsetY);
            paint(cr);
        });
        return Ok;
    });
}

Status GraphicsDpi(GpGraphics* graphics, REAL* dpi)
{
    const Graphics* g = State().graphics.Find(graphics);
    if (g == nullptr)
        return InvalidParameter;
    *dpi = g->dpiY;
    return Ok;
}

} // namespace gdiplus
} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

Status WINAPI GdipCreateFromHWND(HWND window, GpGraphics** graphics)
{
    if (graphics == nullptr)
        return InvalidParameter;
    *graphics = nullptr;
    if (!WithWindowImage(window, [](PixelImage&) {}))
        return InvalidParameter;
    auto g = std::make_unique<Graphics>();
    g->window = window;
    g->dpiX = g->dpiY = static_cast<REAL>(GetScreenDpi());
    return CreateGraphics(std::move(g), graphics);
}

Status WINAPI GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics)
{
    if (graphics == nullptr)
        return InvalidParameter;
    *graphics = nullptr;
    auto g = std::make_unique<Graphics>();
    if (GdipGetImageHorizontalResolution(image, &g->dpiX) != Ok ||
        GdipGetImageVerticalResolution(image, &g->dpiY) != Ok)
        return InvalidParameter;
    g->image = image;
    return CreateGraphics(std::move(g), graphics);
}

Status WINAPI GdipDeleteGraphics(GpGraphics* graphics)
{
    std::lock_guard guard(State().lock);
    return State().graphics.Remove(graphics);
}

Status WINAPI GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* graphics, GpBitmap** bitmap)
{
    if (bitmap == nullptr)
        return InvalidParameter;
    *bitmap = nullptr;
    REAL dpiX = 0;
    REAL dpiY = 0;
    if (GdipGetDpiX(graphics, &dpiX) != Ok || GdipGetDpiY(graphics, &dpiY) != Ok)
        return InvalidParameter;
    const Status status = GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, bitmap);
    if (status == Ok)
        GdipBitmapSetResolution(*bitmap, dpiX, dpiY);
    return status;
}

Status WINAPI GdipGetDpiX(GpGraphics* graphics, REAL* dpi)
{
    if (dpi == nullptr)
        return InvalidParameter;
    return WithGraphics(graphics, [&](Graphics& g) {
        *dpi = g.dpiX;
        return Ok;
    });
}

Status WINAPI GdipGetDpiY(GpGraphics* graphics, REAL* dpi)
{
    if (dpi == nullptr)
        return InvalidParameter;
    return WithGraphics(graphics, [&](Graphics& g) {
        *dpi = g.dpiY;
        return Ok;
    });
}

Status WINAPI GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode)
{
    return WithGraphics(graphics, [&](Graphics&) {
        return mode == SmoothingModeDefault || mode == SmoothingModeHighSpeed ? Ok : NotImplemented;
    });
}

Status WINAPI GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode)
{
    return WithGraphics(graphics, [&](Graphics&) {
        return mode == InterpolationModeDefault || mode == InterpolationModeNearestNeighbor ? Ok : NotImplemented;
    });
}

Status WINAPI GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode)
{
    return WithGraphics(graphics, [&](Graphics&) {
        return mode == PixelOffsetModeDefault || mode == PixelOffsetModeHighSpeed ? Ok : NotImplemented;
    });
}

Status WINAPI GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        if (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy)
            return InvalidParameter;
        g.compositing = mode;
        return Ok;
    });
}

Status WINAPI GdipResetWorldTransform(GpGraphics* graphics)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        g.offsetX = g.offsetY = 0;
        return Ok;
    });
}

Status WINAPI GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, MatrixOrder order)
{
    // Translations commute: the order changes nothing while the transform is
    // a translation.
    return WithGraphics(graphics, [&](Graphics& g) {
        if ((order != MatrixOrderPrepend && order != MatrixOrderAppend) || !std::isfinite(dx) || !std::isfinite(dy))
            return InvalidParameter;
        g.offsetX += dx;
        g.offsetY += dy;
        return Ok;
    });
}

Status WINAPI GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, CombineMode mode)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        if (mode != CombineModeReplace && mode != CombineModeIntersect)
            return NotImplemented;
        if (std::isnan(x) || std::isnan(y) || std::isnan(width) || std::isnan(height))
            return InvalidParameter;
        double x0 = x + g.offsetX;
        double y0 = y + g.offsetY;
        double x1 = x0 + width;
        double y1 = y0 + height;
        if (x1 < x0)
            std::swap(x0, x1);
        if (y1 < y0)
            std::swap(y0, y1);
        std::array<double, 4> clip{x0, y0, x1, y1};
        if (mode == CombineModeIntersect && g.clip) {
            const auto& c = *g.clip;
            clip = {std::max(c[0], x0), std::max(c[1], y0), std::min(c[2], x1), std::min(c[3], y1)};
        }
        g.clip = clip;
        return Ok;
    });
}

Status WINAPI GdipResetClip(GpGraphics* graphics)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        g.clip.reset();
        return Ok;
    });
}

Status WINAPI GdipGraphicsClear(GpGraphics* graphics, ARGB color)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        return WithTarget(g, [&](const Pixels& p, const Box& limit) {
            for (int y = limit.y0; y < limit.y1; ++y)
                std::fill(p.Row(y) + limit.x0, p.Row(y) + limit.x1, color);
            return Ok;
        }, true);
    });
}

Status WINAPI GdipFlush(GpGraphics* graphics, FlushIntention intention)
{
    return WithGraphics(graphics, [&](Graphics&) {
        return intention == FlushIntentionFlush || intention == FlushIntentionSync ? Ok : InvalidParameter;
    });
}

Status WINAPI GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen)
{
    if (pen == nullptr)
        return InvalidParameter;
    *pen = nullptr;
    if ((unit != UnitWorld && unit != UnitPixel) || !(width >= 0) || !std::isfinite(width))
        return InvalidParameter;
    std::lock_guard guard(State().lock);
    return State().pens.Add(std::make_unique<Pen>(Pen{color, width}), pen);
}

Status WINAPI GdipDeletePen(GpPen* pen)
{
    std::lock_guard guard(State().lock);
    return State().pens.Remove(pen);
}

Status WINAPI GdipCreateSolidFill(ARGB color, GpSolidFill** brush)
{
    if (brush == nullptr)
        return InvalidParameter;
    std::lock_guard guard(State().lock);
    return State().brushes.Add(std::make_unique<Brush>(Brush{color, nullptr}), brush);
}

Status WINAPI GdipCreateTextureIA(GpImage* image, GpImageAttributes*, REAL x, REAL y, REAL width, REAL height,
                                  GpTexture** texture)
{
    if (texture == nullptr)
        return InvalidParameter;
    *texture = nullptr;
    if (!std::isfinite(x) || !std::isfinite(y) || !(width > 0) || !(height > 0) || !std::isfinite(width) ||
        !std::isfinite(height))
        return InvalidParameter;
    const auto whole = [](REAL v) { return static_cast<int>(std::clamp<double>(std::floor(v), -1e9, 1e9)); };
    Status status = Ok;
    std::shared_ptr<Picture> tile = CopyArea(image, whole(x), whole(y), whole(x + width), whole(y + height), status);
    if (!tile)
        return status;
    if (tile->width == 0 || tile->height == 0)
        return InvalidParameter;
    std::lock_guard guard(State().lock);
    return State().brushes.Add(std::make_unique<Brush>(Brush{0, std::move(tile)}), texture);
}

Status WINAPI GdipDeleteBrush(GpBrush* brush)
{
    std::lock_guard guard(State().lock);
    return State().brushes.Remove(brush);
}

// Both forms of a rectangle fill; integers reach it exactly as doubles.
static Status FillWorldRect(GpGraphics* graphics, GpBrush* brush, double x, double y, double width, double height)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        const Brush* b = State().brushes.Find(brush);
        if (b == nullptr || std::isnan(x) || std::isnan(y) || std::isnan(width) || std::isnan(height))
            return InvalidParameter;
        const double x0 = x + g.offsetX;
        const double y0 = y + g.offsetY;
        return FillDeviceRect(g, *b, x0, y0, x0 + width, y0 + height);
    });
}

Status WINAPI GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height)
{
    return FillWorldRect(graphics, brush, x, y, width, height);
}

Status WINAPI GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height)
{
    return FillWorldRect(graphics, brush, x, y, width, height);
}

Status WINAPI GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        const Pen* p = State().pens.Find(pen);
        if (p == nullptr)
            return InvalidParameter;
        const auto fx = static_cast<REAL>(x);
        const auto fy = static_cast<REAL>(y);
        const auto right = static_cast<REAL>(double(x) + width);
        const auto bottom = static_cast<REAL>(double(y) + height);
        const std::vector<Figure> outline{Figure{{{fx, fy}, {right, fy}, {right, bottom}, {fx, bottom}}, true}};
        return DrawFigures(g, outline, FillModeAlternate, p, nullptr);
    });
}

Status WINAPI GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        const Pen* p = State().pens.Find(pen);
        if (p == nullptr || std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2))
            return InvalidParameter;
        const std::vector<Figure> line{Figure{{{x1, y1}, {x2, y2}}, false}};
        return DrawFigures(g, line, FillModeAlternate, p, nullptr);
    });
}

Status WINAPI GdipCreatePath(FillMode mode, GpPath** path)
{
    if (path == nullptr)
        return InvalidParameter;
    *path = nullptr;
    if (mode != FillModeAlternate && mode != FillModeWinding)
        return InvalidParameter;
    auto created = std::make_unique<Path>();
    created->mode = mode;
    std::lock_guard guard(State().lock);
    return State().paths.Add(std::move(created), path);
}

Status WINAPI GdipClonePath(GpPath* path, GpPath** clone)
{
    if (clone == nullptr)
        return InvalidParameter;
    *clone = nullptr;
    std::lock_guard guard(State().lock);
    const Path* source = State().paths.Find(path);
    if (source == nullptr)
        return InvalidParameter;
    return State().paths.Add(std::make_unique<Path>(*source), clone);
}

Status WINAPI GdipDeletePath(GpPath* path)
{
    std::lock_guard guard(State().lock);
    return State().paths.Remove(path);
}

Status WINAPI GdipAddPathLine2(GpPath* path, const GpPointF* points, INT count)
{
    std::lock_guard guard(State().lock);
    Path* p = State().paths.Find(path);
    if (p == nullptr || points == nullptr || count < 1)
        return InvalidParameter;
    if (p->startFigure || p->figures.empty() || p->figures.back().closed) {
        p->figures.emplace_back();
        p->startFigure = false;
    }
    auto& figure = p->figures.back().points;
    for (INT i = 0; i < count; ++i)
        if (std::isnan(points[i].X) || std::isnan(points[i].Y))
            return InvalidParameter;
    for (INT i = 0; i < count; ++i)
        figure.push_back(points[i]);
    return Ok;
}

Status WINAPI GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2)
{
    const GpPointF points[2] = {{x1, y1}, {x2, y2}};
    return GdipAddPathLine2(path, points, 2);
}

Status WINAPI GdipAddPathPolygon(GpPath* path, const GpPointF* points, INT count)
{
    std::lock_guard guard(State().lock);
    Path* p = State().paths.Find(path);
    if (p == nullptr || points == nullptr || count < 3)
        return InvalidParameter;
    for (INT i = 0; i < count; ++i)
        if (std::isnan(points[i].X) || std::isnan(points[i].Y))
            return InvalidParameter;
    p->figures.push_back(Figure{{points, points + count}, true});
    p->startFigure = true;
    return Ok;
}

Status WINAPI GdipStartPathFigure(GpPath* path)
{
    std::lock_guard guard(State().lock);
    Path* p = State().paths.Find(path);
    if (p == nullptr)
        return InvalidParameter;
    p->startFigure = true;
    return Ok;
}

Status WINAPI GdipTransformPath(GpPath* path, GpMatrix* matrix)
{
    std::lock_guard guard(State().lock);
    Path* p = State().paths.Find(path);
    if (p == nullptr)
        return InvalidParameter;
    if (matrix == nullptr)
        return Ok;
    const Matrix* m = State().matrices.Find(matrix);
    if (m == nullptr)
        return InvalidParameter;
    for (Figure& f : p->figures)
        for (GpPointF& pt : f.points) {
            const double x = pt.X;
            const double y = pt.Y;
            pt.X = static_cast<REAL>(m->m11 * x + m->m21 * y + m->dx);
            pt.Y = static_cast<REAL>(m->m12 * x + m->m22 * y + m->dy);
        }
    return Ok;
}

Status WINAPI GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        const Pen* p = State().pens.Find(pen);
        const Path* shape = State().paths.Find(path);
        if (p == nullptr || shape == nullptr)
            return InvalidParameter;
        return DrawFigures(g, shape->figures, shape->mode, p, nullptr);
    });
}

Status WINAPI GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        const Brush* b = State().brushes.Find(brush);
        const Path* shape = State().paths.Find(path);
        if (b == nullptr || shape == nullptr)
            return InvalidParameter;
        return DrawFigures(g, shape->figures, shape->mode, nullptr, b);
    });
}

Status WINAPI GdipCreateMatrix(GpMatrix** matrix)
{
    if (matrix == nullptr)
        return InvalidParameter;
    std::lock_guard guard(State().lock);
    return State().matrices.Add(std::make_unique<Matrix>(), matrix);
}

Status WINAPI GdipDeleteMatrix(GpMatrix* matrix)
{
    std::lock_guard guard(State().lock);
    return State().matrices.Remove(matrix);
}

Status WINAPI GdipScaleMatrix(GpMatrix* matrix, REAL scaleX, REAL scaleY, MatrixOrder order)
{
    std::lock_guard guard(State().lock);
    Matrix* m = State().matrices.Find(matrix);
    if (m == nullptr || (order != MatrixOrderPrepend && order != MatrixOrderAppend) || !std::isfinite(scaleX) ||
        !std::isfinite(scaleY))
        return InvalidParameter;
    const Matrix scale{scaleX, 0, 0, scaleY, 0, 0};
    *m = order == MatrixOrderPrepend ? scale.Then(*m) : m->Then(scale);
    return Ok;
}

Status WINAPI GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT srcX, INT srcY,
                                      INT srcWidth, INT srcHeight, GpUnit srcUnit)
{
    if (srcUnit != UnitPixel)
        return NotImplemented;
    return DrawImageArea(graphics, image, x, y, srcWidth, srcHeight, srcX, srcY, srcWidth, srcHeight);
}

Status WINAPI GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstX, REAL dstY, REAL dstWidth,
                                    REAL dstHeight, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight,
                                    GpUnit srcUnit, const GpImageAttributes*, DrawImageAbort, void*)
{
    if (srcUnit != UnitPixel)
        return NotImplemented;
    if (std::isnan(dstX) || std::isnan(dstY) || std::isnan(srcX) || std::isnan(srcY))
        return InvalidParameter;
    return DrawImageArea(graphics, image, dstX, dstY, dstWidth, dstHeight, srcX, srcY, srcWidth, srcHeight);
}

Status WINAPI GdipCreateCachedBitmap(GpBitmap* bitmap, GpGraphics* graphics, GpCachedBitmap** cached)
{
    if (cached == nullptr)
        return InvalidParameter;
    *cached = nullptr;
    {
        std::lock_guard guard(State().lock);
        if (State().graphics.Find(graphics) == nullptr)
            return InvalidParameter;
    }
    Status status = Ok;
    std::shared_ptr<Picture> picture = CopyArea(bitmap, 0, 0, INT_MAX, INT_MAX, status);
    if (!picture)
        return status;
    auto created = std::make_unique<CachedBitmap>();
    created->picture = std::move(*picture);
    std::lock_guard guard(State().lock);
    return State().cached.Add(std::move(created), cached);
}

Status WINAPI GdipDeleteCachedBitmap(GpCachedBitmap* cached)
{
    std::lock_guard guard(State().lock);
    return State().cached.Remove(cached);
}

Status WINAPI GdipDrawCachedBitmap(GpGraphics* graphics, GpCachedBitmap* cached, INT x, INT y)
{
    return WithGraphics(graphics, [&](Graphics& g) {
        const CachedBitmap* c = State().cached.Find(cached);
        if (c == nullptr)
            return InvalidParameter;
        const Picture& pic = c->picture;
        return DrawPicture(g, pic, 0, 0, pic.width, pic.height, x + g.offsetX, y + g.offsetY, pic.width, pic.height);
    });
}

} // extern "C"

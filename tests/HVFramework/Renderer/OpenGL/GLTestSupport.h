// What the OpenGL tests share: a window with a current context, pixels read
// back top-down, and the primitives OpenGL was given (feedback mode), in
// window coordinates with y downwards.
#pragma once

#include "WglControl.h"
#include "ui/Wgl.h"
#include "ui/Windows.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::test {

using Rgba = std::array<std::uint8_t, 4>;

// The pixel at (x, y), y counted from the top of a viewport `height` high.
inline Rgba ReadPixel(int x, int y, int height)
{
    Rgba pixel{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

struct FeedbackVertex {
    float x, y;  // window coordinates, y downwards
    float s, t;  // texture coordinates
};

struct Primitive {
    enum Kind { kPolygon, kLine, kPoint } kind;
    std::vector<FeedbackVertex> vertices;
};

// Runs `draw` in feedback mode and returns the primitives it produced.
// Quads come out as two triangles.
template <class Draw>
std::vector<Primitive> Feedback(int viewportHeight, Draw draw)
{
    std::vector<GLfloat> buffer(1 << 16);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_4D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflow";
    std::vector<Primitive> primitives;
    constexpr int kVertexFloats = 4 + 4 + 4;
    // Window coordinates carry the rasteriser's rounding: to 1/1024 pixel.
    auto snap = [](float v) { return std::round(v * 1024) / 1024; };
    auto vertexAt = [&](GLint i) {
        return FeedbackVertex{snap(buffer[i]), snap(static_cast<float>(viewportHeight) - buffer[i + 1]),
                              buffer[i + 8], buffer[i + 9]};
    };
    for (GLint i = 0; i < used;) {
        const auto token = static_cast<GLint>(buffer[i++]);
        Primitive primitive{};
        int count = 0;
        if (token == GL_POLYGON_TOKEN) {
            primitive.kind = Primitive::kPolygon;
            count = static_cast<int>(buffer[i++]);
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            primitive.kind = Primitive::kLine;
            count = 2;
        } else if (token == GL_POINT_TOKEN) {
            primitive.kind = Primitive::kPoint;
            count = 1;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
        for (int v = 0; v < count; ++v, i += kVertexFloats)
            primitive.vertices.push_back(vertexAt(i));
        primitives.push_back(std::move(primitive));
    }
    return primitives;
}

// Lines only, as (x0, y0, x1, y1).
inline std::vector<std::array<float, 4>> Lines(const std::vector<Primitive>& primitives)
{
    std::vector<std::array<float, 4>> lines;
    for (const Primitive& p : primitives) {
        if (p.kind == Primitive::kLine)
            lines.push_back({p.vertices[0].x, p.vertices[0].y, p.vertices[1].x, p.vertices[1].y});
    }
    return lines;
}

// The bounding box (left, top, right, bottom) of each pair of triangles a
// quad became.
inline std::vector<std::array<float, 4>> QuadBoxes(const std::vector<Primitive>& primitives)
{
    std::vector<std::array<float, 4>> boxes;
    for (std::size_t i = 0; i + 1 < primitives.size(); i += 2) {
        std::array<float, 4> box{1e9f, 1e9f, -1e9f, -1e9f};
        for (std::size_t k = i; k < i + 2; ++k) {
            for (const FeedbackVertex& v : primitives[k].vertices) {
                box[0] = std::min(box[0], v.x);
                box[1] = std::min(box[1], v.y);
                box[2] = std::max(box[2], v.x);
                box[3] = std::max(box[3], v.y);
            }
        }
        boxes.push_back(box);
    }
    return boxes;
}

// A window of the default pixel format with a context current on it, a
// projection of one unit per pixel and y downwards.
class GLWindow {
public:
    GLWindow(int width, int height) : width_(width), height_(height)
    {
        velmora::platform::ConfigureWgl(velmora::platform::DefaultWglConfiguration());
        window_ = CreateWindowExW(0, u"Panel", u"", 0, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
        dc_ = GetDC(window_);
        EXPECT_TRUE(SetPixelFormat(dc_, 1, nullptr));
        context_ = wglCreateContext(dc_);
        EXPECT_TRUE(wglMakeCurrent(dc_, context_));
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~GLWindow()
    {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context_);
        DestroyWindow(window_);
    }
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    HWND Window() const { return window_; }
    HDC Dc() const { return dc_; }
    Rgba Pixel(int x, int y) const { return ReadPixel(x, y, height_); }

private:
    int width_;
    int height_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
};

} // namespace velmora::test

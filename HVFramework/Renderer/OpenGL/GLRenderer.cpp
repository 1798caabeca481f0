#include "Renderer/OpenGL/GLRenderer.h"

#include "Application/FrameworkApp.h"
#include "ObjectBase/Exception.h"
#include "Renderer/FontRenderer/FontRenderer.h"
#include "Renderer/OpenGL/GLObjects.h"
#include "Renderer/OpenGL/GLPixelImage.h"
#include "Renderer/OpenGL/GLRenderContextInfo.h"

#include <afxwin.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>
#include <string_view>

namespace HV {
namespace {

constexpr DWORD kPurgeIntervalMs = 300000;
// Where a message of a failed WGL call is formatted: longer texts are cut.
constexpr std::size_t kSystemMessageChars = 180;
// The one accelerated format some drivers describe with the generic bit.
constexpr int kMislabelledFormat = 14;
constexpr DWORD kMislabelledFlags = 0x8465;
constexpr DWORD kMislabelledFlagsCorrected = 0x8425;

DWORD ApplicationMilliseconds()
{
    const LFrameworkApp* app = LFrameworkApp::GetInstance();
    return app != nullptr ? app->GetMilliseconds() : timeGetTime();
}

std::u16string ToU16(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

std::u16string ToU16(int value)
{
    return ToU16(std::to_string(value));
}

// Fills the first "%d" with the code and the first "%s" with the text; "%%"
// is a percent sign. The format is a translated text, not a program: any
// other conversion stays as written rather than reading arguments that are
// not there.
std::u16string FillErrorFormat(const std::u16string& format, DWORD code, const std::u16string& text)
{
    std::u16string out;
    bool codeDone = false;
    bool textDone = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size()) {
            const char16_t conversion = format[i + 1];
            if (conversion == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (conversion == u'd' && !codeDone) {
                out += ToU16(static_cast<int>(code));
                codeDone = true;
                ++i;
                continue;
            }
            if (conversion == u's' && !textDone) {
                out += text;
                textDone = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// Whether `name` is a word of the space-separated `list`.
bool ListNamesExtension(const char* list, const char* name)
{
    const std::string_view words = list;
    const std::string_view wanted = name;
    std::size_t start = 0;
    while (start <= words.size()) {
        const std::size_t found = words.find(wanted, start);
        if (found == std::string_view::npos)
            return false;
        const std::size_t end = found + wanted.size();
        const bool wordStart = found == start || words[found - 1] == ' ';
        const bool wordEnd = end == words.size() || words[end] == ' ';
        if (wordStart && wordEnd)
            return true;
        start = end;
    }
    return false;
}

// Rounds half away from zero, in 64 bits.
std::int64_t RoundAway(double v)
{
    constexpr double kLimit = 9.0e18;
    v = std::clamp(v, -kLimit, kLimit);
    return static_cast<std::int64_t>(v < 0 ? v - 0.5 : v + 0.5);
}

GLint ClampToGLint(std::int64_t v)
{
    return static_cast<GLint>(std::clamp<std::int64_t>(v, -0x7FFFFFFF - 1, 0x7FFFFFFF));
}

// A box on the target clamped to what glScissor takes: a width or height
// must not be negative and the far edge must stay in range.
void Scissor(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height)
{
    constexpr std::int64_t kMax = 0x7FFFFFFF;
    x = std::clamp<std::int64_t>(x, -kMax, kMax);
    y = std::clamp<std::int64_t>(y, -kMax, kMax);
    width = std::clamp<std::int64_t>(width, 0, kMax - std::max<std::int64_t>(x, 0));
    height = std::clamp<std::int64_t>(height, 0, kMax - std::max<std::int64_t>(y, 0));
    glScissor(ClampToGLint(x), ClampToGLint(y), ClampToGLint(width), ClampToGLint(height));
}

} // namespace

std::u16string LGLRenderer::FrameworkText(const char16_t* id)
{
    const LFrameworkApp* app = LFrameworkApp::GetInstance();
    String text;
    if (app == nullptr || app->GetFrameworkStringTable() == nullptr ||
        !app->GetFrameworkStringTable()->GetString(String(id), text))
        return {};
    return std::u16string(text.GetData(), static_cast<std::size_t>(text.GetLength()));
}

void LGLRenderer::ShowErrorMessage(const char16_t* id) const
{
    const std::u16string text = FrameworkText(id) + m_updateHint;
    MessageBoxW(nullptr, text.c_str(), m_caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void LGLRenderer::ShowSystemErrorMessage(const char16_t* id, DWORD code, UINT type) const
{
    LPWSTR systemText = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, LANG_USER_DEFAULT,
                   reinterpret_cast<LPWSTR>(&systemText), 0, nullptr);
    const std::u16string format = FrameworkText(id) + m_updateHint;
    std::u16string text = FillErrorFormat(format, code, systemText != nullptr ? systemText : u"");
    if (text.size() > kSystemMessageChars - 1)
        text.resize(kSystemMessageChars - 1);
    MessageBoxW(nullptr, text.c_str(), m_caption.c_str(), type);
    LocalFree(systemText);
}

LGLRenderer::LGLRenderer(const ConstRCPtr<LFontRenderer>& fontRenderer, HWND window)
    : m_fontRenderer(fontRenderer), m_window(window),
      m_lastPurgeTime(static_cast<std::int32_t>(ApplicationMilliseconds())),
      m_caption(FrameworkText(u"GL_ERROR_CAPTION")), m_updateHint(FrameworkText(u"GL_ERROR_UPDATE_DRIVER"))
{
    PIXELFORMATDESCRIPTOR requested{};
    requested.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    requested.nVersion = 1;
    requested.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY;
    if (m_doubleBuffered)
        requested.dwFlags |= PFD_DOUBLEBUFFER;
    requested.iPixelType = PFD_TYPE_RGBA;
    requested.cColorBits = 32;

    const HDC windowDc = GetDC(window);
    m_pixelFormatIndex = ChoosePixelFormat(windowDc, &requested);
    if (m_pixelFormatIndex == 0) {
        ShowErrorMessage(u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT");
        HV_THROW(std::runtime_error, "HV::LGLRenderer::LGLRenderer");
    }

    // The context is made on a window of its own: the real window may only
    // get its pixel format once, and the format may still change below.
    CWnd temporary;
    if (!temporary.CreateEx(0, u"STATIC", u"", WS_POPUPWINDOW, 0, 0, 1, 1, nullptr, nullptr))
        HV_THROW(std::runtime_error, "HV::LGLRenderer::LGLRenderer");
    const HDC temporaryDc = GetDC(temporary.GetSafeHwnd());
    try {
        if (!SetPixelFormat(temporaryDc, m_pixelFormatIndex, &requested)) {
            ShowErrorMessage(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
            HV_THROW(std::runtime_error, "HV::LGLRenderer::LGLRenderer");
        }
        m_glContext = wglCreateContext(temporaryDc);
        if (m_glContext == nullptr) {
            ShowErrorMessage(u"GL_ERROR_MESSAGE_CREATE_CONTEXT");
            HV_THROW(std::runtime_error, "HV::LGLRenderer::LGLRenderer");
        }
        AddGLContext(m_glContext);
        DescribePixelFormat(temporaryDc, m_pixelFormatIndex, sizeof(PIXELFORMATDESCRIPTOR), &m_pixelFormat);
        m_doubleBuffered = (m_pixelFormat.dwFlags & PFD_DOUBLEBUFFER) != 0;
        m_swapCopy = (m_pixelFormat.dwFlags & PFD_SWAP_COPY) != 0 &&
                     (m_pixelFormat.dwFlags & PFD_SUPPORT_COMPOSITION) == 0;
        wglMakeCurrent(temporaryDc, m_glContext);

        // A format whose buffer swap may lose the back buffer: look for a
        // swap-copy one through the extension.
        PFNWGLCHOOSEPIXELFORMATARBPROC choose = nullptr;
        if (!(m_doubleBuffered && m_swapCopy) && HasWGLExtension(temporaryDc, "WGL_ARB_pixel_format"))
            choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(wglGetProcAddress("wglChoosePixelFormatARB"));
        if (choose != nullptr) {
            const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB,
                                      WGL_DOUBLE_BUFFER_ARB, 1, WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB,
                                      0, 0};
            const FLOAT noFloatAttributes[] = {0, 0};
            int formats[64] = {};
            UINT found = 0;
            if (choose(windowDc, attributes, noFloatAttributes, 64, formats, &found) && found > 0) {
                const int candidate = formats[0];
                PIXELFORMATDESCRIPTOR described{};
                DescribePixelFormat(windowDc, candidate, sizeof(PIXELFORMATDESCRIPTOR), &described);
                if (described.dwFlags == kMislabelledFlags && candidate == kMislabelledFormat)
                    described.dwFlags = kMislabelledFlagsCorrected;
                // The generic software implementation is no improvement.
                if ((described.dwFlags & PFD_GENERIC_FORMAT) == 0) {
                    if (!SetPixelFormat(windowDc, candidate, &described)) {
                        ShowErrorMessage(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
                        HV_THROW(std::runtime_error, "HV::LGLRenderer::LGLRenderer");
                    }
                    if (const HGLRC better = wglCreateContext(windowDc)) {
                        DeleteContext();
                        m_glContext = better;
                        AddGLContext(m_glContext);
                        m_pixelFormat = described;
                        m_pixelFormatIndex = candidate;
                        m_doubleBuffered = (described.dwFlags & PFD_DOUBLEBUFFER) != 0;
                        m_swapCopy = (described.dwFlags & PFD_SWAP_COPY) != 0;
                    }
                }
            }
        }
    } catch (...) {
        DeleteContext();
        ReleaseDC(temporary.GetSafeHwnd(), temporaryDc);
        throw;
    }
    wglMakeCurrent(nullptr, nullptr);
    ReleaseDC(temporary.GetSafeHwnd(), temporaryDc);
    temporary.DestroyWindow();
}

LGLRenderer::~LGLRenderer()
{
    DeleteContext();
}

void LGLRenderer::DeleteContext()
{
    // Another renderer's frame may be open on this thread: its context stays.
    if (wglGetCurrentContext() == m_glContext)
        wglMakeCurrent(nullptr, nullptr);
    if (m_glContext != nullptr) {
        RemoveGLContext(m_glContext);
        wglDeleteContext(m_glContext);
    }
    m_glContext = nullptr;
}

int LGLRenderer::GetRendererType() const
{
    return 0;
}

bool LGLRenderer::HasWGLExtension(HDC dc, const char* name)
{
    if (name == nullptr || *name == '\0' || std::strchr(name, ' ') != nullptr)
        return false;
    const auto getExtensions =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
    if (getExtensions == nullptr) {
        ShowSystemErrorMessage(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS", GetLastError(), MB_OK);
        return false;
    }
    const char* list = getExtensions(dc);
    return list != nullptr && ListNamesExtension(list, name);
}

bool LGLRenderer::MakeCurrent(HDC dc)
{
    if (m_glContext == nullptr)
        return false;
    if ((wglGetCurrentContext() == m_glContext && wglGetCurrentDC() == dc) || wglMakeCurrent(dc, m_glContext)) {
        // What died while another context was current is deleted here.
        DeletePendingGLObjects();
        return true;
    }
    const DWORD code = GetLastError();
    if (!m_makeCurrentReported) {
        m_makeCurrentReported = true;
        ShowSystemErrorMessage(u"GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT", code, MB_OK);
    }
    return false;
}

void LGLRenderer::SelectTarget(const LRenderContextInfo& context)
{
    MakeCurrent(context.GetDeviceContext());
    const auto* gl = dynamic_cast<const LGLRenderContextInfo*>(&context);
    if (gl == nullptr)
        return;
    if (gl->IsOffscreen())
        const_cast<LGLRenderContextInfo*>(gl)->BindSurface();
    else
        gl->UnbindSurface();
}

void LGLRenderer::ResumeFrame(const LRenderContextInfo& context)
{
    SetPaintRect(context.GetPaintRect());
    // Contexts share the one scissor box: the one left by the last frame
    // on another target would cut this one's drawing at the wrong place.
    ApplyClip();
    // The frame draws at its own context's origin: not at the origin of the
    // frame it is nested in, whose translation a pushed matrix still holds,
    // and not at the corner when the context's last frame ended with states
    // still pushed.
    glLoadIdentity();
    const PointT<double>& origin = GetCurrentState().origin;
    if (origin.x != 0 || origin.y != 0)
        glTranslatef(static_cast<float>(origin.x), static_cast<float>(origin.y), 0);
}

int LGLRenderer::InitRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen,
                                       ConstRCPtr<LRenderContextInfo>& context)
{
    const RCPtr<LGLRenderContextInfo> made(new LGLRenderContextInfo(paintRect, window, offscreen));
    context = made;
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor.nVersion = 1;
    if (!SetPixelFormat(made->GetDeviceContext(), m_pixelFormatIndex, &descriptor)) {
        ShowErrorMessage(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
        HV_THROW(std::runtime_error, "HV::LGLRenderer::InitRenderContextInfo");
    }
    if (!MakeCurrent(made->GetDeviceContext()))
        HV_THROW(std::runtime_error, "HV::LGLRenderer::InitRenderContextInfo");
    made->ReadMaximumViewport();
    InitGLState();
    // The box OpenGL starts with is the first window the context was current
    // on, the 1 x 1 temporary one: until a clip is set, nothing is cut.
    Scissor(0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
    // The GL context is the one every frame draws with: a frame open while
    // a context is made goes on at its target, origin and clip.
    if (const LRenderContextInfo* open = GetCurrentContext()) {
        SelectTarget(*open);
        ResumeFrame(*open);
    }
    return 0;
}

void LGLRenderer::InitGLState()
{
    glClearColor(0, 0, 0, 0);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.003921569f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_SCISSOR_TEST);
}

int LGLRenderer::SetPaintRect(const RectT<LONG>& rect)
{
    LRenderer::SetPaintRect(rect);
    glViewport(rect.x, rect.y, rect.width, rect.height);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, viewport[2], viewport[3], 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    return 0;
}

int LGLRenderer::RenderStart(const ConstRCPtr<LRenderContextInfo>& context)
{
    LRenderer::RenderStart(context);
    SelectTarget(*context);
    glPushMatrix();
    ResumeFrame(*context);
    return 0;
}

int LGLRenderer::RenderFinish(const ConstRCPtr<LRenderContextInfo>& context)
{
    // Refused before any device work: the frame still open keeps its
    // matrix, its target and the GL context.
    if (GetContextDepth() == 0 || GetCurrentContext() != context.Get())
        return LRenderer::RenderFinish(context); // raises the mismatch
    ClearGLErrors();
    glPopMatrix();
    const auto* gl = dynamic_cast<const LGLRenderContextInfo*>(context.Get());
    if (context != nullptr && context->IsOffscreen()) {
        glFlush();
        if (gl != nullptr)
            gl->UnbindSurface();
    } else {
        if (!m_doubleBuffered) {
            glFlush();
        } else if (m_swapCopy) {
            if (gl != nullptr)
                gl->SwapBuffers();
        } else {
            glFlush();
            CopyBackToFront();
        }
        ClearGLErrors();
        wglMakeCurrent(nullptr, nullptr);
    }
    LRenderer::RenderFinish(context);

    if (const LRenderContextInfo* outer = GetCurrentContext()) {
        SelectTarget(*outer);
        ResumeFrame(*outer);
        return 0;
    }
    const DWORD now = ApplicationMilliseconds();
    if (now - static_cast<DWORD>(m_lastPurgeTime) > kPurgeIntervalMs) {
        m_lastPurgeTime = static_cast<std::int32_t>(now);
        // Display lists and textures are deleted only with the context
        // current; it was released with the window's frame.
        const bool released = wglGetCurrentContext() != m_glContext;
        if (released && gl != nullptr)
            MakeCurrent(gl->GetDeviceContext());
        PurgeCaches();
        if (released)
            wglMakeCurrent(nullptr, nullptr);
    }
    return 0;
}

void LGLRenderer::PurgeCaches()
{
    auto purge = [](auto& cache) {
        cache.PurgeOlderThan(cache.GetPurgeMark());
        cache.SetPurgeMark(cache.GetUseClock());
    };
    purge(m_fillPolygonCache);
    purge(m_polygonOutlineCache);
    purge(m_lineSegmentsCache);
    purge(m_polylineCache);
    purge(m_colorRectCache);
    purge(m_bitmapTextureCache);
}

int LGLRenderer::GetCachedObjectCount()
{
    int count = 0;
    auto countIn = [&count](auto& cache) {
        for (std::int32_t i = 0; i < cache.GetCapacity(); ++i)
            count += cache.GetEntryAt(i).IsFree() ? 0 : 1;
    };
    countIn(m_fillPolygonCache);
    countIn(m_polygonOutlineCache);
    countIn(m_lineSegmentsCache);
    countIn(m_polylineCache);
    countIn(m_colorRectCache);
    countIn(m_bitmapTextureCache);
    return count;
}

void LGLRenderer::CopyBackToFront()
{
    GLint readBuffer = 0;
    GLint drawBuffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_FRONT);

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, viewport[2], 0, viewport[3]);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    GLdouble rasterPosition[4] = {};
    glGetDoublev(GL_CURRENT_RASTER_POSITION, rasterPosition);
    glRasterPos4d(0, 0, 0, 1);
    GLint logicOp = GL_COPY;
    glGetIntegerv(GL_LOGIC_OP_MODE, &logicOp);
    glLogicOp(GL_COPY);

    glCopyPixels(0, 0, viewport[2], viewport[3], GL_COLOR);
    ClearGLErrors();

    glLogicOp(static_cast<GLenum>(logicOp));
    glRasterPos4dv(rasterPosition);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glDrawBuffer(static_cast<GLenum>(drawBuffer));
    ClearGLErrors();
}

void LGLRenderer::SetClipRect(const RectT<double>& rect)
{
    LRenderer::SetClipRect(rect);
    ApplyClip();
}

void LGLRenderer::ApplyClip()
{
    const RenderState& state = GetCurrentState();
    SetScissor({state.origin.x + state.clip.x, state.origin.y + state.clip.y, state.clip.width, state.clip.height});
}

void LGLRenderer::SetOrigin(const PointT<double>& offset)
{
    LRenderer::SetOrigin(offset);
    if (offset.x != 0 || offset.y != 0)
        glTranslatef(static_cast<float>(offset.x), static_cast<float>(offset.y), 0);
}

void LGLRenderer::SetScissor(const RectT<double>& rect)
{
    const LRenderContextInfo* context = GetCurrentContext();
    const std::int64_t paintWidth = context != nullptr ? context->GetPaintRect().width : 0;
    const std::int64_t paintHeight = context != nullptr ? context->GetPaintRect().height : 0;
    // In 64 bits: the clip of a fresh state spans about 1e16 pixels, which
    // would wrap 32-bit arithmetic into an empty box.
    std::int64_t x = RoundAway(rect.x);
    std::int64_t y = RoundAway(static_cast<double>(paintHeight) - (rect.y + rect.height));
    std::int64_t width = RoundAway(rect.width);
    std::int64_t height = RoundAway(rect.height);
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    if (width < 1 || height < 1)
        Scissor(paintWidth, 0, 1, 1);
    else
        Scissor(x, y, width, height);
}

} // namespace HV

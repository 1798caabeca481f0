// Pixel formats and OpenGL contexts over Mesa. Headless, a context is an EGL
// context on Mesa's surfaceless platform (llvmpipe, no GPU needed) and each
// window draws into a pbuffer of its client size, remade when the size
// changes. Such a pbuffer has one colour buffer whatever the format says, so
// presenting reads it back into the window's screen image. Under X11 a window
// with an X window draws into it through GLX, in a visual following the
// format's double-buffer flag, and the X server shows what is presented.
#include "UiControl.h"
#include "WindowOfDc.h"
#include "WglControl.h"
#include "X11Gl.h"
#include "X11Windows.h"
#include "platform/FailureInjection.h"
#include "ui/Wgl.h"
#include "win32/Errors.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>

namespace velmora::platform {

namespace {

// One entry per handle wglCreateContext returned, and exactly one of egl and glx is set. Which one
// is chosen by whether the device context's window had an X window at creation. current, owner and
// dc are written by wglMakeCurrent and ReleaseCurrentLocked, and wglDeleteContext and
// wglMakeCurrent refuse with ERROR_BUSY while current is set and another thread is the owner.
struct Context {
    EGLContext egl = EGL_NO_CONTEXT;
    void* glx = nullptr; // a GLX context instead, for X windows
    // 1-based index into the configuration's formats that the device context had when the context
    // was made; wglMakeCurrent accepts only device contexts set to this same index.
    int format = 0;
    // The thread it is current on, if any.
    std::thread::id owner;
    bool current = false;
    // Lets WindowResized, WindowDestroying and CurrentElsewhereLocked find which context draws
    // into a window. Releasing the context leaves it as it was, so only current tells whether it
    // still applies.
    HDC dc = nullptr; // what it draws into while current
};

// The EGL surface an EGL context draws into for one window, with the size it was made at;
// PbufferOf compares that size with the window's client size to decide whether to remake it.
struct Pbuffer {
    EGLSurface egl = EGL_NO_SURFACE;
    int width = 0;
    int height = 0;
};

// Process-wide WGL state guarded by lock. The functions touching its maps take lock first, and
// helpers whose names end in Locked expect the caller to hold it.
struct Wgl {
    std::mutex lock;
    WglConfiguration configuration = DefaultWglConfiguration();
    // Pixel format index per window device context, set once by SetPixelFormat;
    // DropDeadWindowsLocked prunes entries whose window is gone.
    std::map<HDC, int> formatOfDc;
    std::map<std::uintptr_t, Context> contexts;
    // Counter behind context handles: each new context takes the next value shifted left by 4, so
    // handles run 16, 32, 48 and so on and are never null.
    std::uintptr_t lastContext = 0;
    // Keyed by window device context; only EGL contexts draw into these.
    std::map<HDC, Pbuffer> pbuffers;
    // Every wglSwapLayerBuffers call on a device context with a pixel format, in call order, for
    // SwapCalls to return and ClearSwapCalls to empty.
    std::vector<SwapCall> swaps;

    // The EGL display, opened on first use and kept for the process.
    bool eglTried = false;
    // Stays EGL_NO_DISPLAY after a failed attempt, since eglTried stops any retry; config is the
    // single config chosen for every pbuffer and EGL context.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;

    // Null for a null or deleted handle. The pointer is into contexts and stays valid only until
    // that entry is erased, so callers use it under lock.
    Context* FindContextLocked(HGLRC handle)
    {
        const auto found = contexts.find(reinterpret_cast<std::uintptr_t>(handle));
        return found != contexts.end() ? &found->second : nullptr;
    }

    bool OpenDisplayLocked();
    void DropDeadWindowsLocked();
};

// Allocated on the first call and never deleted, so the state is never destroyed at process exit;
// the function-local static makes that first construction happen once even with several threads.
Wgl& State()
{
    static auto* wgl = new Wgl;
    return *wgl;
}

// This thread's current context and the device context it draws into.
thread_local HGLRC currentContext = nullptr;
// Per-thread, so wglGetCurrentContext and wglGetCurrentDC read them without the lock; the contexts
// they name are shared and reached under lock.
thread_local HDC currentDc = nullptr;

// A device context counts as a window's only while WindowOfDc finds its window, so a destroyed
// window's device context fails every check made with this.
bool IsWindowDc(HDC dc)
{
    return WindowOfDc(dc) != nullptr;
}

// The X window `dc`'s window has under X11, or 0.
unsigned long XWindowOfDc(HDC dc)
{
    return x11::WindowId(WindowOfDc(dc));
}

// Sets the thread's last error and returns false, which callers returning int or BOOL pass on as
// 0.
bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

// Opens Mesa's surfaceless EGL display once per process. The first call's outcome is cached, so a
// failure here makes every later EGL context creation fail without another attempt.
bool Wgl::OpenDisplayLocked()
{
    if (eglTried)
        return display != EGL_NO_DISPLAY;
    eglTried = true;
    // eglGetPlatformDisplayEXT is an extension entry point, looked up at run time; without it no
    // display is opened.
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return false;
    EGLDisplay opened = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (opened == EGL_NO_DISPLAY || eglInitialize(opened, nullptr, nullptr) != EGL_TRUE)
        return false;
    // 8-bit RGBA with an 8-bit stencil, renderable as desktop OpenGL into pbuffers; only the first
    // matching config is taken.
    const std::array<EGLint, 15> attributes{EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                            EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                            EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                            EGL_STENCIL_SIZE, 8,               EGL_NONE};
    EGLint found = 0;
    // found below 1 means no config matched. The display is then terminated rather than kept half
    // set up.
    if (eglChooseConfig(opened, attributes.data(), &config, 1, &found) != EGL_TRUE || found < 1) {
        eglTerminate(opened);
        return false;
    }
    // display is set only after a config was chosen, so a display other than EGL_NO_DISPLAY always
    // comes with a config.
    display = opened;
    return true;
}

// Forgets the formats and pbuffers of windows that no longer exist (device
// contexts are never reused, so a stale entry can only waste memory).
void Wgl::DropDeadWindowsLocked()
{
    // Formats are kept only for device contexts whose window still exists.
    std::erase_if(formatOfDc, [](const auto& entry) { return !IsWindowDc(entry.first); });
    for (auto it = pbuffers.begin(); it != pbuffers.end();) {
        // currentDc is this thread's, so the pbuffer this thread is drawing into is kept even when
        // its window is gone.
        if (IsWindowDc(it->first) || it->first == currentDc) {
            ++it;
            continue;
        }
        eglDestroySurface(display, it->second.egl);
        it = pbuffers.erase(it);
    }
}

// The pbuffer `dc`'s window draws into, made or remade at its client size.
EGLSurface PbufferOf(Wgl& wgl, HDC dc)
{
    // A zero-sized client area still gets a 1 x 1 pbuffer, so the surface is never smaller than
    // that.
    const int width = std::max(GetDeviceCaps(dc, HORZRES), 1);
    const int height = std::max(GetDeviceCaps(dc, VERTRES), 1);
    // operator[] inserts an empty entry on first use, which the EGL_NO_SURFACE check below treats
    // as needing a new surface.
    Pbuffer& pbuffer = wgl.pbuffers[dc];
    if (pbuffer.egl != EGL_NO_SURFACE && pbuffer.width == width && pbuffer.height == height)
        return pbuffer.egl;
    if (pbuffer.egl != EGL_NO_SURFACE)
        eglDestroySurface(wgl.display, pbuffer.egl); // freed once no longer current
    const std::array<EGLint, 5> attributes{EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    pbuffer = Pbuffer{eglCreatePbufferSurface(wgl.display, wgl.config, attributes.data()), width, height};
    if (pbuffer.egl == EGL_NO_SURFACE)
        wgl.pbuffers.erase(dc);
    return pbuffer.egl;
}

// Unbinds this thread's context through the API it was made with and clears the thread's current
// pair; does nothing when none is current.
void ReleaseCurrentLocked(Wgl& wgl)
{
    if (currentContext == nullptr)
        return;
    // Null when the current context's entry is already gone; then only EGL is released.
    Context* context = wgl.FindContextLocked(currentContext);
    if (context != nullptr)
        context->current = false;
    if (context != nullptr && context->glx != nullptr)
        glx::Release();
    else
        eglMakeCurrent(wgl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    currentContext = nullptr;
    currentDc = nullptr;
}

// Copies the colour buffer GL drew into `dc`'s window into its screen image.
void PresentCurrent(HDC dc)
{
    // Reads exactly the window's client area, and an empty area presents nothing.
    const int width = GetDeviceCaps(dc, HORZRES);
    const int height = GetDeviceCaps(dc, VERTRES);
    if (width <= 0 || height <= 0)
        return;
    PixelImage image;
    image.width = width;
    image.height = height;
    // One element per pixel, for example 640 x 480 gives 307200 elements.
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    // The caller's pixel-store and read-buffer settings stay as they were.
    GLint readBuffer = GL_FRONT;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    // Pushes the pack state and sets defaults so rows are read tightly from the origin without
    // byte swapping; the pop below restores the caller's values.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    // The pbuffer has a single colour buffer, read here as GL_FRONT; the caller's read buffer
    // saved above is restored right after.
    glReadBuffer(GL_FRONT);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, image.pixels.data());
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glPopClientAttrib();
    // GL rows run bottom-up, window rows top-down.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width,
                         image.pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * width,
                         image.pixels.begin() + static_cast<std::ptrdiff_t>(height - 1 - y) * width);
    // After the flip (height 4 swaps rows 0 and 3, then 1 and 2; height 5 leaves row 2 in place),
    // the image replaces the window's screen image.
    SetWindowImage(WindowOfDc(dc), image);
}

// Whether a context other than this thread's is current drawing into `dc`.
bool CurrentElsewhereLocked(const Wgl& wgl, HDC dc)
{
    // Walks every live context, so the cost grows with their number.
    return std::ranges::any_of(wgl.contexts, [dc](const auto& entry) {
        const Context& context = entry.second;
        return context.current && context.dc == dc && context.owner != std::this_thread::get_id();
    });
}

} // namespace

void WindowResized(HDC dc)
{
    Wgl& wgl = State();
    std::lock_guard guard(wgl.lock);
    // Only this thread's current context is rebound here; a context current on another thread and
    // drawing into dc is left alone.
    const Context* context = currentDc == dc ? wgl.FindContextLocked(currentContext) : nullptr;
    // For an X window the GLX side takes the size change and the pbuffer path below is not taken.
    if (const unsigned long window = XWindowOfDc(dc); window != 0) {
        // A context current on another thread keeps its drawable; Mesa reads
        // the new size at its next swap.
        if (!CurrentElsewhereLocked(wgl, dc))
            glx::Resized(window, context != nullptr ? context->glx : nullptr);
        return;
    }
    // With no context of this thread on dc nothing is rebound now; the pbuffer is remade at the
    // new size on the next wglMakeCurrent.
    if (context == nullptr)
        return;
    // A pbuffer's size is fixed: the context moves to one of the new size.
    const EGLSurface surface = PbufferOf(wgl, dc);
    // If the new pbuffer cannot be made, the context is not rebound here.
    if (surface != EGL_NO_SURFACE)
        eglMakeCurrent(wgl.display, surface, surface, context->egl);
}

void WindowDestroying(HDC dc)
{
    Wgl& wgl = State();
    std::lock_guard guard(wgl.lock);
    // 0 for a window without an X window, whose pbuffer is left for DropDeadWindowsLocked.
    const unsigned long window = XWindowOfDc(dc);
    // A context still current on the window keeps its drawable.
    const bool current = std::ranges::any_of(
        wgl.contexts, [dc](const auto& entry) { return entry.second.current && entry.second.dc == dc; });
    if (window != 0 && !current)
        glx::Forget(window);
}

namespace {

// Reached only through wglGetProcAddress, and only while the configuration offers extensions.
const char* WINAPI GetExtensionsStringArb(HDC dc)
{
    if (!IsWindowDc(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Wgl& wgl = State();
    std::lock_guard guard(wgl.lock);
    // The text lives until the configuration is next replaced.
    return wgl.configuration.extensions ? wgl.configuration.extensions->c_str() : "";
}

BOOL WINAPI ChoosePixelFormatArb(HDC dc, const int*, const FLOAT*, UINT maxFormats, int* formats, UINT* formatCount)
{
    if (!IsWindowDc(dc))
        return Fail(ERROR_INVALID_HANDLE);
    if (formats == nullptr || formatCount == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    Wgl& wgl = State();
    std::lock_guard guard(wgl.lock);
    // When the configuration makes the call fail, nothing is written to formats or formatCount.
    if (!wgl.configuration.choosePixelFormatArbResult)
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    const auto& offered = wgl.configuration.arbFormats;
    // At most maxFormats indices are written. For example, with three offered and maxFormats 2,
    // only the first two are copied and *formatCount is 2. The attribute lists are not read.
    const std::size_t count = std::min<std::size_t>(offered.size(), maxFormats);
    std::copy_n(offered.begin(), count, formats);
    *formatCount = static_cast<UINT>(count);
    return TRUE;
}

// How far `candidate` is from `wanted`, compared lexicographically; nullopt
// when it cannot serve at all.
std::optional<std::tuple<int, int, int, int, int, int>> Distance(const PIXELFORMATDESCRIPTOR& wanted,
                                                                 const PIXELFORMATDESCRIPTOR& candidate)
{
    // Surface flags the caller asks for are hard requirements, along with the pixel type; any
    // missing one rules the candidate out.
    constexpr DWORD kSurfaces = PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
    const DWORD required = wanted.dwFlags & kSurfaces;
    if ((candidate.dwFlags & required) != required || candidate.iPixelType != wanted.iPixelType)
        return std::nullopt;
    // 1 when a flag the caller did not mark as don't-care differs in either direction.
    const auto differs = [&](DWORD bit, DWORD dontCare) {
        return (wanted.dwFlags & dontCare) == 0 && (wanted.dwFlags & bit) != (candidate.dwFlags & bit) ? 1 : 0;
    };
    // Only shortfalls count here; extra bits on the candidate cost nothing at this rank.
    const auto missingBits = [](BYTE want, BYTE have) { return have < want ? want - have : 0; };
    const DWORD swapMethod = wanted.dwFlags & (PFD_SWAP_COPY | PFD_SWAP_EXCHANGE);
    // Ranks in order: buffering and stereo mismatches, missing colour bits, missing alpha, depth,
    // stencil and accumulation bits, the swap method, the exact colour-depth difference, then a
    // generic format. For a wanted double-buffered 32-bit format, a single-buffered 32-bit
    // candidate starts with 1 and loses to a double-buffered 24-bit one starting (0, 8), because
    // the first element decides.
    return std::tuple{differs(PFD_DOUBLEBUFFER, PFD_DOUBLEBUFFER_DONTCARE) + differs(PFD_STEREO, PFD_STEREO_DONTCARE),
                      missingBits(wanted.cColorBits, candidate.cColorBits),
                      missingBits(wanted.cAlphaBits, candidate.cAlphaBits) +
                          missingBits(wanted.cDepthBits, candidate.cDepthBits) +
                          missingBits(wanted.cStencilBits, candidate.cStencilBits) +
                          missingBits(wanted.cAccumBits, candidate.cAccumBits),
                      (candidate.dwFlags & swapMethod) != swapMethod ? 1 : 0,
                      std::abs(static_cast<int>(candidate.cColorBits) - wanted.cColorBits),
                      (candidate.dwFlags & PFD_GENERIC_FORMAT) != 0 ? 1 : 0};
}

} // namespace

// An RGBA format with 8 bits per channel packed as ARGB in a 32-bit pixel (alpha at bit 24, red at
// 16), a 24-bit depth buffer and an 8-bit stencil, carrying the given flags.
PIXELFORMATDESCRIPTOR DescribedFormat(DWORD flags)
{
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    format.nVersion = 1;
    format.dwFlags = flags;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cRedBits = format.cGreenBits = format.cBlueBits = format.cAlphaBits = 8;
    format.cRedShift = 16;
    format.cGreenShift = 8;
    format.cBlueShift = 0;
    format.cAlphaShift = 24;
    format.cDepthBits = 24;
    format.cStencilBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    return format;
}

WglConfiguration DefaultWglConfiguration()
{
    WglConfiguration configuration;
    // A single format, so ChoosePixelFormat returns 1 or fails.
    configuration.formats = {DescribedFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY)};
    configuration.extensions = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
    return configuration;
}

void ConfigureWgl(WglConfiguration configuration)
{
    std::lock_guard guard(State().lock);
    // Replacing the configuration ends the lifetime of extension text GetExtensionsStringArb
    // handed out, and changes what the indices already stored in formatOfDc refer to.
    State().configuration = std::move(configuration);
}

std::vector<SwapCall> SwapCalls()
{
    std::lock_guard guard(State().lock);
    // A copy taken under the lock, so callers can read it while swaps continue.
    return State().swaps;
}

void ClearSwapCalls()
{
    std::lock_guard guard(State().lock);
    State().swaps.clear();
}

std::size_t LiveGlContextCount()
{
    std::lock_guard guard(State().lock);
    return State().contexts.size();
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

// Returns the 1-based index of the closest format by Distance, or 0 with
// ERROR_INVALID_PIXEL_FORMAT.
int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor)
{
    if (!IsWindowDc(dc))
        return Fail(ERROR_INVALID_HANDLE);
    if (descriptor == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (ShouldFail("ChoosePixelFormat"))
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    Wgl& wgl = State();
    std::lock_guard guard(wgl.lock);
    int best = 0;
    // Empty until a first usable candidate is seen; best == 0 keeps it from being dereferenced
    // before then.
    decltype(Distance(*descriptor, *descriptor)) bestDistance;
    const auto& formats = wgl.configuration.formats;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const auto distance = Distance(*descriptor, formats[i]);
        // Strict less-than keeps the earlier of two equally distant formats.
        if (distance && (best == 0 || *distance < *bestDistance)) {
            best = static_cast<int>(i) + 1;
            bestDistance = distance;
        }
    }
    if (best == 0)
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return best;
}

int WINAPI DescribePixelFormat(HDC dc, int index, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor)
{
    if (!IsWindowDc(dc))
        return Fail(ERROR_INVALID_HANDLE);
    if (ShouldFail("DescribePixelFormat"))
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    Wgl& wgl = State();
    std::lock_guard guard(wgl.lock);
    const auto& formats = wgl.configuration.formats;
    const int count = static_cast<int>(formats.size());
    // A null descriptor asks only for the count, and index is not checked.
    if (descriptor == nullptr)
        return count;
    if (index < 1 || index > count)
        return Fail(ERROR_INVALID_PARAMETER);
    // Copies no more than the caller's bytes, so a short buffer gets a prefix of the descriptor;
    // the count is returned either way.
    std::memcpy(descriptor, &formats[static_cast<std::size_t>(index) - 1],
                std::min<std::size_t>(bytes, sizeof(PIXELFORMATDESCRIPTOR)));
    return count;
}

BOOL WINAPI SetPixelFormat(HDC dc, int index, const PIXELFORMATDESCRIPTOR*)
{
    if (!IsWindowDc(dc))
        return Fail(ERROR_INVALID_HANDLE);
    if (ShouldFail("SetPixelFormat"))
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    Wgl& wgl = State();
    std::lock_guard guard(wgl.lock);
    // The descriptor argument is ignored; only the index counts.
    if (index < 1 || index > static_cast<int>(wgl.configuration.formats.size()))
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    // A device context's format is set once: repeating the same index succeeds, and any other
    // index fails.
    const auto found = wgl.formatOfDc.find(dc);
    if (found != wgl.formatOfDc.end())
        return found->second == index ? TRUE : Fail(ERROR_INVALID_PIXEL_FORMAT);
    // An X window takes the visual GLX draws the format in.
    if (const HWND window = WindowOfDc(dc); x11::WindowId(window) != 0) {
        // The visual is switched before the format is recorded, so a failure here leaves the
        // device context without a format.
        const auto visual = glx::ChooseVisual(wgl.configuration.formats[static_cast<std::size_t>(index) - 1]);
        const std::optional<PixelImage> shown = WindowImage(window);
        if (!visual || !shown || !x11::UseVisual(window, visual->id, visual->depth, *shown))
            return Fail(ERROR_INVALID_PIXEL_FORMAT);
    }
    wgl.formatOfDc.emplace(dc, index);
    return TRUE;
}

int WINAPI GetPixelFormat(HDC dc)
{
    if (!IsWindowDc(dc))
        return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard guard(State().lock);
    const auto found = State().formatOfDc.find(dc);
    // 0 with ERROR_INVALID_PIXEL_FORMAT until SetPixelFormat has succeeded.
    return found != State().formatOfDc.end() ? found->second : Fail(ERROR_INVALID_PIXEL_FORMAT);
}

HGLRC WINAPI wglCreateContext(HDC dc)
{
    if (!IsWindowDc(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Wgl& wgl = State();
    std::lock_guard guard(wgl.lock);
    const auto format = wgl.formatOfDc.find(dc);
    // A device context without a pixel format gets no context.
    if (format == wgl.formatOfDc.end() || ShouldFail("wglCreateContext")) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    // Whether the window has an X window at this point fixes the context's kind for its whole
    // life.
    if (XWindowOfDc(dc) != 0) {
        void* glxContext =
            glx::CreateContext(wgl.configuration.formats.at(static_cast<std::size_t>(format->second) - 1));
        if (glxContext == nullptr) {
            SetLastError(ERROR_INVALID_PIXEL_FORMAT);
            return nullptr;
        }
        // Same handle scheme as the EGL path below, sharing lastContext.
        const auto handle = ++wgl.lastContext << 4;
        wgl.contexts.emplace(handle, Context{EGL_NO_CONTEXT, glxContext, format->second, {}, false});
        return reinterpret_cast<HGLRC>(handle);
    }
    // The EGL display is opened lazily, on the first EGL context.
    if (!wgl.OpenDisplayLocked()) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    // The API is chosen per thread.
    eglBindAPI(EGL_OPENGL_API);
    // Created without sharing and without attributes, in the one config every pbuffer uses.
    const EGLContext egl = eglCreateContext(wgl.display, wgl.config, EGL_NO_CONTEXT, nullptr);
    if (egl == EGL_NO_CONTEXT) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    // Pruning happens at each EGL context creation, the only place DropDeadWindowsLocked is
    // called.
    wgl.DropDeadWindowsLocked();
    const auto handle = ++wgl.lastContext << 4;
    wgl.contexts.emplace(handle, Context{egl, nullptr, format->second, {}, false});
    return reinterpret_cast<HGLRC>(handle);
}

BOOL WINAPI wglDeleteContext(HGLRC handle)
{
    Wgl& wgl = State();
    std::lock_guard guard(wgl.lock);
    Context* context = wgl.FindContextLocked(handle);
    if (context == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    // A context current on another thread cannot be deleted; one current on this thread is
    // released first.
    if (context->current && context->owner != std::this_thread::get_id())
        return Fail(ERROR_BUSY);
    if (handle == currentContext)
        ReleaseCurrentLocked(wgl);
    // context is used here before the erase below, which invalidates it.
    if (context->glx != nullptr)
        glx::DestroyContext(context->glx);
    else
        eglDestroyContext(wgl.display, context->egl);
    wgl.contexts.erase(reinterpret_cast<std::uintptr_t>(handle));
    return TRUE;
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC handle)
{
    Wgl& wgl = State();
    std::lock_guard guard(wgl.lock);
    // A null handle releases this thread's context whatever dc is, even one that names no window.
    if (handle == nullptr) {
        ReleaseCurrentLocked(wgl);
        return TRUE;
    }
    Context* context = wgl.FindContextLocked(handle);
    if (context == nullptr || !IsWindowDc(dc))
        return Fail(ERROR_INVALID_HANDLE);
    if (context->current && context->owner != std::this_thread::get_id())
        return Fail(ERROR_BUSY);
    // The device context must carry the same pixel format index the context was created with.
    const auto format = wgl.formatOfDc.find(dc);
    if (format == wgl.formatOfDc.end() || format->second != context->format)
        return Fail(ERROR_INVALID_PIXEL_FORMAT);
    if (ShouldFail("wglMakeCurrent"))
        return Fail(ERROR_INVALID_HANDLE);
    // This thread's previous context, possibly the same one made current again; its flag is
    // cleared before this one's is set.
    Context* previous = wgl.FindContextLocked(currentContext);
    if (context->glx != nullptr) {
        const unsigned long window = XWindowOfDc(dc);
        // Leaving an EGL context for a GLX one: EGL lets its context go.
        if (previous != nullptr && previous->glx == nullptr)
            eglMakeCurrent(wgl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (window == 0 || !glx::MakeCurrent(window, context->glx))
            return Fail(ERROR_INVALID_HANDLE);
    } else {
        // Leaving a GLX context for an EGL one: GLX lets its context go first.
        if (previous != nullptr && previous->glx != nullptr)
            glx::Release();
        eglBindAPI(EGL_OPENGL_API);
        // Creates the window's pbuffer, or remakes it at the current client size, before binding.
        const EGLSurface surface = PbufferOf(wgl, dc);
        if (surface == EGL_NO_SURFACE || eglMakeCurrent(wgl.display, surface, surface, context->egl) != EGL_TRUE)
            return Fail(ERROR_INVALID_HANDLE);
    }
    // Bookkeeping changes only after the bind succeeded; a failed bind leaves the thread's current
    // pair as it was.
    if (previous != nullptr)
        previous->current = false;
    context->current = true;
    context->owner = std::this_thread::get_id();
    context->dc = dc;
    currentContext = handle;
    currentDc = dc;
    return TRUE;
}

// Reads this thread's value without the lock.
HGLRC WINAPI wglGetCurrentContext()
{
    return currentContext;
}

HDC WINAPI wglGetCurrentDC()
{
    return currentDc;
}

PROC WINAPI wglGetProcAddress(LPCSTR name)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without a current context on this thread no names resolve, since the gl lookup depends on
    // the context's kind.
    if (currentContext == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::string_view wanted = name;
    PROC found = nullptr;
    {
        std::lock_guard guard(State().lock);
        const WglConfiguration& configuration = State().configuration;
        if (wanted == "wglGetExtensionsStringARB" && configuration.extensions)
            found = reinterpret_cast<PROC>(&GetExtensionsStringArb);
        else if (wanted == "wglChoosePixelFormatARB" && configuration.hasChoosePixelFormatArb)
            found = reinterpret_cast<PROC>(&ChoosePixelFormatArb);
        else if (wanted.starts_with("gl")) {
            // Names starting with gl resolve through the API of this thread's current context: GLX
            // for X windows, EGL otherwise.
            const Context* context = State().FindContextLocked(currentContext);
            found = context != nullptr && context->glx != nullptr ? reinterpret_cast<PROC>(glx::ProcAddress(name))
                                                                  : reinterpret_cast<PROC>(eglGetProcAddress(name));
        }
    }
    // Any other name, including a wgl extension the configuration does not offer, fails with
    // ERROR_PROC_NOT_FOUND.
    if (found == nullptr)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return found;
}

BOOL WINAPI wglSwapLayerBuffers(HDC dc, UINT planes)
{
    if (!IsWindowDc(dc))
        return Fail(ERROR_INVALID_HANDLE);
    bool drawnThroughEgl = false;
    {
        std::lock_guard guard(State().lock);
        if (!State().formatOfDc.contains(dc))
            return Fail(ERROR_INVALID_PIXEL_FORMAT);
        // The call is recorded before the plane check, so a swap without the main plane is still
        // listed.
        State().swaps.push_back(SwapCall{dc, planes});
        // Reading back works only from this thread's own current EGL context on dc. Otherwise an X
        // window is swapped through GLX, and a window with neither is left as it was.
        const Context* context = currentDc == dc ? State().FindContextLocked(currentContext) : nullptr;
        drawnThroughEgl = context != nullptr && context->glx == nullptr;
    }
    if ((planes & WGL_SWAP_MAIN_PLANE) == 0)
        return TRUE;
    // The lock is released by now, so the read-back and the window image update run outside it.
    if (drawnThroughEgl)
        PresentCurrent(dc);
    else if (const unsigned long window = XWindowOfDc(dc); window != 0)
        glx::SwapBuffers(window);
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC dc)
{
    // The same as swapping just the main plane.
    return wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE);
}

} // extern "C"

// Test controls of the pixel-format table and the WGL extensions: tests
// describe the formats the "driver" offers, what the extension entries answer,
// and read back what was presented. Calls fail on demand through
// InjectFailure with the Windows names ("ChoosePixelFormat",
// "DescribePixelFormat", "SetPixelFormat", "wglCreateContext",
// "wglMakeCurrent").
#pragma once

#include "ui/UiExport.h"
#include "ui/Wgl.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

struct WglConfiguration {
    // Format n is formats[n - 1].
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    // What wglGetExtensionsStringARB answers; nullopt: the entry is missing.
    std::optional<std::string> extensions;
    // Whether wglGetProcAddress gives wglChoosePixelFormatARB.
    bool hasChoosePixelFormatArb = true;
    // What wglChoosePixelFormatARB returns, in order, whatever it is asked;
    // with `choosePixelFormatArbResult` false it fails.
    std::vector<int> arbFormats;
    bool choosePixelFormatArbResult = true;
};

// The description of a format with `flags`, 32-bit RGBA (8 bits a channel,
// red at bit 16, alpha at 24), 24 depth and 8 stencil bits.
VELMORA_UI_API PIXELFORMATDESCRIPTOR DescribedFormat(DWORD flags);
// One double-buffered swap-copy window format (flags 0x425); both extension
// entries, the extension string naming WGL_ARB_extensions_string and
// WGL_ARB_pixel_format; no ARB formats.
VELMORA_UI_API WglConfiguration DefaultWglConfiguration();
// Replaces the configuration; windows keep the formats already set.
VELMORA_UI_API void ConfigureWgl(WglConfiguration configuration);

struct SwapCall {
    HDC dc;
    UINT planes;
    friend bool operator==(const SwapCall&, const SwapCall&) = default;
};
// Every wglSwapLayerBuffers and SwapBuffers call (SwapBuffers as the main
// plane), in order, and forgetting them.
VELMORA_UI_API std::vector<SwapCall> SwapCalls();
VELMORA_UI_API void ClearSwapCalls();
// OpenGL contexts alive now (leak checks in tests).
VELMORA_UI_API std::size_t LiveGlContextCount();

} // namespace velmora::platform

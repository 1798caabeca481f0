// A full repaint of the control panel's main window, as shipped (its skins,
// string tables and images; start-up without a device), in a headless
// window: InvalidateAll, then the OS window's paint pass. Measured in each
// skin (96 and 192 dots per inch) with the GDI+ renderer against one Cairo
// paint of a window-sized image onto a window-sized surface (goal: at most
// 25 times), and with the OpenGL renderer over EGL against the same
// baseline (ratio printed).
#include "Application.h"

#include "Application/WindowOSServices.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "UiControl.h"
#include "platform/WindowBackend.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>

namespace {

namespace vp = velmora::platform;

constexpr int kOpenGL = 0;
constexpr int kGdiplus = 1;

// The panel started at `dpi` with its main window made by the application
// over a renderer of `type`, shown and painted once; ended with the object.
class PanelWindow
{
public:
    PanelWindow(int dpi, int type)
    {
        vp::ForceWindowBackend(vp::WindowBackend::Headless);
        vp::SetScreenDpi(dpi);
        HV::RCPtr<HV::LControlFactory> factory(new HV::LControlFactory(u"Velmora"));
        factory->Initialize(u"::", 0x0409);
        m_app = std::make_unique<LApplication>(factory, HV::String(u"\"Velmora.exe\""));
        if (m_app->RunApplicationStartup() < 0 || m_app->CreateMainWindow(type) < 0 ||
            m_app->GetRootWindows().empty() ||
            m_app->GetRootWindows().front()->LoadRootControl(m_app->GetMainControlName()) < 0)
            return;
        m_os = m_app->GetRootWindows().front()->GetOSWindow();
        m_window = FindWindowW(u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel", nullptr);
        ShowWindow(m_window, SW_SHOW);
        UpdateWindow(m_window);
    }
    ~PanelWindow()
    {
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        if (m_app)
            m_app->Shutdown();
    }
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    bool Ready() const { return m_os != nullptr && m_window != nullptr; }
    SIZE Size() const
    {
        RECT client{};
        GetClientRect(m_window, &client);
        return {client.right, client.bottom};
    }
    void Repaint()
    {
        m_os->InvalidateAll();
        UpdateWindow(m_window);
    }

private:
    std::unique_ptr<LApplication> m_app;
    HV::IWindowOSServices* m_os = nullptr;
    HWND m_window = nullptr;
};

void Repaint(benchmark::State& state, int dpi, int type)
{
    // The client library and the settings store stay loaded for the rest of
    // the program: each start and end of the panel would load and unload
    // them, and what their start-up allocates would be reported as leaked.
    static const HMODULE held[] = {LoadLibraryA("ParamBridge.dll"), LoadLibraryA("SettingsStore.dll")};
    benchmark::DoNotOptimize(held);
    PanelWindow panel(dpi, type);
    if (!panel.Ready()) {
        state.SkipWithError("the panel did not start");
        return;
    }
    for (auto _ : state)
        panel.Repaint();
}

// One window-sized image painted onto a window-sized surface.
void ImagePaint(benchmark::State& state, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* painter = cairo_create(image);
    cairo_set_source_rgba(painter, 0.3, 0.5, 0.7, 0.8);
    cairo_paint(painter);
    cairo_destroy(painter);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    cairo_surface_destroy(surface);
}

void BM_CairoImagePaintDefault(benchmark::State& state) { ImagePaint(state, 324, 219); }
void BM_CairoImagePaintLarge(benchmark::State& state) { ImagePaint(state, 648, 437); }
void BM_GdiplusRepaintDefault(benchmark::State& state) { Repaint(state, 96, kGdiplus); }
void BM_GdiplusRepaintLarge(benchmark::State& state) { Repaint(state, 192, kGdiplus); }
void BM_OpenGLRepaintDefault(benchmark::State& state) { Repaint(state, 96, kOpenGL); }
void BM_OpenGLRepaintLarge(benchmark::State& state) { Repaint(state, 192, kOpenGL); }

// The GDI+ renderer and the baseline draw on the measuring thread: its
// processor time, which holds on a busy machine. llvmpipe draws on threads
// of its own: the OpenGL repaint and the baseline it is set against count
// real time.
BENCHMARK(BM_CairoImagePaintDefault)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_CairoImagePaintLarge)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_CairoImagePaintDefault)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_CairoImagePaintLarge)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_GdiplusRepaintDefault)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_GdiplusRepaintLarge)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_OpenGLRepaintDefault)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_OpenGLRepaintLarge)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

[[maybe_unused]] const bool kGoals[] = {
    velmora::bench::RegisterRatio("BM_GdiplusRepaintDefault", "BM_CairoImagePaintDefault",
                                  "a full repaint through GDI+ against one image paint of the window's size", 25.0),
    velmora::bench::RegisterRatio("BM_GdiplusRepaintLarge", "BM_CairoImagePaintLarge",
                                  "a full repaint through GDI+ against one image paint of the window's size", 25.0),
    velmora::bench::RegisterRatio("BM_OpenGLRepaintDefault/real_time", "BM_CairoImagePaintDefault/real_time"),
    velmora::bench::RegisterRatio("BM_OpenGLRepaintLarge/real_time", "BM_CairoImagePaintLarge/real_time"),
};

} // namespace

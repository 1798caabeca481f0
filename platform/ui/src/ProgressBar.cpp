// The progress bar common control.
#include "ui/CommCtrl.h"

#include "WindowOfDc.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Bar {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int step = 10;
    COLORREF color = CLR_DEFAULT;
};

// The bars' state by window; a bar's thread is the only one that changes
// its own, but the map is shared.
std::mutex s_lock;
std::map<HWND, Bar> s_bars;

constexpr std::uint32_t kTrack = 0xFFE6E6E6u;
constexpr std::uint32_t kBorder = 0xFFBCBCBCu;
constexpr std::uint32_t kDefaultFill = 0xFF06B025u;

std::uint32_t FillOf(COLORREF color)
{
    if (color == CLR_DEFAULT)
        return kDefaultFill;
    return 0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

// Draws the bar where it lies in its parent's client area.
void Draw(HWND window, const Bar& bar)
{
    const HWND parent = GetParent(window);
    RECT rect{};
    if (parent == nullptr || !GetWindowRect(window, &rect))
        return;
    POINT origin{rect.left, rect.top};
    ScreenToClient(parent, &origin);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int inner = std::max(0, width - 2);
    const int span = bar.maximum - bar.minimum;
    const int filled =
        span > 0 ? static_cast<int>(static_cast<long long>(bar.position - bar.minimum) * inner / span) : 0;
    const std::uint32_t fill = FillOf(bar.color);
    velmora::platform::WithWindowImage(parent, [&](velmora::platform::PixelImage& image) {
        for (int y = 0; y < height; ++y) {
            const int py = origin.y + y;
            if (py < 0 || py >= image.height)
                continue;
            for (int x = 0; x < width; ++x) {
                const int px = origin.x + x;
                if (px < 0 || px >= image.width)
                    continue;
                const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
                std::uint32_t colour = kTrack;
                if (border)
                    colour = kBorder;
                else if (x - 1 < filled)
                    colour = fill;
                image.pixels[static_cast<std::size_t>(py) * image.width + px] = colour;
            }
        }
    });
}

// Carries out a bar message on its state: false for a message the bar
// leaves to default handling. `draw` says whether the bar looks different
// afterwards.
bool Handle(Bar& bar, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, bool& draw)
{
    const auto clamp = [&](long long position) {
        return static_cast<int>(std::clamp<long long>(position, bar.minimum, bar.maximum));
    };
    draw = true;
    switch (message) {
    case PBM_SETRANGE:
        result = static_cast<LRESULT>(static_cast<DWORD>(bar.minimum & 0xFFFF) |
                                      (static_cast<DWORD>(bar.maximum & 0xFFFF) << 16));
        bar.minimum = static_cast<int>(lParam & 0xFFFF);
        bar.maximum = std::max(bar.minimum, static_cast<int>((lParam >> 16) & 0xFFFF));
        bar.position = clamp(bar.position);
        return true;
    case PBM_SETPOS:
        result = bar.position;
        bar.position = clamp(static_cast<int>(wParam));
        return true;
    case PBM_DELTAPOS:
        result = bar.position;
        bar.position = clamp(static_cast<long long>(bar.position) + static_cast<int>(wParam));
        return true;
    case PBM_SETSTEP:
        result = bar.step;
        bar.step = static_cast<int>(wParam);
        draw = false;
        return true;
    case PBM_STEPIT: {
        result = bar.position;
        const long long next = static_cast<long long>(bar.position) + bar.step;
        bar.position = next > bar.maximum ? bar.minimum : clamp(next);
        return true;
    }
    case PBM_GETRANGE:
        result = wParam ? bar.minimum : bar.maximum;
        draw = false;
        return true;
    case PBM_GETPOS:
        result = bar.position;
        draw = false;
        return true;
    case PBM_SETBARCOLOR:
        result = static_cast<LRESULT>(bar.color);
        bar.color = static_cast<COLORREF>(lParam);
        return true;
    case WM_PAINT:
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Bar bar;
    LRESULT result = 0;
    bool handled = false;
    bool draw = false;
    {
        std::lock_guard guard(s_lock);
        if (message == WM_NCCREATE)
            s_bars[window] = Bar{};
        else if (message == WM_NCDESTROY)
            s_bars.erase(window);
        const auto found = s_bars.find(window);
        if (found != s_bars.end()) {
            handled = Handle(found->second, message, wParam, lParam, result, draw);
            bar = found->second;
        }
    }
    // Default handling runs outside the lock: it may send this window more
    // messages (closing destroys it).
    if (!handled)
        return DefWindowProcW(window, message, wParam, lParam);
    // Every change shows at once, as the control redraws itself before it
    // answers; a paint message draws the same.
    if (draw)
        Draw(window, bar);
    if (message == WM_PAINT)
        ValidateRect(window, nullptr);
    return result;
}

} // namespace

extern "C" {

void WINAPI InitCommonControls()
{
    WNDCLASSW progress{};
    progress.style = CS_HREDRAW | CS_VREDRAW;
    progress.lpfnWndProc = &ProgressProc;
    progress.lpszClassName = PROGRESS_CLASSW;
    // A second registration reports that the class exists; nothing else
    // changes.
    RegisterClassW(&progress);
}

} // extern "C"

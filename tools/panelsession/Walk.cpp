#include "Walk.h"
#include "XTestInput.h"

#include "Application/FrameworkWinMain.h"
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ListBoxItem.h"
#include "UiControl.h"
#include "afxwin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

namespace panelsession {

namespace {

namespace pl = velmora::paramlib;
namespace vp = velmora::platform;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Far beyond what a step takes on a busy machine (the panel's start under
// the sanitizers, beside a build, takes seconds); only a step that never
// comes about waits this long.
constexpr auto kStepTimeout = 60s;
// After the panel and the client library are both still, a little longer
// without anything arriving counts as settled: the engine answers a write
// from a thread of its own.
constexpr auto kQuietTime = 50ms;
constexpr char16_t kWindowClass[] = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel";
constexpr std::int32_t kStreamingStatus = 9;

[[noreturn]] void Fail(const std::string& step, const std::string& awaited)
{
    std::fprintf(stderr, "velmora_panel_session: step \"%s\" did not settle within %lld s: awaited %s\n",
                 step.c_str(), static_cast<long long>(kStepTimeout.count()), awaited.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}

std::chrono::milliseconds Left(Clock::time_point deadline)
{
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// The panel's main control; read only while the panel's thread waits.
HV::LControl* MainControl()
{
    auto* host = dynamic_cast<HV::MFCFrameworkHost*>(AfxGetApp());
    HV::LFrameworkApp* application = host != nullptr ? host->GetApplication() : nullptr;
    if (application == nullptr || application->GetRootWindows().empty())
        return nullptr;
    return application->GetRootWindows().front()->GetRootControl().Get();
}

// The control reached from the main control through the children named.
HV::LControl* Control(std::initializer_list<const char16_t*> names)
{
    HV::LControl* control = MainControl();
    for (const char16_t* name : names) {
        if (control == nullptr)
            return nullptr;
        control = control->FindChildControl(name).Get();
    }
    return control;
}

HV::LControl* RateCombo()
{
    return Control({u"viewDevice", u"panelDriverStandardProperties", u"panelSampleRate", u"comboBoxSampleRate"});
}

HV::LControl* SliderThumb()
{
    return Control({u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize", u"slider", u"thumb"});
}

// How many of the buffer size slider and its step buttons take input (a
// missing one takes none).
int BufferSizeChoicesEnabled()
{
    int enabled = 0;
    for (const char16_t* name : {u"slider", u"buttonInc", u"buttonDec"}) {
        HV::LControl* control = Control({u"viewDevice", u"panelDriverStandardProperties", u"panelBufferSize", name});
        if (control != nullptr && control->IsEnabled(true))
            ++enabled;
    }
    return enabled;
}

// Whether the streaming indicator shows the device streaming.
bool ShowsStreaming()
{
    HV::LControl* indicator = Control({u"viewDevice", u"buttonStreamingStatus"});
    return indicator != nullptr && indicator->GetValue() != 0.0;
}

class Walker
{
public:
    explicit Walker(const WalkSetup& setup) : m_setup(setup) {}

    void Play()
    {
        Step("start", [] {}, [this] {
            return FindWindow() && pl::DeliveredBatchCount() > 0 && RateCombo() != nullptr && RateCombo()->IsEnabled(true);
        }, "the panel's window with the device's values (the rate combo box enabled)");

        Step("rate-list-open", [this] { Click(RateCombo()); }, [] {
            HV::LControl* list = RateCombo() != nullptr ? RateCombo()->FindChildControl(u"listBox").Get() : nullptr;
            return list != nullptr && list->IsVisible(1);
        }, "the rate combo box's list shown");

        Step("rate-48000", [this] { Click(ListItem(1)); },
             [] { return DeviceWrites().size() == 1 && RateCombo() != nullptr && RateCombo()->IsEnabled(true); },
             "one write of the sample rate (the rate combo box still enabled)");

        Step("buffer-size-drag", [this] { DragRight(SliderThumb(), m_window != nullptr ? Scale(24) : 24); },
             [] { return DeviceWrites().size() == 2; }, "one write of the buffer size at the release");

        Step("streaming", [this] { pl::SetDeviceParam(m_setup.device.key, kStreamingStatus, Flag(true)); },
             [] { return true; }, "the streaming status delivered");

        Step("unplugged", [this] { pl::UnplugDevice(m_setup.device.key); },
             [] { return RateCombo() != nullptr && !RateCombo()->IsEnabled(true) && BufferSizeChoicesEnabled() == 0; },
             "the rate combo box, the buffer size slider and its step buttons disabled after the removal");

        Step("replugged", [this] { pl::PlugDevice(m_setup.device); },
             [] {
                 return RateCombo() != nullptr && RateCombo()->IsEnabled(true) && BufferSizeChoicesEnabled() == 3 &&
                        !ShowsStreaming();
             },
             "the rate combo box and the buffer size choice enabled again after the return, not streaming");

        for (const Write& write : DeviceWrites())
            std::printf("write: parameter %d = %g\n", write.id, write.value);
        std::fflush(stdout);
        // As the system menu's Close (and Alt+F4) would.
        PostMessageW(m_window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

private:
    static HV::Variant Flag(bool value)
    {
        HV::Variant flag;
        const std::uint8_t byte = value ? 1 : 0;
        flag.SetTyped(HV::VariantType::Bool, &byte, sizeof byte);
        return flag;
    }

    bool FindWindow()
    {
        if (m_window != nullptr)
            return true;
        m_window = FindWindowW(kWindowClass, nullptr);
        if (m_window != nullptr && vp::X11WindowOf(m_window) != 0) {
            m_xtest = XTestInput::Open();
            if (!m_xtest)
                Fail("start", "the X server's test extension for the pointer");
        }
        return m_window != nullptr;
    }

    // Pixels of the default skin in the skin in use (its window is twice as
    // large at 192 dots per inch).
    int Scale(int pixels) const
    {
        RECT client{};
        GetClientRect(m_window, &client);
        return client.right >= 648 ? pixels * 2 : pixels;
    }

    // Waits until the client library has delivered what it holds and the
    // panel's thread waits with nothing left to do, and then stays so for a
    // moment; false at the deadline.
    bool Settle(Clock::time_point deadline)
    {
        while (Clock::now() < deadline) {
            if (m_window == nullptr && !FindWindow()) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            const std::uint32_t batches = pl::DeliveredBatchCount();
            if (!pl::WaitUntilDelivered(static_cast<std::uint32_t>(Left(deadline).count())) ||
                !vp::WaitUntilSettled(m_window, Left(deadline)))
                return false;
            std::this_thread::sleep_for(kQuietTime);
            if (pl::DeliveredBatchCount() == batches && pl::WaitUntilDelivered(0) &&
                vp::WaitUntilSettled(m_window, 0ms))
                return true;
        }
        return false;
    }

    void Step(const char* name, const std::function<void()>& act, const std::function<bool()>& done,
              const char* awaited)
    {
        ++m_number;
        const Clock::time_point deadline = Clock::now() + kStepTimeout;
        act();
        for (;;) {
            if (Settle(deadline) && done())
                break;
            if (Clock::now() >= deadline)
                Fail(name, awaited);
            std::this_thread::sleep_for(10ms);
        }
        Screenshot(name);
    }

    void Screenshot(const char* name)
    {
        char file[64];
        std::snprintf(file, sizeof file, "%02d-%s.png", m_number, name);
        const std::filesystem::path path = m_setup.folder / file;
        const std::vector<std::uint8_t> png = vp::WindowScreenshotPng(m_window);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (png.empty() || !out) {
            std::fprintf(stderr, "velmora_panel_session: cannot write %s\n", path.c_str());
            std::fflush(nullptr);
            std::_Exit(1);
        }
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
    }

    // The centre of what shows of a control, in screen coordinates: the part
    // of it inside its parent (the slider's thumb reaches out of its track).
    POINT Centre(HV::LControl* control) const
    {
        const HV::PointT<double> at = control->GetAbsolutePosition();
        const HV::RectT<double>& rect = control->GetPlacementRectangle();
        double left = at.x;
        double top = at.y;
        double right = at.x + rect.width;
        double bottom = at.y + rect.height;
        if (HV::LControl* parent = control->GetParent().Get()) {
            const HV::PointT<double> parentAt = parent->GetAbsolutePosition();
            const HV::RectT<double>& parentRect = parent->GetPlacementRectangle();
            left = std::max(left, parentAt.x);
            top = std::max(top, parentAt.y);
            right = std::min(right, parentAt.x + parentRect.width);
            bottom = std::min(bottom, parentAt.y + parentRect.height);
        }
        POINT point{static_cast<LONG>((left + right) / 2), static_cast<LONG>((top + bottom) / 2)};
        ClientToScreen(m_window, &point);
        return point;
    }

    // The pointer: through the X server when the panel's window is an X
    // window, else the window layer's own input.
    void Move(POINT point)
    {
        if (m_xtest)
            m_xtest->Move(point.x, point.y);
        else
            vp::InjectMouseMove(point);
    }

    void Button(bool down, POINT point)
    {
        if (m_xtest) {
            m_xtest->Move(point.x, point.y);
            m_xtest->LeftButton(down);
        } else {
            vp::InjectMouseButton(vp::MouseButton::Left, down, point);
        }
    }

    void Click(HV::LControl* control)
    {
        if (control == nullptr)
            Fail("click", "a control to click on");
        const POINT point = Centre(control);
        Button(true, point);
        Button(false, point);
    }

    void DragRight(HV::LControl* control, int distance)
    {
        if (control == nullptr)
            Fail("drag", "a control to drag");
        POINT point = Centre(control);
        Button(true, point);
        for (int moved = 0; moved < distance; moved += 4) {
            point.x += 4;
            Move(point);
        }
        Button(false, point);
    }

    // The visible item `index` of the open rate list, in order.
    static HV::LControl* ListItem(std::size_t index)
    {
        HV::LControl* list = RateCombo() != nullptr ? RateCombo()->FindChildControl(u"listBox").Get() : nullptr;
        std::vector<HV::LControl*> pending{list};
        std::vector<HV::LControl*> items;
        while (!pending.empty() && pending.front() != nullptr) {
            HV::LControl* control = pending.front();
            pending.erase(pending.begin());
            if (dynamic_cast<HV::LListBoxItem*>(control) != nullptr && control->IsVisible(1))
                items.push_back(control);
            for (std::uint32_t c = 0; c < control->GetChildren().GetCount(); ++c)
                pending.push_back(control->GetChildren().GetAt(c, 0).Get());
        }
        return index < items.size() ? items[index] : nullptr;
    }

    const WalkSetup& m_setup;
    HWND m_window = nullptr;
    std::unique_ptr<XTestInput> m_xtest;
    int m_number = 0;
};

} // namespace

std::vector<Write> DeviceWrites()
{
    std::vector<Write> writes;
    for (const pl::CallRecord& call : pl::CallLog())
        if (call.entry == "QMV_SetParamValue" || call.entry == "QMV_SetParamValues record")
            writes.push_back({call.id, call.value.ToDouble()});
    return writes;
}

void PlayWalk(const WalkSetup& setup)
{
    Walker(setup).Play();
}

} // namespace panelsession

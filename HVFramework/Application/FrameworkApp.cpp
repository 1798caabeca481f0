/*
 * Keeps the one application object of the process and the services the rest of the framework
 * reaches through it. The constructor claims a process-wide atomic slot and the destructor gives
 * it back. The object holds the list of root windows; the measurement renderer, the active window,
 * the idle pass and the pointer and button queries all read that list. Hot keys are made on first
 * use. Many virtual methods answer 0, empty or E_FAIL so that a subclass that owns real windows
 * can override them.
 */
#include "Application/FrameworkApp.h"

#include "Application/WindowOSServices.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Exception.h"
#include "Renderer/Renderer.h"
#include "System/ClipBoard.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "Utilities/ResourceModule.h"

#include <atomic>

namespace HV {
namespace {

// The object GetInstance answers with; null outside any object's lifetime.
std::atomic<LFrameworkApp*> s_application{nullptr};

// The virtual keys of the mouse buttons.
constexpr int kKeyLeftButton = 0x01;
constexpr int kKeyRightButton = 0x02;
constexpr int kKeyMiddleButton = 0x04;

} // namespace

// The icon-title font of a Windows desktop at 96 dots per inch, which stays
// the default until a skin names another.
LFrameworkApp::LFrameworkApp()
    : m_frameworkStrings(new LStringTable), m_defaultFaceName(u"Segoe UI"), m_defaultFontSize(9.0f),
      m_defaultFontStyle(0), m_clipboard(LClipboard::Create())
{
    LFrameworkApp* expected = nullptr;
    // The exchange only succeeds while the slot is null. A second object therefore throws here,
    // and the clipboard it already made is destroyed with it.
    if (!s_application.compare_exchange_strong(expected, this))
        HV_THROW(std::logic_error, "HV::LFrameworkApp::LFrameworkApp", "Application object exists");
}

LFrameworkApp::~LFrameworkApp()
{
    // Its registrations would keep the clipboard alive.
    if (m_clipboard)
        m_clipboard->UnregisterAll();
    LFrameworkApp* expected = this;
    // Clears the slot only if it still names this object, so a later object that took the slot
    // keeps it.
    s_application.compare_exchange_strong(expected, nullptr);
}

LGlobalHotKeyManager* LFrameworkApp::GetHotKeys()
{
    if (!m_hotKeys) {
        // The const posting receiver is cast to writable because the manager's factory takes a
        // non-const pointer.
        const ConstRCPtr<LNotificationReceiver> poster = GetApplicationNotificationCenter()->GetPostingReceiver();
        m_hotKeys = LGlobalHotKeyManager::Create(RCPtr<LNotificationReceiver>(Writable(poster)));
    }
    // Every later call returns this same manager, which m_hotKeys keeps until the application
    // goes.
    return m_hotKeys.Get();
}

LFrameworkApp* LFrameworkApp::GetInstance()
{
    // Acquire pairs with the exchange in the constructor, so another thread sees a fully built
    // object.
    return s_application.load(std::memory_order_acquire);
}

ConstRCPtr<LMeasurementRenderer> LFrameworkApp::GetMeasurementRendererOfApp()
{
    const LFrameworkApp* application = GetInstance();
    return application != nullptr ? application->GetMeasurementRenderer() : ConstRCPtr<LMeasurementRenderer>();
}

void LFrameworkApp::GetDefaultFont(String& faceName, float& size, int& style) const
{
    faceName = m_defaultFaceName;
    size = m_defaultFontSize;
    style = m_defaultFontStyle;
}

void LFrameworkApp::SetDefaultFont(const String& faceName, float size, int style)
{
    m_defaultFaceName = faceName;
    m_defaultFontSize = size;
    m_defaultFontStyle = style;
}

ConstRCPtr<LMeasurementRenderer> LFrameworkApp::GetMeasurementRenderer() const
{
    if (m_rootWindows.empty())
        return {};
    // Only the first window's renderer is used, which is normally the main window's.
    return ConstRCPtr<LMeasurementRenderer>(m_rootWindows.front()->GetRenderer().Get());
}

std::int32_t LFrameworkApp::AddRootWindow(const RCPtr<LRootWindow>& window)
{
    if (!window)
        return -1;
    // A window already in the list keeps its index; adding it twice leaves one entry.
    for (std::size_t i = 0; i < m_rootWindows.size(); ++i)
        if (m_rootWindows[i] == window)
            return static_cast<std::int32_t>(i);
    m_rootWindows.push_back(window);
    return static_cast<std::int32_t>(m_rootWindows.size() - 1);
}

std::int32_t LFrameworkApp::RemoveRootWindow(const LRootWindow* window)
{
    for (std::size_t i = 0; i < m_rootWindows.size(); ++i) {
        if (m_rootWindows[i].Get() == window) {
            // Released after it has left the list: its destructor may ask
            // the application for the list.
            const RCPtr<LRootWindow> leaving = m_rootWindows[i];
            m_rootWindows.erase(m_rootWindows.begin() + static_cast<std::ptrdiff_t>(i));
            // The index it had. Windows after it move down by one, so indexes held by callers go
            // stale.
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

const RCPtr<LRootWindow>& LFrameworkApp::GetActiveRootWindow() const
{
    // A reference must be returned, so a static null pointer stands for "none".
    static const RCPtr<LRootWindow> none;
    // The scan runs from the end, so the window added last wins when more than one reports active.
    for (std::size_t i = m_rootWindows.size(); i-- > 0;) {
        IWindowOSServices* window = m_rootWindows[i]->GetOSWindow();
        if (window != nullptr && window->IsActive())
            return m_rootWindows[i];
    }
    return none;
}

bool LFrameworkApp::OnIdle(bool firstPass)
{
    bool more = LNotificationCenterManager::GetInstance()->ProcessAll(firstPass);
    // By index, from a copy: a window's queue may open or close windows.
    const std::vector<RCPtr<LRootWindow>> windows = m_rootWindows;
    for (std::size_t i = windows.size(); i-- > 0;)
        if (windows[i]->ProcessQueue(firstPass))
            more = true;
    return more;
}

HRESULT LFrameworkApp::OnCopyData(const String&)
{
    return 0;
}

LRESULT LFrameworkApp::OnPowerBroadcast(WPARAM, LPARAM)
{
    return 1;
}

int LFrameworkApp::GetMouseButtons() const
{
    if (const RCPtr<LRootWindow>& active = GetActiveRootWindow())
        return active->GetMouseButtons();
    int buttons = 0;
    // The button bits do not follow the key order: middle (0x04) becomes 2 and right (0x02)
    // becomes 4. With left and right held, the result is 1|4 = 5.
    if ((GetKeyState(kKeyLeftButton) & 0x8000) != 0)
        buttons |= 1;
    if ((GetKeyState(kKeyMiddleButton) & 0x8000) != 0)
        buttons |= 2;
    if ((GetKeyState(kKeyRightButton) & 0x8000) != 0)
        buttons |= 4;
    return buttons;
}

DWORD LFrameworkApp::GetMilliseconds() const
{
    return timeGetTime();
}

double LFrameworkApp::GetTime() const
{
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // Performance-counter ticks divided by ticks per second; 0.0 if the frequency reads 0.
    return frequency.QuadPart != 0 ? static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart)
                                   : 0.0;
}

void LFrameworkApp::GetScreenWorkArea(int& x, int& y, int& width, int& height) const
{
    x = y = width = height = 0;
}

PointT<int> LFrameworkApp::GetCursorPos() const
{
    const RCPtr<LRootWindow>& active = GetActiveRootWindow();
    if (!active)
        return PointT<int>{0, 0};
    PointT<LONG> screen{0, 0};
    active->GetOSWindow()->ClientToScreen(active->GetCursorPos(), screen);
    return PointT<int>{screen.x, screen.y};
}

// Always 0 here, so GetMouseButtons reports no buttons unless a subclass overrides this.
SHORT LFrameworkApp::GetKeyState(int) const
{
    return 0;
}

CursorHandle LFrameworkApp::GetCursorByName(const String&) const
{
    return 0;
}

String LFrameworkApp::GetMainControlName() const
{
    return String();
}

HRESULT LFrameworkApp::CreateMainWindow(int)
{
    return E_FAIL;
}

HRESULT LFrameworkApp::DoModal(const RCPtr<LControl>&, bool)
{
    return E_FAIL;
}

std::int32_t LFrameworkApp::OpenWindow(const RCPtr<LControl>&, bool, bool, bool)
{
    // E_FAIL is negative as an int32, so callers that test the index for < 0 see a failure.
    return E_FAIL;
}

HRESULT LFrameworkApp::SetStatusText(const String&, bool)
{
    return E_FAIL;
}

HRESULT LFrameworkApp::ResetStatusText(bool)
{
    return E_FAIL;
}

void LFrameworkApp::SetControlFactory(const RCPtr<LControlFactory>& factory)
{
    m_controlFactory = factory;
    // A null factory clears the factory but keeps the current string table.
    if (!factory)
        return;
    const ConstRCPtr<LStringTable> framework = factory->GetFrameworkStringTable();
    if (framework)
        m_frameworkStrings = new LStringTable(*framework);
}

CursorHandle GetCursorByName(const String& name)
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    // 0 when no application exists, the same as the base class's "no cursor".
    return application != nullptr ? application->GetCursorByName(name) : 0;
}

HMODULE LFrameworkApp::GetInstanceHandle() const
{
    return GetResourceModule();
}

} // namespace HV

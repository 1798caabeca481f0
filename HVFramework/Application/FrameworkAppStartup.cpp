// The application object's start-up, skins, exit request and shutdown.
#include "Application/FrameworkApp.h"

#include "Application/SettingsStore.h"
#include "Application/Splash.h"
#include "Application/WindowOSServices.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/StandardControls.h"
#include "Notification/Notification.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Exception.h"
#include "System/ClipBoard.h"
#include "System/Keys/GlobalHotKeyManager.h"

#include "ui/Shell.h"

#include <exception>
#include <utility>

namespace HV {
namespace {

constexpr char16_t kSkinIndexKey[] = u"CurrentSkinIndex";

} // namespace

// Runs the start-up steps in a fixed order: notification pooling is turned on, the standard
// controls are registered with the factory, the hot-key bindings are loaded from the application
// string table, the clipboard is initialised, and the stored skin is chosen. A std::exception from
// any of these steps gives E_FAIL; otherwise the result is 0.
HRESULT LFrameworkApp::RunApplicationStartup()
{
    try {
        LNotification::SetPooling(true);
        if (m_controlFactory) {
            RegisterStandardControls(*m_controlFactory);
            // The application's hot keys come from its own table; what the
            // load answers does not hold up the start.
            if (const ConstRCPtr<LStringTable> strings = m_controlFactory->GetApplicationStringTable())
                GetHotKeys()->GetBindings().Load(strings.Get(), u"GHK");
        }
        // What the clipboard answers does not hold up the start.
        if (m_clipboard)
            m_clipboard->Initialize();
        // This runs after the factory is set up, because the skin count comes from the factory.
        SelectStoredSkin();
    } catch (const std::exception&) {
        return E_FAIL;
    }
    return 0;
}

HRESULT LFrameworkApp::GetSystemDefaultFont(String& faceName, float& size, int& style) const
{
    GetDefaultFont(faceName, size, style);
    return 0;
}

// Between HoldSettingsUntilStarted and CommitStartupSettings, a skin chosen by SetSkin lives only
// in m_heldSkinIndex, so that value is answered first. Otherwise the index is read from the store
// under settings handle 1. The answer is 0 when there is no handle or no store, and it is also 0
// when the key is absent, because 0 is the default passed to the store.
std::int32_t LFrameworkApp::GetCurrentSkinIndex() const
{
    if (m_heldSkinIndex)
        return *m_heldSkinIndex;
    const std::uint32_t handle = GetSettingsHandle(1);
    ISettingsStore* store = GetSettingsStore();
    if (handle == 0 || store == nullptr)
        return 0;
    std::int32_t index = 0;
    store->GetIniValueInt(handle, kSkinIndexKey, 0, index);
    return index;
}

void LFrameworkApp::SelectStoredSkin()
{
    // A missing factory counts as zero skins, and then no skin is set at all.
    const std::int32_t count =
        m_controlFactory ? static_cast<std::int32_t>(m_controlFactory->GetSkins().GetCount()) : 0;
    if (count == 0)
        return;
    // For example, with 3 skins a stored 7 becomes 2 and a stored -4 becomes 0.
    std::int32_t index = GetCurrentSkinIndex();
    // An edited settings file may hold any number: it stays within the
    // skins there are, a negative one too.
    if (index > count - 1)
        index = count - 1;
    if (index < 0)
        index = 0;
    SetSkin(index);
}

// The default font is read first, and a failure there throws before anything changes. The factory
// then switches to the skin, its font becomes the default, and each root window is re-skinned and
// fully invalidated. The index is either held or stored, and the result is always 0 once the font
// read succeeded.
HRESULT LFrameworkApp::SetSkin(std::int32_t index)
{
    String face;
    float size = 0;
    int style = 0;
    const HRESULT font = GetSystemDefaultFont(face, size, style);
    if (font < 0)
        ThrowError<FailedResultException>({FormatResultCode(font)}, "HV::LFrameworkApp::SetSkin",
                                          "Application\\FrameworkApp", 228);
    if (m_controlFactory) {
        m_controlFactory->SetCurrentSkinIndex(index);
        // The skin's own face, size and style where it sets them.
        m_controlFactory->GetSkinFont(face, size, style);
        SetDefaultFont(face, size, style);

        // By index, from a copy: the busy scope's idle pass may open or
        // close windows.
        const std::vector<RCPtr<LRootWindow>> windows = m_rootWindows;
        for (const RCPtr<LRootWindow>& window : windows) {
            // Each window gets its own busy scope, so the message covers that window's re-skin.
            const CBusyScope busy(u"Loading Skin...");
            IWindowOSServices* os = window->GetOSWindow();
            // Only the active window loses focus around the re-skin, and only that window has its
            // focus restored afterwards.
            const bool active = os != nullptr && os->IsActive();
            if (active)
                window->OnWindowFocusLost();
            if (window->GetRootControl())
                m_controlFactory->ApplySkinToControl(window->GetRootControl());
            if (os != nullptr)
                window->GetClientRectOnScreen();
            const PointT<LONG> client = window->GetClientSize();
            // The whole client area is invalidated, so the new skin's look reaches every pixel at
            // the next paint.
            window->InvalidateRect({0, 0, client.x, client.y});
            if (active)
                window->RestoreFocus();
        }
    }
    // While settings are held, the index is only remembered; CommitStartupSettings writes it
    // later.
    if (m_holdingSettings) {
        m_heldSkinIndex = index;
        return 0;
    }
    StoreSkinIndex(index);
    return 0;
}

// Without a settings handle or a store, nothing is written and no error is raised.
void LFrameworkApp::StoreSkinIndex(std::int32_t index) const
{
    const std::uint32_t handle = GetSettingsHandle(1);
    if (ISettingsStore* store = GetSettingsStore(); handle != 0 && store != nullptr)
        store->SetIniValueInt(handle, kSkinIndexKey, index);
}

void LFrameworkApp::HoldSettingsUntilStarted()
{
    m_holdingSettings = true;
}

void LFrameworkApp::CommitStartupSettings()
{
    m_holdingSettings = false;
    // std::exchange empties the held index before it is stored, so a second commit writes nothing.
    if (const std::optional<std::int32_t> held = std::exchange(m_heldSkinIndex, std::nullopt))
        StoreSkinIndex(*held);
}

HRESULT LFrameworkApp::ProcessCommandLine(const String&)
{
    return 0;
}

HRESULT LFrameworkApp::OnStartupComplete(const String&)
{
    return 0;
}

void LFrameworkApp::BeforeMessageLoop() {}

void LFrameworkApp::RunMessageLoop() {}

int LFrameworkApp::ShowMessageBox(const String&, const String&, UINT) const
{
    return 0;
}

// The first root window is drawn at once, then come BeforeMessageLoop, a first idle pass and the
// loop. A std::exception from the loop shows the start-up box and posts the exit request. The
// result is whatever the closing idle pass answers.
bool LFrameworkApp::Run()
{
    if (!m_rootWindows.empty())
        m_rootWindows.front()->RedrawNow();
    BeforeMessageLoop();
    OnIdle(true);
    try {
        RunMessageLoop();
    } catch (const std::exception&) {
        String text;
        String caption;
        if (m_frameworkStrings) {
            m_frameworkStrings->GetString(u"STARTUP_ERROR", text);
            m_frameworkStrings->GetString(u"STARTUP_ERROR_CAPTION", caption);
        }
        // Without the framework table, text and caption stay empty strings.
        ShowMessageBox(text, caption, MB_ICONERROR);
        if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter())
            center->PostNotification(u"NID_APP_EXIT_REQ", nullptr);
    }
    return OnIdle(true);
}

// The application is marked as exiting, and then every root window except the first is asked to
// close, newest first. The loop stops before index 0, so the first window is never asked. For
// example, with 3 windows, index 2 closes and then index 1.
void LFrameworkApp::OnExitRequest()
{
    m_exiting = true;
    // From a copy: a closing window leaves the list.
    const std::vector<RCPtr<LRootWindow>> windows = m_rootWindows;
    for (std::size_t i = windows.size(); i-- > 1;)
        windows[i]->RequestClose(0);
}

HRESULT LFrameworkApp::Shutdown()
{
    // The members are cleared before the objects go: the local references keep the factory and the
    // clipboard alive until this function returns. UnregisterAll therefore runs after m_clipboard
    // is already null.
    const RCPtr<LControlFactory> factory = m_controlFactory;
    m_controlFactory = nullptr;
    const RCPtr<LClipboard> clipboard = m_clipboard;
    m_clipboard = nullptr;
    if (clipboard)
        clipboard->UnregisterAll();
    return 0;
}

} // namespace HV

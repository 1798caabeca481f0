#pragma once

#include "Application/StringTable.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/PointT.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"
#include "ui/Messages.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace HV {

class ISettingsStore;
class LClipboard;
class LControl;
class LControlFactory;
class LGlobalHotKeyManager;
class LMeasurementRenderer;
class LRootWindow;

// A cursor as the application hands it out by name; 0 is none.
using CursorHandle = std::uintptr_t;

// The application object: one per process, reached through GetInstance
// while it exists. It offers the services the framework's parts share: the
// renderer that measures text, the millisecond clock, the default font, the
// framework's string table and the module that holds the program's
// resources.
class LFrameworkApp
{
public:
    // Becomes the process's application object. A second one while the
    // first lives is a programming error.
    LFrameworkApp();
    virtual ~LFrameworkApp();
    LFrameworkApp(const LFrameworkApp&) = delete;
    LFrameworkApp& operator=(const LFrameworkApp&) = delete;

    // The application object, or null before it is made and after it is
    // gone.
    static LFrameworkApp* GetInstance();
    // The application's measurement renderer; null without an application
    // or a renderer.
    static ConstRCPtr<LMeasurementRenderer> GetMeasurementRendererOfApp();

    // The default font: the base of every control whose font does not come
    // from its parent.
    virtual void GetDefaultFont(String& faceName, float& size, int& style) const;
    void SetDefaultFont(const String& faceName, float size, int style);
    // The renderer of the first root window; null while there is none.
    virtual ConstRCPtr<LMeasurementRenderer> GetMeasurementRenderer() const;

    // The windows of the application, the main window first. A window
    // already listed keeps its place; both return its index. A null window
    // is not listed and gives -1.
    std::int32_t AddRootWindow(const RCPtr<LRootWindow>& window);
    // The index the window had, or -1 when it was not listed.
    std::int32_t RemoveRootWindow(const LRootWindow* window);
    const std::vector<RCPtr<LRootWindow>>& GetRootWindows() const { return m_rootWindows; }
    // The last listed window whose OS window says it is active; a null
    // reference when none is.
    const RCPtr<LRootWindow>& GetActiveRootWindow() const;
    // One idle pass: the notification centers deliver, then each root
    // window, the last first, delivers its own queue and carries out a
    // requested close. true while any of them has work left.
    virtual bool OnIdle(bool firstPass);
    // Pressed buttons (1 left, 2 middle, 4 right): the active window's,
    // else the keyboard state's.
    virtual int GetMouseButtons() const;
    // The application's millisecond clock (timeGetTime).
    virtual DWORD GetMilliseconds() const;
    // The application's clock in seconds, on the same time base.
    virtual double GetTime() const;
    // The desktop's work area; empty until a shell that knows the desktop
    // says otherwise.
    virtual void GetScreenWorkArea(int& x, int& y, int& width, int& height) const;
    // The pointer in screen coordinates: the active window's pointer mapped
    // to the screen; (0, 0) without one.
    virtual PointT<int> GetCursorPos() const;
    // The state of a key as GetKeyState gives it: the high bit set while
    // the key is down. Without a shell no key is down.
    virtual SHORT GetKeyState(int virtualKey) const;
    // The cursor of a name such as "UI_CURSOR_ARROW"; 0 without a shell.
    virtual CursorHandle GetCursorByName(const String& name) const;
    // The command line a second instance handed over; the framework does
    // nothing with it. Returns 0.
    virtual HRESULT OnCopyData(const String& text);
    // A power event reaching the main window; the result answers it (1
    // grants every request).
    virtual LRESULT OnPowerBroadcast(WPARAM event, LPARAM data);

    // The command line at start-up, and again once the start-up succeeded;
    // the framework does nothing with it. 0.
    virtual HRESULT ProcessCommandLine(const String& commandLine);
    virtual HRESULT OnStartupComplete(const String& commandLine);
    // The main window drawn, one idle pass, the message loop, and a last
    // idle pass, whose answer Run returns. An error out of the loop shows
    // the start-up box through the application and asks it to exit.
    virtual bool Run();
    // Called once before the message loop starts; nothing here.
    virtual void BeforeMessageLoop();
    // The message loop; none here.
    virtual void RunMessageLoop();
    // A message box; nothing is shown here and the answer is 0.
    virtual int ShowMessageBox(const String& text, const String& caption, UINT type) const;

    // Start-up: notification pooling on, the standard control classes
    // registered, the clipboard's edit requests, the stored skin. 0, or
    // E_FAIL when a step raised an error.
    virtual HRESULT RunApplicationStartup();
    // The system's font, the base of every skin's; 0 or a failure. Here the
    // default font as it stands.
    virtual HRESULT GetSystemDefaultFont(String& faceName, float& size, int& style) const;
    // The settings the application keeps: the store, and the handle of an
    // open settings file (scope 1 the user's, 0 the machine's; 0 when none
    // is open). None here.
    virtual ISettingsStore* GetSettingsStore() const { return nullptr; }
    virtual std::uint32_t GetSettingsHandle(int scope) const { return 0; }
    // The skin index stored in the user's settings; 0 without them.
    virtual std::int32_t GetCurrentSkinIndex() const;
    // Makes skin `index` current: the default font from the system's and
    // the skin's, every root window's tree re-skinned and repainted, the
    // index stored. Raises "Failed Result" when the system font cannot be
    // had. 0.
    virtual HRESULT SetSkin(std::int32_t index);
    // Selects the stored skin, kept within the skins there are; nothing
    // without skins.
    void SelectStoredSkin();
    // From HoldSettingsUntilStarted until CommitStartupSettings, the skin
    // index SetSkin chooses is held (and answered by GetCurrentSkinIndex)
    // instead of stored, so that a start that fails leaves the user's
    // settings as they were. The host brackets its start-up with them.
    void HoldSettingsUntilStarted();
    void CommitStartupSettings();
    // The name of the top-level control the main window shows; the
    // application names it. Empty here.
    virtual String GetMainControlName() const;
    // Makes the main window for the main control with a renderer of that
    // type (0 OpenGL, 1 GDI+, 2 Direct3D 9). E_FAIL here: there are no
    // windows without a shell.
    virtual HRESULT CreateMainWindow(int rendererType);
    // Shows an existing control in a window of its own, modal (the result
    // its dialog ends with) or not (the new root window's index). E_FAIL
    // here.
    virtual HRESULT DoModal(const RCPtr<LControl>& control, bool systemMenu);
    virtual std::int32_t OpenWindow(const RCPtr<LControl>& control, bool systemMenu, bool minimizeBox,
                                    bool maximizeBox);

    // The exit request: the application is exiting from now on, and every
    // root window but the main one is asked to close, the last first.
    virtual void OnExitRequest();
    bool IsExiting() const { return m_exiting; }
    // Lets the factory and the clipboard go; the windows and texts stay. 0.
    virtual HRESULT Shutdown();
    const RCPtr<LClipboard>& GetClipboard() const { return m_clipboard; }

    // The status bar's text, shown at once or posted. No status bar
    // registers with the application, so both answer E_FAIL.
    HRESULT SetStatusText(const String& text, bool immediate);
    HRESULT ResetStatusText(bool immediate);
    // The application's hot keys, the last stop of a key no control and no
    // window took; they post to the "application" notification center, so
    // a bound key acts at the next idle pass. Made at the first call.
    LGlobalHotKeyManager* GetHotKeys();

    // The factory of skins, descriptors and texts; null until the
    // application has made one.
    const RCPtr<LControlFactory>& GetControlFactory() const { return m_controlFactory; }
    // Takes the factory, and its "Framework" table as the framework's
    // string table when it has one.
    void SetControlFactory(const RCPtr<LControlFactory>& factory);

    // The table "Framework" of the framework's own texts.
    const RCPtr<LStringTable>& GetFrameworkStringTable() const { return m_frameworkStrings; }
    // The module in which images and XML documents are looked up.
    HMODULE GetInstanceHandle() const;

private:
    void StoreSkinIndex(std::int32_t index) const;

    RCPtr<LControlFactory> m_controlFactory;
    std::vector<RCPtr<LRootWindow>> m_rootWindows;
    RCPtr<LStringTable> m_frameworkStrings;
    RCPtr<LGlobalHotKeyManager> m_hotKeys;
    String m_defaultFaceName;
    float m_defaultFontSize;
    int m_defaultFontStyle;
    bool m_exiting = false;
    bool m_holdingSettings = false;
    std::optional<std::int32_t> m_heldSkinIndex;
    RCPtr<LClipboard> m_clipboard;
};

// The application's cursor of that name; 0 without an application.
CursorHandle GetCursorByName(const String& name);

} // namespace HV

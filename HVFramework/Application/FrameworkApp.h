#pragma once

#include "Application/StringTable.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/PointT.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <windows.h>

#include <cstdint>

namespace HV {

class LControlFactory;
class LMeasurementRenderer;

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
    // The application's millisecond clock (timeGetTime).
    virtual DWORD GetMilliseconds() const;
    // The application's clock in seconds, on the same time base.
    virtual double GetTime() const;
    // The desktop's work area; empty until a shell that knows the desktop
    // says otherwise.
    virtual void GetScreenWorkArea(int& x, int& y, int& width, int& height) const;
    // The pointer in screen coordinates; (0, 0) without a shell.
    virtual PointT<int> GetCursorPos() const;
    // The state of a key as GetKeyState gives it: the high bit set while
    // the key is down. Without a shell no key is down.
    virtual SHORT GetKeyState(int virtualKey) const;
    // The cursor of a name such as "UI_CURSOR_ARROW"; 0 without a shell.
    virtual CursorHandle GetCursorByName(const String& name) const;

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
    RCPtr<LControlFactory> m_controlFactory;
    RCPtr<LStringTable> m_frameworkStrings;
    String m_defaultFaceName;
    float m_defaultFontSize;
    int m_defaultFontStyle;
};

// The application's cursor of that name; 0 without an application.
CursorHandle GetCursorByName(const String& name);

} // namespace HV

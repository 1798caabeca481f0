#pragma once

#include "Application/StringTable.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <windows.h>

namespace HV {

class LMeasurementRenderer;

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

    // The table "Framework" of the framework's own texts.
    const RCPtr<LStringTable>& GetFrameworkStringTable() const { return m_frameworkStrings; }
    // The module in which images and XML documents are looked up.
    HMODULE GetInstanceHandle() const;

private:
    RCPtr<LStringTable> m_frameworkStrings;
    String m_defaultFaceName;
    float m_defaultFontSize;
    int m_defaultFontStyle;
};

} // namespace HV

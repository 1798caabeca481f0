#include "Application/FrameworkApp.h"

#include "ControlBase/ControlFactory.h"
#include "ObjectBase/Exception.h"
#include "Renderer/Renderer.h"
#include "Utilities/ResourceModule.h"

#include <atomic>

namespace HV {
namespace {

std::atomic<LFrameworkApp*> s_application{nullptr};

} // namespace

// The icon-title font of a Windows desktop at 96 dots per inch, which stays
// the default until a skin names another.
LFrameworkApp::LFrameworkApp()
    : m_frameworkStrings(new LStringTable), m_defaultFaceName(u"Segoe UI"), m_defaultFontSize(9.0f),
      m_defaultFontStyle(0)
{
    LFrameworkApp* expected = nullptr;
    if (!s_application.compare_exchange_strong(expected, this))
        HV_THROW(std::logic_error, "HV::LFrameworkApp::LFrameworkApp", "Application object exists");
}

LFrameworkApp::~LFrameworkApp()
{
    LFrameworkApp* expected = this;
    s_application.compare_exchange_strong(expected, nullptr);
}

LFrameworkApp* LFrameworkApp::GetInstance()
{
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
    return {};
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
    return frequency.QuadPart != 0 ? static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart)
                                   : 0.0;
}

void LFrameworkApp::GetScreenWorkArea(int& x, int& y, int& width, int& height) const
{
    x = y = width = height = 0;
}

PointT<int> LFrameworkApp::GetCursorPos() const
{
    return PointT<int>{0, 0};
}

SHORT LFrameworkApp::GetKeyState(int) const
{
    return 0;
}

CursorHandle LFrameworkApp::GetCursorByName(const String&) const
{
    return 0;
}

void LFrameworkApp::SetControlFactory(const RCPtr<LControlFactory>& factory)
{
    m_controlFactory = factory;
    if (!factory)
        return;
    const ConstRCPtr<LStringTable> framework = factory->GetFrameworkStringTable();
    if (framework)
        m_frameworkStrings = new LStringTable(*framework);
}

CursorHandle GetCursorByName(const String& name)
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetCursorByName(name) : 0;
}

HMODULE LFrameworkApp::GetInstanceHandle() const
{
    return GetResourceModule();
}

} // namespace HV

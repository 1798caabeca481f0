/*
 * Keeps a process-wide registry of shared fonts, one per face, size and style. GetOrCreate reuses
 * the match Find returns, or appends a new font with the next unique ID. Metrics are read lazily
 * through the application's measurement renderer and stored in mutable fields.
 * ReleaseInternalReferences removes the registry entry that matches the font's triple.
 */
#include "Utilities/Graphics/Font.h"

#include "Application/FrameworkApp.h"
#include "Renderer/Renderer.h"

#include <windows.h>

namespace HV {
namespace {

bool SameFace(const String& a, const String& b)
{
    // Identical buffers match without a compare; otherwise the compare ignores case.
    return a.GetData() == b.GetData() || _wcsicmp(a.GetData(), b.GetData()) == 0;
}

} // namespace

LFont::LFont(const String& faceName, float size, int style, int uniqueID)
    : m_faceName(faceName), m_size(size), m_style(style), m_uniqueID(uniqueID)
{
}

RCPtrArray<LFont, 1, 0>& LFont::GetRegistry()
{
    static RCPtrArray<LFont, 1, 0> s_registry;
    return s_registry;
}

int LFont::Find(const String& faceName, float size, int style)
{
    RCPtrArray<LFont, 1, 0>& registry = GetRegistry();
    // Counts down from the newest entry; an empty registry skips the loop.
    for (std::uint32_t i = registry.GetCount(); i-- > 0;) {
        const LFont& font = **registry.GetAt(i);
        if (SameFace(font.m_faceName, faceName) && font.m_size == size && font.m_style == style)
            return static_cast<int>(i);
    }
    return -1;
}

ConstRCPtr<LFont> LFont::GetOrCreate(const String& faceName, float size, int style)
{
    const int index = Find(faceName, size, style);
    if (index >= 0)
        return ConstRCPtr<LFont>(GetRegistry().GetAt(static_cast<std::uint32_t>(index))->Get());
    static std::int32_t s_lastUniqueID = 0;
    // IDs start at 1. The counter advances only after the append.
    RCPtr<LFont> font(new LFont(faceName, size, style, s_lastUniqueID + 1));
    GetRegistry().Append(font);
    ++s_lastUniqueID;
    return ConstRCPtr<LFont>(font.Get());
}

int LFont::GetHeight() const
{
    // Once measured, the height is reused. Without a renderer it stays -1, and the next call tries
    // again.
    if (m_height >= 0)
        return m_height;
    const ConstRCPtr<LMeasurementRenderer> renderer = LFrameworkApp::GetMeasurementRendererOfApp();
    if (renderer != nullptr) {
        const ConstRCPtr<LFont> self(this);
        // Passed through LONG locals seeded with the current values, then stored back after the
        // call.
        LONG height = m_height;
        LONG ascent = m_ascent;
        LONG descent = m_descent;
        renderer->GetFontMetrics(self, height, ascent, descent);
        m_height = height;
        m_ascent = ascent;
        m_descent = descent;
    }
    return m_height;
}

int LFont::GetAscent() const
{
    // Measures first if needed, so ascent and descent never report stale zeros once a renderer
    // exists.
    if (m_height < 0)
        GetHeight();
    return m_ascent;
}

int LFont::GetDescent() const
{
    if (m_height < 0)
        GetHeight();
    return m_descent;
}

bool LFont::operator==(const LFont& other) const
{
    return m_faceName == other.m_faceName && m_size == other.m_size && m_style == other.m_style;
}

HRESULT LFont::ReleaseInternalReferences()
{
    // Found by triple, not by identity; without a match nothing is removed.
    const int index = Find(m_faceName, m_size, m_style);
    if (index < 0)
        return E_FAIL;
    RCPtr<LFont> removed;
    // The entry's pointer moves into removed and is dropped when it leaves scope.
    GetRegistry().RemoveItem(static_cast<std::uint32_t>(index), removed);
    return 0;
}

} // namespace HV

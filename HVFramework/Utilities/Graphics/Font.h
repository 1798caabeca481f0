#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstdint>

namespace HV {

// A font: face name, size and style bits, with a process-wide unique ID and
// metrics measured on first request. Fonts are shared: GetOrCreate hands out
// the one font of a (face, size, style) from the process-wide registry,
// which keeps every font for the life of the process. Used on the
// user-interface thread only.
class LFont : public virtual LRefCountedObject
{
public:
    // The registered font of the triple, or a new one appended to the
    // registry. Face names match ignoring case.
    static ConstRCPtr<LFont> GetOrCreate(const String& faceName, float size, int style);
    // The registry index of the matching font, searched from the newest;
    // -1 when there is none.
    static int Find(const String& faceName, float size, int style);
    static RCPtrArray<LFont, 1, 0>& GetRegistry();
    // The key of the renderers' per-font caches.
    static int GetUniqueID(const ConstRCPtr<LFont>& font) { return font->m_uniqueID; }

    // Line height, ascent (negative, upwards) and descent in pixels,
    // measured through the application's measurement renderer on the first
    // request that finds one. -1 (height) while unmeasured.
    int GetHeight() const;
    int GetAscent() const;
    int GetDescent() const;

    const String& GetFaceName() const { return m_faceName; }
    float GetSize() const { return m_size; }
    // GDI+ style bits: 1 bold, 2 italic, 4 underline, 8 strikeout.
    int GetStyle() const { return m_style; }

    // Face names compared exactly here, unlike Find.
    bool operator==(const LFont& other) const;
    bool operator!=(const LFont& other) const { return !(*this == other); }

    // Takes the font out of the registry: E_FAIL when it is not there.
    HRESULT ReleaseInternalReferences() override;

private:
    LFont(const String& faceName, float size, int style, int uniqueID);

    String m_faceName;
    float m_size;
    std::int32_t m_style;
    mutable std::int32_t m_height = -1;
    mutable std::int32_t m_ascent = 0;
    mutable std::int32_t m_descent = 0;
    std::int32_t m_uniqueID;
};

} // namespace HV

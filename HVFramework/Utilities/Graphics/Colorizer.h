#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Graphics/ColorT.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace HV {

// How a colorizer fills: one colour, or a gradient between two colours.
enum ColorizerType : std::int32_t {
    ColorizerTypeSolid = 0,
    ColorizerTypeLinearGradient = 1,
    ColorizerTypeRadialGradient = 2,
};

// A skin's named fill: a solid colour, or a gradient from the colour at the
// start point to the end colour at the end point. For a solid colorizer only
// the colour counts. Bitmaps apply colorizers as tints (LBitmap).
class LColorizer : public virtual LRefCountedObject
{
public:
    LColorizer(const StringT<char16_t, char>& name, ColorizerType type, const ColorT& color, const ColorT& endColor,
               float startX, float startY, float endX, float endY)
        : m_name(name), m_type(type), m_color(color), m_endColor(endColor), m_startX(startX), m_startY(startY),
          m_endX(endX), m_endY(endY)
    {
    }

    const StringT<char16_t, char>& GetName() const { return m_name; }
    ColorizerType GetType() const { return m_type; }
    const ColorT& GetColor() const { return m_color; }
    const ColorT& GetEndColor() const { return m_endColor; }
    float GetStartX() const { return m_startX; }
    float GetStartY() const { return m_startY; }
    float GetEndX() const { return m_endX; }
    float GetEndY() const { return m_endY; }

private:
    StringT<char16_t, char> m_name;
    ColorizerType m_type;
    ColorT m_color;
    ColorT m_endColor;
    float m_startX;
    float m_startY;
    float m_endX;
    float m_endY;
};

HV_TYPE_NAME("class HV::LColorizer", LColorizer);

} // namespace HV

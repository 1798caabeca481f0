#pragma once

#include "ObjectBase/RefCountedObject.h"

namespace HV {

// Turns text into positioned glyphs for a glyph processor and answers font
// metrics and text sizes.
class LFontRenderer : public virtual LRefCountedObject
{
};

} // namespace HV

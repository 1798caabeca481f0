#pragma once

#include "Utilities/Graphics/Polyline.h"

namespace HV {

// Fills polygons through the GLU tessellator, whose triangles go straight
// to OpenGL (or into the display list being compiled). One tessellator
// serves the process: made by the first CGLPolygon, never deleted.
class CGLPolygon
{
public:
    CGLPolygon();
    // One polygon of the polyline's points, with the tessellator's default
    // winding rule.
    void Tessellate(const PolylineT<float>& polyline);
};

} // namespace HV

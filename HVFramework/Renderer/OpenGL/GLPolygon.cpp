/*
 * Fills a polyline's area through one GLU tessellator shared by the whole process, whose begin,
 * vertex and end callbacks are glBegin, glVertex3dv and glEnd, so each triangle it produces is
 * drawn at once. The constructor sets the tessellator up; Tessellate then feeds it one contour
 * from a shared buffer of doubles.
 */
#include "Renderer/OpenGL/GLPolygon.h"

// Windows' headers go before OpenGL's, which needs their calling
// convention markers.
#include <windows.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <vector>

namespace HV {
namespace {

GLUtesselator* g_tessellator = nullptr;

// The vertices of the polygon being tessellated: the tessellator keeps the
// addresses it is given until the polygon ends.
std::vector<GLdouble>& VertexBuffer()
{
    static std::vector<GLdouble> buffer;
    return buffer;
}

using TessCallback = void (*)();

} // namespace

CGLPolygon::CGLPolygon()
{
    // Later instances reuse the tessellator; if gluNewTess failed, the next constructor tries
    // again and Tessellate does nothing meanwhile.
    if (g_tessellator != nullptr)
        return;
    g_tessellator = gluNewTess();
    if (g_tessellator == nullptr)
        return;
    // Every vertex gets z 0, so the fixed normal spares the tessellator from working out the
    // plane.
    gluTessNormal(g_tessellator, 0, 0, 1);
    gluTessProperty(g_tessellator, GLU_TESS_TOLERANCE, 1);
    gluTessCallback(g_tessellator, GLU_TESS_BEGIN, reinterpret_cast<TessCallback>(&glBegin));
    gluTessCallback(g_tessellator, GLU_TESS_VERTEX, reinterpret_cast<TessCallback>(&glVertex3dv));
    gluTessCallback(g_tessellator, GLU_TESS_END, reinterpret_cast<TessCallback>(&glEnd));
}

void CGLPolygon::Tessellate(const PolylineT<float>& polyline)
{
    if (g_tessellator == nullptr)
        return;
    const std::uint32_t count = polyline.GetCount();
    std::vector<GLdouble>& buffer = VertexBuffer();
    // The buffer only grows and is sized before the polygon begins: resizing mid-polygon would
    // move vertices whose addresses the tessellator keeps. For example, 5 points need 15 doubles.
    if (buffer.size() < 3 * std::size_t{count})
        buffer.resize(3 * std::size_t{count});
    gluTessProperty(g_tessellator, GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
    gluTessBeginPolygon(g_tessellator, buffer.data());
    gluTessBeginContour(g_tessellator);
    for (std::uint32_t j = 0; j < count; ++j) {
        GLdouble* vertex = &buffer[3 * std::size_t{j}];
        vertex[0] = polyline.GetAt(j).x;
        vertex[1] = polyline.GetAt(j).y;
        vertex[2] = 0;
        gluTessVertex(g_tessellator, vertex, vertex);
    }
    gluTessEndContour(g_tessellator);
    gluTessEndPolygon(g_tessellator);
}

} // namespace HV

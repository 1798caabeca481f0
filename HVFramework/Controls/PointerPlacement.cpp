/*
 * Computes where a control goes so that it opens at the pointer, and writes the result as its
 * absolute position rule on each axis. The pointer position and window size come from the root
 * window. The parent's client origin turns those window coordinates into the parent-relative
 * values the rules hold.
 */
#include "Controls/PointerPlacement.h"

#include "ControlBase/RootWindow.h"

namespace HV {

void PlaceAtPointer(LControl& control, double below)
{
    const RCPtr<LRootWindow> window = control.GetRootWindow();
    const RCPtr<LLayoutDescriptor> layout = control.GetLayoutDescriptor();
    // Without a root window or a layout descriptor the control keeps its present placement.
    if (!window || !layout)
        return;
    const PointT<LONG> pointer = window->GetCursorPos();
    const PointT<LONG> client = window->GetClientSize();
    const RectT<double>& placement = control.GetPlacementRectangle();
    // The clamp below uses the control's current placement size, rounded to whole pixels.
    const PointT<LONG> extent = PointT<double>{placement.width, placement.height}.ToLong();

    // A child's rule is measured from its parent's client rectangle, which
    // lies at the parent's position plus its look's client origin, moved
    // back by what the parent has scrolled.
    PointT<LONG> origin{0, 0};
    if (const RCPtr<LControl>& parent = control.GetParent()) {
        const PointT<LONG> position = parent->GetAbsolutePosition().ToLong();
        const PointT<LONG> scrolled = parent->GetClientOffset().ToLong();
        RectT<double> clientRect;
        parent->GetRect(clientRect, -1);
        const PointT<LONG> clientOrigin = PointT<double>{clientRect.x, clientRect.y}.ToLong();
        // Example: a parent at 100 with a client origin of 4 that has scrolled by 30 gives an
        // origin of 74 on that axis.
        origin = {position.x + clientOrigin.x - scrolled.x, position.y + clientOrigin.y - scrolled.y};
    }

    const LONG wanted[2] = {pointer.x, pointer.y + static_cast<LONG>(below)};
    const LONG limit[2] = {client.x, client.y};
    const LONG size[2] = {extent.x, extent.y};
    const LONG from[2] = {origin.x, origin.y};
    for (int axis = 0; axis < 2; ++axis) {
        LONG coordinate = wanted[axis];
        // Example on x: pointer 700, width 200, client 800. Since 900 > 800 the coordinate becomes
        // 600. A control wider than the window would get a negative value, which the next test
        // raises to 0.
        if (coordinate + size[axis] > limit[axis])
            coordinate = limit[axis] - size[axis];
        if (coordinate < 0)
            coordinate = 0;
        PositionRule position;
        PlacementRule extentRule;
        // The existing rules are read first so that the extent rule is written back unchanged.
        layout->GetPlacement(axis, position, extentRule);
        position.anchor = 0;
        position.rel = 0;
        // The value is stored relative to the parent's client origin: with origin 74 and
        // coordinate 600 the rule's abs is 526.
        position.abs = static_cast<double>(coordinate - from[axis]);
        control.SetAxisPlacement(axis, position, extentRule);
    }
}

} // namespace HV

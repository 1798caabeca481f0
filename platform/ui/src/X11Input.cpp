// X events as the input a person gave. Pointer positions are taken in root
// coordinates, the screen's: the window layer routes mouse input by screen
// point, capture and focus as it does headless input.
#include "X11InputControl.h"

#include <X11/Xlib.h>

#include <cmath>

namespace velmora::platform::x11 {

namespace {

constexpr int kWheelNotch = 120;

InputAction TranslateButton(const XButtonEvent& event)
{
    InputAction action;
    action.x = event.x_root;
    action.y = event.y_root;
    if (event.button >= Button1 && event.button <= Button3) {
        action.kind = InputKind::MouseButton;
        action.button = static_cast<int>(event.button);
        action.down = event.type == ButtonPress;
        return action;
    }
    // A wheel notch comes as a press and a release of buttons 4-7; the press
    // is the notch.
    if (event.type != ButtonPress || event.button < 4 || event.button > 7)
        return {};
    action.kind = InputKind::Wheel;
    action.horizontal = event.button >= 6;
    action.delta = event.button == 4 || event.button == 7 ? kWheelNotch : -kWheelNotch; // up, right
    return action;
}

// Focus changes that concern the window itself: not those of a grab, nor
// the focus moving between the window and the pointer or inside it.
bool IsOwnFocusChange(const XFocusChangeEvent& event)
{
    return (event.mode == NotifyNormal || event.mode == NotifyWhileGrabbed) &&
           (event.detail == NotifyAncestor || event.detail == NotifyVirtual || event.detail == NotifyNonlinear ||
            event.detail == NotifyNonlinearVirtual);
}

} // namespace

InputAction TranslateEvent(const XEvent& event, const ProtocolAtoms& atoms, unsigned long keysym)
{
    InputAction action;
    switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
        return TranslateButton(event.xbutton);
    case MotionNotify:
        action.kind = InputKind::MouseMove;
        action.x = event.xmotion.x_root;
        action.y = event.xmotion.y_root;
        break;
    case LeaveNotify:
        if (event.xcrossing.detail != NotifyInferior) {
            action.kind = InputKind::Leave;
            action.x = event.xcrossing.x_root;
            action.y = event.xcrossing.y_root;
        }
        break;
    case KeyPress:
    case KeyRelease:
        action.kind = InputKind::Key;
        action.down = event.type == KeyPress;
        action.virtualKey = VirtualKeyFromKeysym(keysym);
        break;
    case FocusIn:
    case FocusOut:
        if (IsOwnFocusChange(event.xfocus))
            action.kind = event.type == FocusIn ? InputKind::Activate : InputKind::Deactivate;
        break;
    case ConfigureNotify:
        action.kind = InputKind::Geometry;
        action.x = event.xconfigure.x;
        action.y = event.xconfigure.y;
        action.width = event.xconfigure.width;
        action.height = event.xconfigure.height;
        break;
    case Expose:
        // The last of a series: one repaint covers them all.
        if (event.xexpose.count == 0)
            action.kind = InputKind::Exposed;
        break;
    case ClientMessage:
        if (atoms.deleteWindow != 0 && event.xclient.message_type == atoms.protocols &&
            event.xclient.format == 32 &&
            static_cast<unsigned long>(event.xclient.data.l[0]) == atoms.deleteWindow)
            action.kind = InputKind::Close;
        break;
    default:
        break;
    }
    return action;
}

int DpiFromScreenSize(int pixels, int millimetres)
{
    if (millimetres <= 0 || pixels <= 0)
        return 96;
    return static_cast<int>(std::lround(pixels * 25.4 / millimetres));
}

} // namespace velmora::platform::x11

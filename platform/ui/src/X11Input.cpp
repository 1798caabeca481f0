// X events as window messages. The X window of a top-level window is its
// client area (there is no frame here), so event coordinates are client
// coordinates and the root coordinates are screen coordinates.
#include "X11InputControl.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstdint>

namespace velmora::platform::x11 {

namespace {

constexpr UINT kAltKey = 0x12;     // VK_MENU
constexpr UINT kControlKey = 0x11; // VK_CONTROL
constexpr UINT kF10Key = 0x79;     // VK_F10

// A point or size as the two signed 16-bit halves of an lParam.
LPARAM PackPoint(int x, int y)
{
    const auto low = static_cast<std::uint16_t>(x);
    const auto high = static_cast<std::uint16_t>(y);
    return static_cast<LPARAM>(static_cast<std::uint32_t>(high) << 16 | low);
}

// The MK_ flags of an X state mask (buttons and modifiers held before the
// event).
WPARAM MouseFlags(unsigned int state)
{
    WPARAM flags = 0;
    if ((state & Button1Mask) != 0)
        flags |= MK_LBUTTON;
    if ((state & Button2Mask) != 0)
        flags |= MK_MBUTTON;
    if ((state & Button3Mask) != 0)
        flags |= MK_RBUTTON;
    if ((state & ShiftMask) != 0)
        flags |= MK_SHIFT;
    if ((state & ControlMask) != 0)
        flags |= MK_CONTROL;
    return flags;
}

struct ButtonMessages {
    UINT down;
    UINT up;
    WPARAM flag;
};

// X buttons 1 (left), 2 (middle) and 3 (right).
constexpr ButtonMessages kButtons[] = {
    {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
    {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON},
    {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON},
};

void TranslateButton(const XButtonEvent& event, Translation& out)
{
    const WPARAM held = MouseFlags(event.state);
    if (event.button >= Button1 && event.button <= Button3) {
        const ButtonMessages& button = kButtons[event.button - Button1];
        if (event.type == ButtonPress)
            out.Add(button.down, held | button.flag, PackPoint(event.x, event.y));
        else
            out.Add(button.up, held & ~button.flag, PackPoint(event.x, event.y));
        return;
    }
    // Wheel steps come as a press and release of buttons 4-7; the press is
    // the step. Wheel messages carry screen coordinates.
    if (event.type != ButtonPress || event.button < 4 || event.button > 7)
        return;
    const bool horizontal = event.button >= 6;
    const bool positive = event.button == 4 || event.button == 7; // up, right
    const auto delta = static_cast<std::uint16_t>(static_cast<std::int16_t>(positive ? WHEEL_DELTA : -WHEEL_DELTA));
    out.Add(horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, held | static_cast<WPARAM>(delta) << 16,
            PackPoint(event.x_root, event.y_root));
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

namespace {

// Scan code and extended bit of a key, as bits 16-24 of its lParam.
std::uint32_t ScanCode(UINT sidedKey, unsigned int keycode)
{
    constexpr std::uint32_t kExtended = 0x100;
    switch (sidedKey) {
    case 0xA0: // VK_LSHIFT
        return 0x2A;
    case 0xA1: // VK_RSHIFT
        return 0x36;
    case 0xA2: // VK_LCONTROL
        return 0x1D;
    case 0xA3: // VK_RCONTROL
        return 0x1D | kExtended;
    case 0xA4: // VK_LMENU
        return 0x38;
    case 0xA5: // VK_RMENU
        return 0x38 | kExtended;
    default:
        // The keys of the PC keyboard's main block, whose codes X keeps.
        return keycode > 8 && keycode < 8 + 0x59 ? keycode - 8 : 0;
    }
}

} // namespace

InputMessage TranslateKey(const KeyInput& key)
{
    const UINT sidedKey = VirtualKeyFromKeysym(key.keysym);
    const UINT virtualKey = UnsidedVirtualKey(sidedKey);
    // The state is the one before the event: the modifier's own key changes
    // it for what follows.
    const bool ownAlt = virtualKey == kAltKey;
    const bool ownControl = virtualKey == kControlKey;
    const bool altHeld = key.pressed ? (key.state & Mod1Mask) != 0 || ownAlt : (key.state & Mod1Mask) != 0 && !ownAlt;
    const bool controlHeld =
        key.pressed ? (key.state & ControlMask) != 0 || ownControl : (key.state & ControlMask) != 0 && !ownControl;
    // With Control held Alt combinations are ordinary keys (AltGr is Control
    // and Alt), but they still carry the context code.
    const bool system = !controlHeld && (altHeld || ownAlt || virtualKey == kF10Key);
    std::uint32_t flags = 1 | ScanCode(sidedKey, key.keycode) << 16; // repeat count 1
    if (altHeld)
        flags |= 1u << 29;
    if (!key.pressed || key.wasDown)
        flags |= 1u << 30;
    if (!key.pressed)
        flags |= 1u << 31;
    const UINT message = key.pressed ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    return {message, virtualKey, static_cast<LPARAM>(flags)};
}

Translation TranslateEvent(const XEvent& event, const ProtocolAtoms& atoms)
{
    Translation out;
    switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
        TranslateButton(event.xbutton, out);
        break;
    case MotionNotify:
        out.Add(WM_MOUSEMOVE, MouseFlags(event.xmotion.state), PackPoint(event.xmotion.x, event.xmotion.y));
        break;
    case LeaveNotify:
        // X stops reporting motion once the pointer is out (unless a button
        // holds it), where a window holding the capture would still see it
        // move: the move to where it left lets the window see it go.
        if (event.xcrossing.detail != NotifyInferior) {
            out.Add(WM_MOUSEMOVE, MouseFlags(event.xcrossing.state),
                    PackPoint(event.xcrossing.x, event.xcrossing.y));
            out.Add(WM_MOUSELEAVE, 0, 0);
        }
        break;
    case FocusIn:
    case FocusOut:
        if (IsOwnFocusChange(event.xfocus))
            out.change = event.type == FocusIn ? WindowChange::Activate : WindowChange::Deactivate;
        break;
    case ConfigureNotify:
        out.change = WindowChange::Geometry;
        out.x = event.xconfigure.x;
        out.y = event.xconfigure.y;
        out.width = event.xconfigure.width;
        out.height = event.xconfigure.height;
        break;
    case Expose:
        // The last of a series: one repaint covers them all.
        if (event.xexpose.count == 0)
            out.change = WindowChange::Exposed;
        break;
    case ClientMessage:
        if (event.xclient.message_type == atoms.protocols && event.xclient.format == 32 &&
            static_cast<unsigned long>(event.xclient.data.l[0]) == atoms.deleteWindow && atoms.deleteWindow != 0)
            out.Add(WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    default:
        break;
    }
    return out;
}

int DpiFromScreenSize(int pixels, int millimetres)
{
    if (millimetres <= 0 || pixels <= 0)
        return 96;
    return static_cast<int>(std::lround(pixels * 25.4 / millimetres));
}

} // namespace velmora::platform::x11

// The X11 input side of the window layer as pure functions, for the event
// pump and for tests that need no display: X keysyms as virtual keys, X
// events as the input a person gave (which the window layer turns into
// window messages as it does headless input), and the screen DPI from the
// screen's size. Xlib's event type is only named here; callers that build
// events include <X11/Xlib.h> themselves.
#pragma once

#include "ui/UiExport.h"
#include "ui/Windows.h"

union _XEvent;

namespace velmora::platform::x11 {

// The virtual key of an X keysym on a US layout; the two sides of Shift,
// Control, Alt and the Windows keys give their sided keys (VK_LSHIFT ...),
// keypad keys the keypad's (VK_NUMPAD7 for KP_7, VK_HOME for KP_Home). 0 for
// a keysym without one.
VELMORA_UI_API UINT VirtualKeyFromKeysym(unsigned long keysym);

// What an X event to a window's X window means.
enum class InputKind {
    Nothing,
    MouseMove,   // the pointer moved to `x`, `y` (screen)
    MouseButton, // `button` (1 left, 2 middle, 3 right) went `down` or up at `x`, `y`
    Wheel,       // one notch: `delta` +-120, `horizontal` or not, at `x`, `y`
    Leave,       // the pointer left the window at `x`, `y`
    Key,         // `virtualKey` (sided, 0 when unknown) went `down` or up
    Close,       // the window manager's close request (WM_DELETE_WINDOW)
    Activate,    // the window got the X input focus
    Deactivate,  // the window lost it
    Geometry,    // the X window is now at `x`, `y` (screen) and `width` x `height`
    Exposed,     // the server lost some of what the window showed
};

struct InputAction {
    InputKind kind = InputKind::Nothing;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int button = 0;
    bool down = false;
    int delta = 0;
    bool horizontal = false;
    UINT virtualKey = 0;
    friend bool operator==(const InputAction&, const InputAction&) = default;
};

// The atoms the pump recognises in client messages.
struct ProtocolAtoms {
    unsigned long protocols = 0;    // WM_PROTOCOLS
    unsigned long deleteWindow = 0; // WM_DELETE_WINDOW
};

// The meaning of `event`: buttons 1-3, wheel buttons 4-7 (4 up, 5 down, 6
// left, 7 right; their releases mean nothing), motion, leaving (not into a
// child), keys (`keysym`, which the caller looked up from the display, for
// key events), the close request, focus changes of the window itself (not
// those of grabs or of the focus following the pointer), configure events
// and the last of a series of expose events. Mouse positions are screen
// coordinates.
VELMORA_UI_API InputAction TranslateEvent(const _XEvent& event, const ProtocolAtoms& atoms,
                                          unsigned long keysym = 0);

// The DPI of a screen `pixels` wide and `millimetres` wide, rounded; 96 when
// the size in millimetres is unknown (0 or below).
VELMORA_UI_API int DpiFromScreenSize(int pixels, int millimetres);

} // namespace velmora::platform::x11

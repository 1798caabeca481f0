// The X11 input side of the window layer as pure functions, for the event
// pump and for tests that need no display: X keysyms as virtual keys, X
// events as the window messages they give, and the screen DPI from the
// screen's size. Xlib's event type is only named here; callers that build
// events include <X11/Xlib.h> themselves.
#pragma once

#include "ui/UiExport.h"
#include "ui/Windows.h"

#include <array>
#include <cstddef>
#include <cstdint>

union _XEvent;

namespace velmora::platform::x11 {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

// Messages, flags and keys the translation gives.
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;

// The virtual key of an X keysym on a US layout; the two sides of Shift,
// Control, Alt and the Windows keys give their sided keys (VK_LSHIFT ...),
// keypad keys the keypad's (VK_NUMPAD7 for KP_7, VK_HOME for KP_Home). 0 for
// a keysym without one.
VELMORA_UI_API UINT VirtualKeyFromKeysym(unsigned long keysym);
// The key a key message carries for a sided key (VK_SHIFT for VK_LSHIFT and
// VK_RSHIFT, likewise Control and Alt); every other key is itself.
VELMORA_UI_API UINT UnsidedVirtualKey(UINT virtualKey);

// One message an X event gives, for the window the event came to.
struct InputMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    friend bool operator==(const InputMessage&, const InputMessage&) = default;
};

// What the window layer does with an X event besides posting messages.
enum class WindowChange {
    Unchanged,
    Activate,   // the window got the X input focus
    Deactivate, // the window lost it
    Geometry,   // the X window was moved or sized: `x`, `y`, `width`, `height`
    Exposed,    // the server lost some of what the window showed
};

struct Translation {
    std::array<InputMessage, 2> messages{};
    std::size_t count = 0;
    WindowChange change = WindowChange::Unchanged;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    void Add(UINT message, WPARAM wParam, LPARAM lParam) { messages[count++] = {message, wParam, lParam}; }
};

// A key as the pump saw it: its keysym (see VirtualKeyFromKeysym), whether
// it went down or up, whether it was down already (auto-repeat), the X
// modifier and button state before the event, and the X key code.
struct KeyInput {
    unsigned long keysym = 0;
    bool pressed = false;
    bool wasDown = false;
    unsigned int state = 0;
    unsigned int keycode = 0;
};

// The key message of a key: WM_KEYDOWN/WM_KEYUP, or WM_SYSKEYDOWN/
// WM_SYSKEYUP for F10, for the Alt keys themselves and for keys while Alt is
// held without Control. The virtual key is unsided, 0 for an unknown
// keysym; lParam has repeat count 1, the scan code (bits 16-23: the PC
// keyboard's, which X key codes below 97 are plus 8; the sides of Shift,
// Control and Alt told apart as a PC keyboard does, by scan code and the
// extended bit 24), the context code (bit 29) while Alt is held, the previous
// state (bit 30: auto-repeat, or always for an up) and the transition (bit
// 31, up).
VELMORA_UI_API InputMessage TranslateKey(const KeyInput& key);

// The atoms the pump recognises in client messages.
struct ProtocolAtoms {
    unsigned long protocols = 0;    // WM_PROTOCOLS
    unsigned long deleteWindow = 0; // WM_DELETE_WINDOW
};

// Every other event a window's X window gets: buttons 1-3 as the button
// messages (client coordinates, MK_ flags after the event), buttons 4-7 as
// WM_MOUSEWHEEL (4 up, 5 down) and WM_MOUSEHWHEEL (6 left, 7 right) of
// +-120 with screen coordinates, motion as WM_MOUSEMOVE, leaving as a move
// to the point where the pointer left and WM_MOUSELEAVE, the close request
// as WM_SYSCOMMAND SC_CLOSE, and focus, configure and expose events as
// changes. Key events give nothing here (see TranslateKey); neither do
// events of the focus or pointer crossing inside the window.
VELMORA_UI_API Translation TranslateEvent(const _XEvent& event, const ProtocolAtoms& atoms);

// The DPI of a screen `pixels` wide and `millimetres` wide, rounded; 96 when
// the size in millimetres is unknown (0 or below).
VELMORA_UI_API int DpiFromScreenSize(int pixels, int millimetres);

} // namespace velmora::platform::x11

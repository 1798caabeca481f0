// X keysyms as virtual keys, on a US layout. The pump reads a key's keysym
// at its first level (what the key shows unshifted), so letters come as
// lower case and digits as digits; the shifted forms are mapped as well, for
// keysyms read at another level.
#include "X11InputControl.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::platform::x11 {

namespace {

struct KeysymKey {
    unsigned long keysym;
    UINT virtualKey;
};

// Sorted by keysym.
constexpr auto kKeys = std::to_array<KeysymKey>({
    {XK_space, 0x20},        // VK_SPACE
    {XK_exclam, '1'},        {XK_quotedbl, 0xDE},   // VK_OEM_7
    {XK_numbersign, '3'},    {XK_dollar, '4'},      {XK_percent, '5'},      {XK_ampersand, '7'},
    {XK_apostrophe, 0xDE},   // VK_OEM_7
    {XK_parenleft, '9'},     {XK_parenright, '0'},  {XK_asterisk, '8'},
    {XK_plus, 0xBB},         // VK_OEM_PLUS
    {XK_comma, 0xBC},        // VK_OEM_COMMA
    {XK_minus, 0xBD},        // VK_OEM_MINUS
    {XK_period, 0xBE},       // VK_OEM_PERIOD
    {XK_slash, 0xBF},        // VK_OEM_2
    {XK_colon, 0xBA},        // VK_OEM_1
    {XK_semicolon, 0xBA},    // VK_OEM_1
    {XK_less, 0xE2},         // VK_OEM_102, the key left of Z on 102-key boards
    {XK_equal, 0xBB},        // VK_OEM_PLUS
    {XK_greater, 0xE2},      // VK_OEM_102
    {XK_question, 0xBF},     // VK_OEM_2
    {XK_at, '2'},
    {XK_bracketleft, 0xDB},  // VK_OEM_4
    {XK_backslash, 0xDC},    // VK_OEM_5
    {XK_bracketright, 0xDD}, // VK_OEM_6
    {XK_asciicircum, '6'},
    {XK_underscore, 0xBD},   // VK_OEM_MINUS
    {XK_grave, 0xC0},        // VK_OEM_3
    {XK_braceleft, 0xDB},    // VK_OEM_4
    {XK_bar, 0xDC},          // VK_OEM_5
    {XK_braceright, 0xDD},   // VK_OEM_6
    {XK_asciitilde, 0xC0},   // VK_OEM_3
    {XK_ISO_Level3_Shift, 0xA5}, // AltGr: VK_RMENU
    {XK_ISO_Left_Tab, 0x09}, // Shift+Tab: VK_TAB
    {XK_BackSpace, 0x08},    // VK_BACK
    {XK_Tab, 0x09},          // VK_TAB
    {XK_Linefeed, 0x0D},     // VK_RETURN
    {XK_Clear, 0x0C},        // VK_CLEAR
    {XK_Return, 0x0D},       // VK_RETURN
    {XK_Pause, 0x13},        // VK_PAUSE
    {XK_Scroll_Lock, 0x91},  // VK_SCROLL
    {XK_Sys_Req, 0x2C},      // VK_SNAPSHOT
    {XK_Escape, 0x1B},       // VK_ESCAPE
    {XK_Home, 0x24},         // VK_HOME
    {XK_Left, 0x25},         // VK_LEFT
    {XK_Up, 0x26},           // VK_UP
    {XK_Right, 0x27},        // VK_RIGHT
    {XK_Down, 0x28},         // VK_DOWN
    {XK_Prior, 0x21},        // VK_PRIOR (Page Up)
    {XK_Next, 0x22},         // VK_NEXT (Page Down)
    {XK_End, 0x23},          // VK_END
    {XK_Begin, 0x0C},        // VK_CLEAR
    {XK_Select, 0x29},       // VK_SELECT
    {XK_Print, 0x2C},        // VK_SNAPSHOT
    {XK_Execute, 0x2B},      // VK_EXECUTE
    {XK_Insert, 0x2D},       // VK_INSERT
    {XK_Menu, 0x5D},         // VK_APPS
    {XK_Help, 0x2F},         // VK_HELP
    {XK_Break, 0x03},        // VK_CANCEL
    {XK_Num_Lock, 0x90},     // VK_NUMLOCK
    {XK_KP_Space, 0x20},     // VK_SPACE
    {XK_KP_Tab, 0x09},       // VK_TAB
    {XK_KP_Enter, 0x0D},     // VK_RETURN
    {XK_KP_F1, 0x70},        // VK_F1 .. VK_F4
    {XK_KP_F2, 0x71},
    {XK_KP_F3, 0x72},
    {XK_KP_F4, 0x73},
    {XK_KP_Home, 0x24},      // the keypad without Num Lock: navigation keys
    {XK_KP_Left, 0x25},
    {XK_KP_Up, 0x26},
    {XK_KP_Right, 0x27},
    {XK_KP_Down, 0x28},
    {XK_KP_Prior, 0x21},
    {XK_KP_Next, 0x22},
    {XK_KP_End, 0x23},
    {XK_KP_Begin, 0x0C},
    {XK_KP_Insert, 0x2D},
    {XK_KP_Delete, 0x2E},
    {XK_KP_Multiply, 0x6A},  // VK_MULTIPLY
    {XK_KP_Add, 0x6B},       // VK_ADD
    {XK_KP_Separator, 0x6C}, // VK_SEPARATOR
    {XK_KP_Subtract, 0x6D},  // VK_SUBTRACT
    {XK_KP_Decimal, 0x6E},   // VK_DECIMAL
    {XK_KP_Divide, 0x6F},    // VK_DIVIDE
    {XK_KP_Equal, 0x92},     // VK_OEM_NEC_EQUAL
    {XK_Shift_L, 0xA0},      // VK_LSHIFT
    {XK_Shift_R, 0xA1},      // VK_RSHIFT
    {XK_Control_L, 0xA2},    // VK_LCONTROL
    {XK_Control_R, 0xA3},    // VK_RCONTROL
    {XK_Caps_Lock, 0x14},    // VK_CAPITAL
    {XK_Shift_Lock, 0x14},   // VK_CAPITAL
    {XK_Meta_L, 0xA4},       // VK_LMENU
    {XK_Meta_R, 0xA5},       // VK_RMENU
    {XK_Alt_L, 0xA4},        // VK_LMENU
    {XK_Alt_R, 0xA5},        // VK_RMENU
    {XK_Super_L, 0x5B},      // VK_LWIN
    {XK_Super_R, 0x5C},      // VK_RWIN
    {XK_Delete, 0x2E},       // VK_DELETE
});

static_assert(std::ranges::is_sorted(kKeys, {}, &KeysymKey::keysym));

} // namespace

UINT VirtualKeyFromKeysym(unsigned long keysym)
{
    if (keysym >= XK_0 && keysym <= XK_9)
        return static_cast<UINT>(keysym); // '0'..'9' are the keys' own
    if (keysym >= XK_A && keysym <= XK_Z)
        return static_cast<UINT>(keysym);
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<UINT>(keysym - XK_a + XK_A);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return static_cast<UINT>(0x60 + (keysym - XK_KP_0)); // VK_NUMPAD0..
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return static_cast<UINT>(0x70 + (keysym - XK_F1)); // VK_F1..VK_F24
    const auto found = std::ranges::lower_bound(kKeys, keysym, {}, &KeysymKey::keysym);
    return found != kKeys.end() && found->keysym == keysym ? found->virtualKey : 0;
}

} // namespace velmora::platform::x11

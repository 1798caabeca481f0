// X keysyms as virtual keys, on a US layout. The pump reads a key's keysym
// at its first level (what the key shows unshifted), so letters come as
// lower case and digits as digits; the shifted forms are mapped as well, for
// keysyms read at another level.
#include "X11InputControl.h"
#include "ui/Messages.h"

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
    {XK_space, VK_SPACE},
    {XK_exclam, '1'},        {XK_quotedbl, VK_OEM_7},
    {XK_numbersign, '3'},    {XK_dollar, '4'},      {XK_percent, '5'},      {XK_ampersand, '7'},
    {XK_apostrophe, VK_OEM_7},
    {XK_parenleft, '9'},     {XK_parenright, '0'},  {XK_asterisk, '8'},
    {XK_plus, VK_OEM_PLUS},
    {XK_comma, VK_OEM_COMMA},
    {XK_minus, VK_OEM_MINUS},
    {XK_period, VK_OEM_PERIOD},
    {XK_slash, VK_OEM_2},
    {XK_colon, VK_OEM_1},
    {XK_semicolon, VK_OEM_1},
    {XK_less, 0xE2},         // VK_OEM_102, the key left of Z on 102-key boards
    {XK_equal, VK_OEM_PLUS},
    {XK_greater, 0xE2},      // VK_OEM_102
    {XK_question, VK_OEM_2},
    {XK_at, '2'},
    {XK_bracketleft, VK_OEM_4},
    {XK_backslash, VK_OEM_5},
    {XK_bracketright, VK_OEM_6},
    {XK_asciicircum, '6'},
    {XK_underscore, VK_OEM_MINUS},
    {XK_grave, VK_OEM_3},
    {XK_braceleft, VK_OEM_4},
    {XK_bar, VK_OEM_5},
    {XK_braceright, VK_OEM_6},
    {XK_asciitilde, VK_OEM_3},
    {XK_ISO_Level3_Shift, VK_RMENU}, // AltGr
    {XK_ISO_Left_Tab, VK_TAB}, // Shift+Tab
    {XK_BackSpace, VK_BACK},
    {XK_Tab, VK_TAB},
    {XK_Linefeed, VK_RETURN},
    {XK_Clear, VK_CLEAR},
    {XK_Return, VK_RETURN},
    {XK_Pause, VK_PAUSE},
    {XK_Scroll_Lock, VK_SCROLL},
    {XK_Sys_Req, VK_SNAPSHOT},
    {XK_Escape, VK_ESCAPE},
    {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_Prior, VK_PRIOR}, // Page Up
    {XK_Next, VK_NEXT}, // Page Down
    {XK_End, VK_END},
    {XK_Begin, VK_CLEAR},
    {XK_Select, VK_SELECT},
    {XK_Print, VK_SNAPSHOT},
    {XK_Execute, VK_EXECUTE},
    {XK_Insert, VK_INSERT},
    {XK_Menu, VK_APPS},
    {XK_Help, VK_HELP},
    {XK_Break, VK_CANCEL},
    {XK_Num_Lock, VK_NUMLOCK},
    {XK_KP_Space, VK_SPACE},
    {XK_KP_Tab, VK_TAB},
    {XK_KP_Enter, VK_RETURN},
    {XK_KP_F1, VK_F1},
    {XK_KP_F2, VK_F1 + 1},
    {XK_KP_F3, VK_F1 + 2},
    {XK_KP_F4, VK_F4},
    {XK_KP_Home, VK_HOME}, // the keypad without Num Lock: navigation keys
    {XK_KP_Left, VK_LEFT},
    {XK_KP_Up, VK_UP},
    {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},
    {XK_KP_Prior, VK_PRIOR},
    {XK_KP_Next, VK_NEXT},
    {XK_KP_End, VK_END},
    {XK_KP_Begin, VK_CLEAR},
    {XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, VK_DELETE},
    {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},
    {XK_KP_Separator, VK_SEPARATOR},
    {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL},
    {XK_KP_Divide, VK_DIVIDE},
    {XK_KP_Equal, 0x92},     // VK_OEM_NEC_EQUAL
    {XK_Shift_L, VK_LSHIFT},
    {XK_Shift_R, VK_RSHIFT},
    {XK_Control_L, VK_LCONTROL},
    {XK_Control_R, VK_RCONTROL},
    {XK_Caps_Lock, VK_CAPITAL},
    {XK_Shift_Lock, VK_CAPITAL},
    {XK_Meta_L, VK_LMENU},
    {XK_Meta_R, VK_RMENU},
    {XK_Alt_L, VK_LMENU},
    {XK_Alt_R, VK_RMENU},
    {XK_Super_L, VK_LWIN},
    {XK_Super_R, VK_RWIN},
    {XK_Delete, VK_DELETE},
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
        return static_cast<UINT>(VK_NUMPAD0 + (keysym - XK_KP_0));
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return static_cast<UINT>(VK_F1 + (keysym - XK_F1)); // to VK_F24
    const auto found = std::ranges::lower_bound(kKeys, keysym, {}, &KeysymKey::keysym);
    return found != kKeys.end() && found->keysym == keysym ? found->virtualKey : 0;
}

} // namespace velmora::platform::x11

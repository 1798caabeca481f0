// The X11 input side without a display: keysyms as virtual keys, key and
// pointer events as window messages with their flag bits, the other events
// as window changes, and the DPI from the screen's size.
#include "X11InputControl.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

namespace x11 = velmora::platform::x11;
using x11::InputMessage;
using x11::WindowChange;

std::vector<InputMessage> Messages(const x11::Translation& translation)
{
    return {translation.messages.begin(), translation.messages.begin() + translation.count};
}

} // namespace

namespace velmora::platform::x11 {
void PrintTo(const InputMessage& message, std::ostream* out)
{
    *out << std::hex << "{0x" << message.message << ", 0x" << message.wParam << ", 0x" << message.lParam << "}";
}
} // namespace velmora::platform::x11

namespace {

TEST(X11Keys, KeysymsGiveTheirUsLayoutVirtualKeys)
{
    struct Case {
        unsigned long keysym;
        UINT virtualKey;
    };
    const Case cases[] = {
        {XK_a, 'A'},           {XK_z, 'Z'},           {XK_Q, 'Q'},          {XK_0, '0'},
        {XK_9, '9'},           {XK_exclam, '1'},      {XK_F1, 0x70},        {XK_F10, 0x79},
        {XK_F24, 0x87},        {XK_space, 0x20},      {XK_Return, 0x0D},    {XK_Escape, 0x1B},
        {XK_BackSpace, 0x08},  {XK_Tab, 0x09},        {XK_ISO_Left_Tab, 0x09},
        {XK_Home, 0x24},       {XK_End, 0x23},        {XK_Prior, 0x21},     {XK_Next, 0x22},
        {XK_Left, 0x25},       {XK_Up, 0x26},         {XK_Right, 0x27},     {XK_Down, 0x28},
        {XK_Insert, 0x2D},     {XK_Delete, 0x2E},     {XK_Pause, 0x13},     {XK_Print, 0x2C},
        {XK_Menu, 0x5D},       {XK_Num_Lock, 0x90},   {XK_Scroll_Lock, 0x91}, {XK_Caps_Lock, 0x14},
        // The keypad: digits with Num Lock, navigation without.
        {XK_KP_0, 0x60},       {XK_KP_7, 0x67},       {XK_KP_9, 0x69},      {XK_KP_Home, 0x24},
        {XK_KP_Delete, 0x2E},  {XK_KP_Enter, 0x0D},   {XK_KP_Multiply, 0x6A}, {XK_KP_Add, 0x6B},
        {XK_KP_Subtract, 0x6D}, {XK_KP_Decimal, 0x6E}, {XK_KP_Divide, 0x6F},
        // Modifiers by side.
        {XK_Shift_L, 0xA0},    {XK_Shift_R, 0xA1},    {XK_Control_L, 0xA2}, {XK_Control_R, 0xA3},
        {XK_Alt_L, 0xA4},      {XK_Alt_R, 0xA5},      {XK_ISO_Level3_Shift, 0xA5},
        {XK_Super_L, 0x5B},    {XK_Super_R, 0x5C},
        // Punctuation, both levels of each key.
        {XK_semicolon, 0xBA},  {XK_colon, 0xBA},      {XK_equal, 0xBB},     {XK_plus, 0xBB},
        {XK_comma, 0xBC},      {XK_minus, 0xBD},      {XK_underscore, 0xBD}, {XK_period, 0xBE},
        {XK_slash, 0xBF},      {XK_question, 0xBF},   {XK_grave, 0xC0},     {XK_asciitilde, 0xC0},
        {XK_bracketleft, 0xDB}, {XK_backslash, 0xDC}, {XK_bar, 0xDC},       {XK_bracketright, 0xDD},
        {XK_apostrophe, 0xDE}, {XK_quotedbl, 0xDE},   {XK_less, 0xE2},
        // Keysyms without a key here.
        {NoSymbol, 0},         {XK_eacute, 0},        {0x1008FF11, 0} /* XF86AudioLowerVolume */,
        {XK_Mode_switch, 0},   {0xFFFFFFFF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(x11::VirtualKeyFromKeysym(c.keysym), c.virtualKey) << std::hex << "keysym 0x" << c.keysym;
}

TEST(X11Keys, KeyMessagesCarryTheSystemVariantAndTheirFlagBits)
{
    constexpr unsigned kAlt = Mod1Mask;
    struct Case {
        const char* name;
        x11::KeyInput key;
        InputMessage expected;
    };
    const Case cases[] = {
        {"a down", {XK_a, true, false, 0, 38}, {x11::WM_KEYDOWN, 'A', 0x001E0001}},
        {"a repeated", {XK_a, true, true, 0}, {x11::WM_KEYDOWN, 'A', 0x40000001}},
        {"a up", {XK_a, false, true, 0}, {x11::WM_KEYUP, 'A', static_cast<x11::LPARAM>(0xC0000001u)}},
        {"Ctrl+C", {XK_c, true, false, ControlMask}, {x11::WM_KEYDOWN, 'C', 0x00000001}},
        {"left Shift", {XK_Shift_L, true, false, 0, 50}, {x11::WM_KEYDOWN, 0x10, 0x002A0001}},
        {"right Shift", {XK_Shift_R, true, false, 0, 62}, {x11::WM_KEYDOWN, 0x10, 0x00360001}},
        {"right Control", {XK_Control_R, true, false, 0, 105}, {x11::WM_KEYDOWN, 0x11, 0x011D0001}},
        {"Alt down", {XK_Alt_L, true, false, 0}, {x11::WM_SYSKEYDOWN, 0x12, 0x20380001}},
        {"Alt repeated", {XK_Alt_L, true, true, kAlt}, {x11::WM_SYSKEYDOWN, 0x12, 0x60380001}},
        {"Alt up", {XK_Alt_L, false, true, kAlt}, {x11::WM_SYSKEYUP, 0x12, static_cast<x11::LPARAM>(0xC0380001u)}},
        {"Alt+F4", {XK_F4, true, false, kAlt}, {x11::WM_SYSKEYDOWN, 0x73, 0x20000001}},
        {"Alt+F4 up", {XK_F4, false, true, kAlt}, {x11::WM_SYSKEYUP, 0x73, static_cast<x11::LPARAM>(0xE0000001u)}},
        {"F4 up after Alt", {XK_F4, false, true, 0}, {x11::WM_KEYUP, 0x73, static_cast<x11::LPARAM>(0xC0000001u)}},
        {"F10", {XK_F10, true, false, 0}, {x11::WM_SYSKEYDOWN, 0x79, 0x00000001}},
        {"F10 up", {XK_F10, false, true, 0}, {x11::WM_SYSKEYUP, 0x79, static_cast<x11::LPARAM>(0xC0000001u)}},
        {"Ctrl+Alt+S", {XK_s, true, false, ControlMask | kAlt}, {x11::WM_KEYDOWN, 'S', 0x20000001}},
        {"right Alt with Ctrl", {XK_Alt_R, true, false, ControlMask}, {x11::WM_KEYDOWN, 0x12, 0x21380001}},
        {"unknown", {XK_eacute, true, false, 0}, {x11::WM_KEYDOWN, 0, 0x00000001}},
        {"outside the main block", {XK_Up, true, false, 0, 111}, {x11::WM_KEYDOWN, 0x26, 0x00000001}},
        {"unknown with Alt", {XK_eacute, true, false, kAlt}, {x11::WM_SYSKEYDOWN, 0, 0x20000001}},
        {"Shift+1", {XK_1, true, false, ShiftMask}, {x11::WM_KEYDOWN, '1', 0x00000001}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(x11::TranslateKey(c.key), c.expected) << c.name;
}

XEvent ButtonEvent(int type, unsigned button, unsigned state, int x, int y, int xRoot = 0, int yRoot = 0)
{
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.button = button;
    event.xbutton.state = state;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.x_root = xRoot;
    event.xbutton.y_root = yRoot;
    return event;
}

XEvent PointerEvent(int type, unsigned state, int x, int y, int detail = NotifyAncestor)
{
    XEvent event{};
    if (type == MotionNotify) {
        event.xmotion.type = type;
        event.xmotion.state = state;
        event.xmotion.x = x;
        event.xmotion.y = y;
    } else {
        event.xcrossing.type = type;
        event.xcrossing.state = state;
        event.xcrossing.x = x;
        event.xcrossing.y = y;
        event.xcrossing.detail = detail;
    }
    return event;
}

TEST(X11Events, PointerEventsBecomeMouseMessages)
{
    using namespace x11;
    struct Case {
        const char* name;
        XEvent event;
        std::vector<InputMessage> expected;
    };
    const Case cases[] = {
        {"left press", ButtonEvent(ButtonPress, 1, 0, 10, 20), {{WM_LBUTTONDOWN, MK_LBUTTON, 0x0014000A}}},
        {"left release with Shift", ButtonEvent(ButtonRelease, 1, Button1Mask | ShiftMask, 10, 20),
         {{WM_LBUTTONUP, MK_SHIFT, 0x0014000A}}},
        {"middle press", ButtonEvent(ButtonPress, 2, 0, 1, 2), {{WM_MBUTTONDOWN, MK_MBUTTON, 0x00020001}}},
        {"right press with Ctrl and left held", ButtonEvent(ButtonPress, 3, ControlMask | Button1Mask, 0, 0),
         {{WM_RBUTTONDOWN, MK_CONTROL | MK_LBUTTON | MK_RBUTTON, 0}}},
        {"right release, left still held", ButtonEvent(ButtonRelease, 3, Button1Mask | Button3Mask, 0, 0),
         {{WM_RBUTTONUP, MK_LBUTTON, 0}}},
        // Wheels: one step each, at the screen point.
        {"wheel up", ButtonEvent(ButtonPress, 4, 0, 1, 1, 300, 400), {{WM_MOUSEWHEEL, 0x00780000, 0x0190012C}}},
        {"wheel down with Ctrl", ButtonEvent(ButtonPress, 5, ControlMask, 1, 1, 300, 400),
         {{WM_MOUSEWHEEL, 0xFF880000 | MK_CONTROL, 0x0190012C}}},
        {"wheel left", ButtonEvent(ButtonPress, 6, 0, 1, 1, 5, 6), {{WM_MOUSEHWHEEL, 0xFF880000, 0x00060005}}},
        {"wheel right", ButtonEvent(ButtonPress, 7, 0, 1, 1, 5, 6), {{WM_MOUSEHWHEEL, 0x00780000, 0x00060005}}},
        {"wheel release", ButtonEvent(ButtonRelease, 4, Button4Mask, 1, 1), {}},
        {"back button", ButtonEvent(ButtonPress, 8, 0, 1, 1), {}},
        // Moves, also outside the window while a button holds the pointer.
        {"move", PointerEvent(MotionNotify, 0, 7, 8), {{WM_MOUSEMOVE, 0, 0x00080007}}},
        {"drag outside", PointerEvent(MotionNotify, Button1Mask | ShiftMask, -5, 3),
         {{WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, 0x0003FFFB}}},
        {"leave", PointerEvent(LeaveNotify, 0, -1, 7),
         {{WM_MOUSEMOVE, 0, 0x0007FFFF}, {WM_MOUSELEAVE, 0, 0}}},
        {"leave into a child", PointerEvent(LeaveNotify, 0, 3, 7, NotifyInferior), {}},
        {"enter", PointerEvent(EnterNotify, 0, 3, 7), {}},
    };
    for (const Case& c : cases) {
        const Translation translation = TranslateEvent(c.event, {});
        EXPECT_EQ(Messages(translation), c.expected) << c.name;
        EXPECT_EQ(translation.change, WindowChange::Unchanged) << c.name;
    }
}

XEvent FocusEvent(int type, int mode, int detail)
{
    XEvent event{};
    event.xfocus.type = type;
    event.xfocus.mode = mode;
    event.xfocus.detail = detail;
    return event;
}

XEvent CloseRequest(unsigned long messageType, long protocol, int format = 32)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.message_type = messageType;
    event.xclient.format = format;
    event.xclient.data.l[0] = protocol;
    return event;
}

TEST(X11Events, CloseRequestsFocusConfigureAndExposeEvents)
{
    using namespace x11;
    const ProtocolAtoms atoms{301, 302};
    struct Case {
        const char* name;
        XEvent event;
        std::vector<InputMessage> messages;
        WindowChange change;
    };
    XEvent configure{};
    configure.xconfigure.type = ConfigureNotify;
    configure.xconfigure.x = -4;
    configure.xconfigure.y = 9;
    configure.xconfigure.width = 320;
    configure.xconfigure.height = 200;
    XEvent expose{};
    expose.xexpose.type = Expose;
    expose.xexpose.count = 1;
    XEvent lastExpose = expose;
    lastExpose.xexpose.count = 0;
    XEvent key{};
    key.xkey.type = KeyPress;
    const Case cases[] = {
        {"close", CloseRequest(301, 302), {{WM_SYSCOMMAND, SC_CLOSE, 0}}, WindowChange::Unchanged},
        {"other protocol", CloseRequest(301, 303), {}, WindowChange::Unchanged},
        {"other message", CloseRequest(300, 302), {}, WindowChange::Unchanged},
        {"8-bit data", CloseRequest(301, 302, 8), {}, WindowChange::Unchanged},
        {"focus in", FocusEvent(FocusIn, NotifyNormal, NotifyNonlinear), {}, WindowChange::Activate},
        {"focus in from the root", FocusEvent(FocusIn, NotifyNormal, NotifyAncestor), {}, WindowChange::Activate},
        {"focus in while grabbed", FocusEvent(FocusIn, NotifyWhileGrabbed, NotifyNonlinear), {},
         WindowChange::Activate},
        {"focus out", FocusEvent(FocusOut, NotifyNormal, NotifyNonlinear), {}, WindowChange::Deactivate},
        {"keyboard grab", FocusEvent(FocusOut, NotifyGrab, NotifyNonlinear), {}, WindowChange::Unchanged},
        {"pointer focus", FocusEvent(FocusOut, NotifyNormal, NotifyPointer), {}, WindowChange::Unchanged},
        {"focus inside", FocusEvent(FocusIn, NotifyNormal, NotifyInferior), {}, WindowChange::Unchanged},
        {"configure", configure, {}, WindowChange::Geometry},
        {"expose, more to come", expose, {}, WindowChange::Unchanged},
        {"last expose", lastExpose, {}, WindowChange::Exposed},
        {"key", key, {}, WindowChange::Unchanged},
    };
    for (const Case& c : cases) {
        const Translation translation = TranslateEvent(c.event, atoms);
        EXPECT_EQ(Messages(translation), c.messages) << c.name;
        EXPECT_EQ(translation.change, c.change) << c.name;
    }
    const Translation geometry = TranslateEvent(configure, atoms);
    EXPECT_EQ((std::vector<int>{geometry.x, geometry.y, geometry.width, geometry.height}),
              (std::vector<int>{-4, 9, 320, 200}));
    // Without the atoms known no client message is a close request.
    EXPECT_EQ(TranslateEvent(CloseRequest(0, 0), {}).count, 0u);
}

TEST(X11Screen, DpiFromTheScreenSizeRounded)
{
    struct Case {
        int pixels, millimetres, dpi;
    };
    const Case cases[] = {
        {1280, 338, 96},  // 96.19
        {1280, 203, 160}, // 160.16
        {1280, 169, 192}, // 192.38
        {1920, 254, 192}, // exact
        {1000, 254, 100},
        {1001, 254, 100}, // 100.1
        {1920, 0, 96},    // size unknown
        {1920, -1, 96},
    };
    for (const Case& c : cases)
        EXPECT_EQ(x11::DpiFromScreenSize(c.pixels, c.millimetres), c.dpi) << c.pixels << " px, " << c.millimetres;
}

} // namespace

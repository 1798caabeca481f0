// The X11 input side without a display: keysyms as virtual keys, X events
// as the input they mean, and the DPI from the screen's size.
#include "X11InputControl.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <ostream>

namespace {

namespace x11 = velmora::platform::x11;
using x11::InputAction;
using x11::InputKind;

} // namespace

namespace velmora::platform::x11 {
// Google Test finds this printer by argument-dependent lookup, which is why it sits in
// InputAction's namespace; a failed comparison then shows every field of both actions.
void PrintTo(const InputAction& action, std::ostream* out)
{
    *out << "{kind " << static_cast<int>(action.kind) << " at " << action.x << "," << action.y << " size "
         << action.width << "x" << action.height << " button " << action.button << (action.down ? " down" : " up")
         << " delta " << action.delta << (action.horizontal ? " horizontal" : "") << " key " << action.virtualKey
         << "}";
}
} // namespace velmora::platform::x11

namespace {

TEST(X11Keys, KeysymsGiveTheirUsLayoutVirtualKeys)
{
    struct Case {
        unsigned long keysym;
        UINT virtualKey;
    };
    // Each row pairs a keysym with the virtual key the translation must give. Either case of a
    // letter and the shifted symbol on a digit key give the key's unshifted virtual key, so 'a',
    // 'Q' and '!' give 'A', 'Q' and '1'. A zero virtual key marks a keysym that has no key.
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
    // The keysym is streamed in hex so that a failing row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(x11::VirtualKeyFromKeysym(c.keysym), c.virtualKey) << std::hex << "keysym 0x" << c.keysym;
}

// Value-initialising the union with {} zeroes every field not set here. Root coordinates default
// to zero for cases whose result carries no position.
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

// Motion and crossing events keep their fields in different union members, so the type picks which
// one is filled. The root position is always the window one plus 100 and 200, which shows which
// pair the translation used. detail applies only to crossing events.
XEvent PointerEvent(int type, unsigned state, int x, int y, int detail = NotifyAncestor)
{
    XEvent event{};
    if (type == MotionNotify) {
        event.xmotion.type = type;
        event.xmotion.state = state;
        event.xmotion.x = x;
        event.xmotion.y = y;
        event.xmotion.x_root = 100 + x;
        event.xmotion.y_root = 200 + y;
    } else {
        event.xcrossing.type = type;
        event.xcrossing.state = state;
        event.xcrossing.x = x;
        event.xcrossing.y = y;
        event.xcrossing.x_root = 100 + x;
        event.xcrossing.y_root = 200 + y;
        event.xcrossing.detail = detail;
    }
    return event;
}

// Fields not set here keep InputAction's defaults, so the comparison also checks that the
// translation leaves them alone for mouse input.
InputAction Mouse(InputKind kind, int x, int y, int button = 0, bool down = false)
{
    InputAction action;
    action.kind = kind;
    action.x = x;
    action.y = y;
    action.button = button;
    action.down = down;
    return action;
}

InputAction Wheel(int delta, bool horizontal, int x, int y)
{
    InputAction action = Mouse(InputKind::Wheel, x, y);
    action.delta = delta;
    action.horizontal = horizontal;
    return action;
}

// The expected key action carries no position, although KeyEvent sets a nonzero x_root that the
// translation must ignore.
InputAction Key(UINT virtualKey, bool down)
{
    InputAction action;
    action.kind = InputKind::Key;
    action.virtualKey = virtualKey;
    action.down = down;
    return action;
}

XEvent KeyEvent(int type)
{
    XEvent event{};
    event.xkey.type = type;
    event.xkey.x_root = 9; // keys have no position
    return event;
}

TEST(X11Events, PointerAndKeyEventsAreInputAtScreenPoints)
{
    struct Case {
        const char* name;
        XEvent event;
        unsigned long keysym;
        InputAction expected;
    };
    // Buttons 4 and 5 are vertical steps of +120 and -120, and buttons 6 and 7 are horizontal
    // steps of -120 and +120. Releasing a wheel button, pressing button 8, any enter and a leave
    // into a child give no input. A leave at window -1,7 reports screen 99,207 from PointerEvent's
    // offsets.
    const Case cases[] = {
        // Window coordinates are not used: the root ones are the screen's.
        {"left press", ButtonEvent(ButtonPress, 1, 0, 10, 20, 110, 220), 0,
         Mouse(InputKind::MouseButton, 110, 220, 1, true)},
        {"left release", ButtonEvent(ButtonRelease, 1, Button1Mask, 10, 20, 110, 220), 0,
         Mouse(InputKind::MouseButton, 110, 220, 1, false)},
        {"middle press", ButtonEvent(ButtonPress, 2, 0, 1, 2, 3, 4), 0, Mouse(InputKind::MouseButton, 3, 4, 2, true)},
        {"right press", ButtonEvent(ButtonPress, 3, 0, 1, 2, 3, 4), 0, Mouse(InputKind::MouseButton, 3, 4, 3, true)},
        {"wheel up", ButtonEvent(ButtonPress, 4, 0, 1, 1, 300, 400), 0, Wheel(120, false, 300, 400)},
        {"wheel down", ButtonEvent(ButtonPress, 5, ControlMask, 1, 1, 300, 400), 0, Wheel(-120, false, 300, 400)},
        {"wheel left", ButtonEvent(ButtonPress, 6, 0, 1, 1, 5, 6), 0, Wheel(-120, true, 5, 6)},
        {"wheel right", ButtonEvent(ButtonPress, 7, 0, 1, 1, 5, 6), 0, Wheel(120, true, 5, 6)},
        {"wheel release", ButtonEvent(ButtonRelease, 4, Button4Mask, 1, 1), 0, {}},
        {"back button", ButtonEvent(ButtonPress, 8, 0, 1, 1), 0, {}},
        {"move", PointerEvent(MotionNotify, 0, 7, 8), 0, Mouse(InputKind::MouseMove, 107, 208)},
        {"leave", PointerEvent(LeaveNotify, 0, -1, 7), 0, Mouse(InputKind::Leave, 99, 207)},
        {"leave into a child", PointerEvent(LeaveNotify, 0, 3, 7, NotifyInferior), 0, {}},
        {"enter", PointerEvent(EnterNotify, 0, 3, 7), 0, {}},
        {"key down", KeyEvent(KeyPress), XK_a, Key('A', true)},
        {"key up", KeyEvent(KeyRelease), XK_Alt_R, Key(0xA5, false)},
        {"unknown key", KeyEvent(KeyPress), XK_eacute, Key(0, true)},
    };
    // The keysym is handed over beside the event, so the key cases need no display. These events
    // do not use the empty atoms.
    for (const Case& c : cases)
        EXPECT_EQ(x11::TranslateEvent(c.event, {}, c.keysym), c.expected) << c.name;
}

// Only type, mode and detail are set: the cases show that mode and detail decide whether a focus
// change counts.
XEvent FocusEvent(int type, int mode, int detail)
{
    XEvent event{};
    event.xfocus.type = type;
    event.xfocus.mode = mode;
    event.xfocus.detail = detail;
    return event;
}

// A close request needs the first atom as message type, the second atom in the first long of data,
// and format 32; the cases change each of these in turn and expect no input.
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
    // The first atom is matched against the message type and the second against the protocol in
    // the data.
    const x11::ProtocolAtoms atoms{301, 302};
    XEvent configure{};
    configure.xconfigure.type = ConfigureNotify;
    configure.xconfigure.x = -4;
    configure.xconfigure.y = 9;
    configure.xconfigure.width = 320;
    configure.xconfigure.height = 200;
    // The expected geometry copies the configure event's position and size unchanged, negative x
    // included.
    InputAction geometry;
    geometry.kind = InputKind::Geometry;
    geometry.x = -4;
    geometry.y = 9;
    geometry.width = 320;
    geometry.height = 200;
    XEvent expose{};
    expose.xexpose.type = Expose;
    expose.xexpose.count = 1;
    // With count 1 the event gives nothing and with count 0 it gives Exposed, so only the last
    // expose of a series is reported.
    XEvent lastExpose = expose;
    lastExpose.xexpose.count = 0;
    struct Case {
        const char* name;
        XEvent event;
        InputAction expected;
    };
    const auto kind = [](InputKind k) {
        InputAction action;
        action.kind = k;
        return action;
    };
    // Focus in counts whatever its mode and whether it arrives from an ancestor or a nonlinear
    // path. A focus out caused by a keyboard grab, a pointer-detail change and focus moving inside
    // the window give no input.
    const Case cases[] = {
        {"close", CloseRequest(301, 302), kind(InputKind::Close)},
        {"other protocol", CloseRequest(301, 303), {}},
        {"other message", CloseRequest(300, 302), {}},
        {"8-bit data", CloseRequest(301, 302, 8), {}},
        {"focus in", FocusEvent(FocusIn, NotifyNormal, NotifyNonlinear), kind(InputKind::Activate)},
        {"focus in from the root", FocusEvent(FocusIn, NotifyNormal, NotifyAncestor), kind(InputKind::Activate)},
        {"focus in while grabbed", FocusEvent(FocusIn, NotifyWhileGrabbed, NotifyNonlinear),
         kind(InputKind::Activate)},
        {"focus out", FocusEvent(FocusOut, NotifyNormal, NotifyNonlinear), kind(InputKind::Deactivate)},
        {"keyboard grab", FocusEvent(FocusOut, NotifyGrab, NotifyNonlinear), {}},
        {"pointer focus", FocusEvent(FocusOut, NotifyNormal, NotifyPointer), {}},
        {"focus inside", FocusEvent(FocusIn, NotifyNormal, NotifyInferior), {}},
        {"configure", configure, geometry},
        {"expose, more to come", expose, {}},
        {"last expose", lastExpose, kind(InputKind::Exposed)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(x11::TranslateEvent(c.event, atoms), c.expected) << c.name;
    // Without the atoms known no client message is a close request.
    EXPECT_EQ(x11::TranslateEvent(CloseRequest(0, 0), {}).kind, InputKind::Nothing);
}

TEST(X11Screen, DpiFromTheScreenSizeRounded)
{
    struct Case {
        int pixels, millimetres, dpi;
    };
    // The expected DPI is pixels times 25.4 over millimetres, rounded. For example, 1280 px over
    // 338 mm is 96.19, giving 96, and 1920 over 254 is exactly 192. A zero or negative size falls
    // back to 96.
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
    // A failure prints the pixels and millimetres of its row.
    for (const Case& c : cases)
        EXPECT_EQ(x11::DpiFromScreenSize(c.pixels, c.millimetres), c.dpi) << c.pixels << " px, " << c.millimetres;
}

} // namespace

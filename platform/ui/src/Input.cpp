// Input: the key state, the pointer, cursors, turning key presses into
// characters, and input given headless (or by the X11 side) routed to the
// window under the pointer, the capture or the focus as Windows routes it.
#include "UiControl.h"
#include "WindowLayer.h"
#include "WindowState.h"
#include "ui/Icons.h"
#include "platform/Thread.h"
#include "win32/Errors.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>

namespace velmora::platform {

namespace {

// Each KeyTable byte keeps two bits: kDown is set while the key is held, and kToggled flips on
// each fresh press. Caps Lock and Num Lock read kToggled as their lock state.
constexpr BYTE kDown = 0x80;
constexpr BYTE kToggled = 0x01;
// A second press counts as a double click only if it comes within this span of the first press.
// The span is measured on the platform clock read by Now().
constexpr auto kDoubleClickTime = std::chrono::milliseconds(500);

// Set-1 scan codes of a US keyboard, and whether the key is an extended one
// (bit 24 of a key message's lParam).
struct ScanCode {
    BYTE code = 0;
    bool extended = false;
};

// Ranges are checked before the switch. Letters index the table by their offset from 'A', digits 1
// to 9 count up from one code, and F1 to F10 count up from another. For example, '3' gives 0x02 +
// 2 = 0x04 and F3 gives 0x3B + 2 = 0x3D. A key not listed gives {0, false}, so InjectKey sends it
// with scan code 0.
ScanCode ScanCodeOf(BYTE key)
{
    static constexpr char kLetters[] = "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32\x31\x18\x19\x10\x13"
                                       "\x1F\x14\x16\x2F\x11\x2D\x15\x2C"; // A..Z
    if (key >= 'A' && key <= 'Z')
        return {static_cast<BYTE>(kLetters[key - 'A'])};
    if (key >= '1' && key <= '9')
        return {static_cast<BYTE>(0x02 + key - '1')};
    // This range covers F1 to F10 only. F11 is the case written as VK_F1 + 10 below, and F12 has
    // its own case.
    if (key >= VK_F1 && key <= VK_F1 + 9)
        return {static_cast<BYTE>(0x3B + key - VK_F1)};
    // Indexed by key - VK_NUMPAD0, so kNumpad[0] belongs to VK_NUMPAD0.
    static constexpr std::array<BYTE, 10> kNumpad{0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        return {kNumpad[key - VK_NUMPAD0]};
    switch (key) {
    case '0': return {0x0B};
    case VK_ESCAPE: return {0x01};
    case VK_OEM_MINUS: return {0x0C};
    case VK_OEM_PLUS: return {0x0D};
    case VK_BACK: return {0x0E};
    case VK_TAB: return {0x0F};
    case VK_OEM_4: return {0x1A};
    case VK_OEM_6: return {0x1B};
    case VK_RETURN: return {0x1C};
    // The shared Control key takes the left key's code without the extended bit. Only VK_RCONTROL
    // sets that bit, and SideOf reads it back to tell the sides apart.
    case VK_CONTROL:
    case VK_LCONTROL: return {0x1D};
    case VK_RCONTROL: return {0x1D, true};
    case VK_OEM_1: return {0x27};
    case VK_OEM_7: return {0x28};
    case VK_OEM_3: return {0x29};
    // The two Shift keys differ by scan code, not by the extended bit. VK_RSHIFT gets the code
    // that SideOf compares against.
    case VK_SHIFT:
    case VK_LSHIFT: return {0x2A};
    case VK_OEM_5: return {0x2B};
    case VK_OEM_COMMA: return {0x33};
    case VK_OEM_PERIOD: return {0x34};
    case VK_OEM_2: return {0x35};
    case VK_RSHIFT: return {0x36};
    case VK_MULTIPLY: return {0x37};
    case VK_MENU:
    case VK_LMENU: return {0x38};
    case VK_RMENU: return {0x38, true};
    case VK_SPACE: return {0x39};
    case VK_CAPITAL: return {0x3A};
    case VK_NUMLOCK: return {0x45, true};
    case VK_SCROLL: return {0x46};
    case VK_SUBTRACT: return {0x4A};
    case VK_ADD: return {0x4E};
    case VK_DECIMAL: return {0x53};
    // Divide shares its code with VK_OEM_2 and differs only in the extended bit.
    case VK_DIVIDE: return {0x35, true};
    case VK_F1 + 10: return {0x57};
    case VK_F12: return {0x58};
    case VK_HOME: return {0x47, true};
    case VK_UP: return {0x48, true};
    case VK_PRIOR: return {0x49, true};
    case VK_LEFT: return {0x4B, true};
    case VK_RIGHT: return {0x4D, true};
    case VK_END: return {0x4F, true};
    case VK_DOWN: return {0x50, true};
    case VK_NEXT: return {0x51, true};
    case VK_INSERT: return {0x52, true};
    case VK_DELETE: return {0x53, true};
    case VK_LWIN: return {0x5B, true};
    case VK_RWIN: return {0x5C, true};
    case VK_APPS: return {0x5D, true};
    default: return {};
    }
}

// The shared key (VK_SHIFT, VK_CONTROL, VK_MENU) of a left or right one.
BYTE GenericOf(BYTE key)
{
    switch (key) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return key;
    }
}

// The left or right key a key message means, from its scan code and
// extended bit; 0 for keys without sides.
BYTE SideOf(BYTE key, LPARAM lParam)
{
    // Bits 16 to 23 of lParam hold the scan code and bit 24 the extended flag, which are the
    // fields ScanCodeOf fills for injected keys.
    const BYTE scan = static_cast<BYTE>((lParam >> 16) & 0xFF);
    const bool extended = ((lParam >> 24) & 1) != 0;
    switch (key) {
    case VK_SHIFT: return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    // A key message that already names a side stands for itself.
    case VK_RMENU: return key;
    default: return 0;
    }
}

// The toggle flips only when the key goes from up to down, so auto-repeat presses leave it alone.
// From 0, a press gives 0x81, a repeated press stays 0x81, a release gives 0x01, and the next
// press gives 0x80.
void SetKey(KeyTable& keys, BYTE key, bool down)
{
    if (down) {
        if ((keys[key] & kDown) == 0)
            keys[key] ^= kToggled;
        keys[key] |= kDown;
    } else {
        keys[key] &= static_cast<BYTE>(~kDown);
    }
}

// Sets the sided key first. The shared key then stays down while either side is held. For example,
// with both Shift keys down, releasing the right one leaves VK_SHIFT down, because VK_LSHIFT still
// has kDown.
void ApplyKey(KeyTable& keys, BYTE key, LPARAM lParam, bool down)
{
    const BYTE side = SideOf(key, lParam);
    if (side == 0) {
        SetKey(keys, key, down);
        return;
    }
    SetKey(keys, side, down);
    const BYTE generic = GenericOf(side);
    const BYTE other = static_cast<BYTE>(side ^ 1); // left and right keys differ in bit 0
    // The shared key goes through SetKey too, so its toggle flips only when neither side was down
    // before.
    SetKey(keys, generic, down || (keys[other] & kDown) != 0);
}

bool IsDown(const KeyTable& keys, BYTE key)
{
    return (keys[key] & kDown) != 0;
}

// Builds the MK_ flags that client mouse messages carry in wParam from the held buttons and
// modifiers in `keys`.
WPARAM MouseKeyFlags(const KeyTable& keys)
{
    WPARAM flags = 0;
    if (IsDown(keys, VK_LBUTTON))
        flags |= MK_LBUTTON;
    if (IsDown(keys, VK_RBUTTON))
        flags |= MK_RBUTTON;
    if (IsDown(keys, VK_MBUTTON))
        flags |= MK_MBUTTON;
    if (IsDown(keys, VK_SHIFT))
        flags |= MK_SHIFT;
    if (IsDown(keys, VK_CONTROL))
        flags |= MK_CONTROL;
    return flags;
}

// These range checks rely on the client and non-client mouse messages having contiguous numbers.
bool IsClientMouseMessage(UINT message)
{
    return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK;
}

bool IsNonClientMouseMessage(UINT message)
{
    return message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK;
}

// Only button-down messages count as presses; double-click messages do not. PostInputMessage uses
// this to decide which messages take part in double-click pairing.
bool IsPress(UINT message)
{
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_NCLBUTTONDOWN || message == WM_NCRBUTTONDOWN || message == WM_NCMBUTTONDOWN;
}

// The capture that mouse input goes to: the foreground thread's, else any.
HWND CaptureLocked()
{
    // If the foreground window has no queue, or its queue holds no capture, the first queue in
    // state.queues' iteration order that holds a capture wins.
    WindowState& state = State();
    if (const Window* foreground = state.Find(state.foreground))
        if (const Queue* queue = state.ExistingQueue(foreground->thread); queue != nullptr && queue->capture != nullptr)
            return queue->capture;
    for (const auto& [thread, queue] : state.queues)
        if (queue.capture != nullptr)
            return queue.capture;
    return nullptr;
}

// Where keys go: the foreground thread's focus window, else (as system
// keys) its active window.
struct KeyTarget {
    HWND window = nullptr;
    bool noFocus = false;
};

// With no foreground window the target is empty and callers drop the input. Without a focus
// window, noFocus makes InjectKey send system key messages to the active window, or to the
// foreground window when there is none.
KeyTarget KeyTargetLocked()
{
    WindowState& state = State();
    const Window* foreground = state.Find(state.foreground);
    if (foreground == nullptr)
        return {};
    const Queue* queue = state.ExistingQueue(foreground->thread);
    if (queue != nullptr && queue->focus != nullptr)
        return {queue->focus, false};
    return {queue != nullptr && queue->active != nullptr ? queue->active : state.foreground, true};
}

// When client is false, the message is non-client: hit goes in wParam and the point stays in
// screen coordinates. clientPoint is relative to the client origin and may be negative while a
// capture holds.
struct MouseRoute {
    HWND window = nullptr;
    bool client = true;
    WPARAM hit = HTCLIENT;
    POINT clientPoint{};
};

// A capture takes every point, skipping both the hit test and the disabled check. Otherwise the
// window under the point is used, and a disabled window anywhere up its chain of child parents
// drops the input. Outside the client area, and without capture, the route becomes non-client.
std::optional<MouseRoute> RouteMouseLocked(POINT screen)
{
    WindowState& state = State();
    MouseRoute route;
    if (HWND capture = CaptureLocked()) {
        route.window = capture;
    } else {
        route.window = WindowFromPointLocked(screen);
        if (route.window == nullptr)
            return std::nullopt;
        // A disabled window takes no mouse input.
        for (HWND at = route.window; at != nullptr;) {
            const Window* entry = state.Find(at);
            // A window disabled anywhere in the chain drops the input, so a click on a control
            // inside a disabled dialog reaches nothing.
            if ((entry->style & WS_DISABLED) != 0)
                return std::nullopt;
            at = IsChild(*entry) ? entry->parent : nullptr;
        }
    }
    const Window& entry = *state.Find(route.window);
    const POINT origin = ClientOriginLocked(route.window);
    const SIZE client = ClientSizeLocked(entry);
    route.clientPoint = {screen.x - origin.x, screen.y - origin.y};
    const bool inside = route.clientPoint.x >= 0 && route.clientPoint.y >= 0 && route.clientPoint.x < client.cx &&
                        route.clientPoint.y < client.cy;
    // Under capture the message stays a client message even outside the client area, carrying
    // negative or oversized coordinates.
    if (!inside && CaptureLocked() == nullptr) {
        route.client = false;
        const RECT frame = FrameOf(entry.style, entry.exStyle, state.metrics);
        // The caption height is frame.top minus frame.bottom. If FrameOf gave a top of 23 and a
        // bottom of 4, points from 19 pixels above the client origin up to 1 pixel above it would
        // get HTCAPTION.
        const LONG caption = frame.top - frame.bottom;
        route.hit = screen.y < origin.y && screen.y >= origin.y - caption ? HTCAPTION : HTBORDER;
    }
    return route;
}

} // namespace

// Applies a message to a key table the way Windows would. Key messages go through ApplyKey so both
// the sided and shared keys follow, and double clicks count as button-down. PostInputMessage
// applies it to the async table when input is queued, and NextMessage applies it to the thread's
// own table when the message is taken.
void ApplyInput(KeyTable& keys, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        ApplyKey(keys, static_cast<BYTE>(wParam), lParam, true);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        ApplyKey(keys, static_cast<BYTE>(wParam), lParam, false);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        SetKey(keys, VK_LBUTTON, true);
        break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        SetKey(keys, VK_LBUTTON, false);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
        SetKey(keys, VK_RBUTTON, true);
        break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
        SetKey(keys, VK_RBUTTON, false);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
        SetKey(keys, VK_MBUTTON, true);
        break;
    case WM_MBUTTONUP:
    case WM_NCMBUTTONUP:
        SetKey(keys, VK_MBUTTON, false);
        break;
    default:
        break;
    }
}

// Returns false for an unknown window. Otherwise, under one lock, it moves the cursor to the
// message's point, may turn a press into a double click, updates the async keys and queues the
// message as input.
bool PostInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowState& state = State();
    StateGuard guard(state.lock);
    const Window* entry = state.Find(window);
    if (entry == nullptr)
        return false;
    if (IsClientMouseMessage(message)) {
        // Client mouse messages carry client coordinates, so the client origin is added to get the
        // screen cursor. Non-client and wheel messages already carry screen coordinates.
        const POINT origin = ClientOriginLocked(window);
        state.cursor = {origin.x + GET_X_LPARAM(lParam), origin.y + GET_Y_LPARAM(lParam)};
    } else if (IsNonClientMouseMessage(message) || message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
        state.cursor = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    }
    if (IsPress(message)) {
        // With no time mode chosen, the clock is not read: `timed` stays false and no press ever
        // becomes a double click, though the press is still recorded.
        const bool timed = CurrentTimeMode() != TimeMode::Unchosen;
        const Instant now = timed ? Now() : Instant{};
        LastPress& last = state.lastPress;
        // The double-click metric is the full width of the tolerance box, and half of it is
        // allowed on each side. An unset metric counts as 4, giving 2 pixels each way. A metric of
        // 1 gives max(1, 1) / 2 = 0, so the second press must land on the same pixel.
        const int halfWidth = std::max(1, state.metrics[SM_CXDOUBLECLK] > 0 ? state.metrics[SM_CXDOUBLECLK] : 4) / 2;
        const int halfHeight = std::max(1, state.metrics[SM_CYDOUBLECLK] > 0 ? state.metrics[SM_CYDOUBLECLK] : 4) / 2;
        const bool second = timed && last.valid && last.window == window && last.message == message &&
                            now - last.time <= kDoubleClickTime && std::abs(state.cursor.x - last.point.x) <= halfWidth &&
                            std::abs(state.cursor.y - last.point.y) <= halfHeight;
        // Non-client presses can always pair into double clicks; client presses only when the
        // window's class has CS_DBLCLKS.
        const bool wantsDoubleClicks =
            IsNonClientMouseMessage(message) || (entry->windowClass->style & CS_DBLCLKS) != 0;
        if (second && wantsDoubleClicks) {
            message += 2; // WM_xBUTTONDOWN -> WM_xBUTTONDBLCLK
            // Clearing the record makes a third quick press start a new pair instead of making
            // another double click.
            last.valid = false;
        } else {
            // Each press that is not converted becomes the new first press. This includes a quick
            // second press to a class without CS_DBLCLKS.
            last = LastPress{window, message, now, state.cursor, true};
        }
    }
    // The async table changes now, so GetAsyncKeyState sees the input at once. The thread's own
    // table changes only when it takes the message.
    ApplyInput(state.asyncKeys, message, wParam, lParam);
    QueueInputLocked(window, message, wParam, lParam);
    return true;
}

// The cursor moves even when no window lies under the point. The message is posted after the
// guarded block because PostInputMessage takes the lock itself.
void InjectMouseMove(POINT screen)
{
    std::optional<MouseRoute> route;
    WPARAM flags = 0;
    {
        StateGuard guard(State().lock);
        State().cursor = screen;
        route = RouteMouseLocked(screen);
        flags = MouseKeyFlags(State().asyncKeys);
    }
    if (!route)
        return;
    if (route->client)
        PostInputMessage(route->window, WM_MOUSEMOVE, flags, MAKELPARAM(route->clientPoint.x, route->clientPoint.y));
    else
        PostInputMessage(route->window, WM_NCMOUSEMOVE, route->hit, MAKELPARAM(screen.x, screen.y));
}

// If the point differs from the cursor, a move is injected first, so the window sees the pointer
// arrive before the press.
void InjectMouseButton(MouseButton button, bool down, POINT screen)
{
    bool moved = false;
    {
        StateGuard guard(State().lock);
        moved = State().cursor.x != screen.x || State().cursor.y != screen.y;
    }
    if (moved)
        InjectMouseMove(screen);
    const BYTE key = button == MouseButton::Left ? VK_LBUTTON : button == MouseButton::Right ? VK_RBUTTON : VK_MBUTTON;
    const UINT clientPress = button == MouseButton::Left    ? WM_LBUTTONDOWN
                             : button == MouseButton::Right ? WM_RBUTTONDOWN
                                                            : WM_MBUTTONDOWN;
    // The non-client button messages are in the same order as the client ones. For example, Right
    // gives WM_RBUTTONDOWN - WM_LBUTTONDOWN = 3 and so WM_NCRBUTTONDOWN.
    const UINT nonClientPress = clientPress - WM_LBUTTONDOWN + WM_NCLBUTTONDOWN;
    std::optional<MouseRoute> route;
    WPARAM flags = 0;
    HWND activate = nullptr;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        route = RouteMouseLocked(screen);
        if (!route) {
            // A press or release that reaches no window still changes the async button state, but
            // nothing is posted.
            SetKey(state.asyncKeys, key, down);
            return;
        }
        // The flags come from a copy that already shows this event, so a down carries its button's
        // MK_ flag and an up does not. The real table changes later, in PostInputMessage.
        KeyTable after = state.asyncKeys;
        SetKey(after, key, down);
        flags = MouseKeyFlags(after);
        const HWND root = RootLocked(route->window);
        // Only a press activates, only without capture, and only when the hit window's root is not
        // already the foreground window.
        if (down && CaptureLocked() == nullptr && root != state.foreground)
            activate = root;
    }
    // A press activates the window it lands in before the window sees it.
    if (activate != nullptr)
        ActivateWindow(activate);
    // Each button-up message follows its button-down message: WM_xBUTTONUP is WM_xBUTTONDOWN + 1.
    const UINT offset = down ? 0 : 1;
    if (route->client)
        PostInputMessage(route->window, clientPress + offset, flags,
                         MAKELPARAM(route->clientPoint.x, route->clientPoint.y));
    else
        PostInputMessage(route->window, nonClientPress + offset, route->hit, MAKELPARAM(screen.x, screen.y));
}

// The wheel goes to the key target (the focus), not to the window under the pointer. The low word
// of wParam holds the MK_ flags, the high word the delta, and lParam the screen cursor.
void InjectWheel(int delta, bool horizontal)
{
    KeyTarget target;
    WPARAM flags = 0;
    POINT cursor{};
    {
        StateGuard guard(State().lock);
        target = KeyTargetLocked();
        flags = MouseKeyFlags(State().asyncKeys);
        cursor = State().cursor;
    }
    if (target.window == nullptr)
        return;
    PostInputMessage(target.window, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL,
                     MAKEWPARAM(static_cast<int>(flags), delta), MAKELPARAM(cursor.x, cursor.y));
}

void InjectKey(BYTE key, bool down)
{
    const BYTE generic = GenericOf(key);
    const ScanCode scan = ScanCodeOf(key);
    // Builds lParam with a repeat count of 1 in the low word, the scan code in bits 16 to 23 and
    // the extended flag in bit 24. Sided keys keep their own scan code and extended bit while
    // wParam becomes the shared key.
    LPARAM lParam = 1 | (static_cast<LPARAM>(scan.code) << 16) | (scan.extended ? LPARAM{1} << 24 : 0);
    KeyTarget target;
    UINT message = 0;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        const BYTE side = SideOf(generic, lParam);
        // For a shared or sided modifier, the sided key from SideOf says whether this was a
        // repeat. For example, VK_SHIFT with scan code 0x2A checks VK_LSHIFT.
        const bool wasDown = IsDown(state.asyncKeys, side != 0 ? side : key);
        KeyTable after = state.asyncKeys;
        ApplyKey(after, generic, lParam, down);
        const bool alt = IsDown(after, VK_MENU);
        const bool ctrl = IsDown(after, VK_CONTROL);
        target = KeyTargetLocked();
        if (target.window == nullptr) {
            // With no target window the key state still changes, so later keys see the modifiers.
            state.asyncKeys = after;
            return;
        }
        const bool altItself = generic == VK_MENU;
        // The message is a system key when there is no focus, for F10, or when Alt is held or is
        // the key itself and Control is not held. So Ctrl+Alt+X gives WM_KEYDOWN, while releasing
        // Alt gives WM_SYSKEYUP.
        const bool system = target.noFocus || generic == VK_F10 || ((alt || altItself) && !ctrl);
        // Bit 29 (the context code) follows Alt after this event, so an Alt release carries it
        // clear.
        if (alt)
            lParam |= LPARAM{1} << 29;
        // Bit 30, the previous state, is set for auto-repeat presses and for every release.
        if (!down || wasDown)
            lParam |= LPARAM{1} << 30;
        // Bit 31, the transition state, is set only on a release.
        if (!down)
            lParam |= static_cast<LPARAM>(static_cast<DWORD>(1u << 31));
        message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    }
    PostInputMessage(target.window, message, generic, lParam);
}

// Sends a press and then a release of the same key.
void InjectKeyStroke(BYTE key)
{
    InjectKey(key, true);
    InjectKey(key, false);
}

// WM_SIZING lets the procedure adjust `proposed` in place before it is applied. For a child
// window, the rectangle is moved into the parent's client coordinates. For example, with the
// parent origin at (100, 50), a left edge of 130 becomes 30.
void DragWindowEdge(HWND window, WPARAM edge, RECT proposed)
{
    SendMessageW(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&proposed));
    RECT screen = proposed;
    {
        StateGuard guard(State().lock);
        const Window* entry = State().Find(window);
        if (entry == nullptr)
            return;
        if (IsChild(*entry)) {
            const POINT origin = ClientOriginLocked(entry->parent);
            screen = {proposed.left - origin.x, proposed.top - origin.y, proposed.right - origin.x,
                      proposed.bottom - origin.y};
        }
    }
    MoveAndSize(window, POINT{screen.left, screen.top}, SIZE{screen.right - screen.left, screen.bottom - screen.top},
                false);
}

} // namespace velmora::platform

using namespace velmora::platform;

namespace {

// The predefined cursors, by resource number; a cursor's handle is odd and
// below 2^32, so it is never a window handle and survives SetClassLongW.
constexpr std::array<WORD, 16> kCursorIds{32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642,
                                          32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651};

// Maps an index in kCursorIds to its handle: index 0 gives 0x10001 and index 15 gives 0x1001F.
HCURSOR CursorHandle(std::size_t index)
{
    return reinterpret_cast<HCURSOR>(static_cast<ULONG_PTR>(0x10001u + 2u * index));
}

// The character a key gives on a US layout with the modifiers of `keys`, or
// 0 for none.
char16_t CharacterOf(BYTE key, const KeyTable& keys)
{
    const bool shift = IsDown(keys, VK_SHIFT);
    const bool ctrl = IsDown(keys, VK_CONTROL);
    const bool alt = IsDown(keys, VK_MENU);
    if (ctrl && alt)
        return 0;
    if (key >= 'A' && key <= 'Z') {
        if (ctrl)
            return static_cast<char16_t>(key - 'A' + 1);
        // Shift reverses Caps Lock: with Caps Lock toggled on, Shift+A gives 'a'.
        const bool upper = shift != ((keys[VK_CAPITAL] & kToggled) != 0);
        return static_cast<char16_t>(upper ? key : key + ('a' - 'A'));
    }
    if (ctrl) {
        switch (key) {
        case VK_OEM_4: return 0x1B;
        case VK_OEM_5: return 0x1C;
        case VK_OEM_6: return 0x1D;
        case VK_BACK: return 0x7F;
        case VK_RETURN: return u'\n';
        case VK_CANCEL: return 0x03;
        case VK_SPACE: return u' ';
        case VK_ESCAPE: return 0x1B;
        default: return 0;
        }
    }
    if (key >= '0' && key <= '9')
        return shift ? u")!@#$%^&*("[key - '0'] : static_cast<char16_t>(key);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        return (keys[VK_NUMLOCK] & kToggled) != 0 ? static_cast<char16_t>(u'0' + key - VK_NUMPAD0) : 0;
    struct Pair {
        BYTE key;
        char16_t plain;
        char16_t shifted;
    };
    static constexpr Pair kKeys[] = {
        {VK_SPACE, u' ', u' '},       {VK_RETURN, u'\r', u'\r'},    {VK_BACK, 0x08, 0x08},
        {VK_TAB, u'\t', u'\t'},       {VK_ESCAPE, 0x1B, 0x1B},      {VK_OEM_1, u';', u':'},
        {VK_OEM_PLUS, u'=', u'+'},    {VK_OEM_COMMA, u',', u'<'},   {VK_OEM_MINUS, u'-', u'_'},
        {VK_OEM_PERIOD, u'.', u'>'},  {VK_OEM_2, u'/', u'?'},       {VK_OEM_3, u'`', u'~'},
        {VK_OEM_4, u'[', u'{'},       {VK_OEM_5, u'\\', u'|'},      {VK_OEM_6, u']', u'}'},
        {VK_OEM_7, u'\'', u'"'},      {VK_MULTIPLY, u'*', u'*'},    {VK_ADD, u'+', u'+'},
        {VK_SUBTRACT, u'-', u'-'},    {VK_DIVIDE, u'/', u'/'},
    };
    for (const Pair& pair : kKeys)
        if (pair.key == key)
            return shift ? pair.shifted : pair.plain;
    if (key == VK_DECIMAL && (keys[VK_NUMLOCK] & kToggled) != 0)
        return u'.';
    return 0;
}

} // namespace

extern "C" {

// Reads the calling thread's table, which reflects only the input it has taken, or the async table
// if the thread has no queue. A held key gives 0xFF80, which is negative as a SHORT, and kToggled
// adds the low bit, so a held, toggled key gives 0xFF81.
SHORT WINAPI GetKeyState(int virtualKey)
{
    StateGuard guard(State().lock);
    const Queue* queue = State().ExistingQueue(CurrentThreadId());
    const BYTE state = (queue != nullptr ? queue->keys : State().asyncKeys)[static_cast<BYTE>(virtualKey)];
    return static_cast<SHORT>(((state & kDown) != 0 ? 0xFF80 : 0) | (state & kToggled));
}

SHORT WINAPI GetAsyncKeyState(int virtualKey)
{
    StateGuard guard(State().lock);
    // Only the held bit is reported, as 0x8000; the low bit is never set.
    return IsDown(State().asyncKeys, static_cast<BYTE>(virtualKey)) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL WINAPI TranslateMessage(const MSG* message)
{
    if (message == nullptr)
        return FALSE;
    switch (message->message) {
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        break;
    default:
        return FALSE;
    }
    char16_t character = 0;
    {
        StateGuard guard(State().lock);
        const Queue* queue = State().ExistingQueue(CurrentThreadId());
        character = CharacterOf(static_cast<BYTE>(message->wParam), queue != nullptr ? queue->keys : State().asyncKeys);
    }
    if (character != 0)
        PostMessageW(message->hwnd, message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, character,
                     message->lParam);
    return TRUE;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    // A module's own cursors are groups among its resources; without a module
    // only the system's cursors are there.
    if (instance != nullptr)
        return velmora::platform::LoadCursorResource(instance, name);
    // Only integer ids found in kCursorIds succeed. String names and unknown ids fail with
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    if (IS_INTRESOURCE(name)) {
        const auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
        const auto found = std::find(kCursorIds.begin(), kCursorIds.end(), id);
        if (found != kCursorIds.end())
            return CursorHandle(static_cast<std::size_t>(found - kCursorIds.begin()));
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor)
{
    StateGuard guard(State().lock);
    // Only records the handle and returns the previous one.
    return std::exchange(State().shownCursor, cursor);
}

HCURSOR WINAPI GetCursor()
{
    StateGuard guard(State().lock);
    return State().shownCursor;
}

int WINAPI ShowCursor(BOOL show)
{
    StateGuard guard(State().lock);
    // Returns the new count, which may go below zero.
    return show ? ++State().cursorShowCount : --State().cursorShowCount;
}

BOOL WINAPI GetCursorPos(POINT* point)
{
    if (point == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    StateGuard guard(State().lock);
    *point = State().cursor;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y)
{
    StateGuard guard(State().lock);
    const SIZE screen = State().screen;
    // Clamps the point into the screen and posts no mouse message. On an 800 by 600 screen, (900,
    // -5) becomes (799, 0).
    State().cursor = {std::clamp(x, 0, screen.cx - 1), std::clamp(y, 0, screen.cy - 1)};
    return TRUE;
}

} // extern "C"

// The window table: classes, windows with their screen images and their
// place in the window tree, one device context per window and the screen's,
// the screen (size, work area, non-client metrics, DPI) and window geometry.
// Headless, a screen image is all a window shows; under X11 each top-level
// window also has an X window the image goes out to (X11Windows.h).
#include "FontParameters.h"
#include "Png.h"
#include "RemoteWindowService.h"
#include "UiControl.h"
#include "WindowLayer.h"
#include "WindowLookup.h"
#include "WindowOfDc.h"
#include "WindowState.h"
#include "X11Windows.h"
#include "platform/FailureInjection.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "win32/Errors.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

namespace velmora::platform {

namespace {

// Every pixel of a window image carries this top byte. BlackImage fills with it, and
// SetWindowImage ORs it into each pixel it copies, so an image stays opaque whatever alpha a
// caller hands in.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// Set by SetScreenDpi; 0 while the screen's own holds.
std::atomic<int> screenDpi{0};
// InstallForeignWindows stores it with release order; ForeignWindowsOf and FindWindowW load it
// with acquire. While it is null no handle counts as foreign, and FindWindowW looks only in the
// table.
constinit std::atomic<const ForeignWindows*> foreignWindows{nullptr};

// Builds a width by height image of opaque black, row by row. Pixel (x, y) sits at y * width + x,
// as MoveAndSize and SetWindowImage index it. A size of 0 in either direction gives no pixels.
PixelImage BlackImage(int width, int height)
{
    PixelImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, kOpaqueBlack);
    return image;
}

// Window positions and sizes stay where WM_MOVE and WM_SIZE can tell them
// (each coordinate in a 16-bit word of lParam); no edge computed from them
// can overflow, whatever a caller or a saved placement asks for.
constexpr long long kLowestCoordinate = -32768;
// This is also the largest width or height kept. Sizes are clamped to 0..32767, so a right edge is
// at most 32767 + 32767 = 65534, well within a LONG.
constexpr long long kHighestCoordinate = 32767;

// The clamp runs in 64 bits before the value is narrowed, so a value past LONG's range cannot
// wrap: 40000 becomes 32767 and -100000 becomes -32768.
LONG HeldCoordinate(long long value)
{
    return static_cast<LONG>(std::clamp(value, kLowestCoordinate, kHighestCoordinate));
}

// A size held to the track sizes of `limits` (a minimum above the maximum
// wins), then to what WM_SIZE can tell.
SIZE HeldToTrackSize(SIZE size, const MINMAXINFO& limits)
{
    // The inner clamp runs first, and std::max(minimum, maximum) keeps its range valid. With value
    // 50, minimum 200 and maximum 100 the range is 200..200, so the result is 200. The outer clamp
    // then keeps the result in 0..32767, so a negative minimum from a procedure cannot make a
    // negative size.
    const auto held = [](long long value, long long minimum, long long maximum) {
        return static_cast<LONG>(std::clamp(std::clamp(value, minimum, std::max(minimum, maximum)), 0LL,
                                            kHighestCoordinate));
    };
    // The x members of the track sizes bound cx and the y members bound cy. A maximum of 0 or
    // below counts as below the minimum, so the minimum then fixes the size.
    return SIZE{held(size.cx, limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x),
                held(size.cy, limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y)};
}

// The rectangle from `left`, `top` and the extent to `right`, `bottom`, in
// 64 bits, held as a window's: its place within the coordinates, its size
// within `limits` when given (else only within the coordinates; an inverted
// rectangle is empty).
RECT HeldRectangle(long long left, long long top, long long right, long long bottom,
                   const std::optional<MINMAXINFO>& limits)
{
    // The extent is measured before the edges are held, so the width is right minus left as given.
    // An inverted rectangle (left 100, right 50) gets width 0.
    SIZE size{static_cast<LONG>(std::clamp(right - left, 0LL, kHighestCoordinate)),
              static_cast<LONG>(std::clamp(bottom - top, 0LL, kHighestCoordinate))};
    // Only top-level windows pass limits; a child keeps any size up to 32767.
    if (limits)
        size = HeldToTrackSize(size, *limits);
    // The edges are held apart from the size. With left 40000 and right 40100, the width is 100, x
    // becomes 32767 and the right edge becomes 32867.
    const LONG x = HeldCoordinate(left);
    const LONG y = HeldCoordinate(top);
    return RECT{x, y, x + size.cx, y + size.cy};
}

std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name)
{
    for (const auto& windowClass : State().classes) {
        if (!windowClass->registered)
            continue;
        // When IS_INTRESOURCE holds, the atom is the pointer's value narrowed to 16 bits.
        if (IS_INTRESOURCE(name) ? windowClass->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                                 : EqualsIgnoringCase(windowClass->name, name))
            return windowClass;
    }
    return nullptr;
}

// The stand-in class of a name nobody registered (one per name).
std::shared_ptr<WindowClass> UnregisteredClassLocked(LPCWSTR name)
{
    for (const auto& windowClass : State().classes)
        if (!windowClass->registered && EqualsIgnoringCase(windowClass->name, name))
            return windowClass;
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = name;
    // Windows of a name nobody registered run DefWindowProcW.
    windowClass->procedure = DefWindowProcW;
    windowClass->registered = false;
    State().classes.push_back(windowClass);
    return windowClass;
}

// Checks shared by RegisterClassW and RegisterClassExW. The argument checks run before the lock is
// taken; the duplicate check and the insertion run under it.
ATOM Register(const WNDCLASSEXW& from)
{
    // A class is registered only under a non-empty string. A null name or procedure, an empty name
    // or an atom given as the name is refused.
    if (from.lpszClassName == nullptr || from.lpfnWndProc == nullptr ||
        (!IS_INTRESOURCE(from.lpszClassName) && *from.lpszClassName == 0) || IS_INTRESOURCE(from.lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WindowState& state = State();
    StateGuard guard(state.lock);
    // The duplicate check ignores case, so registering "Foo" after "FOO" fails with
    // ERROR_CLASS_ALREADY_EXISTS.
    if (FindClassLocked(from.lpszClassName) != nullptr) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = from.lpszClassName;
    // Each registration takes the next atom, counting up from 0xC000. UnregisterClassW hands no
    // atom back.
    windowClass->atom = state.nextAtom++;
    windowClass->style = from.style;
    windowClass->procedure = from.lpfnWndProc;
    windowClass->instance = from.hInstance;
    windowClass->icon = from.hIcon;
    windowClass->cursor = from.hCursor;
    windowClass->background = from.hbrBackground;
    state.classes.push_back(windowClass);
    return windowClass->atom;
}

// Call it with the lock held. It sets ERROR_INVALID_WINDOW_HANDLE only for an unknown handle and
// leaves the last error alone on success.
Window* WindowOrError(HWND handle)
{
    Window* window = State().Find(handle);
    if (window == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// A rectangle of the window that `of` gives (the lock held), or the
// screen's for the desktop window.
BOOL WindowRectangle(HWND handle, LPRECT rect, RECT (*of)(HWND))
{
    // The lock is taken before `of` runs, because `of` (ClientSizeLocked or ScreenRectLocked) is a
    // locked helper that reads the table.
    StateGuard guard(State().lock);
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The desktop has no table entry; for it both the client and the window rectangle are the
    // screen at the origin.
    if (handle == State().desktop) {
        *rect = RECT{0, 0, State().screen.cx, State().screen.cy};
        return TRUE;
    }
    if (WindowOrError(handle) == nullptr)
        return FALSE;
    *rect = of(handle);
    return TRUE;
}

// Moves the point by the window's client origin, `sign` times.
BOOL MoveByClientOrigin(HWND handle, POINT* point, int sign)
{
    // The desktop passes without an entry, and ClientOriginLocked gives (0, 0) for it, so its
    // points stay unchanged. With a client origin of (108, 131), ClientToScreen turns (10, 10)
    // into (118, 141). A null point fails without setting a last error.
    StateGuard guard(State().lock);
    if (point == nullptr || (handle != State().desktop && WindowOrError(handle) == nullptr))
        return FALSE;
    const POINT origin = ClientOriginLocked(handle);
    point->x += sign * origin.x;
    point->y += sign * origin.y;
    return TRUE;
}

// Marks the whole subtree under the lock; the handle must be in the table. With the marks set, a
// repeat DestroyWindow returns TRUE at once, and EnumThreadWindows and FindWindowW pass these
// windows by.
void MarkDestroyingLocked(HWND handle)
{
    Window& window = *State().Find(handle);
    window.destroying = true;
    for (HWND child : window.children)
        MarkDestroyingLocked(child);
}

// Copies the child list under the lock, so the caller can walk it and call procedures with the
// lock released. An unknown handle gives an empty list.
std::vector<HWND> ChildrenOf(HWND handle)
{
    StateGuard guard(State().lock);
    const Window* window = State().Find(handle);
    return window != nullptr ? window->children : std::vector<HWND>();
}

// WM_DESTROY goes to the window first, then to its children.
void SendDestroy(HWND handle)
{
    // The window's procedure sees WM_DESTROY while its children still exist. The children are read
    // after the call, so the walk follows any change the procedure made to the list.
    CallProcedure(handle, WM_DESTROY, 0, 0);
    for (HWND child : ChildrenOf(handle))
        SendDestroy(child);
}

// WM_NCDESTROY goes to the children first; each window leaves the table
// right after its own.
void FinishDestroy(HWND handle)
{
    // Depth first: by the time a window's own WM_NCDESTROY runs, its children have already left
    // the table.
    for (HWND child : ChildrenOf(handle))
        FinishDestroy(child);
    // Timers and queued messages are dropped, and senders waiting on the window are answered,
    // before WM_NCDESTROY. The dc is read under the lock so that WindowDestroying can run without
    // it.
    HDC dc = nullptr;
    {
        StateGuard guard(State().lock);
        ForgetWindowMessagesLocked(handle);
        dc = State().Find(handle)->dc;
    }
    WindowDestroying(dc);
    CallProcedure(handle, WM_NCDESTROY, 0, 0);
    // The entry is dereferenced without a check, so it must still be in the table after
    // WM_NCDESTROY.
    WindowState& state = State();
    StateGuard guard(state.lock);
    Window& window = *state.Find(handle);
    // A child leaves its parent's list. A top-level window leaves the z-order, and its X window
    // goes with it.
    if (IsChild(window)) {
        if (Window* parent = state.Find(window.parent))
            std::erase(parent->children, handle);
    } else {
        std::erase(state.zOrder, handle);
        x11::Destroy(handle);
    }
    // The class count drops here; once it reaches 0, UnregisterClassW may remove the class.
    --window.windowClass->windows;
    if (!IsChild(window))
        TopLevelWindowRemoved(window.windowClass->name);
    // Clears every reference to the handle: other windows' last active popup, each thread's
    // active, focus and capture windows, the foreground window and the last press. No entry left
    // behind names the erased handle.
    for (auto& [other, entry] : state.byHandle)
        if (entry.lastActivePopup == handle)
            entry.lastActivePopup = nullptr;
    for (auto& [thread, queue] : state.queues) {
        if (queue.active == handle)
            queue.active = nullptr;
        if (queue.focus == handle)
            queue.focus = nullptr;
        if (queue.capture == handle)
            queue.capture = nullptr;
    }
    if (state.foreground == handle)
        state.foreground = nullptr;
    // With the last press invalid, the next press cannot pair into a double click with a window
    // that is gone.
    if (state.lastPress.window == handle)
        state.lastPress.valid = false;
    // The entry is erased last. NewHandle only counts up, so this handle value is not handed out
    // again.
    state.byHandle.erase(reinterpret_cast<std::uintptr_t>(handle));
}

// Walks byHandle in handle order, which is creation order, so among several matches the oldest
// top-level window wins. Children and windows being destroyed never match, and a null windowName
// matches any title.
HWND FindLocalWindow(std::u16string_view className, const char16_t* windowName)
{
    WindowState& state = State();
    StateGuard guard(state.lock);
    for (const auto& [handle, window] : state.byHandle) {
        if (!IsChild(window) && !window.destroying && EqualsIgnoringCase(window.windowClass->name, className) &&
            (windowName == nullptr || EqualsIgnoringCase(window.title, windowName)))
            return reinterpret_cast<HWND>(handle);
    }
    return nullptr;
}

// Converts the UTF-8 names to UTF-16. A null windowName stays null, so any title matches rather
// than only an empty one.
HWND FindWindowByNames(const char* className, const char* windowName)
{
    const std::u16string wantedClass = Utf8ToUtf16(className);
    const std::u16string wantedTitle = windowName != nullptr ? Utf8ToUtf16(windowName) : std::u16string();
    // Going through FindWindowW means foreign windows are searched as well.
    return FindWindowW(wantedClass.c_str(), windowName != nullptr ? wantedTitle.c_str() : nullptr);
}

// A handle the installed ForeignWindows owns goes to its show. Any other goes to
// ShowWindowCommand, which gives -1 for what is no window.
int ShowWindowByHandle(HWND window, int showCommand)
{
    if (const ForeignWindows* foreign = ForeignWindowsOf(window))
        return foreign->show(window, showCommand);
    return ShowWindowCommand(window, showCommand);
}

// For a local handle, IsWindow runs first so that ActivateWindow sees only existing windows; true
// is returned without looking at the outcome.
bool SetForegroundByHandle(HWND window)
{
    if (const ForeignWindows* foreign = ForeignWindowsOf(window))
        return foreign->setForeground(window) != FALSE;
    if (!IsWindow(window))
        return false;
    ActivateWindow(window);
    return true;
}

// The three entry points InstallWindowLookup receives.
constexpr WindowLookup kLookup{FindWindowByNames, ShowWindowByHandle, SetForegroundByHandle};

// FindWindowA, ShowWindow and SetForegroundWindow reach the windows from the
// moment this module is loaded.
[[maybe_unused]] const bool installed = [] {
    // Runs during the dynamic initialisation of this translation unit.
    InstallWindowLookup(&kLookup);
    return true;
}();

// The size WM_GETMINMAXINFO starts from: the track sizes of the metrics (no
// limit where they are 0) and a maximised window filling the work area with
// its borders just outside it.
MINMAXINFO DefaultMinMaxLocked(const Window& window)
{
    // Call with the lock held; it reads the metrics, the work area and the screen.
    const WindowState& state = State();
    const RECT frame = FrameOf(window.style, window.exStyle, state.metrics);
    const RECT work = WorkAreaLocked();
    MINMAXINFO info{};
    // The frame's left width is added on each side horizontally, and its bottom width vertically,
    // since the top holds the caption too. With a work area of 1920 by 1040 at (0, 0) and a frame
    // of {8, 31, 8, 8}, the maximised window is 1936 by 1056 at (-8, -8).
    info.ptMaxSize = {work.right - work.left + 2 * frame.left, work.bottom - work.top + 2 * frame.bottom};
    info.ptMaxPosition = {work.left - frame.left, work.top - frame.bottom};
    // The minimum track size comes straight from the metrics, so 0 means no minimum.
    info.ptMinTrackSize = {state.metrics[SM_CXMINTRACK], state.metrics[SM_CYMINTRACK]};
    // Unless set, as Windows has it: the screen with a sizing border on
    // each side.
    const int maxX = state.metrics[SM_CXMAXTRACK];
    const int maxY = state.metrics[SM_CYMAXTRACK];
    // With a 1920 by 1080 screen and size frames of 8, the default maximum track size is 1936 by
    // 1096.
    info.ptMaxTrackSize = {maxX > 0 ? maxX : state.screen.cx + 2 * state.metrics[SM_CXSIZEFRAME],
                           maxY > 0 ? maxY : state.screen.cy + 2 * state.metrics[SM_CYSIZEFRAME]};
    return info;
}

} // namespace

// --- Locked helpers -------------------------------------------------------------

WindowState& State()
{
    // Allocated on the first call (static initialisation is thread-safe in C++) and never deleted,
    // so the state is still there while other objects are destroyed at exit.
    static auto* state = new WindowState;
    return *state;
}

Queue& WindowState::QueueOf(DWORD thread)
{
    // Call with the lock held. A queue is made the first time a thread is named, for example by a
    // window it creates or by a post to it.
    auto [found, added] = queues.try_emplace(thread);
    if (added) {
        found->second.thread = thread;
        // Auto reset: each Set releases one waiter, and the event then goes back to unset.
        found->second.wake = Ref<EventObject>(new EventObject(EventObject::ResetMode::Auto, false));
        // A thread's end is watched only when the thread makes its own queue; a queue made for
        // another thread is not watched here.
        if (thread == CurrentThreadId())
            WatchThreadEndLocked(thread);
    }
    return found->second;
}

// WS_CHILD alone is not enough; a window with the child style but no parent counts as top-level. A
// style changed through SetWindowLongPtrW therefore changes which case a window falls in.
bool IsChild(const Window& window)
{
    return (window.style & WS_CHILD) != 0 && window.parent != nullptr;
}

// Climbs parent links until it reaches a window that is not a child, or an unknown handle, and
// returns that handle.
HWND RootLocked(HWND handle)
{
    const Window* window = State().Find(handle);
    while (window != nullptr && IsChild(*window)) {
        handle = window->parent;
        window = State().Find(handle);
    }
    return handle;
}

// The window itself counts as within. The walk stops at the top-level window, so owners are not
// followed.
bool IsWithinLocked(HWND handle, HWND ancestor)
{
    while (handle != nullptr) {
        if (handle == ancestor)
            return true;
        const Window* window = State().Find(handle);
        handle = window != nullptr && IsChild(*window) ? window->parent : nullptr;
    }
    return false;
}

// Each link up to the top-level window needs WS_VISIBLE; an unknown handle at any level gives
// false.
bool IsShownLocked(HWND handle)
{
    while (handle != nullptr) {
        const Window* window = State().Find(handle);
        if (window == nullptr || (window->style & WS_VISIBLE) == 0)
            return false;
        handle = IsChild(*window) ? window->parent : nullptr;
    }
    return true;
}

// One border kind is taken, in this order: sizing frame, then dialog frame (WS_DLGFRAME or
// WS_EX_DLGMODALFRAME), then thin border. The caption is added to the top only when both bits of
// WS_CAPTION are set. With a sizing frame of 8 and a caption of 23, WS_OVERLAPPEDWINDOW gives {8,
// 31, 8, 8}.
RECT FrameOf(DWORD style, DWORD exStyle, const std::array<int, SM_CMETRICS>& metrics)
{
    int x = 0;
    int y = 0;
    if ((style & WS_THICKFRAME) != 0) {
        x = metrics[SM_CXSIZEFRAME];
        y = metrics[SM_CYSIZEFRAME];
    } else if ((style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0) {
        x = metrics[SM_CXFIXEDFRAME];
        y = metrics[SM_CYFIXEDFRAME];
    } else if ((style & WS_BORDER) != 0) {
        x = metrics[SM_CXBORDER];
        y = metrics[SM_CYBORDER];
    }
    int caption = 0;
    if ((style & WS_CAPTION) == WS_CAPTION)
        caption = (exStyle & WS_EX_TOOLWINDOW) != 0 ? metrics[SM_CYSMCAPTION] : metrics[SM_CYCAPTION];
    return RECT{x, y + caption, x, y};
}

// The result is clamped at 0, so a window narrower than its frame gets an empty client area. A
// 100-wide window with side frames of 8 has a client width of 84.
SIZE ClientSizeLocked(const Window& window)
{
    const RECT frame = FrameOf(window.style, window.exStyle, State().metrics);
    return SIZE{std::max(0, window.rect.right - window.rect.left - frame.left - frame.right),
                std::max(0, window.rect.bottom - window.rect.top - frame.top - frame.bottom)};
}

// A child's rectangle is in its parent's client coordinates; adding the parent's client origin,
// found recursively up the tree, turns it into screen coordinates. The handle must exist.
RECT ScreenRectLocked(HWND handle)
{
    const Window& window = *State().Find(handle);
    RECT rect = window.rect;
    if (IsChild(window)) {
        const POINT origin = ClientOriginLocked(window.parent);
        rect = {rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
    }
    return rect;
}

// The origin is the top left of rect plus the frame's left and top widths, plus the parent's
// client origin for a child. A top-level window at (100, 100) with frame {8, 31, 8, 8} gives (108,
// 131); a borderless child at (10, 10) inside it gives (118, 141). An unknown handle gives (0, 0).
POINT ClientOriginLocked(HWND handle)
{
    const Window* window = State().Find(handle);
    if (window == nullptr)
        return POINT{0, 0};
    const RECT frame = FrameOf(window->style, window->exStyle, State().metrics);
    POINT origin{window->rect.left + frame.left, window->rect.top + frame.top};
    if (IsChild(*window)) {
        const POINT parent = ClientOriginLocked(window->parent);
        origin.x += parent.x;
        origin.y += parent.y;
    }
    return origin;
}

// Without SetWorkArea the work area is the whole screen.
RECT WorkAreaLocked()
{
    const WindowState& state = State();
    return state.workArea.value_or(RECT{0, 0, state.screen.cx, state.screen.cy});
}

// Gives 0 until a time mode is chosen. After that it gives milliseconds since the clock's epoch,
// cut to 32 bits, so the value wraps around.
std::uint32_t MessageTime()
{
    if (CurrentTimeMode() == TimeMode::Unchosen)
        return 0;
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count());
}

// Runs in two locked passes. The first sees whether limits apply and leaves the lock for
// WM_GETMINMAXINFO. The second finds the window again, since the procedure may have destroyed it,
// and applies the change. WM_SIZE and WM_MOVE go out after the lock is released.
bool MoveAndSize(HWND handle, std::optional<POINT> position, std::optional<SIZE> size, bool forceSizeMessage)
{
    if (size) {
        // Only a top-level window is held to track sizes; a child's size is only held to 0..32767.
        std::optional<MINMAXINFO> limits;
        {
            StateGuard guard(State().lock);
            const Window* window = State().Find(handle);
            if (window == nullptr)
                return false;
            if (!IsChild(*window))
                limits = DefaultMinMaxLocked(*window);
        }
        if (limits) {
            // The procedure may rewrite the limits, and the size is held to what it leaves.
            CallProcedure(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&*limits));
            size = HeldToTrackSize(*size, *limits);
        } else {
            // A negative width or height becomes 0.
            size = SIZE{static_cast<LONG>(std::clamp<long long>(size->cx, 0, kHighestCoordinate)),
                        static_cast<LONG>(std::clamp<long long>(size->cy, 0, kHighestCoordinate))};
        }
    }
    // Each axis of the position is held on its own, independently of the size.
    if (position)
        position = POINT{HeldCoordinate(position->x), HeldCoordinate(position->y)};
    HDC dc = nullptr;
    bool moved = false;
    bool sized = false;
    SIZE client{};
    POINT clientPosition{};
    WPARAM sizeType = SIZE_RESTORED;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        Window* window = state.Find(handle);
        if (window == nullptr)
            return false;
        // The old client size and origin are read before the change, so the moved and sized flags
        // compare like with like.
        const SIZE oldClient = ClientSizeLocked(*window);
        const POINT oldOrigin = ClientOriginLocked(handle);
        // A move keeps the current width and height. When both are given, the size is then
        // measured from the new left and top.
        if (position) {
            const LONG width = window->rect.right - window->rect.left;
            const LONG height = window->rect.bottom - window->rect.top;
            window->rect = {position->x, position->y, position->x + width, position->y + height};
        }
        if (size) {
            window->rect.right = window->rect.left + std::max<LONG>(size->cx, 0);
            window->rect.bottom = window->rect.top + std::max<LONG>(size->cy, 0);
        }
        // A minimised or maximised window keeps its normal rectangle, so a restore goes back to
        // the last plain place.
        if ((window->style & (WS_MINIMIZE | WS_MAXIMIZE)) == 0)
            window->normal = window->rect;
        client = ClientSizeLocked(*window);
        const POINT origin = ClientOriginLocked(handle);
        // Moves are judged by the client origin in screen coordinates and sizes by the client
        // size. A change that keeps the client size sends no WM_SIZE unless forceSizeMessage asks
        // for it.
        moved = origin.x != oldOrigin.x || origin.y != oldOrigin.y;
        sized = client.cx != oldClient.cx || client.cy != oldClient.cy;
        // The image is rebuilt at the new client size: the overlapping top-left part is copied row
        // by row, and the rest is black. Going from 100 by 50 to 80 by 60, rows 0 to 49 copy 80
        // pixels each and rows 50 to 59 stay black.
        if (sized) {
            PixelImage resized = BlackImage(client.cx, client.cy);
            const PixelImage& old = window->image;
            for (int y = 0; y < std::min(old.height, resized.height); ++y)
                std::copy_n(old.pixels.begin() + static_cast<std::ptrdiff_t>(y) * old.width,
                            std::min(old.width, resized.width),
                            resized.pixels.begin() + static_cast<std::ptrdiff_t>(y) * resized.width);
            window->image = std::move(resized);
        }
        // WM_MOVE reports the client's top left: in screen coordinates for a top-level window, and
        // relative to the parent's client area for a child.
        clientPosition = origin;
        if (IsChild(*window)) {
            const POINT parent = ClientOriginLocked(window->parent);
            clientPosition = {origin.x - parent.x, origin.y - parent.y};
        } else if (moved || sized) {
            x11::MoveResize(handle, origin.x, origin.y, window->image.width, window->image.height);
            // The server carries a moved window's pixels along. Putting the
            // screen image again would only cost, and over a window that
            // OpenGL draws (its screen image stays black) it would wipe the
            // last frame, which nothing redraws after a mere move.
            if (sized)
                x11::Put(handle, window->image);
        }
        // Only maximised or restored is reported; a minimised window reports SIZE_RESTORED here.
        sizeType = (window->style & WS_MAXIMIZE) != 0 ? SIZE_MAXIMIZED : SIZE_RESTORED;
        dc = window->dc;
    }
    // Outside the lock the order is WindowResized, then WM_SIZE, then WM_MOVE. MAKELPARAM packs
    // 16-bit words, which the coordinate limits keep every value within.
    if (sized)
        WindowResized(dc);
    if (sized || forceSizeMessage)
        CallProcedure(handle, WM_SIZE, sizeType, MAKELPARAM(client.cx, client.cy));
    if (moved)
        CallProcedure(handle, WM_MOVE, 0, MAKELPARAM(clientPosition.x, clientPosition.y));
    return true;
}

// For an unknown handle this gives zeroed limits and calls nothing. Otherwise it gives the
// defaults as the procedure leaves them after WM_GETMINMAXINFO, which is sent with the lock
// released.
MINMAXINFO MinMaxInfo(HWND handle)
{
    MINMAXINFO info{};
    {
        StateGuard guard(State().lock);
        const Window* window = State().Find(handle);
        if (window == nullptr)
            return info;
        info = DefaultMinMaxLocked(*window);
    }
    CallProcedure(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

namespace {

// A window being made takes the track sizes its procedure gave: before its
// creation messages, so nothing is announced.
void HoldToTrackSizeUnannounced(HWND handle, const MINMAXINFO& limits)
{
    // CreateWindowExW calls this before WM_NCCREATE, so no WM_SIZE or WM_MOVE goes out.
    StateGuard guard(State().lock);
    Window* window = State().Find(handle);
    if (window == nullptr)
        return;
    // Holds the current rectangle again, now with the procedure's limits. Only the right and
    // bottom edges are compared, because the left and top were already held at creation and stay
    // where they are.
    const RECT held = HeldRectangle(window->rect.left, window->rect.top, window->rect.right, window->rect.bottom, limits);
    if (held.right == window->rect.right && held.bottom == window->rect.bottom)
        return;
    // The rectangle and the normal one change together. The image is replaced by a black one of
    // the new client size, since nothing has been drawn yet.
    window->rect = held;
    window->normal = held;
    const SIZE client = ClientSizeLocked(*window);
    window->image = BlackImage(client.cx, client.cy);
    const POINT origin = ClientOriginLocked(handle);
    // The X window follows the new client size.
    x11::MoveResize(handle, origin.x, origin.y, client.cx, client.cy);
}

} // namespace

// --- Controls -------------------------------------------------------------------------

void SetScreenDpi(int dpi)
{
    // Zero and negative values are ignored, so once set, the DPI stays set.
    if (dpi > 0)
        screenDpi.store(dpi, std::memory_order_relaxed);
}

int GetScreenDpi()
{
    // A relaxed load is enough, since the value stands alone. The set DPI is used first, then the
    // X server's, then 96.
    const int set = screenDpi.load(std::memory_order_relaxed);
    return set != 0 ? set : x11::ScreenDpi().value_or(96);
}

void SetScreenSize(int width, int height)
{
    // Sizes below 1 become 1, so the screen is always at least 1 by 1.
    StateGuard guard(State().lock);
    State().screen = SIZE{std::max(width, 1), std::max(height, 1)};
}

void SetWorkArea(std::optional<RECT> area)
{
    StateGuard guard(State().lock);
    // nullopt brings back the whole-screen work area.
    State().workArea = area;
}

void SetSystemMetric(int index, int value)
{
    StateGuard guard(State().lock);
    // An index outside 0..SM_CMETRICS-1 is ignored.
    if (index >= 0 && index < SM_CMETRICS)
        State().metrics[static_cast<std::size_t>(index)] = value;
}

std::optional<PixelImage> WindowImage(HWND handle)
{
    StateGuard guard(State().lock);
    const Window* window = State().Find(handle);
    if (window == nullptr)
        return std::nullopt;
    // The caller gets a copy taken under the lock.
    return window->image;
}

bool SetWindowImage(HWND handle, const PixelImage& image)
{
    StateGuard guard(State().lock);
    Window* window = State().Find(handle);
    if (window == nullptr)
        return false;
    // The window's image keeps its size. Pixels beyond the given image become opaque black, and
    // the given image's pixels beyond the client size are dropped.
    PixelImage& target = window->image;
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            const bool inside = x < image.width && y < image.height;
            target.pixels[static_cast<std::size_t>(y) * target.width + x] =
                (inside ? image.At(x, y) : 0u) | kOpaqueBlack;
        }
    }
    // The X window gets the result while the lock is still held.
    x11::Put(handle, target);
    return true;
}

bool WithWindowImage(HWND handle, const std::function<void(PixelImage&)>& use)
{
    StateGuard guard(State().lock);
    Window* window = State().Find(handle);
    if (window == nullptr)
        return false;
    // `use` runs with the lock held, and std::mutex is not recursive, so `use` must not call
    // anything that takes the lock.
    use(window->image);
    x11::Put(handle, window->image);
    return true;
}

HWND WindowOfDc(HDC dc)
{
    StateGuard guard(State().lock);
    // A linear scan. Each dc comes from NewHandle and belongs to one window, so at most one entry
    // matches; the screen's dc gives null.
    for (const auto& [handle, window] : State().byHandle)
        if (window.dc == dc)
            return reinterpret_cast<HWND>(handle);
    return nullptr;
}

std::vector<std::uint8_t> WindowScreenshotPng(HWND window)
{
    // Under X11, what the server shows: OpenGL frames reach only the X window.
    std::optional<PixelImage> image = x11::Get(window);
    // When x11::Get gives nothing, the table's image is used. An unknown handle gives an empty
    // vector.
    if (!image)
        image = WindowImage(window);
    return image ? png::Encode(*image, false) : std::vector<std::uint8_t>();
}

void InstallForeignWindows(const ForeignWindows* foreign)
{
    // Only the pointer is kept, so the object must outlive its installation.
    foreignWindows.store(foreign, std::memory_order_release);
}

const ForeignWindows* ForeignWindowsOf(HWND window)
{
    const ForeignWindows* foreign = foreignWindows.load(std::memory_order_acquire);
    // A null handle is never foreign; for any other handle the installed object's owns decides.
    return foreign != nullptr && window != nullptr && foreign->owns(window) ? foreign : nullptr;
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

// Copies WNDCLASSW into the extended form, leaving the small icon null, and goes through the same
// checks as RegisterClassExW. Register does not keep the menu name.
ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass)
{
    if (windowClass == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW extended{};
    extended.cbSize = sizeof extended;
    extended.style = windowClass->style;
    extended.lpfnWndProc = windowClass->lpfnWndProc;
    extended.hInstance = windowClass->hInstance;
    extended.hIcon = windowClass->hIcon;
    extended.hCursor = windowClass->hCursor;
    extended.hbrBackground = windowClass->hbrBackground;
    extended.lpszMenuName = windowClass->lpszMenuName;
    extended.lpszClassName = windowClass->lpszClassName;
    return Register(extended);
}

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    // cbSize must match the extended structure exactly.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(*windowClass);
}

// The instance is ignored, and the class is found by name or atom. The class is refused while any
// of its windows is alive; once removed, a new registration of the name gets a fresh atom.
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    if (className == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    WindowState& state = State();
    StateGuard guard(state.lock);
    const std::shared_ptr<WindowClass> windowClass = FindClassLocked(className);
    if (windowClass == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (windowClass->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    windowClass->registered = false;
    std::erase(state.classes, windowClass);
    return TRUE;
}

// The instance is ignored. The extra byte counts come back as 0 and the menu name as null.
// lpszClassName points into the class's own string, so it stays valid only while the class is
// registered.
BOOL WINAPI GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* windowClass)
{
    if (className == nullptr || windowClass == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    StateGuard guard(State().lock);
    const std::shared_ptr<WindowClass> found = FindClassLocked(className);
    if (found == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *windowClass = WNDCLASSW{found->style,  found->procedure, 0,       0, found->instance, found->icon,
                             found->cursor, found->background, nullptr, found->name.c_str()};
    return TRUE;
}

// Only the cursor and the style are kept; any other index gives 0 with ERROR_INVALID_INDEX.
ULONG_PTR WINAPI GetClassLongPtrW(HWND handle, int index)
{
    StateGuard guard(State().lock);
    const Window* window = WindowOrError(handle);
    if (window == nullptr)
        return 0;
    switch (index) {
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(window->windowClass->cursor);
    case GCL_STYLE:
        return window->windowClass->style;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

// Changes the class every window of it shares, so all of them see the new cursor or style. The
// previous value is returned.
ULONG_PTR WINAPI SetClassLongPtrW(HWND handle, int index, LONG_PTR value)
{
    StateGuard guard(State().lock);
    const Window* window = WindowOrError(handle);
    if (window == nullptr)
        return 0;
    WindowClass& windowClass = *window->windowClass;
    switch (index) {
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(
            std::exchange(windowClass.cursor, reinterpret_cast<HCURSOR>(static_cast<ULONG_PTR>(value))));
    case GCL_STYLE:
        return std::exchange(windowClass.style, static_cast<UINT>(value));
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

DWORD WINAPI GetClassLongW(HWND window, int index)
{
    return static_cast<DWORD>(GetClassLongPtrW(window, index));
}

DWORD WINAPI SetClassLongW(HWND window, int index, LONG value)
{
    // The value is widened through DWORD, so it is zero-extended rather than sign-extended.
    return static_cast<DWORD>(SetClassLongPtrW(window, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
}

// The steps run in order. Under the lock, the entry is built and placed in the tree. Without the
// lock come the hooks, the procedure's track sizes (top-level only), WM_NCCREATE, WM_CREATE and,
// with WS_VISIBLE, the show.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    if (className == nullptr || (!IS_INTRESOURCE(className) && *className == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // When failure injection picks this point, the call fails as out of memory before anything is
    // made.
    if (ShouldFail("CreateWindowEx")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // CW_USEDEFAULT becomes 0 for the position and the size alike, so a default-sized top-level
    // window starts at the minimum track size.
    const auto given = [](int value) { return value == CW_USEDEFAULT ? 0 : value; };
    const bool child = (style & WS_CHILD) != 0;
    // The first window fixes whether windows are headless or X windows.
    x11::Connection();
    HWND handle = nullptr;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        // A given parent must exist, both for a child and for the owner of a top-level window.
        if (parent != nullptr && state.Find(parent) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (child && parent == nullptr) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        std::shared_ptr<WindowClass> windowClass = FindClassLocked(className);
        if (windowClass == nullptr) {
            if (IS_INTRESOURCE(className)) {
                SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
                return nullptr;
            }
            windowClass = UnregisteredClassLocked(className);
        }
        Window window;
        window.windowClass = windowClass;
        window.title = windowName != nullptr ? windowName : u"";
        window.style = style & ~WS_VISIBLE; // the show sequence below sets it
        window.exStyle = exStyle;
        // A top-level window starts within the track sizes; its procedure's
        // answer to WM_GETMINMAXINFO holds it further below.
        window.rect = HeldRectangle(given(x), given(y), static_cast<long long>(given(x)) + given(width),
                                    static_cast<long long>(given(y)) + given(height),
                                    child ? std::nullopt : std::optional(DefaultMinMaxLocked(window)));
        // The normal rectangle starts out equal to the window rectangle.
        window.normal = window.rect;
        window.procedure = windowClass->procedure;
        window.instance = instance;
        window.thread = CurrentThreadId();
        // For a child, `menu` carries the id. A top-level window with a parent gets that parent's
        // root as owner, so the owner is always a top-level window.
        if (child) {
            window.parent = parent;
            window.id = static_cast<LONG_PTR>(reinterpret_cast<std::uintptr_t>(menu));
        } else if (parent != nullptr) {
            window.owner = RootLocked(parent);
        }
        // The entry is not in the table yet, so the client size comes from the local copy; FrameOf
        // needs only its styles.
        const SIZE client = ClientSizeLocked(window);
        window.image = BlackImage(client.cx, client.cy);
        // The handle and the dc come from one counter. The screen dc was 0x10 and the desktop
        // 0x20, so the first window gets 0x30 and its dc 0x40.
        handle = state.NewHandle<HWND>();
        window.dc = state.NewHandle<HDC>();
        // Gives the creating thread a queue if it has none, and watches that thread's end.
        state.QueueOf(window.thread);
        ++windowClass->windows;
        if (!child)
            TopLevelWindowAdded(windowClass->name);
        state.byHandle.emplace(reinterpret_cast<std::uintptr_t>(handle), std::move(window));
        if (child) {
            Window* parentWindow = state.Find(parent);
            // A new child goes in front of its siblings.
            parentWindow->children.insert(parentWindow->children.begin(), handle);
        } else {
            // A topmost window goes to the very front. Any other goes just before the first
            // non-topmost window: in front of the plain ones and behind every topmost one.
            const auto firstPlain = std::find_if(state.zOrder.begin(), state.zOrder.end(), [&](HWND other) {
                return (state.Find(other)->exStyle & WS_EX_TOPMOST) == 0;
            });
            state.zOrder.insert((exStyle & WS_EX_TOPMOST) != 0 ? state.zOrder.begin() : firstPlain, handle);
            const POINT origin = ClientOriginLocked(handle);
            x11::Create(handle, origin.x, origin.y, client.cx, client.cy, false,
                        {windowClass->name, state.Find(handle)->title, (style & WS_THICKFRAME) != 0});
        }
    }
    // CREATESTRUCTW carries the values as given, with CW_USEDEFAULT turned to 0, and not the held
    // ones.
    CREATESTRUCTW create{param, instance, menu, parent, given(height), given(width), given(y), given(x),
                         static_cast<LONG>(style), windowName, className, exStyle};
    const auto createParam = reinterpret_cast<LPARAM>(&create);
    const bool refused = CreationRefusedByHooks(handle, &create);
    // The procedure's WM_GETMINMAXINFO answer bounds a top-level window before WM_NCCREATE reaches
    // it.
    if (!refused && !child)
        HoldToTrackSizeUnannounced(handle, MinMaxInfo(handle));
    // After a hook's refusal or FALSE from WM_NCCREATE, the window is marked and finished with
    // WM_NCDESTROY, but without WM_DESTROY. If the procedure already destroyed it, null comes back
    // at once.
    if (refused || CallProcedure(handle, WM_NCCREATE, 0, createParam) == FALSE) {
        // Not created: it goes without WM_DESTROY, as it never was a window.
        {
            StateGuard guard(State().lock);
            if (State().Find(handle) == nullptr)
                return nullptr;
            MarkDestroyingLocked(handle);
        }
        FinishDestroy(handle);
        return nullptr;
    }
    // A WM_CREATE answer of -1 leads to a full DestroyWindow, WM_DESTROY included.
    if (CallProcedure(handle, WM_CREATE, 0, createParam) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE.
    if (!IsWindow(handle))
        return nullptr;
    if ((style & WS_VISIBLE) != 0)
        ShowWindowCommand(handle, SW_SHOW);
    return handle;
}

// Only the window's own thread may destroy it; a window already being destroyed gives TRUE.
BOOL WINAPI DestroyWindow(HWND handle)
{
    std::vector<HWND> owned;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        Window* window = WindowOrError(handle);
        if (window == nullptr)
            return FALSE;
        if (window->thread != CurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (window->destroying)
            return TRUE;
        // The mark is set under the lock before anything is sent, so a DestroyWindow made from
        // inside the procedures returns TRUE at once.
        MarkDestroyingLocked(handle);
        // Owned windows are gathered under the lock and destroyed first without it; owned windows
        // already being destroyed are skipped.
        for (const auto& [other, entry] : state.byHandle)
            if (entry.owner == handle && !entry.destroying)
                owned.push_back(reinterpret_cast<HWND>(other));
    }
    for (HWND window : owned)
        DestroyWindow(window);
    // Next, activation, focus and capture are given up, then WM_DESTROY goes down the tree, then
    // WM_NCDESTROY comes up it, removing each window.
    GiveUpForDestruction(handle);
    SendDestroy(handle);
    FinishDestroy(handle);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND handle)
{
    {
        StateGuard guard(State().lock);
        // TRUE for the desktop and for any entry, including one being destroyed. The lock is
        // released before the foreign side is asked.
        if (handle == State().desktop || State().Find(handle) != nullptr)
            return TRUE;
    }
    return ForeignWindowsOf(handle) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI EnumThreadWindows(DWORD threadId, WNDENUMPROC procedure, LPARAM lParam)
{
    std::vector<HWND> windows;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        // Only top-level windows are walked, in z-order from front to back. The handles are copied
        // under the lock, and the procedure is called without it; a window destroyed in the
        // meantime is skipped.
        for (HWND window : state.zOrder) {
            const Window* entry = state.Find(window);
            if (entry != nullptr && entry->thread == threadId && !entry->destroying)
                windows.push_back(window);
        }
    }
    for (HWND window : windows)
        if (IsWindow(window) && procedure(window, lParam) == FALSE)
            return FALSE;
    // FALSE when the thread had no window at all, and TRUE once every window was visited.
    return windows.empty() ? FALSE : TRUE;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND handle, int index)
{
    StateGuard guard(State().lock);
    const Window* window = WindowOrError(handle);
    if (window == nullptr)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
        // A child gives its parent and a top-level window its owner. The styles go through LONG,
        // so a set top bit is sign-extended.
        return reinterpret_cast<LONG_PTR>(IsChild(*window) ? window->parent : window->owner);
    case GWLP_ID:
        return window->id;
    case GWL_STYLE:
        return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(window->exStyle);
    case GWLP_USERDATA:
        return window->userData;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND handle, int index, LONG_PTR value)
{
    StateGuard guard(State().lock);
    Window* window = WindowOrError(handle);
    if (window == nullptr)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        // The procedure may be changed only from the window's thread and never to null. Each case
        // returns the previous value.
        if (window->thread != CurrentThreadId() || value == 0) {
            SetLastError(value == 0 ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
            return 0;
        }
        return reinterpret_cast<LONG_PTR>(std::exchange(window->procedure, reinterpret_cast<WNDPROC>(value)));
    case GWLP_ID:
        return std::exchange(window->id, value);
    case GWL_STYLE:
        // Visibility stays ShowWindow's.
        return static_cast<LONG>(std::exchange(
            window->style, (static_cast<DWORD>(value) & ~WS_VISIBLE) | (window->style & WS_VISIBLE)));
    case GWL_EXSTYLE:
        return static_cast<LONG>(std::exchange(window->exStyle, static_cast<DWORD>(value)));
    case GWLP_USERDATA:
        return std::exchange(window->userData, value);
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

LONG WINAPI GetWindowLongW(HWND window, int index)
{
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

LONG WINAPI SetWindowLongW(HWND window, int index, LONG value)
{
    // The LONG value is sign-extended into LONG_PTR.
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    HWND found = nullptr;
    // A null or atom class name finds nothing. Local windows are searched before foreign ones, and
    // a miss sets ERROR_FILE_NOT_FOUND.
    if (className != nullptr && !IS_INTRESOURCE(className)) {
        found = FindLocalWindow(className, windowName);
        const ForeignWindows* foreign = foreignWindows.load(std::memory_order_acquire);
        if (found == nullptr && foreign != nullptr)
            found = foreign->find(className, windowName);
    }
    if (found == nullptr)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return found;
}

int WINAPI GetWindowTextW(HWND handle, LPWSTR text, int size)
{
    StateGuard guard(State().lock);
    const Window* window = WindowOrError(handle);
    if (window == nullptr || text == nullptr || size <= 0)
        return 0;
    // At most size - 1 characters are copied, and the text is always terminated. A title of
    // "Hello" with size 4 gives "Hel" and returns 3.
    const std::size_t count = std::min(window->title.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(window->title.begin(), count, text);
    text[count] = 0;
    return static_cast<int>(count);
}

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text)
{
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The title changes only as the window's procedure handles WM_SETTEXT; the result is its
    // answer.
    return static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

HWND WINAPI GetParent(HWND handle)
{
    StateGuard guard(State().lock);
    const Window* window = WindowOrError(handle);
    if (window == nullptr)
        return nullptr;
    return IsChild(*window) ? window->parent : window->owner;
}

HWND WINAPI GetDesktopWindow()
{
    // Fixed when the state is made: the screen dc takes 0x10 and the desktop 0x20, in the order
    // the members are declared.
    return State().desktop;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    // The repaint flag is ignored. A failure means the handle is no window.
    if (!MoveAndSize(window, POINT{x, y}, SIZE{width, height}, false)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The z-order changes first, then the position and size, then the showing, hiding or
    // activation.
    if ((flags & SWP_NOZORDER) == 0)
        PlaceInZOrder(window, insertAfter);
    const auto position = (flags & SWP_NOMOVE) != 0 ? std::nullopt : std::optional(POINT{x, y});
    const auto size = (flags & SWP_NOSIZE) != 0 ? std::nullopt : std::optional(SIZE{width, height});
    // With both SWP_NOMOVE and SWP_NOSIZE, nothing is moved or sized.
    if ((position || size) && !MoveAndSize(window, position, size, false)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if ((flags & SWP_SHOWWINDOW) != 0)
        ShowWindowCommand(window, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
    else if ((flags & SWP_HIDEWINDOW) != 0)
        ShowWindowCommand(window, SW_HIDE);
    else if ((flags & SWP_NOACTIVATE) == 0) {
        // Without a show or hide flag, and without SWP_NOACTIVATE, a shown top-level window is
        // activated.
        bool activate = false;
        {
            StateGuard guard(State().lock);
            const Window* entry = State().Find(window);
            activate = entry != nullptr && !IsChild(*entry) && IsShownLocked(window);
        }
        if (activate)
            ActivateWindow(window);
    }
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect)
{
    // The client rectangle always starts at (0, 0); for the desktop it is the screen.
    return WindowRectangle(handle, rect, [](HWND window) {
        const SIZE client = ClientSizeLocked(*State().Find(window));
        return RECT{0, 0, client.cx, client.cy};
    });
}

BOOL WINAPI GetWindowRect(HWND handle, LPRECT rect)
{
    return WindowRectangle(handle, rect, ScreenRectLocked);
}

BOOL WINAPI ClientToScreen(HWND handle, POINT* point)
{
    return MoveByClientOrigin(handle, point, 1);
}

BOOL WINAPI ScreenToClient(HWND handle, POINT* point)
{
    return MoveByClientOrigin(handle, point, -1);
}

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    StateGuard guard(State().lock);
    // The menu flag is ignored. With a frame of {8, 31, 8, 8}, a client of {0, 0, 800, 600} grows
    // to {-8, -31, 808, 608}.
    const RECT frame = FrameOf(style, exStyle, State().metrics);
    *rect = RECT{rect->left - frame.left, rect->top - frame.top, rect->right + frame.right,
                 rect->bottom + frame.bottom};
    return TRUE;
}

BOOL WINAPI GetWindowPlacement(HWND handle, WINDOWPLACEMENT* placement)
{
    StateGuard guard(State().lock);
    const Window* window = WindowOrError(handle);
    if (window == nullptr)
        return FALSE;
    // The handle is checked first, so a bad handle sets its error even when placement is null.
    if (placement == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT normal = window->normal;
    // For a top-level window that is not a tool window, the normal rectangle is given relative to
    // the work area: with a work area starting at (0, 40), a top of 100 is reported as 60.
    if (!IsChild(*window) && (window->exStyle & WS_EX_TOOLWINDOW) == 0) {
        const RECT work = WorkAreaLocked();
        normal = {normal.left - work.left, normal.top - work.top, normal.right - work.left, normal.bottom - work.top};
    }
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    placement->showCmd = (window->style & WS_MINIMIZE) != 0   ? SW_SHOWMINIMIZED
                         : (window->style & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED
                                                              : SW_SHOWNORMAL;
    // Minimised and maximised positions are not kept and come back as (-1, -1).
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = normal;
    return TRUE;
}

BOOL WINAPI SetWindowPlacement(HWND handle, const WINDOWPLACEMENT* placement)
{
    if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsWindow(handle)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Whatever the record says (it may come from a damaged file), the place
    // kept is one the window can take.
    const MINMAXINFO limits = MinMaxInfo(handle);
    const RECT& asked = placement->rcNormalPosition;
    RECT normal{};
    bool restored = false;
    {
        StateGuard guard(State().lock);
        Window* window = WindowOrError(handle);
        if (window == nullptr)
            return FALSE;
        const bool child = IsChild(*window);
        POINT offset{0, 0};
        if (!child && (window->exStyle & WS_EX_TOOLWINDOW) == 0) {
            const RECT work = WorkAreaLocked();
            offset = {work.left, work.top};
        }
        // The work-area offset is added in 64 bits, so a record near LONG's limits cannot overflow
        // before it is held.
        normal = HeldRectangle(static_cast<long long>(asked.left) + offset.x, static_cast<long long>(asked.top) + offset.y,
                               static_cast<long long>(asked.right) + offset.x,
                               static_cast<long long>(asked.bottom) + offset.y,
                               child ? std::nullopt : std::optional(limits));
        window->normal = normal;
        restored = (window->style & (WS_MINIMIZE | WS_MAXIMIZE)) == 0;
    }
    // Only a restored window moves now; a minimised or maximised one keeps its rectangle and gets
    // the normal one for its next restore. showCmd then goes to ShowWindowCommand either way.
    if (restored)
        MoveAndSize(handle, POINT{normal.left, normal.top},
                    SIZE{normal.right - normal.left, normal.bottom - normal.top}, false);
    ShowWindowCommand(handle, static_cast<int>(placement->showCmd));
    return TRUE;
}

BOOL WINAPI IsIconic(HWND handle)
{
    // A foreign handle is asked of its owner; IsZoomed has no foreign path.
    if (const ForeignWindows* foreign = ForeignWindowsOf(handle))
        return foreign->isIconic(handle);
    StateGuard guard(State().lock);
    const Window* window = State().Find(handle);
    return window != nullptr && (window->style & WS_MINIMIZE) != 0 ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND handle)
{
    StateGuard guard(State().lock);
    const Window* window = State().Find(handle);
    return window != nullptr && (window->style & WS_MAXIMIZE) != 0 ? TRUE : FALSE;
}

int WINAPI GetSystemMetrics(int index)
{
    StateGuard guard(State().lock);
    const WindowState& state = State();
    switch (index) {
    case SM_CXSCREEN:
        return state.screen.cx;
    case SM_CYSCREEN:
        return state.screen.cy;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        // The double-click rectangle is 4 pixels unless set above 0.
        return state.metrics[static_cast<std::size_t>(index)] > 0 ? state.metrics[static_cast<std::size_t>(index)]
                                                                   : 4;
    default:
        // Unset metrics give 0, as do indexes outside the table.
        return index >= 0 && index < SM_CMETRICS ? state.metrics[static_cast<std::size_t>(index)] : 0;
    }
}

BOOL WINAPI SystemParametersInfoW(UINT action, UINT parameter, PVOID data, UINT)
{
    // Only the icon title font and the work area are known; any other action fails with
    // ERROR_INVALID_PARAMETER.
    if (action == SPI_GETICONTITLELOGFONT)
        return GetIconTitleFont(parameter, data);
    if (action != SPI_GETWORKAREA || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    StateGuard guard(State().lock);
    *static_cast<RECT*>(data) = WorkAreaLocked();
    return TRUE;
}

HDC WINAPI GetDC(HWND handle)
{
    StateGuard guard(State().lock);
    // A null handle or the desktop gets the screen dc. Each window has one fixed dc, the same on
    // every call.
    if (handle == nullptr || handle == State().desktop)
        return State().screenDc;
    const Window* window = WindowOrError(handle);
    return window != nullptr ? window->dc : nullptr;
}

int WINAPI ReleaseDC(HWND handle, HDC dc)
{
    StateGuard guard(State().lock);
    // Gives 1 only when the dc belongs to the handle. Nothing is freed, since a dc lives as long
    // as its window.
    if (handle == nullptr || handle == State().desktop)
        return dc == State().screenDc ? 1 : 0;
    const Window* window = State().Find(handle);
    return window != nullptr && window->dc == dc ? 1 : 0;
}

int WINAPI GetDeviceCaps(HDC dc, int index)
{
    StateGuard guard(State().lock);
    const Window* window = nullptr;
    // Finds the dc's window by a scan. An unknown dc that is not the screen's gives 0 for every
    // index.
    for (const auto& [handle, entry] : State().byHandle)
        if (entry.dc == dc)
            window = &entry;
    if (window == nullptr && dc != State().screenDc)
        return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        // GetScreenDpi takes no lock, so calling it here with the lock held is fine.
        return GetScreenDpi();
    case HORZRES:
        // A window's dc reports its client image size; the screen's dc reports the screen size.
        return window != nullptr ? window->image.width : State().screen.cx;
    case VERTRES:
        return window != nullptr ? window->image.height : State().screen.cy;
    case BITSPIXEL:
        return 32;
    default:
        return 0;
    }
}

} // extern "C"

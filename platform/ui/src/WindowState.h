// Inside the windowing platform: the one window table of the process, with
// the classes, the per-thread message queues, timers, activation, focus and
// capture, and the input state. One lock guards it all; it is never held
// while a window procedure runs, and every function below that says "locked"
// expects it held.
#pragma once

#include "UiControl.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "ui/Windows.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windows = 0; // windows of the class alive
    bool registered = true;
};

struct Window {
    std::shared_ptr<WindowClass> windowClass;
    std::u16string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    // The window rectangle: in the parent's client coordinates for a child,
    // in screen coordinates for a top-level window.
    RECT rect{};
    // The rectangle to restore a minimised or maximised window to, same
    // coordinates.
    RECT normal{};
    HWND parent = nullptr; // children only
    HWND owner = nullptr;  // top-level windows only
    HWND lastActivePopup = nullptr;
    WNDPROC procedure = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    DWORD thread = 0;
    PixelImage image; // the client area
    HDC dc = nullptr;
    // The update region as its bounding rectangle, empty when there is none.
    RECT update{};
    bool erase = false;
    bool destroying = false;
    // Made hidden and not shown yet: the first showing sends WM_SIZE/WM_MOVE.
    bool sizeNotSent = true;
    std::optional<INT_PTR> dialogResult;
    std::vector<HWND> children; // front to back
};

// A message sent from another thread, waiting in the owner's queue.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    Ref<EventObject> done;
};

using KeyTable = std::array<BYTE, 256>;

struct Queue {
    DWORD thread = 0;
    // Set whenever something arrives for the thread: a message, a timer that
    // came due, a paint, a quit.
    Ref<EventObject> wake;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quit = false;
    int quitCode = 0;
    // The thread waits in GetMessage with nothing to take: everything queued
    // was handled, the idle passes before the wait ran and nothing is left
    // to paint.
    bool waiting = false;
    // Counts the wakes, so that the thread knows whether one came between
    // its last look at the queue and its wait.
    std::uint64_t wakes = 0;
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    // The keys as of the last input message the thread took.
    KeyTable keys{};
};

struct Timer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    DWORD thread = 0;
    Duration period{};
    Instant due{};
    DueId dueItem = 0;
    TIMERPROC procedure = nullptr;
    std::uint64_t serial = 0;
    bool pending = false;
};

// The last press, for double clicks.
struct LastPress {
    HWND window = nullptr;
    UINT message = 0;
    Instant time{};
    POINT point{};
    bool valid = false;
};

struct WindowState {
    std::mutex lock;
    // Ordered by handle, so that lookups find the oldest window first.
    std::map<std::uintptr_t, Window> byHandle;
    // Top-level windows, front to back; topmost ones before the others.
    std::vector<HWND> zOrder;
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;
    std::map<DWORD, Queue> queues;
    std::map<std::pair<HWND, UINT_PTR>, Timer> timers;
    std::uint64_t timerSerial = 0;
    UINT_PTR nextThreadTimerId = 0x7FFF;
    HWND foreground = nullptr;
    // Handles of windows and device contexts: values of one counter, never
    // reused, multiples of 16.
    std::uintptr_t lastHandle = 0;
    HDC screenDc = NewHandle<HDC>();
    HWND desktop = NewHandle<HWND>();
    // The screen.
    SIZE screen{1920, 1080};
    std::optional<RECT> workArea;
    std::array<int, SM_CMETRICS> metrics{};
    // Input.
    KeyTable asyncKeys{};
    POINT cursor{};
    HCURSOR shownCursor = nullptr;
    int cursorShowCount = 0;
    LastPress lastPress;

    template <class H>
    H NewHandle()
    {
        return reinterpret_cast<H>(++lastHandle << 4);
    }

    Window* Find(HWND window)
    {
        const auto found = byHandle.find(reinterpret_cast<std::uintptr_t>(window));
        return found != byHandle.end() ? &found->second : nullptr;
    }
    Queue& QueueOf(DWORD thread);
    Queue* ExistingQueue(DWORD thread)
    {
        const auto found = queues.find(thread);
        return found != queues.end() ? &found->second : nullptr;
    }
};

WindowState& State();
using StateGuard = std::unique_lock<std::mutex>;

// --- Locked helpers (WindowTable.cpp) ---------------------------------------
bool IsChild(const Window& window);
// The top-level window at the root of `window` (itself for a top-level one).
HWND RootLocked(HWND window);
// Whether `window` is `ancestor` or lies inside it.
bool IsWithinLocked(HWND window, HWND ancestor);
// Visible, and every parent too.
bool IsShownLocked(HWND window);
// The frame widths around the client area: left, top, right, bottom.
RECT FrameOf(DWORD style, DWORD exStyle, const std::array<int, SM_CMETRICS>& metrics);
SIZE ClientSizeLocked(const Window& window);
// The window's rectangle in screen coordinates.
RECT ScreenRectLocked(HWND window);
// The client area's top left in screen coordinates.
POINT ClientOriginLocked(HWND window);
RECT WorkAreaLocked();
std::uint32_t MessageTime();

// --- Geometry (WindowTable.cpp; the lock not held) ---------------------------
// Moves and sizes the window, sending WM_GETMINMAXINFO (top-level windows
// being sized), then WM_SIZE when the client size changed (or always, with
// `forceSizeMessage`) and WM_MOVE when the client area moved. False for what
// is no window.
bool MoveAndSize(HWND window, std::optional<POINT> position, std::optional<SIZE> size, bool forceSizeMessage);
// The window's limits after its WM_GETMINMAXINFO.
MINMAXINFO MinMaxInfo(HWND window);

// --- The end of a thread (ThreadEnd.cpp) ---------------------------------------
// The calling thread `thread` has a queue now: its end lets go of it.
void WatchThreadEndLocked(DWORD thread);

// --- Hooks (Hooks.cpp) ------------------------------------------------------------
// Runs the calling thread's creation hooks for a new window; true when one
// refuses it.
bool CreationRefusedByHooks(HWND window, CREATESTRUCTW* create);

// --- Messages (Messages.cpp) -----------------------------------------------------
// Calls the window's procedure now, on the calling thread (the lock not held).
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Signals the queue's thread (the lock held or not).
void Wake(Queue& queue);
// Posts to the input queue of the window's thread (the lock held).
void QueueInputLocked(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops the window's timers and queued messages (the lock held); the senders
// waiting on it get 0.
void ForgetWindowMessagesLocked(HWND window);
// Sends WM_PAINT now when the window's update region is not empty.
void PaintNow(HWND window);
void InvalidateLocked(HWND window, const RECT* rect, bool erase);

// --- Activation (Activation.cpp) ---------------------------------------------
// Shows or hides (ShowWindow); -1 for what is no window.
int ShowWindowCommand(HWND window, int command);
// Makes the top-level window (or a child's top-level window) the active
// window of its thread and the foreground window, and puts it on top.
void ActivateWindow(HWND window);
// SetWindowPos's z-order move.
void PlaceInZOrder(HWND window, HWND insertAfter);
// What a window gives up as it is destroyed: activation, focus, capture
// (hiding it first).
void GiveUpForDestruction(HWND window);
// WindowFromPoint (the lock held).
HWND WindowFromPointLocked(POINT point);

// --- Input (Input.cpp) -----------------------------------------------------------
// The key table changes an input message makes (key and mouse button state).
void ApplyInput(KeyTable& keys, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace velmora::platform

#pragma once

#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstdint>

struct HWND__;

namespace HV {

// The operations through which a root window and its controls reach the
// operating-system window that carries them. Rectangles are x, y, width and
// height in whole pixels; the window's own implementation and the tests'
// headless one implement it. Not reference counted: the window owns its root
// window, not the other way round.
class IWindowOSServices
{
public:
    virtual ~IWindowOSServices() = default;

    // The window's title.
    virtual HRESULT SetTitle(const String& title) = 0;
    // The whole client area is to be painted again.
    virtual HRESULT InvalidateAll() = 0;
    // A client rectangle is to be painted again.
    virtual HRESULT Invalidate(const RectT<LONG>& rect) = 0;
    // The client rectangle in client coordinates; `out` is left as it was
    // when the window's rectangle is inverted.
    virtual HRESULT GetClientRect(RectT<LONG>& out) = 0;
    virtual HRESULT ScreenToClient(const PointT<LONG>& screen, PointT<LONG>& client) = 0;
    virtual HRESULT ClientToScreen(const PointT<LONG>& client, PointT<LONG>& screen) = 0;
    // Moves and sizes the window so that its client area becomes `rect`
    // (screen coordinates).
    virtual HRESULT SetClientRect(const RectT<LONG>& rect) = 0;
    // true when the window was visible before.
    virtual bool ShowWindow(int showCommand) = 0;
    // Paints what is invalid at once.
    virtual HRESULT RedrawNow() = 0;
    virtual HRESULT BringToTop() = 0;
    virtual HRESULT SetTopMost(bool topMost) = 0;
    // Ends the modal loop with `result`, or closes the window outside one.
    virtual HRESULT EndDialog(int result) = 0;
    // The modal result, or -1 when the application quits during the loop.
    virtual int RunModalLoop() = 0;
    virtual bool IsModal() = 0;
    virtual bool IsActive() = 0;
    virtual bool HasFocus() = 0;
    virtual HRESULT SetFocus() = 0;
    // Returns the cursor that was set before.
    virtual std::uintptr_t SetCursor(std::uintptr_t cursor) = 0;
    // The pointer in client coordinates.
    virtual HRESULT GetCursorPos(PointT<LONG>& out) = 0;
    // Pressed buttons: 1 left, 2 middle, 4 right.
    virtual int GetMouseButtons() = 0;
    virtual HWND__* GetWindowHandle() = 0;
    // A text-entry control gained or lost the keyboard focus.
    virtual HRESULT SetTextInputFocus(bool gained, std::intptr_t argument) = 0;
};

} // namespace HV

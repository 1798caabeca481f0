#pragma once

#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationQueue.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "System/Mutex.h"
#include "Utilities/Graphics/Region.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/ReuseAllocator.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstddef>
#include <cstdint>

namespace HV {

class IWindowOSServices;
class LControl;
class LGlobalHotKeyManager;
class LKeyParam;
class LRenderer;

// A pointer event's point, in the receiving control's coordinates.
class LPointParam : public virtual LRefCountedObject
{
public:
    LPointParam() = default;
    explicit LPointParam(const PointT<LONG>& point) : m_point(point) {}

    const PointT<LONG>& GetPoint() const { return m_point; }

private:
    PointT<LONG> m_point{};
};

// A point with the modifier keys (Ctrl 0x01, Shift 0x08, Alt 0x40) and the
// pointer that made it. Pooled: one is made for every mouse message.
class LPointWithModifiersParam : public LPointParam
{
public:
    static ConstRCPtr<LPointWithModifiersParam> Create(const PointT<LONG>& point, std::int32_t modifiers,
                                                       std::int32_t pointer);

    std::int32_t GetModifiers() const { return m_modifiers; }
    std::int32_t GetPointer() const { return m_pointer; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

protected:
    LPointWithModifiersParam(const PointT<LONG>& point, std::int32_t modifiers, std::int32_t pointer)
        : LPointParam(point), m_modifiers(modifiers), m_pointer(pointer)
    {
    }

private:
    std::int32_t m_modifiers;
    std::int32_t m_pointer;
};

// A button press or release: the button (1 left, 2 middle, 4 right), whether
// it ends or is a double-click, and the buttons held after the event.
class LMouseButtonParam : public LPointWithModifiersParam
{
public:
    static ConstRCPtr<LMouseButtonParam> Create(const PointT<LONG>& point, std::int32_t modifiers,
                                                std::int32_t pointer, std::int32_t button, std::int32_t doubleClick,
                                                std::int32_t buttons);

    std::int32_t GetButton() const { return m_button; }
    std::int32_t GetDoubleClick() const { return m_doubleClick; }
    std::int32_t GetButtons() const { return m_buttons; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

private:
    LMouseButtonParam(const PointT<LONG>& point, std::int32_t modifiers, std::int32_t pointer, std::int32_t button,
                      std::int32_t doubleClick, std::int32_t buttons)
        : LPointWithModifiersParam(point, modifiers, pointer), m_button(button), m_doubleClick(doubleClick),
          m_buttons(buttons)
    {
    }

    std::int32_t m_button;
    std::int32_t m_doubleClick;
    std::int32_t m_buttons;
};

// A wheel step: code 0 vertical negative, 1 vertical positive, 2 horizontal
// negative, 3 horizontal positive. Its point stays in root-window
// coordinates, since a step may be handed on to the focus control.
class LMouseWheelParam : public LPointWithModifiersParam
{
public:
    static ConstRCPtr<LMouseWheelParam> Create(const PointT<LONG>& point, std::int32_t modifiers,
                                               std::int32_t code);

    std::int32_t GetCode() const { return m_code; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

private:
    LMouseWheelParam(const PointT<LONG>& point, std::int32_t modifiers, std::int32_t code)
        : LPointWithModifiersParam(point, modifiers, 0), m_code(code)
    {
    }

    std::int32_t m_code;
};

// The owner of one control tree in one OS window: it holds the window's
// renderer and top-level control, knows the focus, hover, capture and
// tool-tip controls, gathers what controls invalidate into a pending region
// under its lock, paints the tree when the window paints, and drains its
// own notification queue at every idle pass.
class LRootWindow : public LNotificationDistributor, public LNotificationQueue
{
public:
    // The modifier bits of pointer payloads.
    static constexpr std::int32_t kModifierCtrl = 0x01;
    static constexpr std::int32_t kModifierShift = 0x08;
    static constexpr std::int32_t kModifierAlt = 0x40;

    // A root window for the renderer and the OS window's services (not
    // owned; may be null), whose queue delivers to the root window itself.
    static RCPtr<LRootWindow> Create(const RCPtr<LRenderer>& renderer, IWindowOSServices* window);

    ~LRootWindow() override;

    // The control under a window point, with the point in its coordinates.
    virtual RCPtr<LControl> HitTest(const PointT<LONG>& point, bool updateHover, PointT<LONG>& local);

    // Input from the OS window: kind 0 press, 1 release, 2 double-click
    // press; buttons 1, 2, 4.
    void OnMouseButton(int kind, std::int32_t button, std::int32_t modifiers, const PointT<LONG>& point,
                       std::int32_t pointer);
    void OnMouseMove(const PointT<LONG>& point, std::int32_t modifiers, std::int32_t pointer);
    void OnMouseWheel(const PointT<LONG>& point, std::int32_t modifiers, std::int32_t code);
    void OnKey(const ConstRCPtr<LKeyParam>& key);
    void OnCaptureChanged();
    void TabOutOfWindow(const ConstRCPtr<LKeyParam>& key);
    void RestoreFocus();
    void OnWindowFocusLost();
    void SetHoverControl(const RCPtr<LControl>& control);

    // Painting. Rectangles in window coordinates; what reaches outside the
    // client area is cut off, and what is left of it smaller than 1 by 1 is
    // dropped.
    void InvalidateRect(const RectT<LONG>& rect);
    // The same, cut to the client size the caller has just read.
    void InvalidateRect(const RectT<LONG>& rect, const PointT<LONG>& clientSize);
    // Takes the pending region (after the full repaint, when flagged).
    void MergeInvalidRegion(LRectRegion& out);
    // Paints the tree over the region on the renderer's current context.
    void Paint(const LRectRegion& region);
    void SetFullRepaint(bool full) { m_fullRepaint = full; }
    bool GetFullRepaint() const { return m_fullRepaint; }

    // Focus, capture and hover, as the controls change them.
    void SetFocusControl(const RCPtr<LControl>& control);
    void KillFocusControl();
    // E_INVALIDARG for null; the previous holder is told it lost the
    // capture.
    HRESULT SetCaptureControl(const RCPtr<LControl>& control);
    HRESULT ReleaseCaptureControl();
    const RCPtr<LControl>& GetFocusControl() const { return m_focusControl; }
    const RCPtr<LControl>& GetRestoreFocusControl() const { return m_restoreFocusControl; }
    const RCPtr<LControl>& GetHoverControl() const { return m_hoverControl; }
    const RCPtr<LControl>& GetToolTipControl() const { return m_toolTipControl; }
    const RCPtr<LControl>& GetCaptureControl() const { return m_captureControl; }

    // The top-level control: made by the application's factory from the
    // skin's control of that name (an empty name detaches the current one).
    HRESULT LoadRootControl(const String& name);
    HRESULT SetRootControl(const RCPtr<LControl>& control);
    const RCPtr<LControl>& GetRootControl() const { return m_rootControl; }
    LGlobalHotKeyManager* GetHotKeys() const { return m_hotKeys.Get(); }

    const RCPtr<LRenderer>& GetRenderer() const { return m_renderer; }
    IWindowOSServices* GetOSWindow() const { return m_osWindow; }

    // The client area's screen position and size, refreshed from the OS
    // window when there is one.
    RectT<LONG> GetClientRectOnScreen();
    PointT<LONG> GetClientSize();
    HRESULT RedrawNow();
    std::int32_t GetModifierKeys() const;
    std::int32_t GetMouseButtons() const;
    // The pointer in client coordinates; (0, 0) without an OS window.
    PointT<LONG> GetCursorPos() const;
    // 0 stands for the arrow cursor; returns the cursor set before.
    std::uintptr_t SetCursor(std::uintptr_t cursor);
    // A new client rectangle on the screen; nothing when it is the current
    // one.
    void SetClientRect(const RectT<LONG>& rect);
    void SetTextInputFocus(bool gained, const LControl* control, std::intptr_t argument);
    // The client area has a new size.
    void OnParentResized(const PointT<LONG>& size);
    // What a top-level control in this window is placed against: the
    // desktop work area's extent with the screen's origin in client
    // coordinates, the client extent, and the pointer in client
    // coordinates.
    void GetPlacementReferences(RectT<double>& screen, PointT<double>& clientExtent, PointT<double>& pointer);
    // The size the root control's rules allow for a proposed client size,
    // at least 1 by 1; true when it differs from the proposal.
    bool ConstrainClientSize(PointT<LONG>& size);

    // Ends the window with `result` after the queued notifications; E_FAIL
    // without an OS window.
    HRESULT RequestClose(std::int32_t result);
    // Delivers the queue, then carries out a requested close. true while
    // work remains.
    bool ProcessQueue(bool idle);
    bool IsCloseRequested() const { return m_closeRequested; }
    // The user closed the window from its system menu (not the main
    // window, whose close is the application's exit): a dialog root control
    // closes with result 2, anything else ends the window with 0.
    void OnSystemClose();

    HRESULT ReleaseInternalReferences() override;

private:
    LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* window);

    // Paints `control` and then, above it, the controls that do not clip to
    // their parents, ordered by Z_Order.
    void PaintControl(const RCPtr<LControl>& control, const LRectRegion& region, bool unclippedPass);
    void ClearControls();

    RCPtr<LRenderer> m_renderer;
    IWindowOSServices* m_osWindow;
    RectT<LONG> m_clientRect{0, 0, 1024, 768};
    RCPtr<LControl> m_rootControl;
    LRectRegion m_pendingRegion;
    Mutex m_lock;
    bool m_fullRepaint = false;
    std::int32_t m_doubleClickBits = 0;
    RCPtr<LGlobalHotKeyManager> m_hotKeys;
    RCPtr<LControl> m_focusControl;
    RCPtr<LControl> m_restoreFocusControl;
    RCPtr<LControl> m_hoverControl;
    RCPtr<LControl> m_toolTipControl;
    RCPtr<LControl> m_captureControl;
    bool m_closeRequested = false;
    std::int32_t m_closeResult = 0;
};

HV_TYPE_NAME("class HV::LPointParam", LPointParam);
HV_TYPE_NAME("class HV::LPointWithModifiersParam", LPointWithModifiersParam);
HV_TYPE_NAME("class HV::LMouseButtonParam", LMouseButtonParam);
HV_TYPE_NAME("class HV::LMouseWheelParam", LMouseWheelParam);
HV_TYPE_NAME("class HV::LRootWindow", LRootWindow);

} // namespace HV

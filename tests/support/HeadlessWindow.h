// The OS window of tests: the services a root window needs, over a window of
// the headless window table, with every call recorded and the state the test
// sets (client rectangle on the screen, pointer, buttons, activation, focus,
// modality). Moving it to a new size resizes the tree at once, as the
// window's size message does; PaintNow runs the window's paint pass.
#pragma once

#include "Application/WindowOSServices.h"
#include "ControlBase/RootWindow.h"
#include "RecordingRenderer.h"

#include "ui/Windows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace velmora::test {

class HeadlessWindow : public HV::IWindowOSServices
{
public:
    // A window with its client area at (x, y) on the screen.
    HeadlessWindow(LONG width, LONG height, LONG x = 100, LONG y = 50) : m_client{x, y, width, height}
    {
        m_window = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    }
    ~HeadlessWindow() override
    {
        if (m_window != nullptr)
            DestroyWindow(m_window);
    }
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    // The root window this window carries, its renderer and the render
    // context it paints into (made here for the client rectangle).
    void Attach(HV::LRootWindow* root, RecordingRenderer* renderer)
    {
        m_root = root;
        m_renderer = renderer;
        HV::ConstRCPtr<HV::LRenderContextInfo> context;
        renderer->InitRenderContextInfo({0, 0, m_client.width, m_client.height}, m_window, false, context);
        m_context = context;
    }
    void Detach() { m_root = nullptr; }

    // The paint pass of the window: the root window's pending region (and
    // what was invalidated through this window), a frame on the renderer,
    // the tree painted over the whole client area when all of it is dirty,
    // else over what the program invalidated.
    void PaintNow()
    {
        if (m_root == nullptr || !m_context)
            return;
        HV::LRectRegion local;
        m_root->MergeInvalidRegion(local);
        auto& context = const_cast<HV::LRenderContextInfo&>(*m_context);
        HV::LRectRegion& update = context.GetPaintRegion();
        update.Clear();
        update.AddRegion(local);
        if (m_updateRect.right > m_updateRect.left && m_updateRect.bottom > m_updateRect.top)
            update.AddRect(m_updateRect);
        update.Normalize();
        m_updateRect = {};
        m_renderer->RenderStart(m_context);
        const HV::RectT<LONG>& full = context.GetPaintRect();
        bool whole = false;
        if (update.GetCount() == 1) {
            const HV::LRectRegion::Node* node = update.GetHead();
            whole = node->left == full.x && node->top == full.y && node->right == full.x + full.width &&
                    node->bottom == full.y + full.height;
        }
        m_root->Paint(whole ? update : local);
        m_renderer->RenderFinish(m_context);
    }

    const HV::ConstRCPtr<HV::LRenderContextInfo>& GetContext() const { return m_context; }
    HV::LRenderContextInfo& Context() { return const_cast<HV::LRenderContextInfo&>(*m_context); }

    // State the test sets.
    void SetActive(bool active) { m_active = active; }
    void SetHasFocus(bool focus) { m_hasFocus = focus; }
    void SetModal(bool modal) { m_modal = modal; }
    void SetCursorPosition(LONG x, LONG y) { m_cursor = {x, y}; }
    void SetButtons(int buttons) { m_buttons = buttons; }
    void SetModalResult(int result) { m_modalResult = result; }
    const HV::RectT<LONG>& GetClientRectOnScreen() const { return m_client; }
    std::uintptr_t GetCurrentCursor() const { return m_cursorHandle; }

    // Every call, as "Name arguments", while `recordCalls` is true
    // (benchmarks turn it off: a resized tree invalidates once per control).
    bool recordCalls = true;
    std::vector<std::string> calls;

    // HV::IWindowOSServices
    HRESULT SetTitle(const HV::String& title) override
    {
        Record("SetTitle " + Narrow(title));
        m_title = title;
        return 0;
    }
    const HV::String& GetTitle() const { return m_title; }
    HRESULT InvalidateAll() override
    {
        Record("InvalidateAll");
        m_updateRect = {0, 0, m_client.width, m_client.height};
        return 0;
    }
    HRESULT Invalidate(const HV::RectT<LONG>& r) override
    {
        if (recordCalls)
            Record(Format("Invalidate %d %d %d %d", r.x, r.y, r.width, r.height));
        return 0;
    }
    HRESULT GetClientRect(HV::RectT<LONG>& out) override
    {
        if (m_client.width >= 0 && m_client.height >= 0)
            out = {0, 0, m_client.width, m_client.height};
        return 0;
    }
    HRESULT ScreenToClient(const HV::PointT<LONG>& screen, HV::PointT<LONG>& client) override
    {
        client = {screen.x - m_client.x, screen.y - m_client.y};
        return 0;
    }
    HRESULT ClientToScreen(const HV::PointT<LONG>& client, HV::PointT<LONG>& screen) override
    {
        screen = {client.x + m_client.x, client.y + m_client.y};
        return 0;
    }
    // As SetWindowPos with its size message: a new size runs the size step
    // at once.
    HRESULT SetClientRect(const HV::RectT<LONG>& r) override
    {
        Record(Format("SetClientRect %d %d %d %d", r.x, r.y, r.width, r.height));
        const bool resized = r.width != m_client.width || r.height != m_client.height;
        m_client = r;
        if (resized)
            OnSize();
        return 0;
    }
    bool ShowWindow(int command) override
    {
        Record(Format("ShowWindow %d", command));
        const bool was = m_visible;
        m_visible = command != 0;
        return was;
    }
    HRESULT RedrawNow() override
    {
        Record("RedrawNow");
        PaintNow();
        return 0;
    }
    HRESULT BringToTop() override
    {
        Record("BringToTop");
        return 0;
    }
    HRESULT SetTopMost(bool topMost) override
    {
        Record(Format("SetTopMost %d", topMost ? 1 : 0));
        return 0;
    }
    HRESULT EndDialog(int result) override
    {
        Record(Format("EndDialog %d", result));
        return 0;
    }
    int RunModalLoop() override
    {
        Record("RunModalLoop");
        return m_modalResult;
    }
    bool IsModal() override { return m_modal; }
    bool IsActive() override { return m_active; }
    bool HasFocus() override { return m_hasFocus; }
    HRESULT SetFocus() override
    {
        Record("SetFocus");
        return 0;
    }
    std::uintptr_t SetCursor(std::uintptr_t cursor) override
    {
        if (recordCalls)
            Record(Format("SetCursor %d", static_cast<int>(cursor)));
        const std::uintptr_t previous = m_cursorHandle;
        m_cursorHandle = cursor;
        return previous;
    }
    HRESULT GetCursorPos(HV::PointT<LONG>& out) override
    {
        out = m_cursor;
        return 0;
    }
    int GetMouseButtons() override { return m_buttons; }
    HWND GetWindowHandle() override { return m_window; }
    HRESULT SetTextInputFocus(bool gained, std::intptr_t argument) override
    {
        Record(Format("SetTextInputFocus %d %d", gained ? 1 : 0, static_cast<int>(argument)));
        return 0;
    }

private:
    // The window's size message: the context's paint rectangle follows, the
    // tree is told, and the whole client area is painted again.
    void OnSize()
    {
        if (m_context)
            Context().SetPaintRect({0, 0, m_client.width, m_client.height});
        if (m_root == nullptr)
            return;
        m_root->OnParentResized({m_client.width, m_client.height});
        m_root->SetFullRepaint(true);
    }

    void Record(std::string call)
    {
        if (recordCalls)
            calls.push_back(std::move(call));
    }

    template <class... Args>
    static std::string Format(const char* format, Args... args)
    {
        char line[128];
        std::snprintf(line, sizeof line, format, args...);
        return line;
    }
    static std::string Narrow(const HV::String& text)
    {
        std::string narrow;
        for (const char16_t* p = text.GetData(); p != nullptr && *p != 0; ++p)
            narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
        return narrow;
    }

    HWND m_window = nullptr;
    HV::RectT<LONG> m_client;
    HV::LRootWindow* m_root = nullptr;
    RecordingRenderer* m_renderer = nullptr;
    HV::ConstRCPtr<HV::LRenderContextInfo> m_context;
    HV::RegionRect m_updateRect{};
    HV::String m_title;
    HV::PointT<LONG> m_cursor{0, 0};
    int m_buttons = 0;
    bool m_active = true;
    bool m_hasFocus = false;
    bool m_modal = false;
    bool m_visible = false;
    int m_modalResult = 0;
    std::uintptr_t m_cursorHandle = 0;
};

} // namespace velmora::test

// A fixture for window-layer tests on virtual time: a registered class
// ("Recording", CS_DBLCLKS) whose procedure logs every message and lets the
// test handle some before the default procedure does.
#pragma once

#include "PlatformControl.h"
#include "UiControl.h"
#include "ui/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace velmora::test {

struct Logged {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    friend bool operator==(const Logged&, const Logged&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Logged& logged)
    {
        return out << "{" << logged.window << ", 0x" << std::hex << logged.message << ", 0x" << logged.wParam
                   << ", 0x" << logged.lParam << std::dec << "}";
    }
};

class RecordingWindows : public ::testing::Test {
public:
    using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        log_.push_back({window, message, wParam, lParam});
        if (handler_)
            if (const std::optional<LRESULT> result = handler_(window, message, wParam, lParam))
                return *result;
        return DefWindowProcW(window, message, wParam, lParam);
    }

protected:
    void SetUp() override
    {
        velmora::platform::UseVirtualTime();
        WNDCLASSW windowClass{};
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = &RecordingWindows::Procedure;
        windowClass.lpszClassName = u"Recording";
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        log_.clear();
        handler_ = nullptr;
    }

    void TearDown() override
    {
        handler_ = nullptr;
        for (HWND window : made_)
            if (IsWindow(window))
                DestroyWindow(window);
        UnregisterClassW(u"Recording", nullptr);
    }

    // A window of the class at `at` (window rectangle; a child's in its
    // parent's client coordinates).
    HWND Make(DWORD style = 0, HWND parent = nullptr, RECT at = RECT{10, 20, 110, 80},
              const char16_t* className = u"Recording")
    {
        const HWND window = CreateWindowExW(0, className, u"", style, at.left, at.top, at.right - at.left,
                                            at.bottom - at.top, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        made_.push_back(window);
        return window;
    }

    // Takes, translates and dispatches every message there is now.
    static void Pump()
    {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    static void Handle(Handler handler) { handler_ = std::move(handler); }
    static void Clear() { log_.clear(); }
    static const std::vector<Logged>& Log() { return log_; }
    // The messages logged (for one window, when given).
    static std::vector<UINT> Messages(HWND window = nullptr)
    {
        std::vector<UINT> messages;
        for (const Logged& logged : log_)
            if (window == nullptr || logged.window == window)
                messages.push_back(logged.message);
        return messages;
    }
    // The logged messages among `wanted`, in order.
    static std::vector<Logged> Only(std::initializer_list<UINT> wanted)
    {
        std::vector<Logged> picked;
        for (const Logged& logged : log_)
            if (std::find(wanted.begin(), wanted.end(), logged.message) != wanted.end())
                picked.push_back(logged);
        return picked;
    }

private:
    static inline std::vector<Logged> log_;
    static inline Handler handler_;
    std::vector<HWND> made_;
};

} // namespace velmora::test

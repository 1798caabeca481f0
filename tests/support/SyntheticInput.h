// Input as the OS window delivers it to its root window, for tests. Every
// call first sets what the window and the application report for that
// moment (the pointer in client and screen coordinates, the held buttons,
// the modifier keys), as the OS has changed them before the message
// arrives, and then calls the root window's entry. Points are in client
// coordinates; modifiers are Ctrl 0x01, Shift 0x08, Alt 0x40.
#pragma once

#include "ControlBase/RootWindow.h"
#include "HeadlessWindow.h"
#include "System/Keys/KeyCode.h"
#include "System/Keys/KeyParam.h"
#include "TestApplication.h"

#include <cstdint>

namespace velmora::test {

class SyntheticInput
{
public:
    // Virtual keys of the modifiers.
    static constexpr int kKeyShift = 0x10;
    static constexpr int kKeyControl = 0x11;
    static constexpr int kKeyMenu = 0x12;

    SyntheticInput(TestApplication& app, HeadlessWindow& window, HV::LRootWindow& root)
        : m_app(app), m_window(window), m_root(root)
    {
    }

    // A button goes down (1 left, 2 middle, 4 right): its bit is held from
    // now on.
    void Press(LONG x, LONG y, int button = 1, int modifiers = 0)
    {
        Prepare(x, y, m_buttons | button, modifiers);
        m_root.OnMouseButton(0, button, modifiers, {x, y}, 0);
    }
    // The button comes up: its bit is no longer held.
    void Release(LONG x, LONG y, int button = 1, int modifiers = 0)
    {
        Prepare(x, y, m_buttons & ~button, modifiers);
        m_root.OnMouseButton(1, button, modifiers, {x, y}, 0);
    }
    // The second press of a double click (the OS's double-click message);
    // the release that follows is an ordinary Release.
    void DoubleClick(LONG x, LONG y, int button = 1, int modifiers = 0)
    {
        Prepare(x, y, m_buttons | button, modifiers);
        m_root.OnMouseButton(2, button, modifiers, {x, y}, 0);
    }
    // Press and release at one point.
    void Click(LONG x, LONG y, int button = 1, int modifiers = 0)
    {
        Press(x, y, button, modifiers);
        Release(x, y, button, modifiers);
    }
    void Move(LONG x, LONG y, int modifiers = 0)
    {
        Prepare(x, y, m_buttons, modifiers);
        m_root.OnMouseMove({x, y}, modifiers, 0);
    }
    // A wheel step: code 0 vertical negative, 1 vertical positive, 2
    // horizontal negative, 3 horizontal positive.
    void Wheel(LONG x, LONG y, int code, int modifiers = 0)
    {
        Prepare(x, y, m_buttons, modifiers);
        m_root.OnMouseWheel({x, y}, modifiers, code);
    }
    // A key message from the keyboard; the key's previous state is what the
    // application reported for it until now.
    void Key(int virtualKey, bool down, int modifiers = 0)
    {
        SetModifiers(modifiers);
        const bool wasDown = (m_app.GetKeyState(virtualKey) & 0x8000) != 0;
        m_app.SetKeyDown(virtualKey, down);
        const HV::KeyCode key = HV::KeyCode::FromVirtualKey(static_cast<std::uint32_t>(virtualKey), down,
                                                            wasDown ? 1 : 0, static_cast<std::uint32_t>(modifiers));
        m_root.OnKey(HV::LKeyParam::Create(key, true));
    }
    // Key down, then key up.
    void Stroke(int virtualKey, int modifiers = 0)
    {
        Key(virtualKey, true, modifiers);
        Key(virtualKey, false, modifiers);
    }
    // A character message from the keyboard.
    void Char(char16_t character, int modifiers = 0)
    {
        SetModifiers(modifiers);
        m_root.OnKey(HV::LKeyParam::Create(
            HV::KeyCode::FromCharacter(character, static_cast<std::uint32_t>(modifiers)), true));
    }

    // The buttons held now.
    int Buttons() const { return m_buttons; }

private:
    void Prepare(LONG x, LONG y, int buttons, int modifiers)
    {
        m_buttons = buttons;
        m_window.SetCursorPosition(x, y);
        m_window.SetButtons(buttons);
        const HV::RectT<LONG>& client = m_window.GetClientRectOnScreen();
        m_app.SetCursorPos(client.x + x, client.y + y);
        m_app.SetMouseButtons(buttons);
        SetModifiers(modifiers);
    }
    void SetModifiers(int modifiers)
    {
        m_app.SetKeyDown(kKeyControl, (modifiers & HV::LRootWindow::kModifierCtrl) != 0);
        m_app.SetKeyDown(kKeyShift, (modifiers & HV::LRootWindow::kModifierShift) != 0);
        m_app.SetKeyDown(kKeyMenu, (modifiers & HV::LRootWindow::kModifierAlt) != 0);
    }

    TestApplication& m_app;
    HeadlessWindow& m_window;
    HV::LRootWindow& m_root;
    int m_buttons = 0;
};

} // namespace velmora::test

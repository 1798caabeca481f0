// The application object of tests: the framework's own, with a measurement
// renderer that the test chooses (a RecordingRenderer unless told
// otherwise), a control factory read from the test's documents, the
// platform's virtual clock, and a desktop, pointer, keyboard and cursors
// that the test sets.
#pragma once

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "RecordingRenderer.h"
#include "TestResources.h"

#include "platform/Clock.h"

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

class TestApplication : public HV::LFrameworkApp
{
public:
    // Under virtual time the clock starts at 10 s, so that "moments ago"
    // never reaches 0.
    TestApplication() : m_renderer(new RecordingRenderer), m_measurement(m_renderer.Get())
    {
        using namespace std::chrono_literals;
        using namespace velmora::platform;
        if (CurrentTimeMode() == TimeMode::Unchosen)
            UseVirtualTime(10s);
        else if (CurrentTimeMode() == TimeMode::Virtual && Now().time_since_epoch() < 10s)
            RunFor(10s - Now().time_since_epoch());
    }

    HV::ConstRCPtr<HV::LMeasurementRenderer> GetMeasurementRenderer() const override { return m_measurement; }

    // The recording renderer made with the application.
    RecordingRenderer& Renderer() { return *m_renderer; }
    // Another measurement renderer, or none.
    void SetMeasurementRenderer(const HV::ConstRCPtr<HV::LMeasurementRenderer>& renderer)
    {
        m_measurement = renderer;
    }

    // The platform's clock, in seconds: the one windows and timers run on.
    double GetTime() const override
    {
        return std::chrono::duration<double>(velmora::platform::Now().time_since_epoch()).count();
    }

    // A control factory of the application `name` read from the given
    // documents (the skin document is plain text, string tables are given
    // as their bytes, UTF-16 included) as the program's resources; an empty
    // document is left out. Returns Initialize's result; the factory and its
    // framework strings become the application's either way.
    HRESULT LoadDocuments(std::string_view skins, std::string_view applicationStrings = {},
                          std::uint32_t localeId = 0x0409, const char16_t* name = u"Tandrel")
    {
        if (!skins.empty())
            m_documents.AddDocument(u"APP_SKINS", skins);
        if (!applicationStrings.empty())
            m_documents.AddDocument(u"APP_STRINGS", applicationStrings);
        HV::RCPtr<HV::LControlFactory> factory(new HV::LControlFactory(name));
        const HRESULT result = factory->Initialize(u"::", localeId);
        SetControlFactory(factory);
        return result;
    }
    // Further resources (images, other documents) for the test.
    TestResources& Resources() { return m_documents; }

    void GetScreenWorkArea(int& x, int& y, int& width, int& height) const override
    {
        x = m_workArea[0];
        y = m_workArea[1];
        width = m_workArea[2];
        height = m_workArea[3];
    }
    void SetScreenWorkArea(int x, int y, int width, int height) { m_workArea = {x, y, width, height}; }

    // Message boxes the application was asked to show, in order; each is
    // answered with 0, as the framework's own application answers.
    struct MessageBoxRecord {
        std::string text;
        std::string caption;
        UINT type;
    };
    int ShowMessageBox(const HV::String& text, const HV::String& caption, UINT type) const override
    {
        messageBoxes.push_back({HV::NarrowString(text).GetData(), HV::NarrowString(caption).GetData(), type});
        return 0;
    }
    mutable std::vector<MessageBoxRecord> messageBoxes;

    HV::PointT<int> GetCursorPos() const override { return m_cursor; }
    void SetCursorPos(int x, int y) { m_cursor = {x, y}; }

    // The buttons held while no window of the application is active.
    void SetMouseButtons(int buttons) { m_buttons = buttons; }

    // The platform's clock in milliseconds, as timeGetTime counts them.
    DWORD GetMilliseconds() const override
    {
        using namespace std::chrono;
        return static_cast<DWORD>(duration_cast<milliseconds>(velmora::platform::Now().time_since_epoch()).count());
    }

    SHORT GetKeyState(int virtualKey) const override
    {
        // The mouse buttons' virtual keys follow the held buttons.
        constexpr int kButtonKeys[][2] = {{0x01, 1}, {0x04, 2}, {0x02, 4}};
        for (const auto& [key, bit] : kButtonKeys)
            if (virtualKey == key)
                return (m_buttons & bit) != 0 ? static_cast<SHORT>(0x8000) : 0;
        const auto found = m_keysDown.find(virtualKey);
        return found != m_keysDown.end() && found->second ? static_cast<SHORT>(0x8000) : 0;
    }
    void SetKeyDown(int virtualKey, bool down) { m_keysDown[virtualKey] = down; }

    // Each name gets its own handle the first time it is asked for, and
    // keeps it.
    HV::CursorHandle GetCursorByName(const HV::String& name) const override
    {
        const std::u16string key(name.GetData());
        const auto [entry, added] = m_cursors.try_emplace(key, m_cursors.size() + 0x100);
        return entry->second;
    }

private:
    HV::RCPtr<RecordingRenderer> m_renderer;
    HV::ConstRCPtr<HV::LMeasurementRenderer> m_measurement;
    TestResources m_documents;
    std::array<int, 4> m_workArea{0, 0, 1920, 1040};
    HV::PointT<int> m_cursor{0, 0};
    std::map<int, bool> m_keysDown;
    int m_buttons = 0;
    mutable std::map<std::u16string, HV::CursorHandle> m_cursors;
};

} // namespace velmora::test

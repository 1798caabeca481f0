// The control panel as it ships: the program's skin and string documents
// (or damaged copies of them) with its images, version block, icon and
// cursors (this executable carries the program's table of those), started
// over the engine and the stand-in client library in a headless window of
// the chosen skin's size, on virtual time.
#pragma once

#include "PanelTestSupport.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace velmora::test {

// The panel of the device's standard properties, by its path from the main
// control.
inline constexpr char16_t kProperties[] = u"viewDevice/panelDriverStandardProperties";

// The shipped skins ("APP_SKINS") or string tables ("APP_STRINGS").
inline std::string ShippedDocument(std::u16string_view name)
{
    std::ifstream file(name == u"APP_SKINS" ? PANEL_SKINS : PANEL_STRINGS, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class ShippedPanel : public PanelFixture
{
protected:
    void TearDown() override
    {
        PanelFixture::TearDown();
        documents.reset();
    }

    // The program's documents from here on: these (one left out when empty).
    void UseDocuments(const std::string& skins = ShippedDocument(u"APP_SKINS"),
                      const std::string& strings = ShippedDocument(u"APP_STRINGS"))
    {
        documents.reset();
        documents = std::make_unique<TestResources>();
        if (!skins.empty())
            documents->AddDocument(u"APP_SKINS", skins);
        if (!strings.empty())
            documents->AddDocument(u"APP_STRINGS", strings);
    }

    // The application over the documents in use (the shipped ones unless a
    // test chose others), on a screen of `dpi`; nothing started yet. The
    // factory's result is kept.
    LApplication& MakeShipped(int dpi)
    {
        if (!documents)
            UseDocuments();
        velmora::platform::SetScreenDpi(dpi);
        HV::RCPtr<HV::LControlFactory> factory(new HV::LControlFactory(u"Velmora"));
        loaded = factory->Initialize(u"::", 0x0409);
        app = std::make_unique<LApplication>(factory, HV::String(u"\"Velmora.exe\""));
        return *app;
    }

    // Started, and the main window of the chosen skin's size opened with
    // "mainControl": LoadRootControl's result.
    HRESULT OpenShipped(int dpi = 96)
    {
        MakeShipped(dpi);
        EXPECT_GE(loaded, 0);
        EXPECT_GE(app->RunApplicationStartup(), 0);
        const bool large = app->GetCurrentSkinIndex() == 1;
        window = std::make_unique<HeadlessWindow>(large ? 648 : 324, large ? 437 : 219);
        renderer = new RecordingRenderer;
        root = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(renderer.Get()), window.get());
        window->Attach(root.Get(), renderer.Get());
        app->AddRootWindow(root);
        return root->LoadRootControl(u"mainControl");
    }

    std::unique_ptr<TestResources> documents;
    HRESULT loaded = 0;
};

} // namespace velmora::test

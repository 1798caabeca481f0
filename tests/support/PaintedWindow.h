// A control tree in a headless window painted by the program's GDI+
// renderer, which also measures the texts, as in the program: the fixture
// of the tests that look at pixels and leave a screenshot for people to
// look at.
#pragma once

#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "HeadlessWindow.h"
#include "Renderer/Renderer.h"
#include "TestApplication.h"
#include "UiControl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace velmora::test {

class PaintedWindowFixture : public ::testing::Test
{
protected:
    // A window of that client size on its own GDI+ renderer, with the
    // documents already loaded and `rootName` loaded as its root control.
    void OpenPainted(LONG width, LONG height, const char16_t* rootName)
    {
        m_width = width;
        m_height = height;
        window = std::make_unique<HeadlessWindow>(width, height);
        made = HV::LRenderer::Create(1, window->GetWindowHandle());
        ASSERT_TRUE(made);
        renderer = HV::RCPtr<HV::LRenderer>(const_cast<HV::LRenderer*>(made.Get()));
        app.SetMeasurementRenderer(made);
        root = HV::LRootWindow::Create(renderer, window.get());
        window->Attach(root.Get(), &app.Renderer());
        app.AddRootWindow(root);
        ASSERT_EQ(root->LoadRootControl(rootName), 0);
        ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, width, height}, window->GetWindowHandle(), false, context),
                  0);
    }
    void TearDown() override
    {
        if (!window)
            return;
        window->Detach();
        app.RemoveRootWindow(root.Get());
        root = nullptr;
        app.SetMeasurementRenderer(nullptr);
        context = nullptr;
        renderer = nullptr;
        made = nullptr;
        window.reset();
    }

    // The whole window painted in one frame; its image, also written as a
    // PNG file at `path`.
    platform::PixelImage PaintAll(const std::string& path)
    {
        HV::LRectRegion pending;
        root->MergeInvalidRegion(pending);
        HV::LRectRegion& region = const_cast<HV::LRenderContextInfo&>(*context).GetPaintRegion();
        region.Clear();
        region.AddRect(HV::RegionRect{0, 0, m_width, m_height});
        EXPECT_EQ(renderer->RenderStart(context), 0);
        root->Paint(region);
        EXPECT_EQ(renderer->RenderFinish(context), 0);
        const std::vector<std::uint8_t> png = platform::WindowScreenshotPng(window->GetWindowHandle());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        return *platform::WindowImage(window->GetWindowHandle());
    }

    TestApplication app;
    std::unique_ptr<HeadlessWindow> window;
    HV::ConstRCPtr<HV::LRenderer> made;
    HV::RCPtr<HV::LRenderer> renderer;
    HV::RCPtr<HV::LRootWindow> root;
    HV::ConstRCPtr<HV::LRenderContextInfo> context;

private:
    LONG m_width = 0;
    LONG m_height = 0;
};

} // namespace velmora::test

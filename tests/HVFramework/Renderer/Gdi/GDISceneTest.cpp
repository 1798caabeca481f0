// The scene through the GDI+ renderer into a window, against its reference
// image. Shapes and images must match exactly; the text's box within a
// stated tolerance, so that a font package update does not fail the test.
// The window's screenshot is written to the build folder for people to look
// at (gdi-scene.png).
#include "GdiRendererFixture.h"
#include "RenderScene.h"

#include "Utilities/ResourceModule.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace velmora::test;
using velmora::platform::PixelImage;

// A text pixel differs when a channel is off by more than this; the text
// box matches when no more than this share of its pixels differ.
constexpr int kTextChannelTolerance = 48;
constexpr double kTextDifferingShare = 0.04;

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool InTextBox(int x, int y)
{
    return x >= kSceneTextBox.x && x < kSceneTextBox.x + kSceneTextBox.width && y >= kSceneTextBox.y &&
           y < kSceneTextBox.y + kSceneTextBox.height;
}

int ChannelDistance(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

TEST(GdiScene, ReachesTheWindowAsItsReferenceShowsIt)
{
    velmora::platform::UseVirtualTime();
    HV::SetResourceModule(GetModuleHandleW(nullptr));
    const HWND window =
        CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, kSceneWidth, kSceneHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        const HV::ConstRCPtr<HV::LRenderer> made = HV::LRenderer::Create(1, window);
        HV::ConstRCPtr<HV::LRenderContextInfo> context;
        auto& renderer = const_cast<HV::LRenderer&>(*made);
        ASSERT_EQ(renderer.InitRenderContextInfo({0, 0, kSceneWidth, kSceneHeight}, window, false, context), 0);
        DrawRenderScene(renderer, context);
    }
    HV::SetResourceModule(nullptr);

    const std::vector<std::uint8_t> screenshot = velmora::platform::WindowScreenshotPng(window);
    std::ofstream(std::string(VELMORA_GDI_OUTPUT_DIR) + "/gdi-scene.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(screenshot.data()), std::streamsize(screenshot.size()));
    const PixelImage drawn = *velmora::platform::WindowImage(window);
    DestroyWindow(window);

    const auto reference =
        velmora::platform::DecodePng(ReadFile(std::string(VELMORA_GDI_REFERENCE_DIR) + "/scene.png"));
    ASSERT_TRUE(reference.has_value()) << "no reference image";
    ASSERT_EQ(reference->width, drawn.width);
    ASSERT_EQ(reference->height, drawn.height);
    int textPixels = 0;
    int textDiffering = 0;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            const std::uint32_t want = reference->At(x, y) | 0xFF000000u;
            if (!InTextBox(x, y)) {
                ASSERT_EQ(drawn.At(x, y), want) << "at " << x << "," << y;
                continue;
            }
            ++textPixels;
            textDiffering += ChannelDistance(drawn.At(x, y), want) > kTextChannelTolerance;
        }
    EXPECT_LE(textDiffering, textPixels * kTextDifferingShare) << textDiffering << " of " << textPixels;
}

} // namespace

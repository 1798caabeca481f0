// The control panel's skin painted by the GDI+ renderer into its window:
// the pixels of the solid parts carry their colorizers' colours, and a
// drop-down list that does not clip to its combo box covers what lies
// beneath it. The window's image is left in the build folder as
// scenario-c.png, and scenario-c-open.png with the list shown, for people
// to look at.
#include "PaintedWindow.h"
#include "ScenarioSkin.h"

#include "UiControl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <string>

namespace velmora::test {
namespace {

using namespace scenario;

class ScenarioCTest : public PaintedWindowFixture
{
protected:
    // The panel in a window of the default skin's size, on a GDI+ renderer
    // made for that window, which also measures the texts, as in the
    // program.
    void SetUp() override
    {
        ASSERT_EQ(app.LoadDocuments(ScenarioSkins(), ScenarioStrings(), 0x0407), 0);
        RegisterScenarioClasses(*app.GetControlFactory());
        OpenPainted(324, 219, u"mainControl");
    }

    // The whole window painted in one frame; its image, also left in the
    // build folder under that name.
    platform::PixelImage PaintAll(const char* screenshot)
    {
        return PaintedWindowFixture::PaintAll(std::string(VELMORA_CONTROLBASE_OUTPUT_DIR) + "/" + screenshot);
    }

    HV::RCPtr<HV::LControl> Find(std::initializer_list<const char16_t*> path)
    {
        HV::RCPtr<HV::LControl> control = root->GetRootControl();
        for (const char16_t* name : path)
            control = control ? control->FindChildControl(name) : nullptr;
        EXPECT_TRUE(control);
        return control;
    }
};

std::string Hex(std::uint32_t argb)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%08X", static_cast<unsigned>(argb));
    return text;
}

struct Probe
{
    const char* where;
    int x;
    int y;
    DWORD colour;
};

void ExpectColours(const platform::PixelImage& image, std::span<const Probe> probes)
{
    for (const Probe& probe : probes)
        EXPECT_EQ(Hex(image.At(probe.x, probe.y)), Hex(probe.colour)) << probe.where;
}

// Points inside solid parts, away from any text, in window coordinates.
constexpr Probe kProbes[] = {
    {"the view's background", 5, 5, kBackdrop},
    {"the view's background beside the hardware icon", 251, 158, kBackdrop},
    {"the product logo", 200, 20, kLogo},
    {"the product picture", 80, 120, kPicture},
    {"the hardware icon, centred in its button", 260, 167, kIconOff},
    {"the streaming icon, centred in its button", 260, 192, kIconOff},
    {"the sample-rate box's left piece", 173, 99, kComboEdge},
    {"the sample-rate box's middle", 178, 90, kComboFill},
    {"the sample-rate box's right piece", 265, 99, kComboEdge},
    {"the slider's track", 200, 145, kTrack},
    {"the slider's left end", 172, 145, kTrack},
};

TEST_F(ScenarioCTest, SolidPartsShowTheirColorizersColours)
{
    const platform::PixelImage image = PaintAll("scenario-c.png");
    ASSERT_EQ(image.width, 324);
    ASSERT_EQ(image.height, 219);
    ExpectColours(image, kProbes);
    // Some text in the default text colour: the sample-rate caption.
    int ink = 0;
    for (int y = 75; y < 89; ++y)
        for (int x = 172; x < 249; ++x)
            ink += image.At(x, y) != kBackdrop;
    EXPECT_GT(ink, 20);
}

TEST_F(ScenarioCTest, AnUnclippedListLiesAboveWhatItCovers)
{
    // The sample-rate box's list, shown as when the box opens: 100 x 80 from
    // (172, 109), over the buffer-size panel and past the bottom of the
    // properties panel that holds both.
    Find({u"viewDevice", u"panelDriverStandardProperties", u"panelSampleRate", u"comboBoxSampleRate", u"listBox"})
        ->SetVisible(true);
    const platform::PixelImage image = PaintAll("scenario-c-open.png");
    const Probe probes[] = {
        {"the list's inside over the slider", 200, 145, kMenuFill},
        {"the list's inside below the properties panel", 200, 170, kMenuFill},
        {"the list's left frame", 175, 150, kMenuFrame},
        {"the list's bottom frame", 200, 185, kMenuFrame},
        {"the view below the list", 210, 205, kBackdrop},
        {"the view right of the list", 290, 160, kBackdrop},
    };
    ExpectColours(image, probes);
}

} // namespace
} // namespace velmora::test

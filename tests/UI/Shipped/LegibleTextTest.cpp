// The panel's texts as its users read them: in both skins, measured by the
// renderer the program paints with, every text a control shows lies whole
// inside what the control, its text box and its ancestors leave visible, and
// the rows of an open list lie apart; after start-up and with each combo
// box's list open.
#include "ShippedPanel.h"

#include "ControlBase/ControlLayoutFlags.h"
#include "ControlBase/Look.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBoxItem.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Graphics/FontText.h"

#include "ControlPaths.h"
#include "RootModuleInterface.h"

#include <algorithm>
#include <optional>
#include <set>

namespace velmora::test {
namespace {

using Rect = HV::RectT<double>;

constexpr char16_t kProperties[] = u"viewDevice/panelDriverStandardProperties";

// A list of 32-bit integers as the device sends it.
HV::Variant IntList(std::initializer_list<std::int32_t> numbers)
{
    std::vector<HV::Variant> elements;
    for (std::int32_t number : numbers)
        elements.emplace_back() = number;
    HV::Variant list;
    list.SetArray(elements.data(), static_cast<unsigned>(elements.size()));
    return list;
}

// The internal clock, the word clock ('virt') and the coaxial S/PDIF input
// ('spdf'), each as its type and instance.
HV::Variant ClockList()
{
    constexpr std::int32_t kWordClock = 0x76697274;
    constexpr std::int32_t kSpdifCoax = 0x73706466;
    const HV::Variant elements[] = {IntList({0, 0}), IntList({kWordClock, 0}), IntList({kSpdifCoax, 0})};
    HV::Variant list;
    list.SetArray(elements, 3);
    return list;
}

// The rates 44100 and 48000, the first current, the choice free.
HV::Variant RateList()
{
    std::vector<HV::Variant> elements(4);
    elements[0] = 0;
    elements[1] = -1;
    for (std::size_t i = 2; i < 4; ++i) {
        const double rate = i == 2 ? 44100.0 : 48000.0;
        elements[i].SetTyped(HV::VariantType::Double, &rate, sizeof rate);
    }
    HV::Variant list;
    list.SetArray(elements.data(), static_cast<unsigned>(elements.size()));
    return list;
}

Rect Intersection(const Rect& a, const Rect& b)
{
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

bool Inside(const Rect& inner, const Rect& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

bool Empty(const Rect& r)
{
    return r.width <= 0 || r.height <= 0;
}

std::string Describe(const Rect& r)
{
    return testing::PrintToString(std::vector<double>{r.x, r.y, r.width, r.height});
}

Rect Absolute(const HV::LControl& control)
{
    const HV::PointT<double> at = control.GetAbsolutePosition();
    return {at.x, at.y, control.GetPlacementRectangle().width, control.GetPlacementRectangle().height};
}

// What of the control the window shows, in the window's pixels: its own
// rectangle, cut by each ancestor it is clipped to (the ancestor's client
// area, or the whole ancestor for children docked on both axes) up to the
// first control painted unclipped, and by the window.
Rect VisibleArea(const HV::LControl& control, const Rect& window)
{
    Rect visible = Intersection(Absolute(control), window);
    for (const HV::LControl* child = &control; HV::ClipsToParent(*child) && child->GetParent();) {
        const HV::LControl& parent = *child->GetParent();
        Rect clip = Absolute(parent);
        if (HV::DockedAxes(*child) < 2) {
            if (const HV::RCPtr<HV::LLook> look = parent.GetLook(-1)) {
                const HV::RectT<LONG>& children = look->GetChildrenClipRect();
                clip = Intersection(clip, {clip.x + children.x, clip.y + children.y, double(children.width),
                                           double(children.height)});
            }
        }
        visible = Intersection(visible, clip);
        child = &parent;
    }
    return visible;
}

struct ShownText
{
    const HV::LControl* control;
    std::string text;
    Rect extent;
};

// Every line of text the tree below `main` draws, with where it lies; a
// control the window does not show at all draws none. A line cut by its
// control, its text box, an ancestor or the window is reported in `cuts`.
std::vector<ShownText> ShownTexts(const HV::RCPtr<HV::LControl>& main, const Rect& window,
                                  std::vector<std::string>& cuts)
{
    std::vector<ShownText> shown;
    for (const HV::RCPtr<HV::LControl>& control : AllControls(main)) {
        if (!control->IsVisible(1))
            continue;
        const Rect area = VisibleArea(*control, window);
        if (Empty(area))
            continue;
        const Rect at = Absolute(*control);
        for (std::uint32_t i = 0; i < control->GetLookWeightCount(); ++i) {
            const HV::RCPtr<HV::LLook> look = control->GetLook(static_cast<std::int32_t>(i));
            if (control->GetLookWeight(i) <= 0 || !look || !look->GetText())
                continue;
            HV::LFontText& text = *look->GetText();
            const HV::RectT<LONG>& box = look->GetTextRect();
            const Rect boxArea{at.x + box.x, at.y + box.y, double(box.width), double(box.height)};
            for (int line = 0; line < text.GetLineCount(); ++line) {
                const std::string words = Narrow(text.GetLineText(line));
                if (words.find_first_not_of(' ') == std::string::npos)
                    continue;
                const HV::RectT<float>& placed = text.GetLine(line);
                const Rect extent{boxArea.x + placed.x, boxArea.y + placed.y, placed.width, placed.height};
                shown.push_back({control.Get(), words, extent});
                if (!Inside(extent, Intersection(area, boxArea)))
                    cuts.push_back("\"" + words + "\" of " + Narrow(control->GetName()) + " at " + Describe(extent) +
                                   " in the text box " + Describe(boxArea) + ", visible " + Describe(area));
            }
        }
    }
    return shown;
}

class LegibleTextTest : public ShippedPanel
{
protected:
    void TearDown() override
    {
        ShippedPanel::TearDown();
        painter = nullptr;
    }

    // The shipped panel on a screen of `dpi`, with the program's GDI+
    // renderer for its window, which also measures the texts, after its
    // first idle passes.
    void OpenOnProgramRenderer(int dpi)
    {
        // A font keeps the metrics of the first renderer that measured it,
        // for the life of the process: those of earlier tests' recording
        // renderers are forgotten.
        HV::LFont::GetRegistry().SetCount(0);
        MakeShipped(dpi);
        ASSERT_GE(loaded, 0);
        ASSERT_GE(app->RunApplicationStartup(), 0);
        const bool large = app->GetCurrentSkinIndex() == 1;
        window = std::make_unique<HeadlessWindow>(large ? 648 : 324, large ? 437 : 219);
        painter = HV::LRenderer::Create(1, window->GetWindowHandle());
        ASSERT_TRUE(painter);
        renderer = new RecordingRenderer;
        root = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(const_cast<HV::LRenderer*>(painter.Get())),
                                       window.get());
        window->Attach(root.Get(), renderer.Get());
        app->AddRootWindow(root);
        ASSERT_GE(root->LoadRootControl(u"mainControl"), 0);
        for (int i = 0; i < 3; ++i)
            IdlePass();
    }

    Rect WindowArea() const
    {
        const HV::RectT<double>& main = root->GetRootControl()->GetPlacementRectangle();
        return {0, 0, main.width, main.height};
    }

    HV::ConstRCPtr<HV::LRenderer> painter;
};

TEST_F(LegibleTextTest, EveryTextShownLiesWholeInsideWhatItsControlsLeaveVisible)
{
    struct Case {
        const char* what;
        bool device;
        std::optional<HV::Variant> range;
        const char16_t* open;  // the combo box whose list is open
        std::vector<std::string> seen;
    };
    const std::vector<std::string> captions = {"SAMPLE RATE", "BUFFER SIZE", "HARDWARE", "STREAMING", "Version"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), captions.begin(), captions.end());
        return more;
    };
    const Case cases[] = {
        {"without a device", false, std::nullopt, nullptr, with({"44100", "N/A"})},
        {"at start-up", true, std::nullopt, nullptr, with({"44100", "256"})},
        {"with the rate list open", true, std::nullopt, u"panelSampleRate/comboBoxSampleRate",
         with({"44100", "48000"})},
        {"with the clock list open", true, std::nullopt, u"comboBoxClockSource",
         with({"Internal", "Word Clock", "S/PDIF Coax"})},
        {"with doubling sizes and their list open", true, IntList({64, 4096, -1}),
         u"panelBufferSize/comboBoxBuffer", with({"64", "4096"})},
    };
    for (int dpi : {96, 192}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi, " << c.what);
            InstallLibrary(c.device);
            if (c.device) {
                pl::SetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kSampleRateList, RateList());
                pl::SetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kClockSourceList, ClockList());
            }
            if (c.range)
                pl::SetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kBufferSizeRange, *c.range);
            OpenOnProgramRenderer(dpi);
            const HV::RCPtr<HV::LControl> main = root->GetRootControl();
            std::vector<const HV::LControl*> rows;
            if (c.open != nullptr) {
                const HV::RCPtr<HV::LControl> combo = FindByPath(main, std::u16string(kProperties) + u"/" + c.open);
                auto* box = dynamic_cast<HV::LComboBox*>(combo.Get());
                ASSERT_NE(box, nullptr);
                ASSERT_TRUE(box->IsEnabled(true));
                ASSERT_EQ(box->ShowDropDown(true), 0);
                app->OnIdle(true);
                const HV::RCPtr<HV::LControl> list = FindByPath(combo, u"listBox");
                ASSERT_TRUE(list->IsVisible(1));
                EXPECT_TRUE(Inside(Absolute(*list), WindowArea())) << Describe(Absolute(*list));
                for (const HV::RCPtr<HV::LControl>& control : AllControls(list))
                    if (dynamic_cast<HV::LListBoxItem*>(control.Get()) != nullptr && control->IsVisible(1) &&
                        !Empty(VisibleArea(*control, WindowArea())))
                        rows.push_back(control.Get());
            }

            std::vector<std::string> cuts;
            const std::vector<ShownText> shown = ShownTexts(main, WindowArea(), cuts);
            EXPECT_EQ(cuts, std::vector<std::string>{});
            std::set<std::string> texts;
            for (const ShownText& text : shown)
                texts.insert(text.text);
            for (const std::string& text : c.seen)
                EXPECT_EQ(texts.count(text), 1u) << "\"" << text << "\" is not shown";

            // The rows of the open list, and the texts on them, lie apart.
            for (std::size_t a = 0; a < rows.size(); ++a)
                for (std::size_t b = a + 1; b < rows.size(); ++b)
                    EXPECT_TRUE(Empty(Intersection(Absolute(*rows[a]), Absolute(*rows[b]))))
                        << Describe(Absolute(*rows[a])) << " and " << Describe(Absolute(*rows[b]));
            std::vector<ShownText> onRows;
            for (const ShownText& text : shown)
                if (std::find(rows.begin(), rows.end(), text.control) != rows.end())
                    onRows.push_back(text);
            EXPECT_EQ(onRows.size(), rows.size());
            for (std::size_t a = 0; a < onRows.size(); ++a)
                for (std::size_t b = a + 1; b < onRows.size(); ++b)
                    EXPECT_TRUE(Empty(Intersection(onRows[a].extent, onRows[b].extent)))
                        << "\"" << onRows[a].text << "\" " << Describe(onRows[a].extent) << " and \""
                        << onRows[b].text << "\" " << Describe(onRows[b].extent);
            Close();
            pl::ResetLibrary();
            velmora::platform::ResetRegistryForTests();
        }
    }
}

} // namespace
} // namespace velmora::test

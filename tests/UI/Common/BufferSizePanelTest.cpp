#include "PanelDocuments.h"

#include "Utilities/Storage/LHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <windows.h>

using namespace velmora::test;

namespace {

// The stepwise walk over the positions, as a plain loop: the closed forms
// must give exactly its results.
struct LoopRange
{
    bool granularityMode;
    std::int64_t granularity, minimum, maximum;

    std::int64_t Grow(std::int64_t size) const { return granularityMode ? size + granularity : size * 2; }
    std::int64_t Count() const
    {
        if (minimum >= maximum)
            return 1;
        std::int64_t d = minimum, n = 1;
        do {
            d = Grow(d);
            ++n;
        } while (d < maximum);
        return n;
    }
    std::int64_t SizeAt(std::int64_t p) const
    {
        std::int64_t s = minimum;
        if (minimum >= maximum)
            return s;
        for (std::int64_t i = 0; i < p; ++i) {
            s = std::min(Grow(s), maximum);
            if (s >= maximum)
                break;
        }
        return s;
    }
    std::int64_t PositionOf(std::int64_t size) const
    {
        if (minimum >= maximum)
            return 0;
        std::int64_t s = minimum, n = 0;
        while (s < size) {
            s = Grow(s);
            ++n;
            if (s >= maximum)
                break;
        }
        return n;
    }
};

HV::BufferSizeRange Range(bool granularityMode, std::int32_t granularity, std::int32_t minimum, std::int32_t maximum)
{
    HV::BufferSizeRange range;
    range.granularityMode = granularityMode;
    range.granularity = granularity;
    range.minimum = minimum;
    range.maximum = maximum;
    return range;
}

TEST(BufferSizeRangeTest, ClosedFormsGiveTheLoopsResults)
{
    const LoopRange cases[] = {
        {true, 32, 64, 4096},  {false, 0, 64, 4096}, {false, 0, 64, 3000}, {true, 7, 1, 1000},
        {false, 0, 3, 1000},   {true, 5, 10, 11},    {true, 4, -20, -3},   {false, 0, 100, 100},
        {true, 1000, 64, 96},  {false, 0, 1, 2},
    };
    for (const LoopRange& loop : cases) {
        SCOPED_TRACE(testing::Message() << loop.minimum << ".." << loop.maximum << " by "
                                        << (loop.granularityMode ? loop.granularity : -1));
        const HV::BufferSizeRange range = Range(loop.granularityMode, static_cast<std::int32_t>(loop.granularity),
                                                static_cast<std::int32_t>(loop.minimum),
                                                static_cast<std::int32_t>(loop.maximum));
        EXPECT_EQ(range.PositionCount(), loop.Count());
        for (std::int64_t p = -2; p <= loop.Count() + 2; ++p)
            ASSERT_EQ(range.SizeAtPosition(p), loop.SizeAt(p)) << "position " << p;
        for (std::int64_t s = loop.minimum - 3; s <= loop.maximum + 40; ++s)
            ASSERT_EQ(range.PositionOfSize(s), loop.PositionOf(s)) << "size " << s;
    }
}

TEST(BufferSizeRangeTest, WidestRangesAreAnsweredAtOnceWithoutOverflow)
{
    const HV::BufferSizeRange full = Range(true, 1, 1, INT_MAX);
    EXPECT_EQ(full.PositionCount(), INT_MAX);
    EXPECT_EQ(full.SizeAtPosition(1073741823), 1073741824);
    EXPECT_EQ(full.PositionOfSize(1073741824), 1073741823);
    EXPECT_EQ(full.SizeAtPosition(INT_MAX - 1), INT_MAX);
    EXPECT_EQ(full.SizeAtPosition(std::int64_t{INT_MAX} + 5), INT_MAX);
    EXPECT_EQ(full.PositionOfSize(std::int64_t{INT_MAX} * 4), INT_MAX - 1);

    const HV::BufferSizeRange top = Range(true, 1, 0x7FFFFF00, INT_MAX);
    EXPECT_EQ(top.PositionCount(), 256);
    EXPECT_EQ(top.SizeAtPosition(255), INT_MAX);
    EXPECT_EQ(top.PositionOfSize(INT_MAX), 255);
    EXPECT_EQ(top.PositionOfSize(0x7FFFFF80), 0x80);

    const HV::BufferSizeRange fromZero = Range(true, 1, 0, INT_MAX);
    EXPECT_EQ(fromZero.PositionCount(), std::int64_t{INT_MAX} + 1);
    EXPECT_EQ(fromZero.PositionOfSize(INT_MAX), INT_MAX);

    const HV::BufferSizeRange doubling = Range(false, 0, 1, INT_MAX);
    EXPECT_EQ(doubling.PositionCount(), 32);
    EXPECT_EQ(doubling.SizeAtPosition(30), 1 << 30);
    EXPECT_EQ(doubling.SizeAtPosition(31), INT_MAX);
    EXPECT_EQ(doubling.SizeAtPosition(INT_MAX), INT_MAX);
    EXPECT_EQ(doubling.PositionOfSize(INT_MAX), 31);
}

// Whether a device's range is taken: a 32-bit minimum from 1 up to the
// maximum, and a step above 0 that stays within the range, or -1.
TEST(BufferSizeRangeTest, FromDeviceTakesOnlyRangesADeviceCanMean)
{
    constexpr std::int64_t kLargest = INT_MAX;
    struct Case {
        std::int64_t minimum, maximum, granularity;
        bool taken;
        bool granularityMode;
    };
    const Case cases[] = {
        {64, 4096, 32, true, true},
        {64, 4096, -1, true, false},
        {64, 96, 32, true, true},          // one step reaches the maximum
        {64, 96, 33, false, false},        // the step passes it
        {64, 4096, 8192, false, false},
        {64, 4096, 0, false, false},
        {64, 4096, -2, false, false},
        {1, kLargest, 1, true, true},
        {1, kLargest + 1, 1, false, false},
        {64, 4096, kLargest + 1, false, false},
        {0, 4096, 32, false, false},
        {0, 0, -1, false, false},
        {-4096, -64, 32, false, false},
        {4096, 64, 32, false, false},
        {256, 256, 0, true, false},        // one size: no step to take
        {256, 256, 32, true, false},
        {256, 256, -2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " by " << c.granularity);
        const std::optional<HV::BufferSizeRange> range =
            HV::BufferSizeRange::FromDevice(c.minimum, c.maximum, c.granularity);
        ASSERT_EQ(range.has_value(), c.taken);
        if (!range)
            continue;
        EXPECT_EQ(range->minimum, c.minimum);
        EXPECT_EQ(range->maximum, c.maximum);
        EXPECT_EQ(range->granularityMode, c.granularityMode);
        EXPECT_EQ(range->granularity, c.granularityMode ? c.granularity : 0);
    }
}

class BufferSizePanelTest : public PropertiesFixture
{
protected:
    void SetUp() override
    {
        Open();
        combo = As<HV::LComboBox>(u"panelDriverStandardProperties/panelBufferSize/comboBoxBuffer");
        slider = As<HV::LSlider>(u"panelDriverStandardProperties/panelBufferSize/slider");
        ASSERT_NE(bufferPanel, nullptr);
        ASSERT_NE(combo, nullptr);
        ASSERT_NE(slider, nullptr);
        reports = PayloadCatcher::Create(HV::RCPtr<HV::LControl>(bufferPanel), u"NID_BUFFER_SIZE_CHANGE");
    }
    HRESULT SetRange(std::int32_t minimum, std::int32_t maximum, std::int32_t granularity)
    {
        return bufferPanel->SetRange(IntList({minimum, maximum, granularity}));
    }
    HV::RCPtr<HV::LControl> Part(const char16_t* name) const
    {
        return FindByPath(RootControl(), std::u16string(u"panelDriverStandardProperties/panelBufferSize/") + name);
    }
    bool Shown(const char16_t* name) const { return Part(name)->IsVisible(0); }
    std::string ValueText() const
    {
        return Narrow(As<HV::LLabel>(u"panelDriverStandardProperties/panelBufferSize/labelValue")->GetText());
    }
    int LastReport() const { return reports->LastAs<HV::LHolder<int>>()->Get(); }
    // The sizes written to the device, in order.
    std::vector<std::int32_t> SizeWrites() const
    {
        std::vector<std::int32_t> sizes;
        for (const HV::ParamValue& write : rootModule->writes)
            if (write.descriptor.ID == DeviceParamOffset::kBufferSize)
                sizes.push_back(write.value.ToInt32());
        return sizes;
    }
    // The device's range and size, as the properties panel applies them.
    void FromDevice(std::int32_t id, const HV::Variant& value)
    {
        properties->SetParamValueLocal(HV::ParamDescriptor(id, HV::Variant()), value, true);
    }
    void DeviceSize(std::int32_t size)
    {
        HV::Variant value;
        value = size;
        FromDevice(DeviceParamOffset::kBufferSize, value);
    }
    HV::PointT<double> Thumb() const
    {
        const HV::RectT<double>& thumb = slider->GetThumb()->GetPlacementRectangle();
        return {thumb.x, thumb.y};
    }
    // The middle of the thumb, in the window.
    HV::PointT<LONG> ThumbMiddle() const
    {
        const HV::PointT<double> at = slider->GetThumb()->GetAbsolutePosition();
        return HV::PointT<double>{at.x + 5, at.y + 7}.ToLong();
    }
    // The device reports `size`, which shows; no write is recorded yet.
    void StartFrom(std::int32_t size)
    {
        DeviceSize(size);
        ASSERT_EQ(ValueText(), std::to_string(size));
        rootModule->writes.clear();
    }
    // The slider's mapped value: the position its thumb stands on.
    double SliderPosition() const { return slider->NormalizedToValue(slider->GetValue()); }
    void Step(const char16_t* button)
    {
        FindByPath(RootControl(), std::u16string(u"panelDriverStandardProperties/panelBufferSize/") + button)
            ->Distribute(HV::LNotification::Create(u"NID_BUTTON_AUTOREPEAT", nullptr));
    }

    HV::LComboBox* combo = nullptr;
    HV::LSlider* slider = nullptr;
    HV::RCPtr<PayloadCatcher> reports;
};

TEST_F(BufferSizePanelTest, DoublingRangeFillsTheComboBoxAndHidesTheSlider)
{
    ASSERT_EQ(SetRange(64, 4096, -1), 0);
    EXPECT_EQ(ItemTexts(*combo), (std::vector<std::string>{"64", "128", "256", "512", "1024", "2048", "4096"}));
    EXPECT_TRUE(Shown(u"comboBoxBuffer"));
    EXPECT_TRUE(Shown(u"labelBufferSize"));
    for (const char16_t* hidden : {u"slider", u"buttonInc", u"buttonDec", u"labelValue", u"labelBufferSizePow2"})
        EXPECT_FALSE(Shown(hidden)) << Narrow(hidden);
    EXPECT_EQ(combo->GetSelectedIndex(), 0);

    // The items name the doublings; the last size stops at the maximum.
    ASSERT_EQ(SetRange(64, 3000, -1), 0);
    EXPECT_EQ(ItemTexts(*combo).back(), "4096");
    EXPECT_EQ(bufferPanel->SizeAtPosition(6), 3000);
    EXPECT_EQ(reports->count, 0);
}

TEST_F(BufferSizePanelTest, GranularityRangeSpansTheSliderAndHidesTheComboBox)
{
    ASSERT_EQ(SetRange(64, 4096, 32), 0);
    EXPECT_EQ(bufferPanel->GetRange().PositionCount(), 127);
    EXPECT_EQ(slider->GetRangeMinimum(), 0);
    EXPECT_EQ(slider->GetRangeMaximum(), 126);
    EXPECT_DOUBLE_EQ(slider->GetStep(), 1.0 / 127);
    EXPECT_FALSE(Shown(u"comboBoxBuffer"));
    EXPECT_FALSE(Shown(u"labelBufferSize"));
    for (const char16_t* shown : {u"slider", u"buttonInc", u"buttonDec", u"labelValue", u"labelBufferSizePow2"})
        EXPECT_TRUE(Shown(shown)) << Narrow(shown);
    EXPECT_EQ(ValueText(), "64");
}

TEST_F(BufferSizePanelTest, RangeWithoutWidthIsOneDoublingPosition)
{
    ASSERT_EQ(SetRange(100, 100, 32), 0);
    EXPECT_FALSE(bufferPanel->GetRange().granularityMode);
    EXPECT_EQ(bufferPanel->GetRange().PositionCount(), 1);
    EXPECT_EQ(ItemTexts(*combo), std::vector<std::string>{"100"});
    EXPECT_EQ(bufferPanel->SizeAtPosition(bufferPanel->GetPosition()), 100);
}

TEST_F(BufferSizePanelTest, MalformedOrEndlessRangesAreRefusedAndKeepTheSizesShown)
{
    ASSERT_EQ(SetRange(64, 4096, 32), 0);
    ASSERT_EQ(bufferPanel->SetBufferSize(256), 0);
    HV::Variant text;
    text.Set("64 4096 32");
    const HV::Variant refused[] = {
        text,
        IntList({64, 4096}),
        IntList({64, 4096, 32, 1}),
        IntList({64, 4096, -2}),
        IntList({4096, 64, 32}),
        IntList({-5, 10, 1}),
        IntList({64, 4096, 0}),   // granularity 0 never reaches the maximum
        IntList({0, 4096, -1}),   // nor does doubling from 0
        IntList({-8, -1, -1}),    // or from below 0
        IntList({0, 0, -1}),
        IntList({64, 4096, 8192}),
    };
    for (const HV::Variant& range : refused) {
        ASSERT_EQ(SetRange(64, 4096, 32), 1);
        EXPECT_TRUE(bufferPanel->IsChoiceEnabled());
        EXPECT_EQ(bufferPanel->SetRange(range), E_INVALIDARG);
        EXPECT_FALSE(bufferPanel->IsChoiceEnabled());
        EXPECT_EQ(bufferPanel->GetRange().minimum, 64);
        EXPECT_EQ(bufferPanel->GetRange().maximum, 4096);
        EXPECT_EQ(bufferPanel->GetRange().granularity, 32);
        EXPECT_EQ(bufferPanel->GetPosition(), 6);
    }
    EXPECT_EQ(ValueText(), "256");
}

TEST_F(BufferSizePanelTest, SameRangeTwiceChangesNothingAndANewRangeKeepsTheSize)
{
    ASSERT_EQ(SetRange(64, 4096, -1), 0);
    ASSERT_EQ(bufferPanel->SetBufferSize(256), 0);
    EXPECT_EQ(SetRange(64, 4096, -1), 1);
    EXPECT_EQ(combo->GetSelectedIndex(), 2);

    ASSERT_EQ(SetRange(64, 4096, 32), 0);
    EXPECT_EQ(bufferPanel->GetPosition(), 6);
    EXPECT_EQ(ValueText(), "256");
    EXPECT_EQ(SetRange(64, 4096, 32), 1);
    EXPECT_EQ(reports->count, 0);
}

TEST_F(BufferSizePanelTest, DeviceSizeIsShownAtTheNextPositionUpAndNeverReported)
{
    ASSERT_EQ(SetRange(64, 4096, -1), 0);
    EXPECT_EQ(bufferPanel->SetBufferSize(100), 0);
    EXPECT_EQ(bufferPanel->GetPosition(), 1);
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Narrow(combo->GetText()), "128");
    EXPECT_EQ(bufferPanel->SetBufferSize(128), 1);

    ASSERT_EQ(SetRange(1, INT_MAX, 1), 0);
    EXPECT_EQ(bufferPanel->SetBufferSize(1073741824), 0);
    EXPECT_EQ(bufferPanel->GetPosition(), 1073741823);
    EXPECT_EQ(ValueText(), "1073741824");
    EXPECT_EQ(reports->count, 0);
}

// The combo box's choice moves the hidden slider too; the size is written
// once all the same.
TEST_F(BufferSizePanelTest, ComboChoiceWritesTheSizeOnce)
{
    ASSERT_EQ(SetRange(64, 4096, -1), 0);
    combo->SelectIndex(3);
    EXPECT_EQ(reports->count, 1);
    EXPECT_EQ(LastReport(), 512);
    EXPECT_EQ(SizeWrites(), std::vector<std::int32_t>{512});
    EXPECT_EQ(bufferPanel->GetPosition(), 3);
    EXPECT_EQ(SliderPosition(), 3);
}

TEST_F(BufferSizePanelTest, StepButtonsMoveOneGranuleWithinTheRange)
{
    ASSERT_EQ(SetRange(64, 4096, 32), 0);
    Step(u"buttonDec");
    EXPECT_EQ(bufferPanel->GetPosition(), 0);
    EXPECT_EQ(reports->count, 0);
    Step(u"buttonInc");
    EXPECT_EQ(bufferPanel->GetPosition(), 1);
    EXPECT_EQ(reports->count, 1);
    EXPECT_EQ(LastReport(), 96);
    Step(u"buttonDec");
    EXPECT_EQ(bufferPanel->GetPosition(), 0);
    EXPECT_GT(reports->count, 1);
    EXPECT_EQ(LastReport(), 64);

    // At the last position the size stays at the maximum.
    ASSERT_EQ(bufferPanel->SetBufferSize(4096), 0);
    const int before = reports->count;
    Step(u"buttonInc");
    EXPECT_EQ(bufferPanel->GetPosition(), 126);
    EXPECT_EQ(ValueText(), "4096");
    EXPECT_EQ(reports->count, before);

    // Sizes that double have no step buttons.
    ASSERT_EQ(SetRange(64, 4096, -1), 0);
    Step(u"buttonInc");
    Step(u"buttonDec");
    EXPECT_EQ(bufferPanel->GetPosition(), 6);
    EXPECT_EQ(reports->count, before);
}

TEST_F(BufferSizePanelTest, StepButtonsRepeatWhileHeldAndTheSliderReportsOnRelease)
{
    ASSERT_EQ(SetRange(64, 4096, 32), 0);
    const HV::RCPtr<HV::LControl> button =
        FindByPath(RootControl(), u"panelDriverStandardProperties/panelBufferSize/buttonInc");
    const auto* increment = dynamic_cast<HV::LButton*>(button.Get());
    ASSERT_NE(increment, nullptr);
    EXPECT_TRUE(increment->GetAutoRepeat());
    EXPECT_DOUBLE_EQ(increment->GetFirstRepeatDelay(), 0.3);
    EXPECT_DOUBLE_EQ(increment->GetRepeatInterval(), 0.25);
    EXPECT_TRUE(slider->GetApplyPendingOnRelease());
    EXPECT_TRUE(slider->GetNotifyOnRelease());
    EXPECT_TRUE(slider->GetSquareLaw());
}

TEST_F(BufferSizePanelTest, ThumbDragReportsTheFinalSizeOnceAtItsRelease)
{
    ASSERT_EQ(SetRange(64, 4096, 32), 0);
    // The slider lies at (14, 140) to (144, 154) of the window, its thumb at
    // its left end.
    input->Press(19, 147);
    input->Move(60, 147);
    input->Move(100, 147);
    EXPECT_TRUE(slider->IsDragging());
    EXPECT_EQ(reports->count, 0);
    input->Release(100, 147);
    EXPECT_FALSE(slider->IsDragging());
    ASSERT_EQ(reports->count, 1);
    EXPECT_GT(bufferPanel->GetPosition(), 0);
    EXPECT_EQ(LastReport(), bufferPanel->SizeAtPosition(bufferPanel->GetPosition()));
    EXPECT_EQ(ValueText(), std::to_string(LastReport()));
}

// Each way the user moves the slider by one action writes one size, the one
// the label shows and the thumb stands on. From 1024 (position 30 of 127):
// the slider lies at (14, 140) to (144, 154) of the window, over the left
// edge of the increment button (140 to 154); the decrement button lies at
// (0, 140) to (14, 154).
TEST_F(BufferSizePanelTest, EachWayTheSliderMovesByOneUserActionWritesTheSizeShownOnce)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        std::int32_t size;
    };
    const auto keyStroke = [this](int key) {
        ASSERT_GE(slider->GetThumb()->SetFocus(true), 0);
        input->Stroke(key);
    };
    const auto drag = [this] {
        const HV::PointT<LONG> from = ThumbMiddle();
        input->Press(from.x, from.y);
        input->Move(from.x + 10, from.y);
        input->Move(from.x + 22, from.y);
        input->Release(from.x + 22, from.y);
    };
    const Case cases[] = {
        {"a click on the track past the thumb", [this] { input->Click(120, 147); }, 1056},
        {"a click on the track before the thumb", [this] { input->Click(30, 147); }, 992},
        {"a click where the increment button lies under the slider", [this] { input->Click(142, 147); }, 1056},
        {"a click on the increment button", [this] { input->Click(150, 147); }, 1056},
        {"a click on the decrement button", [this] { input->Click(7, 147); }, 992},
        {"the wheel forward", [this] { input->Wheel(100, 147, 1); }, 1056},
        {"the wheel back", [this] { input->Wheel(100, 147, 0); }, 992},
        {"the right arrow key", [&] { keyStroke(VK_RIGHT); }, 1056},
        {"the down arrow key", [&] { keyStroke(VK_DOWN); }, 992},
        {"the thumb dragged 22 pixels", drag, 1888},
    };
    FromDevice(DeviceParamOffset::kBufferSizeRange, IntList({64, 4096, 32}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartFrom(1024);
        c.act();
        EXPECT_EQ(SizeWrites(), std::vector<std::int32_t>{c.size});
        EXPECT_EQ(ValueText(), std::to_string(c.size));
        EXPECT_EQ(SliderPosition(), bufferPanel->PositionOfSize(c.size));
        EXPECT_EQ(bufferPanel->GetPosition(), bufferPanel->PositionOfSize(c.size));
    }
}

// A held gesture is one choice: a held arrow key (repeating as the
// keyboard repeats it), a press held on the track (stepping as the slider's
// repeat clock runs) and a held step button (repeating) each show every
// step while held and write once, at their end, the size shown then. From
// 1024 (position 30 of 127); the slider lies at (14, 140) to (144, 154) of
// the window, the increment button at (140, 140) to (154, 154) under its
// right end, the decrement button at (0, 140) to (14, 154).
TEST_F(BufferSizePanelTest, EachHeldGestureWritesOnceAtItsEndTheSizeShown)
{
    struct Case {
        const char* what;
        std::function<void()> press;
        std::function<void()> release;
    };
    // The keyboard's repeat: a first delay, then a press every 33 ms.
    const auto holdKey = [this](int key) {
        ASSERT_GE(slider->GetThumb()->SetFocus(true), 0);
        input->Key(key, true);
        Idle(1, 0.25);
        for (int repeat = 0; repeat < 23; ++repeat) {
            input->Key(key, true);
            Idle(1, 0.033);
        }
    };
    const auto holdButton = [this](LONG x, LONG y) {
        input->Move(x, y);
        input->Press(x, y);
        Idle(100, 0.01);
    };
    const Case cases[] = {
        {"the right arrow key", [&] { holdKey(VK_RIGHT); }, [this] { input->Key(VK_RIGHT, false); }},
        {"the down arrow key", [&] { holdKey(VK_DOWN); }, [this] { input->Key(VK_DOWN, false); }},
        {"the right arrow key while the device reports 512",
         [&] {
             holdKey(VK_RIGHT);
             DeviceSize(512);
             input->Key(VK_RIGHT, true);
         },
         [this] { input->Key(VK_RIGHT, false); }},
        {"the right arrow key until the focus leaves", [&] { holdKey(VK_RIGHT); },
         [this] {
             const HV::RCPtr<HV::LControl> other =
                 FindByPath(RootControl(), u"panelDriverStandardProperties/panelSampleRate/button48000");
             ASSERT_TRUE(other);
             ASSERT_GE(other->SetFocus(true), 0);
             ASSERT_FALSE(slider->IsKeyHeld());
         }},
        {"the track past the thumb", [&] { holdButton(120, 147); }, [this] { input->Release(120, 147); }},
        {"the track before the thumb", [&] { holdButton(20, 147); }, [this] { input->Release(20, 147); }},
        {"the track, released off the slider", [&] { holdButton(120, 147); },
         [this] { input->Release(120, 200); }},
        {"the increment button", [&] { holdButton(150, 147); }, [this] { input->Release(150, 147); }},
        {"the decrement button", [&] { holdButton(7, 147); }, [this] { input->Release(7, 147); }},
        {"the increment button, released off it", [&] { holdButton(150, 147); },
         [this] { input->Release(150, 200); }},
    };
    FromDevice(DeviceParamOffset::kBufferSizeRange, IntList({64, 4096, 32}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartFrom(1024);
        c.press();
        // Every step shows while held; none is written yet.
        EXPECT_NE(ValueText(), "1024");
        EXPECT_EQ(SliderPosition(), bufferPanel->PositionOfSize(std::stoi(ValueText())));
        EXPECT_EQ(SizeWrites(), std::vector<std::int32_t>{});
        const std::string held = ValueText();
        c.release();
        Idle(10, 0.1);
        ASSERT_EQ(SizeWrites().size(), 1u);
        const std::int32_t written = SizeWrites()[0];
        EXPECT_EQ(ValueText(), std::to_string(written));
        EXPECT_EQ(SliderPosition(), bufferPanel->PositionOfSize(written));
        EXPECT_EQ(bufferPanel->GetPosition(), bufferPanel->PositionOfSize(written));
        // The release adds at most the click's own step toward the pointer.
        EXPECT_LE(std::abs(written - std::stoi(held)), 32);
    }

    // A new range drops a held gesture, as it cancels a drag: neither what
    // it showed nor its further steps are written, and the device's size
    // shows.
    StartFrom(1024);
    holdButton(150, 147);
    ASSERT_NE(ValueText(), "1024");
    FromDevice(DeviceParamOffset::kBufferSizeRange, IntList({64, 4096, 64}));
    EXPECT_EQ(ValueText(), "1024");
    Idle(100, 0.01);
    EXPECT_EQ(ValueText(), "1024");
    input->Release(150, 147);
    Idle(10, 0.1);
    EXPECT_EQ(SizeWrites(), std::vector<std::int32_t>{});
    EXPECT_EQ(ValueText(), "1024");

    // So does an unplug: the device's size shows at once, the gesture's end
    // writes nothing, and back again the device takes the next gesture as
    // any other.
    for (const Case* c : {&cases[0], &cases[4], &cases[7]}) {
        SCOPED_TRACE(std::string(c->what) + ", unplugged while held");
        StartFrom(1024);
        c->press();
        ASSERT_NE(ValueText(), "1024");
        properties->SetAttached(false);
        EXPECT_EQ(ValueText(), "1024");
        c->release();
        Idle(10, 0.1);
        properties->SetAttached(true);
        EXPECT_EQ(SizeWrites(), std::vector<std::int32_t>{});
        EXPECT_EQ(ValueText(), "1024");
        c->press();
        c->release();
        Idle(10, 0.1);
        ASSERT_EQ(SizeWrites().size(), 1u);
        EXPECT_EQ(ValueText(), std::to_string(SizeWrites()[0]));
    }
}

// While the thumb is held the device's values move neither it nor the
// choice: the release writes the size under the thumb, once, and the panel
// then shows the device's answer. A new range, or one the panel refuses,
// cancels the drag: the thumb goes to the size shown before the drag, the
// pointer moves it no more, and the release writes nothing.
TEST_F(BufferSizePanelTest, AHeldThumbBelongsToTheUserUntilANewRangeCancelsIt)
{
    struct Case {
        const char* what;
        std::int32_t id;          // what the device reports while the thumb is held
        HV::Variant value;
        bool cancels;
        bool moveAfter;           // the pointer moves on before the release
        std::int32_t answer;      // the device's size after the release
    };
    HV::Variant deviceSize;
    deviceSize = 512;
    HV::Variant beyond;
    beyond = 100000;
    const Case cases[] = {
        {"the device's size", DeviceParamOffset::kBufferSize, deviceSize, false, false, 512},
        {"the device's size, then a move", DeviceParamOffset::kBufferSize, deviceSize, false, true, 1600},
        {"a size beyond the range", DeviceParamOffset::kBufferSize, beyond, false, false, 2048},
        {"the same range again", DeviceParamOffset::kBufferSizeRange, IntList({64, 4096, 32}), false, false, 1600},
        {"a new range", DeviceParamOffset::kBufferSizeRange, IntList({32, 8192, 32}), true, true, 1024},
        {"a new range of doubling sizes", DeviceParamOffset::kBufferSizeRange, IntList({64, 4096, -1}), true, true,
         256},
        {"a malformed range", DeviceParamOffset::kBufferSizeRange, IntList({4096, 64, 32}), true, true, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FromDevice(DeviceParamOffset::kBufferSizeRange, IntList({64, 4096, 32}));
        DeviceSize(1024);
        rootModule->writes.clear();

        const HV::PointT<LONG> from = ThumbMiddle();
        input->Press(from.x, from.y);
        input->Move(from.x + 20, from.y);
        ASSERT_TRUE(slider->IsDragging());
        const HV::PointT<double> held = Thumb();
        const std::string heldSize = ValueText();
        ASSERT_NE(heldSize, "1024");
        FromDevice(c.id, c.value);
        EXPECT_EQ(slider->IsDragging(), !c.cancels);
        if (c.cancels) {
            EXPECT_EQ(ValueText(), "1024");
            EXPECT_EQ(SliderPosition(), bufferPanel->PositionOfSize(1024));
        } else {
            EXPECT_EQ(Thumb(), held) << "the device moved the held thumb";
        }
        // The size under the thumb, as the label showed it when the thumb
        // last moved.
        std::string chosen = heldSize;
        const HV::PointT<double> before = Thumb();
        const LONG releaseX = from.x + (c.moveAfter ? 30 : 20);
        if (c.moveAfter) {
            input->Move(releaseX, from.y);
            if (c.cancels) {
                EXPECT_EQ(Thumb(), before) << "the pointer moved the thumb of a cancelled drag";
            } else {
                EXPECT_GT(Thumb().x, before.x);
                chosen = ValueText();
            }
        }
        input->Release(releaseX, from.y);
        EXPECT_FALSE(slider->IsDragging());

        if (c.cancels) {
            EXPECT_TRUE(SizeWrites().empty()) << SizeWrites().front();
            EXPECT_EQ(bufferPanel->SizeAtPosition(bufferPanel->GetPosition()), 1024);
        } else {
            ASSERT_EQ(SizeWrites().size(), 1u);
            EXPECT_EQ(std::to_string(SizeWrites()[0]), chosen);
            EXPECT_EQ(ValueText(), chosen);
        }
        EXPECT_EQ(SliderPosition(), bufferPanel->GetPosition());
        DeviceSize(c.answer);
        EXPECT_EQ(bufferPanel->SizeAtPosition(bufferPanel->GetPosition()), c.answer);
        EXPECT_EQ(SliderPosition(), bufferPanel->GetPosition());
        if (!bufferPanel->GetRange().granularityMode)
            EXPECT_EQ(combo->GetSelectedIndex(), bufferPanel->GetPosition());
        else
            EXPECT_EQ(ValueText(), std::to_string(c.answer));
        EXPECT_LE(SizeWrites().size(), 1u);
    }
}

// A thumb that is pressed and released without a move chooses nothing; a
// size the device reported meanwhile shows.
TEST_F(BufferSizePanelTest, AThumbPressedWithoutAMoveWritesNothing)
{
    FromDevice(DeviceParamOffset::kBufferSizeRange, IntList({64, 4096, 32}));
    DeviceSize(1024);
    rootModule->writes.clear();
    const HV::PointT<LONG> from = ThumbMiddle();
    input->Press(from.x, from.y);
    DeviceSize(512);
    input->Release(from.x, from.y);
    EXPECT_TRUE(SizeWrites().empty());
    EXPECT_EQ(ValueText(), "512");
    EXPECT_EQ(SliderPosition(), bufferPanel->PositionOfSize(512));
}

// Ranges no device can mean, as the device reports them.
struct MalformedRange
{
    const char* what;
    HV::Variant range;
};

void PrintTo(const MalformedRange& c, std::ostream* os)
{
    *os << c.what;
}

HV::Variant TextList(std::initializer_list<const char*> texts)
{
    std::vector<HV::Variant> elements(texts.size());
    std::size_t i = 0;
    for (const char* text : texts)
        elements[i++].Set(text);
    HV::Variant list;
    list.SetArray(elements.data(), static_cast<unsigned>(elements.size()));
    return list;
}

class MalformedRangeTest : public BufferSizePanelTest, public testing::WithParamInterface<MalformedRange>
{
};

// The device's range and size reach the panel as the device view hands
// them on; the user reaches the slider with the pointer.
TEST_P(MalformedRangeTest, ChoiceIsDisabledUntilAValidRangeShowsTheDevicesSize)
{
    // Before any range the panel's one size, 0, is no choice either.
    EXPECT_FALSE(combo->IsEnabled(false));
    Apply(DeviceParamOffset::kBufferSizeRange, IntList({64, 4096, 32}));
    Apply(DeviceParamOffset::kBufferSize, 256);
    ASSERT_TRUE(slider->IsEnabled(false));

    Apply(DeviceParamOffset::kBufferSizeRange, GetParam().range);
    for (const char16_t* name : {u"comboBoxBuffer", u"slider", u"buttonInc", u"buttonDec"})
        EXPECT_FALSE(Part(name)->IsEnabled(false)) << Narrow(name);
    // The slider lies at (14, 140) to (144, 154) of the window: a click on
    // its track, a drag along it and the wheel over it.
    input->Click(120, 147);
    input->Press(30, 147);
    input->Move(90, 147);
    input->Release(90, 147);
    input->Wheel(80, 147, 1);
    EXPECT_TRUE(rootModule->writes.empty());

    Apply(DeviceParamOffset::kBufferSizeRange, IntList({64, 4096, 64}));
    EXPECT_TRUE(slider->IsEnabled(false));
    EXPECT_EQ(ValueText(), "256");
    EXPECT_EQ(bufferPanel->GetPosition(), 3);
    input->Click(120, 147);
    ASSERT_FALSE(rootModule->writes.empty());
    for (const HV::ParamValue& write : rootModule->writes)
        EXPECT_EQ(write.descriptor.ID, DeviceParamOffset::kBufferSize);
    EXPECT_GT(rootModule->writes.back().value.ToInt32(), 256);
}

// While the choice is off the panel shows the device's size and nothing
// else: not under the wheel over the disabled slider, the keys, a click on
// it or its buttons, nor for a step its buttons announce.
TEST_P(MalformedRangeTest, WhileTheChoiceIsOffThePanelShowsTheDevicesSize)
{
    Apply(DeviceParamOffset::kBufferSizeRange, IntList({64, 4096, 32}));
    Apply(DeviceParamOffset::kBufferSize, 256);
    ASSERT_GE(slider->GetThumb()->SetFocus(true), 0);
    Apply(DeviceParamOffset::kBufferSizeRange, GetParam().range);
    ASSERT_FALSE(bufferPanel->IsChoiceEnabled());
    const auto showsTheDevicesSize = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(ValueText(), "256");
        EXPECT_EQ(SliderPosition(), 6);
        EXPECT_EQ(bufferPanel->GetPosition(), 6);
        EXPECT_TRUE(rootModule->writes.empty());
    };
    for (int notch = 0; notch < 5; ++notch)
        input->Wheel(80, 147, 1);
    showsTheDevicesSize("five wheel notches");
    input->Stroke(VK_RIGHT);
    input->Stroke(VK_UP);
    showsTheDevicesSize("the arrow keys");
    input->Click(120, 147);
    input->Click(150, 147);
    Idle(10, 0.1);
    showsTheDevicesSize("clicks on the track and the increment button");
    Step(u"buttonInc");
    showsTheDevicesSize("a step the increment button announces");
    Step(u"buttonDec");
    showsTheDevicesSize("a step the decrement button announces");
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, MalformedRangeTest,
    testing::Values(MalformedRange{"negative", IntList({-4096, -64, 32})},
                    MalformedRange{"from the lowest 32-bit number", IntList({INT_MIN, -1, 1})},
                    MalformedRange{"from zero", IntList({0, 4096, 32})},
                    MalformedRange{"zero", IntList({0, 0, -1})},
                    MalformedRange{"inverted", IntList({4096, 64, 32})},
                    MalformedRange{"texts", TextList({"64", "4096", "32"})},
                    MalformedRange{"step beyond the range", IntList({64, 4096, 8192})},
                    MalformedRange{"two elements", IntList({64, 4096})}));

// Each required child left out in turn: the panel stays usable and quiet.
class BufferSizePanelMissingChildTest : public PropertiesFixture, public testing::WithParamInterface<const char*>
{
};

TEST_P(BufferSizePanelMissingChildTest, PanelWithoutAChildShowsRangesAndReportsNothing)
{
    PropertiesLayout layout;
    layout.missingBufferChild = GetParam();
    Open(layout);
    ASSERT_NE(bufferPanel, nullptr);
    const auto reports = PayloadCatcher::Create(HV::RCPtr<HV::LControl>(bufferPanel), u"NID_BUFFER_SIZE_CHANGE");
    EXPECT_EQ(bufferPanel->SetRange(IntList({64, 4096, 32})), 0);
    EXPECT_EQ(bufferPanel->SetBufferSize(256), 0);
    EXPECT_EQ(bufferPanel->GetPosition(), 6);
    EXPECT_EQ(bufferPanel->SetRange(IntList({64, 4096, -1})), 0);
    if (auto* combo = As<HV::LComboBox>(u"panelDriverStandardProperties/panelBufferSize/comboBoxBuffer"))
        combo->SelectIndex(4);
    EXPECT_EQ(reports->count, 0);
}

INSTANTIATE_TEST_SUITE_P(EachChild, BufferSizePanelMissingChildTest,
                         testing::Values("comboBoxBuffer", "labelValue", "labelBufferSize", "labelBufferSizePow2",
                                         "buttonInc", "buttonDec", "slider"));

} // namespace

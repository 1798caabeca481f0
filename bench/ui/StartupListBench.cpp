// The main control applying the eleven-record start-up list (the engine's
// posted defaults) through every view, as the first idle pass does: the
// device view, the driver standard properties panel and its sample rate and
// buffer size panels, in a headless window with the recording renderer.
// The baseline unpacks the same packed list alone (goal: at most 50x).
// Two lists that differ in every shown value take turns, so that each pass
// is a change for the views, as the first one is.
#include "Application.h"
#include "Common/BufferSizePanel.h"
#include "Common/MainControl.h"
#include "Notification/NotificationCenter.h"
#include "ParamRecords.h"

#include "BenchRatio.h"
#include "PanelDocuments.h"
#include "ViewBenchScene.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

using velmora::test::ControlXml;

constexpr std::int32_t kSpdifCode = 0x73706466;

HV::Variant Flag(bool value)
{
    HV::Variant v;
    const std::uint8_t byte = value ? 1 : 0;
    v.SetTyped(HV::VariantType::Bool, &byte, sizeof byte);
    return v;
}

HV::Variant Int(std::int32_t number)
{
    HV::Variant v;
    v = number;
    return v;
}

HV::Variant ClockList()
{
    HV::Variant entry = velmora::test::IntList({0, kSpdifCode});
    HV::Variant list;
    list.SetArray(&entry, 1);
    return list;
}

// The engine's start-up list: parameters 0 to 10 of the device, the
// versions without a value; `other` gives a second list whose shown values
// all differ.
HV::ParamValues StartupList(bool other)
{
    const double rate = other ? 48000.0 : 44100.0;
    HV::Variant rateEntries[3] = {Int(0), Flag(false), velmora::test::Double(rate)};
    HV::Variant rates;
    rates.SetArray(rateEntries, 3);
    const HV::ParamValue values[] = {
        {0, HV::Variant(), HV::Variant()},
        {1, HV::Variant(), HV::Variant()},
        {2, HV::Variant(), Int(other ? 512 : 256)},
        {3, HV::Variant(), velmora::test::IntList({other ? 32 : 64, 4096, 32})},
        {4, HV::Variant(), velmora::test::Double(rate)},
        {5, HV::Variant(), rates},
        {6, HV::Variant(), Int(0)},
        {7, HV::Variant(), ClockList()},
        {8, HV::Variant(), Flag(!other)},
        {9, HV::Variant(), Flag(other)},
        {10, HV::Variant(), Flag(other)},
    };
    HV::ParamValues list;
    list.Set(values, static_cast<unsigned>(std::size(values)));
    return list;
}

std::string Skins()
{
    const std::string deviceParts =
        ControlXml("ControlPanel.Panel.DriverStandardProperties", "panelDriverStandardProperties", 0, 0, 400, 300,
                   "Plain", velmora::test::PropertiesChildren({})) +
        ControlXml("Framework.Label", "labelProductName", 0, 0, 1, 1) +
        ControlXml("Framework.Button", "buttonStreamingStatus", 0, 0, 1, 1, "Button") +
        ControlXml("Framework.Button", "buttonHardwareAttachedState", 0, 0, 1, 1, "Button") +
        ControlXml("Framework.Label", "labelVersionNumber", 0, 0, 1, 1) +
        ControlXml("Framework.Button", "buttonSupport", 0, 0, 1, 1, "Button");
    return velmora::test::ListSkinDocument(
        ControlXml("ControlPanel.MainControl", "mainControl", 0, 0, 400, 300, "Plain",
                   ControlXml("ControlPanel.View.Device", "viewDevice", 0, 0, 400, 300, "Plain", deviceParts)));
}

struct Scene : velmora::bench::ViewScene
{
    Scene()
        : ViewScene(Skins(), velmora::test::PropertiesStrings(), 0x0009, &RegisterControlPanelViews, u"mainControl",
                    400, 300)
    {
        if (Find<HV::LMainControl>(u""))
            bufferPanel = Find<HV::LBufferSizePanel>(u"viewDevice/panelDriverStandardProperties/panelBufferSize");
        for (std::size_t i = 0; i < lists.size(); ++i)
            lists[i] = HV::RCPtr<HV::ParamValuesObject>(new HV::ParamValuesObject(StartupList(i == 1)));
        window->PaintNow();
    }
    void ReleaseTree() override
    {
        bufferPanel = nullptr;
        ViewScene::ReleaseTree();
    }

    std::array<HV::RCPtr<HV::ParamValuesObject>, 2> lists;
    HV::LBufferSizePanel* bufferPanel = nullptr;
};

// The engine posts the list; the idle pass hands it to the main control,
// which applies every record through the views.
void BM_ApplyStartupList(benchmark::State& state)
{
    Scene& scene = velmora::bench::TheBenchScene<Scene>();
    if (scene.bufferPanel == nullptr) {
        state.SkipWithError(("no main control with its views: " + std::to_string(scene.loadResult)).c_str());
        return;
    }
    const HV::RCPtr<HV::LNotificationCenter> center = HV::GetApplicationNotificationCenter();
    std::size_t turn = 0;
    for (auto _ : state) {
        center->PostNotification(u"NID_PARAM_MODULE_STATE_CHANGE", scene.lists[turn]);
        benchmark::DoNotOptimize(scene.app.OnIdle(true));
        turn ^= 1;
    }
    // The views took the last list: its buffer size is shown.
    const std::int32_t shown = scene.bufferPanel->SizeAtPosition(scene.bufferPanel->GetPosition());
    if (shown != (turn == 1 ? 256 : 512))
        state.SkipWithError(("the views did not take the list: size " + std::to_string(shown)).c_str());
}
BENCHMARK(BM_ApplyStartupList)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Reading every record of the same packed lists, nothing else.
void BM_UnpackStartupList(benchmark::State& state)
{
    Scene& scene = velmora::bench::TheBenchScene<Scene>();
    std::size_t turn = 0;
    for (auto _ : state) {
        const HV::ParamValues& list = *scene.lists[turn];
        const unsigned count = list.GetArrayCount();
        for (unsigned i = 0; i < count; ++i) {
            HV::Variant value;
            std::int32_t id = -1;
            HV::Variant subIndex;
            benchmark::DoNotOptimize(list.GetRecord(i, value, id, subIndex));
            benchmark::DoNotOptimize(value);
        }
        turn ^= 1;
    }
}
BENCHMARK(BM_UnpackStartupList)->Unit(benchmark::kMicrosecond)->Repetitions(5);

[[maybe_unused]] const bool kStartupGoal = velmora::bench::RegisterRatio(
    "BM_ApplyStartupList", "BM_UnpackStartupList", "the start-up list through every view against unpacking it", 50.0);

} // namespace

// The device parameter engine's hot paths against plain C++ baselines, as
// ratios measured in the same run:
// - the library thread's share of a received batch of eleven values (copy
//   into a batch object, append to the received-value queue, set the event)
//   against a memcpy of the batch's bytes pushed onto a std::mutex-guarded
//   std::deque; goal at most 8;
// - one changed device value from the receive worker's hand-over to its
//   delivered pair (cache compare and update, post, one center pass), on one
//   thread, against the value copied through a std::mutex-guarded std::deque
//   to one std::function observer; goal at most 50, with the heap
//   allocations per value as the counter "allocations";
// - reading the sample rate through the engine against
//   std::unordered_map::find and a value copy under a std::mutex; goal at
//   most 4.
#include "DeviceCommunicationInterface.h"
#include "EngineValues.h"
#include "ParamRecords.h"
#include "RootModuleEngine.h"
#include "paramlib/ParamBridgeControl.h"

#include "Notification/NotificationCenter.h"
#include "System/Event.h"
#include "System/EventGatedThreader.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "CountingAllocator.h"

namespace {

namespace pl = velmora::paramlib;
using HV::ParamDescriptor;
using HV::RCPtr;
using HV::Variant;

constexpr char kDeviceKey[] = "Velmora A";

// A batch as the device sends its eleven parameters.
HV::ParamValues ElevenValues()
{
    std::vector<HV::ParamValue> values;
    for (std::int32_t id = 0; id < 11; ++id)
        values.emplace_back(id, Variant(), HV::MakeInt32Value(1000 + id));
    values[4].value = HV::MakeDoubleValue(48000.0);
    values[5].value = HV::MakeListValue({HV::MakeInt32Value(1), HV::MakeBoolValue(false),
                                         HV::MakeDoubleValue(44100.0), HV::MakeDoubleValue(48000.0)});
    HV::ParamValues batch;
    batch.Set(values.data(), static_cast<unsigned>(values.size()));
    return batch;
}

// An engine over the stand-in library, with or without a device.
struct EngineScope {
    explicit EngineScope(bool withDevice)
    {
        if (withDevice) {
            pl::SimulatedDeviceConfig device;
            device.key = kDeviceKey;
            pl::PlugDevice(device);
        }
        engine = LRootModuleEngine::Create();
        engine->Initialize(0);
        pl::WaitUntilDelivered(5000);
    }
    ~EngineScope()
    {
        engine = nullptr;
        HV::LNotificationCenterManager::GetInstance()->ProcessAll(false);
        HV::LNotificationCenterManager::ReleaseInstance();
        pl::ResetLibrary();
    }
    RCPtr<LRootModuleEngine> engine;
};

// --- The library thread's share of a batch -----------------------------------

// Counts the batches the receive thread hands over; while the gate is shut
// it holds the receive thread inside the hand-over.
struct GatedReceiver : DeviceCommunicationReceiver {
    void ReceiveParamValues(const HV::ParamValues&) override
    {
        received.fetch_add(1, std::memory_order_release);
        while (!open.load(std::memory_order_acquire))
            Sleep(0);
    }
    HRESULT ReceiveOther(std::int32_t, const Variant&, const Variant&) override { return E_FAIL; }
    std::atomic<long> received{0};
    std::atomic<bool> open{true};
};

void BM_ReceiveCallback(benchmark::State& state)
{
    RCPtr<LDeviceCommunicationInterface> communication(new LDeviceCommunicationInterface());
    GatedReceiver receiver;
    communication->SetReceiver(&receiver);
    communication->SetDeliveryEnabled(true);
    const HV::ParamValues batch = ElevenValues();
    Variant key;
    key.Set(kDeviceKey);
    // The library's side runs flat out here, where in the panel the receive
    // thread keeps up with the device. So the batches come in bursts of 64,
    // the receive thread held in the hand-over of the first one meanwhile
    // (the callback never waits for it), and between bursts it drains the
    // queue, untimed.
    constexpr long kBurst = 64;
    long sent = 0;
    receiver.open = false;
    for (auto _ : state) {
        LDeviceCommunicationInterface::OnParamValuesReceived(communication.Get(), &key, &batch);
        if (++sent % kBurst == 0) {
            state.PauseTiming();
            receiver.open = true;
            while (receiver.received.load(std::memory_order_acquire) < sent)
                Sleep(0);
            receiver.open = false;
            state.ResumeTiming();
        }
    }
    receiver.open = true;
    communication->SetDeliveryEnabled(false);
    communication = nullptr;
}
BENCHMARK(BM_ReceiveCallback);

void BM_MemcpyMutexDeque(benchmark::State& state)
{
    Variant batch = ElevenValues();
    std::size_t size = 0;
    const void* bytes = batch.GetData(size);
    std::mutex lock;
    std::deque<std::vector<std::uint8_t>> queue;
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(size);
        std::memcpy(copy.data(), bytes, size);
        std::lock_guard guard(lock);
        queue.push_back(std::move(copy));
        if (queue.size() > 64)
            queue.pop_front();
    }
}
BENCHMARK(BM_MemcpyMutexDeque);
// What the callback's wake of the receive thread costs alone: an event set
// for a thread that runs an empty worker on each set. The memcpy baseline
// wakes nobody; this part of the callback's time is the hand-over itself.
class EmptyWorker : public HV::LThreadWorker
{
public:
    HRESULT Run(const HV::ConstRCPtr<HV::LRefCountedObject>&) override
    {
        runs.fetch_add(1, std::memory_order_release);
        return 0;
    }
    std::atomic<long> runs{0};
};

void BM_EventWakeOnly(benchmark::State& state)
{
    RCPtr<HV::LEvent> gate(new HV::LEvent());
    RCPtr<EmptyWorker> worker(new EmptyWorker());
    RCPtr<HV::LEventGatedThreader> threader(new HV::LEventGatedThreader(gate, worker, nullptr, THREAD_PRIORITY_NORMAL));
    for (auto _ : state)
        gate->Set();
    threader = nullptr;
}
BENCHMARK(BM_EventWakeOnly);
VELMORA_BENCH_RATIO(BM_EventWakeOnly, BM_MemcpyMutexDeque);
const bool kCallbackRatio = velmora::bench::RegisterRatio(
    "BM_ReceiveCallback", "BM_MemcpyMutexDeque", "library thread: callback work per 11-value batch", 8.0);

// --- One changed value to its delivered notification -------------------------

class PairCounter : public HV::LNotificationClient
{
public:
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const RCPtr<HV::LNotification>& notification) override
    {
        if (dynamic_cast<const HV::ParamValuePair*>(notification->GetPayload().Get()) != nullptr)
            ++pairs;
        return 0;
    }
    long pairs = 0;
};

void BM_ChangedValueToNotification(benchmark::State& state)
{
    HV::LNotification::SetPooling(true);
    {
        EngineScope scope(false);
        const RCPtr<LRootModule> root = scope.engine->GetRootModule();
        const RCPtr<HV::LNotificationCenterManager> manager = HV::LNotificationCenterManager::GetInstance();
        RCPtr<PairCounter> view(new PairCounter());
        view->Register(HV::GetApplicationNotificationCenter(), u"NID_PARAM_MODULE_STATE_CHANGE", 0);
        manager->ProcessAll(false);
        HV::ParamValues batches[2];
        batches[0].SetSingle(2, Variant(), HV::MakeInt32Value(512));
        batches[1].SetSingle(2, Variant(), HV::MakeInt32Value(1024));
        unsigned i = 0;
        long allocations = 0;
        for (auto _ : state) {
            const long before = g_allocations.load(std::memory_order_relaxed);
            root->ReceiveParamValues(batches[++i & 1]);
            manager->ProcessAll(false);
            allocations += g_allocations.load(std::memory_order_relaxed) - before;
        }
        if (view->pairs != static_cast<long>(state.iterations()))
            state.SkipWithError("a changed value was not delivered");
        state.counters["allocations"] =
            benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
        view->UnregisterAll();
    }
    HV::LNotification::SetPooling(false);
}
BENCHMARK(BM_ChangedValueToNotification);

struct PlainValue {
    std::int32_t id;
    Variant value;
};

void BM_PlainObserverPath(benchmark::State& state)
{
    std::mutex lock;
    std::deque<PlainValue> queue;
    long seen = 0;
    std::vector<std::function<void(const PlainValue&)>> observers{[&](const PlainValue& v) { seen += v.id; }};
    const Variant values[2] = {HV::MakeInt32Value(512), HV::MakeInt32Value(1024)};
    unsigned i = 0;
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations.load(std::memory_order_relaxed);
        {
            std::lock_guard guard(lock);
            queue.push_back({2, values[++i & 1]});
        }
        PlainValue value;
        {
            std::lock_guard guard(lock);
            value = queue.front();
            queue.pop_front();
        }
        for (const auto& observer : observers)
            observer(value);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    benchmark::DoNotOptimize(seen);
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlainObserverPath);
const bool kNotificationRatio = velmora::bench::RegisterRatio(
    "BM_ChangedValueToNotification", "BM_PlainObserverPath", "notification path: one changed value", 50.0);

// --- Reading a value ---------------------------------------------------------

void BM_EngineGetSampleRate(benchmark::State& state)
{
    EngineScope scope(true);
    const ParamDescriptor sampleRate(4, Variant());
    Variant value;
    for (auto _ : state) {
        scope.engine->GetParamValue(sampleRate, value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_EngineGetSampleRate);

void BM_UnorderedMapFindCopy(benchmark::State& state)
{
    std::mutex lock;
    std::unordered_map<std::int32_t, Variant> values;
    for (std::int32_t id = 0; id < 11; ++id)
        values[id] = HV::MakeInt32Value(id);
    values[4] = HV::MakeDoubleValue(44100.0);
    Variant value;
    for (auto _ : state) {
        {
            std::lock_guard guard(lock);
            const auto found = values.find(4);
            if (found != values.end())
                value = found->second;
        }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_UnorderedMapFindCopy);
const bool kReadRatio = velmora::bench::RegisterRatio("BM_EngineGetSampleRate", "BM_UnorderedMapFindCopy",
                                                      "engine read: the sample rate", 4.0);

} // namespace

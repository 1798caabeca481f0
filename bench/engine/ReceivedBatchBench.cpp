// A received batch through the root module, as the receive worker hands it
// over under the delivery lock and the root mutex: one batch of 8000 records
// against one of 1000 (goal: at most 10, linear is 8; reading each record by
// its index walks the list up to it, and 8000 records then cost 64 times
// 1000). The records name the eleven device parameters in turn with the
// values the engine holds, so every record is routed to its module and
// compared with the cache, and none is posted: the batch's own walk is what
// grows with it.
#include "ParamRecords.h"
#include "RootModuleEngine.h"

#include "Notification/NotificationCenter.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using HV::RCPtr;
using HV::Variant;

constexpr std::int32_t kDeviceParams = 11;

// An engine without a client library: its root module holds the defaults.
struct Engine {
    Engine()
    {
        engine = LRootModuleEngine::Create();
        engine->Initialize(0);
        HV::LNotificationCenterManager::GetInstance()->ProcessAll(false);
    }
    ~Engine()
    {
        engine = nullptr;
        HV::LNotificationCenterManager::GetInstance()->ProcessAll(false);
        HV::LNotificationCenterManager::ReleaseInstance();
    }
    RCPtr<LRootModuleEngine> engine;
};

// `count` records of the device parameters in turn, each with the value the
// engine holds.
HV::ParamValues HeldValues(LRootModuleEngine& engine, unsigned count)
{
    std::vector<HV::ParamValue> values;
    values.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const auto id = static_cast<std::int32_t>(i % kDeviceParams);
        Variant held;
        engine.GetParamValue(HV::ParamDescriptor(id, Variant()), held);
        values.emplace_back(id, Variant(), held);
    }
    HV::ParamValues batch;
    batch.Set(values.data(), count);
    return batch;
}

// Counts the engine's value notifications.
class Posts : public HV::LNotificationClient
{
public:
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const RCPtr<HV::LNotification>&) override
    {
        ++count;
        return 0;
    }
    long count = 0;
};

void BM_ReceiveBatch(benchmark::State& state)
{
    Engine scope;
    const RCPtr<LRootModule> root = scope.engine->GetRootModule();
    const HV::ParamValues batch = HeldValues(*scope.engine, static_cast<unsigned>(state.range(0)));
    if (batch.GetArrayCount() != static_cast<unsigned>(state.range(0))) {
        state.SkipWithError("the batch was not built");
        return;
    }
    RCPtr<Posts> posts(new Posts());
    posts->Register(HV::GetApplicationNotificationCenter(), u"NID_PARAM_MODULE_STATE_CHANGE", 0);
    for (auto _ : state)
        root->ReceiveParamValues(batch);
    HV::LNotificationCenterManager::GetInstance()->ProcessAll(false);
    if (posts->count != 0)
        state.SkipWithError("the held values were posted as changes");
    posts->UnregisterAll();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReceiveBatch)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(9);

[[maybe_unused]] const bool kBatchGoal = velmora::bench::RegisterRatio(
    "BM_ReceiveBatch/8000", "BM_ReceiveBatch/1000", "received batch: 8000 records against 1000 (linear is 8)", 10.0);

} // namespace

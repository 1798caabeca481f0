// A renderer's cache lookup on a hit, PurgableObjectCache::Get over 256
// polylines' handles, against std::unordered_map::find over the same keys.
#include "Utilities/Graphics/ObjectCache.h"
#include "Utilities/Graphics/Polyline.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

namespace {

// An empty ref-counted object; what each lookup hands back is a pointer to one of these.
class Geometry : public HV::LRefCountedObject
{
};

using Line = HV::PolylineT<float>;
using Cache = HV::PurgableObjectCache<Geometry, Line, HV::ObjectHandle, &Line::GetHandle, 8,
                                      &HV::GetBits<8, 4, HV::ObjectHandle>>;

constexpr int kObjects = 256;

void BM_ObjectCacheHit(benchmark::State& state)
{
    std::vector<Line> lines(kObjects);
    Cache cache(kObjects);
    // Every line's slot is filled before the timed loop, so each timed Get finds its key.
    for (const Line& line : lines)
        cache.Get(line, false) = new Geometry;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.Get(lines[i], false).Get());
        // Seven is odd, so the index visits all 256 slots before repeating: 0, 7, …, 252, then 259
        // & 255 = 3.
        i = (i + 7) & (kObjects - 1);
    }
}
BENCHMARK(BM_ObjectCacheHit);

void BM_UnorderedMapHit(benchmark::State& state)
{
    std::vector<Line> lines(kObjects);
    std::unordered_map<HV::ObjectHandle, HV::RCPtr<Geometry>> map;
    for (const Line& line : lines)
        map.emplace(Line::GetHandle(line), new Geometry);
    int i = 0;
    for (auto _ : state) {
        // The handle is taken from the line on every find, just as the cache takes it inside Get.
        benchmark::DoNotOptimize(map.find(Line::GetHandle(lines[i]))->second.Get());
        i = (i + 7) & (kObjects - 1);
    }
}
BENCHMARK(BM_UnorderedMapHit);

// Neither benchmark asks for real time, so the ratio compares processor time.
[[maybe_unused]] const bool kRatio =
    velmora::bench::RegisterRatio("BM_ObjectCacheHit", "BM_UnorderedMapHit", "cache hit within 3x a map find", 3.0);

} // namespace

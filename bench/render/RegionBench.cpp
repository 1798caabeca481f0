// A region's rectangle node through the process-wide pool (allocate and free
// under its lock) against new and delete of the same node.
#include "Utilities/Graphics/Region.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

namespace {

using Node = HV::LRectRegion::Node;

void BM_RegionPoolNode(benchmark::State& state)
{
    // The block is made by the first allocation, outside the timing.
    HV::LRectRegion::FreeNode(HV::LRectRegion::AllocateNode());
    for (auto _ : state) {
        Node* node = HV::LRectRegion::AllocateNode();
        benchmark::DoNotOptimize(node);
        HV::LRectRegion::FreeNode(node);
    }
}
BENCHMARK(BM_RegionPoolNode);

void BM_RegionNewDelete(benchmark::State& state)
{
    for (auto _ : state) {
        Node* node = new Node{0, 0, 0, 0, nullptr};
        benchmark::DoNotOptimize(node);
        delete node;
    }
}
BENCHMARK(BM_RegionNewDelete);

[[maybe_unused]] const bool kRatio =
    velmora::bench::RegisterRatio("BM_RegionPoolNode", "BM_RegionNewDelete", "pool node within 2x new/delete", 2.0);

} // namespace

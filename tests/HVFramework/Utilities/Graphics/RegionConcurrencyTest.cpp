#include "Utilities/Graphics/Region.h"

#include "PlatformControl.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using HV::LRectRegion;

// Regions on several threads draw nodes from the one pool at once, past its
// 512 slots: no node is handed to two regions, and each region keeps exactly
// its own rectangles.
TEST(RectRegionPoolConcurrency, ThreadsNeverShareANode)
{
    velmora::platform::UseRealTime();
    constexpr int kThreads = 4;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::function<void()>> bodies;
    for (int t = 0; t < kThreads; ++t) {
        bodies.push_back([t, &failures] {
            for (int round = 0; round < 200; ++round) {
                LRectRegion region;
                // 200 disjoint columns, tagged with the thread in their rows.
                for (int k = 0; k < 200; ++k)
                    region.AddRect(HV::RegionRect{k * 2, t * 10, k * 2 + 1, t * 10 + 1});
                int count = 0;
                for (const LRectRegion::Node* n = region.GetHead(); n != nullptr; n = n->next) {
                    if (n->top != t * 10 || n->right - n->left != 1)
                        ++failures[t];
                    ++count;
                }
                if (count != 200)
                    ++failures[t];
            }
        });
    }
    velmora::test::RunTogether(std::move(bodies));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace

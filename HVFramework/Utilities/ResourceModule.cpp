/*
 * Keeps the resource module handle in one atomic; the release store pairs with the acquire load
 * across threads.
 */
#include "Utilities/ResourceModule.h"

#include <atomic>

namespace HV {

namespace {
std::atomic<HMODULE> resourceModule{nullptr};
}

HMODULE GetResourceModule()
{
    return resourceModule.load(std::memory_order_acquire);
}

void SetResourceModule(HMODULE module)
{
    resourceModule.store(module, std::memory_order_release);
}

}  // namespace HV

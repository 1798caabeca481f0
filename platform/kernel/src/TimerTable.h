// Armed kernel timers and queued DPCs, for the check that freed pool holds
// none of them.
#pragma once

#include <cstdint>

namespace velmora::kernel {

void ForgetTimersIn(std::uintptr_t begin, std::uintptr_t end);

} // namespace velmora::kernel

// The system work queues, for the test control.
#pragma once

#include <cstddef>

namespace velmora::kernel {

// Work items queued or running, over all queues.
std::size_t OutstandingWorkItems();

} // namespace velmora::kernel

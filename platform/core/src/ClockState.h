// The clock's state as the rest of the platform sees it.
#pragma once

#include "platform/Clock.h"

#include <string>

namespace velmora::platform {

// The chosen clock; the process ends with a message naming `user` when none was chosen.
TimeMode RequireTimeMode(const char* user);
// Moves virtual time forward (only the driving thread does).
void SetVirtualNow(Instant now);
// "12.500 ms": an instant for messages.
std::string FormatInstant(Instant instant);

} // namespace velmora::platform

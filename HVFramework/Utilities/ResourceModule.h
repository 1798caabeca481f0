#pragma once

#include <windows.h>

namespace HV {

// The module in which the program's images and XML documents are looked up as
// resources: the host's instance handle, stored once at start-up. Null until
// then.
HMODULE GetResourceModule();
void SetResourceModule(HMODULE module);

}  // namespace HV

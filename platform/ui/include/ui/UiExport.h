// Export marker of the windowing platform module.
#pragma once

#include "PlatformExport.h"

#define VELMORA_UI_API VELMORA_EXPORT

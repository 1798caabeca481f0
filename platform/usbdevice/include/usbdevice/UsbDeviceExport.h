// Export macro of the simulated device module.
#pragma once

#include "PlatformExport.h"

#define VELMORA_USBDEVICE_API VELMORA_EXPORT

// Inside the windowing platform: the font parameters SystemParametersInfoW
// hands out.
#pragma once

#include "ui/SystemParameters.h"

namespace velmora::platform {

// SPI_GETICONTITLELOGFONT: the font into `out`, a LOGFONTW of `size` bytes;
// FALSE with ERROR_INVALID_PARAMETER for a null `out` or another size.
BOOL GetIconTitleFont(UINT size, PVOID out);

} // namespace velmora::platform

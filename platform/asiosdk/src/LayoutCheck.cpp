// Compiles the interface's declarations in every build configuration, so the
// record layouts asserted in them are checked at 32 and at 64 bits even
// before a driver or host includes them.
#include "asiosdk/IAsio.h"

// The debugger's output: where OutputDebugString (user mode) and DbgPrint
// (kernel mode) write. By default it goes to stderr; tests install a sink to
// read it.
#pragma once

#include "PlatformExport.h"

#include <functional>
#include <string_view>

namespace velmora::platform {

// Receives each piece of debug output as UTF-8, whole, on the writer's thread.
using DebugOutputSink = std::function<void(std::string_view text)>;

// Writes one piece to the current sink. Pieces from several threads are never
// interleaved.
VELMORA_CORE_API void WriteDebugOutput(std::string_view text);

// Installs a sink (an empty one restores stderr) and returns the previous one.
VELMORA_CORE_API DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

} // namespace velmora::platform

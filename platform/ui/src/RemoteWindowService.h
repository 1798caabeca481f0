// Inside the windowing platform: this process's top-level windows served to
// the other processes of its data root (RemoteWindows.h, WindowListener.h).
// While the process has a top-level window of a class it listens at that
// class's socket; the window table reports each such window entering and
// leaving it.
#pragma once

#include <string_view>

namespace velmora::platform {

// A top-level window of the class entered the window table.
void TopLevelWindowAdded(std::u16string_view className);
// A top-level window of the class left it; with its last one the process
// stops listening for the class.
void TopLevelWindowRemoved(std::u16string_view className);

} // namespace velmora::platform

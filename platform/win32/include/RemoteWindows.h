// Windows of other processes of the same data root, as this process sees
// them: a window found in another process is an entry in this process's
// handle table (its HWND is never a value a window of this process or another
// handle has), and the few calls a program makes on such
// a window go to its owner over the owner's socket (RemoteWindowWire.h).
//
// A handle stays the same for one remote window (finding it again gives the
// same handle) until a call learns that the window or its process is gone;
// then the handle is closed, and later calls with it fail as with any handle
// that is no window. A call whose owner ends while it waits fails; none hangs
// on a peer that went away.
#pragma once

#include "PlatformExport.h"
#include "RemoteWindowWire.h"
#include "win32/UserWindows.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmora::platform::remote {

// The window of the class (and title, when given) that another process of
// this data root owns, or null (ERROR_FILE_NOT_FOUND) when none answers.
VELMORA_WIN32_API HWND FindRemoteWindow(std::u16string_view className, std::optional<std::u16string_view> title);

// True when `window` is a handle FindRemoteWindow (or GetLastActivePopup on
// one) gave and that is still open.
VELMORA_WIN32_API bool IsRemoteWindow(HWND window);

// Runs one call (not Find, not SendMessage) on the remote window: its value,
// or nullopt with the last error set (ERROR_INVALID_WINDOW_HANDLE when the
// window or its owner is gone, or the handle is none of these).
VELMORA_WIN32_API std::optional<std::uint64_t> CallRemoteWindow(HWND window, Call call, std::int32_t argument = 0);

// GetLastActivePopup of a remote window: a remote handle (the window's own
// handle when it has no popup), or null with the last error set.
VELMORA_WIN32_API HWND RemoteLastActivePopup(HWND window);

// WM_COPYDATA to a remote window: the bytes are copied to the owner, whose
// handler sees them through a COPYDATASTRUCT of `dwData`; returns the
// handler's result once it returned. Nullopt with the last error set when the
// data is larger than kMaxPayload (ERROR_INVALID_PARAMETER) or the window or
// its owner is gone (ERROR_INVALID_WINDOW_HANDLE).
VELMORA_WIN32_API std::optional<std::int64_t> SendRemoteCopyData(HWND window, std::uint64_t wParam,
                                                                 std::uint64_t dwData,
                                                                 std::span<const std::byte> data);

} // namespace velmora::platform::remote

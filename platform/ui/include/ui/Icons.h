// Icons and cursors from module resources: icon groups (RT_GROUP_ICON) list
// images of several sizes (RT_ICON), cursor groups (RT_GROUP_CURSOR) list
// cursor images with a hot spot (RT_CURSOR). Loading picks the image nearest
// the system's icon or cursor size (32 x 32) and shares one handle per
// resource, as Windows' shared icons are; a shared handle is never freed.
#pragma once

#include "WinTypes.h"
#include "ui/Resources.h"
#include "ui/UiExport.h"
#include "ui/Windows.h"

#include <cstdint>
#include <optional>
#include <vector>

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

// The system's icons (LoadIconW with no module).
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDI_SHIELD MAKEINTRESOURCEW(32518)
#define IDI_ERROR IDI_HAND
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_INFORMATION IDI_ASTERISK

extern "C" {

// The icon group `name` of `instance`'s resources, or with a null instance
// one of the system's icons (IDI_*). Null with the resource lookup's error
// (ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND, ...) when
// there is no such group, ERROR_INVALID_DATA when its images cannot be read.
VELMORA_UI_API HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);
// Shared icons stay: TRUE, nothing is freed. FALSE with
// ERROR_INVALID_HANDLE for a handle that is no icon.
VELMORA_UI_API BOOL WINAPI DestroyIcon(HICON icon);

} // extern "C"

namespace velmora::platform {

// What an icon or cursor handle shows: its size, hot spot (0, 0 for icons)
// and pixels as 0xAARRGGBB, rows from the top.
struct IconImage {
    int width = 0;
    int height = 0;
    int hotspotX = 0;
    int hotspotY = 0;
    bool cursor = false;
    std::vector<std::uint32_t> pixels;
};

// The cursor group `name` of `module`'s resources (the program's for null),
// as LoadCursorW does for a module's cursors; null with the error set as
// LoadIconW does. The system's own cursors (IDC_*) are LoadCursorW's.
VELMORA_UI_API HCURSOR LoadCursorResource(HINSTANCE module, LPCWSTR name);
// The image behind an icon or cursor handle of a module's resources (or a
// system icon), or nullopt for a handle that is none.
VELMORA_UI_API std::optional<IconImage> IconImageOf(HICON icon);
VELMORA_UI_API std::optional<IconImage> IconImageOf(HCURSOR cursor);

} // namespace velmora::platform

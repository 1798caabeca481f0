// The clipboard: one per process, as the programs of one desktop share one.
// Its owner is the window that opened it when it was last emptied; a format
// set with no data is rendered by the owner on demand (WM_RENDERFORMAT), and
// emptying tells the previous owner (WM_DESTROYCLIPBOARD) before it returns.
// Text offered as CF_TEXT or CF_UNICODETEXT is offered as both, converted on
// reading; narrow text is UTF-8 (the ANSI code page, GetACP).
#pragma once

#include "WinTypes.h"
#include "ui/Resources.h"
#include "ui/Messages.h"
#include "ui/UiExport.h"
#include "ui/Windows.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

extern "C" {

// Opens the clipboard for the calling thread on behalf of `window` (which
// may be null). FALSE with ERROR_ACCESS_DENIED while another thread has it
// open, ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
VELMORA_UI_API BOOL WINAPI OpenClipboard(HWND window);
// FALSE with ERROR_CLIPBOARD_NOT_OPEN unless the calling thread opened it.
VELMORA_UI_API BOOL WINAPI CloseClipboard();
// Sends WM_DESTROYCLIPBOARD to the previous owner (this program's own windows
// included), then frees every format's data and makes the opening window the
// owner. Needs the clipboard open (ERROR_CLIPBOARD_NOT_OPEN).
VELMORA_UI_API BOOL WINAPI EmptyClipboard();
// Puts `data` (a GlobalAlloc block, which the clipboard then owns and frees)
// on the clipboard as `format`, replacing what that format held; null data
// announces a format the owner renders when it is read (the owner must be a
// window then). Returns the data (null for a delayed format); null with
// ERROR_CLIPBOARD_NOT_OPEN unless the clipboard is open or the owner is
// rendering that format, ERROR_INVALID_HANDLE for data that is no block,
// ERROR_INVALID_PARAMETER for format 0 or a delayed format without owner.
VELMORA_UI_API HANDLE WINAPI SetClipboardData(UINT format, HANDLE data);
// The format's data (owned by the clipboard: read it, never free it); a
// delayed format is rendered first, text converted from the other text
// format. Null when the format is not there (or its owner rendered nothing),
// with ERROR_CLIPBOARD_NOT_OPEN when the clipboard is not open.
VELMORA_UI_API HANDLE WINAPI GetClipboardData(UINT format);
VELMORA_UI_API BOOL WINAPI IsClipboardFormatAvailable(UINT format);
// Changes with every emptying and every format set (not with a delayed
// format's rendering).
VELMORA_UI_API DWORD WINAPI GetClipboardSequenceNumber();
// The owner, or null when there is none or it no longer exists.
VELMORA_UI_API HWND WINAPI GetClipboardOwner();
// A format of its own for a name (letter case ignored), from 0xC000; the same
// name gives the same format. 0 with ERROR_INVALID_PARAMETER for no name.
VELMORA_UI_API UINT WINAPI RegisterClipboardFormatW(LPCWSTR name);

} // extern "C"

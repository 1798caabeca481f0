// The process's clipboard.
#include "ui/Clipboard.h"

#include "GlobalMemory.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "ui/Windows.h"
#include "win32/Errors.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

namespace {

// Ids handed out by RegisterClipboardFormatW count up from here, one per distinct name: the first
// name registered gets 0xC000 and the second 0xC001.
constexpr UINT kFirstRegisteredFormat = 0xC000;

// One format on the clipboard. The formats hold at most one entry per id, because SetClipboardData
// replaces an existing entry rather than adding a second.
struct Format {
    UINT id;
    HGLOBAL data; // null while its rendering is delayed
};

// Every field is guarded by `lock`; the helpers whose names end in Locked expect it to be held.
struct Clipboard {
    std::mutex lock;
    bool open = false;
    // Compared with the calling thread, so that only the thread that opened the clipboard may
    // close, empty, set or read it.
    DWORD openingThread = 0;
    // Becomes the owner at the next EmptyClipboard; null when the clipboard was opened without a
    // window.
    HWND openingWindow = nullptr;
    HWND owner = nullptr;
    // Raised by each EmptyClipboard and by each SetClipboardData that is not a delayed rendering.
    DWORD sequence = 1;
    std::vector<Format> formats; // in the order they were set
    // Text converted from the other text format, made when first read.
    std::map<UINT, HGLOBAL> converted;
    // The format whose rendering the owner is asked for, which it may set
    // without opening the clipboard.
    std::optional<UINT> rendering;
    std::map<std::u16string, UINT> registered; // by upper-case name
};

Clipboard& State()
{
    // Created on first use and never destroyed, so the clipboard lasts until the process ends.
    static auto* clipboard = new Clipboard;
    return *clipboard;
}

bool OpenedByCaller(const Clipboard& clipboard)
{
    // A clipboard opened by another thread counts as not open for this caller.
    return clipboard.open && clipboard.openingThread == CurrentThreadId();
}

Format* FindLocked(Clipboard& clipboard, UINT format)
{
    const auto found = std::find_if(clipboard.formats.begin(), clipboard.formats.end(),
                                     [&](const Format& entry) { return entry.id == format; });
    return found != clipboard.formats.end() ? &*found : nullptr;
}

bool IsText(UINT format)
{
    return format == CF_TEXT || format == CF_UNICODETEXT;
}

UINT OtherText(UINT format)
{
    // Meaningful only for text formats: any format other than CF_TEXT maps to CF_TEXT.
    return format == CF_TEXT ? CF_UNICODETEXT : CF_TEXT;
}

void DropConvertedLocked(Clipboard& clipboard)
{
    // Handles that GetClipboardData returned for converted text are freed here. They last only
    // until new text is set or the clipboard is emptied.
    for (const auto& [format, data] : clipboard.converted)
        GlobalFree(data);
    clipboard.converted.clear();
}

// The owner while it is a window; an owner that is gone leaves no owner and
// takes its unrendered formats with it.
HWND LiveOwnerLocked(Clipboard& clipboard)
{
    if (clipboard.owner != nullptr && !IsWindow(clipboard.owner)) {
        clipboard.owner = nullptr;
        std::erase_if(clipboard.formats, [](const Format& entry) { return entry.data == nullptr; });
    }
    return clipboard.owner;
}

// The text in a block as its own units, up to its first zero.
template <typename Unit>
std::basic_string<Unit> ReadText(HGLOBAL data)
{
    const SIZE_T size = GlobalSize(data);
    const auto* units = static_cast<const Unit*>(GlobalLock(data));
    if (units == nullptr)
        return {};
    // The count rounds down, so an odd trailing byte in a char16_t block is ignored. A block
    // without a zero yields all its units: a 10-byte char16_t block gives at most 5.
    const std::size_t count = size / sizeof(Unit);
    const std::basic_string<Unit> text(units, std::find(units, units + count, Unit{}));
    GlobalUnlock(data);
    return text;
}

template <typename Unit>
HGLOBAL TextBlock(const std::basic_string<Unit>& text)
{
    // One unit more than the text, for the terminator that c_str supplies: "abc" as char16_t takes
    // 8 bytes.
    const SIZE_T bytes = (text.size() + 1) * sizeof(Unit);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (void* units = block != nullptr ? GlobalLock(block) : nullptr) {
        std::memcpy(units, text.c_str(), bytes);
        GlobalUnlock(block);
    }
    return block;
}

// The data of a format that is on the clipboard, rendered by its owner
// first when it was delayed. Called with the lock held; the owner is asked
// without it, as it sets the data through SetClipboardData.
HGLOBAL DataLocked(Clipboard& clipboard, std::unique_lock<std::mutex>& guard, UINT format)
{
    Format* entry = FindLocked(clipboard, format);
    // An entry with data returns that data, and a missing entry returns null. Only a delayed entry
    // goes on to ask the owner.
    if (entry == nullptr || entry->data != nullptr)
        return entry != nullptr ? entry->data : nullptr;
    const HWND owner = LiveOwnerLocked(clipboard);
    if (owner == nullptr)
        return nullptr;
    // Marks the format so that SetClipboardData accepts it from the owner's handler without the
    // clipboard being opened, and does not raise the sequence number.
    clipboard.rendering = format;
    guard.unlock();
    SendMessageW(owner, WM_RENDERFORMAT, format, 0);
    guard.lock();
    clipboard.rendering.reset();
    // Looked up again because, while unlocked, the formats may have been replaced or grown, which
    // can move or drop the entry.
    entry = FindLocked(clipboard, format);
    return entry != nullptr ? entry->data : nullptr;
}

} // namespace

} // namespace velmora::platform

using velmora::platform::Clipboard;

extern "C" {

BOOL WINAPI OpenClipboard(HWND window)
{
    if (window != nullptr && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Clipboard& clipboard = velmora::platform::State();
    std::lock_guard guard(clipboard.lock);
    // Opening again from the same thread succeeds and only replaces the opening window. There is
    // no count, so one CloseClipboard closes it.
    if (clipboard.open && !velmora::platform::OpenedByCaller(clipboard)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    clipboard.open = true;
    clipboard.openingThread = velmora::platform::CurrentThreadId();
    clipboard.openingWindow = window;
    return TRUE;
}

BOOL WINAPI CloseClipboard()
{
    Clipboard& clipboard = velmora::platform::State();
    std::lock_guard guard(clipboard.lock);
    if (!velmora::platform::OpenedByCaller(clipboard)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    clipboard.open = false;
    clipboard.openingWindow = nullptr;
    return TRUE;
}

BOOL WINAPI EmptyClipboard()
{
    Clipboard& clipboard = velmora::platform::State();
    std::unique_lock guard(clipboard.lock);
    if (!velmora::platform::OpenedByCaller(clipboard)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    // The previous owner hears of it first, while its data is still there;
    // it may be this program's own window, whose handler may call back in.
    if (const HWND previous = velmora::platform::LiveOwnerLocked(clipboard)) {
        // std::mutex is not recursive, so holding it across SendMessageW would deadlock a handler
        // that calls back into these functions.
        guard.unlock();
        SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
        guard.lock();
    }
    // Runs after the message. Rendered data is freed; delayed entries have nothing to free.
    for (const velmora::platform::Format& entry : clipboard.formats)
        if (entry.data != nullptr)
            GlobalFree(entry.data);
    clipboard.formats.clear();
    velmora::platform::DropConvertedLocked(clipboard);
    // The window passed to OpenClipboard becomes the owner, and that window may be null.
    clipboard.owner = clipboard.openingWindow;
    ++clipboard.sequence;
    return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE data)
{
    Clipboard& clipboard = velmora::platform::State();
    std::lock_guard guard(clipboard.lock);
    // True only while DataLocked is asking the owner for exactly this format.
    const bool rendering = clipboard.rendering == format;
    if (!velmora::platform::OpenedByCaller(clipboard) && !rendering) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    // Null data asks for delayed rendering, which needs a live owner to render it later. A format
    // id of 0 is never accepted.
    if (format == 0 || (data == nullptr && velmora::platform::LiveOwnerLocked(clipboard) == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (data != nullptr) {
        // The handle must be a block the global-memory table knows; that table's lock is held
        // while the handle is looked up.
        const auto blocks = velmora::platform::LockGlobalBlocks();
        if (velmora::platform::FindGlobalBlockLocked(data) == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    if (velmora::platform::Format* entry = velmora::platform::FindLocked(clipboard, format)) {
        // Setting the same handle again keeps it. A different handle frees the old block, so the
        // clipboard owns each block it holds.
        if (entry->data != nullptr && entry->data != data)
            GlobalFree(entry->data);
        entry->data = data;
    } else {
        clipboard.formats.push_back({format, data});
    }
    // New text makes any converted copy of either text format stale.
    if (velmora::platform::IsText(format))
        velmora::platform::DropConvertedLocked(clipboard);
    if (!rendering)
        ++clipboard.sequence;
    return data;
}

HANDLE WINAPI GetClipboardData(UINT format)
{
    Clipboard& clipboard = velmora::platform::State();
    std::unique_lock guard(clipboard.lock);
    if (!velmora::platform::OpenedByCaller(clipboard)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    // A format that is on the clipboard is answered as it stands, rendered first if it was
    // delayed. Conversion is tried only for an absent text format.
    if (velmora::platform::FindLocked(clipboard, format) != nullptr)
        return velmora::platform::DataLocked(clipboard, guard, format);
    if (!velmora::platform::IsText(format))
        return nullptr;
    // A conversion is made once and then reused. Asking twice for CF_TEXT when only CF_UNICODETEXT
    // was set returns the same handle both times.
    if (const auto found = clipboard.converted.find(format); found != clipboard.converted.end())
        return found->second;
    const HGLOBAL source = velmora::platform::DataLocked(clipboard, guard, velmora::platform::OtherText(format));
    if (source == nullptr)
        return nullptr;
    // CF_TEXT is made as UTF-8 from the UTF-16 units up to the first zero. CF_UNICODETEXT is made
    // as UTF-16 from the CF_TEXT bytes, read as UTF-8.
    const HGLOBAL converted =
        format == CF_TEXT
            ? velmora::platform::TextBlock(velmora::platform::Utf16ToUtf8(velmora::platform::ReadText<char16_t>(source)))
            : velmora::platform::TextBlock(velmora::platform::Utf8ToUtf16(velmora::platform::ReadText<char>(source)));
    // A failed allocation returns null and caches nothing, so the next call tries again.
    if (converted != nullptr)
        clipboard.converted.emplace(format, converted);
    return converted;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format)
{
    Clipboard& clipboard = velmora::platform::State();
    std::lock_guard guard(clipboard.lock);
    // A vanished owner's delayed formats are dropped first, so they are not reported as available.
    velmora::platform::LiveOwnerLocked(clipboard);
    if (velmora::platform::FindLocked(clipboard, format) != nullptr)
        return TRUE;
    // Text counts as available when the other text format is present, because GetClipboardData
    // converts it.
    return velmora::platform::IsText(format) &&
           velmora::platform::FindLocked(clipboard, velmora::platform::OtherText(format)) != nullptr;
}

DWORD WINAPI GetClipboardSequenceNumber()
{
    Clipboard& clipboard = velmora::platform::State();
    std::lock_guard guard(clipboard.lock);
    return clipboard.sequence;
}

HWND WINAPI GetClipboardOwner()
{
    Clipboard& clipboard = velmora::platform::State();
    std::lock_guard guard(clipboard.lock);
    return velmora::platform::LiveOwnerLocked(clipboard);
}

UINT WINAPI RegisterClipboardFormatW(LPCWSTR name)
{
    if (name == nullptr || *name == u'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string key(name);
    // Each unit goes through UpperCaseUnit before lookup, so names it maps alike share one id.
    for (char16_t& unit : key)
        unit = velmora::platform::UpperCaseUnit(unit);
    Clipboard& clipboard = velmora::platform::State();
    std::lock_guard guard(clipboard.lock);
    if (const auto found = clipboard.registered.find(key); found != clipboard.registered.end())
        return found->second;
    // Ids are never freed, so the next id is the first one plus the number already registered.
    // After 0x4000 names it would pass 0xFFFF, and registration fails.
    const std::size_t next = velmora::platform::kFirstRegisteredFormat + clipboard.registered.size();
    if (next > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    clipboard.registered.emplace(std::move(key), static_cast<UINT>(next));
    return static_cast<UINT>(next);
}

} // extern "C"

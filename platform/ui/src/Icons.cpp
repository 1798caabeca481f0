// Icons and cursors from module resources, and the system's icons.
#include "ui/Icons.h"

#include "platform/Text.h"
#include "win32/Errors.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <tuple>

namespace velmora::platform {

namespace {

// The size the system loads icons and cursors at (SM_CXICON, SM_CXCURSOR).
constexpr int kSystemSize = 32;
// A group entry, icon or cursor alike: 14 bytes, the image's id last.
constexpr std::size_t kGroupHeader = 6;
// Fields read from each entry: the width (one byte for icons, 16 bits for cursors), the bit count
// at offset 6 and the image id at offset 12.
constexpr std::size_t kGroupEntry = 14;
// The smallest header accepted; a header that declares itself shorter than this is refused.
constexpr std::size_t kBitmapHeader = 40;

// An HICON is the address of one of these, and the object holds its decoded image by value.
struct IconObject {
    IconImage image;
};

// shared maps a load key to its handle. handles holds every live handle address so that
// IconImageOf can check a handle before casting it.
struct Icons {
    std::mutex lock;
    // One shared handle per (module, cursor or icon, name as "#<id>" or upper case).
    std::map<std::tuple<const void*, bool, std::u16string>, HICON> shared;
    std::set<const void*> handles;
};

Icons& State()
{
    // Created once and never deleted, like the global block registry.
    static auto* icons = new Icons;
    return *icons;
}

std::uint32_t Read16(std::span<const unsigned char> bytes, std::size_t at)
{
    // Little-endian. Span indexing is unchecked, so callers must have checked that both bytes are
    // in range.
    return bytes[at] | (bytes[at + 1] << 8);
}

std::uint32_t Read32(std::span<const unsigned char> bytes, std::size_t at)
{
    return Read16(bytes, at) | (Read16(bytes, at + 2) << 16);
}

std::u16string KeyOf(LPCWSTR name)
{
    // An integer id becomes "#" plus its decimal value, for example 101 becomes "#101". Names are
    // upper-cased so that loads differing only in case share one entry.
    if (IS_INTRESOURCE(name)) {
        std::u16string key = u"#";
        for (char c : std::to_string(reinterpret_cast<ULONG_PTR>(name)))
            key.push_back(static_cast<char16_t>(c));
        return key;
    }
    std::u16string key(name);
    for (char16_t& unit : key)
        unit = UpperCaseUnit(unit);
    return key;
}

std::optional<std::span<const unsigned char>> ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    const HRSRC resource = FindResourceW(module, name, type);
    if (resource == nullptr)
        return std::nullopt;
    // The span covers SizeofResource bytes starting at the locked resource data.
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, resource)));
    return std::span(data, SizeofResource(module, resource));
}

// A 32-bit bitmap image (header, colour rows bottom-up, then the mask, which
// 32-bit images do not need) as top-down 0xAARRGGBB pixels; nullopt when its
// sizes do not add up.
std::optional<IconImage> DecodeBitmap(std::span<const unsigned char> bytes)
{
    if (bytes.size() < kBitmapHeader || Read32(bytes, 0) < kBitmapHeader)
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(Read32(bytes, 4));
    // The height field counts the colour rows and the mask rows together, so it must be even and
    // is halved; for example 64 gives 32 rows.
    const auto doubleHeight = static_cast<std::int32_t>(Read32(bytes, 8));
    const std::uint32_t bits = Read16(bytes, 14);
    const std::uint32_t compression = Read32(bytes, 16);
    const std::size_t headerSize = Read32(bytes, 0);
    // Accepts 1 to 256 pixels wide, 1 to 256 rows tall, 32 bits per pixel and no compression only.
    if (width < 1 || width > 256 || doubleHeight < 2 || doubleHeight > 512 || doubleHeight % 2 != 0 ||
        bits != 32 || compression != 0 || headerSize > bytes.size())
        return std::nullopt;
    const int height = doubleHeight / 2;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // Only the colour rows must fit. Example: 32 by 32 has rowBytes 128 and needs 4096 bytes after
    // the header.
    if (bytes.size() - headerSize < rowBytes * height)
        return std::nullopt;
    IconImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up, so output row y reads stored row height-1-y.
        const std::size_t row = headerSize + rowBytes * (height - 1 - y);
        for (int x = 0; x < width; ++x)
            image.pixels[static_cast<std::size_t>(y) * width + x] = Read32(bytes, row + 4 * x);
    }
    return image;
}

// The group's image nearest the system size (more bits per pixel first
// among equals), decoded.
std::optional<IconImage> LoadFromGroup(HMODULE module, LPCWSTR name, bool cursor)
{
    const auto group = ResourceBytes(module, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON);
    if (!group)
        return std::nullopt;
    // Sets ERROR_INVALID_DATA for a malformed group or image; a group that is simply not found
    // returns without setting an error here.
    const auto invalid = [] {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    };
    // The word at offset 2 must be 2 for a cursor group and 1 for an icon group.
    if (group->size() < kGroupHeader || Read16(*group, 2) != (cursor ? 2u : 1u))
        return invalid();
    const std::size_t count = Read16(*group, 4);
    if (count == 0 || group->size() < kGroupHeader + count * kGroupEntry)
        return invalid();
    std::size_t best = 0;
    int bestDistance = 0;
    std::uint32_t bestBits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kGroupHeader + i * kGroupEntry;
        int width = cursor ? static_cast<int>(Read16(*group, entry)) : (*group)[entry];
        // In an icon entry a width byte of zero stands for 256.
        if (width == 0 && !cursor)
            width = 256;
        const std::uint32_t bits = Read16(*group, entry + 6);
        const int distance = std::abs(width - kSystemSize);
        // The first entry seeds the choice, then a smaller distance wins and ties go to more bits.
        // Example: 16, 32 at 8 bits, 32 at 32 bits and 48 picks the third entry.
        if (i == 0 || distance < bestDistance || (distance == bestDistance && bits > bestBits)) {
            best = i;
            bestDistance = distance;
            bestBits = bits;
        }
    }
    const WORD id = static_cast<WORD>(Read16(*group, kGroupHeader + best * kGroupEntry + 12));
    const auto bytes = ResourceBytes(module, MAKEINTRESOURCEW(id), cursor ? RT_CURSOR : RT_ICON);
    if (!bytes)
        return invalid();
    // A cursor image starts with its hot spot.
    const std::size_t skip = cursor ? 4 : 0;
    // Also guarantees the four bytes read below for the hot spot.
    if (bytes->size() < skip)
        return invalid();
    std::optional<IconImage> image = DecodeBitmap(bytes->subspan(skip));
    if (!image)
        return invalid();
    image->cursor = cursor;
    if (cursor) {
        // The hot spot is the two 16-bit words in front of the cursor's bitmap.
        image->hotspotX = static_cast<int>(Read16(*bytes, 0));
        image->hotspotY = static_cast<int>(Read16(*bytes, 2));
    }
    return image;
}

// The system's icons: plain squares, one colour each.
std::optional<IconImage> SystemIcon(LPCWSTR name)
{
    if (!IS_INTRESOURCE(name))
        return std::nullopt;
    static constexpr std::uint32_t kColours[] = {0xFF3C78D8, 0xFFD83C3C, 0xFF3CA0D8, 0xFFE0B000,
                                                 0xFF3CA0D8, 0xFF3C78D8, 0xFFE0B000};
    const auto id = static_cast<std::size_t>(reinterpret_cast<ULONG_PTR>(name));
    // Only the seven consecutive ids starting at 32512 are known; each id's offset from 32512
    // picks its colour.
    if (id < 32512 || id >= 32512 + std::size(kColours))
        return std::nullopt;
    IconImage image;
    image.width = image.height = kSystemSize;
    // A solid 32 by 32 fill, and never a cursor.
    image.pixels.assign(kSystemSize * kSystemSize, kColours[id - 32512]);
    return image;
}

HICON Load(HMODULE module, LPCWSTR name, bool cursor, bool system)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A null module means the executable's own module here. Because the key uses the replaced
    // value, null and an explicit handle to that module share one entry. For system icons the
    // module stays null.
    if (!system && module == nullptr)
        module = GetModuleHandleW(nullptr);
    auto key = std::make_tuple(static_cast<const void*>(module), cursor, KeyOf(name));
    Icons& icons = State();
    {
        std::lock_guard guard(icons.lock);
        // A cache hit hands back the same handle for every repeated load of one key.
        if (const auto found = icons.shared.find(key); found != icons.shared.end())
            return found->second;
    }
    // Decoding runs without the lock, so one slow load does not block others; two threads may
    // decode the same image.
    std::optional<IconImage> image = system ? SystemIcon(name) : LoadFromGroup(module, name, cursor);
    if (!image) {
        if (system)
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        // For module resources the error that LoadFromGroup set, if any, stands.
        return nullptr;
    }
    std::lock_guard guard(icons.lock);
    // Another thread may have loaded it meanwhile: its handle is the one.
    if (const auto found = icons.shared.find(key); found != icons.shared.end())
        return found->second;
    // The handle is the object's address; entries stay in both tables once added.
    auto* object = new IconObject{std::move(*image)};
    const HICON handle = reinterpret_cast<HICON>(object);
    icons.handles.insert(object);
    icons.shared.emplace(std::move(key), handle);
    return handle;
}

} // namespace

HCURSOR LoadCursorResource(HINSTANCE module, LPCWSTR name)
{
    // Cursors and icons are one kind of object here, as on Windows.
    return reinterpret_cast<HCURSOR>(Load(module, name, true, false));
}

std::optional<IconImage> IconImageOf(HCURSOR cursor)
{
    // Cursor handles and icon handles are the same objects.
    return IconImageOf(reinterpret_cast<HICON>(cursor));
}

std::optional<IconImage> IconImageOf(HICON icon)
{
    Icons& icons = State();
    std::lock_guard guard(icons.lock);
    // An unknown handle gives nullopt before any cast; a known one yields a copy of its image.
    if (icons.handles.count(icon) == 0)
        return std::nullopt;
    return reinterpret_cast<const IconObject*>(icon)->image;
}

} // namespace velmora::platform

extern "C" {

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    // A null instance selects the system icons instead of the executable's resources.
    return velmora::platform::Load(instance, name, false, instance == nullptr);
}

BOOL WINAPI DestroyIcon(HICON icon)
{
    // Handles are shared per key and stay registered, so this only validates the handle, and the
    // icon keeps working afterwards.
    if (!velmora::platform::IconImageOf(icon)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"

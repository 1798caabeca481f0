// The hive's keys and values, and the rules for their names. Internal to the hive.
#pragma once

#include "RegistryHive.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Windows' limits: key names of up to 255 units, value names of up to 16383,
// keys nested at most 512 deep.
constexpr std::size_t MaxKeyNameLength = 255;
constexpr std::size_t MaxValueNameLength = 16383;
constexpr unsigned MaxKeyDepth = 512;

struct HiveValue {
    std::u16string name;
    std::u16string folded;
    RegistryValue value;
};

class HiveKey : public std::enable_shared_from_this<HiveKey> {
public:
    HiveKey(const RegistryHive* owner, HiveKey* parent, std::u16string name);

    HiveKey* FindChild(std::u16string_view folded) const;
    HiveKey* AddChild(std::u16string name);
    void RemoveChild(HiveKey* child);
    HiveValue* FindValue(std::u16string_view folded);

    const RegistryHive* owner;
    HiveKey* parent;  // valid while the key is not deleted
    std::u16string name;
    std::u16string folded;
    unsigned depth;   // 0 for a root
    bool deleted = false;
    bool permanent = false;  // roots, SOFTWARE and WOW6432Node

    std::vector<RegistryKey> children;  // sorted by folded name
    std::vector<HiveValue> values;      // in the order first written
};

// The name as Windows compares it: every unit upper-cased (ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic), then compared unit by unit.
std::u16string FoldName(std::u16string_view name);

// A key name component: 1 to 255 units, no backslash. A value name: up to
// 16383 units. Neither may hold NUL, CR or LF, which the hive's text file
// cannot carry. ERROR_SUCCESS or ERROR_INVALID_PARAMETER.
DWORD CheckKeyName(std::u16string_view name);
DWORD CheckValueName(std::u16string_view name);

// Splits a key path into its components. A single trailing backslash is
// allowed; an empty component elsewhere gives ERROR_BAD_PATHNAME.
DWORD SplitKeyPath(std::u16string_view path, std::vector<std::u16string_view>& components);

// UTF-8 and UTF-16. With `keepSurrogates`, a lone surrogate travels as its
// three-byte form (the hive's file keeps every name exactly); without, it and
// every other faulty sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text, bool keepSurrogates);
std::string Utf16ToUtf8(std::u16string_view text, bool keepSurrogates);

} // namespace velmora::platform

// The hive's keys and values, and the rules for their names. Internal to the hive.
#pragma once

#include "RegistryHive.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // The value's line in the hive's text, made at the first save after a
    // change, so saving a large key costs a copy of its lines, not their
    // formatting.
    mutable std::string line;
};

// Hashes a case-folded name; looks up by std::u16string_view without a copy.
struct FoldedNameHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view folded) const { return std::hash<std::u16string_view>{}(folded); }
};

template <typename T>
using FoldedNameMap = std::unordered_map<std::u16string, T, FoldedNameHash, std::equal_to<>>;

class HiveKey : public std::enable_shared_from_this<HiveKey> {
public:
    HiveKey(const RegistryHive* owner, HiveKey* parent, std::u16string name);

    HiveKey* FindChild(std::u16string_view folded) const;
    // The caller has checked that no child has this name.
    HiveKey* AddChild(std::u16string name);
    // Takes a key of another tree of the same hive as a child; no child has its name.
    void AdoptChild(RegistryKey child);
    void RemoveChild(HiveKey* child);
    // The sub-keys in case-insensitive alphabetical order.
    const std::vector<HiveKey*>& SortedChildren() const;

    HiveValue* FindValue(std::u16string_view folded);
    // Sets a value; a new name goes last, an existing one keeps its first spelling.
    void PutValue(std::u16string_view name, std::u16string folded, RegistryValue value);
    bool RemoveValue(std::u16string_view folded);
    // Takes the values of another key of the same name.
    void TakeValues(HiveKey& other);
    // Marks a key taken out of its tree, and everything below it, deleted,
    // and lets go of it all.
    void Detach();

    const RegistryHive* owner;
    HiveKey* parent;  // valid while the key is not deleted
    std::u16string name;
    std::u16string folded;
    unsigned depth;   // 0 for a root
    bool deleted = false;
    bool permanent = false;  // roots, SOFTWARE and WOW6432Node

    FoldedNameMap<RegistryKey> children;  // by folded name
    std::vector<HiveValue> values;        // in the order first written

private:
    FoldedNameMap<std::size_t> valueIndex_;  // folded name -> position in `values`
    // `children` sorted, kept while keys are added in order (as a saved file
    // lists them) and rebuilt at the next enumeration otherwise.
    mutable std::vector<HiveKey*> sorted_;
    mutable bool sortedValid_ = true;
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

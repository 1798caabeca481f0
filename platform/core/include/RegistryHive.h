// The registry hive: the one tree of keys and values of the process, shared by
// the user-mode registry API (advapi32) and the kernel's registry routines (Zw*).
//
// Names are kept as they were first written and matched case-insensitively;
// sub-keys enumerate in case-insensitive alphabetical order, values in the order
// they were first written, as Windows lists them. HKEY_LOCAL_MACHINE\SOFTWARE has
// a separate 32-bit view, stored under HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node
// as on 64-bit Windows; the rest of the hive is shared by both views.
//
// The process hive lives in a text file in the registry-export format
// ("Windows Registry Editor Version 5.00") under the data root, read at first
// use and rewritten atomically after every change, so it can be read and edited
// by hand between runs.
//
// Several processes share one file as Windows processes share the registry:
// every change takes the file's lock (platform/SharedFile.h), first reads the
// file again when another process (or an editor) changed it since this process
// last read or wrote it, applies the change and saves before it lets go; every
// read first reads the file again when it changed. Keys held from before stay
// the same keys across such a reload, unless the other process deleted them.
// A change waits for the lock a bounded time (a few seconds), without holding
// up the reads of this process, and fails with ERROR_TIMEOUT after it.
//
// A file that cannot be read whole is copied aside under a name never used
// before, reported once on the debug output with its line, and left in place:
// changes are refused with ERROR_REGISTRY_CORRUPT until it is repaired or
// removed, so nothing the process could not read is ever overwritten.
//
// Every operation takes the hive's one mutex, never while it waits for another
// process; results are Windows error codes.
#pragma once

#include "PlatformExport.h"
#include "RegistryTypes.h"
#include "WinTypes.h"
#include "platform/SharedFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// The predefined roots, in the order of their handle values.
enum class RegistryRoot : std::uint8_t { ClassesRoot, CurrentUser, LocalMachine, Users };
constexpr std::size_t RegistryRootCount = 4;

// Which tree HKEY_LOCAL_MACHINE\SOFTWARE means: the native one, or the 32-bit
// view a 32-bit process sees on 64-bit Windows (WOW6432Node).
enum class RegistryView : std::uint8_t { Native, Wow32 };

// The view a process of this build sees by default. The kernel always uses the
// native view.
constexpr RegistryView ProcessRegistryView = sizeof(void*) == 4 ? RegistryView::Wow32 : RegistryView::Native;

// Whether creating a key may create its missing parents (the user-mode API does)
// or only the last component of the path (the kernel's ZwCreateKey).
enum class RegistryCreateMode : std::uint8_t { WithParents, ParentMustExist };

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// What RegQueryInfoKey and ZwQueryKey report. Name lengths count UTF-16 units
// without a terminator; the data size counts bytes.
struct RegistryKeyInfo {
    DWORD subKeys = 0;
    DWORD maxSubKeyNameLength = 0;
    DWORD values = 0;
    DWORD maxValueNameLength = 0;
    DWORD maxValueDataSize = 0;
};

// Outcome of reading registry-export text: ERROR_SUCCESS, or the error with the
// 1-based line it was found on and a message naming the fault.
struct RegistryImportResult {
    DWORD error = ERROR_SUCCESS;
    std::size_t line = 0;
    std::string message;

    bool Ok() const { return error == ERROR_SUCCESS; }
};

// A key of the hive. The reference keeps the key object alive after the key is
// deleted; every operation on a deleted key then fails with ERROR_KEY_DELETED.
class HiveKey;
struct HiveTextOperation;
using RegistryKey = std::shared_ptr<HiveKey>;

class VELMORA_CORE_API RegistryHive {
public:
    // A hive over the given file, read now when it exists; an empty path gives
    // a hive kept in memory only.
    explicit RegistryHive(std::filesystem::path file);
    ~RegistryHive();
    RegistryHive(const RegistryHive&) = delete;
    RegistryHive& operator=(const RegistryHive&) = delete;

    // The process's hive, over "registry.reg" in the data root, created at first use.
    static RegistryHive& Process();

    const std::filesystem::path& File() const { return file_; }

    RegistryKey Root(RegistryRoot root) const;

    // Opens the existing key at a backslash-separated path below `base`; an
    // empty path opens `base` itself. ERROR_FILE_NOT_FOUND when a component is
    // missing, ERROR_BAD_PATHNAME for an empty component.
    DWORD OpenKey(const RegistryKey& base, std::u16string_view path, RegistryView view, RegistryKey& key) const;

    // Opens the key at `path`, creating it when missing. With ParentMustExist,
    // a missing component before the last one gives ERROR_FILE_NOT_FOUND and
    // creates nothing. `created` tells whether the last key is new.
    DWORD CreateKey(const RegistryKey& base, std::u16string_view path, RegistryView view, RegistryCreateMode mode,
                    RegistryKey& key, bool* created = nullptr);

    // Deletes a key without sub-keys; ERROR_ACCESS_DENIED when it has any, and
    // for the roots, SOFTWARE and its WOW6432Node, which always exist.
    DWORD DeleteKey(const RegistryKey& key);

    // An empty value name is the key's default value.
    DWORD QueryValue(const RegistryKey& key, std::u16string_view name, RegistryValue& value) const;
    DWORD SetValue(const RegistryKey& key, std::u16string_view name, DWORD type, std::span<const BYTE> data);
    DWORD DeleteValue(const RegistryKey& key, std::u16string_view name);

    // Enumeration by index; ERROR_NO_MORE_ITEMS past the end.
    DWORD EnumKey(const RegistryKey& key, DWORD index, std::u16string& name) const;
    DWORD EnumValue(const RegistryKey& key, DWORD index, std::u16string& name, RegistryValue& value) const;
    DWORD QueryInfo(const RegistryKey& key, RegistryKeyInfo& info) const;

    // Applies registry-export text (a fixture, an installer's file) in the
    // native view: "[key]" sections create keys with their parents, "[-key]"
    // deletes a key with everything below it, `"name"=-` deletes a value.
    // Text with any fault changes nothing.
    RegistryImportResult Import(std::string_view text);

    // The whole hive as registry-export text, as it is saved.
    std::string Export() const;

    // Empties the hive (the roots, SOFTWARE and WOW6432Node stay) and removes
    // its file. Keys held from before are deleted keys. Only for tests.
    void Reset();

    // Forgets everything in memory and reads the file again, as a new process
    // would. Keys held from before are deleted keys.
    void Reload();

private:
    HiveKey* Validate(const RegistryKey& key, DWORD& error) const;
    DWORD Walk(HiveKey* base, const std::vector<std::u16string_view>& components, RegistryView view, bool create,
               RegistryCreateMode mode, HiveKey*& key, bool* created) const;
    // Splits `path` and walks it from `base`; the caller holds the lock.
    DWORD WalkPath(const RegistryKey& base, std::u16string_view path, RegistryView view, bool create,
                   RegistryCreateMode mode, HiveKey*& key, bool* created) const;
    HiveKey* Redirect(HiveKey* key, RegistryView view) const;
    void BuildSkeleton();
    void DetachAll();
    void Apply(const std::vector<HiveTextOperation>& operations);

    // Runs `change` (which answers an error and whether it changed anything)
    // on the hive as the file holds it now, under the file's lock, and saves.
    template <typename Change>
    DWORD Modify(Change&& change);
    // Reads the file again when it changed since this process last read or
    // wrote it; the caller holds the mutex.
    void Refresh() const;
    // The same; `exact` also reads the save named in the file's header, which
    // tells a new save from an old file of the same size and time (a change
    // asks for it, holding the file's lock).
    void RefreshLocked(bool exact);
    // Reads the file now; the caller holds the mutex.
    void ReloadLocked();
    void Damaged(const std::string& text, const FileStamp& stamp, std::size_t line, const std::string& message);
    DWORD SaveLocked();

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    std::array<RegistryKey, RegistryRootCount> roots_;
    HiveKey* software_ = nullptr;
    HiveKey* wow6432Node_ = nullptr;
    ChangeTurns turns_;  // of this process's changes of the file, taken without the mutex
    FileStamp stamp_;         // the file as this process last read or wrote it
    std::string saveId_;          // the save named in its header
    bool damaged_ = false;        // the file could not be read: changes are refused
    FileStamp damagedStamp_;  // the version that could not be read, reported once
};

// Splits a kernel object name ("\Registry\Machine\..." or "\Registry\User\...",
// any case) into its root and the path below it; ERROR_PATH_NOT_FOUND for any
// other name.
VELMORA_CORE_API DWORD ParseKernelRegistryPath(std::u16string_view objectName, RegistryRoot& root,
                                               std::u16string_view& path);

// Handles of the user-mode registry API. HKEYs are a small handle space of
// their own (they are not kernel handles on Windows either); each open handle
// holds a key, the view it was opened in and the access it was granted.
struct RegistryKeyHandle {
    RegistryKey key;
    RegistryView view = RegistryView::Native;
    DWORD access = 0;
};

// A new handle value (never 0, -1 or a predefined root's value, and not reused
// while the process lives unless the space wraps), or 0 when none is left.
VELMORA_CORE_API std::uintptr_t OpenRegistryKeyHandle(RegistryKeyHandle entry);
VELMORA_CORE_API bool LookupRegistryKeyHandle(std::uintptr_t handle, RegistryKeyHandle& entry);
VELMORA_CORE_API bool CloseRegistryKeyHandle(std::uintptr_t handle);

// Text conversions of the registry's ANSI functions, whose code page is UTF-8
// here. Faulty input converts leniently: each bad sequence becomes U+FFFD.
VELMORA_CORE_API std::u16string RegistryAnsiToWide(std::string_view text);
VELMORA_CORE_API std::string RegistryWideToAnsi(std::u16string_view text);

} // namespace velmora::platform

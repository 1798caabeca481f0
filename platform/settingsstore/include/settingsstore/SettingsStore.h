// The settings-store library ("SettingsStore.dll"): settings kept in ini
// files, read and written through fifteen C entries.
//
// Texts are zero-terminated UTF-8. A file is named by the handle OpenIniFile
// gives. A key is a name within a node, written "Node\Name" (or with "/");
// a key without a node lies before the first node of the file. An array
// "Node\List" keeps its items as the keys "List.count" and "List.0" ... of its
// node. Every change is written to the file at once, atomically (a file
// written whole beside it, then renamed over it), so no crash leaves half a
// file and nothing needs WriteIniFile. Several processes may share a file:
// a change is made under a lock ("<file>.lock" beside it, and
// "<file>.lock.holder" while a change holds it, also where the file system
// keeps no locks) to the file as it is then, so no process undoes another's,
// and a read sees the file as the last change left it. Changes of a file
// take turns; one waits a few seconds at most for a change of another
// process, and answers kSettingsWriteFailed when that one does not end in
// time; a read never waits for another process. A path resolves
// beneath the data root, as every file's path does: OpenIniFile answers
// kSettingsBadPath for a path that leads out of it or names no regular file.
// A file larger than 64 MiB is not read: OpenIniFile answers kSettingsBadPath
// for it, and so does a read of a file that grew past that since it was
// opened; a change to it answers kSettingsWriteFailed, and the file is left
// as it is. An array holds at most 65536 items, whatever count
// the file gives.
//
// The text getters write into the caller's buffer of `size` bytes and set
// `required` to the bytes the text needs with its zero; when that is more
// than `size` they answer kSettingsBufferTooSmall and write nothing.
#pragma once

#include "PlatformExport.h"

#include <cstdint>

// Results. Reading a key that does not exist answers kSettingsOk with the
// default; an index outside an array answers kSettingsNotFound.
constexpr std::int32_t kSettingsOk = 0;
constexpr std::int32_t kSettingsBadArgument = -1;   // a null or malformed argument, an unknown handle
constexpr std::int32_t kSettingsBufferTooSmall = -2;
constexpr std::int32_t kSettingsWriteFailed = -3;   // the file could not be written
constexpr std::int32_t kSettingsNotFound = -4;      // no such node, key name index or array item
constexpr std::int32_t kSettingsBadPath = -5;       // the path names no file settings can be kept in

extern "C" {

// Opens (the file need not exist yet: the first change makes it) and gives
// its handle; a file that is already open gets its handle again. A file that
// cannot be read as ini is taken as far as it reads. The settings version
// and the product name go into the file's header.
VELMORA_EXPORT std::int32_t OpenIniFile(const char* path, const char* settingsVersion, const char* productName,
                                        std::uint32_t* handle);
// Writes the file as it stands.
VELMORA_EXPORT std::int32_t WriteIniFile(std::uint32_t handle);
// Forgets the handle; the file keeps every change made.
VELMORA_EXPORT std::int32_t CloseIniFile(std::uint32_t handle, std::int32_t reserved);
// Non-zero when the node exists (the empty node: always).
VELMORA_EXPORT std::uint8_t DoesNodeExist(std::uint32_t handle, const char* node);
VELMORA_EXPORT std::int32_t GetIniValueInt(std::uint32_t handle, const char* key, std::int32_t defaultValue,
                                           std::int32_t* value);
VELMORA_EXPORT std::int32_t SetIniValueInt(std::uint32_t handle, const char* key, std::int32_t value);
VELMORA_EXPORT std::int32_t GetIniValueStr(std::uint32_t handle, const char* key, const char* defaultText,
                                           char* buffer, std::uint32_t size, std::uint32_t* required);
VELMORA_EXPORT std::int32_t SetIniValueStr(std::uint32_t handle, const char* key, const char* text);
// The keys of a node, in file order.
VELMORA_EXPORT std::int32_t GetKeyCount(std::uint32_t handle, const char* node, std::int32_t* count);
VELMORA_EXPORT std::int32_t GetKeyNameAt(std::uint32_t handle, const char* node, std::int32_t index, char* buffer,
                                         std::uint32_t size, std::uint32_t* required);
// Arrays: a missing array has no items. Growing adds empty items; shrinking
// drops the last ones; removing an item moves the later ones down.
VELMORA_EXPORT std::int32_t GetArrayCount(std::uint32_t handle, const char* array, std::int32_t* count);
VELMORA_EXPORT std::int32_t SetArrayCount(std::uint32_t handle, const char* array, std::int32_t count);
VELMORA_EXPORT std::int32_t GetArrayItemAt(std::uint32_t handle, const char* array, std::int32_t index, char* buffer,
                                           std::uint32_t size, std::uint32_t* required);
VELMORA_EXPORT std::int32_t SetArrayItemAt(std::uint32_t handle, const char* array, std::int32_t index,
                                           const char* text);
VELMORA_EXPORT std::int32_t RemoveArrayItemAt(std::uint32_t handle, const char* array, std::int32_t index);

} // extern "C"

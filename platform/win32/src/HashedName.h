// Names of things other processes find by a name of any length and any
// characters (lock files, sockets): a prefix and a 64-bit hash of the name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora::platform {

// "<prefix><16 hex digits>", the hash FNV-1a over the key's bytes: the same
// key gives the same name in every process and build.
inline std::string HashedName(std::string_view prefix, std::string_view key)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const unsigned char byte : key) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(prefix) + digits;
}

} // namespace velmora::platform

// What the registry's tests share: whole files read and written as bytes,
// and REG_SZ data as the API takes it.
#pragma once

#include "WholeFiles.h"

#include <windows.h>

#include <string_view>
#include <vector>

namespace registry_test {

using velmora::test::ReadWholeFile;
using velmora::test::WriteWholeFile;

// UTF-16 little-endian text with its terminating zero.
inline std::vector<BYTE> Sz(std::u16string_view text)
{
    std::vector<BYTE> data;
    for (char16_t c : text) {
        data.push_back(BYTE(c & 0xFF));
        data.push_back(BYTE(c >> 8));
    }
    data.insert(data.end(), {0, 0});
    return data;
}

} // namespace registry_test

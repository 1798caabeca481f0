/*
 * Converts GUIDs to and from their braced 38-character text. Both directions pass through a
 * 16-byte array in text order: TextOrderBytes spreads Data1 to Data3 most significant byte first
 * and copies Data4, and FromTextOrderBytes reverses that. The printer and the parser walk
 * positions 1 to 36 the same way, stepping over the dash positions and handling two hex digits per
 * byte. IIDFromString is the same parse as CLSIDFromString.
 */
#include "win32/Com.h"

#include <cstdint>

namespace {

// The places of the 32 digits in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}":
// the byte each digit pair fills, in text order. Data1..Data3 are numbers, so
// their bytes are taken most significant first.
constexpr int kTextLength = 38;
// Positions count from the opening brace at 0. Eight digits fill 1 to 8, so the first dash is at
// 9; after that, dashes follow every four digits at 14, 19 and 24. The last twelve digits run from
// 25 to 36, and the closing brace is at 37.
constexpr int kDashes[] = {9, 14, 19, 24};

bool IsDash(int position)
{
    for (int dash : kDashes)
        if (position == dash)
            return true;
    return false;
}

int DigitValue(OLECHAR c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// The 16 bytes of a GUID in the order its text shows them.
void TextOrderBytes(REFGUID guid, std::uint8_t (&bytes)[16])
{
    // Data1 0x12345678 gives the bytes 12 34 56 78, with the shift going 24, 16, 8, 0.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(guid.Data1 >> (24 - 8 * i));
    bytes[4] = static_cast<std::uint8_t>(guid.Data2 >> 8);
    bytes[5] = static_cast<std::uint8_t>(guid.Data2);
    bytes[6] = static_cast<std::uint8_t>(guid.Data3 >> 8);
    bytes[7] = static_cast<std::uint8_t>(guid.Data3);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = guid.Data4[i];
}

// Inverse of TextOrderBytes: shifting left by 8 four times rebuilds Data1 0x12345678 from 12 34 56
// 78.
GUID FromTextOrderBytes(const std::uint8_t (&bytes)[16])
{
    GUID guid{};
    for (int i = 0; i < 4; ++i)
        guid.Data1 = (guid.Data1 << 8) | bytes[i];
    guid.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return guid;
}

} // namespace

extern "C" {

int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity)
{
    // Needs room for 38 characters plus the terminating zero, 39 in all. A smaller buffer gets
    // nothing written and the call returns 0.
    if (text == nullptr || capacity < kTextLength + 1)
        return 0;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uint8_t bytes[16];
    TextOrderBytes(guid, bytes);
    int byte = 0;
    text[0] = u'{';
    // Each pass writes either one dash or two digits. Sixteen digit pairs plus four dashes fill
    // positions 1 to 36 exactly, leaving byte at 16.
    for (int position = 1; position < kTextLength - 1;) {
        if (IsDash(position)) {
            text[position++] = u'-';
            continue;
        }
        // Digits are upper case, so the byte 0xA7 prints as A7.
        text[position++] = static_cast<OLECHAR>(kDigits[bytes[byte] >> 4]);
        text[position++] = static_cast<OLECHAR>(kDigits[bytes[byte] & 0x0F]);
        ++byte;
    }
    text[kTextLength - 1] = u'}';
    text[kTextLength] = 0;
    // The returned count includes the terminating zero, so it is 39.
    return kTextLength + 1;
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid)
{
    if (clsid == nullptr)
        return E_INVALIDARG;
    *clsid = GUID_NULL;
    // *clsid is already GUID_NULL here, so every failure from this point on leaves the null GUID
    // behind.
    if (text == nullptr)
        return CO_E_CLASSSTRING;
    if (text[0] != u'{')
        return CO_E_CLASSSTRING;
    std::uint8_t bytes[16] = {};
    int byte = 0;
    int position = 1;
    for (; position < kTextLength - 1; ++position) {
        if (IsDash(position)) {
            if (text[position] != u'-')
                return CO_E_CLASSSTRING;
            continue;
        }
        const int high = DigitValue(text[position]);
        // The second digit is read only when the first was valid, and a terminator is never a
        // digit or a dash. So a short string stops the scan at its end.
        const int low = high < 0 ? -1 : DigitValue(text[position + 1]);
        if (low < 0)
            return CO_E_CLASSSTRING;
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        // Skips the pair's second digit; the loop's own increment then reaches the next position.
        ++position;
    }
    // The text must be exactly 38 characters, with the closing brace at 37 and the terminator at
    // 38. Longer text fails here.
    if (text[kTextLength - 1] != u'}' || text[kTextLength] != 0)
        return CO_E_CLASSSTRING;
    *clsid = FromTextOrderBytes(bytes);
    return NOERROR;
}

// An IID is parsed exactly like a CLSID and gives the same error codes.
HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid)
{
    return CLSIDFromString(text, iid);
}

} // extern "C"

/*
 * Keeps and formats the message of "Failed Result" errors.
 */
#include "ObjectBase/FailedResultException.h"

#include <charconv>
#include <cstdint>

namespace HV {

FailedResultException::FailedResultException(std::string message) : m_message(std::move(message)) {}

const char* FailedResultException::what() const noexcept
{
    return m_message.c_str();
}

std::string FormatResultCode(HRESULT code)
{
    // Eight characters hold any 32-bit code in hexadecimal; to_chars writes 0x2a as "2a", and the
    // loop upper-cases it to "HVRESULT = 2A".
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(code), 16).ptr;
    std::string text = "HVRESULT = ";
    for (const char* p = digits; p != end; ++p)
        text += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
    return text;
}

} // namespace HV

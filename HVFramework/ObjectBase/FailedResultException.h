#pragma once

#include "WinTypes.h"

#include <exception>
#include <string>

namespace HV {

// The standard-library side of a "Failed Result" error: an exception that
// keeps its message in a string.
class FailedResultException : public std::exception
{
public:
    explicit FailedResultException(std::string message);

    const char* what() const noexcept override;

private:
    std::string m_message;
};

// The detail of a "Failed Result" message: "HVRESULT = " followed by the code
// in upper-case hexadecimal without prefix or leading zeros.
std::string FormatResultCode(HRESULT code);

} // namespace HV

#pragma once

#include "ObjectBase/ExceptionBase.h"
#include "ObjectBase/FailedResultException.h"

#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace HV {

// A framework exception: the standard exception T, which keeps the message,
// and ExceptionBase, through which handlers catch every framework exception.
template <class T>
class Exception : public T, public ExceptionBase
{
public:
    explicit Exception(const std::string& message) : T(message) {}
    explicit Exception(const char* message) : T(std::string(message)) {}
};

// Heap exhaustion carries no message of its own; it is only ever a copy of a
// std::bad_alloc.
template <>
class Exception<std::bad_alloc> : public std::bad_alloc, public ExceptionBase
{
public:
    Exception() = default;
    explicit Exception(const std::bad_alloc& other) : std::bad_alloc(other) {}
};

// The kind text that opens the message of each exception class.
template <class T>
struct ExceptionKind;
template <>
struct ExceptionKind<std::logic_error> { static constexpr const char* text = "Logic Error"; };
template <>
struct ExceptionKind<std::runtime_error> { static constexpr const char* text = "Runtime Error"; };
template <>
struct ExceptionKind<std::out_of_range> { static constexpr const char* text = "Out of Range"; };
template <>
struct ExceptionKind<std::domain_error> { static constexpr const char* text = "Domain Error"; };
template <>
struct ExceptionKind<std::invalid_argument> { static constexpr const char* text = "Invalid Argument"; };
template <>
struct ExceptionKind<FailedResultException> { static constexpr const char* text = "Failed Result"; };

// "<kind> : <detail> : ... : <function> : <source file> : Line <n>", with no,
// one or two details.
std::string ComposeErrorMessage(std::string_view kind, std::initializer_list<std::string_view> details,
                                std::string_view function, std::string_view file, int line);

// Throws HV::Exception<T> with a message composed for the throw site.
template <class T>
[[noreturn]] void ThrowError(std::initializer_list<std::string_view> details, std::string_view function,
                             std::string_view file, int line)
{
    throw Exception<T>(ComposeErrorMessage(ExceptionKind<T>::text, details, function, file, line));
}

} // namespace HV

// Throw sites name the standard exception class, the throwing function as its
// qualified name (written out as a text, in the compiler's spelling of the
// product's Windows build) and up to two details; the source file and line are
// the throw site's.
//   HV_THROW(std::out_of_range, "HV::ArrayUtils::Sort");
//   HV_THROW(std::logic_error, "HV::LControl::Initialize", "Null Pointer", "Control descriptor is null");
#define HV_THROW(StdException, function, ...) \
    ::HV::ThrowError<StdException>({__VA_ARGS__}, function, __FILE__, __LINE__)

// A "Failed Result" error for the result code `hr`.
#define HV_THROW_FAILED_RESULT(function, hr) \
    ::HV::ThrowError<::HV::FailedResultException>({::HV::FormatResultCode(hr)}, function, __FILE__, __LINE__)

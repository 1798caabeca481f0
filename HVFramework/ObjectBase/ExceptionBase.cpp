#include "ObjectBase/ExceptionBase.h"

#include <exception>

namespace HV {

ExceptionBase::~ExceptionBase() = default;

const char* ExceptionBase::What() const
{
    // The object is an HV::Exception<T>, which derives from T and from this
    // class: a cross-cast reaches its std::exception part.
    const auto* exception = dynamic_cast<const std::exception*>(this);
    return exception != nullptr ? exception->what() : "";
}

} // namespace HV

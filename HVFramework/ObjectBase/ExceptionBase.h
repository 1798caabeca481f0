#pragma once

namespace HV {

// Base of every framework exception, beside the standard exception class the
// exception also derives from: a handler catches all framework exceptions
// through it and reads their message with What.
class ExceptionBase
{
public:
    virtual ~ExceptionBase();

    // The message: what() of the std::exception part of the same object; an
    // empty text when the object has no such part.
    virtual const char* What() const;
};

} // namespace HV

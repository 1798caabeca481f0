#pragma once

namespace HV {

template <class C, class N>
class StringT;

// An object with a text form.
class IStringable
{
public:
    virtual StringT<char16_t, char> ToString() const = 0;

protected:
    // Objects are destroyed through the class that owns them, never through
    // this interface.
    ~IStringable() = default;
};

} // namespace HV

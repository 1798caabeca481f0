#pragma once

#include <utility>

namespace HV {

// A value type made a reference-counted object: the wrapper is a T, with
// all of T's operations, and (virtually) a Base, so that one value can be
// handed between threads by smart pointer.
template <class T, class Base>
class LWrapper : public T, public virtual Base
{
public:
    LWrapper() = default;
    explicit LWrapper(const T& value) : T(value) {}
    explicit LWrapper(T&& value) : T(std::move(value)) {}

    using Base::ToString;
};

} // namespace HV

#pragma once

#include <utility>

namespace HV {

// One value of type T made a reference-counted object (Base, virtually), so
// that it can be handed between threads by smart pointer.
template <class T, class Base>
class LWrapper : public virtual Base
{
public:
    LWrapper() = default;
    explicit LWrapper(const T& value) : m_value(value) {}
    explicit LWrapper(T&& value) : m_value(std::move(value)) {}

    T& Get() { return m_value; }
    const T& Get() const { return m_value; }

private:
    T m_value;
};

} // namespace HV

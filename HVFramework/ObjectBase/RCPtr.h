#pragma once

#include "ObjectBase/ConstRCPtr.h"

namespace HV {

// The smart pointer through which the object may be changed. The same
// reference and copy-on-write rules as ConstRCPtr, which it converts to.
template <class T>
class RCPtr : public ConstRCPtr<T>
{
    using Base = ConstRCPtr<T>;

public:
    constexpr RCPtr() noexcept = default;
    constexpr RCPtr(std::nullptr_t) noexcept {}
    RCPtr(T* object) : Base(object) {}
    RCPtr(const RCPtr& other) : Base(other) {}
    RCPtr(RCPtr&& other) noexcept : Base(std::move(other)) {}

    template <class U>
        requires std::is_convertible_v<U*, T*>
    RCPtr(const RCPtr<U>& other) : Base(other)
    {
    }

    RCPtr& operator=(const RCPtr& other)
    {
        Base::operator=(other);
        return *this;
    }

    RCPtr& operator=(RCPtr&& other) noexcept
    {
        Base::operator=(std::move(other));
        return *this;
    }

    template <class U>
        requires std::is_convertible_v<U*, T*>
    RCPtr& operator=(const RCPtr<U>& other)
    {
        Base::operator=(other);
        return *this;
    }

    RCPtr& operator=(T* object)
    {
        Base::operator=(object);
        return *this;
    }

    RCPtr& operator=(std::nullptr_t)
    {
        Base::operator=(nullptr);
        return *this;
    }

    T* Get() const noexcept { return this->m_object; }
    T* operator->() const noexcept { return this->m_object; }
    T& operator*() const noexcept { return *this->m_object; }
};

// The changeable form of the dynamic cast; `other` is left unchanged.
template <class T, class U>
RCPtr<T> DynamicRCPtrCast(const RCPtr<U>& other)
{
    return RCPtr<T>(dynamic_cast<T*>(other.Get()));
}

// The process-wide null pointer of each class, in the changeable form.
template <class T>
constinit inline const RCPtr<T> NullRCPtr{};

} // namespace HV

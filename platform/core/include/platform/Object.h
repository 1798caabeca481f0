// Platform objects and the references that keep them alive.
#pragma once

#include "PlatformExport.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace velmora::platform {

// What a handle refers to: an event, a thread, later a file or a kernel object.
// Reference counted: the handle table holds one reference per handle, and
// every user (a wait, a kernel pointer taken from a handle) holds its own, so
// closing a handle never pulls an object from under someone still using it.
class VELMORA_CORE_API Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept
    {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // The kind shown in handle lists, leak reports and wait dumps ("Event", "Thread", ...).
    virtual const char* KindName() const noexcept = 0;
    // One line on the object's state for leak reports and wait dumps.
    virtual std::string Describe() const;

protected:
    Object() = default;
    virtual ~Object();

private:
    mutable std::atomic<std::int32_t> refs_{0};
};

// An owning reference to an object (or null).
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    explicit Ref(T* object) noexcept : object_(object)
    {
        if (object_ != nullptr)
            object_->AddRef();
    }
    Ref(const Ref& other) noexcept : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) noexcept : Ref(other.get())
    {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(Ref<U>&& other) noexcept : object_(std::exchange(other.object_, nullptr))
    {}
    ~Ref()
    {
        if (object_ != nullptr)
            object_->Release();
    }
    Ref& operator=(Ref other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.object_ == b.object_; }

private:
    template <class U>
    friend class Ref;
    T* object_ = nullptr;
};

template <class T, class... Args>
Ref<T> MakeRef(Args&&... args)
{
    return Ref<T>(new T(std::forward<Args>(args)...));
}

// The object as a T, or null when it is of another kind.
template <class T, class U>
Ref<T> RefCast(const Ref<U>& ref) noexcept
{
    return Ref<T>(dynamic_cast<T*>(ref.get()));
}

} // namespace velmora::platform

#pragma once

#include "ObjectBase/Exception.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace HV {

template <class T>
class ConstRCPtr;
template <class T, class U>
ConstRCPtr<T> DynamicRCPtrCast(const ConstRCPtr<U>& other);

// An intrusive smart pointer through which the object is only read. A held
// object always carries one reference of this pointer's own.
//
// Copy-on-write: whenever this pointer starts to hold an object that its owner
// has marked unshareable (SetUnshareable), and someone else holds it too, the
// pointer takes a private copy of the object instead (Unshare).
template <class T>
class ConstRCPtr
{
public:
    constexpr ConstRCPtr() noexcept = default;
    constexpr ConstRCPtr(std::nullptr_t) noexcept {}

    ConstRCPtr(const T* object) : m_object(const_cast<T*>(object)) { Take(); }

    ConstRCPtr(const ConstRCPtr& other) : m_object(other.m_object) { Take(); }

    template <class U>
        requires std::is_convertible_v<U*, T*>
    ConstRCPtr(const ConstRCPtr<U>& other) : m_object(other.m_object)
    {
        Take();
    }

    // Moving hands the reference over: no count changes and no new holder
    // appears, so nothing is unshared.
    ConstRCPtr(ConstRCPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }

    ~ConstRCPtr()
    {
        if (m_object != nullptr)
            Counted(m_object)->Release();
    }

    ConstRCPtr& operator=(const ConstRCPtr& other)
    {
        Reset(other.m_object);
        return *this;
    }

    template <class U>
        requires std::is_convertible_v<U*, T*>
    ConstRCPtr& operator=(const ConstRCPtr<U>& other)
    {
        Reset(other.m_object);
        return *this;
    }

    ConstRCPtr& operator=(const T* object)
    {
        Reset(const_cast<T*>(object));
        return *this;
    }

    ConstRCPtr& operator=(std::nullptr_t)
    {
        Reset(nullptr);
        return *this;
    }

    ConstRCPtr& operator=(ConstRCPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = m_object;
            m_object = other.m_object;
            other.m_object = nullptr;
            if (old != nullptr)
                Counted(old)->Release();
        }
        return *this;
    }

    const T* Get() const noexcept { return m_object; }
    const T* operator->() const noexcept { return m_object; }
    const T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    template <class U>
    bool operator==(const ConstRCPtr<U>& other) const noexcept
    {
        return m_object == other.m_object;
    }
    bool operator==(const T* object) const noexcept { return m_object == object; }
    bool operator==(std::nullptr_t) const noexcept { return m_object == nullptr; }

    // Takes this pointer's reference to the held object (if any), and, when
    // the object is unshareable, replaces it by a private copy.
    void AddRefAndUnshare()
    {
        if (m_object == nullptr)
            return;
        LRefCountedObject* counted = Counted(m_object);
        counted->AddRef();
        if (!counted->IsShareable())
            Unshare();
    }

    // Replaces a shared object by a private copy, made by its CreateCopy.
    // Nothing happens when no one else holds the object.
    void Unshare();

protected:
    static LRefCountedObject* Counted(T* object) noexcept { return object; }

    // AddRefAndUnshare for a pointer under construction: when the copy
    // fails, the reference just taken is given back, as no destructor will.
    void Take()
    {
        try {
            AddRefAndUnshare();
        } catch (...) {
            if (m_object != nullptr)
                Counted(m_object)->Release();
            m_object = nullptr;
            throw;
        }
    }

    // Holds `object`: the new object is referenced before the old one is
    // released, which keeps alive a new object whose only other holder is
    // the old one. When the new object cannot be taken (a failed copy), this
    // pointer keeps the old one.
    void Reset(T* object)
    {
        if (object == m_object)
            return;
        ConstRCPtr taken(object);
        std::swap(m_object, taken.m_object);
    }

    T* m_object = nullptr;

    template <class U>
    friend class ConstRCPtr;
};

template <class T>
void ConstRCPtr<T>::Unshare()
{
    if (m_object == nullptr || Counted(m_object)->GetReferenceCount() <= 1)
        return;
    {
        // CreateCopy throws for classes that cannot be copied; the holder is
        // still unchanged then.
        const ConstRCPtr<LRefCountedObject> copy = Counted(m_object)->CreateCopy();
        const ConstRCPtr<T> typed = DynamicRCPtrCast<T>(copy);
        Reset(typed.m_object);
    }
    if (m_object == nullptr) {
        const std::string name = TypeName<T>();
        const bool closesTemplate = !name.empty() && name.back() == '>';
        HV_THROW(std::logic_error, "HV::ConstRCPtr<" + name + (closesTemplate ? " >" : ">") + "::Unshare", name);
    }
}

// A pointer to `other`'s object as a T, by a dynamic cast; null when `other`
// is null or its object is not a T. `other` is left unchanged.
template <class T, class U>
ConstRCPtr<T> DynamicRCPtrCast(const ConstRCPtr<U>& other)
{
    return ConstRCPtr<T>(dynamic_cast<const T*>(other.Get()));
}

// The process-wide null pointer of each class: for operations that assign
// null from a constant or hand out a reference to a pointer that may be null.
// Constant-initialised, so it is null before any initialiser of any file runs.
template <class T>
constinit inline const ConstRCPtr<T> NullConstRCPtr{};

} // namespace HV

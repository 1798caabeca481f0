#pragma once

// Stand-in for the framework's arrays: only what the string arrays use, with
// the names and shapes of the real interface, until the real one is merged.

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace HV {

template <class T>
class IIterable
{
public:
    virtual std::int32_t GetCount() const = 0;
    virtual const T* GetAt(unsigned i) const = 0;

protected:
    ~IIterable() = default;
};

template <class T>
class IArray : public IIterable<T>
{
public:
    using IIterable<T>::GetAt;
    virtual T* GetAt(unsigned i) = 0;
    virtual std::int32_t Append(const T& value) = 0;

protected:
    ~IArray() = default;
};

template <class T>
class Array : public IArray<T>
{
public:
    Array() = default;
    virtual ~Array() = default;

    std::int32_t GetCount() const override { return static_cast<std::int32_t>(m_items.size()); }
    const T* GetAt(unsigned i) const override
    {
        if (i >= m_items.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return &m_items[i];
    }
    T* GetAt(unsigned i) override { return const_cast<T*>(static_cast<const Array*>(this)->GetAt(i)); }
    std::int32_t Append(const T& value) override
    {
        m_items.push_back(value);
        return static_cast<std::int32_t>(m_items.size() - 1);
    }

private:
    std::vector<T> m_items;
};

} // namespace HV

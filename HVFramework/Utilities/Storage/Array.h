#pragma once

#include "Utilities/Storage/IArray.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace HV {

// An array of values with constructors (strings, tagged values, records)
// over a standard vector. Element access beyond the count throws the
// standard library's out-of-range error with the text the product's own
// library gives, "invalid vector<T> subscript".
template <class T>
class Array : public IArray<T>
{
public:
    Array() = default;
    virtual ~Array() = default;

    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(m_items.size()); }

    const T* GetAt(std::uint32_t i) const override { return &m_items[Checked(i)]; }
    T* GetAt(std::uint32_t i) override { return &m_items[Checked(i)]; }

    const T* GetData() const override { return m_items.empty() ? nullptr : m_items.data(); }
    T* GetData() override { return m_items.empty() ? nullptr : m_items.data(); }

    std::int32_t SetCount(std::uint32_t n) override
    {
        if (n > this->GetMaxCount())
            return E_FAIL;
        m_items.resize(n);
        return Count();
    }

    std::int32_t InsertEmpty(std::uint32_t i, std::uint32_t n) override
    {
        if (i > GetCount())
            return E_INVALIDARG;
        if (std::uint64_t(GetCount()) + n > this->GetMaxCount())
            return E_FAIL;
        m_items.insert(m_items.begin() + i, n, T());
        return Count();
    }

    std::int32_t RemoveRange(std::uint32_t i, std::uint32_t n) override
    {
        if (i >= GetCount() || std::uint64_t(i) + n > GetCount())
            return E_INVALIDARG;
        m_items.erase(m_items.begin() + i, m_items.begin() + i + n);
        return Count();
    }

    // Returns the position i.
    std::int32_t InsertAt(std::uint32_t i, const T& value) override
    {
        if (i > GetCount())
            return E_INVALIDARG;
        m_items.insert(m_items.begin() + i, value);
        return static_cast<std::int32_t>(i);
    }

    // Throws for a position at or beyond the count (an empty array too).
    std::int32_t RemoveItem(std::uint32_t i, T& out) override
    {
        out = *GetAt(i);
        return RemoveRange(i, 1);
    }

private:
    std::size_t Checked(std::uint32_t i) const
    {
        if (i >= m_items.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return i;
    }

    std::int32_t Count() const { return static_cast<std::int32_t>(m_items.size()); }

    std::vector<T> m_items;
};

} // namespace HV

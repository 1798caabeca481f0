#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"

#include <memory>

namespace HV {

// A reference-counted box around one value: a number passed as a
// notification payload, or a file descriptor shared by the copies of a file.
// Every holder of the box sees the same value; the value lives in a block of
// its own.
template <class T>
class LHolder : public virtual LRefCountedObject
{
public:
    // Holds a value-initialised T (0 for numbers).
    LHolder() : m_value(std::make_unique<T>()) {}
    explicit LHolder(const T& value) : m_value(std::make_unique<T>(value)) {}

    // The boxes are shared, not copied: a copy would break the sharing.
    LHolder(const LHolder&) = delete;
    LHolder& operator=(const LHolder&) = delete;

    // The value, for reading and writing.
    T& Get() { return *m_value; }
    const T& Get() const { return *m_value; }

private:
    std::unique_ptr<T> m_value;
};

// The 32-bit `long` of the Windows builds is LONG, which is int here: the
// holder of a LONG is LHolder<int>.
HV_TYPE_NAME("class HV::LHolder<bool>", LHolder<bool>);
HV_TYPE_NAME("class HV::LHolder<int>", LHolder<int>);
HV_TYPE_NAME("class HV::LHolder<unsigned int>", LHolder<unsigned int>);
HV_TYPE_NAME("class HV::LHolder<double>", LHolder<double>);

} // namespace HV

#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/StringT.h"

namespace HV {

// A value made a reference-counted object of class Base that answers
// ToString with ToText applied to the value.
template <class T, StringT<char16_t, char> (*ToText)(const T&), class Base>
class LWrapperStringable : public Base
{
public:
    explicit LWrapperStringable(const T& value) : m_value(value) {}

    static ConstRCPtr<LWrapperStringable> Create(const T& value)
    {
        return ConstRCPtr<LWrapperStringable>(new LWrapperStringable(value));
    }

    const T& GetValue() const { return m_value; }
    StringT<char16_t, char> ToString() const override { return ToText(m_value); }

private:
    T m_value;
};

inline StringT<char16_t, char> StringToString(const StringT<char16_t, char>& text)
{
    return text;
}

// A wide text as an object: the string tag of list items, the text of a
// status-bar notification, the clipboard's text value.
using LStringWrapper = LWrapperStringable<StringT<char16_t, char>, &StringToString, LTaggableObject>;

inline ConstRCPtr<LTaggableObject> MakeStringTag(const StringT<char16_t, char>& text)
{
    return ConstRCPtr<LTaggableObject>(new LStringWrapper(text));
}

} // namespace HV

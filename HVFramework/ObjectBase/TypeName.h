#pragma once

// Class names as the product shows them (in ToString and in messages): the
// form of its Windows build, "class HV::LThreadWorker", "class
// HV::LHolder<unsigned int>". They are texts written next to each class, never
// derived from this compiler's names:
//
//   namespace HV {
//   class LThreadWorker : public virtual LRefCountedObject { ... };
//   HV_TYPE_NAME("class HV::LThreadWorker", LThreadWorker);
//   HV_TYPE_NAME("class HV::LHolder<unsigned int>", LHolder<unsigned int>);
//   }
//
// The macro goes in the namespace of the class, once per class (per instance
// of a class template). A class without a name gets "class " followed by this
// compiler's (mangled) type name, which stands out in any message.

#include <string>
#include <typeinfo>

namespace HV {

template <class T>
struct TypeTag
{
};

// Records the name of a class for lookups by its run-time type. Returns true.
bool RegisterTypeName(const std::type_info& type, const char* name);

// The name of the class with the run-time type `type`.
std::string DynamicTypeName(const std::type_info& type);

// The fallback name of a class that was given none.
std::string UnnamedTypeName(const std::type_info& type);

// Every class that is given a name registers it before main runs, so that
// ToString finds it from the object's dynamic type.
template <class T>
inline const bool TypeNameRegistered = RegisterTypeName(typeid(T), HvTypeName(TypeTag<T>{}));

// The name of the class T.
template <class T>
std::string TypeName()
{
    if constexpr (requires { HvTypeName(TypeTag<T>{}); })
        return HvTypeName(TypeTag<T>{});
    else
        return UnnamedTypeName(typeid(T));
}

} // namespace HV

#define HV_TYPE_NAME(name, ...)                                                    \
    [[maybe_unused]] inline const char* HvTypeName(::HV::TypeTag<__VA_ARGS__>) noexcept \
    {                                                                              \
        (void)&::HV::TypeNameRegistered<__VA_ARGS__>;                              \
        return name;                                                               \
    }                                                                              \
    static_assert(true)

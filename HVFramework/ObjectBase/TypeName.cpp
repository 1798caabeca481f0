#include "ObjectBase/TypeName.h"

#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace HV {
namespace {

struct TypeNameRegistry
{
    std::mutex lock;
    std::unordered_map<std::type_index, const char*> names;
};

// Filled by the static initialisers of every file that names a class, in no
// particular order; kept for the life of the process.
TypeNameRegistry& Registry()
{
    static auto* registry = new TypeNameRegistry;
    return *registry;
}

} // namespace

bool RegisterTypeName(const std::type_info& type, const char* name)
{
    TypeNameRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.names.emplace(type, name);
    return true;
}

std::string DynamicTypeName(const std::type_info& type)
{
    TypeNameRegistry& registry = Registry();
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        const auto found = registry.names.find(type);
        if (found != registry.names.end())
            return found->second;
    }
    return UnnamedTypeName(type);
}

std::string UnnamedTypeName(const std::type_info& type)
{
    return std::string("class ") + type.name();
}

} // namespace HV

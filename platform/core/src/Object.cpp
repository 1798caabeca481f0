/*
 * Provides the base Object's default destructor and its empty description.
 */
#include "platform/Object.h"

namespace velmora::platform {

Object::~Object() = default;

std::string Object::Describe() const
{
    return {};
}

} // namespace velmora::platform

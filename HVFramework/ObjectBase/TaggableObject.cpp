#include "ObjectBase/TaggableObject.h"

namespace HV {

// The tag is released with the object (a null tag releases nothing).
LTaggableObject::~LTaggableObject() = default;

} // namespace HV

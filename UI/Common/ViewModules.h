// The parameter modules of the views: the control panel mirrors the engine's
// module tree with its own views (the main control as the root, the device
// view as the device), and the driver standard properties panel is the
// device view's module for the device's parameters 2 to 8.
#pragma once

#include "RootModuleInterface.h"

#include "ObjectBase/TypeName.h"

namespace HV {

// What the device view asks of the panel it holds besides the module part:
// to show whether the hardware is attached.
class IDriverStandardPropertiesView : public IDriverStandardProperties
{
public:
    virtual void SetAttached(bool attached) = 0;
};

HV_TYPE_NAME("class HV::IDriverStandardPropertiesView", IDriverStandardPropertiesView);

} // namespace HV

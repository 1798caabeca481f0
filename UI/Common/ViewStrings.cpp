/*
 * Looks up display texts by ID, first in a view's own string table, then in the application-wide
 * table reached through the running application's control factory.
 */
#include "Common/ViewStrings.h"

#include "Application/FrameworkApp.h"
#include "Application/StringTable.h"
#include "ControlBase/ControlFactory.h"

namespace HV {

String GetApplicationString(const String& id)
{
    String text;
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    // Without an application or its factory, the text stays empty.
    if (application == nullptr || !application->GetControlFactory())
        return text;
    if (const ConstRCPtr<LStringTable> table = application->GetControlFactory()->GetApplicationStringTable())
        table->GetString(id, text);
    return text;
}

String GetViewString(const LControl& view, const String& id)
{
    String text;
    if (const ConstRCPtr<LStringTable> own = view.GetStringTable(); own && own->GetString(id, text))
        return text;
    return GetApplicationString(id);
}

} // namespace HV

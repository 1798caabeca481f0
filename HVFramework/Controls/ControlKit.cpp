/*
 * Stateless helpers for the standard controls: a registration check that throws, one axis's layout
 * rules, the application clock, a flag create parameter, a truncation tool tip and one image for
 * every look.
 */
#include "Controls/ControlKit.h"

#include "Application/FrameworkApp.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/FailedResultException.h"

namespace HV {

void ThrowIfRegistrationFailed(HRESULT result, std::string_view function, std::string_view file, int line)
{
    // Any non-negative HRESULT passes, success codes above zero included.
    if (result >= 0)
        return;
    ThrowError<FailedResultException>({FormatResultCode(result)}, function, file, line);
}

AxisRules GetAxisRules(const LControl& control, int axis)
{
    AxisRules rules;
    // Without a layout descriptor the default-constructed rules are answered.
    if (const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor())
        layout->GetPlacement(axis, rules.position, rules.size);
    return rules;
}

bool SetAbsolutePosition(LControl& control, int axis, double offset)
{
    return control.SetAxisPositionOffset(axis, offset);
}

bool SetAbsoluteSize(LControl& control, int axis, double size)
{
    return control.SetAxisAbsoluteSize(axis, size);
}

double ApplicationTime()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetTime() : 0;
}

std::optional<bool> ReadFlagParameter(const LControl& control, const char16_t* id)
{
    const RCPtr<LControlDescriptor>& descriptor = control.GetControlDescriptor();
    if (!descriptor || !descriptor->GetCreateParams())
        return std::nullopt;
    String text;
    if (!descriptor->GetCreateParams()->GetString(id, text))
        return std::nullopt;
    // Compared after lower-casing, so "TRUE" gives true while "1" or "yes" give false.
    return text.ToLower() == u"true";
}

String TruncatedTextToolTip(LControl& control, const String& fallback)
{
    return control.IsTextTruncated() ? control.GetText() : fallback;
}

void SetImageOfEveryLook(LControl& control, const ConstRCPtr<LBitmap>& bitmap)
{
    // Counts down with an unsigned index; the post-decrement test stops after look 0 without
    // wrapping, and an empty look list runs no pass.
    for (std::uint32_t look = control.GetLookCount(); look-- > 0;) {
        if (control.GetLook(static_cast<std::int32_t>(look)))
            control.SetLookImage(bitmap, ResizeTypeStretch, static_cast<std::int32_t>(look), false);
    }
}

} // namespace HV

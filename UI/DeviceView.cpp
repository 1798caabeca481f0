#include "DeviceView.h"

#include "Common/RequiredChild.h"
#include "Common/ViewStrings.h"

#include "Application/ApplicationBaseWin.h"
#include "ObjectBase/Exception.h"
#include "System/RegistryKey.h"

#include "ui/Resources.h"
#include "win32/Process.h"

#include <string>

namespace HV {
namespace {

constexpr char kFunction[] = "HV::LDeviceView::Initialize";
constexpr char kSource[] = "UI\\DeviceView";

constexpr std::int32_t kLocalMachine = 2;
constexpr char16_t kDriversKey[] =
    u"Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}";
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr UINT kTextType = 15;

constexpr ViewErrorSite kErrorSite{"LDeviceView", kFunction, kSource};
// The support button's message names the part of the view it belongs to.
constexpr ViewErrorSite kSupportErrorSite{"LSupportPanel", kFunction, kSource};

// Whether this process is a 32-bit one on a 64-bit system; asked by name,
// since systems without WOW64 lack the function (the answer is then no).
bool RunsUnderWow64()
{
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
    const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
    const auto isWow64 =
        kernel32 != nullptr ? reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(kernel32, "IsWow64Process")) : nullptr;
    BOOL wow64 = FALSE;
    return isWow64 != nullptr && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

String TextOf(const VariantEx& value)
{
    return value.GetType() == kTextType ? String(value.GetString()) : String();
}

// Indicators only show: they take no input.
void UseAsIndicator(const RCPtr<LControl>& indicator)
{
    indicator->SetEnabled(false);
}

void ShowState(const RCPtr<LControl>& indicator, bool on, const char16_t* onText, const char16_t* offText)
{
    if (!indicator)
        return;
    indicator->SetControlText(GetApplicationString(on ? onText : offText));
    indicator->SetValue(on ? 1.0 : 0.0);
}

} // namespace

LDeviceView::LDeviceView(const RCPtr<LControl>& parent, const String& name, bool)
    : LScrollView(parent, name, false)
{
}

LDeviceView::~LDeviceView() = default;

HRESULT LDeviceView::Initialize()
{
    if (LScrollView::Initialize() >= 0) {
        auto& handlers = m_handler.Create(*this);
        // A skin without one of the view's parts shows what it has; the
        // support click is then not offered.
        if (FindsRequiredChildren([this] { FindChildren(); })) {
            const HRESULT registered = handlers.Register(
                &LDeviceView::OnSupportClick, ConstRCPtr<LNotificationDistributor>(m_supportButton.Get()),
                u"NID_LEFT_CLICK", 0);
            ThrowIfRegistrationFailed(registered, kFunction, kSource, 65);
            m_supportButton->SetCursor(GetCursorByName(kCursorHand));
        }
    }
    m_versions = LVersions::Create();
    m_audioStatus = LAudioStatus::Create();
    return ReadDriverVersion();
}

// A state indicator: the label when the skin has one, else the button; it
// takes no input.
RCPtr<LControl> LDeviceView::FindIndicator(const char16_t* label, const char16_t* button, const char* state, int line)
{
    RCPtr<LControl> indicator = FindChildControl(label);
    if (!indicator)
        indicator = FindChildControl(button);
    if (!indicator)
        ThrowMissingChild(kErrorSite, std::string(state) + " control", line);
    UseAsIndicator(indicator);
    return indicator;
}

void LDeviceView::FindChildren()
{
    m_propertiesPanel =
        FindRequiredChild<IDriverStandardPropertiesView>(*this, u"panelDriverStandardProperties", kErrorSite, 37);
    m_productName = FindRequiredChild<LLabel>(*this, u"labelProductName", kErrorSite, 40);

    m_streamingIndicator = FindIndicator(u"labelStreamingStatus", u"buttonStreamingStatus", "StreamingStatus", 48);
    m_attachedIndicator =
        FindIndicator(u"labelAttachedState", u"buttonHardwareAttachedState", "HardwareAttachedState", 57);

    m_versionLabel = FindRequiredChild<LLabel>(*this, u"labelVersionNumber", kErrorSite, 61);
    m_supportButton = FindRequiredChild<LButton>(*this, u"buttonSupport", kSupportErrorSite, 64);
}

HRESULT LDeviceView::ReadDriverVersion()
{
    VariantEx productCode;
    const HRESULT read = LRegistryKey::Create(kLocalMachine, kDriversKey, 0)->GetValue(u"ProductCode", productCode);
    if (read < 0)
        return read;
    // The installer registers itself in the 64-bit view; a 32-bit process
    // would otherwise read its own.
    const std::int32_t view64 = RunsUnderWow64() ? 1 : 0;
    const String uninstall = String(kUninstallKey) + TextOf(productCode);
    VariantEx version;
    if (m_versionLabel && LRegistryKey::Create(kLocalMachine, uninstall, view64)->GetValue(u"DisplayVersion", version) >= 0)
        m_versionLabel->SetControlText(TextOf(version));
    return read;
}

void LDeviceView::SetAttached(bool attached)
{
    ShowState(m_attachedIndicator, attached, u"ATTACHED_STATE_ATTACHED", u"ATTACHED_STATE_NOT_ATTACHED");
    m_attached = attached;
    // No stream outlives an unplug: the flag from before it is forgotten.
    if (!attached)
        m_streaming.reset();
    ShowStreaming();
    if (m_propertiesPanel)
        m_propertiesPanel->SetAttached(attached);
}

int LDeviceView::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value)
{
    switch (descriptor.ID - IDevice::GetFirstParamID()) {
    case DeviceParamOffset::kAudioStatus:
        // A device that is gone reports nothing: a flag that comes now was
        // sent before it went.
        if (m_attached) {
            m_streaming = value.ToBool();
            ShowStreaming();
        }
        break;
    case DeviceParamOffset::kVersions:
    case DeviceParamOffset::kVersions + 1:
    case DeviceParamOffset::kAudioStatus + 1:
        break;
    default:
        ThrowError<std::logic_error>({}, "HV::LDeviceView::SetParamValueChild", kSource, 174);
    }
    return 0;
}

// A device that is gone streams nothing; back, it streams when it says so.
// Before its first flag the layout's text stays.
void LDeviceView::ShowStreaming()
{
    if (!m_attached || m_streaming)
        ShowState(m_streamingIndicator, m_attached && m_streaming.value_or(false), u"STREAMING_STATUS_STREAMING",
                  u"STREAMING_STATUS_NOT_STREAMING");
}

RCPtr<IVersions> LDeviceView::GetVersionsModule()
{
    return RCPtr<IVersions>(m_versions.Get());
}

RCPtr<IDriverStandardProperties> LDeviceView::GetDriverStandardPropertiesModule()
{
    return RCPtr<IDriverStandardProperties>(m_propertiesPanel.Get());
}

RCPtr<IAudioStatus> LDeviceView::GetAudioStatusModule()
{
    return RCPtr<IAudioStatus>(m_audioStatus.Get());
}

HRESULT LDeviceView::OnSupportClick(const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>&)
{
    if (m_supportButton && source.Get() == static_cast<const LNotificationDistributor*>(m_supportButton.Get()))
        ShellOpen(GetApplicationString(u"URL_SUPPORT"));
    return 1;
}

HRESULT LDeviceView::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                    const RCPtr<LNotification>& notification)
{
    return m_handler.Offer(*this, source, notification,
                           [&] { return LScrollView::OnNotification(source, notification); });
}

HRESULT LDeviceView::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_handler.Remove(source, name);
    return LScrollView::Unregister(source, name);
}

} // namespace HV

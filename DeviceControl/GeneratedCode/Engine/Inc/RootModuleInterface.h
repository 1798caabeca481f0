// The module tree of the device's parameters: every module derives from
// LParameterizedModule, which gives it a parent, a parameter count and the ID
// of its first parameter, and routes reads and writes along the tree. The
// interfaces fix each level's operations; the panel's views implement the same
// interfaces in the same order.
#pragma once

#include "ParamRecords.h"

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/ParamDescriptor.h"
#include "Utilities/Storage/Variant.h"

#include <atomic>
#include <cstdint>

class LDeviceCommunicationInterface;
class IDevice;
class IVersions;
class IDriverStandardProperties;
class IAudioStatus;

// Special parameters (-256 to -129) belong to modules that translate them
// onto their own; pseudo parameters (the other negative IDs) to none.
constexpr std::int32_t kFirstSpecialParamID = -256;
constexpr std::int32_t kLastSpecialParamID = -129;
constexpr bool IsSpecialParamID(std::int32_t id)
{
    return id >= kFirstSpecialParamID && id <= kLastSpecialParamID;
}

// The device's parameters, numbered from the root's FirstParamID.
constexpr std::uint32_t kDeviceParamCount = 11;

// How far the ID lies past `first`, wrapping: an ID below `first` gives a
// large offset, so one unsigned comparison checks both ends of a run.
constexpr std::uint32_t ParamOffset(std::int32_t id, std::int32_t first)
{
    return static_cast<std::uint32_t>(id) - static_cast<std::uint32_t>(first);
}

class LParameterizedModule : public virtual HV::LRefCountedObject
{
public:
    explicit LParameterizedModule(std::uint32_t paramCount) : m_paramCount(paramCount) {}

    virtual void SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index);
    virtual HV::ConstRCPtr<LParameterizedModule> GetConstModule(std::int32_t id);
    // The module that owns the ID; the base answers itself.
    virtual HV::RCPtr<LParameterizedModule> GetModule(std::int32_t id);
    // A module without parameters takes only special IDs; the write climbs to
    // the parent's SetParamValueChild.
    virtual int SetParamValueLocal(const HV::ParamDescriptor& descriptor, const HV::Variant& value, bool fromDevice);
    virtual HV::Variant GetParamValueLocal(const HV::ParamDescriptor& descriptor);
    virtual int SetParamValueChild(const HV::ParamDescriptor& descriptor, const HV::Variant& value);
    virtual HV::Variant GetParamValueChild(const HV::ParamDescriptor& descriptor);
    virtual HV::Variant GetParamValueDefault(std::int32_t id);
    virtual void OnConnected();
    virtual void OnSecondBroadcast();
    virtual int DefaultAnswer(std::int32_t argument);
    virtual void NotifyParent(std::int32_t kind, std::int32_t id, const HV::Variant& value, void* context);
    virtual void OnChildNotify(std::int32_t kind, std::int32_t id, const HV::Variant& value, void* context);
    virtual int SetCachedParamValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value);
    virtual HV::Variant GetCachedParamValue(const HV::ParamDescriptor& descriptor);

    LParameterizedModule* GetParent() const { return m_parent; }
    std::uint32_t GetParamCount() const { return m_paramCount; }
    std::int32_t GetFirstParamID() const { return m_firstParamID; }
    std::int32_t GetModuleIndex() const { return m_moduleIndex; }
    // The module at the top of the tree (this one when it has no parent).
    LParameterizedModule* GetTopModule();

protected:
    void StoreNumbering(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index);
    // Whether the ID is one of this module's parameters.
    bool OwnsParamID(std::int32_t id) const
    {
        return ParamOffset(id, m_firstParamID) < m_paramCount;
    }

private:
    LParameterizedModule* m_parent = nullptr;  // the parent owns its children
    const std::uint32_t m_paramCount;
    std::int32_t m_firstParamID = 0;
    std::int32_t m_moduleIndex = 0;
};

class IRootModule : public LParameterizedModule
{
public:
    explicit IRootModule(bool offline) : LParameterizedModule(0), m_offline(offline) {}

    void SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index) override;
    // A module only for the device's eleven IDs.
    HV::RCPtr<LParameterizedModule> GetModule(std::int32_t id) override;
    void OnConnected() override;
    void OnSecondBroadcast() override;

    virtual void SendParamValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value) = 0;
    virtual HV::RCPtr<LDeviceCommunicationInterface> GetDeviceCommunication() = 0;
    virtual HV::ConstRCPtr<LParameterizedModule> GetSpecialModule(std::int32_t id);
    virtual HV::RCPtr<LParameterizedModule> SpecialModuleFor(std::int32_t id);
    // The cache alone while offline; otherwise the owning module first, then
    // the device, which gets every write.
    virtual int SetParamValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value);
    virtual int GetParamValue(const HV::ParamDescriptor& descriptor, HV::Variant& value);
    virtual HV::ConstRCPtr<IDevice> GetDevice();
    virtual HV::RCPtr<IDevice> GetDeviceModule() = 0;

    bool IsOffline() const { return m_offline.load(std::memory_order_acquire); }

protected:
    void SetOffline(bool offline) { m_offline.store(offline, std::memory_order_release); }

private:
    std::atomic<bool> m_offline;
};

class IDevice : public LParameterizedModule
{
public:
    IDevice() : LParameterizedModule(0) {}

    // Numbers the children: versions F, driver standard properties F + 2,
    // audio status F + 9.
    void SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index) override;
    HV::RCPtr<LParameterizedModule> GetModule(std::int32_t id) override;
    void OnConnected() override;
    void OnSecondBroadcast() override;

    virtual HV::ConstRCPtr<IVersions> GetVersions();
    virtual HV::RCPtr<IVersions> GetVersionsModule() = 0;
    virtual HV::ConstRCPtr<IDriverStandardProperties> GetDriverStandardProperties();
    virtual HV::RCPtr<IDriverStandardProperties> GetDriverStandardPropertiesModule() = 0;
    virtual HV::ConstRCPtr<IAudioStatus> GetAudioStatus();
    virtual HV::RCPtr<IAudioStatus> GetAudioStatusModule() = 0;
};

class IVersions : public LParameterizedModule
{
public:
    IVersions() : LParameterizedModule(2) {}
};

class IDriverStandardProperties : public LParameterizedModule
{
public:
    IDriverStandardProperties() : LParameterizedModule(7) {}
};

class IAudioStatus : public LParameterizedModule
{
public:
    IAudioStatus() : LParameterizedModule(2) {}
};

// The device's parameter offsets from the root's FirstParamID.
namespace DeviceParamOffset {
constexpr std::int32_t kVersions = 0;
constexpr std::int32_t kBufferSize = 2;
constexpr std::int32_t kBufferSizeRange = 3;
constexpr std::int32_t kSampleRate = 4;
constexpr std::int32_t kSampleRateList = 5;
constexpr std::int32_t kClockSourceIndex = 6;
constexpr std::int32_t kClockSourceList = 7;
constexpr std::int32_t kClockStatus = 8;
constexpr std::int32_t kAudioStatus = 9;
} // namespace DeviceParamOffset

HV_TYPE_NAME("class LParameterizedModule", LParameterizedModule);
HV_TYPE_NAME("class IRootModule", IRootModule);
HV_TYPE_NAME("class IDevice", IDevice);

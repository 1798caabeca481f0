// The generated modules of the device: LDevice and its three leaves, each
// owning a fixed run of the device's parameters with their defaults.
#pragma once

#include "RootModuleInterface.h"

class LParameterizedModule;

// Maps a special-ID value onto one of the module's own parameters. This
// device has no special parameters: it maps none.
class SpecialParamTranslator
{
public:
    explicit SpecialParamTranslator(LParameterizedModule* module) : m_module(module) {}

    // Writes FirstParamID - 1 and an empty value, and answers -1.
    int Translate(const HV::ParamDescriptor& descriptor, const HV::Variant& value, HV::ParamDescriptor& translated,
                  HV::Variant& translatedValue) const;

private:
    LParameterizedModule* m_module;
};

// What distinguishes one generated leaf from another: where its parameters
// lie, their defaults and the names and lines its messages carry.
struct GeneratedLeafTraits {
    const char* className;
    const char* sourceFile;
    std::int32_t offsetFromRoot;
    int setFirstParamIDLine;
    int getParamValueLocalLine;
    int setParamValueLocalLine;
    int getParamValueDefaultLine;
    HV::Variant (*defaultAt)(std::uint32_t offset);
};

// The six operations every generated leaf overrides.
template <class Interface, const GeneratedLeafTraits& Traits>
class LGeneratedLeaf : public Interface
{
public:
    LGeneratedLeaf() : m_translator(this) {}

    // Throws "Invalid FirstParamID" unless the ID is the root's plus the
    // leaf's offset.
    void SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index) override;
    int SetParamValueLocal(const HV::ParamDescriptor& descriptor, const HV::Variant& value, bool fromDevice) override;
    HV::Variant GetParamValueLocal(const HV::ParamDescriptor& descriptor) override;
    int SetParamValueChild(const HV::ParamDescriptor& descriptor, const HV::Variant& value) override;
    HV::Variant GetParamValueChild(const HV::ParamDescriptor& descriptor) override;
    HV::Variant GetParamValueDefault(std::int32_t id) override;
    // The creation hook; empty.
    virtual void OnCreate() {}

private:
    SpecialParamTranslator m_translator;
};

extern const GeneratedLeafTraits kVersionsTraits;
extern const GeneratedLeafTraits kDriverStandardPropertiesTraits;
extern const GeneratedLeafTraits kAudioStatusTraits;

class LVersions : public LGeneratedLeaf<IVersions, kVersionsTraits>
{
public:
    static HV::RCPtr<LVersions> Create();
};

class LDriverStandardProperties : public LGeneratedLeaf<IDriverStandardProperties, kDriverStandardPropertiesTraits>
{
public:
    static HV::RCPtr<LDriverStandardProperties> Create();
};

class LAudioStatus : public LGeneratedLeaf<IAudioStatus, kAudioStatusTraits>
{
public:
    static HV::RCPtr<LAudioStatus> Create();
};

class LDevice : public IDevice
{
public:
    // A device with its three leaves.
    static HV::RCPtr<LDevice> Create();

    LDevice() : m_translator(this) {}

    void SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index) override;
    int SetParamValueChild(const HV::ParamDescriptor& descriptor, const HV::Variant& value) override;
    HV::Variant GetParamValueChild(const HV::ParamDescriptor& descriptor) override;
    HV::RCPtr<IVersions> GetVersionsModule() override;
    HV::RCPtr<IDriverStandardProperties> GetDriverStandardPropertiesModule() override;
    HV::RCPtr<IAudioStatus> GetAudioStatusModule() override;
    virtual void CreateChildren();

private:
    HV::RCPtr<LVersions> m_versions;
    HV::RCPtr<LDriverStandardProperties> m_driverStandardProperties;
    HV::RCPtr<LAudioStatus> m_audioStatus;
    SpecialParamTranslator m_translator;
};

HV_TYPE_NAME("class LVersions", LVersions);
HV_TYPE_NAME("class LDriverStandardProperties", LDriverStandardProperties);
HV_TYPE_NAME("class LAudioStatus", LAudioStatus);
HV_TYPE_NAME("class LDevice", LDevice);

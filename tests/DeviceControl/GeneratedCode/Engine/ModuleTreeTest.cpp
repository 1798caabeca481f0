// The module tree, the parameter cache and the root module's routing of
// received values, writes and reports.
#include "EngineTestSupport.h"
#include "TestValues.h"

#include "DeviceModules.h"
#include "EngineValues.h"
#include "RootModule.h"

#include "Utilities/Storage/Array.h"

#include <stdexcept>

namespace {

using namespace engine_test;
using HV::ParamDescriptor;
using HV::RCPtr;
using HV::Variant;


// What the root reported to its engine, one entry per value.
struct Reports {
    // The callback is static because the root receives it as a plain function with a context
    // pointer. The context pointer is the Reports object passed to Initialize in Build.
    static void Callback(void* context, HV::IArray<HV::ParamValue>& values)
    {
        auto* self = static_cast<Reports*>(context);
        // It records each call's size separately from the values, so tests can check how the
        // values were batched as well as what they were.
        self->calls.push_back(values.GetCount());
        for (std::uint32_t i = 0; i < values.GetCount(); ++i)
            self->values.push_back(*values.GetAt(i));
    }

    // This holds one entry per callback call: the number of values that call carried.
    std::vector<std::uint32_t> calls;
    // This holds every reported value, flattened in the order reported across all calls.
    std::vector<HV::ParamValue> values;
};

// A root over a real interface and cache, numbered from `first`.
class ModuleTreeTest : public DeviceFixture {
protected:
    void TearDown() override
    {
        // Receiving is stopped before the root and then the interface are released, and only after
        // that does the base fixture tear down.
        if (root)
            root->StopReceiving();
        root = nullptr;
        communication = nullptr;
        DeviceFixture::TearDown();
    }

    // A failed ASSERT here returns only from Build, not from the calling test, so the test goes on
    // with a null or uninitialised root.
    void Build(std::int32_t first)
    {
        communication = new LDeviceCommunicationInterface();
        // The interface is initialised first because the root's Initialize takes it.
        ASSERT_EQ(communication->Initialize(), 0);
        root = LRootModule::Create(false);
        // The cache gets 11 entries, one per ID from first to first+10.
        ASSERT_EQ(root->Initialize(&Reports::Callback, &reports, RCPtr<LParamCache>(new LParamCache(11)), communication,
                                   first),
                  0);
    }

    // As the receive thread does.
    void Receive(std::initializer_list<HV::ParamValue> values)
    {
        // All given values are packed into one batch, and that batch is handed to
        // ReceiveParamValues in a single call.
        HV::ParamValues batch;
        batch.Set(values.begin(), static_cast<unsigned>(values.size()));
        root->ReceiveParamValues(batch);
    }

    RCPtr<LDeviceCommunicationInterface> communication;
    RCPtr<LRootModule> root;
    Reports reports;
};

// IsA checks the dynamic type. It gives false for an empty module when Get yields null, because
// dynamic_cast of a null pointer is null.
template <class T>
bool IsA(const RCPtr<LParameterizedModule>& module)
{
    return dynamic_cast<T*>(module.Get()) != nullptr;
}

// The eleven IDs start at first. Offsets 0–1 belong to Versions, 2–8 to the driver standard
// properties and 9–10 to the audio status, and offsets -1, 11 and -2000 have no owner. For
// example, with first 100, ID 109 belongs to the status module.
TEST_F(ModuleTreeTest, TheRootFindsTheOwnerOfEachOfTheElevenIds)
{
    enum Owner { None, Versions, Properties, Status };
    // Both numberings run in one test. The StopReceiving at the end of each round stops the first
    // root before Build replaces it, and TearDown stops the last one.
    for (const std::int32_t first : {100, 0}) {
        SCOPED_TRACE(first);
        Build(first);
        const struct {
            std::int32_t offset;
            Owner owner;
        } cases[] = {{-1, None}, {0, Versions}, {1, Versions}, {2, Properties}, {8, Properties},
                     {9, Status}, {10, Status}, {11, None}, {-2000, None}};
        for (const auto& test : cases) {
            const RCPtr<LParameterizedModule> module = root->GetModule(first + test.offset);
            // `!module` holds exactly for a null RCPtr, that is, for an ID with no owner.
            EXPECT_EQ(!module, test.owner == None) << test.offset;
            EXPECT_EQ(IsA<LVersions>(module), test.owner == Versions) << test.offset;
            EXPECT_EQ(IsA<LDriverStandardProperties>(module), test.owner == Properties) << test.offset;
            EXPECT_EQ(IsA<LAudioStatus>(module), test.owner == Status) << test.offset;
        }
        const RCPtr<IDevice> device = root->GetDeviceModule();
        EXPECT_EQ(device->GetFirstParamID(), first);
        EXPECT_EQ(device->GetVersionsModule()->GetFirstParamID(), first);
        // The device and its versions module share first, properties start at first+2 and status
        // at first+9, which matches the offsets above.
        EXPECT_EQ(device->GetDriverStandardPropertiesModule()->GetFirstParamID(), first + 2);
        EXPECT_EQ(device->GetAudioStatusModule()->GetFirstParamID(), first + 9);
        root->StopReceiving();
    }
}

TEST_F(ModuleTreeTest, ModulesRefuseWhatIsNotTheirs)
{
    Build(0);
    const RCPtr<IDevice> device = root->GetDeviceModule();
    // The message lambda returns "no error" when the call throws nothing, so a missing throw fails
    // the comparison with readable text.
    const auto message = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const std::logic_error& error) {
            return error.what();
        }
        return "no error";
    };
    // The status module sits at 9 from first 0, so a request to move it to 5 throws. The next
    // check shows the old number is kept.
    EXPECT_EQ(message([&] { device->GetAudioStatusModule()->SetFirstParamID(device.Get(), 5, 0); }),
              "Logic Error : Invalid FirstParamID : LAudioStatus::SetFirstParamID : "
              "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\AudioStatus : Line 72");
    EXPECT_EQ(device->GetAudioStatusModule()->GetFirstParamID(), 9) << "a refused number is not kept";
    // ID 9 belongs to the status module, so asking the properties module for its default throws.
    EXPECT_EQ(message([&] { device->GetDriverStandardPropertiesModule()->GetParamValueDefault(9); }),
              "Logic Error : LDriverStandardProperties::GetParamValueDefault : "
              "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\DriverStandardProperties : Line 320");
    // ID 2 is a properties ID, so the versions module refuses to read it.
    EXPECT_EQ(message([&] { device->GetVersionsModule()->GetParamValueLocal(Id(2)); }),
              "Logic Error : LVersions::GetParamValueLocal : "
              "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\Versions : Line 96");
    // The device module does not take ID 3 itself; only its owning module does.
    EXPECT_EQ(message([&] { device->SetParamValueLocal(Id(3), Variant(), false); }),
              "Logic Error : LParameterizedModule::SetParamValueLocal : "
              "device\\devicecontrol\\generatedcode\\engine\\inc\\RootModuleInterface : Line 102");
    // Here the status module answers -1 instead of throwing, both for another module's ID and for
    // a negative ID it does not handle.
    EXPECT_EQ(device->GetAudioStatusModule()->SetParamValueLocal(Id(3), HV::MakeBoolValue(true), true), -1);
    EXPECT_EQ(device->GetAudioStatusModule()->SetParamValueLocal(Id(-20), HV::MakeBoolValue(true), false), -1);
}

TEST_F(ModuleTreeTest, EveryParameterHasItsDefault)
{
    Build(50);
    // This is the nested element used inside the default list of offset 7.
    const Variant spdif = HV::MakeListValue({HV::MakeInt32Value(0), HV::MakeInt32Value(0x73706466)});
    const struct {
        std::int32_t offset;
        UINT type;
        Variant value;
    } defaults[] = {
        {0, HV::VariantType::Empty, Variant()},
        {1, HV::VariantType::Empty, Variant()},
        {2, HV::VariantType::Int32, HV::MakeInt32Value(256)},
        {3, HV::VariantType::List,
         HV::MakeListValue({HV::MakeInt32Value(64), HV::MakeInt32Value(4096), HV::MakeInt32Value(32)})},
        {4, HV::VariantType::Double, HV::MakeDoubleValue(44100.0)},
        {5, HV::VariantType::List,
         HV::MakeListValue({HV::MakeInt32Value(0), HV::MakeBoolValue(false), HV::MakeDoubleValue(44100.0)})},
        {6, HV::VariantType::Int32, HV::MakeInt32Value(0)},
        {7, HV::VariantType::List, HV::MakeListValue({spdif})},
        {8, HV::VariantType::Bool, HV::MakeBoolValue(true)},
        {9, HV::VariantType::Bool, HV::MakeBoolValue(false)},
        {10, HV::VariantType::Bool, HV::MakeBoolValue(false)},
    };
    for (const auto& test : defaults) {
        const std::int32_t id = 50 + test.offset;
        const Variant value = root->GetModule(id)->GetParamValueDefault(id);
        EXPECT_EQ(value.GetType(), test.type) << test.offset;
        EXPECT_TRUE(value == test.value) << test.offset;
        // Build already loaded every default into the cache, so both the cached read and
        // GetParamValue return it.
        EXPECT_TRUE(root->GetCachedParamValue(Id(id)) == test.value) << "loaded into the cache: " << test.offset;
        Variant read;
        EXPECT_EQ(root->GetParamValue(Id(id), read), 0);
        EXPECT_TRUE(read == test.value) << test.offset;
    }
    Variant read;
    // ID 61 is 50+11, one past the last ID. GetParamValue answers E_FAIL and SetCachedParamValue
    // answers -1.
    EXPECT_EQ(root->GetParamValue(Id(61), read), E_FAIL);
    EXPECT_EQ(root->SetCachedParamValue(Id(61), HV::MakeInt32Value(1)), -1);
    // Loading the defaults at Initialize goes straight into the cache and produces no callback.
    EXPECT_TRUE(reports.values.empty()) << "loading the defaults reports nothing";
}

TEST_F(ModuleTreeTest, ASpecialIdGoesToTheDeviceOnlyFromTheUserSide)
{
    Build(0);
    // The root must be connected so that a write has a device to reach.
    ASSERT_EQ(root->Connect(Text(kDeviceKey)), 0);
    const RCPtr<IAudioStatus> status = root->GetDeviceModule()->GetAudioStatusModule();
    // The log is cleared after Connect, so only the writes below are counted.
    pl::ClearCallLog();
    // Both writes to -200 answer 1, but only one QMV_SetParamValue is logged, so the last argument
    // decides which write is passed to the library. -300 is refused with -1.
    EXPECT_EQ(status->SetParamValueLocal(Id(-200), HV::MakeInt32Value(1), false), 1);
    EXPECT_EQ(status->SetParamValueLocal(Id(-200), HV::MakeInt32Value(1), true), 1);
    EXPECT_EQ(status->SetParamValueLocal(Id(-300), HV::MakeInt32Value(1), false), -1);
    const auto sets = CallsOf("QMV_SetParamValue");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].id, -200);
}

TEST_F(ModuleTreeTest, ReceivedValuesReportOnlyChangesAndUnownedIds)
{
    Build(0);
    Variant text;
    text.Set("Velmora A ready");
    // The ID 2 value is not reported because 256 already matches the cache. The empty ID 4 value
    // is not reported either. 48000 differs from the cached 44100, so it is reported and cached.
    // The three pseudo IDs and ID 40, which has no module, are reported as received.
    Receive({
        HV::ParamValue(2, Variant(), HV::MakeInt32Value(256)),  // equal to the cache
        HV::ParamValue(4, Variant(), Variant()),                 // empty
        HV::ParamValue(4, Variant(), HV::MakeDoubleValue(48000.0)),
        HV::ParamValue(HV::PSEUDO_PARAM_DEVICE_CONNECTED, Variant(), HV::MakeBoolValue(true)),
        HV::ParamValue(HV::PSEUDO_PARAM_LATENCIES, HV::MakeInt32Value(3), HV::MakeInt64Value(0x0000010000000020)),
        HV::ParamValue(HV::PSEUDO_PARAM_DEVICE_TEXT, Variant(), text),
        HV::ParamValue(40, Variant(), HV::MakeInt32Value(1)),  // no module
    });
    ASSERT_EQ(reports.values.size(), 5u);
    // There are five reports, each in its own callback with one value.
    EXPECT_EQ(reports.calls, std::vector<std::uint32_t>(5, 1u)) << "one value at a time";
    const std::int32_t ids[] = {4, HV::PSEUDO_PARAM_DEVICE_CONNECTED, HV::PSEUDO_PARAM_LATENCIES,
                                HV::PSEUDO_PARAM_DEVICE_TEXT, 40};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(reports.values[i].descriptor.ID, ids[i]);
        // The latencies value arrived with sub-index 3 but is reported with an empty one, so every
        // report carries an empty sub-index.
        EXPECT_EQ(reports.values[i].descriptor.subIndex.GetType(), HV::VariantType::Empty) << i;
    }
    // The 64-bit latencies value itself passes through unchanged.
    EXPECT_TRUE(reports.values[2].value == HV::MakeInt64Value(0x0000010000000020));
    EXPECT_STREQ(reports.values[3].value.GetString(), "Velmora A ready");
    EXPECT_TRUE(root->GetCachedParamValue(Id(4)) == HV::MakeDoubleValue(48000.0));

    reports.values.clear();
    // 48000 is now the cached value, so receiving it again reports nothing.
    Receive({HV::ParamValue(4, Variant(), HV::MakeDoubleValue(48000.0))});
    EXPECT_TRUE(reports.values.empty()) << "the echo of a known value";
}

// A report of the connection state comes back through the root on the
// writing thread, under the root's own (re-entrant) mutex.
TEST_F(ModuleTreeTest, AConnectionReportComesBackAsAValue)
{
    Build(0);
    // A write to the connection report ID answers 0 and comes back as exactly one reported value
    // with that ID.
    EXPECT_EQ(root->SetParamValue(Id(HV::PSEUDO_PARAM_CONNECTION_REPORT), HV::MakeInt64Value(5)), 0);
    ASSERT_EQ(reports.values.size(), 1u);
    EXPECT_EQ(reports.values[0].descriptor.ID, HV::PSEUDO_PARAM_CONNECTION_REPORT);
}

TEST_F(ModuleTreeTest, PostToEngineHandsTheValuesOverAsTheyAre)
{
    Build(0);
    HV::Array<HV::ParamValue> values;
    values.SetCount(3);
    // All three default-constructed values go to the engine in a single callback, without the
    // filtering that ReceiveParamValues applies.
    root->PostToEngine(values);
    EXPECT_EQ(reports.calls, std::vector<std::uint32_t>{3u});
}

// A cache that counts its change notices.
class CountingCache : public LParamCache
{
public:
    // The cache has 11 entries, like the one the root builds.
    CountingCache() : LParamCache(11) {}
    // The notice is counted and then handed to the base class, so the cache behaves as it normally
    // would.
    HRESULT OnValueChanged(std::uint32_t index, const Variant& entry) override
    {
        ++changes;
        return LParamCache::OnValueChanged(index, entry);
    }
    int changes = 0;
};

TEST(ParamCacheTest, SubIndexedEntriesAreListsOfRecords)
{
    RCPtr<CountingCache> cache(new CountingCache());
    const ParamDescriptor channel2(7, HV::MakeInt32Value(2));
    // The first write with sub-index 2 creates ID 7's entry as a list holding one record, answers
    // 0 and sends one notice.
    EXPECT_EQ(cache->SetValue(channel2, HV::MakeDoubleValue(-6.0), true), 0);
    EXPECT_EQ(cache->changes, 1);
    Variant entry;
    ASSERT_EQ(cache->GetValue(Id(7), entry), 0);
    EXPECT_EQ(entry.GetType(), HV::VariantType::List);
    EXPECT_EQ(entry.GetArrayCount(), 1u);

    // Writing an equal value answers 1 and sends no notice.
    EXPECT_EQ(cache->SetValue(channel2, HV::MakeDoubleValue(-6.0), true), 1);
    EXPECT_EQ(cache->changes, 1) << "an unchanged value is no change";
    Variant value;
    EXPECT_EQ(cache->GetValue(channel2, value), 0);
    EXPECT_TRUE(value == HV::MakeDoubleValue(-6.0));
    // Sub-index 3 has no record: the read answers 1 and leaves the value empty.
    EXPECT_EQ(cache->GetValue(ParamDescriptor(7, HV::MakeInt32Value(3)), value), 1);
    EXPECT_EQ(value.GetType(), HV::VariantType::Empty);

    // Without notify a new value answers 0 but sends no notice. Writing the same value again with
    // notify answers 1, because it is unchanged.
    EXPECT_EQ(cache->SetValue(Id(3), HV::MakeInt32Value(1), false), 0);
    EXPECT_EQ(cache->changes, 1) << "no notice without notify";
    EXPECT_EQ(cache->SetValue(Id(3), HV::MakeInt32Value(1), true), 1);
    // IDs outside 0..10, here 11 and -1, answer -1 both for writes and for reads.
    EXPECT_EQ(cache->SetValue(Id(11), HV::MakeInt32Value(1), true), -1);
    EXPECT_EQ(cache->SetValue(Id(-1), HV::MakeInt32Value(1), true), -1);
    EXPECT_EQ(cache->GetValue(Id(11), value), -1);
}

} // namespace

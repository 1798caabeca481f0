// The product's audio endpoints as filters and pins: names, categories,
// data ranges, the formats the intersection offers and the formats a pin
// takes, and what the factories do across a device stop.
#include "AudioDeviceFixture.h"
#include "AudioEndpoints.h"
#include "platform/FailureInjection.h"

namespace velmora::test {
namespace {

// Runs SanitizeReferenceString into a buffer of kReferenceStringUnits plus one for the terminator,
// and returns the text up to the first null.
std::u16string Sanitized(const std::u16string& name)
{
    WCHAR out[kReferenceStringUnits + 1];
    SanitizeReferenceString(name.c_str(), out);
    return out;
}

TEST(ReferenceStringTest, KeepsUpperCaseLettersDigitsAndUnderscoreOfTheFirst32Units)
{
    EXPECT_EQ(Sanitized(u"Line Out 1-2"), u"LINEOUT12");
    EXPECT_EQ(Sanitized(u""), u"");
    // The expected A_B_C shows a non-breaking space coming out as an underscore, while the slash
    // and the accented letter are dropped.
    EXPECT_EQ(Sanitized(u"a\u00A0b_c/\u00E9"), u"A_B_C");
    // Forty letters come back as the first 32, upper-cased.
    EXPECT_EQ(Sanitized(std::u16string(40, u'x')), std::u16string(32, u'X'));
}

TEST(EndpointPathTest, EmptyFirstMatchesAnythingAndLettersCompareWithoutCase)
{
    struct Case {
        const char16_t* first;
        const char16_t* second;
        bool matches;
    };
    // An empty first path matches any second one; otherwise the first must match the start of the
    // second, with letters compared without case.
    const Case cases[] = {
        {u"", u"USB\\VID_1234", true},
        {u"abc", u"ABCdef", true},
        {u"abd", u"ABCdef", false},
        {u"USB\\VID_1D6B&PID_0107", u"usb\\vid_1d6b&pid_0107&REV_0100", true},
        {u"USB\\VID_1D6B&PID_0107", u"USB\\VID_FFFF&PID_0001", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndpointPathMatches(c.first, c.second), c.matches) << platform::Utf16ToUtf8(c.first);
}

TEST_F(AudioDeviceTest, TheProductShowsTwoPairsAndADefaultMultichannelOutput)
{
    AddAndStart();
    struct Expected {
        const char16_t* name;
        ULONG firstChannel;
        ULONG channels;
        bool isDefault;
        const char16_t* pinName;
        const GUID* bridgeCategory;
    };
    const Expected expected[] = {
        {u"Velmora Out 1-2", 0, 2, false, u"Line 1/2", &KSNODETYPE_LINE_CONNECTOR},
        {u"Velmora Out 3-4", 2, 2, false, u"Line 3/4", &KSNODETYPE_LINE_CONNECTOR},
        {u"Velmora Multi Out", 0, 4, true, u"Multichannel", &KSNODETYPE_SPEAKER},
    };
    // Only factories with an AudioFilterFactory object count, so the device's other factories are
    // left out.
    const auto factories = Factories();
    ASSERT_EQ(factories.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(platform::Utf16ToUtf8(e.name));
        const AudioFilterFactory& factory = *AudioFilterFactory::OfFactory(factories[i]);
        const AudioFilterRequest& request = factory.Request();
        EXPECT_EQ(std::u16string(request.name), e.name);
        EXPECT_EQ(request.firstChannel, e.firstChannel);
        EXPECT_EQ(request.channelCount, e.channels);
        // Only the four-channel output is marked default.
        EXPECT_EQ(request.isDefault != 0, e.isDefault);
        // Each factory's interface classes are enabled once the device has started.
        EXPECT_TRUE(kernel::DeviceClassesEnabled(factories[i]));

        const KSFILTER_DESCRIPTOR& filter = factory.Descriptor();
        // Pin 0 takes the stream in, and pin 1 is the bridge out to the connector.
        ASSERT_EQ(filter.PinDescriptorsCount, 2u);
        EXPECT_EQ(filter.Categories[0], KSCATEGORY_AUDIO);
        EXPECT_EQ(filter.Categories[1], KSCATEGORY_RENDER);
        EXPECT_EQ(*filter.NodeDescriptors[0].Type, KSNODETYPE_DAC);
        const KSPIN_DESCRIPTOR& streaming = filter.PinDescriptors[0].PinDescriptor;
        const KSPIN_DESCRIPTOR& bridge = filter.PinDescriptors[1].PinDescriptor;
        EXPECT_EQ(streaming.DataFlow, KSPIN_DATAFLOW_IN);
        EXPECT_EQ(bridge.DataFlow, KSPIN_DATAFLOW_OUT);
        EXPECT_EQ(*bridge.Category, *e.bridgeCategory);
        // The bridge pin's name is the category that PinNameCategory gives for the pin name.
        EXPECT_EQ(bridge.Name, PinNameCategory(e.pinName));

        // The interface says who opens it and what the user sees.
        UNICODE_STRING* link = KsFilterFactoryGetSymbolicLink(factories[i]);
        HANDLE key = nullptr;
        ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(link, KEY_READ, &key), STATUS_SUCCESS);
        // Aligned so the buffer can be read as KEY_VALUE_PARTIAL_INFORMATION.
        alignas(8) BYTE record[256];
        ULONG size = 0;
        UNICODE_STRING value;
        RtlInitUnicodeString(&value, u"FriendlyName");
        ASSERT_EQ(ZwQueryValueKey(key, &value, KeyValuePartialInformation, record, sizeof record, &size),
                  STATUS_SUCCESS);
        const auto* data = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(record);
        // The FriendlyName value is read as null-terminated UTF-16 and must equal the endpoint
        // name.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data->Data)), e.name);
        ZwClose(key);
    }

    // The pin names the stack shows for the categories.
    HANDLE key = nullptr;
    UNICODE_STRING path;
    // One media-category key, named by a GUID, must hold the second pair's pin name under Name.
    RtlInitUnicodeString(&path, u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\"
                                u"{6E7982E2-055C-4684-808A-6E481F5FA041}");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    ASSERT_EQ(ZwOpenKey(&key, KEY_READ, &attributes), STATUS_SUCCESS);
    alignas(8) BYTE record[128];
    ULONG size = 0;
    UNICODE_STRING value;
    RtlInitUnicodeString(&value, u"Name");
    ASSERT_EQ(ZwQueryValueKey(key, &value, KeyValuePartialInformation, record, sizeof record, &size), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(
                  reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(record)->Data)),
              u"Line 3/4");
    ZwClose(key);
}

TEST_F(AudioDeviceTest, DataRangesOfferTheConfigurationsRatesWithSixteenToThirtyTwoBits)
{
    AddAndStart();
    // PathOf gives an empty path when no factory has the name.
    KsStackClient client(PathOf(u"Velmora Multi Out"));
    ASSERT_TRUE(client.IsOpen());
    const auto ranges = client.DataRanges(0);
    // There is one range per specifier, in the order of specifiers below, each offering four
    // channels, 16 to 32 bits and 44100 to 48000 Hz.
    ASSERT_EQ(ranges.size(), 2u);
    const GUID specifiers[] = {KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, KSDATAFORMAT_SPECIFIER_DSOUND};
    for (size_t i = 0; i < 2; ++i) {
        // Each range is exactly a KSDATARANGE_AUDIO, copied out before its fields are read.
        ASSERT_EQ(ranges[i].size(), sizeof(KSDATARANGE_AUDIO));
        KSDATARANGE_AUDIO range;
        std::memcpy(&range, ranges[i].data(), sizeof range);
        EXPECT_EQ(range.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
        EXPECT_EQ(range.DataRange.Specifier, specifiers[i]);
        EXPECT_EQ(range.MaximumChannels, 4u);
        EXPECT_EQ(range.MinimumBitsPerSample, 16u);
        EXPECT_EQ(range.MaximumBitsPerSample, 32u);
        EXPECT_EQ(range.MinimumSampleFrequency, 44100u);
        EXPECT_EQ(range.MaximumSampleFrequency, 48000u);
    }
    // The bridge pin is analog and takes no stream.
    const auto bridge = client.DataRanges(1);
    // The bridge pin offers a single plain KSDATARANGE with no audio fields.
    ASSERT_EQ(bridge.size(), 1u);
    EXPECT_EQ(bridge[0].size(), sizeof(KSDATARANGE));
}

TEST_F(AudioDeviceTest, IntersectionAnswersTheDeviceRateWithTwentyFourValidBitsInThirtyTwo)
{
    AddAndStart();
    struct Case {
        const char* what;
        const char16_t* endpoint;
        std::vector<BYTE> range;
        size_t size;
        WORD channels;
        DWORD rate;
        WORD bits;
        WORD validBits;
        DWORD mask;
    };
    const GUID& wave = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    const GUID& dsound = KSDATAFORMAT_SPECIFIER_DSOUND;
    // A 104-byte answer is a 64-byte KSDATAFORMAT plus a 40-byte WAVEFORMATEXTENSIBLE; the
    // DirectSound answer is 112 because 8 bytes of buffer description come before the wave format.
    // The rate is the device's 44100 unless the caller allows only 48000. The 16-bit-only caller
    // gets 16 of 16 bits, and a caller with fewer or more channels than the pin gets the pin's
    // count with mask 0.
    const Case cases[] = {
        {"stereo, any bits", u"Velmora Out 1-2", AudioRange(wave, 2, 8, 32, 8000, 192000), 104, 2, 44100, 32, 24, 3},
        {"DirectSound", u"Velmora Out 1-2", AudioRange(dsound, 2, 16, 32, 8000, 192000), 112, 2, 44100, 32, 24, 3},
        {"16 bits only", u"Velmora Out 3-4", AudioRange(wave, 2, 16, 16, 8000, 192000), 104, 2, 44100, 16, 16, 3},
        {"48000 only", u"Velmora Out 1-2", AudioRange(wave, 2, 16, 32, 48000, 48000), 104, 2, 48000, 32, 24, 3},
        // A caller that takes fewer channels than the pin gets the pin's count, unplaced.
        {"mono caller", u"Velmora Out 1-2", AudioRange(wave, 1, 16, 32, 8000, 192000), 104, 2, 44100, 32, 24, 0},
        {"eight channels", u"Velmora Multi Out", AudioRange(wave, 8, 16, 32, 8000, 192000), 104, 4, 44100, 32, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KsStackClient client(PathOf(c.endpoint));
        DWORD error = 0;
        // The answer comes back as bytes, with any failure reported in error.
        const auto format = client.Intersect(0, {c.range}, error);
        ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(format.size(), c.size);
        KSDATAFORMAT header;
        std::memcpy(&header, format.data(), sizeof header);
        EXPECT_EQ(header.FormatSize, c.size);
        // WaveOf reads the last bytes of the answer, so it finds the wave format after either
        // specifier's header.
        const WAVEFORMATEXTENSIBLE answer = WaveOf(format);
        EXPECT_EQ(answer.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(answer.Format.nChannels, c.channels);
        EXPECT_EQ(answer.Format.nSamplesPerSec, c.rate);
        EXPECT_EQ(answer.Format.wBitsPerSample, c.bits);
        EXPECT_EQ(answer.Format.nBlockAlign, c.channels * c.bits / 8);
        // For 2 channels of 32 bits at 44100 Hz this gives 8-byte blocks and 352800 bytes a
        // second.
        EXPECT_EQ(answer.Format.nAvgBytesPerSec, c.rate * c.channels * c.bits / 8);
        EXPECT_EQ(answer.Format.cbSize, 22);
        EXPECT_EQ(answer.Samples.wValidBitsPerSample, c.validBits);
        EXPECT_EQ(answer.dwChannelMask, c.mask);
        EXPECT_EQ(answer.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    }

    // Ranges that cannot be met, and one too short to be an audio range.
    std::vector<BYTE> shortRange = AudioRange(wave, 2, 16, 32, 8000, 192000);
    // Cut to a bare KSDATARANGE with FormatSize set to match, so the header is consistent but has
    // no audio fields.
    shortRange.resize(sizeof(KSDATARANGE));
    reinterpret_cast<KSDATARANGE*>(shortRange.data())->FormatSize = sizeof(KSDATARANGE);
    // The first range allows only 96000 Hz and up and the second only 8 bits, and the pin offers
    // neither.
    for (const auto& range : {AudioRange(wave, 2, 16, 32, 96000, 192000), AudioRange(wave, 2, 8, 8, 8000, 192000),
                              shortRange}) {
        KsStackClient client(PathOf(u"Velmora Out 1-2"));
        DWORD error = 0;
        // Each unmet range gives no bytes and an error other than success.
        EXPECT_TRUE(client.Intersect(0, {range}, error).empty());
        EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
    }

    // The hub's configuration and the device's rate index never agree (the
    // hub holds one the engine does not): there is no rate to offer, where
    // the failed read once gave 0 and the clamp made it 44100.
    AudioConfiguration held{};
    context->Hub()->GetConfiguration(&held);
    AudioConfiguration stale = held;
    // Bumping configurationId is enough to make the hub and the device disagree.
    stale.configurationId += 1;
    context->Hub()->OnConfiguration(stale);
    {
        KsStackClient client(PathOf(u"Velmora Out 1-2"));
        DWORD error = 0;
        EXPECT_TRUE(client.Intersect(0, {AudioRange(wave, 2, 16, 32, 44100, 192000)}, error).empty());
        EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
    }
    // Restores the configuration read above, so the hub and the device agree again.
    context->Hub()->OnConfiguration(held);
}

TEST_F(AudioDeviceTest, PinsTakeSixteenBitAndTwentyFourInThirtyTwoButNotPackedOrMisalignedSamples)
{
    AddAndStart();
    struct Case {
        const char* what;
        const char16_t* endpoint;
        std::vector<BYTE> format;
        bool accepted;
    };
    // A block align of 8 is refused where 2 channels of 16 bits need 4. Packed 24-bit samples,
    // four channels on a pair and 32000 Hz are refused as well.
    const Case cases[] = {
        {"16-bit stereo", u"Velmora Out 1-2", PcmFormat(2, 44100, 16, 16), true},
        {"24 in 32 stereo", u"Velmora Out 3-4", PcmFormat(2, 48000, 32, 24), true},
        {"stereo on the 4-channel endpoint", u"Velmora Multi Out", PcmFormat(2, 44100, 16, 16), true},
        {"4 channels", u"Velmora Multi Out", PcmFormat(4, 44100, 32, 24), true},
        {"packed 24-bit", u"Velmora Out 1-2", PcmFormat(2, 44100, 24, 24), false},
        {"4 channels on a pair", u"Velmora Out 1-2", PcmFormat(4, 44100, 16, 16), false},
        {"block align wider than the samples", u"Velmora Out 1-2", PcmFormat(2, 44100, 16, 16, 8), false},
        {"rate not in the table", u"Velmora Out 1-2", PcmFormat(2, 32000, 16, 16), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KsStackClient client(PathOf(c.endpoint));
        DWORD error = 0;
        // error is printed to show why a connect gave the wrong answer.
        EXPECT_EQ(client.Connect(0, c.format, error), c.accepted) << error;
    }
}

// A stopped pin keeps its format in one block however often the format
// changes, and runs at the last one.
TEST_F(AudioDeviceTest, FormatChangesOnAStoppedPinTakeNoPoolAndTheLastOneRuns)
{
    AddAndStart();
    KsStackClient client(PathOf(u"Velmora Out 1-2"));
    DWORD error = 0;
    ASSERT_TRUE(client.Connect(0, PcmFormat(2, 44100, 16, 16), error)) << error;
    // Each change sets the connection's data format property.
    const KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET};
    const SIZE_T before = kernel::PoolLiveBlocks();
    for (int i = 0; i < 1000; ++i) {
        // The rates alternate, so the last change, i = 999, is 48000.
        std::vector<BYTE> format = PcmFormat(2, i % 2 == 0 ? 44100 : 48000, 16, 16);
        DWORD returned = 0;
        ASSERT_EQ(client.Property(true, &request, sizeof request, format.data(), static_cast<DWORD>(format.size()),
                                  returned),
                  static_cast<DWORD>(ERROR_SUCCESS))
            << "change " << i;
    }
    // Pool blocks in use are counted before and after, so any block left by the 1000 changes shows
    // in the leak report.
    EXPECT_EQ(kernel::PoolLiveBlocks(), before) << kernel::PoolLeakReport();

    // While the pin is stopped the device still runs at 44100; the last format reaches it only
    // after the pin is set to run.
    ASSERT_EQ(Device().SamplingFrequency(usbdevice::kAudioOutEndpoint), 44100u);
    ASSERT_EQ(client.SetState(KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    // Waits up to 1000 ms of virtual time for the new rate to reach the device.
    EXPECT_TRUE(platform::RunUntil(
        [&] { return Device().SamplingFrequency(usbdevice::kAudioOutEndpoint) == 48000; },
        std::chrono::milliseconds(1000)));
}

TEST_F(AudioDeviceTest, ProposedFormatsAreJudgedByTagChannelsAndTheDeviceRate)
{
    AddAndStart();
    struct Case {
        const char* what;
        const char16_t* endpoint;
        GUID subFormat;
        WORD tag;
        WORD channels;
        DWORD rate;
        WORD cbSize;
        bool accepted;
    };
    // Plain PCM is accepted with two channels but not four, while the extensible tag takes four. A
    // rate the device lacks is refused, and so is AC-3.
    const Case cases[] = {
        {"plain stereo", u"Velmora Out 1-2", KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_PCM, 2, 44100, 0, true},
        {"plain four channels", u"Velmora Multi Out", KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_PCM, 4, 44100, 0, false},
        {"extensible at the pin's limit", u"Velmora Multi Out", KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 4,
         44100, 22, true},
        {"a rate the device lacks", u"Velmora Out 1-2", KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_PCM, 2, 32000, 0, false},
        {"AC-3 without a pass-through pin", u"Velmora Out 1-2", KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF,
         WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 44100, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KsStackClient client(PathOf(c.endpoint));
        // The proposal is made for pin 0 of the filter.
        const KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, KSPROPERTY_TYPE_SET}, 0, 0};
        KSDATAFORMAT_WAVEFORMATEX format{};
        format.DataFormat.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
        format.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        format.DataFormat.SubFormat = c.subFormat;
        format.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
        // The fields in order are tag, channels, rate, bytes a second, block align, 16 bits and
        // cbSize; for stereo at 44100 that is 176400 bytes a second and 4-byte blocks.
        format.WaveFormatEx = {c.tag, c.channels, c.rate, c.rate * c.channels * 2u, static_cast<WORD>(c.channels * 2),
                               16, c.cbSize};
        DWORD returned = 0;
        const DWORD error =
            client.Property(false, &request, sizeof request, &format, format.DataFormat.FormatSize, returned);
        EXPECT_EQ(error == ERROR_SUCCESS, c.accepted) << error;
    }
}

// A factory the streaming class does not make, or whose object its bag
// cannot take, still gives the object, attached to no factory: the caller's
// to free. No factory is left pointing into it.
TEST_F(AudioDeviceTest, AnObjectWhoseRegistrationFailedIsTheCallersAndNoFactoryKeepsIt)
{
    AddAndStart();
    // Counts every child factory, audio or not, so a factory left behind by a failed Create would
    // show.
    auto allFactories = [this] {
        std::size_t count = 0;
        for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(ksDevice); f != nullptr;
             f = KsFilterFactoryGetNextSiblingFilterFactory(f))
            ++count;
        return count;
    };
    const std::size_t before = allFactories();
    AudioFilterRequest request = AudioFilterFactory::OfFactory(Factories()[0])->Request();
    const std::u16string name = u"Spare Out";
    // Copies the name with its terminator, so the name must fit in request.name.
    std::copy(name.c_str(), name.c_str() + name.size() + 1, request.name);
    for (const char* operation : {"KsCreateFilterFactory", "KsAddItemToObjectBag"}) {
        SCOPED_TRACE(operation);
        // Only the named operation fails, and the failure is cleared right after Create so the
        // rest of the test runs normally.
        platform::InjectFailure(operation);
        KsAcquireDevice(ksDevice);
        AudioFilterFactory* object = AudioFilterFactory::Create(*context, request);
        KsReleaseDevice(ksDevice);
        platform::ClearInjectedFailures();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->Factory(), nullptr);
        EXPECT_EQ(allFactories(), before);
        delete object;
    }
}

TEST_F(AudioDeviceTest, FactoriesAreDisabledAtStopAndTheSameOnesComeBackAtTheNextStart)
{
    AddAndStart();
    const auto factories = Factories();
    ASSERT_EQ(factories.size(), 3u);

    // The stop and start run twice, first with no filter open, then with one held open through the
    // stack client.
    for (bool filterOpen : {false, true}) {
        SCOPED_TRACE(filterOpen ? "with an open filter" : "no filter open");
        std::unique_ptr<KsStackClient> client;
        if (filterOpen) {
            client = std::make_unique<KsStackClient>(PathOf(u"Velmora Multi Out"));
            ASSERT_TRUE(client->IsOpen());
        }
        host->Stop(ksDevice);
        for (PKSFILTERFACTORY factory : factories) {
            EXPECT_FALSE(kernel::DeviceClassesEnabled(factory));
            // An open filter keeps its factory's create item.
            EXPECT_EQ(kernel::HasCreateItem(factory), filterOpen);
        }
        // While the device is stopped, opening a filter through the interface fails.
        EXPECT_FALSE(KsStackClient(PathOf(u"Velmora Out 1-2")).IsOpen());

        ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
        platform::RunUntilIdle();
        // The restart gives back the same factory pointers, in the same order, rather than new
        // ones.
        EXPECT_EQ(Factories(), factories);
        for (PKSFILTERFACTORY factory : factories) {
            EXPECT_TRUE(kernel::DeviceClassesEnabled(factory));
            EXPECT_TRUE(AudioFilterFactory::OfFactory(factory)->IsEnabled());
        }
        // After the restart a filter opens again.
        EXPECT_TRUE(KsStackClient(PathOf(u"Velmora Out 1-2")).IsOpen());
    }
}

} // namespace
} // namespace velmora::test

// Loading a skin document of about 5,000 controls with looks and look lists
// through the control factory, against Expat parsing the same bytes with
// handlers that do nothing.
#include "ControlBase/ControlFactory.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <ui/Resources.h>

#include <string>

namespace {

// Colorizers, parts, looks with client, non-client and text parts, look
// lists of 14, and one skin of 50 panels with 99 controls each.
std::string GenerateSkin()
{
    // The Application element's name is the same one the factory is built with below.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Skin_Definitions>\n<Application Name=\"Bench\"/>\n";
    xml += "<Colorizers>\n";
    // Ten colorizers, color0 to color9; each part names color(i % 10), so every part refers to one
    // that exists.
    for (int i = 0; i < 10; ++i)
        xml += "  <Colorizer Name=\"color" + std::to_string(i) + "\" ColorType=\"SolidFill\" Color=\"0xFF10" +
               std::to_string(10 + i) + "30\"/>\n";
    xml += "</Colorizers>\n<Parts>\n";
    // Sixty parts, part0 to part59, with widths 8 to 67.
    for (int i = 0; i < 60; ++i)
        xml += "  <Part Name=\"part" + std::to_string(i) + "\" Width=\"" + std::to_string(8 + i) +
               "\" Height=\"12\" ResizeType=\"Tile\" ColorizerName=\"color" + std::to_string(i % 10) +
               "\" ColorizerAlphaMod=\"0.5\"/>\n";
    xml += "</Parts>\n<Looks>\n";
    // Look i uses part i as client, parts i+1 and i+2 as non-client and part i+3 for text; with i
    // at most 39, the highest is part42, inside the sixty parts made above.
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        xml += "  <Look Name=\"look" + n + "\">\n    <ClientPart Name=\"part" + n +
               "\" OffsetLeft=\"4\" OffsetTop=\"0\" OffsetRight=\"-13\" OffsetBottom=\"0\"/>\n"
               "    <NonClientParts>\n      <NonClientPart Name=\"part" + std::to_string(i + 1) +
               "\" OffsetLeft=\"0\" OffsetTop=\"0\"/>\n      <NonClientPart Name=\"part" + std::to_string(i + 2) +
               "\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\" Width=\"2\"/>\n    </NonClientParts>\n"
               "    <TextProperties TextForegroundPart=\"part" + std::to_string(i + 3) +
               "\" TextHAlign=\"0.5\" TextVAlign=\"0.5\" TextLeftRel=\"0\" TextLeftAbs=\"7\" TextRightRel=\"1\""
               " TextRightAbs=\"-16\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\"/>\n"
               "  </Look>\n";
    }
    xml += "</Looks>\n<LookLists>\n";
    // List i holds looks (i + k) % 40 for k from 0 to 13; with i at most 19, list 19 ends at
    // look32, so every entry names an existing look.
    for (int i = 0; i < 20; ++i) {
        xml += "  <LookList Name=\"list" + std::to_string(i) + "\" NumLooks=\"14\">\n";
        for (int k = 0; k < 14; ++k)
            xml += "    <Look Name=\"look" + std::to_string((i + k) % 40) + "\" Index=\"" + std::to_string(k) +
                   "\"/>\n";
        xml += "  </LookList>\n";
    }
    xml += "</LookLists>\n<Skins>\n<Skin Name=\"Default\" FontName=\"Segoe UI\" FontSize=\"9\">\n";
    // 50 panels of 99 labels each make 4,950 labels, or 5,000 controls with the panels; panel n
    // takes look list n % 20.
    for (int panel = 0; panel < 50; ++panel) {
        const std::string p = std::to_string(panel);
        xml += "  <SubControl Class=\"Framework.Panel\" Name=\"panel" + p + "\" XSizeToControl=\"Parent\" XSizeRel=\"1\""
               " YSizeAbs=\"400\" LayoutOrder=\"" + p + "\">\n    <Skin Name=\"Panel\" LookList=\"list" +
               std::to_string(panel % 20) + "\">\n";
        for (int control = 0; control < 99; ++control) {
            const std::string c = std::to_string(control);
            // LayoutOrder runs against the name order (label0 gets 99, label98 gets 1), and each
            // label is placed relative to the label named one higher, with YPositionAbs stepping
            // by 3.
            xml += "      <SubControl Class=\"Framework.Label\" Name=\"label" + c + "\" LayoutOrder=\"" +
                   std::to_string(99 - control) + "\" XPositionToControl=\"label" + std::to_string(control + 1) +
                   "\" XPositionRel=\"1\" XPositionAbs=\"4\" YPositionAbs=\"" + std::to_string(control * 3) +
                   "\" XSizeToControl=\"Self\" YSizeAbs=\"14\" XMinSizeToControl=\"Self\" XMinSizeAbs=\"20\""
                   " FontName=\"Segoe UI\" FontSize=\"8\" TextOverflowXType=\"Expand\">\n"
                   "        <Skin Name=\"Label\" LookList=\"list" + std::to_string(control % 20) +
                   "\"/>\n      </SubControl>\n";
        }
        xml += "    </Skin>\n  </SubControl>\n";
    }
    xml += "</Skin>\n</Skins>\n</Skin_Definitions>\n";
    return xml;
}

// Generated once on first use and kept as a static, so both benchmarks read the same bytes and
// generation is never timed.
const std::string& Document()
{
    static const std::string document = GenerateSkin();
    return document;
}

void BM_FactoryInitialize(benchmark::State& state)
{
    const std::string& document = Document();
    // The entry points into the static string's buffer, which outlives the registration below.
    const auto* begin = reinterpret_cast<const unsigned char*>(document.data());
    const velmora::platform::ResourceEntry entry{u"HVXML", u"APP_SKINS", begin, begin + document.size()};
    // Made once, outside the timed loop, so each iteration times only building and initializing a
    // factory.
    const velmora::platform::ResourceTableRegistration registration(nullptr, &entry, 1);
    for (auto _ : state) {
        // A fresh factory in every iteration, so no earlier load is reused; the RCPtr drops it at
        // the end of the iteration, inside the timing.
        HV::RCPtr<HV::LControlFactory> factory(new HV::LControlFactory(u"Bench"));
        // A nonzero result from Initialize is treated as a failed load.
        if (factory->Initialize(u"::", 0x0409) != 0)
            state.SkipWithError("the generated skin did not load");
        benchmark::DoNotOptimize(factory.Get());
    }
    // Throughput is iterations times document size, so both benchmarks report bytes per second
    // over the same input.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_FactoryInitialize)->Unit(benchmark::kMillisecond);

// Handlers that do nothing, so the Expat run times only parsing, the floor the factory load is
// measured against.
void XMLCALL IgnoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL IgnoreEnd(void*, const XML_Char*) {}
void XMLCALL IgnoreText(void*, const XML_Char*, int) {}

void BM_ExpatEmptyHandlers(benchmark::State& state)
{
    const std::string& document = Document();
    for (auto _ : state) {
        // A new parser per iteration, matching the fresh factory on the other side.
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, &IgnoreStart, &IgnoreEnd);
        XML_SetCharacterDataHandler(parser, &IgnoreText);
        // The whole document goes in one call with isFinal set, so Expat also reports an element
        // left unclosed at the end.
        if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) != XML_STATUS_OK)
            state.SkipWithError("the generated skin is not well formed");
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

// Neither benchmark sets arguments or iterations, so their plain names match the names registered
// here.
[[maybe_unused]] const bool ratio = velmora::bench::RegisterRatio(
    "BM_FactoryInitialize", "BM_ExpatEmptyHandlers", "skin load within 8x Expat alone", 8.0);

} // namespace

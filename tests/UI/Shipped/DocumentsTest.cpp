// The documents the control panel ships: both skins load and build every
// control with its class at its place, the labels that fit their texts are
// laid out around them, every image a part names is there and large enough,
// and damaged documents or a missing image are met as the start-up expects.
#include "ShippedPanel.h"

#include "Common/BufferSizePanel.h"
#include "Common/DriverStandardPropertiesPanel.h"
#include "Common/SampleRatePanel.h"
#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/Scrollbar.h"
#include "Controls/Slider.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/ResourceModule.h"

#include "ControlPaths.h"

#include <functional>
#include <map>
#include <regex>

namespace velmora::test {
namespace {

using DocumentsTest = ShippedPanel;

// Whether a control is of the class its skin row names.
const std::map<std::string, std::function<bool(HV::LControl&)>>& ClassChecks()
{
    // The map is built once, on the first call, and every later call returns the same one. The
    // ScrollChannel and Panel rows both accept any LPanel, so a ScrollChannel row passes as long
    // as it builds some panel.
    static const std::map<std::string, std::function<bool(HV::LControl&)>> checks{
        {"ControlPanel.MainControl", [](HV::LControl& c) { return dynamic_cast<HV::LMainControl*>(&c) != nullptr; }},
        {"ControlPanel.View.Device", [](HV::LControl& c) { return dynamic_cast<HV::LDeviceView*>(&c) != nullptr; }},
        {"ControlPanel.Panel.DriverStandardProperties",
         [](HV::LControl& c) { return dynamic_cast<HV::LDriverStandardPropertiesPanel*>(&c) != nullptr; }},
        {"ControlPanel.Panel.BufferSize",
         [](HV::LControl& c) { return dynamic_cast<HV::LBufferSizePanel*>(&c) != nullptr; }},
        {"ControlPanel.Panel.SampleRate",
         [](HV::LControl& c) { return dynamic_cast<HV::LSampleRatePanel*>(&c) != nullptr; }},
        {"Framework.ComboBox", [](HV::LControl& c) { return dynamic_cast<HV::LComboBox*>(&c) != nullptr; }},
        {"Framework.Label", [](HV::LControl& c) { return dynamic_cast<HV::LLabel*>(&c) != nullptr; }},
        {"Framework.Button", [](HV::LControl& c) { return dynamic_cast<HV::LButton*>(&c) != nullptr; }},
        {"Framework.Slider", [](HV::LControl& c) { return dynamic_cast<HV::LSlider*>(&c) != nullptr; }},
        {"Framework.ListBox", [](HV::LControl& c) { return dynamic_cast<HV::LListBox*>(&c) != nullptr; }},
        {"Framework.ListBoxItem", [](HV::LControl& c) { return dynamic_cast<HV::LListBoxItem*>(&c) != nullptr; }},
        {"Framework.ScrollBar", [](HV::LControl& c) { return dynamic_cast<HV::LScrollbar*>(&c) != nullptr; }},
        {"Framework.ScrollChannel", [](HV::LControl& c) { return dynamic_cast<HV::LPanel*>(&c) != nullptr; }},
        {"Framework.Panel", [](HV::LControl& c) { return dynamic_cast<HV::LPanel*>(&c) != nullptr; }},
    };
    // The caller gets a reference to the one static map, so the find and end iterators compared in
    // the class loop below come from the same container.
    return checks;
}

// The application's controls below the main control, the same in both skins.
constexpr const char16_t* kControlPaths[] = {
    u"viewDevice",
    u"viewDevice/panelDriverStandardProperties",
    u"viewDevice/panelDriverStandardProperties/comboBoxClockSource",
    u"viewDevice/panelDriverStandardProperties/comboBoxClockSource/listBox",
    u"viewDevice/panelDriverStandardProperties/labelBufferInfo",
    u"viewDevice/panelDriverStandardProperties/labelClockExternalAbsent",
    u"viewDevice/panelDriverStandardProperties/labelClockRateMismatch",
    u"viewDevice/panelDriverStandardProperties/labelInputLatency",
    u"viewDevice/panelDriverStandardProperties/labelInputLatencyLabel",
    u"viewDevice/panelDriverStandardProperties/labelOutputLatency",
    u"viewDevice/panelDriverStandardProperties/labelOutputLatencyLabel",
    u"viewDevice/panelDriverStandardProperties/labelRoundTripLatency",
    u"viewDevice/panelDriverStandardProperties/labelRoundTripLatencyLabel",
    u"viewDevice/panelDriverStandardProperties/panelBufferSize",
    u"viewDevice/panelDriverStandardProperties/panelBufferSize/buttonDec",
    u"viewDevice/panelDriverStandardProperties/panelBufferSize/buttonInc",
    u"viewDevice/panelDriverStandardProperties/panelBufferSize/labelBufferSize",
    u"viewDevice/panelDriverStandardProperties/panelBufferSize/labelValue",
    u"viewDevice/panelDriverStandardProperties/panelBufferSize/slider",
    u"viewDevice/panelDriverStandardProperties/panelBufferSize/slider/thumb",
    u"viewDevice/panelDriverStandardProperties/panelBufferSize/comboBoxBuffer",
    u"viewDevice/panelDriverStandardProperties/panelBufferSize/comboBoxBuffer/listBox",
    u"viewDevice/panelDriverStandardProperties/panelBufferSize/labelBufferSizePow2",
    u"viewDevice/panelDriverStandardProperties/panelSampleRate",
    u"viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate",
    u"viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate/listBox",
    u"viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate/listBox/vBar",
    u"viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate/listBox/hBar",
    u"viewDevice/panelDriverStandardProperties/panelSampleRate/labelSampleRate",
    u"viewDevice/buttonSupport",
    u"viewDevice/labelVersion",
    u"viewDevice/labelVersionNumber",
    u"viewDevice/labelProductName",
    u"viewDevice/buttonHardwareAttachedState",
    u"viewDevice/buttonStreamingStatus",
    u"viewDevice/labelProductImage",
    u"viewDevice/labelHardwareAttachedState",
    u"viewDevice/labelStreaming",
};

// A control's expected place under the main control, read by the placement loop of the build test.
struct Placement
{
    // Path from the main control, in the same form as the kControlPaths entries.
    const char16_t* path;
    RECT rect; // left, top, width, height in the parent
};

// Runs once per screen density and closes the panel after each, so each case opens the panel
// afresh.
TEST_F(DocumentsTest, BothSkinsBuildEveryControlWithItsClassAtItsPlace)
{
    // One screen density: the main control's expected size there, and a few controls whose places
    // are checked exactly.
    struct Case {
        int dpi;
        int width;
        int height;
        std::vector<Placement> placements;
    };
    // The 96 dpi case checks the hardware label's growth. The button's centre line is 157 + 20 / 2
    // = 167, and a 14 pixel label centred on it starts at 167 - 7 = 160.
    const Case cases[] = {
        {96, 324, 219,
         {{u"viewDevice", {0, 0, 324, 219}},
          {u"viewDevice/labelProductImage", {10, 90, 150, 61}},
          {u"viewDevice/panelDriverStandardProperties", {172, 75, 150, 77}},
          {u"viewDevice/labelProductName", {137, 17, 172, 14}},
          {u"viewDevice/buttonHardwareAttachedState", {250, 157, 20, 20}},
          {u"viewDevice/buttonStreamingStatus", {250, 182, 20, 20}},
          // Grown from 64 x 12 to its text's height on this renderer (14),
          // around the button's centre line.
          {u"viewDevice/labelHardwareAttachedState", {172, 160, 64, 14}},
          {u"viewDevice/panelDriverStandardProperties/comboBoxClockSource", {16, 16, 64, 64}},
          {u"viewDevice/panelDriverStandardProperties/panelBufferSize/buttonDec", {16, 16, 64, 64}}}},
        {192, 648, 437,
         {{u"viewDevice", {0, 0, 648, 437}},
          {u"viewDevice/panelDriverStandardProperties", {344, 150, 300, 154}},
          {u"viewDevice/labelProductImage", {20, 180, 300, 122}},
          {u"viewDevice/labelProductName", {274, 34, 344, 28}},
          {u"viewDevice/buttonHardwareAttachedState", {500, 314, 40, 40}},
          {u"viewDevice/buttonStreamingStatus", {500, 364, 40, 40}},
          {u"viewDevice/panelDriverStandardProperties/labelBufferInfo", {16, 16, 64, 64}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi");
        // A negative result means the shipped documents failed to open. The ASSERT ends the whole
        // test, so the 192 dpi case is not tried.
        ASSERT_GE(OpenShipped(c.dpi), 0);
        // Both skins must be present whichever density is chosen, because the factory loads the
        // whole skins document.
        EXPECT_EQ(app->GetControlFactory()->GetSkins().GetCount(), 2u);
        const HV::RCPtr<HV::LControl> main = root->GetRootControl();
        ASSERT_TRUE(main);
        EXPECT_EQ(main->GetPlacementRectangle().width, c.width);
        EXPECT_EQ(main->GetPlacementRectangle().height, c.height);
        // Every listed path must resolve in either skin. A failure names the missing path but lets
        // the remaining paths be checked.
        for (const char16_t* path : kControlPaths)
            EXPECT_TRUE(FindByPath(main, path)) << Narrow(HV::String(path));
        // Every control in the tree needs a row in ClassChecks. An unknown class name stops the
        // test, because there is nothing to check it against.
        for (const HV::RCPtr<HV::LControl>& control : AllControls(main)) {
            const std::string className = Narrow(control->GetControlDescriptor()->GetClassName());
            const auto check = ClassChecks().find(className);
            ASSERT_NE(check, ClassChecks().end()) << className << " " << Narrow(control->GetName());
            EXPECT_TRUE(check->second(*control)) << className << " " << Narrow(control->GetName());
        }
        // Only the listed controls are pinned to exact places. Other controls are checked only for
        // existence and class.
        for (const Placement& p : c.placements) {
            const HV::RCPtr<HV::LControl> control = FindByPath(main, p.path);
            ASSERT_TRUE(control) << Narrow(HV::String(p.path));
            const HV::RectT<double>& r = control->GetPlacementRectangle();
            // All four values are compared as one vector, so a mismatch prints the whole rectangle
            // at once. The RECT's right and bottom fields carry width and height here.
            EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}),
                      (std::vector<double>{double(p.rect.left), double(p.rect.top), double(p.rect.right),
                                           double(p.rect.bottom)}))
                << Narrow(HV::String(p.path));
        }
        // Closes this density's panel before the loop opens the next one.
        Close();
    }
}

// For each density, checks that the fitting labels have a text and a non-zero size, and how the
// version labels and the rate caption sit against their neighbours.
TEST_F(DocumentsTest, LabelsThatFitTheirTextsAreLaidOutAroundThem)
{
    for (int dpi : {96, 192}) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi");
        ASSERT_GE(OpenShipped(dpi), 0);
        const HV::RCPtr<HV::LControl> main = root->GetRootControl();
        // The labels whose boxes are sized from their texts. Each must end up with a non-empty
        // text and a positive width and height.
        const char16_t* const fitting[] = {u"viewDevice/panelDriverStandardProperties/panelBufferSize/labelBufferSize",
                                           u"viewDevice/panelDriverStandardProperties/panelSampleRate/labelSampleRate",
                                           u"viewDevice/labelHardwareAttachedState", u"viewDevice/labelStreaming",
                                           u"viewDevice/labelVersion", u"viewDevice/labelVersionNumber"};
        for (const char16_t* path : fitting) {
            const HV::RCPtr<HV::LControl> label = FindByPath(main, path);
            ASSERT_TRUE(label) << Narrow(HV::String(path));
            EXPECT_FALSE(label->GetText().IsEmpty()) << Narrow(HV::String(path));
            EXPECT_GT(label->GetPlacementRectangle().width, 0) << Narrow(HV::String(path));
            EXPECT_GT(label->GetPlacementRectangle().height, 0) << Narrow(HV::String(path));
        }
        // The version number follows "Version" two pixels to its right, on
        // the same bottom line 5 (10) pixels above the window's bottom.
        const HV::RectT<double>& version = FindByPath(main, u"viewDevice/labelVersion")->GetPlacementRectangle();
        const HV::RectT<double>& number = FindByPath(main, u"viewDevice/labelVersionNumber")->GetPlacementRectangle();
        // For example, with "Version" at x 100 and 40 wide, the number must start at exactly 142.
        EXPECT_EQ(number.x, version.x + version.width + 2);
        EXPECT_EQ(number.y + number.height, version.y + version.height);
        // The expected bottoms are 219 - 5 and 437 - 10. These match the main control heights
        // checked in the build test.
        EXPECT_EQ(version.y + version.height, dpi == 96 ? 214 : 427);
        // The rate combo box lies below its caption.
        const HV::RCPtr<HV::LControl> rate = FindByPath(main, u"viewDevice/panelDriverStandardProperties/panelSampleRate");
        // FindByPath also takes paths relative to the control it is given, here the sample rate
        // panel.
        const HV::RectT<double>& caption = FindByPath(rate, u"labelSampleRate")->GetPlacementRectangle();
        // The combo box's top must equal the caption's bottom exactly, with no gap between them.
        EXPECT_EQ(FindByPath(rate, u"comboBoxSampleRate")->GetPlacementRectangle().y, caption.y + caption.height);
        Close();
    }
}

// An image part of the skins document: its file and the piece it takes.
struct ImagePart
{
    // The part's name, used only to label failures.
    std::string name;
    std::string file;
    // The piece's size in pixels. Together with x and y it must fit inside the image.
    int width;
    int height;
    // The piece's top-left corner in the image file, from ImageLocX and ImageLocY.
    int x;
    int y;
    // True when the part's ResizeType is "Center".
    bool center;
};

// Scans the raw document text rather than parsing it. A part is found only if its attributes
// appear in exactly this order, each separated by one space, so parts without an ImageFile are
// never returned.
std::vector<ImagePart> ImageParts(const std::string& skins)
{
    // Capture groups: 1 name, 2 width, 3 height, 4 resize type, 5 file, 6 x, 7 y.
    static const std::regex part(
        R"re(<Part Name="([^"]+)" Width="(\d+)" Height="(\d+)" ResizeType="(\w+)" ImageFile="([^"]+)" ImageLocX="(\d+)" ImageLocY="(\d+)")re");
    std::vector<ImagePart> parts;
    for (auto it = std::sregex_iterator(skins.begin(), skins.end(), part); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        // The numeric groups match only digits, so stoi always sees a number.
        parts.push_back({m[1], m[5], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[6]), std::stoi(m[7]),
                         m[4] == "Center"});
    }
    return parts;
}

TEST_F(DocumentsTest, EveryImageThePartsNameIsFoundAndHoldsItsPieces)
{
    // Points resource lookups at the test executable's own module, so the images the document
    // names can be found there. It is cleared again at the end of the test.
    HV::SetResourceModule(GetModuleHandleW(nullptr));
    // The count below holds only for parts the regex matches in the shipped document.
    const std::vector<ImagePart> parts = ImageParts(ShippedDocument(u"APP_SKINS"));
    // Every part but the colour-only ones names an image.
    EXPECT_EQ(parts.size(), 47u);
    // Counts how many centred parts name each image file.
    std::map<std::string, int> centred;
    for (const ImagePart& part : parts)
        if (part.center)
            ++centred[part.file];
    for (const ImagePart& part : parts) {
        SCOPED_TRACE(part.name);
        std::string file = part.file;
        // The file name is lowercased before the cached lookup.
        for (char& ch : file)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const HV::ConstRCPtr<HV::LBitmap> image = HV::LBitmap::GetCachedBitmap(HV::String(("::" + file).c_str()));
        ASSERT_TRUE(image) << part.file;
        // A piece at x 10 that is 20 wide needs an image at least 30 pixels wide.
        EXPECT_GE(image->GetWidth(), part.x + part.width);
        EXPECT_GE(image->GetHeight(), part.y + part.height);
        // A picture one centred part shows whole is that part's size.
        if (part.center && centred[part.file] == 1) {
            EXPECT_EQ(image->GetWidth(), part.width);
            EXPECT_EQ(image->GetHeight(), part.height);
        }
    }
    HV::SetResourceModule(nullptr);
}

// Checks captions as the controls show them, then five entries of the application string table.
TEST_F(DocumentsTest, TheStringTablesHoldTheApplicationsTextsAndCaptions)
{
    ASSERT_GE(OpenShipped(96), 0);
    const HV::RCPtr<HV::LControl> main = root->GetRootControl();
    struct Case {
        const char16_t* path;
        const char* text;
    };
    // The empty path resolves to the main control itself.
    const Case captions[] = {
        {u"", "Corvane Velmora"},
        {u"viewDevice/labelVersion", "Version"},
        {u"viewDevice/labelVersionNumber", "N/A"},
        {u"viewDevice/labelHardwareAttachedState", "HARDWARE"},
        {u"viewDevice/labelStreaming", "STREAMING"},
        {u"viewDevice/panelDriverStandardProperties/panelSampleRate/labelSampleRate", "SAMPLE RATE"},
        {u"viewDevice/panelDriverStandardProperties/panelBufferSize/labelBufferSize", "BUFFER SIZE"},
        {u"viewDevice/panelDriverStandardProperties/panelBufferSize/labelBufferSizePow2", "BUFFER SIZE"},
        {u"viewDevice/buttonSupport", ""},
    };
    for (const Case& c : captions)
        EXPECT_EQ(Narrow(FindByPath(main, c.path)->GetText()), c.text) << Narrow(HV::String(c.path));

    const HV::ConstRCPtr<HV::LStringTable> strings = app->GetControlFactory()->GetApplicationStringTable();
    ASSERT_TRUE(strings);
    HV::Array<HV::StringTableEntry> entries;
    // A zero result means the entries were read.
    ASSERT_EQ(strings->GetEntries(entries), 0);
    // The table holds 17 entries, but only the five listed below are checked by text.
    EXPECT_EQ(entries.GetCount(), 17u);
    const std::pair<const char16_t*, const char*> texts[] = {
        {u"URL_SUPPORT", "https://www.example.com/velmora/support"},
        {u"HARDWARE_CONFIG_ERROR_TITLE", "Error"},
        {u"CLOCK_SOURCE_SPDIF", "S/PDIF Coax"},
        {u"LABEL", "CLOCK_SOURCE_WORDCLOCK"},
        {u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2",
         "is not supported by this control panel, but the driver reports that it is available.  Please download and "
         "install the latest driver package for your device."},
    };
    for (const auto& [id, text] : texts) {
        HV::String found;
        // GetString reports whether the id exists and fills found with its text, which is then
        // compared even when the id is missing.
        EXPECT_TRUE(strings->GetString(id, found)) << Narrow(HV::String(id));
        EXPECT_EQ(Narrow(found), text);
    }
}

// Initialize's result over these documents.
HRESULT Load()
{
    // A new factory on each call, so no state from an earlier load carries into the next.
    HV::RCPtr<HV::LControlFactory> factory(new HV::LControlFactory(u"Velmora"));
    // A negative result is a failed load.
    return factory->Initialize(u"::", 0x0409);
}

TEST_F(DocumentsTest, ADamagedOrMissingSkinsDocumentFailsTheLoad)
{
    // The intact document must exist and load first, so the failures below can only come from the
    // damage.
    const std::string skins = ShippedDocument(u"APP_SKINS");
    ASSERT_FALSE(skins.empty());
    UseDocuments(skins);
    EXPECT_GE(Load(), 0);
    struct Case {
        const char* what;
        std::string skins;
    };
    // The stray end tag case replaces every "</Parts>" in the document, not just the first one.
    const Case cases[] = {
        {"cut short", skins.substr(0, skins.size() / 2)},
        {"a stray end tag", std::regex_replace(skins, std::regex("</Parts>"), "</Part>")},
        {"missing", ""},
    };
    for (const Case& c : cases) {
        // The document set here is the one the following Load is expected to read.
        UseDocuments(c.skins);
        EXPECT_LT(Load(), 0) << c.what;
    }
}

// Renames the sample rate panel's class in its control row to a class that ClassChecks lacks.
TEST_F(DocumentsTest, AControlRowOfAnUnknownClassFailsTheMainWindow)
{
    UseDocuments(std::regex_replace(ShippedDocument(u"APP_SKINS"),
                                    std::regex(R"(Class="ControlPanel.Panel.SampleRate")"),
                                    R"(Class="ControlPanel.Panel.SampleRates")"));
    HRESULT result = 0;
    // The failure may come back as a negative result or as a thrown standard exception. Both are
    // counted as a failure.
    try {
        result = OpenShipped(96);
    } catch (const std::exception&) {
        result = E_FAIL;
    }
    EXPECT_LT(result, 0);
}

TEST_F(DocumentsTest, AMissingImageLeavesItsPartsUndrawnAndTheWindowWorking)
{
    // The product picture's image is not among the program's resources.
    UseDocuments(std::regex_replace(ShippedDocument(u"APP_SKINS"), std::regex(R"(ImageFile="productImageSmall.png")"),
                                    R"(ImageFile="productImageSmall-gone.png")"));
    // The panel must still open when one of its images is missing.
    ASSERT_GE(OpenShipped(96), 0);
    // The idle pass and the forced paint make the parts with the missing image get drawn.
    IdlePass();
    window->PaintNow();
    const HV::RCPtr<HV::LControl> picture = FindByPath(root->GetRootControl(), u"viewDevice/labelProductImage");
    ASSERT_TRUE(picture);
    // Keeps the 150 pixel width pinned for 96 dpi in the build test, so the missing image does not
    // change the layout.
    EXPECT_EQ(picture->GetPlacementRectangle().width, 150);
    EXPECT_TRUE(FindByPath(root->GetRootControl(), u"viewDevice/labelProductName"));
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// For each density, checks the main window's style bits and that its outer size equals the main
// control's size.
TEST_F(DocumentsTest, TheMainWindowIsFixedAtTheMainControlsSizeInEachSkin)
{
    // The style bits that tell a window's kind: popup, caption, border,
    // system menu, sizing border, minimise and maximise boxes.
    constexpr DWORD kKindBits = 0x80FF0000;
    struct Case {
        int dpi;
        LONG width, height;
    };
    // The sizes are those of the main control in each skin, as checked in the build test.
    for (const Case& c : {Case{96, 324, 219}, Case{192, 648, 437}}) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi");
        // With the caption height metric at zero, the expected outer size is the main control's
        // own size.
        velmora::platform::SetSystemMetric(SM_CYCAPTION, 0);
        LApplication& application = MakeShipped(c.dpi);
        // The fixture records the load result of the documents in loaded, and it must be
        // non-negative.
        ASSERT_GE(loaded, 0);
        // Start-up must run before the main window is created.
        ASSERT_GE(application.RunApplicationStartup(), 0);
        ASSERT_EQ(application.CreateMainWindow(1), 0);
        const HWND window = application.GetMainWindowHandle();
        ASSERT_NE(window, nullptr);
        // No sizing border and no maximise box.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & kKindBits, 0x00CA0000u);
        RECT outer{};
        ASSERT_TRUE(GetWindowRect(window, &outer));
        EXPECT_EQ(outer.right - outer.left, c.width);
        EXPECT_EQ(outer.bottom - outer.top, c.height);
        // Closes the window synchronously. The application is then dropped, so the next density
        // starts from a new one.
        SendMessageW(window, WM_CLOSE, 0, 0);
        app.reset();
    }
}

} // namespace
} // namespace velmora::test

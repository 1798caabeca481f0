// The control panel's skin and string tables as the scenario tests use
// them: the shipped tree, rules, colorizers, parts, looks and look lists
// and both skins, with one change: where the panel draws a picture, a solid
// colorizer part of the picture's size stands in for it, so that every
// visible part has a known colour. The inner parts of the framework
// controls are represented by the combo boxes' drop-down lists. Labels
// sized "Self 0 0" fit their text ("Expand"); the application's texts are
// English only. Every class name of the tree is a logging test class.
#pragma once

#include "ControlBase/ControlCreator.h"
#include "ControlBase/ControlFactory.h"
#include "ControlTestSupport.h"
#include "PanelDocuments.h"
#include "ControlBase/RootWindow.h"

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test::scenario {

// Colours of the parts.
constexpr DWORD kBackdrop = 0xFF1E2A38;   // the device view's background picture
// Paints the "Logo" colorizer, which colours the product-name labels' image parts in both skins;
// the test expects it at (200, 20).
constexpr DWORD kLogo = 0xFFF2B134;       // the product logo
// Paints the "Picture" colorizer behind the product-picture parts, 150 x 61 in the default skin,
// which is the exact size of labelProductImage.
constexpr DWORD kPicture = 0xFF6C7A89;    // the product picture
// Paints the "IconOff" colorizer, which is used by the not-attached and not-streaming icon parts
// of both skins; these fill look-list indices 0 to 6 of the two state lists.
constexpr DWORD kIconOff = 0xFF9A9A9A;    // "not attached" and "not streaming" icons
// Paints the "IconOn" colorizer for the attached and streaming icon parts, which fill indices 7 to
// 13 of the same state lists.
constexpr DWORD kIconOn = 0xFF3CB371;     // "attached" and "streaming" icons
// Paints the "ComboEdge" colorizer on every combo box's .l and .r pieces: 4 and 13 pixels wide in
// the default skin, 8 and 26 in the large one.
constexpr DWORD kComboEdge = 0xFF3A6EA5;  // a combo box's left and right pieces
// Paints the "ComboFill" colorizer on the .c middle piece, which lies between the edge pieces
// through ComboLook's offsets.
constexpr DWORD kComboFill = 0xFFE8EEF4;  // a combo box's middle piece
// Paints the "Track" colorizer on the track body and on its two 1-pixel end pieces, so the test's
// probes at x 172 and x 200 expect the same colour.
constexpr DWORD kTrack = 0xFF8890A0;      // the slider's track
// Paints the "MenuFrame" colorizer on the eight frame pieces of the PopupMenu.Ostrel look: its
// corners and its edges.
constexpr DWORD kMenuFrame = 0xFF505860;  // a drop-down list's frame
// Paints the "MenuFill" colorizer on the PopupMenu.Ostrel.c client part; the not-hovered list-item
// look reuses that part, so unhovered items match the list's inside.
constexpr DWORD kMenuFill = 0xFFF0F0F0;   // a drop-down list's inside
// Becomes the colorizer of the DefaultTextForeground part, which TextProperties names as the text
// foreground by default.
constexpr DWORD kTextColor = 0xFF767779;  // "DefaultTextColor"
// Paints the "CorvaneRed" colorizer, which is used only by the Slider.Ostrel.Thumb part.
constexpr DWORD kCorvaneRed = 0xFFCC1F3E; // the slider thumb

// One control of a skin as the panel's tables give it: placement rules as
// "<reference> <relative> <absolute>", and further attributes as written.
struct ControlRow
{
    // Written as the Name attribute, and compared with other rows' parent fields so that
    // SubControls can nest those rows inside this one.
    const char* name;
    // SubControls emits a row only when this equals its parent argument exactly; the outermost
    // call passes "", so rows with "" become the skin's top-level controls.
    const char* parent; // "" for a top-level control
    // Written as the Class attribute; the value "Framework.ComboBox" also makes SubControls append
    // a drop-down list to the control.
    const char* className;
    // Written as the Skin element's Name attribute, and looked up among the looks and parts that
    // ScenarioSkins emits.
    const char* skin;
    // Written as the Skin element's LookList attribute; it must match a LookList name that
    // ScenarioSkins emits.
    const char* lookList;
    // Written as LayoutOrder; rows are emitted in table order, and the reader orders them by this
    // value.
    int layoutOrder;
    // Written as TabStop exactly as given, negative values included.
    int tabStop;
    // Each of the four rules must hold two single spaces, because RuleAttributes splits it into
    // reference, relative and absolute at the first two spaces.
    const char* positionX;
    const char* positionY;
    // The exact text "Self 0 0" here marks a label that fits its text, and SubControls then adds
    // kFit.
    const char* sizeX;
    const char* sizeY;
    // Raw attribute text pasted after a space into the opening tag; "" adds nothing but that
    // space.
    const char* extra;
};

// Appended to any row whose sizeX is exactly "Self 0 0", so the text expands the control instead
// of being clipped.
constexpr const char* kFit = R"(TextOverflowXType="Expand" TextOverflowYType="Expand")";

// The placeholders both skins hold alike: the clock-source box, the
// buffer and latency labels, and the buffer-size step buttons, each a
// transparent 64 x 64 at (16, 16) of its panel.
inline constexpr ControlRow kPlaceholders[] = {
    {"comboBoxClockSource", "panelDriverStandardProperties", "Framework.ComboBox", "ComboBox.Transparent",
     "Transparent.ComboBox", 0, 1, "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"labelBufferInfo", "panelDriverStandardProperties", "Framework.Label", "Transparent.Label", "Transparent.Label",
     1, -1, "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"labelClockExternalAbsent", "panelDriverStandardProperties", "Framework.Label", "Transparent.Label",
     "Transparent.Label", 2, -2, "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"labelClockRateMismatch", "panelDriverStandardProperties", "Framework.Label", "Transparent.Label",
     "Transparent.Label", 3, -3, "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"labelInputLatency", "panelDriverStandardProperties", "Framework.Label", "Transparent.Label", "Transparent.Label",
     4, -4, "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"labelInputLatencyLabel", "panelDriverStandardProperties", "Framework.Label", "Transparent.Label",
     "Transparent.Label", 5, -5, "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"labelOutputLatency", "panelDriverStandardProperties", "Framework.Label", "Transparent.Label",
     "Transparent.Label", 6, -6, "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"labelOutputLatencyLabel", "panelDriverStandardProperties", "Framework.Label", "Transparent.Label",
     "Transparent.Label", 7, -7, "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"labelRoundTripLatency", "panelDriverStandardProperties", "Framework.Label", "Transparent.Label",
     "Transparent.Label", 8, -8, "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"labelRoundTripLatencyLabel", "panelDriverStandardProperties", "Framework.Label", "Transparent.Label",
     "Transparent.Label", 9, -9, "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"buttonDec", "panelBufferSize", "Framework.Button", "Transparent.Button", "Transparent.Button", 1, 0,
     "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
    {"buttonInc", "panelBufferSize", "Framework.Button", "Transparent.Button", "Transparent.Button", 2, 1,
     "Client 0 16", "Client 0 16", "Self 0 64", "Self 0 64", ""},
};

// Skin "Default_Kestrine", less the placeholders.
inline constexpr ControlRow kDefaultSkin[] = {
    {"mainControl", "", "ControlPanel.MainControl", "ControlPanel.MainControl", "Transparent", 0, 1, "Screen 0 0",
     "Screen 0 0", "Self 0 324", "Self 0 219",
     R"(XMinSizeAbs="324" XMaxSizeAbs="324" YMinSizeAbs="219" YMaxSizeAbs="219")"},
    {"viewDevice", "mainControl", "ControlPanel.View.Device", "Tandrel.DeviceView", "Tandrel.DeviceView", 0, 0,
     "Client 0 0", "Client 0 0", "Client 1 0", "Client 1 0", ""},
    {"panelDriverStandardProperties", "viewDevice", "ControlPanel.Panel.DriverStandardProperties",
     "Tandrel.DriverStandardProperties", "Transparent", 2, 0, "Client 0 172", "Client 0 75", "Self 0 150",
     "Self 0 77", ""},
    {"panelBufferSize", "panelDriverStandardProperties", "ControlPanel.Panel.BufferSize", "Tandrel.Panel.BufferSize",
     "Transparent", 12, 2, "Client 0 0", "panelSampleRate 1 15", "Self 0 140", "Client 1 0", ""},
    {"labelBufferSize", "panelBufferSize", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 0, -1,
     "Client 0 0", "Client 0 0", "Self 0 0", "Self 0 0", R"(FontName="Arial" FontSize="9" FontStyle="1")"},
    {"labelValue", "panelBufferSize", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 5, -2,
     "slider 1 4", "slider 0.5 0", "Self 0 0", "Self 0 0", R"(YPlacementAnchor="0.5")"},
    {"slider", "panelBufferSize", "Framework.Slider", "Slider.Ostrel.Track", "Slider.Ostrel.Track", 3, 2, "Client 0 0",
     "labelBufferSize 1 0", "Self 0 77", "Self 0 12", ""},
    {"comboBoxBuffer", "panelBufferSize", "Framework.ComboBox", "ComboBox.Ostrel", "ComboBox.Ostrel", 4, 3,
     "Client 0 0", "Client 0 15", "Self 0 74", "Self 0 20", R"(IsVisible="False" FontName="Arial" FontStyle="1")"},
    {"labelBufferSizePow2", "panelBufferSize", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 6,
     -3, "labelBufferSize 0 0", "labelBufferSize 0 0", "labelBufferSize 1 0", "labelBufferSize 1 0",
     R"(FontName="Arial" FontStyle="1")"},
    {"panelSampleRate", "panelDriverStandardProperties", "ControlPanel.Panel.SampleRate", "Tandrel.Panel.SampleRate",
     "Transparent", 10, 0, "Client 0 0", "Client 0 0", "Self 0 100", "Self 0 35", ""},
    {"comboBoxSampleRate", "panelSampleRate", "Framework.ComboBox", "ComboBox.Ostrel", "ComboBox.Ostrel", 1, 0,
     "Client 0 0", "labelSampleRate 1 0", "Client 1 0", "Self 0 20", R"(FontName="Arial" FontSize="9" FontStyle="1")"},
    {"labelSampleRate", "panelSampleRate", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 0, -1,
     "Client 0 0", "Client 0 0", "Self 0 0", "Self 0 0", R"(FontName="Arial" FontSize="9" FontStyle="1")"},
    {"buttonSupport", "viewDevice", "Framework.Button", "Button.Hyperlink", "Button.Hyperlink", 4, 1, "Client 0 12",
     "Client 0 9", "Self 0 112", "Self 0 32", R"(IsVisible="False" FontName="Arial" FontStyle="5")"},
    {"labelVersion", "viewDevice", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 6, -3,
     "Client 0 10", "Client 1 -5", "Self 0 0", "Self 0 0", R"(YPlacementAnchor="1" ClipToParent="False")"},
    {"labelVersionNumber", "viewDevice", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 7, -6,
     "labelVersion 1 2", "labelVersion 1 0", "Self 0 0", "Self 0 0", R"(YPlacementAnchor="1")"},
    {"labelProductName", "viewDevice", "Framework.Label", "Images.ProductImage.Small", "Images.ProductImage.Small", 8,
     -1, "Client 1 -15", "Client 0 17", "Self 0 172", "Self 0 14", R"(XPlacementAnchor="1")"},
    {"buttonHardwareAttachedState", "viewDevice", "Framework.Button", "HardwareAttachedState", "HardwareAttachedState",
     9, 2, "Client 0 260", "panelDriverStandardProperties 1 15", "Self 0 20", "Self 0 20",
     R"(XPlacementAnchor="0.5" YPlacementAnchor="0.5")"},
    {"buttonStreamingStatus", "viewDevice", "Framework.Button", "StreamingState", "StreamingState", 10, 3,
     "Client 0 260", "buttonHardwareAttachedState 1 15", "Self 0 20", "Self 0 20",
     R"(XPlacementAnchor="0.5" YPlacementAnchor="0.5")"},
    {"labelProductImage", "viewDevice", "Framework.Label", "Tandrel.ProductPicture.Small",
     "Tandrel.ProductPicture.Small", 11, -2, "Client 0 10", "Client 0 90", "Self 0 150", "Self 0 61", ""},
    {"labelHardwareAttachedState", "viewDevice", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground",
     12, -4, "panelDriverStandardProperties 0 0", "buttonHardwareAttachedState 0.5 0", "Self 0 64", "Self 0 12",
     R"(FontName="Arial" FontSize="9" FontStyle="1" YPlacementAnchor="0.5")"},
    {"labelStreaming", "viewDevice", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 13, -5,
     "labelHardwareAttachedState 0 0", "buttonStreamingStatus 0.5 0", "Self 0 64", "Self 0 12",
     R"(FontName="Arial" FontSize="9" FontStyle="1" YPlacementAnchor="0.5")"},
    {"contextMenu", "", "Framework.PopupMenu", "ContextMenu.Ostrel", "ContextMenu.Ostrel", 999, 0, "Client 0 50",
     "Client 0 16", "Self 0 80", "Self 0 80", R"(IsVisible="False")"},
};

// Skin "HighDPI_Kestrine", less the placeholders.
inline constexpr ControlRow kLargeSkin[] = {
    {"contextMenu", "", "Framework.PopupMenu", "ContextMenu.Ostrel", "ContextMenu.Ostrel", 0, -1, "Client 0 16",
     "Client 0 16", "Self 0 160", "Self 0 160", ""},
    {"mainControl", "", "ControlPanel.MainControl", "HighDPI", "Transparent", 1, -2, "Screen 0 0", "Screen 0 0",
     "Self 0 648", "Self 0 437", R"(XMinSizeAbs="648" XMaxSizeAbs="648" YMinSizeAbs="437" YMaxSizeAbs="437")"},
    {"viewDevice", "mainControl", "ControlPanel.View.Device", "Images.Background.Large", "Images.Background.Large", 0,
     0, "Client 0 0", "Client 0 0", "Client 1 0", "Client 1 0", ""},
    {"panelDriverStandardProperties", "viewDevice", "ControlPanel.Panel.DriverStandardProperties",
     "Tandrel.DriverStandardProperties.Large", "Transparent", 2, 0, "Client 0 344", "Client 0 150", "Self 0 300",
     "Self 0 154", ""},
    {"panelBufferSize", "panelDriverStandardProperties", "ControlPanel.Panel.BufferSize",
     "Tandrel.Panel.BufferSize.Large", "Transparent", 12, 2, "Client 0 0", "panelSampleRate 1 30", "Self 0 280",
     "Self 0 70", ""},
    {"labelBufferSize", "panelBufferSize", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 0, -1,
     "Client 0 0", "Client 0 0", "Self 0 0", "Self 0 0", R"(FontName="Arial" FontSize="18" FontStyle="1")"},
    {"labelValue", "panelBufferSize", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 5, -2,
     "slider 1 4", "slider 0.5 0", "Self 0 0", "Self 0 0",
     R"(FontName="Segoe UI" FontSize="18" FontStyle="0" YPlacementAnchor="0.5")"},
    {"slider", "panelBufferSize", "Framework.Slider", "Slider.Ostrel.Track.Large", "Slider.Ostrel.Track.Large", 3, 2,
     "Client 0 0", "labelBufferSize 1 0", "Self 0 154", "Self 0 24", ""},
    {"comboBoxBuffer", "panelBufferSize", "Framework.ComboBox", "ComboBox.Large", "ComboBox.Large", 4, 3,
     "Client 0 0", "Client 0 15", "Self 0 74", "Self 0 20", R"(IsVisible="False" FontName="Arial" FontStyle="1")"},
    {"labelBufferSizePow2", "panelBufferSize", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 6,
     -3, "labelBufferSize 0 0", "labelBufferSize 0 0", "labelBufferSize 1 0", "labelBufferSize 1 0",
     R"(FontName="Arial" FontStyle="1")"},
    {"panelSampleRate", "panelDriverStandardProperties", "ControlPanel.Panel.SampleRate",
     "Tandrel.Panel.SampleRate.Large", "Transparent", 10, 0, "Client 0 0", "Client 0 0", "Self 0 200", "Self 0 70",
     ""},
    {"comboBoxSampleRate", "panelSampleRate", "Framework.ComboBox", "ComboBox.Large", "ComboBox.Large", 1, 0,
     "Client 0 0", "labelSampleRate 1 0", "Client 1 0", "Self 0 40", R"(FontName="Arial" FontSize="18" FontStyle="1")"},
    {"labelSampleRate", "panelSampleRate", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 0, -1,
     "Client 0 0", "Client 0 0", "Self 0 20", "Self 0 20", R"(FontName="Arial" FontSize="18" FontStyle="1")"},
    {"buttonSupport", "viewDevice", "Framework.Button", "Button.Hyperlink", "Button.Hyperlink", 4, 1, "Client 0 24",
     "Client 0 18", "Self 0 224", "Self 0 62", R"(IsVisible="False" FontName="Arial" FontStyle="5")"},
    {"labelVersion", "viewDevice", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 6, -3,
     "Client 0 20", "Client 1 -10", "Self 0 0", "Self 0 0",
     R"(FontName="Segoe UI" FontSize="15.75" FontStyle="0" YPlacementAnchor="1" ClipToParent="False")"},
    {"labelVersionNumber", "viewDevice", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 7, -6,
     "labelVersion 1 2", "labelVersion 1 0", "Self 0 0", "Self 0 0",
     R"(FontName="Segoe UI" FontSize="15.75" FontStyle="0" YPlacementAnchor="1")"},
    {"labelProductName", "viewDevice", "Framework.Label", "Images.ProductImage.Large", "Images.ProductImage.Large", 8,
     -1, "Client 1 -30", "Client 0 34", "Self 0 344", "Self 0 28", R"(XPlacementAnchor="1")"},
    {"buttonHardwareAttachedState", "viewDevice", "Framework.Button", "HardwareAttachedState.Large",
     "HardwareAttachedState.Large", 9, 2, "Client 0 520", "panelDriverStandardProperties 1 30", "Self 0 40",
     "Self 0 40", R"(XPlacementAnchor="0.5" YPlacementAnchor="0.5")"},
    {"buttonStreamingStatus", "viewDevice", "Framework.Button", "StreamingState.Large", "StreamingState.Large", 10, 3,
     "buttonHardwareAttachedState 0.5 0", "buttonHardwareAttachedState 1 30", "Self 0 40", "Self 0 40",
     R"(XPlacementAnchor="0.5" YPlacementAnchor="0.5")"},
    {"labelProductImage", "viewDevice", "Framework.Label", "Tandrel.ProductPicture.Large",
     "Tandrel.ProductPicture.Large", 11, -2, "Client 0 20", "Client 0 180", "Self 0 300", "Self 0 122", ""},
    {"labelStreaming", "viewDevice", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground", 12, -4,
     "panelDriverStandardProperties 0 0", "buttonStreamingStatus 0.5 0", "Self 0 64", "Self 0 12",
     R"(FontName="Arial" FontSize="18" FontStyle="1" YPlacementAnchor="0.5")"},
    {"labelHardwareAttachedState", "viewDevice", "Framework.Label", "DefaultTextForeground", "DefaultTextForeground",
     13, -5, "panelDriverStandardProperties 0 0", "buttonHardwareAttachedState 0.5 0", "Self 0 64", "Self 0 12",
     R"(FontName="Arial" FontSize="18" FontStyle="1" YPlacementAnchor="0.5")"},
};

// A rule "<reference> <relative> <absolute>" as the attributes of one axis
// ("X" or "Y") and kind ("Position" or "Size").
inline std::string RuleAttributes(const char* axis, const char* kind, std::string_view rule)
{
    // The reference ends at the first space. For "panelSampleRate 1 15", first is 15 and second is
    // 17, giving the parts "panelSampleRate", "1" and "15".
    const std::size_t first = rule.find(' ');
    const std::size_t second = rule.find(' ', first + 1);
    // The leading space lets each attribute follow the previous text directly; for axis "Y" and
    // kind "Position" the prefix is " YPosition".
    const std::string prefix = std::string(" ") + axis + kind;
    // Yields ToControl, Rel and Abs attributes, for example: YPositionToControl="panelSampleRate"
    // YPositionRel="1" YPositionAbs="15".
    return prefix + "ToControl=\"" + std::string(rule.substr(0, first)) + "\"" + prefix + "Rel=\"" +
           std::string(rule.substr(first + 1, second - first - 1)) + "\"" + prefix + "Abs=\"" +
           std::string(rule.substr(second + 1)) + "\"";
}

// What a combo box holds in both skins: its drop-down list, hidden, below
// it (the clock-source box's list hangs from its bottom less 10 pixels),
// 80 pixels high and not clipped to the box.
inline std::string DropDownList(bool clockSource)
{
    // Both variants fix Rel="1", so the list is placed relative to the box's bottom edge; the
    // clock-source variant adds Abs "-10" and anchor 1, while the others use Abs 0 and no anchor.
    const char* y = clockSource ? R"(YPositionToControl="Parent" YPositionRel="1" YPositionAbs="-10" YPlacementAnchor="1")"
                                : R"(YPositionToControl="Parent" YPositionRel="1" YPositionAbs="0")";
    // Each list takes the box's width (Parent 1 0) and a fixed 80 pixels of height. With
    // ClipToParent False it paints outside the box, so comboBoxSampleRate, 100 wide from its
    // 100-wide panel, yields the 100 x 80 list the open test checks.
    return std::string(R"(<SubControl Class="Framework.ListBox" Name="listBox" IsVisible="False" ClipToParent="False"
        XPositionToControl="Parent" XPositionRel="0" XPositionAbs="0" )") + y +
           R"( XSizeToControl="Parent" XSizeRel="1" XSizeAbs="0" YSizeToControl="Self" YSizeAbs="80">
        <Skin Name="PopupMenu.Ostrel" LookList="PopupMenu.Ostrel"/></SubControl>)";
}

// A skin's rows with the placeholders.
inline std::vector<ControlRow> SkinRows(std::span<const ControlRow> own)
{
    // Copies the skin's own rows first, then adds the shared placeholders, so one table serves
    // both skins.
    std::vector<ControlRow> rows(own.begin(), own.end());
    rows.insert(rows.end(), std::begin(kPlaceholders), std::end(kPlaceholders));
    return rows;
}

// The SubControl elements of `rows` whose parent is `parent`, in table
// order (the reader sorts them by layout order).
inline std::string SubControls(const std::vector<ControlRow>& rows, std::string_view parent)
{
    // Recursive: each emitted row calls SubControls again with its own name, so the nesting
    // follows the parent fields.
    std::string xml;
    for (const ControlRow& row : rows) {
        // Compared as a string_view, so the parent names are matched by content, not by pointer.
        if (parent != row.parent)
            continue;
        // Only the exact text counts. The large skin's labelSampleRate ("Self 0 20") and
        // labelBufferSizePow2 ("labelBufferSize 1 0") get no kFit.
        const bool fits = std::string_view(row.sizeX) == "Self 0 0";
        // Children go inside the Skin element, before it is closed below, so each control's
        // subcontrols sit within its skin; the four rules come out in X-position, Y-position,
        // X-size, Y-size order.
        xml += std::string("\n<SubControl Class=\"") + row.className + "\" Name=\"" + row.name +
               "\" LayoutOrder=\"" + std::to_string(row.layoutOrder) + "\" TabStop=\"" +
               std::to_string(row.tabStop) + "\"" + RuleAttributes("X", "Position", row.positionX) +
               RuleAttributes("Y", "Position", row.positionY) + RuleAttributes("X", "Size", row.sizeX) +
               RuleAttributes("Y", "Size", row.sizeY) + " " + row.extra + (fits ? std::string(" ") + kFit : "") +
               ">\n<Skin Name=\"" + row.skin + "\" LookList=\"" + row.lookList + "\">" + SubControls(rows, row.name);
        // Appended after the control's own children, so the drop-down list is the last subcontrol;
        // this covers the three Framework.ComboBox rows, with the clock-source box using the other
        // placement.
        if (std::string_view(row.className) == "Framework.ComboBox")
            xml += DropDownList(std::string_view(row.name) == "comboBoxClockSource");
        // Closes the Skin and SubControl elements that were opened for this row above.
        xml += "</Skin></SubControl>";
    }
    // Returns an empty string when no row names `parent`; that is how the recursion stops at leaf
    // controls.
    return xml;
}

// A look of one client part with no offsets.
inline std::string PlainLook(const char* name, const char* part)
{
    // With all four offsets at zero, the part covers the whole control.
    return std::string("<Look Name=\"") + name + "\"><ClientPart Name=\"" + part +
           R"(" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>)";
}

// A look list of `count` entries, each range [from, to] naming one look.
struct LookRange
{
    // First look index of the range, inclusive.
    int from;
    // Last look index of the range, inclusive; from equal to to names a single index.
    int to;
    // Name of the Look element given to every index in the range.
    const char* look;
};
// Builds a LookList whose entries are written range by range. For example, {0, 3,
// "ComboBox.Ostrel.Closed"} writes indices 0, 1, 2 and 3, all pointing at that look.
inline std::string LookList(const char* name, int count, std::initializer_list<LookRange> ranges)
{
    // NumLooks comes from count alone; the ranges decide which indices actually get a Look entry.
    std::string xml = std::string("<LookList Name=\"") + name + "\" NumLooks=\"" + std::to_string(count) + "\">";
    // Walks each index from `from` to `to` inclusive and emits one Look entry per index.
    for (const LookRange& range : ranges)
        for (int index = range.from; index <= range.to; ++index)
            xml += std::string("<Look Name=\"") + range.look + "\" Index=\"" + std::to_string(index) + "\"/>";
    // Closes the LookList element after the last range.
    return xml + "</LookList>";
}

// A text box "left 0:<left> right 1:<right> top 0:0 bottom 1:0" with the
// default text colour, aligned at (h, v).
inline std::string TextProperties(const char* hAlign, const char* vAlign, int left, int right,
                                  const char* foreground = "DefaultTextForeground")
{
    // The text box runs from the left edge plus `left` to the right edge plus `right`; for
    // example, the list items pass 4 and -4 to inset their text 4 pixels on both sides.
    return std::string("<TextProperties TextForegroundPart=\"") + foreground + "\" TextHAlign=\"" + hAlign +
           "\" TextVAlign=\"" + vAlign + "\" TextLeftRel=\"0\" TextLeftAbs=\"" + std::to_string(left) +
           "\" TextRightRel=\"1\" TextRightAbs=\"" + std::to_string(right) +
           R"(" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"/>)";
}

// A combo box look: a middle part between a left and a right piece.
inline std::string ComboLook(const char* name, const char* pieces, int left, int right, bool fullHeight,
                             int textLeft, int textRight)
{
    // The pieces prefix names three parts: p.c for the middle, p.l and p.r for the edges.
    const std::string p(pieces);
    // Only the large combo looks pass true; the attribute also pins the side pieces' bottoms to
    // the control's bottom.
    const char* bottom = fullHeight ? R"( OffsetBottom="0")" : "";
    // The middle is inset by the edge widths. For the small looks, left 4 and right 13 (written
    // negated as "-13") match the 4- and 13-pixel .l and .r parts, and the text box spans from 7
    // to -16.
    return std::string("<Look Name=\"") + name + "\"><ClientPart Name=\"" + p + ".c\" OffsetLeft=\"" +
           std::to_string(left) + "\" OffsetTop=\"0\" OffsetRight=\"" + std::to_string(-right) +
           "\" OffsetBottom=\"0\"/><NonClientParts><NonClientPart Name=\"" + p + ".l\" OffsetLeft=\"0\" OffsetTop=\"0\"" +
           bottom + "/><NonClientPart Name=\"" + p + ".r\" OffsetTop=\"0\" OffsetRight=\"0\"" + bottom +
           "/></NonClientParts>" + TextProperties("0.5", "0.5", textLeft, textRight) + "</Look>";
}

// Assembles the whole skin document as one string: colorizers, then parts, looks, look lists, and
// the two skins built from the row tables.
inline std::string ScenarioSkins()
{
    // Collects one Part element per line, in call order.
    std::string parts;
    // Defaults the alpha modifier to "1"; only the Transparent and hyperlink parts pass their own.
    const auto part = [&parts](const char* name, int width, int height, const char* resize, const char* colorizer,
                               const char* alpha = "1") {
        parts += std::string("<Part Name=\"") + name + "\" Width=\"" + std::to_string(width) + "\" Height=\"" +
                 std::to_string(height) + "\" ResizeType=\"" + resize + "\" ColorizerName=\"" + colorizer +
                 "\" ColorizerAlphaMod=\"" + alpha + "\"/>\n";
    };
    // Uses the ActiveBorder colorizer with alpha modifier 0; the placeholders' Transparent looks
    // and lists draw this part.
    part("Transparent", 64, 64, "Tile", "ActiveBorder", "0");
    // Covers the whole 324 x 219 window, so the device view's background carries kBackdrop
    // wherever nothing else is drawn, for example at the probe (5, 5).
    part("Tandrel.DeviceView", 324, 219, "Center", "Backdrop");
    part("PopupMenu.Ostrel.c", 10, 10, "Tile", "MenuFill");
    // The top corners and the side and top edges are 10 x 10, matching the popup look's 10-pixel
    // insets.
    for (const char* piece : {"tl", "tr", "l", "r", "t"})
        part((std::string("PopupMenu.Ostrel.") + piece).c_str(), 10, 10, "Tile", "MenuFrame");
    // The bottom corners and the bottom edge are 12 high, matching the popup look's -12 bottom
    // offsets.
    for (const char* piece : {"bl", "br", "b"})
        part((std::string("PopupMenu.Ostrel.") + piece).c_str(), 10, 12, "Tile", "MenuFrame");
    // Used as the text foreground part, so the text draws in kTextColor through DefaultTextColor.
    part("DefaultTextForeground", 64, 64, "Stretch", "DefaultTextColor");
    part("SolidColor.Blue", 64, 64, "Tile", "Blue");
    // The 75-pixel body plus the 1-pixel ends at 451 and 452 make 77, the default slider's width;
    // 12 high like the slider.
    part("Slider.Ostrel.Track", 75, 12, "Stretch", "Track");
    part("Slider.Ostrel.Track.l", 1, 12, "Stretch", "Track");
    part("Slider.Ostrel.Track.r", 1, 12, "Stretch", "Track");
    // The thumb part, coloured by kCorvaneRed.
    part("Slider.Ostrel.Thumb", 10, 10, "Tile", "CorvaneRed");
    // Makes one c/l/r set for each of the three states, which the small combo looks use by name.
    for (const char* state : {"Closed", "Open", "Disabled"}) {
        const std::string small = std::string("ComboBox.Ostrel.") + state;
        part((small + ".c").c_str(), 10, 20, "Tile", "ComboFill");
        part((small + ".l").c_str(), 4, 20, "Tile", "ComboEdge");
        part((small + ".r").c_str(), 13, 20, "Tile", "ComboEdge");
    }
    // Tints the hyperlink button's part white at an alpha modifier of 0.04.
    part("Button.Hyperlink", 10, 10, "Tile", "White", "0.04");
    part("DefaultLinkText", 64, 64, "Tile", "Blue");
    // The 172 x 14 part is exactly the default labelProductName's size.
    part("Images.ProductImage.Small", 172, 14, "Center", "Logo");
    // The icons below are centred in their 20 x 20 buttons, and the test probes at the buttons'
    // centres.
    part("HardwareNotAttachedIcon", 10, 18, "Center", "IconOff");
    part("HardwareAttachedIcon", 8, 14, "Center", "IconOn");
    part("IsNotStreamingIcon", 14, 12, "Center", "IconOff");
    part("IsStreamingIcon", 14, 12, "Center", "IconOn");
    // 150 x 61, equal to labelProductImage's size in the default skin.
    part("Tandrel.ProductPicture.Small", 150, 61, "Center", "Picture");
    // The large backdrop, 648 x 437, is the large main control's size; its look and list are added
    // below.
    part("Image.Background.Large", 648, 437, "Center", "Backdrop");
    // The large pieces are 8 and 26 pixels wide and 40 high, matching the offsets 8 and 26 of the
    // large combo looks.
    for (const char* state : {"Closed", "Open", "Disabled"}) {
        const std::string large = std::string("ComboBox.Ostrel.") + state + ".Large";
        part((large + ".c").c_str(), 2, 40, "Tile", "ComboFill");
        part((large + ".l").c_str(), 8, 40, "Tile", "ComboEdge");
        part((large + ".r").c_str(), 26, 40, "Tile", "ComboEdge");
    }
    // The large parts below double the small sizes, for example 344 x 28 against 172 x 14.
    part("Images.ProductImage.Large", 344, 28, "Center", "Logo");
    part("Image.HardwareNotAttachedIcon.Large", 20, 36, "Center", "IconOff");
    part("Image.HardwareAttachedIcon.Large", 16, 28, "Center", "IconOn");
    part("Image.IsNotStreamingIcon.Large", 28, 24, "Center", "IconOff");
    part("Image.IsStreamingIcon.Large", 28, 24, "Center", "IconOn");
    part("Tandrel.ProductPicture.Large", 300, 122, "Center", "Picture");

    // Collects every Look element in one string.
    std::string looks;
    // Plain looks that draw the transparent part and the device view's backdrop over the whole
    // control.
    looks += PlainLook("Transparent", "Transparent") + PlainLook("Tandrel.DeviceView", "Tandrel.DeviceView");
    // The popup look insets its client fill by 10 on the left, top and right and by 12 at the
    // bottom; the corners are pinned to the four corners and the edges stretch between them.
    looks += R"(<Look Name="PopupMenu.Ostrel">
      <ClientPart Name="PopupMenu.Ostrel.c" OffsetLeft="10" OffsetTop="10" OffsetRight="-10" OffsetBottom="-12"/>
      <NonClientParts>
        <NonClientPart Name="PopupMenu.Ostrel.tl" OffsetLeft="0" OffsetTop="0"/>
        <NonClientPart Name="PopupMenu.Ostrel.tr" OffsetTop="0" OffsetRight="0"/>
        <NonClientPart Name="PopupMenu.Ostrel.bl" OffsetLeft="0" OffsetBottom="0"/>
        <NonClientPart Name="PopupMenu.Ostrel.br" OffsetRight="0" OffsetBottom="0"/>
        <NonClientPart Name="PopupMenu.Ostrel.l" OffsetLeft="0" OffsetTop="10" OffsetBottom="-12"/>
        <NonClientPart Name="PopupMenu.Ostrel.r" OffsetTop="10" OffsetRight="0" OffsetBottom="-12"/>
        <NonClientPart Name="PopupMenu.Ostrel.t" OffsetLeft="10" OffsetTop="0" OffsetRight="-10"/>
        <NonClientPart Name="PopupMenu.Ostrel.b" OffsetLeft="10" OffsetRight="-10" OffsetBottom="0"/>
      </NonClientParts>
    </Look>)";
    // The hovered look draws SolidColor.Blue and the other draws the popup's fill; both show
    // left-aligned text inset 4 pixels.
    for (const char* name : {"ListItem.Ostrel.NotHovered", "ListItem.Ostrel.Hovered"})
        looks += std::string("<Look Name=\"") + name + "\"><ClientPart Name=\"" +
                 (std::string_view(name) == "ListItem.Ostrel.Hovered" ? "SolidColor.Blue" : "PopupMenu.Ostrel.c") +
                 R"(" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>)" +
                 TextProperties("0", "0.5", 4, -4) + "</Look>";
    // Labels with this look paint only the invisible Transparent part under centred text, so
    // mostly their text shows.
    looks += R"(<Look Name="DefaultTextForeground"><ClientPart Name="Transparent" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>)" +
             TextProperties("0.5", "0.5", 0, 0) + "</Look>";
    // The client body is inset 1 pixel on each side for the 1-pixel end pieces.
    looks += R"(<Look Name="Slider.Ostrel.Track">
      <ClientPart Name="Slider.Ostrel.Track" OffsetLeft="1" OffsetTop="0" OffsetRight="-1" OffsetBottom="0"/>
      <NonClientParts>
        <NonClientPart Name="Slider.Ostrel.Track.l" OffsetLeft="0" OffsetTop="0"/>
        <NonClientPart Name="Slider.Ostrel.Track.r" OffsetTop="0" OffsetRight="0"/>
      </NonClientParts>
    </Look>)";
    looks += PlainLook("Slider.Ostrel.Thumb", "Slider.Ostrel.Thumb");
    // Each small state look draws its own pieces: edges of 4 and 13, no bottom pinning, text from
    // 7 to -16.
    for (const char* state : {"Closed", "Open", "Disabled"}) {
        const std::string small = std::string("ComboBox.Ostrel.") + state;
        looks += ComboLook(small.c_str(), small.c_str(), 4, 13, false, 7, -16);
    }
    // The hyperlink's text uses the DefaultLinkText part, which is coloured Blue.
    looks += R"(<Look Name="Button.Hyperlink"><ClientPart Name="Button.Hyperlink" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>)" +
             TextProperties("0.5", "0.5", 0, 0, "DefaultLinkText") + "</Look>";
    // Each image part gets a plain look under its own name.
    for (const char* name :
         {"Images.ProductImage.Small", "HardwareNotAttachedIcon", "HardwareAttachedIcon", "IsNotStreamingIcon",
          "IsStreamingIcon", "Tandrel.ProductPicture.Small", "Image.Background.Large"})
        looks += PlainLook(name, name);
    // The large track reuses the small track parts with 2-pixel insets, and the end pieces are
    // given Width 2.
    looks += R"(<Look Name="Slider.Ostrel.Track.Large">
      <ClientPart Name="Slider.Ostrel.Track" OffsetLeft="2" OffsetTop="0" OffsetRight="-2" OffsetBottom="0"/>
      <NonClientParts>
        <NonClientPart Name="Slider.Ostrel.Track.l" OffsetLeft="0" OffsetTop="0" OffsetBottom="0" Width="2"/>
        <NonClientPart Name="Slider.Ostrel.Track.r" OffsetTop="0" OffsetRight="0" OffsetBottom="0" Width="2"/>
      </NonClientParts>
    </Look>)";
    // This closed look's name differs from its pieces' prefix; the ComboBox.Large list below
    // refers to it by this name.
    looks += ComboLook("ComboBox.Closed.Large", "ComboBox.Ostrel.Closed.Large", 8, 26, true, 28, -64);
    looks += ComboLook("ComboBox.Ostrel.Open.Large", "ComboBox.Ostrel.Open.Large", 8, 26, true, 28, -64);
    looks += ComboLook("ComboBox.Ostrel.Disabled.Large", "ComboBox.Ostrel.Disabled.Large", 8, 26, true, 28, -64);
    for (const char* name :
         {"Images.ProductImage.Large", "Image.HardwareNotAttachedIcon.Large", "Image.HardwareAttachedIcon.Large",
          "Image.IsNotStreamingIcon.Large", "Image.IsStreamingIcon.Large", "Tandrel.ProductPicture.Large"})
        looks += PlainLook(name, name);

    // Collects every LookList element.
    std::string lists;
    // Each transparent list points all of its entries at the Transparent look; for example,
    // Transparent.Button gets 14 entries, indices 0 to 13.
    for (const auto& [name, count] : {std::pair{"Transparent", 1}, {"Transparent.ComboBox", 7},
                                      {"Transparent.Scrollbar", 2}, {"Transparent.ScrollChannel", 3},
                                      {"Transparent.Button", 14}, {"Transparent.Panel", 1}, {"Transparent.Label", 1}})
        lists += LookList(name, count, {{0, count - 1, "Transparent"}});
    lists += LookList("Tandrel.DeviceView", 1, {{0, 0, "Tandrel.DeviceView"}});
    // The popup list's two entries, indices 0 and 1, both use the PopupMenu.Ostrel look.
    lists += LookList("PopupMenu.Ostrel", 2, {{0, 1, "PopupMenu.Ostrel"}});
    // Spreads the 14 indices over the two item looks; the hovered look is used at 1, 2, 4, 8 and
    // 11.
    lists += LookList("ListItem.Ostrel", 14,
                      {{0, 0, "ListItem.Ostrel.NotHovered"}, {1, 2, "ListItem.Ostrel.Hovered"},
                       {3, 3, "ListItem.Ostrel.NotHovered"}, {4, 4, "ListItem.Ostrel.Hovered"},
                       {5, 7, "ListItem.Ostrel.NotHovered"}, {8, 8, "ListItem.Ostrel.Hovered"},
                       {9, 10, "ListItem.Ostrel.NotHovered"}, {11, 11, "ListItem.Ostrel.Hovered"},
                       {12, 13, "ListItem.Ostrel.NotHovered"}});
    lists += LookList("DefaultTextForeground", 1, {{0, 0, "DefaultTextForeground"}});
    lists += LookList("Slider.Ostrel.Track", 3, {{0, 2, "Slider.Ostrel.Track"}});
    lists += LookList("Slider.Ostrel.Thumb", 14, {{0, 13, "Slider.Ostrel.Thumb"}});
    // Indices 0 to 3 use the closed look, 4 and 5 the open one, and 6 the disabled one.
    lists += LookList("ComboBox.Ostrel", 7,
                      {{0, 3, "ComboBox.Ostrel.Closed"}, {4, 5, "ComboBox.Ostrel.Open"}, {6, 6, "ComboBox.Ostrel.Disabled"}});
    lists += LookList("Button.Hyperlink", 14, {{0, 13, "Button.Hyperlink"}});
    lists += LookList("Images.ProductImage.Small", 1, {{0, 0, "Images.ProductImage.Small"}});
    // Indices 0 to 6 show the IconOff part and 7 to 13 the IconOn part; the test expects IconOff
    // at the button's centre.
    lists += LookList("HardwareAttachedState", 14, {{0, 6, "HardwareNotAttachedIcon"}, {7, 13, "HardwareAttachedIcon"}});
    lists += LookList("StreamingState", 14, {{0, 6, "IsNotStreamingIcon"}, {7, 13, "IsStreamingIcon"}});
    lists += LookList("Tandrel.ProductPicture.Small", 1, {{0, 0, "Tandrel.ProductPicture.Small"}});
    // The context menu is drawn with the same look as the drop-down lists.
    lists += LookList("ContextMenu.Ostrel", 1, {{0, 0, "PopupMenu.Ostrel"}});
    // The menu-item list uses the hovered look at indices 1 to 5 and 7 to 12.
    lists += LookList("MenuItem.Ostrel", 14,
                      {{0, 0, "ListItem.Ostrel.NotHovered"}, {1, 5, "ListItem.Ostrel.Hovered"},
                       {6, 6, "ListItem.Ostrel.NotHovered"}, {7, 12, "ListItem.Ostrel.Hovered"},
                       {13, 13, "ListItem.Ostrel.NotHovered"}});
    // Entry 0 names the look Image.Background.Large, which is added by the loop at 518.
    lists += LookList("Images.Background.Large", 1, {{0, 0, "Image.Background.Large"}});
    lists += LookList("Slider.Ostrel.Track.Large", 3, {{0, 2, "Slider.Ostrel.Track.Large"}});
    // Index 0 to 3 uses ComboBox.Closed.Large, the name given at 529.
    lists += LookList("ComboBox.Large", 7,
                      {{0, 3, "ComboBox.Closed.Large"}, {4, 5, "ComboBox.Ostrel.Open.Large"},
                       {6, 6, "ComboBox.Ostrel.Disabled.Large"}});
    lists += LookList("Images.ProductImage.Large", 1, {{0, 0, "Images.ProductImage.Large"}});
    lists += LookList("HardwareAttachedState.Large", 14,
                      {{0, 6, "Image.HardwareNotAttachedIcon.Large"}, {7, 13, "Image.HardwareAttachedIcon.Large"}});
    lists += LookList("StreamingState.Large", 14,
                      {{0, 6, "Image.IsNotStreamingIcon.Large"}, {7, 13, "Image.IsStreamingIcon.Large"}});
    lists += LookList("Tandrel.ProductPicture.Large", 1, {{0, 0, "Tandrel.ProductPicture.Large"}});

    // Formats a solid colorizer with the ARGB value in hex; kBackdrop, for example, gives
    // Color="0xFF1E2A38".
    const auto colour = [](const char* name, DWORD argb) {
        char line[128];
        std::snprintf(line, sizeof line, "<Colorizer Name=\"%s\" ColorType=\"SolidFill\" Color=\"0x%08X\"/>\n", name,
                      static_cast<unsigned>(argb));
        return std::string(line);
    };
    // Colorizers whose colours no test probes are written as literals.
    std::string colorizers = colour("ActiveBorder", 0xFFB4B4B4) + colour("DefaultTextColor", kTextColor) +
                             colour("Blue", 0xFF0000FF) + colour("CorvaneRed", kCorvaneRed) +
                             colour("White", 0xFFFFFFFF);
    // Colorizers built from the constants above, so the skin and the tests' probes use the same
    // values.
    for (const auto& [name, argb] : {std::pair{"Backdrop", kBackdrop}, {"Logo", kLogo}, {"Picture", kPicture},
                                     {"IconOff", kIconOff}, {"IconOn", kIconOn}, {"ComboEdge", kComboEdge},
                                     {"ComboFill", kComboFill}, {"Track", kTrack}, {"MenuFrame", kMenuFrame},
                                     {"MenuFill", kMenuFill}})
        colorizers += colour(name, argb);

    // Each skin's body is SubControls with parent "", which emits the top-level rows: mainControl
    // and contextMenu in the default skin, with contextMenu first in the large one.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_Skin_Definitions>
<Application Name="Tandrel"/>
<Colorizers>
)" + colorizers + "</Colorizers>\n<Parts>\n" +
           parts + "</Parts>\n<Looks>" + looks + "</Looks>\n<LookLists>" + lists +
           "</LookLists>\n<Skins>\n"
           R"(<Skin Name="Default_Kestrine" FontName="Arial" FontSize="9" FontStyle="0">)" +
           SubControls(SkinRows(kDefaultSkin), "") +
           "</Skin>\n"
           R"(<Skin Name="HighDPI_Kestrine" FontName="Arial" FontSize="18" FontStyle="0">)" +
           SubControls(SkinRows(kLargeSkin), "") + "</Skin>\n</Skins>\n</Halvard_Skin_Definitions>\n";
}

// The application's string tables, English only (UTF-16).
inline std::string ScenarioStrings()
{
    // Opens the document and the application-wide table whose ID is "|Tandrel".
    std::string xml = R"(<?xml version="1.0" encoding="UTF-16"?>
<Halvard_StringTable_Definitions>
<Application Name="Tandrel"/>
<StringTable ID="|Tandrel">)";
    // Adds one string with a single Locale entry, LCID 0x0009, to whatever table is currently open
    // in xml.
    const auto entry = [&xml](const char* id, const char* text) {
        xml += std::string("<String ID=\"") + id + "\"><Locale LCID=\"0x0009\">" + text + "</Locale></String>\n";
    };
    entry("ATTACHED_STATE_ATTACHED", "Hardware is Attached");
    entry("ATTACHED_STATE_NOT_ATTACHED", "Hardware is not Attached");
    entry("STREAMING_STATUS_STREAMING", "The Device Is Streaming");
    entry("STREAMING_STATUS_NOT_STREAMING", "The Device Is Not Streaming");
    entry("CLOCK_SOURCE_INTERNAL", "Internal");
    // Closes the application table before the per-control tables start.
    xml += "</StringTable>\n";
    // Each "<class>|<control>" table gets one LABEL string, the text its control shows.
    for (const auto& [table, label] :
         {std::pair{"Tandrel|mainControl", "Corvane Velmora"},
          {"ControlPanel.Panel.BufferSize|labelBufferSize", "BUFFER SIZE"},
          {"ControlPanel.Panel.BufferSize|labelBufferSizePow2", "BUFFER SIZE"},
          {"ControlPanel.Panel.BufferSize|labelValue", "4096"},
          {"ControlPanel.Panel.SampleRate|comboBoxSampleRate", "44100"},
          {"ControlPanel.Panel.SampleRate|labelSampleRate", "SAMPLE RATE"},
          {"ControlPanel.View.Device|labelVersion", "Version"},
          {"ControlPanel.View.Device|labelVersionNumber", "N/A"},
          {"ControlPanel.View.Device|labelHardwareAttachedState", "HARDWARE"},
          {"ControlPanel.View.Device|labelStreaming", "STREAMING"},
          {"Framework.PopupMenu|templateItem", "Context Menu"}}) {
        // Opens the table, adds its LABEL with `entry`, and closes it.
        xml += std::string("<StringTable ID=\"") + table + "\">";
        entry("LABEL", label);
        xml += "</StringTable>\n";
    }
    // The support button's entry has no text in any locale.
    xml += R"(<StringTable ID="ControlPanel.View.Device|buttonSupport"><String ID="LABEL"/></StringTable>)";
    // The narrow text is passed to Utf16Document, whose result is the string that LoadDocuments
    // receives.
    return Utf16Document(xml + "</Halvard_StringTable_Definitions>\n");
}

// Logging test classes under the panel's class names.
inline constexpr char kMainControlClass[] = "ControlPanel.MainControl";
// Named char arrays can serve as template arguments where string literals cannot, which is how
// LoggingControl<...> gets its class name.
inline constexpr char kDeviceViewClass[] = "ControlPanel.View.Device";
inline constexpr char kPropertiesClass[] = "ControlPanel.Panel.DriverStandardProperties";
inline constexpr char kBufferSizeClass[] = "ControlPanel.Panel.BufferSize";
inline constexpr char kSampleRateClass[] = "ControlPanel.Panel.SampleRate";
inline constexpr char kComboBoxClass[] = "Framework.ComboBox";
inline constexpr char kListBoxClass[] = "Framework.ListBox";
inline constexpr char kLabelClass[] = "Framework.Label";
inline constexpr char kButtonClass[] = "Framework.Button";
inline constexpr char kSliderClass[] = "Framework.Slider";
inline constexpr char kPopupMenuClass[] = "Framework.PopupMenu";

// The buffer-size panel takes every vertical wheel step (the panel steps
// the buffer size by it), logging "<class> <name>.Wheel <x>,<y>".
class BufferSizePanel : public LoggingControl<kBufferSizeClass>
{
public:
    using LoggingControl<kBufferSizeClass>::LoggingControl;
    // Overrides the framework's vertical wheel handler, so these panels record the wheel event
    // instead of handling it.
    int OnMouseWheelVertical(const HV::ConstRCPtr<HV::LMouseWheelParam>& event) override
    {
        // Reads the event's point; its x and y are what the log line reports.
        const HV::PointT<LONG>& p = event->GetPoint();
        // Logs for example "ControlPanel.Panel.BufferSize panelBufferSize.Wheel 200,150" into the
        // shared HookLog.
        HookLog().push_back(std::string(kBufferSizeClass) + " " + Narrow(GetName()) + ".Wheel " +
                            std::to_string(p.x) + "," + std::to_string(p.y));
        // The return value 0 is handed back to the framework.
        return 0;
    }
};

// The main control asks for the window size its skin gives it, as the
// panel's main control does on a skin change.
inline void RegisterScenarioClasses(HV::LControlFactory& factory)
{
    using Main = LoggingControl<kMainControlClass>;
    // Sets the top-level rectangle from the main control's absolute sizes, 324 x 219 in the
    // default skin and 648 x 437 in the large one; set before Register.
    Main::adjustTopLevel = [](Main& main, HV::RectT<double>& rect) {
        rect.width = main.GetLayoutDescriptor()->Axis(0).size.abs;
        rect.height = main.GetLayoutDescriptor()->Axis(1).size.abs;
        // Returns 1 after the rectangle has been adjusted.
        return 1;
    };
    // Registers the main control after its hook is set.
    Main::Register(factory);
    LoggingControl<kDeviceViewClass>::Register(factory);
    LoggingControl<kPropertiesClass>::Register(factory);
    // Registers BufferSizePanel's creator under the panel's class name, so buffer-size panels log
    // wheel steps.
    factory.RegisterControlCreateFunction(kBufferSizeClass, &HV::CreateControlOfClass<BufferSizePanel>);
    LoggingControl<kSampleRateClass>::Register(factory);
    // Registers the remaining framework classes as plain logging controls, so every class named in
    // the rows has a creator.
    LoggingControl<kComboBoxClass>::Register(factory);
    LoggingControl<kListBoxClass>::Register(factory);
    LoggingControl<kLabelClass>::Register(factory);
    LoggingControl<kButtonClass>::Register(factory);
    LoggingControl<kSliderClass>::Register(factory);
    LoggingControl<kPopupMenuClass>::Register(factory);
}

} // namespace velmora::test::scenario

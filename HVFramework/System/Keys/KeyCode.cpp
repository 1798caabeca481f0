/*
 * Converts keys between keyboard messages, binding text and display text, and compares them.
 * FromVirtualKey and FromCharacter pack a message into the code word, translating its flags
 * through ModifierBits and SideMask. FromString parses binding text and looks "VKEY_" names up in
 * one table; ToString names keys from a second table. The tables are linked only through
 * g_keyTablesBuilt: LookUpVirtualKey sets it, and until then ToString leaves virtual keys unnamed.
 */
#include "System/Keys/KeyCode.h"

#include "WideCrt.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

namespace HV {

namespace {

// Pairs a name with a virtual key; the byte width matches the 8 bits FromVirtualKey keeps from its
// argument.
struct VirtualKeyName
{
    std::u16string_view name;
    std::uint8_t key;
};

// Every "VKEY_" name a binding may use. Digits, letters, keypad digits and
// function keys run in sequence and are written out so that the table reads
// as one list.
constexpr std::array<VirtualKeyName, 149> kVirtualKeyNames{{
    {u"VKEY_BACK", 0x08}, {u"VKEY_TAB", 0x09}, {u"VKEY_CLEAR", 0x0C}, {u"VKEY_RETURN", 0x0D},
    {u"VKEY_SHIFT", 0x10}, {u"VKEY_CONTROL", 0x11}, {u"VKEY_MENU", 0x12}, {u"VKEY_PAUSE", 0x13},
    {u"VKEY_CAPITAL", 0x14}, {u"VKEY_KANA", 0x15}, {u"VKEY_HANGEUL", 0x15}, {u"VKEY_HANGUL", 0x15},
    {u"VKEY_JUNJA", 0x17}, {u"VKEY_FINAL", 0x18}, {u"VKEY_HANJA", 0x19}, {u"VKEY_KANJI", 0x19},
    {u"VKEY_ESCAPE", 0x1B}, {u"VKEY_CONVERT", 0x1C}, {u"VKEY_NONCONVERT", 0x1D}, {u"VKEY_ACCEPT", 0x1E},
    {u"VKEY_MODECHANGE", 0x1F}, {u"VKEY_SPACE", 0x20}, {u"VKEY_PAGEUP", 0x21}, {u"VKEY_PAGEDN", 0x22},
    {u"VKEY_END", 0x23}, {u"VKEY_HOME", 0x24}, {u"VKEY_LEFT", 0x25}, {u"VKEY_UP", 0x26},
    {u"VKEY_RIGHT", 0x27}, {u"VKEY_DOWN", 0x28}, {u"VKEY_SELECT", 0x29}, {u"VKEY_PRINT", 0x2A},
    {u"VKEY_EXECUTE", 0x2B}, {u"VKEY_SNAPSHOT", 0x2C}, {u"VKEY_INSERT", 0x2D}, {u"VKEY_DELETE", 0x2E},
    {u"VKEY_HELP", 0x2F},
    {u"VKEY_0", 0x30}, {u"VKEY_1", 0x31}, {u"VKEY_2", 0x32}, {u"VKEY_3", 0x33}, {u"VKEY_4", 0x34},
    {u"VKEY_5", 0x35}, {u"VKEY_6", 0x36}, {u"VKEY_7", 0x37}, {u"VKEY_8", 0x38}, {u"VKEY_9", 0x39},
    {u"VKEY_A", 0x41}, {u"VKEY_B", 0x42}, {u"VKEY_C", 0x43}, {u"VKEY_D", 0x44}, {u"VKEY_E", 0x45},
    {u"VKEY_F", 0x46}, {u"VKEY_G", 0x47}, {u"VKEY_H", 0x48}, {u"VKEY_I", 0x49}, {u"VKEY_J", 0x4A},
    {u"VKEY_K", 0x4B}, {u"VKEY_L", 0x4C}, {u"VKEY_M", 0x4D}, {u"VKEY_N", 0x4E}, {u"VKEY_O", 0x4F},
    {u"VKEY_P", 0x50}, {u"VKEY_Q", 0x51}, {u"VKEY_R", 0x52}, {u"VKEY_S", 0x53}, {u"VKEY_T", 0x54},
    {u"VKEY_U", 0x55}, {u"VKEY_V", 0x56}, {u"VKEY_W", 0x57}, {u"VKEY_X", 0x58}, {u"VKEY_Y", 0x59},
    {u"VKEY_Z", 0x5A},
    {u"VKEY_LWIN", 0x5B}, {u"VKEY_RWIN", 0x5C}, {u"VKEY_APPS", 0x5D}, {u"VKEY_SLEEP", 0x5F},
    {u"VKEY_NUMPAD0", 0x60}, {u"VKEY_NUMPAD1", 0x61}, {u"VKEY_NUMPAD2", 0x62}, {u"VKEY_NUMPAD3", 0x63},
    {u"VKEY_NUMPAD4", 0x64}, {u"VKEY_NUMPAD5", 0x65}, {u"VKEY_NUMPAD6", 0x66}, {u"VKEY_NUMPAD7", 0x67},
    {u"VKEY_NUMPAD8", 0x68}, {u"VKEY_NUMPAD9", 0x69},
    {u"VKEY_MULTIPLY", 0x6A}, {u"VKEY_ADD", 0x6B}, {u"VKEY_SEPARATOR", 0x6C}, {u"VKEY_SUBTRACT", 0x6D},
    {u"VKEY_DECIMAL", 0x6E}, {u"VKEY_DIVIDE", 0x6F},
    {u"VKEY_F1", 0x70}, {u"VKEY_F2", 0x71}, {u"VKEY_F3", 0x72}, {u"VKEY_F4", 0x73}, {u"VKEY_F5", 0x74},
    {u"VKEY_F6", 0x75}, {u"VKEY_F7", 0x76}, {u"VKEY_F8", 0x77}, {u"VKEY_F9", 0x78}, {u"VKEY_F10", 0x79},
    {u"VKEY_F11", 0x7A}, {u"VKEY_F12", 0x7B}, {u"VKEY_F13", 0x7C}, {u"VKEY_F14", 0x7D}, {u"VKEY_F15", 0x7E},
    {u"VKEY_F16", 0x7F}, {u"VKEY_F17", 0x80}, {u"VKEY_F18", 0x81}, {u"VKEY_F19", 0x82}, {u"VKEY_F20", 0x83},
    {u"VKEY_F21", 0x84}, {u"VKEY_F22", 0x85}, {u"VKEY_F23", 0x86}, {u"VKEY_F24", 0x87},
    {u"VKEY_NUMLOCK", 0x90}, {u"VKEY_SCROLL", 0x91}, {u"VKEY_OEM_NEC_EQUAL", 0x92}, {u"VKEY_OEM_FJ_JISHO", 0x92},
    {u"VKEY_OEM_FJ_MASSHOU", 0x93}, {u"VKEY_OEM_FJ_TOUROKU", 0x94}, {u"VKEY_OEM_FJ_LOYA", 0x95},
    {u"VKEY_OEM_FJ_ROYA", 0x96},
    {u"VKEY_LSHIFT", 0xA0}, {u"VKEY_RSHIFT", 0xA1}, {u"VKEY_LCONTROL", 0xA2}, {u"VKEY_RCONTROL", 0xA3},
    {u"VKEY_LMENU", 0xA4}, {u"VKEY_RMENU", 0xA5},
    {u"VKEY_BROWSER_BACK", 0xA6}, {u"VKEY_BROWSER_FORWARD", 0xA7}, {u"VKEY_BROWSER_REFRESH", 0xA8},
    {u"VKEY_BROWSER_STOP", 0xA9}, {u"VKEY_BROWSER_SEARCH", 0xAA}, {u"VKEY_BROWSER_FAVORITES", 0xAB},
    {u"VKEY_BROWSER_HOME", 0xAC}, {u"VKEY_VOLUME_MUTE", 0xAD}, {u"VKEY_VOLUME_DOWN", 0xAE},
    {u"VKEY_VOLUME_UP", 0xAF}, {u"VKEY_MEDIA_NEXT_TRACK", 0xB0}, {u"VKEY_MEDIA_PREV_TRACK", 0xB1},
    {u"VKEY_MEDIA_STOP", 0xB2}, {u"VKEY_MEDIA_PLAY_PAUSE", 0xB3}, {u"VKEY_LAUNCH_MAIL", 0xB4},
    {u"VKEY_LAUNCH_MEDIA_SELECT", 0xB5}, {u"VKEY_LAUNCH_APP1", 0xB6}, {u"VKEY_LAUNCH_APP2", 0xB7},
}};
// A short initializer list would leave empty entries at the end.
static_assert(!kVirtualKeyNames.back().name.empty());

// What a key is called on screen: one entry for each name above but Back and
// Tab, in the same order, so a key with several names shows the first
// ("Kana", not "Hangeul" or "Hangul").
constexpr std::array<VirtualKeyName, 147> kDisplayNames{{
    {u"Clear", 0x0C}, {u"Return", 0x0D}, {u"Shift", 0x10}, {u"Control", 0x11}, {u"Menu", 0x12},
    {u"Pause", 0x13}, {u"Capital", 0x14}, {u"Kana", 0x15}, {u"Hangeul", 0x15}, {u"Hangul", 0x15},
    {u"Junja", 0x17}, {u"Final", 0x18}, {u"Hanja", 0x19}, {u"Kanji", 0x19}, {u"Escape", 0x1B},
    {u"Convert", 0x1C}, {u"Non-convert", 0x1D}, {u"Accept", 0x1E}, {u"Mode Change", 0x1F}, {u"Space", 0x20},
    {u"Page Up", 0x21}, {u"Page Down", 0x22}, {u"End", 0x23}, {u"Home", 0x24}, {u"Left Arrow", 0x25},
    {u"Up Arrow", 0x26}, {u"Right Arrow", 0x27}, {u"Down Arrow", 0x28}, {u"Select", 0x29}, {u"Print", 0x2A},
    {u"Execute", 0x2B}, {u"Snapshot", 0x2C}, {u"Insert", 0x2D}, {u"Del", 0x2E}, {u"Help", 0x2F},
    {u"0", 0x30}, {u"1", 0x31}, {u"2", 0x32}, {u"3", 0x33}, {u"4", 0x34},
    {u"5", 0x35}, {u"6", 0x36}, {u"7", 0x37}, {u"8", 0x38}, {u"9", 0x39},
    {u"A", 0x41}, {u"B", 0x42}, {u"C", 0x43}, {u"D", 0x44}, {u"E", 0x45}, {u"F", 0x46}, {u"G", 0x47},
    {u"H", 0x48}, {u"I", 0x49}, {u"J", 0x4A}, {u"K", 0x4B}, {u"L", 0x4C}, {u"M", 0x4D}, {u"N", 0x4E},
    {u"O", 0x4F}, {u"P", 0x50}, {u"Q", 0x51}, {u"R", 0x52}, {u"S", 0x53}, {u"T", 0x54}, {u"U", 0x55},
    {u"V", 0x56}, {u"W", 0x57}, {u"X", 0x58}, {u"Y", 0x59}, {u"Z", 0x5A},
    {u"Left Win", 0x5B}, {u"Right Win", 0x5C}, {u"Apps", 0x5D}, {u"Sleep", 0x5F},
    {u"Numpad 0", 0x60}, {u"Numpad 1", 0x61}, {u"Numpad 2", 0x62}, {u"Numpad 3", 0x63}, {u"Numpad 4", 0x64},
    {u"Numpad 5", 0x65}, {u"Numpad 6", 0x66}, {u"Numpad 7", 0x67}, {u"Numpad 8", 0x68}, {u"Numpad 9", 0x69},
    {u"*", 0x6A}, {u"+", 0x6B}, {u"Separator", 0x6C}, {u"-", 0x6D}, {u".", 0x6E}, {u"/", 0x6F},
    {u"F1", 0x70}, {u"F2", 0x71}, {u"F3", 0x72}, {u"F4", 0x73}, {u"F5", 0x74}, {u"F6", 0x75},
    {u"F7", 0x76}, {u"F8", 0x77}, {u"F9", 0x78}, {u"F10", 0x79}, {u"F11", 0x7A}, {u"F12", 0x7B},
    {u"F13", 0x7C}, {u"F14", 0x7D}, {u"F15", 0x7E}, {u"F16", 0x7F}, {u"F17", 0x80}, {u"F18", 0x81},
    {u"F19", 0x82}, {u"F20", 0x83}, {u"F21", 0x84}, {u"F22", 0x85}, {u"F23", 0x86}, {u"F24", 0x87},
    {u"Numlock", 0x90}, {u"Scroll", 0x91}, {u"NEC Equal", 0x92}, {u"Jisho", 0x92}, {u"Masshou", 0x93},
    {u"Touroku", 0x94}, {u"Loya", 0x95}, {u"Roya", 0x96},
    {u"Left Shift", 0xA0}, {u"Right Shift", 0xA1}, {u"Left Control", 0xA2}, {u"Right Control", 0xA3},
    {u"Left Menu", 0xA4}, {u"Right Menu", 0xA5},
    {u"Browser Back", 0xA6}, {u"Browser Forward", 0xA7}, {u"Browser Refresh", 0xA8}, {u"Browser Stop", 0xA9},
    {u"Browser Search", 0xAA}, {u"Browser Favorites", 0xAB}, {u"Browser Home", 0xAC}, {u"Volume Mute", 0xAD},
    {u"Volume Down", 0xAE}, {u"Volume Up", 0xAF}, {u"Media Next Track", 0xB0}, {u"Media Prev Track", 0xB1},
    {u"Media Stop", 0xB2}, {u"Media Play Pause", 0xB3}, {u"Launch Mail", 0xB4},
    {u"Launch Media Select", 0xB5}, {u"Launch App 1", 0xB6}, {u"Launch App 2", 0xB7},
}};
// The display table is checked the same way, so all 147 entries must be written out.
static_assert(!kDisplayNames.back().name.empty());

// The key tables come into being with the first name lookup; until then no
// key has a display name. Keys are read on the user-interface thread, the
// flag is atomic only so that a stray reader elsewhere is no race.
std::atomic<bool> g_keyTablesBuilt{false};

// The code-word bits of a message's modifier flags.
std::uint32_t ModifierBits(std::uint32_t flags)
{
    // Translates flag by flag, e.g. kFlagCtrl|kFlagAlt (0x0041) gives kCtrl|kAlt (0x05000000);
    // flag bits outside these five, side bits included, are dropped.
    std::uint32_t bits = 0;
    if (flags & KeyCode::kFlagShift)
        bits |= KeyCode::kShift;
    if (flags & KeyCode::kFlagCtrl)
        bits |= KeyCode::kCtrl;
    if (flags & KeyCode::kFlagAlt)
        bits |= KeyCode::kAlt;
    if (flags & KeyCode::kFlagCommand)
        bits |= KeyCode::kCommand;
    if (flags & KeyCode::kFlagReserved)
        bits |= KeyCode::kReserved;
    return bits;
}

// Which side of each modifier is held: a side counts only together with its
// modifier's own flag.
std::uint32_t SideMask(std::uint32_t flags)
{
    struct Side {
        std::uint32_t flags;
        std::uint32_t bit;
    };
    // Each set is the modifier's own flag plus one side bit: 0x0018 is kFlagShift with 0x0010, so
    // flags 0x0018 give 0x01 while 0x0010 alone gives nothing; both Alt sides held (0x01C0) give
    // 0x30.
    static constexpr Side kSides[] = {
        {0x0018, 0x01}, {0x0028, 0x02}, // left, right Shift
        {0x0003, 0x04}, {0x0005, 0x08}, // left, right Ctrl
        {0x00C0, 0x10}, {0x0140, 0x20}, // left, right Alt
        {0x0600, 0x40}, {0x0A00, 0x80}, // left, right Windows key
    };
    std::uint32_t mask = 0;
    for (const Side& side : kSides)
        if ((flags & side.flags) == side.flags)
            mask |= side.bit;
    return mask;
}

// FromString passes upper-cased text and upper-case words, so matching ignores the case of the
// binding text.
bool Contains(const String& text, const char16_t* piece)
{
    return text.Find(String(piece)) >= 0;
}

} // namespace

KeyCode KeyCode::FromVirtualKey(std::uint32_t virtualKey, bool down, std::uint8_t previousState, std::uint32_t flags)
{
    KeyCode key;
    // Virtual key 0x41 held down with kFlagShift packs as 0x00410000 | kKeyDown | kShift =
    // 0x22410000; bits of virtualKey above its low byte are discarded.
    key.code = ((virtualKey & 0xFF) << 16) | (down ? kKeyDown : 0) | ModifierBits(flags);
    key.sideMask = SideMask(flags);
    key.previousState = previousState;
    return key;
}

KeyCode KeyCode::FromCharacter(std::uint32_t character, std::uint32_t flags)
{
    KeyCode key;
    // Masking keeps the character out of the virtual-key byte, and with no kKeyDown the result is
    // never IsKeyDown; operator== then treats it as a character and ignores Shift and Ctrl.
    key.code = (character & kCharacterMask) | ModifierBits(flags);
    key.sideMask = SideMask(flags);
    key.previousState = 0;
    return key;
}

std::uint32_t KeyCode::LookUpVirtualKey(const String& name)
{
    // This store is what lets ToString show display names from now on; it happens even when the
    // name is not found.
    g_keyTablesBuilt.store(true, std::memory_order_relaxed);
    const std::u16string_view wanted(name.GetData(), static_cast<std::size_t>(name.GetLength()));
    // A linear search with an exact comparison, so the whole argument must equal an upper-case
    // table name; coming from FromString, the name must therefore end the text.
    const auto found = std::find_if(kVirtualKeyNames.begin(), kVirtualKeyNames.end(),
                                    [&](const VirtualKeyName& entry) { return entry.name == wanted; });
    // Aliases such as VKEY_KANA, VKEY_HANGEUL and VKEY_HANGUL give the same key, so their binding
    // texts produce equal KeyCodes.
    return found == kVirtualKeyNames.end() ? 0 : found->key;
}

KeyCode KeyCode::FromString(const String& text)
{
    // Only the empty text yields the empty code; each path below leaves kEmpty clear.
    if (text.IsEmpty())
        return KeyCode{};
    KeyCode key;
    // This bare key-down code is what a "[" without a "]" returns.
    key.code = kKeyDown;

    // Modifier words and "VKEY_" names are matched on the upper-cased copy, while the
    // trailing-character form reads the original text, so its case survives.
    const String upper = text.ToUpper();
    // Alt is the only modifier the character forms record; Ctrl and Shift are read only for
    // "VKEY_" names, in line with operator== ignoring them for characters.
    const bool alt = Contains(upper, u"ALT");
    const std::uint32_t altFlag = alt ? kFlagAlt : 0;

    const std::int32_t vkey = upper.Find(String(u"VKEY_"));
    if (vkey >= 0) {
        // Everything from "VKEY_" on is the name: "Alt+VKEY_F4" looks up "VKEY_F4" (0x73) and
        // gives 0x00730000 | kKeyDown | kAlt = 0x24730000. Modifier words may stand anywhere in
        // the text.
        key.code = (LookUpVirtualKey(upper.MidToEnd(vkey)) << 16) | kKeyDown;
        if (Contains(upper, u"CTRL"))
            key.code |= kCtrl;
        if (alt)
            key.code |= kAlt;
        if (Contains(upper, u"SHIFT"))
            key.code |= kShift;
        if (Contains(upper, u"COMMAND"))
            key.code |= kCommand;
        return key;
    }

    // A bracketed number is a character code: "Alt+[65]" reads "65" and gives character 65 with
    // kAlt.
    const std::int32_t open = upper.Find(String(u"["));
    if (open >= 0) {
        const std::int32_t close = upper.Find(String(u"]"));
        if (close < 0)
            return key;
        // A "]" before the "[" leaves nothing between them to read.
        const String digits = close > open ? upper.Mid(open + 1, static_cast<std::uint32_t>(close - open - 1)) : String();
        return FromCharacter(static_cast<std::uint32_t>(_wtoi(digits.GetData())), altFlag);
    }
    // Otherwise the last character is the key: "Alt+X" gives 'X' with kAlt, and "Ctrl+a" gives 'a'
    // with no modifier bits.
    return FromCharacter(text.GetData()[text.GetLength() - 1], altFlag);
}

String KeyCode::ToString(std::uint32_t code)
{
    // Modifier prefixes come in the fixed order Ctrl, Alt, Shift, Cmd, however the code was built.
    String text;
    if (code & kCtrl)
        text.Append(String(u"Ctrl+"));
    if (code & kAlt)
        text.Append(String(u"Alt+"));
    if (code & kShift)
        text.Append(String(u"Shift+"));
    if (code & kCommand)
        text.Append(String(u"Cmd+"));
    // The empty code shows only its prefixes, so the default KeyCode gives an empty string.
    if (code & kEmpty)
        return text;
    if (const std::uint32_t virtualKey = (code & kVirtualKeyMask) >> 16; virtualKey != 0) {
        // Before the first name lookup a virtual key adds nothing: Alt+F4 shows as "Alt+".
        if (!g_keyTablesBuilt.load(std::memory_order_relaxed))
            return text;
        const auto found = std::find_if(kDisplayNames.begin(), kDisplayNames.end(),
                                        [&](const VirtualKeyName& entry) { return entry.key == virtualKey; });
        // A virtual key with no display entry likewise shows only its prefixes.
        if (found != kDisplayNames.end())
            text.Append(String(found->name.data())); // the views are whole literals
        return text;
    }
    const std::uint32_t character = code & kCharacterMask;
    // Character codes 1 to 26 show as a Ctrl letter: 1 gives "Ctrl+A", 26 gives "Ctrl+Z".
    if (character >= 1 && character <= 26) {
        text.Append(String(u"Ctrl+"));
        text.Append(static_cast<char16_t>(u'A' + character - 1));
    } else if (character >= 33 && character <= 126) {
        text.Append(static_cast<char16_t>(character));
    }
    return text;
}

void KeyCode::ForgetKeyTablesForTesting()
{
    // Only the flag is cleared; the tables are constant, so the next LookUpVirtualKey makes names
    // available again.
    g_keyTablesBuilt.store(false, std::memory_order_relaxed);
}

bool KeyCode::operator==(const KeyCode& other) const
{
    // An empty or virtual-key code on either side forces a whole-word compare, so an empty code
    // never equals a non-empty one, and virtual keys must also agree on modifiers and key-down.
    constexpr std::uint32_t kExact = kEmpty | kVirtualKeyMask;
    if ((code & kExact) != 0 || (other.code & kExact) != 0)
        return code == other.code;
    // Two character codes are compared with Shift and Ctrl masked off: 'A' with kShift equals 'A',
    // but Alt, Cmd, reserved and key-down bits still count, and 'a' differs from 'A'.
    constexpr std::uint32_t kCharacterCompare = ~(kShift | kCtrl);
    return (code & kCharacterCompare) == (other.code & kCharacterCompare);
}

} // namespace HV

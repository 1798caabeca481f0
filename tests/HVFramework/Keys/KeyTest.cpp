/*
 * Checks the keyboard layer against fixed expectations. KeyCode turns binding text, virtual-key
 * messages and characters into a packed 32-bit code plus a side mask and previous state, and
 * prints codes back as display text. KeyBindingTable loads prefixed string-table entries into a
 * key-to-notification map. LGlobalHotKeyManager looks a key up in that map and hands the bound
 * notification's name to its receiver. Display names exist only after some name lookup has loaded
 * the key tables, so the text-form test resets them first.
 */
#include "System/Keys/GlobalHotKeyManager.h"
#include "System/Keys/KeyBindingTable.h"
#include "System/Keys/KeyCode.h"
#include "System/Keys/KeyParam.h"

#include "ControlBase/Control.h"
#include "Notification/NotificationDistributor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace HV;

// Parsed text never sets a side mask or previous state. Comparing rows shows the packing:
// modifiers sit in the top byte, with Ctrl 0x01, Shift 0x02 and Alt 0x04, and a VKEY name adds
// 0x20 there. A character or bracketed number keeps its value in the low bits, so Alt+q gives
// 0x04000071, while empty text gives 0x80000000.
TEST(KeyCode, FromStringParsesTheBindingTextForms)
{
    struct Case {
        const char16_t* text;
        std::uint32_t code;
    };
    // Names match without regard to case. An unknown name still leaves the key-down bit set with
    // no key, as VKEY_NOSUCH shows.
    const Case cases[] = {
        {u"Alt+VKEY_F4", 0x24730000},
        {u"alt+vkey_f4", 0x24730000},
        {u"Ctrl+Shift+VKEY_S", 0x23530000},
        {u"Ctrl+VKEY_Q", 0x21510000},
        {u"Ctrl+Q", 0x00000051},           // a character: only Alt is taken
        {u"Alt+q", 0x04000071},
        {u"[65]", 0x00000041},
        {u"Alt+[9]", 0x04000009},
        {u"[65", 0x20000000},              // no closing bracket: key down, no key
        {u"]65[", 0x00000000},             // "]" first: no digits between
        {u"VKEY_SHIFT", 0x22100000},       // the name itself says Shift
        {u"VKEY_PAGEUP", 0x20210000},
        {u"VKEY_PAGEDN", 0x20220000},
        {u"VKEY_HANGUL", 0x20150000},
        {u"VKEY_OEM_FJ_JISHO", 0x20920000},
        {u"VKEY_LAUNCH_APP2", 0x20B70000},
        {u"VKEY_F4+Alt", 0x24000000},      // "VKEY_F4+ALT" is no name
        {u"VKEY_NOSUCH", 0x20000000},
        {u"", 0x80000000},
    };
    for (const Case& c : cases) {
        const KeyCode key = KeyCode::FromString(c.text);
        EXPECT_EQ(key.code, c.code) << String(c.text).ToNarrow().GetData();
        EXPECT_EQ(key.sideMask, 0u);
        EXPECT_EQ(key.previousState, 0);
    }
}

TEST(KeyCode, MessagesPackKeyModifiersAndState)
{
    // Only the low byte 0x73 of the virtual key 0x173 reaches the code. kFlagReserved adds
    // 0x10000000 to the 0x24730000 that Alt with F4 gives, which makes 0x34730000; the third
    // argument becomes previousState.
    const KeyCode down = KeyCode::FromVirtualKey(0x173, true, 1, KeyCode::kFlagAlt | KeyCode::kFlagReserved);
    EXPECT_EQ(down.code, 0x34730000u);
    EXPECT_EQ(down.previousState, 1);
    EXPECT_TRUE(down.IsKeyDown());
    // FromString of an unknown name carries 0x20000000, yet it is not down, so IsKeyDown rests on
    // more than that bit.
    EXPECT_FALSE(KeyCode::FromVirtualKey(0x73, false, 1, 0).IsKeyDown());
    EXPECT_FALSE(KeyCode{}.IsKeyDown());
    EXPECT_FALSE(KeyCode::FromString(u"VKEY_NOSUCH").IsKeyDown());

    // Only the low 16 bits of 0x10041 survive as 0x41. Ctrl, Shift and Command add 0x01, 0x02 and
    // 0x08 in the top byte, which gives 0x0B000041.
    const KeyCode character =
        KeyCode::FromCharacter(0x10041, KeyCode::kFlagCtrl | KeyCode::kFlagShift | KeyCode::kFlagCommand);
    EXPECT_EQ(character.code, 0x0B000041u);
    EXPECT_FALSE(character.IsKeyDown());
}

TEST(KeyCode, MessagesCarryWhichSideOfEachModifierIsHeld)
{
    struct Case {
        std::uint32_t flags;
        std::uint32_t sideMask;
    };
    // A side bit counts only together with its modifier flag, so 0x0010 alone and 0x0008 alone
    // both give 0, while 0x0FFF sets all eight side bits; characters and virtual keys agree.
    const Case cases[] = {
        {0x0018, 0x01}, {0x0028, 0x02}, {0x0003, 0x04}, {0x0005, 0x08},
        {0x00C0, 0x10}, {0x0140, 0x20}, {0x0600, 0x40}, {0x0A00, 0x80},
        {0x0010, 0x00}, // a side without its modifier
        {0x0008, 0x00}, // a modifier without a side
        {0x0FFF, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyCode::FromVirtualKey(0x41, true, 0, c.flags).sideMask, c.sideMask) << std::hex << c.flags;
        EXPECT_EQ(KeyCode::FromCharacter(u'a', c.flags).sideMask, c.sideMask) << std::hex << c.flags;
    }
}

TEST(KeyCode, TextFormShowsModifiersThenTheKeysDisplayName)
{
    // Display names appear only once some name has been looked up.
    KeyCode::ForgetKeyTablesForTesting();
    // Flags 0x0009 make Ctrl+Shift, but with no table loaded the key's name is missing and only
    // the modifier text prints.
    const std::uint32_t ctrlShiftS = KeyCode::FromVirtualKey(0x53, true, 0, 0x0009).code;
    EXPECT_EQ(KeyCode::ToString(ctrlShiftS), String(u"Ctrl+Shift+"));
    EXPECT_EQ(KeyCode::ToString(0x00000003), String(u"Ctrl+C")); // characters need no table

    // Called only to load the tables; its result is unused.
    KeyCode::FromString(u"VKEY_F4");
    struct Case {
        std::uint32_t code;
        const char16_t* text;
    };
    // Codes below 0x20 print as Ctrl plus a letter, so 0x1A prints as Ctrl+Z. Printable characters
    // print as themselves, while space, 0x7F and zero print nothing.
    const Case cases[] = {
        {ctrlShiftS, u"Ctrl+Shift+S"},
        {KeyCode::FromString(u"Alt+VKEY_F4").code, u"Alt+F4"},
        {0x2F150000, u"Ctrl+Alt+Shift+Cmd+Kana"}, // also Hangeul and Hangul: the first name stays
        {0x20190000, u"Hanja"},
        {0x20920000, u"NEC Equal"},
        {0x206E0000, u"."},
        {0x20650000, u"Numpad 5"},
        {0x20870000, u"F24"},
        {0x20B60000, u"Launch App 1"},
        {0x20080000, u""}, // Back and Tab have no display name
        {0x20090000, u""},
        {0x20BA0000, u""}, // a punctuation key: no name at all
        {0x81000000, u"Ctrl+"},
        {0x0000001A, u"Ctrl+Z"},
        {0x00000021, u"!"},
        {0x0000007E, u"~"},
        {0x00000020, u""},
        {0x0000007F, u""},
        {0x00000000, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyCode::ToString(c.code), String(c.text)) << std::hex << c.code;
}

TEST(KeyCode, EqualityIsExactForKeysAndIgnoresShiftAndCtrlForCharacters)
{
    // For characters, Shift and Ctrl take no part in equality, but Alt and the character itself
    // do.
    const KeyCode a = KeyCode::FromCharacter('a', 0);
    EXPECT_EQ(a, KeyCode::FromCharacter('a', KeyCode::kFlagShift | KeyCode::kFlagCtrl));
    EXPECT_NE(a, KeyCode::FromCharacter('a', KeyCode::kFlagAlt));
    EXPECT_NE(a, KeyCode::FromCharacter('b', 0));

    const KeyCode f4 = KeyCode::FromVirtualKey(0x73, true, 0, 0);
    EXPECT_NE(f4, KeyCode::FromVirtualKey(0x73, true, 0, KeyCode::kFlagAlt));
    EXPECT_NE(f4, KeyCode::FromVirtualKey(0x73, true, 0, KeyCode::kFlagShift));
    EXPECT_NE(f4, KeyCode::FromVirtualKey(0x73, false, 1, 0));  // a key-up never matches a binding
    // Previous state and side mask are ignored: a repeat with every side bit set still equals the
    // first press.
    KeyCode repeated = KeyCode::FromVirtualKey(0x73, true, 1, 0);
    repeated.sideMask = 0xFF;
    EXPECT_EQ(f4, repeated);

    EXPECT_EQ(KeyCode{}, KeyCode{});
    // A default KeyCode does not equal the zero character.
    EXPECT_NE(KeyCode{}, KeyCode::FromCharacter(0, 0));
}

TEST(KeyParam, CarriesTheKeyAndItsOrigin)
{
    KeyCode key = KeyCode::FromVirtualKey(0x09, true, 1, 0);
    key.sideMask = 0x04;
    // The key's code, side mask and previous state pass through, and the origin flag reads back as
    // 1 or 0.
    const ConstRCPtr<LKeyParam> typed = LKeyParam::Create(key, true);
    EXPECT_EQ(typed->GetCode(), 0x20090000);
    EXPECT_EQ(typed->GetSideMask(), 0x04);
    EXPECT_EQ(typed->GetPreviousState(), 1);
    EXPECT_EQ(typed->GetKeyboardOrigin(), 1);
    EXPECT_EQ(LKeyParam::Create(key, false)->GetKeyboardOrigin(), 0);
}

// Builds a string table for Load, calling SetString for each id/text pair in list order.
RCPtr<LStringTable> Table(std::initializer_list<std::pair<const char16_t*, const char16_t*>> entries)
{
    RCPtr<LStringTable> table(new LStringTable);
    for (const auto& [id, text] : entries)
        table->SetString(id, text);
    return table;
}

TEST(KeyBindingTable, LoadBindsPrefixedEntriesInIdOrder)
{
    // Only ids starting with the prefix and a dot bind. The notification name is whatever follows
    // the last dot. When two entries give the same key, the one first in id order keeps it, so
    // NID_B ends with no keys.
    const RCPtr<LStringTable> strings = Table({
        {u"GHK.NID_B", u"Alt+VKEY_F4"},
        {u"GHK.NID_A", u"Alt+VKEY_F4"},     // first in ID order: wins the key
        {u"GHK.X.NID_C", u"Ctrl+VKEY_Q"},   // the ID is after the last dot
        {u"GHKX.NID_D", u"VKEY_F5"},        // another prefix
        {u"GHK.NID_E", u""},                // no key
        {u"GHK.NID_F", u"[65]"},
        {u"GHK.NID_G", u"VKEY_F6"},
        {u"LABEL", u"VKEY_F7"},
    });
    KeyBindingTable table;
    EXPECT_EQ(table.Load(nullptr, u"GHK"), E_INVALIDARG);
    ASSERT_EQ(table.Load(strings.Get(), u"GHK"), 0);

    EXPECT_EQ(table.FindNotification(KeyCode::FromString(u"Alt+VKEY_F4")), u"NID_A");
    EXPECT_FALSE(table.HasKeys(u"NID_B"));
    EXPECT_EQ(table.FindNotification(KeyCode::FromVirtualKey('Q', true, 0, KeyCode::kFlagCtrl)), u"NID_C");
    EXPECT_FALSE(table.HasKeys(u"NID_D"));
    EXPECT_TRUE(table.FindNotification(KeyCode::FromString(u"VKEY_F5")).IsEmpty());
    EXPECT_FALSE(table.HasKeys(u"NID_E"));
    // [65] binds the character 'A', and a Shift+A character event matches it because Shift is
    // ignored for characters.
    EXPECT_EQ(table.FindNotification(KeyCode::FromCharacter('A', KeyCode::kFlagShift)), u"NID_F");
    EXPECT_TRUE(table.FindNotification(KeyCode::FromString(u"VKEY_F7")).IsEmpty());

    // Clear drops the lookup by key as well as by notification.
    table.Clear();
    EXPECT_FALSE(table.HasKeys(u"NID_A"));
    EXPECT_TRUE(table.FindNotification(KeyCode::FromString(u"Alt+VKEY_F4")).IsEmpty());
}

TEST(KeyBindingTable, BindingsKeysAndFirstKey)
{
    KeyBindingTable table;
    const KeyCode f5 = KeyCode::FromString(u"VKEY_F5");
    const KeyCode f6 = KeyCode::FromString(u"VKEY_F6");
    // One notification may own several keys. A key already bound elsewhere, or an empty name, is
    // rejected with E_INVALIDARG.
    EXPECT_EQ(table.AddBinding(f5, u"NID_REFRESH"), 0);
    EXPECT_EQ(table.AddBinding(f6, u"NID_REFRESH"), 0);
    EXPECT_EQ(table.AddBinding(f5, u"NID_OTHER"), E_INVALIDARG);
    EXPECT_EQ(table.AddBinding(KeyCode::FromString(u"VKEY_F8"), u""), E_INVALIDARG);

    Array<KeyCode> keys = table.GetKeys(u"NID_REFRESH");
    ASSERT_EQ(keys.GetCount(), 2u);
    EXPECT_EQ(*keys.GetAt(0), f5);
    EXPECT_EQ(*keys.GetAt(1), f6);
    keys.SetCount(0);
    EXPECT_EQ(table.GetKeys(u"NID_REFRESH").GetCount(), 2u);  // handed out as a copy
    EXPECT_EQ(table.GetKeys(u"").GetCount(), 0u);
    EXPECT_EQ(table.GetKeys(u"NID_OTHER").GetCount(), 0u);
    EXPECT_TRUE(table.HasKeys(u"NID_REFRESH"));
    EXPECT_FALSE(table.HasKeys(u""));

    EXPECT_EQ(table.GetFirstKeyCode(u"NID_REFRESH").code, f5.code);
    const KeyCode none = table.GetFirstKeyCode(u"NID_OTHER");
    // With no key bound, the result is the same 0x80000000 that empty text parses to.
    EXPECT_EQ(none.code, 0x80000000u);
    EXPECT_EQ(none.sideMask, 0u);
    EXPECT_EQ(none.previousState, 0);
}

class RecordingReceiver : public LNotificationReceiver
{
public:
    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override
    {
        // The manager delivers with no source distributor and no payload, so only the
        // notification's name is recorded.
        EXPECT_FALSE(source);
        EXPECT_FALSE(notification->GetPayload());
        received.push_back(LNotification::GetNotificationName(notification->GetID()));
        return 0;
    }
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>&, const char16_t*) override { return 0; }

    std::vector<String> received;
};

TEST(GlobalHotKeyManager, HandsBoundKeysToItsReceiver)
{
    const RCPtr<RecordingReceiver> receiver(new RecordingReceiver);
    const RCPtr<LGlobalHotKeyManager> manager = LGlobalHotKeyManager::Create(receiver);
    ASSERT_EQ(manager->GetBindings().Load(Table({{u"GHK.NID_APP_QUIT", u"Alt+VKEY_F4"}}).Get(), u"GHK"), 0);

    // HandleKey returns 0 for a bound key and 1 for an unbound one; F4 without Alt adds nothing to
    // the receiver's log.
    EXPECT_EQ(manager->HandleKey(KeyCode::FromVirtualKey(0x73, true, 0, KeyCode::kFlagAlt)), 0);
    EXPECT_EQ(manager->HandleKey(KeyCode::FromVirtualKey(0x73, true, 0, 0)), 1);
    ASSERT_EQ(receiver->received.size(), 1u);
    EXPECT_EQ(receiver->received[0], u"NID_APP_QUIT");

    // Without a receiver, a bound key is still reported as handled.
    const RCPtr<LGlobalHotKeyManager> silent = LGlobalHotKeyManager::Create(nullptr);
    silent->GetBindings().AddBinding(KeyCode::FromString(u"VKEY_F1"), u"NID_HELP");
    EXPECT_EQ(silent->HandleKey(KeyCode::FromString(u"VKEY_F1")), 0);
    EXPECT_EQ(silent->HandleKey(KeyCode::FromString(u"VKEY_F2")), 1);
}

} // namespace

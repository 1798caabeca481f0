/*
 * Checks how LMenuDescriptor builds menu trees from key and text pairs, how items are inserted and
 * read back, deep cloning, and the parent links between entries and their menus. Pairs turns
 * literal pairs into the input array, and Describe flattens a tree into one line, so each case
 * compares against a short expected string. CountEntries walks every level to bound how large a
 * tree built from strings may grow when links repeat.
 */
#include "Controls/MenuDescriptor.h"

#include "Utilities/Storage/Array.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace HV;

// Keeps the pairs in the order given, since CreateFromStrings reads them in that order.
Array<StringTableEntry> Pairs(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs)
{
    Array<StringTableEntry> list;
    for (const auto& [key, text] : pairs)
        list.Append({key, text});
    return list;
}

// The menu as one line: labels, "(command)", "[status]", "-" for separators,
// sub-entries in braces.
std::string Describe(const LMenuDescriptor& menu)
{
    // Entries are passed to Describe themselves, so each item descriptor is also a menu of its own
    // sub-entries. A separator shows only "-", even when it has text.
    std::string out;
    for (std::uint32_t i = 0; i < menu.GetCount(); ++i) {
        const LMenuItemDescriptor& entry = *menu.GetEntry(i);
        if (i)
            out += ' ';
        if (entry.IsSeparator()) {
            out += '-';
            continue;
        }
        out += entry.GetLabel().ToNarrow().GetData();
        if (!entry.GetCommand().IsEmpty())
            out += "(" + std::string(entry.GetCommand().ToNarrow().GetData()) + ")";
        if (!entry.GetStatusText().IsEmpty())
            out += "[" + std::string(entry.GetStatusText().ToNarrow().GetData()) + "]";
        if (entry.GetCount() > 0)
            out += "{" + Describe(entry) + "}";
    }
    return out;
}

TEST(MenuDescriptor, CreateFromStringsBuildsMenusAndSubmenus)
{
    struct Case {
        const char* what;
        Array<StringTableEntry> pairs;
        const char* menu;
    };
    // In these cases a key "<index>.<command>" makes an entry, "<index>.-" a separator, and
    // "<index>.<Group>." a link to the keys starting "<Group>.". The text splits at its first bar
    // into label and status. An index is accepted only when it equals the number of entries
    // accepted so far. So in 0, 1, 10, 2 the 10 is skipped and 2 is taken, a repeated 1 is
    // dropped, and after 0 a lone 2 is dropped. In "1G.0.B", 1G reads as index 1 and the command
    // comes out as 0.
    const Case cases[] = {
        {"cut, separator and a submenu",
         Pairs({{u"0.NID_EDIT_CUT_REQ", u"Cut|Moves the selection"},
                {u"1.-", u""},
                {u"2.More.", u"More"},
                {u"More.0.NID_EDIT_DELETE_REQ", u"Delete"}}),
         "Cut(NID_EDIT_CUT_REQ)[Moves the selection] - More{Delete(NID_EDIT_DELETE_REQ)}"},
        {"keys without a dot sit beside the menu",
         Pairs({{u"0.NID_A", u"A"}, {u"LABEL", u"x"}, {u"TOOLTIP", u"y"}}), "A(NID_A)"},
        {"indexes arrive in text order", Pairs({{u"0.A", u"a"}, {u"1.B", u"b"}, {u"10.C", u"c"}, {u"2.D", u"d"}}),
         "a(A) b(B) d(D)"},
        {"a repeated index keeps the first", Pairs({{u"0.W", u"w"}, {u"1.X", u"x"}, {u"1.Y", u"y"}}), "w(W) x(X)"},
        {"a gap keeps what came before it", Pairs({{u"0.A", u"a"}, {u"2.B", u"b"}}), "a(A)"},
        {"a leading dot is never an index", Pairs({{u".0.A", u"a"}, {u"0.B", u"b"}}), "b(B)"},
        {"only the first bar splits", Pairs({{u"0.NID_SAVE", u"Save|Saves the file|now"}}),
         "Save(NID_SAVE)[Saves the file|now]"},
        {"a link to no group adds nothing", Pairs({{u"0.Nowhere.", u"Lost"}, {u"1.A", u"a"}}), "a(A)"},
        {"a group whose keys were dropped still exists",
         Pairs({{u"0.Empty.", u"Empty"}, {u"Empty.3.A", u"a"}}), "Empty"},
        {"a group named with a digit reads as an index", Pairs({{u"0.A", u"a"}, {u"1G.0.B", u"b"}}), "a(A) b(0)"},
        {"nested submenus", Pairs({{u"0.File.", u"File"}, {u"File.0.Recent.", u"Recent|Last files"},
                                   {u"Recent.0.NID_OPEN_1", u"one"}}),
         "File{Recent[Last files]{one(NID_OPEN_1)}}"},
        {"separators inside a group", Pairs({{u"0.G.", u"G"}, {u"G.0.A", u"a"}, {u"G.1.-", u"ignored"}}),
         "G{a(A) -}"},
        // A group that links back to itself, directly or through another,
        // gets the entry without following the link again.
        {"a group linking to itself", Pairs({{u"0.A.", u"Top"}, {u"A.0.A.", u"Again"}, {u"A.1.X", u"x"}}),
         "Top{Again x(X)}"},
        {"two groups linking to each other",
         Pairs({{u"0.A.", u"a"}, {u"A.0.B.", u"b"}, {u"B.0.A.", u"back"}, {u"B.1.C", u"c"}}),
         "a{b{back c(C)}}"},
        {"nothing accepted", Pairs({{u"LABEL", u"x"}}), ""},
    };
    // The case's text follows a mismatch, so a failure names the case.
    for (const Case& c : cases) {
        const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStrings(c.pairs);
        EXPECT_EQ(Describe(*menu), c.menu) << c.what;
    }
}

// Entries at every level of the menu.
std::uint32_t CountEntries(const LMenuDescriptor& menu)
{
    // Counts the entries of this level plus, recursively, those below each entry, so links are
    // counted at every place they appear.
    std::uint32_t count = menu.GetCount();
    for (std::uint32_t i = 0; i < menu.GetCount(); ++i)
        count += CountEntries(*menu.GetEntry(i));
    return count;
}

TEST(MenuDescriptor, GroupsThatLinkTwiceToTheNextAreCutOffAtTheEntryLimitAsACycleIs)
{
    // The top menu and fifteen groups each link twice to the next group;
    // the last group holds two commands: 34 pairs, whose full tree would
    // hold 2^18 - 2 entries.
    Array<StringTableEntry> pairs;
    // Level -1 gives the empty prefix, so its keys belong to the top menu. Other levels give
    // padded names G00 to G15.
    const auto group = [](int level) { return level < 0 ? String() : String::Format(u"G%02d.", level); };
    for (int level = -1; level < 15; ++level)
        for (int n = 0; n < 2; ++n)
            pairs.Append({group(level) + String::Format(u"%d.G%02d.", n, level + 1), u"more"});
    pairs.Append({u"G15.0.NID_A", u"a"});
    pairs.Append({u"G15.1.NID_B", u"b"});
    ASSERT_EQ(pairs.GetCount(), 34u);

    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStrings(pairs);
    // Levels 1 to 17 hold 2, 4, ..., 2^17 entries, which sum to 2^18 - 2 in a full build. The
    // limit plus one entry per pair is allowed instead.
    EXPECT_LE(CountEntries(*menu), LMenuDescriptor::kMaxEntriesFromStrings + pairs.GetCount());
    // The first path is built to its end; where the limit cut, a link
    // stands as an entry without sub-entries.
    const LMenuDescriptor* level = menu.Get();
    // The top menu and G00 to G14 each hold two entries, so following entry 0 sixteen times
    // reaches G15's two commands.
    for (int depth = 0; depth < 16; ++depth) {
        ASSERT_EQ(level->GetCount(), 2u) << depth;
        level = level->GetEntry(0).Get();
    }
    EXPECT_EQ(Describe(*level), "a(NID_A) b(NID_B)");
    // The top menu's second link was reached after the limit. It keeps its label but has no
    // sub-entries.
    EXPECT_EQ(menu->GetEntry(1)->GetLabel(), u"more");
    EXPECT_EQ(menu->GetEntry(1)->GetCount(), 0u);
}

TEST(MenuDescriptor, EntriesBuiltFromStringsAreEnabledPlainRows)
{
    const RCPtr<LMenuDescriptor> menu =
        LMenuDescriptor::CreateFromStrings(Pairs({{u"0.NID_A", u"A|status"}, {u"1.-", u"x"}, {u"2.G.", u"G"},
                                                  {u"G.0.NID_B", u"B"}}));
    ASSERT_EQ(menu->GetCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const LMenuItemDescriptor& entry = *menu->GetEntry(i);
        // Every kind of entry built from strings, whether command, separator or group link, comes
        // out enabled, unchecked, without hot key text, and with the top menu as parent.
        EXPECT_EQ(entry.GetEnabled(), 1);
        EXPECT_EQ(entry.GetCheckMark(), 0);
        EXPECT_TRUE(entry.GetHotKeyText().IsEmpty());
        EXPECT_EQ(entry.GetParent(), menu.Get());
    }
    EXPECT_TRUE(menu->GetEntry(1)->IsSeparator());
    // The separator's text "x" is not kept as a label.
    EXPECT_TRUE(menu->GetEntry(1)->GetLabel().IsEmpty());
    EXPECT_TRUE(menu->GetEntry(2)->GetCommand().IsEmpty());
    // A sub-entry's parent is the group entry that holds it, not the top menu.
    EXPECT_EQ(menu->GetEntry(2)->GetEntry(0)->GetParent(), menu->GetEntry(2).Get());
}

TEST(MenuDescriptor, InsertAndGetItemInfo)
{
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    EXPECT_GE(menu->InsertItem(0, u"Paste", u"NID_EDIT_PASTE_REQ", false, true), 0);
    // Inserting at 0 pushes Paste to index 1, and the separator then goes between Cut and Paste.
    EXPECT_GE(menu->InsertItem(0, u"Cut", u"NID_EDIT_CUT_REQ", true, false), 0);
    EXPECT_GE(menu->InsertSeparator(1), 0);
    EXPECT_EQ(Describe(*menu), "Cut(NID_EDIT_CUT_REQ) - Paste(NID_EDIT_PASTE_REQ)");
    EXPECT_EQ(menu->GetEntry(1)->GetEnabled(), 1);
    EXPECT_EQ(menu->GetEntry(2)->ToString(), u"Paste");

    LMenuItemInfo info;
    ASSERT_EQ(menu->GetItemInfo(2, info), 0);
    EXPECT_FALSE(info.enabled);
    EXPECT_TRUE(info.checkMark);
    EXPECT_EQ(info.label, u"Paste");
    // For an index past the end, GetItemInfo answers E_INVALIDARG and resets info: the Paste
    // values read just before are replaced by defaults.
    EXPECT_EQ(menu->GetItemInfo(3, info), E_INVALIDARG);
    EXPECT_FALSE(info.enabled);
    EXPECT_FALSE(info.checkMark);
    EXPECT_TRUE(info.label.IsEmpty());
}

TEST(MenuDescriptor, CloneIsDeepAndWithoutParent)
{
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStrings(
        Pairs({{u"0.NID_A", u"A|status"}, {u"1.-", u""}, {u"2.G.", u"G"}, {u"G.0.NID_B", u"B"}}));
    // Non-default hot key text and check mark show that Clone copies more than what Describe
    // prints.
    menu->GetEntry(0)->SetHotKeyText(u"Ctrl+A");
    menu->GetEntry(0)->SetCheckMark(true);

    const RCPtr<LMenuDescriptor> copy = menu->Clone();
    EXPECT_EQ(Describe(*copy), Describe(*menu));
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->GetEntry(0)->GetHotKeyText(), u"Ctrl+A");
    EXPECT_EQ(copy->GetEntry(0)->GetCheckMark(), 1);
    EXPECT_TRUE(copy->GetEntry(1)->IsSeparator());
    // The group entry is a new object whose parent is the copy, and its sub-entry points to the
    // new group.
    EXPECT_NE(copy->GetEntry(2).Get(), menu->GetEntry(2).Get());
    EXPECT_EQ(copy->GetEntry(2)->GetParent(), copy.Get());
    EXPECT_EQ(copy->GetEntry(2)->GetEntry(0)->GetParent(), copy->GetEntry(2).Get());

    // Changing the copy at both levels leaves the original untouched.
    copy->GetEntry(0)->SetLabel(u"changed");
    copy->GetEntry(2)->GetEntry(0)->SetEnabled(false);
    EXPECT_EQ(menu->GetEntry(0)->GetLabel(), u"A");
    EXPECT_EQ(menu->GetEntry(2)->GetEntry(0)->GetEnabled(), 1);

    // Cloning one entry gives a parentless tree rooted at that entry, holding its sub-entry B.
    const RCPtr<LMenuItemDescriptor> entry = menu->GetEntry(2)->Clone();
    EXPECT_EQ(entry->GetParent(), nullptr);
    EXPECT_EQ(Describe(*entry), "B(NID_B)");
}

TEST(MenuDescriptor, ReleasingTheLastOutsideReferenceBreaksTheParentCycle)
{
    // An entry kept alive beyond its menu sees the menu go: the parent link
    // is an internal reference, so the menu is freed (no leak under the
    // sanitizers) and the entry is left without parent.
    RCPtr<LMenuItemDescriptor> kept;
    {
        const RCPtr<LMenuDescriptor> menu =
            LMenuDescriptor::CreateFromStrings(Pairs({{u"0.NID_A", u"A"}, {u"1.G.", u"G"}, {u"G.0.NID_B", u"B"}}));
        // The count is 2 while the menu holds its two top entries.
        EXPECT_EQ(menu->GetInternalReferenceCount(), 2);
        kept = menu->GetEntry(1);
    }
    // The menu was freed when the block ended. The kept entry lost its parent but still holds its
    // sub-entry B.
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(kept->GetCount(), 1u);

    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->InsertItem(0, kept);
    // ReleaseInternalReferences answers 0, empties the menu and clears the parent link of the
    // entry it held.
    EXPECT_EQ(menu->ReleaseInternalReferences(), 0);
    EXPECT_EQ(menu->GetCount(), 0u);
    EXPECT_EQ(menu->GetInternalReferenceCount(), 0);
    EXPECT_EQ(kept->GetParent(), nullptr);
}

} // namespace

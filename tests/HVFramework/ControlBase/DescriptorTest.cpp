/*
 * Exercises the descriptor types that describe controls before they are built: layout rules per
 * axis, control descriptors with their children, skins, look lists, looks and visual parts. Each
 * test builds descriptors directly, sets values through setters or public fields, and reads them
 * back through getters. Several tests check ownership: whether a copy gets its own storage or
 * shares the same object through an RCPtr. Status-returning calls give 0 on success and
 * E_INVALIDARG on a bad axis.
 */
#include "ControlBase/Descriptors.h"

#include <gtest/gtest.h>

namespace {

using namespace HV;

// Both axes start with a client-relative position at 0, undocked, and a self-referenced size; only
// the size differs, 16 on axis 0 and 40 on axis 1.
TEST(LayoutDescriptor, NewOneIsVisibleClientPlacedAndSixteenByForty)
{
    const LLayoutDescriptor layout;
    EXPECT_TRUE(layout.GetClipToParent());
    EXPECT_TRUE(layout.GetIsVisible());
    EXPECT_TRUE(layout.GetEnabled());
    for (int axis : {0, 1}) {
        PositionRule position;
        PlacementRule size;
        // ASSERT is used because the field checks below are meaningless if the read fails.
        ASSERT_EQ(layout.GetPlacement(axis, position, size), 0);
        EXPECT_EQ(position.kind, PositionReferenceClient);
        EXPECT_EQ(position.abs, 0);
        EXPECT_FALSE(position.docked);
        EXPECT_EQ(size.kind, SizeReferenceSelf);
        EXPECT_EQ(size.abs, axis == 0 ? 16 : 40);
    }
}

TEST(LayoutDescriptor, AxisOperationsRejectAnAxisOtherThanXOrY)
{
    LLayoutDescriptor layout;
    PositionRule position;
    // A non-default value that a failed getter must leave alone.
    position.abs = 99;
    PlacementRule size;
    SizeLimitRule minimum, maximum;
    // The loop tests one value just below and one just above the two valid axes 0 and 1.
    for (int axis : {-1, 2}) {
        EXPECT_EQ(layout.GetPlacement(axis, position, size), E_INVALIDARG);
        EXPECT_EQ(layout.SetAxisRules(axis, position, size), E_INVALIDARG);
        EXPECT_EQ(layout.GetSizeLimits(axis, minimum, maximum), E_INVALIDARG);
        EXPECT_EQ(layout.SetSizeLimits(axis, minimum, maximum), E_INVALIDARG);
    }
    // All four rejected calls leave the outputs and both stored axes untouched.
    EXPECT_EQ(position.abs, 99);
    EXPECT_EQ(layout.Axis(0).position.abs, 0);
    EXPECT_EQ(layout.Axis(1).position.abs, 0);
}

TEST(LayoutDescriptor, RulesSetOnOneAxisReadBackThere)
{
    LLayoutDescriptor layout;
    const PositionRule position{0.5f, PositionReferenceNamed, u"left", 0.25f, 7, true};
    const PlacementRule size{SizeReferenceNamed, u"other", 1.0f, -3};
    const SizeLimitRule minimum{true, u"Children", 0.5f, 10};
    const SizeLimitRule maximum{false, String(), 0, 300};
    // Only axis 1 is written, so axis 0 can confirm that axes do not share storage.
    ASSERT_EQ(layout.SetAxisRules(1, position, size), 0);
    ASSERT_EQ(layout.SetSizeLimits(1, minimum, maximum), 0);

    PositionRule p;
    PlacementRule s;
    SizeLimitRule mn, mx;
    ASSERT_EQ(layout.GetPlacement(1, p, s), 0);
    ASSERT_EQ(layout.GetSizeLimits(1, mn, mx), 0);
    EXPECT_EQ(p, position);
    // Checks the copied string itself, apart from the rule's own equality.
    EXPECT_EQ(p.name, u"left");
    EXPECT_EQ(s, size);
    EXPECT_EQ(mn, minimum);
    EXPECT_EQ(mx, maximum);
    ASSERT_EQ(layout.GetPlacement(0, p, s), 0);
    // The untouched axis still equals a default-constructed rule.
    EXPECT_EQ(p, PositionRule{});
}

TEST(LayoutDescriptor, CloneCopiesEveryAttributeAndSharesNothing)
{
    RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor);
    layout->SetClipToParent(false);
    layout->SetZOrder(3);
    layout->SetTabStop(4);
    layout->SetIsVisible(false);
    layout->SetEnabled(false);
    layout->SetTextDecoration(u"Underline");
    layout->SetLayoutOrder(5);
    for (int axis : {0, 1}) {
        LayoutAxis& a = layout->Axis(axis);
        a.position = {0.5f + axis, PositionReferenceNamed, u"pos", 0.25f, 7.0 + axis, axis == 1};
        a.size = {SizeReferenceNamed, u"size", 2.0f, 9.0 + axis};
        a.minimum = {true, u"min", 0.5f, 1.0 + axis};
        a.maximum = {true, u"max", 0.75f, 100.0 + axis};
        a.overflow = axis == 0 ? TextOverflowWrap : TextOverflowExpand;
    }

    // Clone must return a distinct object carrying every scalar and both full axes.
    const RCPtr<LLayoutDescriptor> copy = layout->Clone();
    ASSERT_NE(copy.Get(), layout.Get());
    EXPECT_FALSE(copy->GetClipToParent());
    EXPECT_EQ(copy->GetZOrder(), 3);
    EXPECT_EQ(copy->GetTabStop(), 4);
    EXPECT_FALSE(copy->GetIsVisible());
    EXPECT_FALSE(copy->GetEnabled());
    EXPECT_EQ(copy->GetTextDecoration(), u"Underline");
    EXPECT_EQ(copy->GetLayoutOrder(), 5);
    for (int axis : {0, 1}) {
        const LayoutAxis& a = layout->Axis(axis);
        const LayoutAxis& c = copy->Axis(axis);
        EXPECT_EQ(c.position, a.position);
        EXPECT_EQ(c.size, a.size);
        EXPECT_EQ(c.minimum, a.minimum);
        EXPECT_EQ(c.maximum, a.maximum);
        EXPECT_EQ(c.overflow, a.overflow);
    }
    // Changing the clone's axis name and layout order leaves the source unchanged, so the clone
    // shares no axis storage.
    copy->Axis(0).position.name = u"changed";
    copy->SetLayoutOrder(9);
    EXPECT_EQ(layout->Axis(0).position.name, u"pos");
    EXPECT_EQ(layout->GetLayoutOrder(), 5);
}

TEST(LayoutDescriptor, RenameReferenceRewritesPositionAndSizeNamesOnly)
{
    LLayoutDescriptor layout;
    // On axis 1 the size name differs from "old", to show that a non-matching name is skipped.
    for (int axis : {0, 1}) {
        layout.Axis(axis).position.name = u"old";
        layout.Axis(axis).size.name = axis == 0 ? u"old" : u"keep";
        layout.Axis(axis).minimum.name = u"old";
        layout.Axis(axis).maximum.name = u"old";
    }
    // Only position and size names equal to "old" are rewritten; minimum and maximum names stay
    // "old" even when they match.
    layout.RenameReference(u"old", u"new");
    EXPECT_EQ(layout.Axis(0).position.name, u"new");
    EXPECT_EQ(layout.Axis(0).size.name, u"new");
    EXPECT_EQ(layout.Axis(1).position.name, u"new");
    EXPECT_EQ(layout.Axis(1).size.name, u"keep");
    for (int axis : {0, 1}) {
        EXPECT_EQ(layout.Axis(axis).minimum.name, u"old");
        EXPECT_EQ(layout.Axis(axis).maximum.name, u"old");
    }
}

TEST(LayoutRules, EqualityComparesNamesOnlyForNamedReferences)
{
    // A client-relative position ignores its name, so a and b differ only in name and still
    // compare equal.
    PositionRule a{0, PositionReferenceClient, u"x", 0, 0, false};
    PositionRule b = a;
    b.name = u"y";
    EXPECT_EQ(a, b);
    // Once the kind is named, the name takes part in equality.
    a.kind = b.kind = PositionReferenceNamed;
    EXPECT_NE(a, b);
    b.name = u"x";
    // With names equal again, another field such as docked still makes them differ.
    b.docked = true;
    EXPECT_NE(a, b);

    PlacementRule s{SizeReferenceSelf, u"x", 0, 16};
    PlacementRule t = s;
    t.name = u"y";
    EXPECT_EQ(s, t);
    s.kind = t.kind = SizeReferenceNamed;
    EXPECT_NE(s, t);
    t.name = u"x";
    t.abs = 17;
    EXPECT_NE(s, t);

    // For limits the switch is hasReference rather than a kind: with it false, the names are
    // ignored.
    SizeLimitRule m{false, u"x", 0.5f, 1};
    SizeLimitRule n = m;
    n.name = u"y";
    EXPECT_EQ(m, n);
    m.hasReference = n.hasReference = true;
    EXPECT_NE(m, n);
    n.name = u"x";
    n.rel = 0.25f;
    EXPECT_NE(m, n);
}

TEST(ControlDescriptor, CopyTakesTheNewNameAndOwnsItsChildrenArray)
{
    // The source has a parent and one child so the copy can be checked for a shared parent and a
    // separate child array.
    RCPtr<LControlDescriptor> parent(new LControlDescriptor(u"Application", u"App", nullptr));
    RCPtr<LControlDescriptor> source(new LControlDescriptor(u"Framework.Button", u"ok", parent.Get()));
    RCPtr<LControlDescriptor> child(new LControlDescriptor(u"Framework.Label", u"text", source.Get()));
    source->AddChild(child);
    source->SetSkin(RCPtr<LSkinDescriptor>(new LSkinDescriptor(u"Default")));
    source->SetLayout(RCPtr<LLayoutDescriptor>(new LLayoutDescriptor));
    source->SetCreateParams(RCPtr<LStringTable>(new LStringTable));
    // The creator only returns its first argument; the test compares the function value itself,
    // not what it does.
    const ControlCreateFunction creator = [](RCPtr<LControl>& result, LControl*,
                                             const RCPtr<LControlDescriptor>&) -> RCPtr<LControl>& { return result; };
    source->SetCreator(creator);

    // An empty name makes the copy keep the source's name "ok"; a non-empty one replaces it.
    for (const char16_t* name : {u"", u"cancel"}) {
        const RCPtr<LControlDescriptor> copy = source->Copy(name);
        EXPECT_EQ(copy->GetControlName(), *name ? String(name) : String(u"ok"));
        EXPECT_EQ(copy->GetClassName(), u"Framework.Button");
        EXPECT_EQ(copy->GetParent(), parent.Get());
        // Skin, layout, create params and creator are the same objects as the source's, not
        // duplicates.
        EXPECT_EQ(copy->GetSkin().Get(), source->GetSkin().Get());
        EXPECT_EQ(copy->GetLayout().Get(), source->GetLayout().Get());
        EXPECT_EQ(copy->GetCreateParams().Get(), source->GetCreateParams().Get());
        EXPECT_EQ(copy->GetCreator(), creator);
        ASSERT_EQ(copy->GetChildren().GetCount(), 1u);
        // The copy's array holds the same child descriptor as the source's.
        EXPECT_EQ(copy->GetChildren().GetAt(0)->Get(), child.Get());

        // Adding a child to the copy leaves the source with one child, so each copy owns its own
        // array.
        copy->AddChild(RCPtr<LControlDescriptor>(new LControlDescriptor(u"Framework.Label", u"more", copy.Get())));
        EXPECT_EQ(source->GetChildren().GetCount(), 1u);
    }
}

// A new skin has no look list, no font face, font style -1 and no font size.
TEST(SkinDescriptor, StartsWithNoFontRequestAndCountsSizesFromOne)
{
    LSkinDescriptor skin(u"Dark");
    EXPECT_EQ(skin.GetName(), u"Dark");
    EXPECT_FALSE(skin.GetLookList());
    EXPECT_FALSE(skin.GetFontInheritsFromParent());
    EXPECT_FALSE(skin.GetFontSizeIsRelative());
    EXPECT_TRUE(skin.GetFontFace().IsEmpty());
    EXPECT_EQ(skin.GetFontStyle(), -1);
    EXPECT_FALSE(skin.HasFontSize());
    // A size of 0.5 still reports no font size, while 1.0 does.
    skin.SetFontSize(0.5f);
    EXPECT_FALSE(skin.HasFontSize());
    skin.SetFontSize(1.0f);
    EXPECT_TRUE(skin.HasFontSize());
}

TEST(LookList, HoldsItsCountOfEntriesSetByIndex)
{
    // The list starts with three empty slots; GetAt returns a pointer to a slot, so entries are
    // assigned through it.
    RCPtr<LookList> looks(new LookList(3, 0));
    ASSERT_EQ(looks->GetCount(), 3u);
    *looks->GetAt(0) = RCPtr<LLookDescriptor>(new LLookDescriptor(u"Normal"));
    *looks->GetAt(2) = RCPtr<LLookDescriptor>(new LLookDescriptor(u"Pressed"));
    EXPECT_EQ((*looks->GetAt(0))->GetName(), u"Normal");
    // A slot that was never assigned stays null.
    EXPECT_FALSE(*looks->GetAt(1));
    EXPECT_EQ((*looks->GetAt(2))->GetName(), u"Pressed");

    LSkinDescriptor a(u"A"), b(u"B");
    // Both skins hold the same list object rather than their own copies.
    a.SetLookList(looks);
    b.SetLookList(looks);
    EXPECT_EQ(a.GetLookList().Get(), b.GetLookList().Get());
}

TEST(LookDescriptor, TextPropertiesAreSetTogether)
{
    LLookDescriptor look(u"Normal");
    EXPECT_FALSE(look.HasText());
    const RCPtr<LColorizer> black(new LColorizer(u"Black", ColorizerTypeSolid, ColorT{}, ColorT{}, 0, 0, 0, 0));
    const RCPtr<LVisualPartDescriptor> foreground =
        LVisualPartDescriptor::FromColorizer(u"Text", black, 1, 1, ResizeTypeStretch, 1.0f, ImageSource{});
    const LookTextProperties text{0.0f, 4, 1.0f, -4, 0.5f, 0.0f, 2, 1.0f, -2, 0.5f};
    // Text counts as present only once properties and a foreground part are set together.
    EXPECT_EQ(look.SetTextProperties(text, foreground), 0);
    EXPECT_TRUE(look.HasText());
    EXPECT_EQ(look.GetTextProperties().rightAbs, -4);
    EXPECT_EQ(look.GetTextProperties().vAlign, 0.5f);
    EXPECT_EQ(look.GetTextForegroundPart().Get(), foreground.Get());

    const RCPtr<LDockedPart> client(new LDockedPart(foreground, DockedPartPlacement{kDockAll}));
    EXPECT_EQ(look.SetClientPart(client), 0);
    // kDockAll reads back as edge mask 15.
    EXPECT_EQ(look.GetClientPart()->GetPlacement().edgeMask, 15);
    // The client part can also be added to the non-client list; the list then counts one entry.
    look.GetNonClientParts().Append(client);
    EXPECT_EQ(look.GetNonClientParts().GetCount(), 1u);
}

TEST(VisualPartDescriptor, ImageOrColorizerSourcesAndTheirAbsence)
{
    const RCPtr<LColorizer> tint(new LColorizer(u"Tint", ColorizerTypeSolid, ColorT{}, ColorT{}, 0, 0, 0, 0));
    // The last two numbers of the image source become the part's width 30 and height 12, as the
    // checks below show.
    const ImageSource image{u"skins/button.png", 4, 8, 30, 12};

    const RCPtr<LVisualPartDescriptor> tinted =
        LVisualPartDescriptor::FromImage(u"Face", image, ResizeTypeTile, tint, 0.5f, ImageSource{});
    ASSERT_TRUE(tinted);
    EXPECT_EQ(tinted->GetImage().path, u"skins/button.png");
    EXPECT_EQ(tinted->GetColorizer().Get(), tint.Get());
    EXPECT_EQ(tinted->GetWidth(), 30);
    EXPECT_EQ(tinted->GetHeight(), 12);
    EXPECT_EQ(tinted->GetResizeType(), ResizeTypeTile);
    EXPECT_EQ(tinted->GetAlphaModifier(), 0.5f);

    // A colorizer part takes its width and height directly and has an empty image path.
    const RCPtr<LVisualPartDescriptor> fill =
        LVisualPartDescriptor::FromColorizer(u"Fill", tint, 20, 10, ResizeTypeStretch, 1.0f, ImageSource{});
    ASSERT_TRUE(fill);
    EXPECT_TRUE(fill->GetImage().path.IsEmpty());
    EXPECT_EQ(fill->GetWidth(), 20);
    EXPECT_EQ(fill->GetHeight(), 10);

    // An empty image source, or a colorizer part with no colorizer, makes the factory return a
    // null pointer.
    EXPECT_FALSE(LVisualPartDescriptor::FromImage(u"None", ImageSource{}, ResizeTypeStretch, tint, 1.0f,
                                                  ImageSource{}));
    EXPECT_FALSE(LVisualPartDescriptor::FromColorizer(u"None", nullptr, 20, 10, ResizeTypeStretch, 1.0f,
                                                      ImageSource{}));
}

} // namespace

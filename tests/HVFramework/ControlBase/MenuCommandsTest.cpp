/*
 * Checks where menu commands handed to a control end up, and how context menus are built from a
 * control's string table. The fixture opens a window with one control and binds hot keys for some
 * commands in the root window's table and in the application's table. It registers one recorder at
 * the root window and one at the application notification center for all four commands. Tests hand
 * commands to a control, run one idle pass and read which recorder got each one; TearDown
 * unregisters both recorders.
 */
#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "ControlTestSupport.h"
#include "Controls/MenuDescriptor.h"
#include "Notification/NotificationCenter.h"
#include "SkinDocuments.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LMenuDescriptor;
using HV::LMenuItemDescriptor;
using HV::RCPtr;

// "Root" and "Both" are bound in the root window's table, "App" and "Both"
// in the application's, "Free" nowhere; "App" and "Both" sit in a submenu.
RCPtr<LMenuDescriptor> CommandMenu()
{
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->InsertItem(0, u"Root", u"NID_ROOT_CMD", true, false);
    const RCPtr<LMenuItemDescriptor> more = LMenuItemDescriptor::Create(u"More", u"", true, false);
    more->InsertItem(0, u"App", u"NID_APP_CMD", true, false);
    more->InsertSeparator(1);
    more->InsertItem(2, u"Both", u"NID_BOTH_CMD", true, false);
    menu->InsertItem(1, more);
    menu->InsertItem(2, u"Free", u"NID_FREE_CMD", true, false);
    return menu;
}

// Route sends these in this order, so arrivals at each recorder keep that order.
const char16_t* const kCommands[] = {u"NID_ROOT_CMD", u"NID_APP_CMD", u"NID_BOTH_CMD", u"NID_FREE_CMD"};

class MenuCommandsTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Open(OneSkin(R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="100" YSizeAbs="50">
                                      <Skin Name="C" LookList="Red"/>
                                    </SubControl>)"),
                       u"main", 100, 50),
                  0);
        // Both is bound in the two tables under different keys, which lets the tests see which
        // table wins.
        Bind(root->GetHotKeys(), u"Ctrl+R", u"NID_ROOT_CMD");
        Bind(root->GetHotKeys(), u"Ctrl+B", u"NID_BOTH_CMD");
        Bind(app.GetHotKeys(), u"Ctrl+A", u"NID_APP_CMD");
        Bind(app.GetHotKeys(), u"Ctrl+Shift+B", u"NID_BOTH_CMD");
        // Both recorders take every command, Free included, so a command reaching either place
        // shows up, and one reaching neither is simply absent.
        for (const char16_t* command : kCommands) {
            atRoot->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(root), command, 0);
            atApplication->Register(
                HV::ConstRCPtr<HV::LNotificationDistributor>(HV::GetApplicationNotificationCenter()), command, 0);
        }
    }

    void TearDown() override
    {
        atRoot->UnregisterAll();
        atApplication->UnregisterAll();
    }

    static void Bind(HV::LGlobalHotKeyManager* manager, const char16_t* key, const char16_t* command)
    {
        // A failing ASSERT here ends only this helper, and the test carries on with the binding
        // missing.
        ASSERT_EQ(manager->GetBindings().AddBinding(HV::KeyCode::FromString(key), command), 0);
    }

    // Where each delivered command arrived after an idle pass:
    // "<command> at root" or "<command> at application".
    std::vector<std::string> Arrivals()
    {
        // Delivery needs an idle pass. Root arrivals are listed before application ones, so each
        // expected list is ordered by place first, then by kCommands.
        Idle(1, 0.01);
        std::vector<std::string> arrivals;
        for (const RecordedNotification& record : atRoot->Take())
            arrivals.push_back(record.id + " at root");
        for (const RecordedNotification& record : atApplication->Take())
            arrivals.push_back(record.id + " at application");
        return arrivals;
    }

    // Hands every command to the control as a menu does (no source).
    std::vector<std::string> Route(const RCPtr<HV::LControl>& control)
    {
        for (const char16_t* command : kCommands)
            control->OnNotification(nullptr, HV::LNotification::Create(command, nullptr));
        return Arrivals();
    }

    RCPtr<NotificationRecorder> atRoot = NotificationRecorder::Create();
    RCPtr<NotificationRecorder> atApplication = NotificationRecorder::Create();
};

using Arrived = std::vector<std::string>;

TEST_F(MenuCommandsTest, BoundCommandsOfTheMenuAndItsSubmenusGoWhereTheirHotKeysGo)
{
    const RCPtr<HV::LControl> main = RootControl();
    // Before any menu is set, none of the commands are routed, bound or not.
    EXPECT_EQ(Route(main), Arrived{});

    EXPECT_EQ(main->SetMenuDescriptor(CommandMenu()), 0);
    // The root window's table wins where both bind; a command no table
    // binds is left to handlers of the control's own.
    EXPECT_EQ(Route(main), (Arrived{"NID_ROOT_CMD at root", "NID_BOTH_CMD at root", "NID_APP_CMD at application"}));

    // Clearing the menu takes the registrations away again.
    EXPECT_EQ(main->SetMenuDescriptor(nullptr), 0);
    EXPECT_EQ(Route(main), Arrived{});
    EXPECT_FALSE(main->GetMenuDescriptor());
}

TEST_F(MenuCommandsTest, ReplacingTheMenuMovesTheRegistrations)
{
    const RCPtr<HV::LControl> main = RootControl();
    main->SetMenuDescriptor(CommandMenu());
    const RCPtr<LMenuDescriptor> other = LMenuDescriptor::Create();
    other->InsertItem(0, u"App", u"NID_APP_CMD", true, false);
    // Only App from the new menu stays routed; Root and Both, from the old menu, no longer arrive.
    main->SetMenuDescriptor(other);
    EXPECT_EQ(Route(main), Arrived{"NID_APP_CMD at application"});
}

TEST_F(MenuCommandsTest, RegisteringNoMenuIsRefused)
{
    // A null menu gives E_INVALIDARG whatever the second argument is.
    EXPECT_EQ(RootControl()->RegisterMenuCommands(nullptr, true), E_INVALIDARG);
    EXPECT_EQ(RootControl()->RegisterMenuCommands(nullptr, false), E_INVALIDARG);
}

TEST_F(MenuCommandsTest, ACommandNoTableBindsStillReachesTheApplication)
{
    const RCPtr<HV::LControl> main = RootControl();
    for (const char16_t* command : kCommands)
        EXPECT_EQ(main->OnMenuCommand(nullptr, HV::LNotification::Create(command, nullptr)), 1);
    EXPECT_EQ(Arrivals(), (Arrived{"NID_ROOT_CMD at root", "NID_BOTH_CMD at root", "NID_APP_CMD at application",
                                   "NID_FREE_CMD at application"}));
}

TEST_F(MenuCommandsTest, WithoutARootWindowTheApplicationsTableAndReceiverServe)
{
    const RCPtr<HV::LControl> loose(new HV::LControl(nullptr, u"loose"));
    loose->Initialize();
    loose->SetCreated();
    loose->SetMenuDescriptor(CommandMenu());
    // With no root window the root table plays no part: App and Both go by the application's
    // bindings, and Root, which is bound only at the root, arrives nowhere.
    EXPECT_EQ(Route(loose), (Arrived{"NID_APP_CMD at application", "NID_BOTH_CMD at application"}));
}

TEST_F(MenuCommandsTest, TheUpdaterIsMadeOnceAndLetsItsControlGo)
{
    // Counts live TestControl objects, so the end of the scope can show whether the control was
    // freed.
    const int before = LiveTestControls();
    {
        const RCPtr<HV::LControl> control(new TestControl(nullptr, u"owner", true));
        const std::int32_t internal = control->GetInternalReferenceCount();
        const RCPtr<HV::LMenuItemUpdater> updater = control->GetMenuItemUpdater();
        ASSERT_TRUE(updater);
        EXPECT_EQ(updater->GetControl(), control);
        EXPECT_EQ(control->GetMenuItemUpdater(), updater);
        // The updater adds one internal reference rather than an outside one, so it does not keep
        // the control alive.
        EXPECT_EQ(control->GetInternalReferenceCount(), internal + 1);
        EXPECT_EQ(LiveTestControls(), before + 1);
    }
    // The updater's back reference was internal: the control went with
    // its last outside reference.
    EXPECT_EQ(LiveTestControls(), before);
}

// A control whose string table the test writes.
class TableControl : public HV::LControl
{
public:
    // Builds a string table from the entries; the default constructor leaves the table null, and
    // then no menus are expected.
    explicit TableControl(const std::map<HV::String, HV::String>& entries)
        : HV::LControl(nullptr, u"table"), m_table(new HV::LStringTable(entries))
    {
    }
    TableControl() : HV::LControl(nullptr, u"table") {}

    HV::ConstRCPtr<HV::LStringTable> GetStringTable() const override { return m_table; }

private:
    HV::ConstRCPtr<HV::LStringTable> m_table;
};

// Each menu as its entries' "label(command)", submenus in braces.
std::string Describe(const LMenuDescriptor& menu)
{
    // Recurses into any entry that has children, so a submenu's items appear in braces after its
    // label, and entries are joined by single spaces.
    std::string out;
    for (std::uint32_t i = 0; i < menu.GetCount(); ++i) {
        const LMenuItemDescriptor& entry = *menu.GetEntry(i);
        out += std::string(i ? " " : "") + Narrow(entry.GetLabel());
        if (!entry.GetCommand().IsEmpty())
            out += "(" + Narrow(entry.GetCommand()) + ")";
        if (entry.GetCount() > 0)
            out += "{" + Describe(entry) + "}";
    }
    return out;
}

TEST(ContextMenuStrings, BuildOneMenuOrOneMenuPerName)
{
    struct Case
    {
        const char* what;
        std::map<HV::String, HV::String> entries;
        std::vector<std::string> menus;
    };
    // IDs read CONTEXT_MENU, an optional _name, then .index.command, and an ID ending in a dot
    // makes a submenu whose entries are keyed CONTEXT_MENU_name.<submenu>.index.command. In the
    // second case, indices 1 and 2 with no 0 give one menu with no entries. In the sixth,
    // CONTEXT_MENU_ABC is not read as submenu C of menu A, which stays empty.
    const Case cases[] = {
        {"one menu, its pairs in ID order",
         {{u"CONTEXT_MENU.1.NID_B", u"B"}, {u"CONTEXT_MENU.0.NID_A", u"A"}},
         {"A(NID_A) B(NID_B)"}},
        {"one menu even when no pair is in index order",
         {{u"CONTEXT_MENU.2.b", u"B"}, {u"CONTEXT_MENU.1.a", u"A"}},
         {""}},
        {"named menus in name order",
         {{u"CONTEXT_MENU_B.0.Close", u"Close"}, {u"CONTEXT_MENU_A.0.Open", u"Open"}},
         {"Open(Open)", "Close(Close)"}},
        {"the unnamed menu hides the named ones",
         {{u"CONTEXT_MENU_A.0.Open", u"Open"}, {u"CONTEXT_MENU.0.Cut", u"Cut"}},
         {"Cut(Cut)"}},
        {"a name that begins another keeps to its own entries",
         {{u"CONTEXT_MENU_A.0.Open", u"Open"}, {u"CONTEXT_MENU_AB.0.Close", u"Close"}},
         {"Open(Open)", "Close(Close)"}},
        {"also where the rest would read as a submenu",
         {{u"CONTEXT_MENU_A.0.C.", u"More"}, {u"CONTEXT_MENU_ABC.0.Close", u"Close"}},
         {"", "Close(Close)"}},
        {"submenus of a named menu",
         {{u"CONTEXT_MENU_A.0.Sub.", u"More"}, {u"CONTEXT_MENU_A.Sub.0.Deep", u"Deep"}},
         {"More{Deep(Deep)}"}},
        {"IDs without a dot name no menu", {{u"CONTEXT_MENUX", u"x"}, {u"LABEL", u"Label"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RCPtr<TableControl> control(new TableControl(c.entries));
        HV::RCPtrArray<LMenuDescriptor, 1, 0> menus;
        // BuildContextMenus is expected to return 1 whether or not it finds any menu.
        EXPECT_EQ(control->BuildContextMenus(menus), 1);
        std::vector<std::string> described;
        for (std::uint32_t i = 0; i < menus.GetCount(); ++i)
            described.push_back(Describe(**menus.GetAt(i)));
        EXPECT_EQ(described, c.menus);
    }
    HV::RCPtrArray<LMenuDescriptor, 1, 0> none;
    EXPECT_EQ(RCPtr<TableControl>(new TableControl)->BuildContextMenus(none), 1);
    EXPECT_EQ(none.GetCount(), 0u);
}

} // namespace
} // namespace velmora::test

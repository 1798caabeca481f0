/*
 * Exercises the framework's application object and its string table without any windows. The table
 * tests cover adding, replacing and reading texts and listing them in order. The application tests
 * cover the process-wide instance pointer, the default font, the clock, the framework string table
 * and the resource module. They also cover the test application's documents, desktop area, keys
 * and cursors. Virtual time from the platform clock makes every time check exact.
 */
#include "Application/FrameworkApp.h"
#include "Application/StringTable.h"
#include "Utilities/ResourceModule.h"

#include "TestApplication.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {

using HV::LStringTable;
using HV::String;

TEST(StringTable, SetGetAndSortedEntries)
{
    HV::RCPtr<LStringTable> table(new LStringTable);
    // SetString answers 0 for a new key and 1 when it replaces a value, and keys are
    // case-sensitive: "B" becomes a third entry beside "b".
    EXPECT_EQ(table->SetString(u"b", u"second"), 0);
    EXPECT_EQ(table->SetString(u"a", u"first"), 0);
    EXPECT_EQ(table->SetString(u"B", u"upper"), 0);
    EXPECT_EQ(table->SetString(u"b", u"again"), 1);
    // An empty key is refused with E_INVALIDARG and adds no entry, which the count of three below
    // confirms.
    EXPECT_EQ(table->SetString(u"", u"nothing"), E_INVALIDARG);

    String text = u"kept";
    // A miss returns false and leaves the output string as it was, so a caller's preset value
    // survives.
    EXPECT_FALSE(table->GetString(u"A", text));
    EXPECT_EQ(text, u"kept");
    EXPECT_TRUE(table->GetString(u"b", text));
    EXPECT_EQ(text, u"again");

    HV::Array<HV::StringTableEntry> entries;
    // The stale entry shows that GetEntries replaces the array's contents rather than appending to
    // them.
    entries.Append({u"stale", u"entry"});
    EXPECT_EQ(table->GetEntries(entries), 0);
    ASSERT_EQ(entries.GetCount(), 3u);
    // "B" sorting before "a" shows the order is by character code, not alphabetical ignoring case;
    // the last entry carries the replaced value of "b".
    EXPECT_EQ(entries.GetAt(0)->first, u"B");
    EXPECT_EQ(entries.GetAt(1)->first, u"a");
    EXPECT_EQ(entries.GetAt(2)->second, u"again");
}

TEST(FrameworkApp, IsReachedThroughTheProcessWidePointerWhileItLives)
{
    // Outside an application's lifetime both static lookups return null.
    EXPECT_EQ(HV::LFrameworkApp::GetInstance(), nullptr);
    EXPECT_EQ(HV::LFrameworkApp::GetMeasurementRendererOfApp(), nullptr);
    {
        HV::LFrameworkApp application;
        EXPECT_EQ(HV::LFrameworkApp::GetInstance(), &application);
        // Without root windows there is nothing to measure with.
        EXPECT_EQ(application.GetMeasurementRenderer(), nullptr);
        // Constructing a second application while one lives throws std::logic_error, and the first
        // stays the registered instance.
        EXPECT_THROW(HV::LFrameworkApp second, std::logic_error);
        EXPECT_EQ(HV::LFrameworkApp::GetInstance(), &application);
    }
    // Destroying the application clears the instance pointer, so a later application can register.
    EXPECT_EQ(HV::LFrameworkApp::GetInstance(), nullptr);

    velmora::test::TestApplication testApplication;
    // The static lookup goes through the living instance to its measurement renderer, here the
    // test application's own.
    EXPECT_EQ(HV::LFrameworkApp::GetMeasurementRendererOfApp(), &testApplication.Renderer());
}

TEST(FrameworkApp, ServicesDefaultFontClockStringsAndModule)
{
    using namespace std::chrono_literals;
    // The application reads the platform clock, so under virtual time only RunFor moves it and the
    // difference below is exactly 250.
    velmora::platform::UseVirtualTime(5s);
    HV::LFrameworkApp application;

    String face;
    float size = 0;
    int style = -1;
    application.GetDefaultFont(face, size, style);
    EXPECT_EQ(face, u"Segoe UI");
    EXPECT_EQ(size, 9.0f);
    EXPECT_EQ(style, 0);
    // SetDefaultFont replaces all three values, and each reads back unchanged, including a
    // fractional size.
    application.SetDefaultFont(u"Tahoma", 15.75f, 1);
    application.GetDefaultFont(face, size, style);
    EXPECT_EQ(face, u"Tahoma");
    EXPECT_EQ(size, 15.75f);
    EXPECT_EQ(style, 1);

    const DWORD start = application.GetMilliseconds();
    velmora::platform::RunFor(250ms);
    EXPECT_EQ(application.GetMilliseconds() - start, 250u);

    ASSERT_NE(application.GetFrameworkStringTable(), nullptr);
    application.GetFrameworkStringTable()->SetString(u"EDIT_CUT", u"Cut");
    String text;
    EXPECT_TRUE(application.GetFrameworkStringTable()->GetString(u"EDIT_CUT", text));

    // Any non-null value serves as the module handle; GetInstanceHandle reports what
    // SetResourceModule set.
    const HMODULE module = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x1000));
    HV::SetResourceModule(module);
    EXPECT_EQ(application.GetInstanceHandle(), module);
    // Reset so that later tests in the process do not see the handle.
    HV::SetResourceModule(nullptr);
}

} // namespace

namespace {

TEST(TestApplication, OffersTheDocumentsFactoryClockDesktopKeysAndCursors)
{
    using namespace std::chrono_literals;
    velmora::platform::UseVirtualTime(2s);
    velmora::test::TestApplication application;
    EXPECT_EQ(application.GetTime(), 10.0);
    const DWORD start = application.GetMilliseconds();
    velmora::platform::RunFor(1500ms);
    // GetTime counts in seconds: 1500 ms of virtual time adds exactly 1.5.
    EXPECT_EQ(application.GetTime(), 11.5);
    EXPECT_EQ(application.GetMilliseconds() - start, 1500u);

    // No control factory exists until LoadDocuments has read a skin.
    EXPECT_FALSE(application.GetControlFactory());
    ASSERT_EQ(application.LoadDocuments(R"(<Root><Application Name="Tandrel"/><Skins><Skin Name="s">
        <SubControl Class="A" Name="mainControl"/></Skin></Skins></Root>)"),
              0);
    ASSERT_TRUE(application.GetControlFactory());
    EXPECT_TRUE(application.GetControlFactory()->FindControlDescriptor(u"mainControl"));
    // The built-in framework texts became the application's.
    String text;
    EXPECT_TRUE(application.GetFrameworkStringTable()->GetString(u"STARTUP_ERROR_CAPTION", text));
    EXPECT_EQ(text, u"Error");

    int x = -1, y = -1, width = -1, height = -1;
    application.SetScreenWorkArea(0, 0, 800, 560);
    application.GetScreenWorkArea(x, y, width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 560);
    application.SetCursorPos(12, -3);
    EXPECT_EQ(application.GetCursorPos().x, 12);
    EXPECT_EQ(application.GetCursorPos().y, -3);
    application.SetKeyDown(0x10, true);
    // A key set down reports the 0x8000 bit in its state; a key never set reports 0.
    EXPECT_EQ(application.GetKeyState(0x10) & 0x8000, 0x8000);
    EXPECT_EQ(application.GetKeyState(0x11), 0);

    const HV::CursorHandle arrow = HV::GetCursorByName(u"UI_CURSOR_ARROW");
    // Cursor names resolve to non-zero handles, different names to different handles, and repeated
    // lookups of one name to the same handle.
    EXPECT_NE(arrow, 0u);
    EXPECT_NE(HV::GetCursorByName(u"UI_CURSOR_DROP_MOVE"), arrow);
    EXPECT_EQ(HV::GetCursorByName(u"UI_CURSOR_ARROW"), arrow);
}

} // namespace

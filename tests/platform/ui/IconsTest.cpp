// Icon and cursor groups of the program's resources (compiled from
// ProgramResources.txt) and the system's icons.
#include "ui/Icons.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <iterator>

namespace {

using velmora::platform::IconImageOf;
using velmora::platform::LoadCursorResource;

TEST(Icons, GroupsLoadTheirImageNearestTheSystemSize)
{
    // A null module name gives the program's own module, so the loads below search the program's
    // resources.
    const HMODULE program = GetModuleHandleW(nullptr);
    // Each case's image is loaded when the array is built, so every load runs before any check in
    // the loop.
    const struct {
        std::optional<velmora::platform::IconImage> image;
        int size;
        std::uint32_t colour;
        bool cursor;
        int hotspotX, hotspotY;
    } cases[] = {
        // 16, 32 and 48 drawn: 32 is loaded.
        {IconImageOf(LoadIconW(program, MAKEINTRESOURCEW(128))), 32, 0xFF3366CC, false, 0, 0},
        // A named group with one image, in any letter case.
        {IconImageOf(LoadIconW(program, u"app_small")), 16, 0xFF00FF00, false, 0, 0},
        {IconImageOf(LoadCursorW(program, MAKEINTRESOURCEW(102))), 32, 0xFF202020, true, 3, 4},
        {IconImageOf(LoadCursorResource(nullptr, MAKEINTRESOURCEW(103))), 32, 0xFFC0C0C0, true, 15, 16},
    };
    // Each expected image is a square of `size` by `size` pixels, all of one colour. Only the
    // cursors carry a hotspot; icons expect 0, 0.
    for (const auto& c : cases) {
        const auto& image = c.image;
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.size);
        EXPECT_EQ(image->height, c.size);
        EXPECT_EQ(image->cursor, c.cursor);
        EXPECT_EQ(image->hotspotX, c.hotspotX);
        EXPECT_EQ(image->hotspotY, c.hotspotY);
        // This is an ASSERT so that a wrong pixel count stops the case before all_of scans a
        // buffer of the wrong length.
        ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(c.size * c.size));
        EXPECT_TRUE(std::all_of(image->pixels.begin(), image->pixels.end(),
                                [&](std::uint32_t pixel) { return pixel == c.colour; }));
    }
    // Shared: every load of a resource gives its one handle, which stays.
    const HICON icon = LoadIconW(program, MAKEINTRESOURCEW(128));
    // "#128" names the same group as the number 128, and it returns the same shared handle rather
    // than a new one.
    EXPECT_EQ(LoadIconW(program, u"#128"), icon);
    // Here a null module also means the program's own, and "#102" matches cursor number 102.
    EXPECT_EQ(LoadCursorResource(program, MAKEINTRESOURCEW(102)), LoadCursorResource(nullptr, u"#102"));
    // DestroyIcon reports success on a shared handle, yet the image can still be read from it
    // afterwards.
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_TRUE(IconImageOf(icon));
}

TEST(Icons, SystemIconsWithoutModule)
{
    // With a null module, IDI_APPLICATION is one of the system's icons, and that icon is 32 pixels
    // wide.
    const HICON application = LoadIconW(nullptr, IDI_APPLICATION);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(IconImageOf(application)->width, 32);
    // Each system id has its own handle, and loading the same id again returns the same handle.
    EXPECT_NE(LoadIconW(nullptr, IDI_ERROR), application);
    EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), application);
    // The program's resources have no group 32512: not the system's icon.
    SetLastError(0);
    // With the program's module, the same id is looked up only among the program's own groups.
    EXPECT_EQ(LoadIconW(GetModuleHandleW(nullptr), IDI_APPLICATION), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

// Each failure must report its own error code, covering missing groups, damaged data and bad
// arguments.
TEST(Icons, MissingAndDamagedGroupsFailWithTheirReason)
{
    // A module of groups made here: one naming an image it lacks, one whose
    // image is no 32-bit bitmap, one of no images.
    static const unsigned char missingImage[] = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 0x28, 0, 0, 0, 9, 0};
    static const unsigned char badGroup[] = {0, 0, 1, 0, 0, 0};
    static const unsigned char badImageGroup[] = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 0x28, 0, 0, 0, 1, 0};
    static const unsigned char badImage[40] = {40, 0, 0, 0, 32, 0, 0, 0, 64, 0, 0, 0, 1, 0, 8, 0};
    // Type "#14" is the icon-group type (RT_GROUP_ICON) and "#3" the icon-image type (RT_ICON).
    // Each group is named by number, as the loads below ask for them.
    static const velmora::platform::ResourceEntry entries[] = {
        {u"#14", u"#1", std::begin(missingImage), std::end(missingImage)},
        {u"#14", u"#2", std::begin(badImageGroup), std::end(badImageGroup)},
        {u"#14", u"#3", std::begin(badGroup), std::end(badGroup)},
        {u"#3", u"#1", std::begin(badImage), std::end(badImage)},
    };
    // The address of a static int serves as a handle distinct from any real module.
    static int moduleMark = 0;
    const auto module = reinterpret_cast<HMODULE>(&moduleMark);
    // The registration is a named object, so the table stays registered through every case below.
    const velmora::platform::ResourceTableRegistration registration(module, entries, std::size(entries));

    const HMODULE program = GetModuleHandleW(nullptr);
    const struct {
        std::function<HICON()> load;
        DWORD error;
    } cases[] = {
        {[&] { return LoadIconW(program, MAKEINTRESOURCEW(129)); }, ERROR_RESOURCE_NAME_NOT_FOUND},
        // Cursors and icons are separate groups.
        {[&] { return reinterpret_cast<HICON>(LoadCursorResource(program, MAKEINTRESOURCEW(128))); },
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {[&] { return LoadIconW(nullptr, MAKEINTRESOURCEW(1)); }, ERROR_RESOURCE_NAME_NOT_FOUND},
        {[&] { return LoadIconW(program, nullptr); }, ERROR_INVALID_PARAMETER},
        {[&] { return LoadIconW(module, MAKEINTRESOURCEW(1)); }, ERROR_INVALID_DATA},
        {[&] { return LoadIconW(module, MAKEINTRESOURCEW(2)); }, ERROR_INVALID_DATA},
        {[&] { return LoadIconW(module, MAKEINTRESOURCEW(3)); }, ERROR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        // The error is cleared first, so the code compared afterwards is the one this load set.
        SetLastError(0);
        EXPECT_EQ(c.load(), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    int local = 0;
    // A pointer to a local variable is not an icon handle. No image comes from it, and DestroyIcon
    // refuses it with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(IconImageOf(reinterpret_cast<HICON>(&local)));
    EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(&local)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace

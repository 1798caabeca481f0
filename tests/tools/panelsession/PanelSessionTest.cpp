// The panel session run as a program, headless on real time: the walk in both
// skins ends with exit code 0, the client library received exactly the two
// writes the walk makes, and each screenshot has the window's size and
// differs from the one before exactly where the step changes the panel. No
// screenshot is compared with a stored image (font packages change pixels).
#include "SessionRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace velmora::test;
using velmora::platform::PixelImage;

struct Box {
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    bool Inside(const Box& outer) const
    {
        return left >= outer.left && top >= outer.top && right <= outer.right && bottom <= outer.bottom;
    }
};

std::ostream& operator<<(std::ostream& out, const Box& box)
{
    return out << "(" << box.left << ", " << box.top << ") - (" << box.right << ", " << box.bottom << ")";
}

// The bounds of the pixels that differ between two images of one size.
Box Difference(const PixelImage& a, const PixelImage& b)
{
    Box box{a.width, a.height, 0, 0};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

struct Skin {
    const char* name;
    int width;
    int height;
    int scale; // the default skin's pixels in this one
};
constexpr Skin kSkins[] = {{"Default_Kestrine", 324, 219, 1}, {"HighDPI_Kestrine", 648, 437, 2}};

// Where the default skin places what the steps change (the large skin
// doubles it).
constexpr Box kPropertiesPanel{172, 75, 322, 152}; // sample rate and buffer size
constexpr Box kHardwareIcon{250, 157, 270, 177};
constexpr Box kStreamingIcon{250, 182, 270, 202};
constexpr Box kBufferSizeSlider{172, 139, 250, 151};

Box Scaled(const Box& box, int scale)
{
    return {box.left * scale, box.top * scale, box.right * scale, box.bottom * scale};
}

Box Union(const Box& a, const Box& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

class PanelSessionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = DataRoot() / "panel-screenshots";
        fs::remove_all(folder);
        walk = RunSession({"--headless", "--screenshots", folder.string()});
    }

    static inline fs::path folder;
    static inline SessionRun walk;
};

TEST_F(PanelSessionTest, TheWalkEndsWellInBothSkinsAndPrintsEveryScreenshot)
{
    ASSERT_EQ(walk.status, 0) << walk.output;
    for (const Skin& skin : kSkins)
        for (const char* step : kSteps) {
            const fs::path path = folder / skin.name / (std::string(step) + ".png");
            EXPECT_NE(walk.output.find(path.string() + "\n"), std::string::npos) << path << "\n" << walk.output;
            const std::optional<PixelImage> image = ReadImage(path);
            ASSERT_TRUE(image) << path;
            EXPECT_EQ(image->width, skin.width) << path;
            EXPECT_EQ(image->height, skin.height) << path;
        }
}

TEST_F(PanelSessionTest, TheDeviceReceivesTheRateAndTheDraggedSizeAndNothingElse)
{
    ASSERT_EQ(walk.status, 0) << walk.output;
    const std::regex write(R"(write: parameter (-?\d+) = (\S+))");
    std::vector<std::pair<int, double>> writes;
    for (auto it = std::sregex_iterator(walk.output.begin(), walk.output.end(), write); it != std::sregex_iterator();
         ++it)
        writes.emplace_back(std::stoi((*it)[1]), std::stod((*it)[2]));
    // Per skin: the rate, then the size the drag left, a step of the device's
    // granularity (32) above the 256 it started with.
    ASSERT_EQ(writes.size(), 4u) << walk.output;
    for (std::size_t run = 0; run < 2; ++run) {
        EXPECT_EQ(writes[run * 2].first, 4);
        EXPECT_EQ(writes[run * 2].second, 48000.0);
        EXPECT_EQ(writes[run * 2 + 1].first, 2);
        const double size = writes[run * 2 + 1].second;
        EXPECT_GT(size, 256.0);
        EXPECT_LE(size, 4096.0);
        EXPECT_EQ(static_cast<long>(size) % 32, 0) << size;
    }
}

TEST_F(PanelSessionTest, EachStepChangesOnlyWhatItShould)
{
    ASSERT_EQ(walk.status, 0) << walk.output;
    struct Change {
        const char* before;
        const char* after;
        Box within; // in the default skin's pixels
    };
    const Change changes[] = {
        // The open list, the chosen rate and the dragged size stay within the
        // properties panel (the list may reach below it, not beside it).
        {"01-start", "02-rate-list-open", {kPropertiesPanel.left, kPropertiesPanel.top, kPropertiesPanel.right, 219}},
        {"01-start", "03-rate-48000", kPropertiesPanel},
        {"03-rate-48000", "04-buffer-size-drag", kPropertiesPanel},
        {"04-buffer-size-drag", "05-streaming", kStreamingIcon},
        // A device that is gone streams nothing.
        {"05-streaming", "06-unplugged", Union(Union(kHardwareIcon, kStreamingIcon), kPropertiesPanel)},
        {"06-unplugged", "07-replugged", Union(Union(kHardwareIcon, kStreamingIcon), kPropertiesPanel)},
    };
    for (const Skin& skin : kSkins)
        for (const Change& change : changes) {
            const auto before = ReadImage(folder / skin.name / (std::string(change.before) + ".png"));
            const auto after = ReadImage(folder / skin.name / (std::string(change.after) + ".png"));
            ASSERT_TRUE(before && after);
            const Box changed = Difference(*before, *after);
            SCOPED_TRACE(std::string(skin.name) + ": " + change.before + " -> " + change.after);
            EXPECT_FALSE(changed.Empty());
            EXPECT_TRUE(changed.Inside(Scaled(change.within, skin.scale))) << changed;
        }
    // Unplugged, the streaming icon is the one the device had before it
    // streamed, and the buffer size slider looks disabled; replugged, the
    // hardware icon and the slider are the ones it had before the removal,
    // and it streams no more until it says so.
    const auto sameIcon = [](const PixelImage& a, const PixelImage& b, const Box& box) {
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                if (a.At(x, y) != b.At(x, y))
                    return false;
        return true;
    };
    for (const Skin& skin : kSkins) {
        SCOPED_TRACE(skin.name);
        const auto idle = ReadImage(folder / skin.name / "04-buffer-size-drag.png");
        const auto streaming = ReadImage(folder / skin.name / "05-streaming.png");
        const auto unplugged = ReadImage(folder / skin.name / "06-unplugged.png");
        const auto replugged = ReadImage(folder / skin.name / "07-replugged.png");
        ASSERT_TRUE(idle && streaming && unplugged && replugged);
        const Box streamingIcon = Scaled(kStreamingIcon, skin.scale);
        const Box slider = Scaled(kBufferSizeSlider, skin.scale);
        EXPECT_TRUE(sameIcon(*idle, *unplugged, streamingIcon));
        EXPECT_FALSE(sameIcon(*streaming, *unplugged, streamingIcon));
        EXPECT_FALSE(sameIcon(*streaming, *unplugged, slider));
        for (const Box& box : {kHardwareIcon, kBufferSizeSlider})
            EXPECT_TRUE(sameIcon(*streaming, *replugged, Scaled(box, skin.scale))) << Scaled(box, skin.scale);
        EXPECT_TRUE(sameIcon(*idle, *replugged, streamingIcon));
    }
}

TEST(PanelSessionOptionsTest, BadOptionsExitWithTwo)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"}, {"--dpi"}, {"--dpi", "12"}, {"--dpi", "96x"}, {"--screenshots"}, {"--walk", "extra"}};
    for (const std::vector<std::string>& arguments : bad) {
        const std::string shown = arguments.front() + (arguments.size() > 1 ? " " + arguments.back() : "");
        const SessionRun run = RunSession(arguments);
        EXPECT_EQ(run.status, 2) << shown << "\n" << run.output;
        EXPECT_NE(run.output.find("usage:"), std::string::npos) << shown;
    }
}

} // namespace

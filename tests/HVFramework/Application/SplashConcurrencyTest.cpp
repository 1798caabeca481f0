// The splash thread on real time, racing the user-interface thread's
// commands, its stop and the object's deletion.
#include "Application/Splash.h"

#include "Utilities/Graphics/Bitmap.h"

#include "TestResources.h"

#include "UiControl.h"
#include "platform/Clock.h"
#include "ui/CommCtrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(SplashConcurrencyTest, CommandsStopAndDeletionRaceTheSplashThreadSafely)
{
    velmora::platform::UseRealTime();
    InitCommonControls();
    velmora::platform::PixelImage image;
    image.width = 64;
    image.height = 48;
    image.pixels.assign(64 * 48, 0xFF808080u);
    const std::vector<std::uint8_t> png = velmora::platform::EncodePng(image, false);
    velmora::test::TestResources resources;
    resources.Add(u"GDIPLUS", u"SPLASH_PNG", std::string(png.begin(), png.end()));
    const HV::ConstRCPtr<HV::LBitmap> bitmap = HV::LBitmap::GetCachedBitmap(u"::splash.png");
    ASSERT_TRUE(bitmap);

    for (int round = 0; round < 20; ++round) {
        auto splash = std::make_unique<HV::SplashWnd>();
        splash->SetImage(*bitmap);
        splash->Start();
        // However slow the thread is, these only post.
        splash->Animate(0, 100, 1);
        for (int position = 0; position <= 100; position += 25)
            splash->SetProgress(position);
        if (round % 2 == 0)
            splash->Stop();
        // What holds under any load: the object lets go of the thread and the
        // image at once, and deleting it never frees what a thread that has
        // not ended yet still reads.
        EXPECT_FALSE(splash->IsRunning() && round % 2 == 0);
        splash.reset();
    }
}

} // namespace

// The progress bar common control: its messages and how it draws into its
// parent.
#include "UiControl.h"
#include "ui/CommCtrl.h"

#include <gtest/gtest.h>

namespace {

class ProgressBarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitCommonControls();
        InitCommonControls(); // a second time changes nothing
        parent = CreateWindowExW(0, u"PARENT", u"", WS_POPUP, 0, 0, 100, 40, nullptr, nullptr, nullptr, nullptr);
        bar = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD | WS_VISIBLE, 10, 10, 82, 12, parent, nullptr,
                              nullptr, nullptr);
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override { DestroyWindow(parent); }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageW(bar, message, wParam, lParam);
    }

    HWND parent = nullptr;
    HWND bar = nullptr;
};

TEST_F(ProgressBarTest, MessagesAnswerTheOldValueAndKeepThePositionInRange)
{
    struct Step {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
        int position; // afterwards
    };
    const Step steps[] = {
        {PBM_GETPOS, 0, 0, 0, 0},
        {PBM_SETRANGE, 0, 0x00C80014, 0x00640000, 20},   // 20..200 (was 0..100); 0 moves up to 20
        {PBM_SETPOS, 250, 0, 20, 200},                  // past the maximum: the maximum
        {PBM_SETPOS, 190, 0, 200, 190},
        {PBM_SETSTEP, 7, 0, 10, 190},                   // the first step is 10
        {PBM_STEPIT, 0, 0, 190, 197},
        {PBM_STEPIT, 0, 0, 197, 20},                    // past the maximum: starts over
        {PBM_DELTAPOS, static_cast<WPARAM>(-5), 0, 20, 20},
        {PBM_DELTAPOS, 30, 0, 20, 50},
        {PBM_GETRANGE, TRUE, 0, 20, 50},
        {PBM_GETRANGE, FALSE, 0, 200, 50},
        {PBM_SETBARCOLOR, 0, 0x0000FF, static_cast<LRESULT>(CLR_DEFAULT), 50},
        {PBM_SETBARCOLOR, 0, static_cast<LPARAM>(CLR_DEFAULT), 0x0000FF, 50},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Send(step.message, step.wParam, step.lParam), step.answer) << std::hex << step.message;
        EXPECT_EQ(Send(PBM_GETPOS), step.position) << std::hex << step.message;
    }
}

TEST_F(ProgressBarTest, DrawsItsTrackAndFillIntoTheParent)
{
    Send(PBM_SETPOS, 50);
    Send(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(MakeColorRef(0x12, 0x34, 0x56)));
    const std::optional<velmora::platform::PixelImage> image = velmora::platform::WindowImage(parent);
    ASSERT_TRUE(image);
    // 80 inner pixels at 50 %: x 11 to 50 filled, 51 to 90 track.
    EXPECT_EQ(image->At(10, 15), 0xFFBCBCBCu);  // border
    EXPECT_EQ(image->At(11, 15), 0xFF123456u);
    EXPECT_EQ(image->At(50, 15), 0xFF123456u);
    EXPECT_EQ(image->At(51, 15), 0xFFE6E6E6u);
    EXPECT_EQ(image->At(91, 15), 0xFFBCBCBCu);
    EXPECT_EQ(image->At(92, 15), 0xFF000000u);  // outside the bar: the parent's own
    EXPECT_EQ(image->At(50, 9), 0xFF000000u);
}

} // namespace

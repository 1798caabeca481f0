// The status bar's texts posted from worker threads on real time, racing
// the user-interface thread's idle passes: only the latest text of a pass
// is shown, texts never go back to an older one, and the last one posted
// is what remains.
#include "Controls/StatusBar.h"

#include "ControlsTestSupport.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {
namespace {

using HV::LStatusBar;
using HV::RCPtr;

// Chosen before the fixture's application picks the virtual clock.
struct OnRealTime
{
    OnRealTime() { velmora::platform::UseRealTime(); }
};

class StatusBarConcurrencyTest : private OnRealTime, public StandardControlsFixture
{
protected:
    void SetUp() override
    {
        HV::LNotification::SetPooling(true);
        ASSERT_EQ(OpenLayout(R"(
          <SubControl Class="Framework.StatusBar" Name="status" XSizeAbs="200" YSizeAbs="20"><Skin Name="C" LookList="Red">
            <SubControl Class="Framework.Label" Name="label1" XSizeAbs="200" YSizeAbs="20"><Skin Name="C" LookList="Plain"/></SubControl>
          </Skin></SubControl>)"),
                  0);
        status = FindAs<LStatusBar>(u"status");
        ASSERT_TRUE(status);
    }
    void TearDown() override
    {
        status = nullptr;
        Close();
        HV::LNotification::SetPooling(false);
    }

    std::string Shown() const { return Narrow(Find(u"status/label1")->GetText()); }

    RCPtr<LStatusBar> status;
};

TEST_F(StatusBarConcurrencyTest, ThreeTextsPostedFromAWorkerBetweenTwoIdlePassesShowOnlyTheLast)
{
    app.OnIdle(true);
    std::thread worker([&] {
        for (const char16_t* text : {u"first", u"second", u"third"})
            EXPECT_EQ(status->PostStatusText(text), 0);
    });
    worker.join();
    EXPECT_EQ(Shown(), "");
    app.OnIdle(true);
    EXPECT_EQ(Shown(), "third");
}

TEST_F(StatusBarConcurrencyTest, TextsPostedWhileIdlePassesRunNeverGoBackAndTheLastRemains)
{
    constexpr int kTexts = 2000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 1; i <= kTexts; ++i)
            EXPECT_EQ(status->PostStatusText(HV::String::Format(u"%d", i)), 0);
        done = true;
    });
    int last = 0;
    const auto check = [&] {
        app.OnIdle(true);
        const std::string shown = Shown();
        const int number = shown.empty() ? 0 : std::stoi(shown);
        EXPECT_GE(number, last);
        last = number;
    };
    while (!done)
        check();
    worker.join();
    check();
    EXPECT_EQ(last, kTexts);
}

TEST_F(StatusBarConcurrencyTest, SeveralWorkersPostWhileTheBarShowsTextsAtOnce)
{
    constexpr int kWorkers = 4;
    constexpr int kTexts = 500;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kTexts; ++i)
                EXPECT_EQ(status->PostStatusText(HV::String::Format(u"w%d %d", w, i)), 0);
        });
    for (int i = 0; i < 200; ++i) {
        status->SetStatusTextNow(u"now");
        EXPECT_EQ(Shown(), "now");
        app.OnIdle(true);
    }
    for (std::thread& worker : workers)
        worker.join();
    app.OnIdle(true);
    // The text shown at once, or, when posting went on after it, the last
    // text posted, which is one worker's last.
    const std::string shown = Shown();
    if (shown != "now") {
        EXPECT_EQ(shown.substr(shown.find(' ') + 1), std::to_string(kTexts - 1)) << shown;
    }
}

} // namespace
} // namespace velmora::test

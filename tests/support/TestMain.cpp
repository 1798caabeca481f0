// The main of every test executable. Each test process gets a fresh data root
// before the platform is first used, so tests never see each other's files or
// registry, and never the user's. Windows are headless whatever DISPLAY says;
// the tests of the X11 window layer force X11 before their first window. After each test, a listener fails the test
// when it left a handle or an emulated thread behind.
#include <gtest/gtest.h>

#include "PlatformControl.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string MakeFreshRoot()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

// Fails a test that leaves handles or emulated threads alive that it made,
// listing them. Each test also starts with no injected failures and no
// recorded calls, even when several run in one process.
class PlatformLeakCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        velmora::platform::ClearInjectedFailures();
        velmora::platform::ClearRecordedCalls();
        mark_ = velmora::platform::MarkLiveObjects();
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const std::vector<std::string> leaks = velmora::platform::LeaksSince(mark_);
        if (leaks.empty())
            return;
        std::string list;
        for (const std::string& leak : leaks)
            list += "\n  " + leak;
        ADD_FAILURE() << "the test leaves behind:" << list;
    }

private:
    velmora::platform::LeakMark mark_;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string root = MakeFreshRoot();
    ::setenv("VELMORA_ROOT", root.c_str(), 1);
    velmora::platform::ForceWindowBackend(velmora::platform::WindowBackend::Headless);
    velmora::platform::SetOpenAddressesInBrowser(false);

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    ::testing::UnitTest::GetInstance()->listeners().Append(new PlatformLeakCheck);
    const int result = RUN_ALL_TESTS();
    velmora::platform::Shutdown();

    std::error_code ignored;
    if (std::getenv("VELMORA_KEEP_ROOT") == nullptr)
        std::filesystem::remove_all(root, ignored);
    return result;
}

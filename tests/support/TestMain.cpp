// The main of every test executable. Each test process gets a fresh data root
// before the platform is first used, so tests never see each other's files or
// registry, and never the user's. Windows are headless whatever DISPLAY says;
// the tests of the X11 window layer force X11 before their first window.
// After each test, a listener fails the test when it left a handle, an
// emulated thread or a process of its own behind.
#include <gtest/gtest.h>

#include "PlatformControl.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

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

// This process's children that are still running (not yet ended), as
// "pid name" texts, each killed with its process group.
std::vector<std::string> KillRunningChildren()
{
    std::vector<std::string> running;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        // pid (name) state ppid pgrp ...: the name may hold spaces.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        long group = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3 ||
            parent != ::getpid() || state == 'Z')
            continue;
        const std::size_t open = stat.find('(');
        running.push_back(pid + " " + stat.substr(open + 1, close - open - 1));
        ::kill(group == std::stol(pid) ? -group : std::stol(pid), SIGKILL);
    }
    return running;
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
        if (const std::vector<std::string> children = KillRunningChildren(); !children.empty()) {
            std::string list;
            for (const std::string& child : children)
                list += "\n  " + child;
            ADD_FAILURE() << "the test leaves processes running:" << list;
        }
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

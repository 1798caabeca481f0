// The main of every test executable. Each test process gets a fresh data root
// before the platform is first used, so tests never see each other's files or
// registry, and never the user's.
#include <gtest/gtest.h>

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

} // namespace

int main(int argc, char** argv)
{
    const std::string root = MakeFreshRoot();
    ::setenv("VELMORA_ROOT", root.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    if (std::getenv("VELMORA_KEEP_ROOT") == nullptr)
        std::filesystem::remove_all(root, ignored);
    return result;
}

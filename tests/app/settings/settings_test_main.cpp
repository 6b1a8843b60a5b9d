#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

// Every run gets a settings folder of its own, so no test reads or writes a real user's
// settings and parallel runs never meet.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korvald-settings-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(pattern);
    return result;
}

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/io/files.h"
#include "jobs/mkvmerge.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

// Any program that runs until it is stopped long enough for keepGoing to be asked first.
std::string someProgram()
{
#ifdef _WIN32
    const char* shell = std::getenv("COMSPEC");
    return shell != nullptr && *shell != '\0' ? shell : "C:\\windows\\system32\\cmd.exe";
#else
    return "/bin/sh";
#endif
}

// The cut-off MKV of a stopped mux is deleted by its UTF-8 name; in a folder whose name lies
// outside the system's code page it used to stay behind on Windows.
TEST(RunMkvmerge, StopDeletesTheOutputInAFolderWithANonAsciiName)
{
    TempDir dir;
    const std::string folder = dir.file("Fran\xC3\xA7" "ais \xE6\x98\xA0\xE7\x94\xBB");
    std::filesystem::create_directory(pathFromUtf8(folder));
    const std::string separator(1, std::filesystem::path::preferred_separator);
    MuxPlan plan;
    plan.tracks.push_back(MuxTrack{});
    plan.tracks.back().file = folder + separator + "video.m2v";
    plan.output = folder + separator + "film.mkv.part";
    dir.write("Fran\xC3\xA7" "ais \xE6\x98\xA0\xE7\x94\xBB" + separator + "film.mkv.part",
              std::string("\x1A\x45\xDF\xA3"));
    ASSERT_TRUE(fileExists(plan.output));

    MkvmergeHooks hooks;
    hooks.keepGoing = [] { return false; };
    EXPECT_EQ(runMkvmerge(plan, folder + separator + "options.json", hooks, someProgram()),
              MuxOutcome::Stopped);
    EXPECT_FALSE(fileExists(plan.output));
}

} // namespace
} // namespace korvald::test

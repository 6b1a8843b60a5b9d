// The command line's Demux reads the EVO once; its files must equal those of a full Read EVO
// followed by the Demux job of the streams found.
#include <filesystem>
#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jobs/demux_job.h"
#include "jobs/mkv_job.h"
#include "jobs/read_evo.h"
#include "tests/jobs/jobs_fixture.h"
#include "tests/support/byte_matchers.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;

// Video and DD track 0 throughout; DD track 2 only after `lateStart` packs (past what a fast
// scan reads); with `onlyHere`, DD track 3 as well.
Bytes part(int packs, int lateStart, bool onlyHere, std::uint8_t seed)
{
    StreamBuilder b;
    for (int i = 0; i < packs; ++i) {
        const auto first = static_cast<std::uint8_t>(seed + i);
        b.pack().pes(Pes(0xE0).pts(90000), counting(1000, first));
        b.pack().audio(Pes(0xBD).pts(90000), dd(0), counting(500, first + 1));
        if (i >= lateStart) {
            b.pack().audio(Pes(0xBD).pts(90000), dd(2), counting(300, first + 2));
        }
        if (onlyHere) {
            b.pack().audio(Pes(0xBD).pts(90000), dd(3), counting(200, first + 3));
        }
    }
    return b.bytes();
}

std::map<std::string, Bytes> filesIn(const fs::path& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& file : fs::directory_iterator(folder)) {
        files[file.path().filename().string()] = readFile(file.path().string());
    }
    return files;
}

class OnePass : public JobsTest {
protected:
    void SetUp() override
    {
        // About 9 MiB: track 2 starts after the first 5 MiB.
        dir.write("FEATURE_1.EVO", part(5000, 2800, false, 1));
        dir.write("FEATURE_2.EVO", part(300, 0, true, 2));
        choose("FEATURE_1.EVO");
        fs::create_directory(dir.path() / "two");
        fs::create_directory(dir.path() / "one");
    }
};

TEST_F(OnePass, WritesTheFilesOfAFullScanFollowedByTheWritePass)
{
    // Scan, then write the streams found.
    options.workdirText = (dir.path() / "two").string();
    JobContext job = context();
    readEvo(job);
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, entries.enabled(entry));
    }
    demuxSelected(job);
    const auto scanThenWrite = filesIn(dir.path() / "two");

    // One pass, from fresh entries.
    EntryModel fresh;
    entries = fresh;
    options.workdirText = (dir.path() / "one").string();
    reporter.calls.clear();
    DemuxChoice choice;
    choice.entries = {videoEntry(0)};
    for (int slot = 0; slot < 8; ++slot) {
        choice.entries.push_back(audioEntry(slot));
    }
    JobContext single = context();
    const DemuxResult result = runDemux(single, choice);
    const auto onePass = filesIn(dir.path() / "one");

    ASSERT_EQ(scanThenWrite.size(), 3u);
    EXPECT_TRUE(scanThenWrite.count("FEATURE_1.DD.stream.02.mpa"));
    ASSERT_EQ(onePass.size(), scanThenWrite.size());
    for (const auto& [name, bytes] : scanThenWrite) {
        ASSERT_TRUE(onePass.count(name)) << name;
        EXPECT_THAT(onePass.at(name), SameBytes(bytes)) << name;
    }
    EXPECT_EQ(result.filesWritten, 3u);
    EXPECT_TRUE(state.selection.Scanned.entries[audioEntry(2)].on);
    EXPECT_FALSE(state.selection.Scanned.entries[audioEntry(3)].on);
    EXPECT_THAT(reporter.lines, Contains("Dolby Digital Audio Stream number 2 found!"));
    EXPECT_THAT(reporter.lines, Contains("audio03 appears only in FEATURE_2.EVO; not written"));
    // Nothing is said about the chosen-by-default entries that never showed.
    EXPECT_THAT(reporter.lines, testing::Not(Contains(testing::HasSubstr("no data"))));
}

TEST_F(OnePass, NameThatExistsIsRefusedAndNothingIsLeftBehind)
{
    const fs::path folder = dir.path() / "one";
    options.workdirText = folder.string();
    std::ofstream(folder / "FEATURE_1.DD.stream.02.mpa") << "kept";
    question.answers = {false};
    DemuxChoice choice;
    choice.entries = {videoEntry(0), audioEntry(0), audioEntry(2)};
    JobContext job = context();
    const DemuxResult result = runDemux(job, choice);
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.refusal, (folder / "FEATURE_1.DD.stream.02.mpa").string() + " already exists");
    const auto files = filesIn(folder);
    ASSERT_EQ(files.size(), 1u) << "the .part files of this run are gone";
    EXPECT_EQ(files.begin()->first, "FEATURE_1.DD.stream.02.mpa");
    EXPECT_EQ(reporter.lines.back(), "Done.");
}

} // namespace
} // namespace korvald::test

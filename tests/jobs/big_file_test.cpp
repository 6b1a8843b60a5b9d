// Sizes and positions past 4 GiB, end to end, over a sparse file that costs no disk: a feature
// whose first megabyte and last megabyte hold packs, with a zero-filled hole in between.

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jobs/demux_job.h"
#include "jobs/mkv_job.h"
#include "jobs/read_evo.h"
#include "tests/jobs/jobs_fixture.h"
#include "tests/support/byte_matchers.h"

namespace korvald::test {
namespace {

using testing::Contains;
using testing::StartsWith;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kTailOffset = 4100 * kMiB; // past the 4 GiB mark, on a 4 MiB boundary

void writeAt(const std::string& path, std::int64_t offset, const Bytes& bytes)
{
    std::fstream file(pathFromUtf8(path), std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(file.is_open()) << path;
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.flush();
    ASSERT_TRUE(file.good()) << path;
}

class BigFile : public JobsTest {
protected:
    void SetUp() override
    {
        head = feature(kPacksPerMiB, false, 1);
        tail = feature(kPacksPerMiB, false, 2);
        second = feature(64, false, 3);
        const std::string path = dir.sparse("BIG_1.EVO", kTailOffset + kMiB);
        writeAt(path, 0, head.file);
        writeAt(path, kTailOffset, tail.file);
        dir.write("BIG_2.EVO", second.file);
        choose("BIG_1.EVO");
        options.workdirText = dir.path().string();
    }

    Feature head;
    Feature tail;
    Feature second;
};

TEST_F(BigFile, ScanAndDemuxCarrySixtyFourBitSizesAndPositions)
{
    JobContext job = context();
    readEvo(job);
    EXPECT_THAT(reporter.lines, Contains("File size: 4101 Mbytes."));
    EXPECT_THAT(reporter.slogs(1),
                Contains(StartsWith("Reading BIG_1.EVO 4100/4101 Mbytes, Remaining time: ")));
    EXPECT_EQ(reporter.count(ReporterCall::Refresh), 4100 / 64);
    EXPECT_EQ(entries.label(audioEntry(0)), "DD.stream.00");

    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, entry == videoEntry(0) || entry == audioEntry(0));
    }
    reporter.lines.clear();
    demuxSelected(job);
    EXPECT_THAT(reporter.lines, Contains("Continue on BIG_2.EVO"));
    EXPECT_THAT(reporter.slogs(1),
                Contains(StartsWith("Demuxing BIG_1.EVO 4100/4101 Mbytes, Remaining time: ")));
    // Payload after the 4 GiB mark is written, and the second part follows it.
    EXPECT_THAT(readFile(dir.file("BIG_1.DD.stream.00.mpa")),
                SameBytes(head.audio0 + tail.audio0 + second.audio0));
    EXPECT_THAT(readFile(dir.file("BIG_1.MPEG-2.stream.0.mpv")),
                SameBytes(head.video + tail.video + second.video));
}

} // namespace
} // namespace korvald::test

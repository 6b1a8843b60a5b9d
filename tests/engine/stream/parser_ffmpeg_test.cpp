// ffmpeg writes a DVD program stream with MPEG-2 video and AC-3 in private stream 1, and
// ffprobe reads each stream's first PTS from it: the parser's trackers must hold the same ticks.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/stream/timing.h"
#include "tests/engine/stream/parse_helpers.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

// "id=0x1e0|start_pts=48754" lines of ffprobe, as stream id -> start_pts.
std::map<std::string, std::int64_t> startPts(const std::string& file)
{
    // Dropping the section name with print_section=0 makes each line start at "id=", which the
    // sscanf pattern below needs.
    const std::string command = "ffprobe -v error -show_entries stream=id,start_pts "
                                "-of compact=print_section=0 '" +
                                file + "'";
    std::map<std::string, std::int64_t> out;
    // The deleter runs pclose on every return path and is not called when popen gave null.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        ADD_FAILURE() << command;
        return out;
    }
    char line[256];
    while (std::fgets(line, sizeof line, pipe.get())) {
        char id[32];
        long long pts = 0;
        // The width 31 leaves room for the terminator in id[32]. Both fields must convert: a
        // stream whose start_pts is printed as N/A gives 1 and is left out of the map.
        if (std::sscanf(line, "id=%31[^|]|start_pts=%lld", id, &pts) == 2)
            out[id] = pts;
    }
    return out;
}

TEST(ParserAgainstFfprobe, FirstPtsOfVideoAndAc3AndTheDelayBetween)
{
    const TempDir dir;
    const std::string vob = dir.file("x.vob");
    // The audio input is shifted by 0.1 s, so the two first PTS differ and swapped trackers could
    // not pass.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=d=2:r=24000/1001:s=320x240 "
        "-f lavfi -itsoffset 0.1 -i sine=d=2:sample_rate=48000 -c:v mpeg2video -c:a ac3 "
        "-f vob '" +
        vob + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::map<std::string, std::int64_t> expected = startPts(vob);
    // These stop the test early, because at() below would throw on a missing key.
    ASSERT_EQ(expected.count("0x1e0"), 1u);
    ASSERT_EQ(expected.count("0x80"), 1u);

    const Bytes stream = readFile(vob);
    std::vector<std::size_t> blocks;
    // Cuts fall at multiples of kBlockSize strictly inside the file, so a size that is an exact
    // multiple leaves no empty last block.
    for (std::size_t at = kBlockSize; at < stream.size(); at += kBlockSize)
        blocks.push_back(at);
    const ParsedPass got(stream, PassMode::Scan, blocks);

    EXPECT_EQ(got.state.VideoPts.first(), expected.at("0x1e0"));
    EXPECT_EQ(got.state.AudioPts[0].first(), expected.at("0x80"));
    // Audio comes first in the call: a positive result means that the audio starts later than the
    // video.
    EXPECT_EQ(delayMs(got.state.AudioPts[0].first(), got.state.VideoPts.first()), 95);
    EXPECT_EQ(got.state.AudioTypes[0], kAudioDD);
    EXPECT_EQ(got.state.ScrambledPackets, 0);
    EXPECT_GT(got.state.PesPackets, 10);

    // ffmpeg's first AC-3 packet: substream header 80 06 00 01, six frame headers.
    const auto& notices = got.router.notices;
    const auto audio = std::find_if(notices.begin(), notices.end(), [](const PacketInfo& info) {
        return info.kind == StreamKind::Private;
    });
    // Must hold before audio is dereferenced below.
    ASSERT_NE(audio, notices.end());
    EXPECT_EQ(audio->substreamId, 0x80);
    EXPECT_EQ(audio->frameHeaders, 6);
    EXPECT_EQ(audio->pts, static_cast<std::uint64_t>(expected.at("0x80")));
}

} // namespace
} // namespace korvald::test

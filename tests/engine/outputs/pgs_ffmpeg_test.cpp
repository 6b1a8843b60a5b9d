// Outside checks of the PGS conversion: ffmpeg's DVD-subtitle decoder reads the units themselves
// from a program stream (substream 0x20), its PGS decoder reads Korvald's .pgs.sup, and both
// must show the same pixels at the same place over the same times; mkvmerge must take the file
// as a PGS track.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/outputs/pgs_output.h"
#include "tests/support/pgs_reader.h"
#include "tests/support/stream_builder.h"
#include "tests/support/subpicture_units.h"
#include "tests/support/temp_dir.h"
#include "tests/engine/outputs/one_form_output.h"

namespace korvald::test {
namespace {

using Pixels = std::vector<std::uint8_t>;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::uint64_t kReference = 90000;
constexpr std::uint8_t kGrey = 0x80;

bool haveTool(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command)
{
    return std::system(command.c_str());
}

// A picture of grey levels and alphas: a frame of value 4 (Y EB, opaque) around stripes of
// values 5-7 (Y 10, 50, C0 at contrasts 00, 40, C0), with value 0 (transparent) inside and out.
Pixels picture(int width, int height, int shift)
{
    Pixels pixels(static_cast<std::size_t>(width * height), 0);
    for (int y = 1; y < height - 1; ++y) {
        for (int x = 1; x < width - 1; ++x) {
            std::uint8_t value = 0;
            if (y == 1 || y == height - 2 || x == 1 || x == width - 2) {
                value = 4;
            } else if (y > 2 && y < height - 3) {
                value = static_cast<std::uint8_t>(5 + (x + y + shift) / 3 % 4 % 3);
                if ((x + shift) % 7 == 0) {
                    value = 0;
                }
            }
            pixels[static_cast<std::size_t>(y * width + x)] = value;
        }
    }
    return pixels;
}

// A unit showing `pixels` at (x, y) from STM `start` to STM `stop`. STMs that are multiples of 45
// are whole milliseconds (45 x 1024 ticks = 512 ms), which is all the DVD decoder reports.
Bytes unit(const Pixels& pixels, int width, int x, int y, std::uint16_t start, std::uint16_t stop)
{
    const SpuFields fields = spuFields(pixels, width);
    const int height = static_cast<int>(pixels.size()) / width;
    const Bytes show = Bytes{0x01} +
                       setColours({{4, {0xEB, 0x80, 0x80}},
                                   {5, {0x10, 0x80, 0x80}},
                                   {6, {0x50, 0x80, 0x80}},
                                   {7, {0xC0, 0x80, 0x80}}}) +
                       setContrasts({{4, 0x00}, {5, 0x00}, {6, 0x40}, {7, 0xC0}}) +
                       setArea(x, x + width - 1, y, y + height - 1) +
                       setFields(10, 10 + static_cast<std::uint32_t>(fields.bottom));
    if (start == 0) {
        return hdUnit(fields.bytes, {{0, show}, {stop, Bytes{0x02}}});
    }
    return hdUnit(fields.bytes, {{0, Bytes{}}, {start, show}, {stop, Bytes{0x02}}});
}

struct Unit {
    std::uint64_t pts;
    Bytes bytes;
};

// The units in a program stream, each in packets of at most 2000 bytes after the id byte.
Bytes programStream(const std::vector<Unit>& units)
{
    StreamBuilder ps;
    for (const Unit& spu : units) {
        for (std::size_t at = 0; at < spu.bytes.size(); at += 2000) {
            Pes header(kPrivate1Id);
            if (at == 0) {
                header.pts(spu.pts);
            }
            const std::size_t end = std::min(spu.bytes.size(), at + 2000);
            ps.pack(spu.pts - 9000)
                .audio(header, subpicture(0),
                       Bytes(spu.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             spu.bytes.begin() + static_cast<std::ptrdiff_t>(end)));
        }
    }
    return ps.raw({0x00, 0x00, 0x01, 0xB9}).bytes();
}

// What a decoder showed: from and to, in 90 kHz ticks after the reference.
struct Shown {
    std::int64_t from;
    std::int64_t to;
};

std::int64_t microsToTicks(std::int64_t micros)
{
    return (micros * 9 + 50) / 100;
}

// ffprobe's subtitle lines "pts,start_display_time,end_display_time,num_rects" (pts in µs,
// display times in ms).
std::vector<std::vector<std::int64_t>> subtitleLines(const std::string& text)
{
    std::vector<std::vector<std::int64_t>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::int64_t> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ',')) {
            fields.push_back(std::stoll(field));
        }
        if (fields.size() == 4) {
            lines.push_back(fields);
        }
    }
    return lines;
}

// The DVD decoder gives each unit its display times within the frame.
std::vector<Shown> dvdTimes(const std::string& text)
{
    std::vector<Shown> shown;
    for (const auto& line : subtitleLines(text)) {
        const std::int64_t pts = microsToTicks(line[0]) - static_cast<std::int64_t>(kReference);
        EXPECT_EQ(line[3], 1) << "rects";
        shown.push_back({pts + line[1] * 90, pts + line[2] * 90});
    }
    return shown;
}

// The PGS decoder gives a frame with the picture at its start and an empty one at its end.
std::vector<Shown> pgsTimes(const std::string& text)
{
    std::vector<Shown> shown;
    for (const auto& line : subtitleLines(text)) {
        const std::int64_t pts = microsToTicks(line[0]);
        if (line[3] > 0) {
            shown.push_back({pts, -1});
        } else if (!shown.empty() && shown.back().to < 0) {
            shown.back().to = pts;
        }
    }
    return shown;
}

struct Box {
    int left = kWidth;
    int top = kHeight;
    int right = -1;
    int bottom = -1;
    bool operator==(const Box&) const = default;
};

Box changed(const Bytes& frame)
{
    Box box;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (frame[static_cast<std::size_t>(y * kWidth + x)] != kGrey) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

class PgsAgainstFfmpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("ffmpeg") || !haveTool("ffprobe")) {
            GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
        }
        // Unit one: 60x14 at (600, 950) from 2 s for 512 ms. Unit two: 48x10 at (1200, 80),
        // shown from STM 45 to 90 after 3 s. Both have a transparent border to crop.
        units_ = {{180000, unit(picture(60, 14, 0), 60, 600, 950, 0, 45)},
                  {270000, unit(picture(48, 10, 3), 48, 1200, 80, 45, 90)}};
        vob_ = dir_.write("subpictures.vob", programStream(units_));
        sup_ = dir_.file("FEATURE_1.Sub.stream.00.pgs.sup");
        SubtitleOutput pgs = pgsOnly(sup_, 0x20);
        pgs.setTiming(FeaturePart::One, {kReference, 0});
        for (const Unit& spu : units_) {
            // Packets as on disc: 2019 bytes in the first, the rest after.
            const std::size_t cut = std::min<std::size_t>(2019, spu.bytes.size() - 1);
            pgs.packet(spu.pts);
            pgs.payload(spu.bytes.data(), cut);
            pgs.packet(std::nullopt);
            pgs.payload(spu.bytes.data() + cut, spu.bytes.size() - cut);
        }
        pgs.close();
        EXPECT_THAT(pgs.takeNotes(), ::testing::ElementsAre(
                                         "Subpicture 0x20: 2 units converted to PGS, 0 left out"));
    }

    std::string probe(const std::string& input)
    {
        const std::string out = dir_.file("probe.txt");
        EXPECT_EQ(run("ffprobe -v error -show_entries "
                      "subtitle=pts,start_display_time,end_display_time,num_rects -of csv=p=0 '" +
                      input + "' > '" + out + "'"),
                  0);
        return readText(out);
    }

    // The input's subtitles over grey, 10 frames a second for 2.2 s from its first time.
    std::vector<Bytes> render(const std::string& input)
    {
        const std::string out = dir_.file("render.gray");
        EXPECT_EQ(run("ffmpeg -v error -nostdin -y -canvas_size 1920x1080 -i '" + input +
                      "' -filter_complex 'color=c=0x808080:s=1920x1080:r=10:d=2.2[grey];"
                      "[grey][0:s]overlay=format=yuv444' -f rawvideo -pix_fmt gray '" +
                      out + "' 2>/dev/null"),
                  0);
        const Bytes all = readFile(out);
        const std::size_t frameSize = static_cast<std::size_t>(kWidth * kHeight);
        std::vector<Bytes> frames;
        for (std::size_t at = 0; at + frameSize <= all.size(); at += frameSize) {
            frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                                all.begin() + static_cast<std::ptrdiff_t>(at + frameSize));
        }
        return frames;
    }

    TempDir dir_;
    std::vector<Unit> units_;
    std::string vob_;
    std::string sup_;
};

TEST_F(PgsAgainstFfmpeg, SameTimesWithinOneTick)
{
    const std::vector<Shown> dvd = dvdTimes(probe(vob_));
    const std::vector<Shown> pgs = pgsTimes(probe(sup_));
    ASSERT_EQ(dvd.size(), 2u);
    ASSERT_EQ(pgs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(pgs[i].from, dvd[i].from, 1) << "unit " << i;
        EXPECT_NEAR(pgs[i].to, dvd[i].to, 1) << "unit " << i;
    }
    // And what the units say: 2 s + 0 .. 512 ms, 3 s + 512 .. 1024 ms, after the reference.
    EXPECT_EQ(pgs[0].from, 90000);
    EXPECT_EQ(pgs[0].to, 136080);
    EXPECT_EQ(pgs[1].from, 226080);
    EXPECT_EQ(pgs[1].to, 272160);
}

TEST_F(PgsAgainstFfmpeg, SamePixelsAtTheSamePlace)
{
    const std::vector<Bytes> dvd = render(vob_);
    const std::vector<Bytes> pgs = render(sup_);
    ASSERT_EQ(dvd.size(), 22u);
    ASSERT_EQ(pgs.size(), dvd.size());
    // The objects as the file places them; the rendered pictures must cover exactly these.
    const std::vector<PgsSet> sets = readPgs(readFile(sup_));
    ASSERT_EQ(sets.size(), 4u);
    std::vector<Box> objects;
    for (const std::size_t i : {0, 2}) {
        ASSERT_TRUE(sets[i].placement);
        objects.push_back({sets[i].placement->x, sets[i].placement->y,
                           sets[i].placement->x + sets[i].objectWidth - 1,
                           sets[i].placement->y + sets[i].objectHeight - 1});
    }
    EXPECT_EQ(objects[0], (Box{601, 951, 658, 962}));
    EXPECT_EQ(objects[1], (Box{1201, 81, 1246, 88}));
    // Frames 1-5 fall inside the first unit (0 .. 0.512 s after the first time), 16-20 inside
    // the second (1.512 .. 2.024 s).
    for (std::size_t frame = 0; frame < dvd.size(); ++frame) {
        ASSERT_TRUE(pgs[frame] == dvd[frame]) << "frame " << frame << " differs";
        const Box box = changed(pgs[frame]);
        if (frame >= 1 && frame <= 5) {
            EXPECT_EQ(box, objects[0]) << "frame " << frame;
        } else if (frame >= 16 && frame <= 20) {
            EXPECT_EQ(box, objects[1]) << "frame " << frame;
        } else if (frame >= 7 && frame <= 14) {
            EXPECT_EQ(box, Box{}) << "frame " << frame << " between the units";
        }
    }
}

TEST_F(PgsAgainstFfmpeg, MkvmergeTakesItAsAPgsTrack)
{
    if (!haveTool("mkvmerge")) {
        GTEST_SKIP() << "mkvmerge is not installed";
    }
    const std::string mkv = dir_.file("subtitles.mkv");
    const std::string json = dir_.file("identify.json");
    ASSERT_EQ(run("mkvmerge -q -o '" + mkv + "' '" + sup_ + "'"), 0);
    ASSERT_EQ(run("mkvmerge -J '" + mkv + "' > '" + json + "'"), 0);
    const std::string identified = readText(json);
    EXPECT_THAT(identified, ::testing::HasSubstr("\"codec_id\": \"S_HDMV/PGS\""));
    EXPECT_THAT(identified, ::testing::HasSubstr("\"type\": \"subtitles\""));
}

} // namespace
} // namespace korvald::test

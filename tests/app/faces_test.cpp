// One core, two faces: for the same EVO, playlist and options, the window's Read EVO, Read XPL
// and Demux and `korvald-cli demux` write the same files, with the same names and bytes.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/window_harness.h"
#include "tests/cli/process.h"
#include "tests/support/stream_builder.h"
#include "tests/support/subpicture_units.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;

// A playlist that labels video, the first audio stream and the subtitle, lists an LPCM stream
// as stream 4 (the EVO's LPCM takes slot 2: ffmpeg numbers each codec from 0) and a second
// subtitle the EVO lacks.
constexpr const char* kPlaylist = R"(<?xml version="1.0"?>
<Playlist>
  <MediaAttributeList>
    <VideoAttributeItem index="1" codec="MPEG-2"/>
    <AudioAttributeItem index="1" codec="DD"/>
    <AudioAttributeItem index="2" codec="LPCM"/>
    <SubpictureAttributeItem index="1" codec="8bitRLC"/>
  </MediaAttributeList>
  <TitleSet timeBase="60fps" defaultLanguage="en">
    <Title titleNumber="1" displayName="Main" titleDuration="00:00:02:00">
      <PrimaryAudioVideoClip src="file:///dvddisc/HVDVD_TS/FEATURE_1.MAP" titleTimeBegin="00:00:00:00" titleTimeEnd="00:00:02:00">
        <Video track="1" mediaAttr="1"/>
        <Audio track="1" streamNumber="1" mediaAttr="1" langcode="en:00" description="English"/>
        <Audio track="2" streamNumber="4" mediaAttr="2" langcode="en:00" description="Commentary"/>
        <Subtitle track="1" streamNumber="1" mediaAttr="1" langcode="en:00" description="English"/>
        <Subtitle track="2" streamNumber="2" mediaAttr="1" langcode="fr:00" description="French"/>
      </PrimaryAudioVideoClip>
      <ChapterList>
        <Chapter titleTimeBegin="00:00:00:00" displayName="Opening"/>
        <Chapter titleTimeBegin="00:00:01:00" displayName="Later"/>
      </ChapterList>
    </Title>
  </TitleSet>
</Playlist>
)";

// The disc, made once: ffmpeg's DVD muxer writes MPEG-2 video, AC-3 (0x80), DTS (0x88) and LPCM
// (0xA0) into one program stream, and a subpicture unit (0x20) follows.
class Faces : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        disc_ = new TempDir;
        const std::string d = disc_->path().string() + "/";
        const std::string f = "ffmpeg -hide_banner -loglevel quiet -y ";
        const std::string lavfi = f + "-f lavfi -i ";
        const std::vector<std::string> commands = {
            lavfi + "testsrc=size=320x240:rate=25:duration=1 -c:v mpeg2video " + d + "v.m2v",
            lavfi + "sine=frequency=440:duration=1:sample_rate=48000 -ac 2 -c:a ac3 " + d + "a.ac3",
            lavfi + "sine=frequency=660:duration=1:sample_rate=48000 -ac 2 -c:a dca -strict -2 " +
                d + "b.dts",
            f + "-i " + d + "v.m2v -i " + d + "a.ac3 -i " + d +
                "b.dts -f lavfi -i sine=frequency=880:duration=1:sample_rate=48000 -map 0 -map 1 "
                "-map 2 -map 3 -c:v copy -c:a:0 copy -c:a:1 copy -c:a:2 pcm_s16be -ac:a:2 2 -f "
                "dvd " +
                d + "muxed.vob",
        };
        for (const std::string& command : commands) {
            if (std::system(command.c_str()) != 0) {
                made_ = false;
                return;
            }
        }
        std::ifstream in(d + "muxed.vob", std::ios::binary);
        Bytes evo((std::istreambuf_iterator<char>(in)), {});
        evo += StreamBuilder()
                   .pack()
                   .audio(Pes(kPrivate1Id).pts(180000), subpicture(0), pgsWorkedUnit())
                   .bytes();
        fs::create_directories(disc_->path() / "HVDVD_TS");
        fs::create_directories(disc_->path() / "ADV_OBJ");
        disc_->write("HVDVD_TS/FEATURE_1.EVO", evo);
        const std::string playlist = kPlaylist;
        disc_->write("ADV_OBJ/VPLST000.XPL", Bytes(playlist.begin(), playlist.end()));
        disc_->write("ALONE_1.EVO", evo);
        made_ = true;
    }
    static void TearDownTestSuite()
    {
        delete disc_;
        disc_ = nullptr;
    }
    void SetUp() override
    {
        if (!made_)
            GTEST_SKIP() << "ffmpeg (with the ac3 and dca encoders and the dvd muxer) is needed";
    }

    inline static TempDir* disc_ = nullptr;
    inline static bool made_ = false;
};

struct FaceCase {
    const char* name;
    const char* evo; // in the disc folder: with a playlist beside, or alone
    bool codecExt;
    bool lpcmWav;
    bool delayNames;
};

void PrintTo(const FaceCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every file of a folder, by name, with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

std::vector<std::string> namesOf(const std::map<std::string, std::string>& files)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files)
        names.push_back(name);
    return names;
}

class FacesWriteTheSameFiles : public Faces, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(FacesWriteTheSameFiles, WindowAndCommandLine)
{
    const FaceCase& c = GetParam();
    const fs::path evo = disc_->path() / c.evo;
    TempDir out;
    fs::create_directories(out.path() / "window");
    fs::create_directories(out.path() / "cli");

    // The window: choose the EVO (the playlist beside it comes along), Read EVO, Read XPL when
    // there is a playlist, the options, Demux of every checked entry.
    {
        WindowFixture fixture;
        TfMain& window = *fixture.window;
        window.eWorkdir->setText(QString::fromStdString((out.path() / "window").string()));
        window.cbFastCheck->setChecked(false);
        window.cbCodecExt->setChecked(c.codecExt);
        window.cbLpcmWav->setChecked(c.lpcmWav);
        window.cbDelayNames->setChecked(c.delayNames);
        dropFile(window, evo.string());
        window.bCheck->click();
        if (window.bReadXPL->isEnabled())
            window.bReadXPL->click();
        window.entryBox(videoEntry(0))->click();
        window.entryBox(videoEntry(0))->click();
        ASSERT_TRUE(window.bDemux->isEnabled());
        window.bDemux->click();
        ASSERT_EQ(memoLines(window.mMessage).back(), "Done.");
    }

    // The command line, with the same options.
    std::vector<std::string> args = {"demux", "-o", (out.path() / "cli").string()};
    if (c.codecExt)
        args.push_back("--codec-ext");
    if (c.lpcmWav)
        args.insert(args.end(), {"--lpcm", "wav"});
    if (c.delayNames)
        args.push_back("--delay-names");
    args.push_back(evo.string());
    const ProcessResult cli = runProcess(KORVALD_CLI_PATH, args);
    ASSERT_EQ(cli.exitCode, 0) << cli.err;

    const auto windowFiles = filesIn(out.path() / "window");
    const auto cliFiles = filesIn(out.path() / "cli");
    EXPECT_EQ(namesOf(windowFiles), namesOf(cliFiles));
    for (const auto& [name, bytes] : windowFiles) {
        const auto other = cliFiles.find(name);
        if (other != cliFiles.end()) {
            EXPECT_TRUE(bytes == other->second) << name << " differs";
        }
    }
    // Nothing merged, nothing lost: video, three audio streams and the subtitle at least.
    EXPECT_GE(windowFiles.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FacesWriteTheSameFiles,
    ::testing::Values(FaceCase{"DiscWithPlaylist", "HVDVD_TS/FEATURE_1.EVO", false, false, false},
                      FaceCase{"DiscByCodecAndWav", "HVDVD_TS/FEATURE_1.EVO", true, true, false},
                      FaceCase{"DiscWithDelayNames", "HVDVD_TS/FEATURE_1.EVO", false, false, true},
                      FaceCase{"NoPlaylist", "ALONE_1.EVO", false, false, false},
                      FaceCase{"NoPlaylistByCodecAndWav", "ALONE_1.EVO", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the window and the command line name the files of the disc with its playlist: the
// playlist's labels for the streams it describes, the scan's for the others, and no file for
// what it lists but the EVO lacks.
TEST_F(Faces, TheDiscsFilesAreNamedByTheOneRule)
{
    TempDir out;
    const ProcessResult cli =
        runProcess(KORVALD_CLI_PATH, {"demux", "-o", out.path().string(),
                                      (disc_->path() / "HVDVD_TS/FEATURE_1.EVO").string()});
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_EQ(namesOf(filesIn(out.path())),
              (std::vector<std::string>{
                  "FEATURE_1.DD.stream.0.English.mpa", "FEATURE_1.DTSHD.stream.01.mpa",
                  "FEATURE_1.LPCM.stream.02.mpa", "FEATURE_1.MPEG-2.stream.0.mpv",
                  "FEATURE_1.Stream 0_ English.8bitRLC.pgs.sup",
                  "FEATURE_1.Stream 0_ English.8bitRLC.sup", "FEATURE_1.chapters.txt",
                  "FEATURE_1.chapters.xml"}));
}

} // namespace
} // namespace korvald::test

// korvald-cli never writes outside its output folder or over a file it reads, never hangs on an
// input that is not a regular file, and never merges two streams into one file.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A small disc-like EVO: MPEG-2 video and a DD stream in slot 0.
Bytes smallEvo()
{
    StreamBuilder b;
    for (int i = 0; i < 16; ++i) {
        b.pack().pes(Pes(kMpeg2Id).pts(90000), counting(1500, static_cast<std::uint8_t>(i)));
        b.pack().audio(Pes(kPrivate1Id).pts(90000), dd(0),
                       counting(1000, static_cast<std::uint8_t>(i + 40)));
    }
    return b.bytes();
}

// A program that blocks on an input is stopped after this long, so that a hang fails the test
// instead of stopping the suite.
ProcessHooks watchdog()
{
    ProcessHooks hooks;
    hooks.inChild = [] { alarm(20); };
    return hooks;
}

class CliSafety : public testing::Test {
protected:
    void SetUp() override { evo = dir.write("FEATURE_1.EVO", smallEvo()); }

    ProcessResult run(const std::vector<std::string>& args)
    {
        return runProcess(KORVALD_CLI_PATH, args, dir.path().string(), watchdog());
    }

    TempDir dir;
    std::string evo;
};

// `o/NAME.part -> ../outside/victim` with --overwrite overwrote the file outside the output
// folder, and a dangling link created one there.
TEST_F(CliSafety, APartFileThatIsALinkIsNeverFollowed)
{
    fs::create_directories(dir.path() / "o");
    fs::create_directories(dir.path() / "outside");
    dir.write("outside/victim", Bytes{'v', 'i', 'c', 't', 'i', 'm', '\n'});
    fs::create_symlink("../outside/victim", dir.path() / "o/FEATURE_1.DD.stream.00.mpa.part");
    fs::create_symlink("../outside/created", dir.path() / "o/FEATURE_1.MPEG-2.stream.0.mpv.part");

    const ProcessResult result = run({"demux", "--overwrite", "-o", "o", "FEATURE_1.EVO"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readText(dir.path() / "outside/victim"), "victim\n");
    EXPECT_FALSE(fs::exists(dir.path() / "outside/created"));
    EXPECT_FALSE(fs::is_symlink(dir.path() / "o/FEATURE_1.DD.stream.00.mpa"));
    EXPECT_GT(fs::file_size(dir.path() / "o/FEATURE_1.DD.stream.00.mpa"), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "o/FEATURE_1.DD.stream.00.mpa.part")));
}

// Without --overwrite, the link is a file in the way: nothing is written, nothing followed.
TEST_F(CliSafety, APartFileThatIsALinkIsReportedAsLeftFromAnEarlierRun)
{
    fs::create_directories(dir.path() / "outside");
    fs::create_symlink("outside/created", dir.path() / "FEATURE_1.DD.stream.00.mpa.part");
    const ProcessResult result = run({"demux", "FEATURE_1.EVO"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "korvald-cli: FEATURE_1.DD.stream.00.mpa.part already exists, left from "
                          "an earlier run; give --overwrite to replace it\n");
    EXPECT_FALSE(fs::exists(dir.path() / "outside/created"));
}

// A run killed with its files still .part left only the .part; the next run named the final
// file as the one that "already exists".
TEST_F(CliSafety, APartLeftByAKilledRunIsNamedAsSuch)
{
    dir.write("FEATURE_1.MPEG-2.stream.0.mpv.part", Bytes{1, 2, 3});
    const ProcessResult refused = run({"demux", "FEATURE_1.EVO"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "korvald-cli: FEATURE_1.MPEG-2.stream.0.mpv.part already exists, left from an "
              "earlier run; give --overwrite to replace it\n");

    const ProcessResult replaced = run({"demux", "--overwrite", "FEATURE_1.EVO"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_FALSE(fs::exists(dir.path() / "FEATURE_1.MPEG-2.stream.0.mpv.part"));
    EXPECT_GT(fs::file_size(dir.path() / "FEATURE_1.MPEG-2.stream.0.mpv"), 3u);
}

// `--log FEATURE_1.EVO` truncated the input to 46 bytes.
TEST_F(CliSafety, ALogThatIsAnInputIsRefusedBeforeAnythingIsWritten)
{
    fs::create_directories(dir.path() / "HVDVD_TS");
    fs::create_directories(dir.path() / "ADV_OBJ");
    const Bytes bytes = smallEvo();
    dir.write("HVDVD_TS/FEATURE_1.EVO", bytes);
    dir.write("HVDVD_TS/FEATURE_2.EVO", bytes);
    dir.write("ADV_OBJ/VPLST000.XPL", Bytes{'<', 'x', '/', '>'});
    fs::create_hard_link(dir.path() / "HVDVD_TS/FEATURE_1.EVO", dir.path() / "evo-link");
    for (const std::string log :
         {"HVDVD_TS/FEATURE_1.EVO", "HVDVD_TS/FEATURE_2.EVO", "ADV_OBJ/VPLST000.XPL", "evo-link"}) {
        SCOPED_TRACE(log);
        const ProcessResult result =
            run({"demux", "--log", log, "-o", "out", "HVDVD_TS/FEATURE_1.EVO"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err, HasSubstr("a file this run reads; nothing is written"));
        EXPECT_FALSE(fs::exists(dir.path() / "out"));
    }
    EXPECT_EQ(fs::file_size(dir.path() / "HVDVD_TS/FEATURE_1.EVO"), bytes.size());
    EXPECT_EQ(fs::file_size(dir.path() / "HVDVD_TS/FEATURE_2.EVO"), bytes.size());
    EXPECT_EQ(fs::file_size(dir.path() / "ADV_OBJ/VPLST000.XPL"), 4u);
}

// An output name that is the input itself (a hard link to the EVO) is never replaced.
TEST_F(CliSafety, AnOutputNameThatIsTheInputIsNeverReplaced)
{
    fs::create_hard_link(evo, dir.path() / "FEATURE_1.MPEG-2.stream.0.mpv");
    const ProcessResult result = run({"demux", "--overwrite", "FEATURE_1.EVO"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "korvald-cli: Cannot write file \"FEATURE_1.MPEG-2.stream.0.mpv\": it "
                          "is a file this job reads\n");
    EXPECT_EQ(fs::file_size(evo), smallEvo().size());
    EXPECT_FALSE(fs::exists(dir.path() / "FEATURE_1.DD.stream.00.mpa"));
}

// With a link o/<base>.MPEG-2.stream.0.x -> ../outside, --video-ext x/victim replaced
// outside/victim with the video stream.
TEST_F(CliSafety, AnExtensionThatIsAPathIsRefusedBeforeAnythingIsOpened)
{
    fs::create_directories(dir.path() / "o");
    fs::create_directories(dir.path() / "outside");
    dir.write("outside/victim", Bytes{'v', 'i', 'c', 't', 'i', 'm', '\n'});
    fs::create_directory_symlink("../outside", dir.path() / "o/FEATURE_1.MPEG-2.stream.0.x");

    const ProcessResult result =
        run({"demux", "--overwrite", "--video-ext", "x/victim", "-o", "o", "FEATURE_1.EVO"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("korvald-cli: --video-ext \"x/victim\" is not a file "
                                      "extension: it holds '/'\n"));
    EXPECT_EQ(readText(dir.path() / "outside/victim"), "victim\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "o"), fs::directory_iterator()), 1);
}

// `mknod` or `mkfifo` under an output name, with --overwrite, was replaced by a regular file (as
// root, -o /dev/null would have deleted /dev/null). A FIFO or a socket under a stream's name or
// its .part is never replaced, and is found before anything is written.
enum class Special { Fifo, Socket };

struct SpecialCase {
    const char* name;
    Special kind;
    const char* file;
    bool overwrite;
};

void makeSpecial(Special kind, const fs::path& path)
{
    if (kind == Special::Fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

void PrintTo(const SpecialCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSpecialOutput : public CliSafety, public testing::WithParamInterface<SpecialCase> {};

TEST_P(CliSpecialOutput, IsNeverReplacedAndStopsTheJobBeforeItWrites)
{
    const SpecialCase& row = GetParam();
    makeSpecial(row.kind, dir.path() / row.file);
    std::vector<std::string> args{"demux", "--log", "-", "FEATURE_1.EVO"};
    if (row.overwrite) {
        args.insert(args.begin() + 1, "--overwrite");
    }
    const ProcessResult result = run(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, std::string("korvald-cli: Cannot write file \"") + row.file +
                              "\": it is a device, a FIFO or a socket, not a file\n");
    const fs::file_status status = fs::symlink_status(dir.path() / row.file);
    EXPECT_EQ(status.type(),
              row.kind == Special::Fifo ? fs::file_type::fifo : fs::file_type::socket);
    // Nothing but the EVO and the special file: no stream file and no .part is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CliSpecialOutput,
    testing::Values(SpecialCase{"FifoAsAudioFile", Special::Fifo, "FEATURE_1.DD.stream.00.mpa",
                                false},
                    SpecialCase{"FifoAsAudioFileWithOverwrite", Special::Fifo,
                                "FEATURE_1.DD.stream.00.mpa", true},
                    SpecialCase{"FifoAsVideoPartWithOverwrite", Special::Fifo,
                                "FEATURE_1.MPEG-2.stream.0.mpv.part", true},
                    SpecialCase{"SocketAsVideoFileWithOverwrite", Special::Socket,
                                "FEATURE_1.MPEG-2.stream.0.mpv", true}),
    [](const testing::TestParamInfo<SpecialCase>& info) { return std::string(info.param.name); });

// With --codec-ext, a folder standing at the codec-named output was found only at the end of the
// pass, and every other stream written was deleted: every name the stream may end under is
// checked before its first byte is written.
TEST_F(CliSafety, AFolderAtACodecNameIsFoundBeforeTheStreamIsWritten)
{
    fs::create_directory(dir.path() / "FEATURE_1.MPEG-2.stream.0.m2v");
    const ProcessResult result = run({"demux", "--codec-ext", "--log", "-", "FEATURE_1.EVO"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "korvald-cli: Cannot write file \"FEATURE_1.MPEG-2.stream.0.m2v\": a "
                          "folder has that name\n");
    EXPECT_THAT(result.out, Not(HasSubstr("Creating")));
    EXPECT_TRUE(fs::is_directory(dir.path() / "FEATURE_1.MPEG-2.stream.0.m2v"));
    EXPECT_FALSE(fs::exists(dir.path() / "FEATURE_1.DD.stream.00.mpa.part"));
}

// A FEATURE_2 that is a FIFO or /dev/zero was refused only after part 1 was written, and a
// FEATURE_2 -> FEATURE_1 link wrote every stream twice with exit 0.
struct SecondPartCase {
    const char* name;
    std::function<void(const fs::path& second)> make;
    const char* message;
};

void PrintTo(const SecondPartCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSecondPart : public CliSafety, public testing::WithParamInterface<SecondPartCase> {};

TEST_P(CliSecondPart, IsCheckedBeforeAnythingIsWritten)
{
    GetParam().make(dir.path() / "FEATURE_2.EVO");
    fs::create_directory(dir.path() / "out");
    const ProcessResult result = run({"demux", "-o", "out", "FEATURE_1.EVO"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, std::string("korvald-cli: ") + GetParam().message + "\n");
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));

    // Without the continuation the first part alone is written.
    const ProcessResult alone = run({"demux", "--no-continue", "-o", "out", "FEATURE_1.EVO"});
    EXPECT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(fs::file_size(dir.path() / "out/FEATURE_1.MPEG-2.stream.0.mpv"), 16u * 1500u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CliSecondPart,
    testing::Values(
        SecondPartCase{"Fifo",
                       [](const fs::path& second) { ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0); },
                       "FEATURE_2.EVO is not a regular file"},
        SecondPartCase{"LinkToDevZero",
                       [](const fs::path& second) { fs::create_symlink("/dev/zero", second); },
                       "FEATURE_2.EVO is not a regular file"},
        SecondPartCase{"LinkToTheFirstPart",
                       [](const fs::path& second) { fs::create_symlink("FEATURE_1.EVO", second); },
                       "Cannot continue on \"FEATURE_2.EVO\": it is the same file as "
                       "\"FEATURE_1.EVO\"; nothing is written"},
        SecondPartCase{"HardLinkToTheFirstPart",
                       [](const fs::path& second) {
                           fs::create_hard_link(second.parent_path() / "FEATURE_1.EVO", second);
                       },
                       "Cannot continue on \"FEATURE_2.EVO\": it is the same file as "
                       "\"FEATURE_1.EVO\"; nothing is written"}),
    [](const testing::TestParamInfo<SecondPartCase>& info) {
        return std::string(info.param.name);
    });

// --overwrite -o naming a FIFO replaced it with the MKV.
TEST_F(CliSafety, AnMkvNameThatIsAFifoIsNeverReplaced)
{
    ASSERT_EQ(::mkfifo((dir.path() / "film.mkv").c_str(), 0600), 0);
    const ProcessResult result =
        run({"mkv", "--no-xpl", "--overwrite", "-o", "film.mkv", "FEATURE_1.EVO"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "korvald-cli: Cannot write file \"film.mkv\": it is a device, a FIFO "
                          "or a socket, not a file\n");
    EXPECT_EQ(fs::symlink_status(dir.path() / "film.mkv").type(), fs::file_type::fifo);
    EXPECT_FALSE(fs::exists(dir.path() / "film.mkv.parts"));
}

// `--log /dev/full` exited 0: a log that cannot be written ends the run as a full disk does.
TEST_F(CliSafety, ALogThatCannotBeWrittenEndsTheRunWithExitOne)
{
    const ProcessResult result = run({"demux", "--log", "/dev/full", "-o", ".", "FEATURE_1.EVO"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(
        result.err,
        StartsWith("korvald-cli: Cannot write file \"/dev/full\": No space left on device"));
}

// LPCM packets that end after their substream header have no LPCM header bytes of their own; the
// next pack's start code was read as one and described as "48 kHz, 16 bit, 1.0".
struct LpcmHeaderCase {
    const char* name;
    bool wholeHeaderLater;
    const char* details;
};

void PrintTo(const LpcmHeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliLpcmHeader : public CliSafety, public testing::WithParamInterface<LpcmHeaderCase> {};

TEST_P(CliLpcmHeader, IsDescribedFromThePacketsThatHoldIt)
{
    StreamBuilder b;
    for (int i = 0; i < 4; ++i) {
        b.pack().pes(Pes(kMpeg2Id).pts(90000), counting(1500, static_cast<std::uint8_t>(i)));
        b.pack().audio(Pes(kPrivate1Id).pts(90000), substream(0xA0), Bytes{});
    }
    if (GetParam().wholeHeaderLater) {
        b.pack().audio(Pes(kPrivate1Id).pts(93600), lpcm(0), counting(960));
    }
    dir.write("LPCM_1.EVO", b.bytes());
    const ProcessResult result = run({"info", "--no-xpl", "LPCM_1.EVO"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out,
                HasSubstr(std::string("audio00\ton\tLPCM.stream.00\t") + GetParam().details));
}

INSTANTIATE_TEST_SUITE_P(Packets, CliLpcmHeader,
                         testing::Values(LpcmHeaderCase{"NoneHoldsIt", false, "no LPCM header;"},
                                         LpcmHeaderCase{"ALaterOneHoldsIt", true,
                                                        "LPCM, 48 kHz, 16 bit, 2.0"}),
                         [](const testing::TestParamInfo<LpcmHeaderCase>& info) {
                             return std::string(info.param.name);
                         });

// A FIFO as the EVO or the playlist blocked in open(): the command line hung.
TEST_F(CliSafety, AnInputThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    ASSERT_EQ(::mkfifo((dir.path() / "PIPE.EVO").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path() / "VPLST000.XPL").c_str(), 0600), 0);

    const ProcessResult evoPipe = run({"info", "PIPE.EVO"});
    EXPECT_EQ(evoPipe.exitCode, 1);
    EXPECT_EQ(evoPipe.err, "korvald-cli: PIPE.EVO is not a regular file\n");

    const ProcessResult xplPipe = run({"info", "--xpl", "VPLST000.XPL", "FEATURE_1.EVO"});
    EXPECT_EQ(xplPipe.exitCode, 1);
    EXPECT_EQ(xplPipe.err, "korvald-cli: VPLST000.XPL is not a regular file\n");

    const ProcessResult device = run({"info", "/dev/zero"});
    EXPECT_EQ(device.exitCode, 1);
    EXPECT_EQ(device.err, "korvald-cli: /dev/zero is not a regular file\n");
}

// An EVO whose first video packets are H.264 and later ones MPEG-2: the one-pass demux named the
// video file after the first kind it met, where a scan (and the label rule) names MPEG-2.
TEST_F(CliSafety, TheVideoFileIsNamedFromTheWholePass)
{
    StreamBuilder b;
    b.pack().pes(Pes(kH264Id).pts(90000), counting(500, 1));
    b.pack().audio(Pes(kPrivate1Id).pts(90000), dd(0), counting(500, 2));
    b.pack().pes(Pes(kMpeg2Id).pts(93600), counting(500, 3));
    dir.write("MIXED_1.EVO", b.bytes());

    const ProcessResult info = run({"info", "--no-xpl", "MIXED_1.EVO"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("video0\ton\tMPEG-2.stream.0\t"));

    const ProcessResult demux = run({"demux", "--no-xpl", "--log", "-", "MIXED_1.EVO"});
    ASSERT_EQ(demux.exitCode, 0) << demux.err;
    EXPECT_TRUE(fs::exists(dir.path() / "MIXED_1.MPEG-2.stream.0.mpv"));
    EXPECT_FALSE(fs::exists(dir.path() / "MIXED_1.H.264.stream.0.mpv"));
    EXPECT_THAT(demux.out, HasSubstr("MIXED_1.H.264.stream.0.mpv is written as "
                                     "MIXED_1.MPEG-2.stream.0.mpv\n"));
    EXPECT_EQ(fs::file_size(dir.path() / "MIXED_1.MPEG-2.stream.0.mpv"), 1000u);
}

// ffmpeg's DVD muxer numbers each codec's substreams from 0: AC-3 0x80, DTS 0x88, LPCM 0xA0.
// Those three were written interleaved into one DD.stream.00 file, and info listed two audio
// streams.
class CliDvdStyleNumbers : public MadeFilesSuite<CliDvdStyleNumbers> {
protected:
    static void SetUpTestSuite()
    {
        const std::string d = makeFolder() + "/";
        const std::string lavfi = kFfmpeg + "-f lavfi -i ";
        const std::string quiet = " 2>/dev/null";
        runAll({
            lavfi + "testsrc=size=320x240:rate=25:duration=1 -c:v mpeg2video " + d + "v.m2v" +
                quiet,
            lavfi + "sine=frequency=440:duration=1:sample_rate=48000 -ac 2 -c:a ac3 " + d +
                "a.ac3" + quiet,
            lavfi + "sine=frequency=660:duration=1:sample_rate=48000 -ac 2 -c:a dca -strict -2 " +
                d + "b.dts" + quiet,
            kFfmpeg + "-i " + d + "v.m2v -i " + d + "a.ac3 -i " + d +
                "b.dts -f lavfi -i sine=frequency=880:duration=1:sample_rate=48000 -map 0 -map 1 "
                "-map 2 -map 3 -c:v copy -c:a:0 copy -c:a:1 copy -c:a:2 pcm_s16be -ac:a:2 2 -f "
                "dvd " +
                d + "FEATURE_1.EVO" + quiet,
            kFfmpeg + "-i " + d + "FEATURE_1.EVO -map 0:a:2 -f s16be " + d + "c.pcm" + quiet,
        });
    }
};

TEST_F(CliDvdStyleNumbers, EachSubstreamGetsASlotAndAFileOfItsOwn)
{
    const ProcessResult info = cli({"info", "--no-xpl", path("FEATURE_1.EVO").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("audio00\ton\tDD.stream.00\tAC-3"));
    EXPECT_THAT(info.out, HasSubstr("audio01\ton\tDTSHD.stream.01\tDTS"));
    EXPECT_THAT(info.out, HasSubstr("audio02\ton\tLPCM.stream.02\tLPCM"));

    TempDir out;
    const ProcessResult demux = cli({"demux", "--no-xpl", "--log", "-", "-o", out.path().string(),
                                     path("FEATURE_1.EVO").string()});
    ASSERT_EQ(demux.exitCode, 0) << demux.err;
    EXPECT_THAT(demux.out, HasSubstr("DTS-HD audio substream 0x88 takes slot 1: slot 0 holds "
                                     "0x80\n"));
    EXPECT_THAT(demux.out, HasSubstr("LPCM audio substream 0xA0 takes slot 2: slot 0 holds "
                                     "0x80\n"));
    EXPECT_TRUE(readText(out.path() / "FEATURE_1.DD.stream.00.mpa") == readText(path("a.ac3")));
    EXPECT_TRUE(readText(out.path() / "FEATURE_1.DTSHD.stream.01.mpa") == readText(path("b.dts")));
    EXPECT_TRUE(readText(out.path() / "FEATURE_1.LPCM.stream.02.mpa") == readText(path("c.pcm")));
}

} // namespace
} // namespace korvald::test

// korvald-cli under the faults users meet: full disks, unusable output folders, unreadable
// input, names too long, and Ctrl-C in the middle of a demux. Each is a clear error (or a clean
// stop), never a crash, a hang or a silent success.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/process.h"
#include "tests/support/stream_builder.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

const std::string kCli = KORVALD_CLI_PATH;
constexpr uid_t kNobody = 65534;

// One 2048-byte MPEG-2 video pack and one DD audio pack (slot 0), with their payloads.
struct PackPair {
    Bytes file;
    Bytes video;
    Bytes audio;
};

PackPair packPair()
{
    PackPair p;
    const Pes video = Pes(kMpeg2Id).pts(90000);
    const Pes audio = Pes(kPrivate1Id).pts(90000);
    const Substream sub = dd(0);
    p.video = counting(2048 - 14 - video.headerSize(), 3);
    p.audio = counting(2048 - 14 - audio.headerSize() - sub.bytes.size(), 5);
    StreamBuilder b;
    b.pack().pes(video, p.video).pack().audio(audio, sub, p.audio);
    p.file = b.bytes();
    return p;
}

Bytes repeat(const Bytes& bytes, std::size_t times)
{
    Bytes out;
    out.reserve(bytes.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += bytes;
    }
    return out;
}

// True when `data` is the first data.size() bytes of `stream`.
bool isPrefixOf(const std::string& data, const Bytes& stream)
{
    return data.size() <= stream.size() &&
           std::equal(data.begin(), data.end(), stream.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

class CliFaults : public testing::Test {
protected:
    void SetUp() override
    {
        pair = packPair();
        evo = dir.write("FEATURE_1.EVO", repeat(pair.file, 64));
    }

    ProcessResult cli(const std::vector<std::string>& args, const ProcessHooks& hooks = {})
    {
        return runProcess(kCli, args, dir.path().string(), hooks);
    }

    TempDir dir;
    PackPair pair;
    std::string evo;
};

TEST_F(CliFaults, OutputFolderUnderARegularFile)
{
    dir.write("plain", Bytes{1});
    const ProcessResult r = cli({"demux", "-o", dir.file("plain"), "FEATURE_1.EVO"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "korvald-cli: Cannot write into folder \"" + dir.file("plain") +
                         "\": Not a directory\n");
}

TEST_F(CliFaults, OutputNameThatIsAFolder)
{
    fs::create_directory(dir.path() / "FEATURE_1.DD.stream.00.mpa");
    const ProcessResult r = cli({"demux", "FEATURE_1.EVO"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string blocked =
        "korvald-cli: Cannot write file \"FEATURE_1.DD.stream.00.mpa\": a folder has that name\n";
    EXPECT_EQ(r.err, blocked);
    // Nothing is written when a name can never be written.
    EXPECT_FALSE(fs::exists(dir.path() / "FEATURE_1.MPEG-2.stream.0.mpv"));
    EXPECT_FALSE(fs::exists(dir.path() / "FEATURE_1.MPEG-2.stream.0.mpv.part"));

    // --overwrite does not replace a folder either, and says so as the stream is met, not
    // after the whole pass.
    const ProcessResult forced = cli({"demux", "--overwrite", "FEATURE_1.EVO"});
    EXPECT_EQ(forced.exitCode, 1);
    EXPECT_EQ(forced.err, blocked);
    EXPECT_TRUE(fs::is_directory(dir.path() / "FEATURE_1.DD.stream.00.mpa"));
    EXPECT_FALSE(fs::exists(dir.path() / "FEATURE_1.MPEG-2.stream.0.mpv.part"));
}

// An EVO name so long that no label can make the .part name fit: the file system refuses it
// and the error names it.
TEST_F(CliFaults, OutputNameLongerThanTheFileSystemAllows)
{
    const std::string name = std::string(250, 'F') + ".EVO";
    fs::copy_file(evo, dir.path() / name);
    const ProcessResult r = cli({"demux", name});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, StartsWith("korvald-cli: Cannot create file \"" + std::string(250, 'F') +
                                  ".MPEG-2.stream.0.mpv.part\": File name too long"));
}

// A long EVO name leaves room for part of each label: the labels are shortened, and the log says
// so.
TEST_F(CliFaults, LongEvoNameShortensTheLabels)
{
    const std::string base = std::string(240, 'F');
    fs::copy_file(evo, dir.path() / (base + ".EVO"));
    const ProcessResult r = cli({"demux", "--log", "-", base + ".EVO"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.path() / (base + ".MPEG-.mpv")));
    EXPECT_TRUE(fs::exists(dir.path() / (base + ".DD.st.mpa")));
    EXPECT_THAT(r.out, HasSubstr("video0: the label is shortened to fit a file name: " + base +
                                 ".MPEG-.mpv\n"));
}

// A file system that fills up: a 1 MiB tmpfs where the test may mount one, otherwise a
// file-size limit on the child with SIGXFSZ ignored.
TEST_F(CliFaults, FullDiskIsReportedNamingTheOutputAndKeepsWhatWasWritten)
{
    const std::string big = dir.write("BIG_1.EVO", repeat(pair.file, 2048)); // 8 MiB
    const fs::path disk = dir.path() / "disk";
    fs::create_directory(disk);
    const bool mounted = mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") == 0;
    ProcessHooks hooks;
    if (!mounted) {
        hooks.inChild = [] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{1024 * 1024, 1024 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
    }
    const ProcessResult r =
        cli({"demux", "--log", dir.file("log.txt"), "-o", disk.string(), "BIG_1.EVO"}, hooks);
    const std::string video = readText(disk / "BIG_1.MPEG-2.stream.0.mpv.part");
    const std::string audio = readText(disk / "BIG_1.DD.stream.00.mpa.part");
    if (mounted) {
        umount2(disk.c_str(), MNT_DETACH);
    }

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, StartsWith("korvald-cli: Cannot write file \"" + disk.string() + "/BIG_1."));
    EXPECT_THAT(r.err, HasSubstr(mounted ? "No space left on device" : "File too large"));
    EXPECT_THAT(r.err, HasSubstr("; the files written so far are incomplete and keep their .part "
                                 "ending\n"));
    EXPECT_FALSE(fs::exists(disk / "BIG_1.MPEG-2.stream.0.mpv"));
    // The log ended at the last "Creating" line; it ends with the error as well.
    EXPECT_THAT(readText(dir.file("log.txt")), testing::EndsWith(".mpa\n" + r.err));
    // What the disk accepted is the streams' beginning, byte for byte.
    const Bytes allVideo = repeat(pair.video, 2048);
    const Bytes allAudio = repeat(pair.audio, 2048);
    EXPECT_GT(video.size() + audio.size(), 0u);
    EXPECT_LT(video.size(), allVideo.size());
    EXPECT_TRUE(isPrefixOf(video, allVideo));
    EXPECT_TRUE(isPrefixOf(audio, allAudio));
}

// `ulimit -f` in the shell that starts it: the write past the limit raised SIGXFSZ, which
// killed the program (exit 153, no message). It is reported as a full disk is.
TEST_F(CliFaults, FileSizeLimitIsReportedNamingTheOutput)
{
    dir.write("BIG_1.EVO", repeat(pair.file, 512)); // 2 MiB
    const ProcessResult r = runProcess("/bin/sh",
                                       {"-c", "ulimit -f 256 && exec \"$0\" \"$@\"", kCli, "demux",
                                        "--log", dir.file("log.txt"), "BIG_1.EVO"},
                                       dir.path().string());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, StartsWith("korvald-cli: Cannot write file \"BIG_1."));
    EXPECT_THAT(r.err, HasSubstr(".part\": File too large; the files written so far are "
                                 "incomplete and keep their .part ending\n"));
    EXPECT_THAT(readText(dir.file("log.txt")), testing::EndsWith(r.err));
}

// Drops to nobody in the child, so that permissions hold although the tests run as root.
ProcessHooks asNobody()
{
    ProcessHooks hooks;
    if (geteuid() == 0) {
        hooks.inChild = [] {
            setgroups(0, nullptr);
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                _exit(125);
            }
        };
    }
    return hooks;
}

class CliFaultsAsNobody : public CliFaults {
protected:
    void SetUp() override
    {
        CliFaults::SetUp();
        // The program and the folder must be reachable for the unprivileged child.
        cli_ = dir.file("korvald-cli");
        fs::copy_file(kCli, cli_);
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    }
    ProcessResult cliAsNobody(const std::vector<std::string>& args)
    {
        return runProcess(cli_, args, dir.path().string(), asNobody());
    }
    std::string cli_;
};

TEST_F(CliFaultsAsNobody, UnreadableInput)
{
    fs::permissions(evo, fs::perms::none);
    const ProcessResult r = cliAsNobody({"info", "FEATURE_1.EVO"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "korvald-cli: Cannot open file \"FEATURE_1.EVO\": Permission denied\n");
}

TEST_F(CliFaultsAsNobody, ReadOnlyOutputFolder)
{
    const fs::path out = dir.path() / "ro";
    fs::create_directory(out);
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    fs::permissions(evo, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const ProcessResult r = cliAsNobody({"demux", "-o", out.string(), "FEATURE_1.EVO"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "korvald-cli: Cannot write into folder \"" + out.string() +
                         "\": Permission denied\n");
}

// Ctrl-C, SIGTERM or SIGHUP during the write pass: the pass ends at the block in which it was
// noticed, every output is closed holding what was routed up to there and renamed, no .part
// stays, and the program exits 128 + the signal with a message.
struct StopSignal {
    const char* name;
    int signal;
    int exitCode;
    const char* message;
};

class CliStopSignal : public CliFaults, public testing::WithParamInterface<StopSignal> {};

TEST_P(CliStopSignal, DuringDemuxStopsAtABlockBoundary)
{
    constexpr std::size_t kPairs = 64 * 512; // 128 MiB of packs
    const std::string big = dir.write("LONG_1.EVO", repeat(pair.file, kPairs));
    const fs::path video = dir.path() / "LONG_1.MPEG-2.stream.0.mpv";
    ProcessHooks hooks;
    hooks.whileRunning = [&](int pid) {
        // The outputs exist once the scan has ended and the write pass begins.
        for (int i = 0; i < 20000 && !fs::exists(video.string() + ".part"); ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        kill(pid, GetParam().signal);
    };
    const ProcessResult r =
        cli({"demux", "--no-continue", "--log", dir.file("log.txt"), "LONG_1.EVO"}, hooks);

    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    EXPECT_THAT(r.err, testing::EndsWith(std::string("korvald-cli: ") + GetParam().message +
                                         "; the files written so far are closed\n"));
    EXPECT_FALSE(fs::exists(video.string() + ".part"));
    EXPECT_THAT(readText(dir.file("log.txt")), testing::EndsWith("Done.\n"));
    const std::string v = readText(video);
    const std::string a = readText(dir.path() / "LONG_1.DD.stream.00.mpa");
    // Both outputs end at the same 4 MiB boundary of the source (1024 pairs per 4 MiB).
    ASSERT_EQ(v.size() % (pair.video.size() * 1024), 0u) << v.size();
    const std::size_t pairs = v.size() / pair.video.size();
    EXPECT_GE(pairs, 1024u);
    EXPECT_LT(pairs, kPairs) << "the stop came after the pass had ended";
    EXPECT_EQ(a.size(), pairs * pair.audio.size());
    EXPECT_TRUE(isPrefixOf(v, repeat(pair.video, pairs)));
    EXPECT_TRUE(isPrefixOf(a, repeat(pair.audio, pairs)));
}

INSTANTIATE_TEST_SUITE_P(Signals, CliStopSignal,
                         testing::Values(StopSignal{"CtrlC", SIGINT, 130, "interrupted"},
                                         StopSignal{"Terminate", SIGTERM, 143,
                                                    "stopped by SIGTERM"},
                                         StopSignal{"HangUp", SIGHUP, 129, "stopped by SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvald::test

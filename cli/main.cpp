// korvald-cli: the Read EVO, Read XPL and Demux jobs without a window.

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_host.h"
#include "cli/info_json.h"
#include "cli/titles_json.h"
#include "engine/io/console.h"
#include "engine/io/disc.h"
#include "engine/io/errors.h"
#include "engine/io/file_system.h"
#include "engine/io/files.h"
#include "engine/io/paths.h"
#include "jobs/chapter_files.h"
#include "jobs/demux_job.h"
#include "jobs/disc_titles.h"
#include "jobs/entries.h"
#include "jobs/input_selection.h"
#include "jobs/mkv_job.h"
#include "jobs/mkvmerge.h"
#include "jobs/output_names.h"
#include "jobs/read_evo.h"
#include "jobs/read_xpl.h"
#include "jobs/shared_state.h"
#include "jobs/stream_plan.h"
#include "jobs/timing_report.h"
#include "jobs/title_facts.h"
#include "xpl/attributes.h"
#include "xpl/chapters.h"
#include "xpl/tag_lines.h"
#include "xpl/title_tree.h"

namespace {

using namespace korvald;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
// Kept for command lines that parseArguments() refuses, where the usage follows the message. A run
// that started and then failed gives kExitFailure.
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;
// The commands return this for a stop by whichever signal; main() then asks stoppedBySignal() for
// the status of the signal that really came. For Ctrl-C both are 128 + 2 = 130.
constexpr int kExitInterrupted = kExitSignalBase + kInterruptSignal;

#ifdef _WIN32
// Paths in the usage as a Windows user writes them.
#define KORVALD_PLAYLIST_BESIDE "ADV_OBJ\\VPLST000.XPL"
#define KORVALD_PLAYLISTS_OF_DISC "ADV_OBJ\\VPLSTnnn.XPL"
#define KORVALD_FILE_IN_IMAGE "IMAGE:\\HVDVD_TS\\FEATURE_1.EVO"
#define KORVALD_EXAMPLES                                                                           \
    "  korvald-cli demux --xpl D:\\ADV_OBJ\\VPLST000.XPL -o E:\\out D:\\HVDVD_TS\\FEATURE_1.EVO\n" \
    "  korvald-cli chapters --format xml D:\\HVDVD_TS\\FEATURE_1.EVO > chapters.xml\n"             \
    "  korvald-cli mkv -o E:\\Films\\ D:\\HVDVD_TS\\FEATURE_1.EVO\n"                               \
    "  (a folder in quotes ends without \\: -o \"E:\\My Films\", not -o \"E:\\My Films\\\")\n"
#else
#define KORVALD_PLAYLIST_BESIDE "ADV_OBJ/VPLST000.XPL"
#define KORVALD_PLAYLISTS_OF_DISC "ADV_OBJ/VPLSTnnn.XPL"
#define KORVALD_FILE_IN_IMAGE "IMAGE:/HVDVD_TS/FEATURE_1.EVO"
#define KORVALD_EXAMPLES                                                                           \
    "  korvald-cli demux --xpl /media/disc/ADV_OBJ/VPLST000.XPL --delay-names -o out \\\n"         \
    "      /media/disc/HVDVD_TS/FEATURE_1.EVO\n"                                                   \
    "  korvald-cli chapters --format xml /media/disc/HVDVD_TS/FEATURE_1.EVO > chapters.xml\n"      \
    "  korvald-cli mkv -o /films/ /media/disc/HVDVD_TS/FEATURE_1.EVO\n"
#endif

// Adjacent literals and the KORVALD_ macros above join into one string, so the paths shown follow
// the platform. It is printed with fputs or as a %s argument, never as a format, so a percent sign
// in it would need no doubling.
const char* const kUsage =
    "Usage:\n"
    "  korvald-cli info  [--xpl FILE | --no-xpl] [--fast] [--log FILE] [--all] [--tree]\n"
    "                    [--json] EVO\n"
    "  korvald-cli demux [--xpl FILE | --no-xpl] [--fast] [--log FILE] [-o DIR] [--streams LIST]\n"
    "                    [--video-ext EXT] [--audio-ext EXT] [--codec-ext] [--lpcm wav|raw]\n"
    "                    [--no-continue] [--overwrite] [--allow-encrypted] [--delay-names]\n"
    "                    [--timestamps]\n"
    "                    [--chapters ogm|xml|both|none] [--chapter-clock film|nominal]\n"
    "                    [--subtitles pgs|sup|both] EVO\n"
    "  korvald-cli chapters [--xpl FILE] [--format ogm|xml] [--chapter-clock film|nominal]\n"
    "                    [--no-continue] EVO\n"
    "  korvald-cli mkv   [--xpl FILE | --no-xpl] [--log FILE] [-o FILE.mkv|DIR]\n"
    "                    [--streams LIST] [--overwrite] [--keep-streams]\n"
    "                    [--chapter-clock film|nominal] [--no-continue] [--allow-encrypted]\n"
    "                    [--mkvmerge PATH] EVO\n"
    "  korvald-cli titles [--json] [--playlist N] DISC\n"
    "  korvald-cli info|demux|chapters|mkv [options] --title N [--playlist N] DISC\n"
    "  korvald-cli mkv   [options] DISC    (the main feature)\n"
    "\n"
    "info      scans EVO and prints one line per stream found:\n"
    "          ID<TAB>on<TAB>LABEL<TAB>DETAILS (DETAILS: what the stream's headers say,\n"
    "          e.g. \"AC-3, 48 kHz, 5.1 (6 ch), 448 kbit/s\", then an audio stream's delay,\n"
    "          \"...; delay -17 ms\"; empty when nothing is known)\n"
    "demux     reads EVO once, finding the streams and writing the chosen ones into raw\n"
    "          elementary-stream files (subtitles as PGS and HD-DVD SUP, with --lpcm wav LPCM\n"
    "          as WAV)\n"
    "          (as NAME.part while they are written, renamed to NAME at the end)\n"
    "chapters  prints the chapter file a demux of EVO would write, without demuxing\n"
    "          (the playlist's title for EVO; its next clip too when the _2.EVO file exists)\n"
    "mkv       demuxes EVO into the work folder FILE.mkv.parts and puts the video, audio and\n"
    "          subtitle (as PGS) streams, their names, languages, flags and delays and the\n"
    "          chapters into FILE.mkv with mkvmerge (MKVToolNix); a work folder a stopped\n"
    "          run left is replaced, anything else of that name stops it\n"
    "titles    lists the titles of the disc's playlist: name, duration, clips, tracks and\n"
    "          chapters, the main feature (the longest title) marked; reads no EVO\n"
    "\n"
    "DISC is a disc folder (holding ADV_OBJ and HVDVD_TS), one of those two folders, or a\n"
    "disc image (.iso, .img; a file inside one is named " KORVALD_FILE_IN_IMAGE "). With\n"
    "--title N the title's clips, in the playlist's order, are the input, joined as one\n"
    "feature and labelled from that title; outputs are named <disc>.title<N>...; mkv given a\n"
    "DISC without --title takes the main feature.\n"
    "\n"
    "Options:\n"
    "  --xpl FILE        label the streams from the disc playlist (VPLST000.XPL); without it\n"
    "                    the " KORVALD_PLAYLIST_BESIDE
    " beside the EVO's HVDVD_TS folder is used when\n"
    "                    it exists\n"
    "  --no-xpl          use no playlist\n"
    "  --fast            info: scan only the first 4 MiB (demux reads the whole file once\n"
    "                    and writes the same files with or without it)\n"
    "  --log FILE        write the message log to FILE (- for standard output)\n"
    "  --all             info: list all 40 entries, disabled ones as ID<TAB>off<TAB>LABEL\n"
    "  --tree            info: then print the playlist's title tree (with --xpl)\n"
    "  --json            info, titles: print one JSON document instead of the lines (see\n"
    "                    README)\n"
    "  -o DIR            output folder, made when missing (default: the working folder)\n"
    "  -o FILE.mkv|DIR   mkv: the MKV file, or the folder for <base>.mkv: one that exists,\n"
    "                    a name ending in /, or any other name not ending in .mkv, made\n"
    "                    when missing (default: <base>.mkv in the working folder)\n"
    "  --streams LIST    comma-separated IDs to write, e.g. video0,audio00,audio02,sub00\n"
    "                    (default: every stream found among video0, audio00..audio15 and\n"
    "                    sub00..sub15)\n"
    "  --video-ext EXT   video file extension (default mpv)\n"
    "  --audio-ext EXT   audio file extension (default mpa)\n"
    "  --codec-ext       name each file after its codec: .m2v .h264 .vc1, .ac3 .eac3,\n"
    "                    .dts (core only) .dtshd, .thd (TrueHD) .mlp, .pcm (raw LPCM); a\n"
    "                    stream whose codec is unknown keeps --video-ext/--audio-ext\n"
    "  --lpcm wav|raw    write LPCM audio as WAV files (.wav) or as raw big-endian samples\n"
    "                    (default raw)\n"
    "  --no-continue     do not continue onto the _2.EVO file of a split feature\n"
    "  --overwrite       replace output files that exist already (without it, demux and mkv\n"
    "                    stop before writing and name the first such file)\n"
    "  --keep-streams    mkv: keep the work folder with the streams after a good MKV\n"
    "  --mkvmerge PATH   mkv: the mkvmerge to run (default: $KORVALD_MKVMERGE, else mkvmerge\n"
    "                    in the PATH's folders; never one in the working folder)\n"
    "  --allow-encrypted demux, mkv: write an AACS-encrypted EVO anyway (without it, they\n"
    "                    stop at the first scrambled packet and keep no file)\n"
    "  --delay-names     name each audio file with its delay against the video:\n"
    "                    \"<base>.<label> DELAY <n>ms.<ext>\"\n"
    "  --timestamps      demux: beside each AC-3, E-AC-3, DTS and TrueHD file, an mkvmerge\n"
    "                    timestamp file \"<file>.timestamps.txt\" with every frame's time on\n"
    "                    the title clock (mkvmerge --timestamps 0:FILE --disable-lacing)\n"
    "  --chapters WHICH  demux: chapter files to write next to the streams from the\n"
    "                    playlist's title: ogm (<base>.chapters.txt), xml\n"
    "                    (<base>.chapters.xml), both or none (default: both with --xpl,\n"
    "                    else none)\n"
    "  --chapter-clock C film: a 60 fps playlist count is 1001/60000 s, as the video runs\n"
    "                    (default); nominal: 1/60 s\n"
    "  --subtitles FORM  demux: pgs (<base>.<label>.pgs.sup, Blu-ray PGS that players and\n"
    "                    mkvmerge read), sup (<base>.<label>.sup, HD-DVD SUP with every unit\n"
    "                    as it came) or both (default)\n"
    "  --format F        chapters: ogm (default) or xml\n"
    "  --title N         the title N of DISC's playlist (0: the first-play title)\n"
    "  --playlist N      read " KORVALD_PLAYLISTS_OF_DISC
    " of DISC (default: VPLST000.XPL, else the\n"
    "                    highest one whose titles play clips)\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "IDs: video0..video7, audio00..audio15, sub00..sub15. Subpicture streams (sub00..sub15)\n"
    "are written as Blu-ray PGS files (.pgs.sup) and as HD-DVD SUP files (.sup), which\n"
    "BDSup2Sub imports.\n"
    "\n"
    "Examples:\n" KORVALD_EXAMPLES;

// Not derived from std::exception, so the handler around parseArguments() is the one that takes
// it. Thrown from run() it would pass main()'s second handler and end the program without a
// message; faults found there must be an Error.
struct UsageError {
    std::string message;
};

// The command line after parsing. An empty optional means the option was not given, which differs
// from its default value: the default for chapters, for one, depends on whether a playlist turns
// out to be used. run() works on its own copy and fills in xpl and mkvmerge as it finds them.
struct Arguments {
    enum class Command { Info, Demux, Chapters, Mkv, Titles } command = Command::Info;
    std::string evo;             // the EVO, or the disc (titles, --title)
    std::optional<int> title;    // --title N: the input is a disc, this title is read
    std::optional<int> playlist; // --playlist N: the disc's VPLSTnnn.XPL to read
    std::optional<std::string> xpl;
    std::optional<std::string> logPath;
    std::optional<std::vector<int>> streams;
    bool all = false;
    bool tree = false;
    bool overwrite = false;
    bool noXpl = false;
    bool json = false;
    bool allowEncrypted = false;
    bool keepStreams = false;
    std::optional<std::string> mkvOutput;
    std::string mkvmerge; // --mkvmerge; empty: as findMkvmerge() finds it
    std::optional<ChapterFiles> chapters;
    ChapterFormat format = ChapterFormat::Ogm;
    cli::CliOptions options;
};

// The value of `option` among `choices`, which are listed as "a, b or c" when it is none of them.
template <typename T>
T parseChoice(const std::string& option, const std::string& value,
              std::initializer_list<std::pair<const char*, T>> choices)
{
    // The list for the error message grows while the search goes on, so a match returns early and
    // the text is dropped. For ogm, xml, both and none it becomes "ogm, xml, both or none": the
    // separator before the last name is " or ", the others are commas. Callers spell out T, since
    // nested braces give the compiler nothing to deduce it from.
    std::string listed;
    std::size_t index = 0;
    for (const auto& [name, choice] : choices) {
        if (value == name) {
            return choice;
        }
        if (index > 0) {
            listed += index + 1 == choices.size() ? " or " : ", ";
        }
        listed += name;
        ++index;
    }
    throw UsageError{"unknown value '" + value + "' for " + option + " (" + listed + ")"};
}

std::vector<int> parseStreamList(const std::string& list)
{
    std::vector<int> entries;
    std::size_t start = 0;
    // The bound is <= so that an empty list or a trailing comma still yields an empty ID to look
    // up, instead of being passed over. For "video0,audio00" the comma is at 6, the first ID is
    // video0, start moves to 7, and the second search finds no comma, takes the rest and ends the
    // loop.
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string id =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const int entry = entryFromId(id);
        if (entry < 0) {
            throw UsageError{"unknown stream ID '" + id + "'"};
        }
        // The order and any repeated ID are kept as given.
        entries.push_back(entry);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return entries;
}

#ifdef _WIN32
// No Windows name holds a '"', so an argument with one was cut wrongly: in "E:\My Films\" the
// C runtime reads \" as a quote inside the argument, which then runs on over the next ones
// (-o "E:\My Films\" FEATURE_1.EVO gives the one argument E:\My Films" FEATURE_1.EVO).
void refuseStrayQuote(const std::string& arg)
{
    const std::size_t quote = arg.find('"');
    if (quote == std::string::npos) {
        return;
    }
    std::string message = "the argument '" + arg + "' holds a \", which no Windows name can";
    // What stands before the quote is taken as the folder that was meant: from E:\My Films"
    // FEATURE_1.EVO it is E:\My Films. When the quote is the first character there is no folder to
    // suggest, and the message stays short.
    std::string folder = arg.substr(0, quote);
    if (!folder.empty()) {
        // A drive's root keeps its backslash, doubled so that it does not take the quote.
        const std::string written =
            folder.back() == ':' ? "\"" + folder + "\\\\\"" : "\"" + folder + "\"";
        message += ": in \"" + folder +
                   "\\\" Windows reads the \\\" at the end as a \" in the "
                   "name, which then takes the arguments after it along; write the folder as " +
                   written;
    }
    throw UsageError{message};
}
#endif

// Reads the words after the command in one pass, then checks the combinations. Those checks wait
// until the loop is over because options may come in any order. A fault throws UsageError, and no
// file is opened here.
Arguments parseArguments(int argc, char** argv)
{
#ifdef _WIN32
    // Comes before the parsing because a wrongly cut argument has swallowed the ones after it; the
    // loop below would then complain of something else, such as a missing EVO.
    for (int i = 1; i < argc; ++i) {
        refuseStrayQuote(argv[i]);
    }
#endif
    Arguments args;
    if (argc < 2) {
        throw UsageError{"no command given"};
    }
    const std::string command = argv[1];
    if (command == "info") {
        args.command = Arguments::Command::Info;
    } else if (command == "demux") {
        args.command = Arguments::Command::Demux;
    } else if (command == "chapters") {
        args.command = Arguments::Command::Chapters;
    } else if (command == "mkv") {
        args.command = Arguments::Command::Mkv;
    } else if (command == "titles") {
        args.command = Arguments::Command::Titles;
    } else {
        throw UsageError{"unknown command '" + command + "'"};
    }
    const bool demux = args.command == Arguments::Command::Demux;
    const bool info = args.command == Arguments::Command::Info;
    const bool chapters = args.command == Arguments::Command::Chapters;
    const bool mkv = args.command == Arguments::Command::Mkv;
    const bool titles = args.command == Arguments::Command::Titles;
    // What demux and mkv have alike: the streams to write and the rules of writing them.
    const bool writes = demux || mkv;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next word as the option's value by moving i on, so it may be called only once
        // per option. The word is taken whatever it looks like, which lets "--log -" name standard
        // output. The reference capture is what makes the loop skip the word.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw UsageError{"option " + arg + " needs a value"};
            }
            return argv[++i];
        };
        // titles takes two options only. Without this test it would also accept --title, --xpl,
        // --no-xpl and --log, whose branches below do not ask for one particular command.
        if (titles && arg != "--json" && arg != "--playlist" && arg[0] == '-' && arg != "-") {
            throw UsageError{"unknown option '" + arg + "' for " + command};
        }
        if (arg == "--title" || arg == "--playlist") {
            const std::string text = value();
            // Digits alone rule out a sign or a space, and three of them at most keep std::stoi
            // within its range: "7" and "007" both give 7, while "-1" and "1000" are refused.
            const bool digits = !text.empty() && text.size() <= 3 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits) {
                throw UsageError{arg + " takes a number from 0 to 999, not '" + text + "'"};
            }
            (arg == "--title" ? args.title : args.playlist) = std::stoi(text);
        } else if (arg == "--xpl") {
            args.xpl = value();
        } else if (arg == "--no-xpl" && !chapters) {
            args.noXpl = true;
        } else if (arg == "--json" && (info || titles)) {
            args.json = true;
        } else if (arg == "--allow-encrypted" && writes) {
            args.allowEncrypted = true;
        } else if (arg == "--fast" && (info || demux)) {
            args.options.fast = true;
        } else if (arg == "--log" && !chapters) {
            args.logPath = value();
        } else if (arg == "--all" && info) {
            args.all = true;
        } else if (arg == "--tree" && info) {
            args.tree = true;
        } else if (arg == "-o" && demux) {
            args.options.outputFolder = value();
        } else if (arg == "-o" && mkv) {
            args.mkvOutput = value();
        } else if (arg == "--keep-streams" && mkv) {
            args.keepStreams = true;
        } else if (arg == "--mkvmerge" && mkv) {
            args.mkvmerge = value();
        } else if (arg == "--streams" && writes) {
            args.streams = parseStreamList(value());
        } else if (arg == "--video-ext" && demux) {
            args.options.videoExtension = value();
        } else if (arg == "--audio-ext" && demux) {
            args.options.audioExtension = value();
        } else if (arg == "--codec-ext" && demux) {
            args.options.extensionByCodec = true;
        } else if (arg == "--lpcm" && demux) {
            const std::string form = value();
            if (form != "wav" && form != "raw") {
                throw UsageError{"--lpcm takes wav or raw, not '" + form + "'"};
            }
            args.options.wavForLpcm = form == "wav";
        } else if (arg == "--no-continue" && (writes || chapters)) {
            args.options.continueOn = false;
        } else if (arg == "--overwrite" && writes) {
            args.overwrite = true;
        } else if (arg == "--delay-names" && demux) {
            args.options.delayInNames = true;
        } else if (arg == "--timestamps" && demux) {
            args.options.timestampFiles = true;
        } else if (arg == "--chapters" && demux) {
            args.chapters = parseChoice<ChapterFiles>(arg, value(),
                                                      {{"ogm", ChapterFiles::Ogm},
                                                       {"xml", ChapterFiles::Xml},
                                                       {"both", ChapterFiles::Both},
                                                       {"none", ChapterFiles::None}});
        } else if (arg == "--subtitles" && demux) {
            args.options.subtitles = parseChoice<SubtitleForms>(arg, value(),
                                                                {{"pgs", SubtitleForms::Pgs},
                                                                 {"sup", SubtitleForms::Sup},
                                                                 {"both", SubtitleForms::Both}});
        } else if (arg == "--chapter-clock" && (writes || chapters)) {
            args.options.clock = parseChoice<ChapterClock>(
                arg, value(), {{"film", ChapterClock::Film}, {"nominal", ChapterClock::Nominal}});
        } else if (arg == "--format" && chapters) {
            args.format = parseChoice<ChapterFormat>(
                arg, value(), {{"ogm", ChapterFormat::Ogm}, {"xml", ChapterFormat::Xml}});
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            // Also reached by an option that exists but belongs to another command: "info
            // --overwrite" falls through its branch, as writes is false, and ends here. A lone "-"
            // is no option and goes on as the name of the input.
            throw UsageError{"unknown option '" + arg + "' for " + command};
        } else if (args.evo.empty()) {
            // An empty word leaves evo empty, so the check after the loop treats it as no input at
            // all.
            args.evo = arg;
        } else {
            throw UsageError{titles || args.title ? "more than one disc given"
                                                  : "more than one EVO file given"};
        }
    }
    if (args.evo.empty()) {
        throw UsageError{titles || args.title ? "no disc given" : "no EVO file given"};
    }
    // mkv may have --playlist without --title because, given a disc, it picks the main feature
    // from that playlist itself.
    if (args.playlist && !titles && !args.title && !mkv) {
        throw UsageError{"--playlist goes with --title N or the titles command"};
    }
    // chooseTitle() later writes the disc's own playlist into args.xpl, so a file named here would
    // be replaced without a word.
    if ((args.title || titles) && (args.xpl || args.noXpl)) {
        throw UsageError{"a disc's title is read with its own playlist: --xpl and --no-xpl "
                         "do not go with --title or titles"};
    }
    // Extensions are names: one that is a path or too long stops the run before anything opens.
    const std::string base = evoBaseName(fileNamePart(args.evo));
    for (const auto& [option, extension] :
         {std::pair<const char*, const std::string&>{"--video-ext", args.options.videoExtension},
          {"--audio-ext", args.options.audioExtension}}) {
        // An empty answer means the extension can be used. The base name is passed along because
        // the length that counts is that of the whole file name.
        if (std::string fault = extensionFault(option, extension, base); !fault.empty()) {
            throw UsageError{fault};
        }
    }
    if (args.xpl && args.noXpl) {
        throw UsageError{"--xpl and --no-xpl cannot be given together"};
    }
    if (args.json && args.tree) {
        throw UsageError{"--json and --tree cannot be given together"};
    }
    return args;
}

// Holds the stream the log goes to, in one of three states: no log (file_ is null), standard
// output (borrowed, owned_ is false) or a file opened here (owned_ is true). Only the last one is
// closed at the end, has a name() and takes the line of endWith().
class LogTarget {
public:
    explicit LogTarget(const std::optional<std::string>& path)
    {
        if (!path) {
            return;
        }
        if (*path == "-") {
            file_ = stdout;
            return;
        }
        path_ = *path;
        // Binary: the log's lines end in "\n" on Windows too.
        file_ = openFile(*path, "wb");
        if (file_ == nullptr) {
            throwFileError("create", *path, errno);
        }
        // From here on the destructor closes the file. When the constructor throws before this
        // point the destructor does not run, so there is nothing to close.
        owned_ = true;
    }
    // A copy would close the same FILE a second time.
    LogTarget(const LogTarget&) = delete;
    LogTarget& operator=(const LogTarget&) = delete;
    ~LogTarget()
    {
        // Standard output is flushed but left open, since it was not opened here and the C library
        // closes it when the program exits.
        if (owned_) {
            std::fclose(file_);
        } else if (file_ != nullptr) {
            std::fflush(file_);
        }
    }
    std::FILE* file() const { return file_; }
    // The file as the user named it; empty for standard output (and for no log).
    std::string name() const { return owned_ ? *path_ : std::string(); }
    // Adds to a log file a line that stderr shows: how the run ended (not to the log on stdout,
    // which would show it twice).
    void endWith(const std::string& line)
    {
        // No flush is needed after this line: the fclose in the destructor writes it out.
        if (owned_) {
            std::fprintf(file_, "%s\n", line.c_str());
        }
    }

private:
    // Null when no log was asked for; CliReporter::log() then returns without writing.
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::optional<std::string> path_;
};

// The run's log, which ends with the last line that says how the run ended.
LogTarget* runLog = nullptr;

// A line of how the run ends (a failure, or what was written), on stderr and in the log file,
// so that both end with the same line.
void outcomeLine(const std::string& message)
{
    const std::string line = "korvald-cli: " + message;
    std::fprintf(stderr, "%s\n", line.c_str());
    // Still null when opening the log itself fails, so that failure shows on stderr alone.
    if (runLog != nullptr) {
        runLog->endWith(line);
    }
}

// The fourth field of an entry's line: what its headers said, then its delay; disabled entries
// have none.
std::string detailsField(const EntryModel& entries, const SharedState& state, int entry)
{
    if (!entries.enabled(entry)) {
        return {};
    }
    std::string field = entries.details(entry);
    const std::string delay = delayField(state.selection, entry);
    if (!delay.empty()) {
        // The separator appears only between two texts: details and a delay give "AC-3, 48 kHz;
        // delay -17 ms", a delay alone stands without "; ".
        field += field.empty() ? delay : "; " + delay;
    }
    return field;
}

void printEntries(const EntryModel& entries, const SharedState& state, bool all)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        const bool on = entries.enabled(entry);
        // With --all a disabled entry is printed too. Its last field is empty, but the tab before
        // it stays, so a script can split both kinds of line in the same way.
        if (on || all) {
            std::printf("%s\t%s\t%s\t%s\n", entryId(entry).c_str(), on ? "on" : "off",
                        entries.label(entry).c_str(), detailsField(entries, state, entry).c_str());
        }
    }
}

void noteEncrypted(const SharedState& state, const std::string& evo)
{
    // A note only: it does not change the exit status, and it goes to stderr so that the stream
    // list on stdout keeps its form. The casts make the arguments fit %lld whatever integer type
    // the counters have.
    if (state.catalogue.ScrambledPackets > 0) {
        std::fprintf(stderr,
                     "korvald-cli: note: %s is AACS-encrypted: %lld of %lld packets are "
                     "scrambled; the streams' data cannot be used until the disc is decrypted\n",
                     evo.c_str(), static_cast<long long>(state.catalogue.ScrambledPackets),
                     static_cast<long long>(state.catalogue.PesPackets));
    }
}

bool anyEntryEnabled(const EntryModel& entries)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (entries.enabled(entry)) {
            return true;
        }
    }
    return false;
}

// What the playlist says against the scan, as notes on stderr.
void printLabelNotes(const Selection& selection)
{
    for (const std::string& note : labelNotes(selection)) {
        std::fprintf(stderr, "korvald-cli: note: %s\n", note.c_str());
    }
}

// The ordinary stream note and the stream list of `info`.
int info(const Arguments& args, JobContext& context, EntryModel& entries)
{
    readEvo(context);
    // A stopped scan may have seen just part of the EVO, so the flag is tested before a list or a
    // document is printed that would look complete.
    if (cli::interrupted.load()) {
        return kExitInterrupted;
    }
    // Finding nothing is not a failure for info: the message goes to stderr, and the empty list or
    // document still follows with status 0.
    if (!anyEntryEnabled(entries)) {
        std::fprintf(stderr, "korvald-cli: no stream was found in %s\n", args.evo.c_str());
    }
    noteEncrypted(context.state, args.evo);
    // The size as the scan saw it, a file inside a disc image included; none (unknown) when the
    // file can no longer be opened.
    std::optional<std::int64_t> evoSize;
    try {
        // The temporary SourceFile is opened for its size alone and is gone at the end of the
        // statement. A failure leaves evoSize empty and does not stop the report.
        evoSize = SourceFile(args.evo).size();
    } catch (const Error&) {
        // The report says "unknown"; the scan has already read what it could.
    }

    // Built even when no playlist is used, and then they stay empty. readPlaylist() fills them
    // through xplContext; titleFacts() and the --tree output read them afterwards, so they must
    // live to the end of this function.
    MemoryTagLineView tagLineView;
    TagLines tagLines(tagLineView);
    TreeModel tree;
    if (args.xpl) {
        selectPlaylist(context.state.selection, *args.xpl);
        XplJobContext xplContext{context, tagLines, tree};
        readPlaylist(xplContext);
        if (cli::interrupted.load()) {
            return kExitInterrupted;
        }
        printLabelNotes(context.state.selection);
    }
    if (args.json) {
        const TitleFacts title =
            args.xpl ? titleFacts(tagLines, context.state.selection, *args.xpl) : TitleFacts{};
        // An unknown size is passed as -1, and a null title makes infoDocument() leave the title
        // out. The string that dump() returns below lives until printf is done, so its c_str()
        // stays valid for the call.
        const nlohmann::json document = cli::infoDocument(
            context.state, entries, args.evo, evoSize.value_or(-1), args.xpl ? &title : nullptr);
        // Labels and chapter names are the playlist's bytes: any that are not UTF-8 show as U+FFFD.
        std::printf("%s\n",
                    document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return kExitOk;
    }
    printEntries(entries, context.state, args.all);
    if (args.tree) {
        for (const std::string& line : tree.render()) {
            std::printf("%s\n", line.c_str());
        }
    }
    return kExitOk;
}

// Reads the playlist when one is used; false when Ctrl-C came meanwhile.
bool readPlaylistFor(const Arguments& args, JobContext& context)
{
    if (!args.xpl) {
        return true;
    }
    // The tag lines and the tree go away when this function returns. The demux that follows works
    // from what the read has left in context.
    MemoryTagLineView tagLineView;
    TagLines tagLines(tagLineView);
    TreeModel tree;
    selectPlaylist(context.state.selection, *args.xpl);
    XplJobContext xplContext{context, tagLines, tree};
    readPlaylist(xplContext);
    return !cli::interrupted.load();
}

// The entries --streams names (every entry with a file without it), checked for the pass; none
// when nothing could be written.
std::optional<DemuxChoice> chooseStreams(const Arguments& args, EntryModel& entries)
{
    DemuxChoice choice;
    // Lets the job tell a list the user typed from the default one, since the entries alone do not
    // show the difference.
    choice.named = args.streams.has_value();
    choice.entries = args.streams ? *args.streams : defaultChoice();
    // Goes over the whole table and not just the choice, so that entries outside the choice are
    // unchecked as well.
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setChecked(entry, std::find(choice.entries.begin(), choice.entries.end(), entry) !=
                                      choice.entries.end());
    }
    // An entry without an output earns a note and stays in the choice. The run is given up below
    // only when no chosen entry has one; an empty choice ends the same way, as none_of is true for
    // it.
    for (int entry : choice.entries) {
        if (!hasOutput(entry)) {
            std::fprintf(stderr, "korvald-cli: note: no file is written for %s\n",
                         entryId(entry).c_str());
        }
    }
    if (std::none_of(choice.entries.begin(), choice.entries.end(), hasOutput)) {
        outcomeLine("no stream to write");
        return std::nullopt;
    }
    return choice;
}

// What a Demux (of demux or mkv) ended with, on stderr; the exit status when it ends the
// command, none when the command goes on.
std::optional<int> demuxOutcome(const Arguments& args, const JobContext& context,
                                const DemuxResult& result)
{
    // The order of these tests matters. An encrypted or refused demux has written nothing that is
    // kept, so it would also match the check for zero files further down and get that less exact
    // message.
    if (result.encrypted) {
        outcomeLine(fileNamePart(context.state.selection.EVOfile) +
                    " is AACS-encrypted: the files written would not play, so none were kept; "
                    "give --allow-encrypted to demux it anyway");
        return kExitFailure;
    }
    if (result.refused) {
        outcomeLine(result.refusal + "; give --overwrite to replace it");
        return kExitFailure;
    }
    if (result.nothingFound) {
        // Does not return here: when no file was written either, the last check below still makes
        // the run a failure.
        std::fprintf(stderr, "korvald-cli: no stream was found in %s\n", args.evo.c_str());
    } else if (args.xpl) {
        printLabelNotes(context.state.selection);
    }
    for (const std::string& part : result.keptAsPart) {
        // Each such file is reported before the run fails, so that the user sees the full list and
        // not just the first.
        outcomeLine(part + " is kept under its .part name: its final name exists");
    }
    if (!result.keptAsPart.empty()) {
        return kExitFailure;
    }
    if (result.filesWritten == 0) {
        outcomeLine("no stream to write");
        return kExitFailure;
    }
    // No status means the command goes on: mkv continues with the MKV, and demux turns it into
    // kExitOk.
    return std::nullopt;
}

bool endsInSeparator(const std::string& path)
{
    // '/' counts beside the platform's own separator because Windows accepts both. An empty path
    // is tested first, as back() needs at least one character.
    return !path.empty() && (path.back() == kPathSeparator || path.back() == '/');
}

// Makes the output folder -o names when nothing has that name yet ("-o out" or "-o out/"); its
// parent must exist. Anything under the name is left for the job to judge.
void makeMissingFolder(const std::string& folder, Reporter& reporter)
{
    if (folder.empty()) {
        return;
    }
    if (nameTaken(folder)) {
        return;
    }
    std::string path = folder;
    // Trailing separators go before the folder is made, so "out//" becomes "out". The size test
    // stops at one character, which keeps a root "/" from turning into an empty name.
    while (path.size() > 1 && endsInSeparator(path)) {
        path.pop_back();
    }
    makeFolder(path);
    reporter.log("Made the folder " + path);
}

// Whether mkv's -o names a folder: one that exists, a name ending in a separator, or a name
// that does not exist and does not end in ".mkv" (any case), which is made.
bool namesMkvFolder(const std::string& option)
{
    const PathKind kind = pathKind(option);
    // Cases in order: "out/" and an existing folder are folders, even a folder called x.mkv. Of
    // the rest, a missing "out" is a folder still to be made, "film.MKV" is the file itself, and
    // so is an existing plain file with another ending.
    if (endsInSeparator(option) || kind == PathKind::Folder) {
        return true;
    }
    const std::string mkvEnding = std::string(".") + kMkvExtension;
    // The length is compared first because the subtraction below is unsigned: for a name shorter
    // than ".mkv" it would wrap round, and substr would throw.
    const bool mkvName = option.size() >= mkvEnding.size() &&
                         upperCaseAscii(option.substr(option.size() - mkvEnding.size())) ==
                             upperCaseAscii(mkvEnding);
    return !mkvName && kind == PathKind::Missing;
}

// One read of the EVO: the streams are found and written as they come.
int demux(const Arguments& args, JobContext& context, EntryModel& entries)
{
    // The playlist comes before the EVO here, unlike in info(): the files are written during the
    // one read, and their names carry the labels, which must be known by then.
    if (!readPlaylistFor(args, context)) {
        return kExitInterrupted;
    }
    const std::optional<DemuxChoice> choice = chooseStreams(args, entries);
    if (!choice) {
        return kExitFailure;
    }
    // Done only after the choice has proved good, so a run with nothing to write leaves no new
    // folder behind.
    makeMissingFolder(args.options.outputFolder, context.reporter);
    const DemuxResult result = runDemux(context, *choice);
    // Tested before the result is looked at: a stopped demux may have written nothing, and that
    // must not be reported as a failure to find streams.
    if (cli::interrupted.load()) {
        return kExitInterrupted;
    }
    return demuxOutcome(args, context, result).value_or(kExitOk);
}

// The MKV a command line names: -o FILE.mkv, or <base>.mkv in the folder -o names
// (namesMkvFolder()) or in the working folder.
std::string mkvOutputPath(const std::optional<std::string>& option, const std::string& evoBase)
{
    // An empty value counts as no -o at all and gives <base>.mkv in the working folder.
    if (!option || option->empty()) {
        return defaultMkvPath("", evoBase);
    }
    if (namesMkvFolder(*option)) {
        return defaultMkvPath(*option, evoBase);
    }
    return *option;
}

// The demux into the work folder, then the MKV from its streams.
int mkv(const Arguments& args, JobContext& context, EntryModel& entries)
{
    if (!readPlaylistFor(args, context)) {
        return kExitInterrupted;
    }
    const std::optional<DemuxChoice> choice = chooseStreams(args, entries);
    if (!choice) {
        return kExitFailure;
    }
    // The folder must exist before mkvOutputPath() puts the MKV's name into it. Making it does not
    // change the answer of namesMkvFolder(): "out" is a missing name before and an existing folder
    // after, and both count as a folder. For -o FILE.mkv nothing is made here.
    if (args.mkvOutput && !args.mkvOutput->empty() && namesMkvFolder(*args.mkvOutput)) {
        makeMissingFolder(*args.mkvOutput, context.reporter);
    }
    MkvRequest request;
    request.output = mkvOutputPath(args.mkvOutput, outputBase(context.state.selection));
    request.workFolder = true;
    request.keepStreams = args.keepStreams;
    request.mkvmerge = args.mkvmerge;
    const MkvResult result = runMkvJob(context, *choice, request);
    if (cli::interrupted.load()) {
        // A work folder named in the result still holds the streams, so the user is told where
        // they are before the run ends.
        if (!result.workFolder.empty()) {
            outcomeLine("no MKV was written; the streams are in " + result.workFolder);
        }
        return kExitInterrupted;
    }
    // Refusal of the MKV itself. A refusal or encryption found by the demux part is left to
    // demuxOutcome() below, which has the messages for them.
    if (result.refused && !result.demux.refused && !result.demux.encrypted) {
        outcomeLine(result.refusal + "; give --overwrite to replace it");
        return kExitFailure;
    }
    // A status that is present is always a failure, as demuxOutcome() returns either kExitFailure
    // or none. It is thus enough to add where the streams are and pass it on.
    if (const std::optional<int> status = demuxOutcome(args, context, result.demux)) {
        if (!result.workFolder.empty()) {
            outcomeLine("no MKV was written; the streams are in " + result.workFolder);
        }
        return *status;
    }
    // The MKV exists in full but under its .part name, so the run counts as failed although
    // nothing has to be muxed again.
    if (!result.keptAsPart.empty()) {
        outcomeLine(result.keptAsPart + " is kept under its .part name: its final name exists");
        return kExitFailure;
    }
    if (!result.made) {
        outcomeLine("no video or audio stream to put into an MKV" +
                    (result.workFolder.empty() ? std::string()
                                               : "; the streams are in " + result.workFolder));
        return kExitFailure;
    }
    // Files the MKV could not take are pointed out, yet the run still succeeds. The line about the
    // MKV comes last, so it also ends the log.
    for (const std::string& file : result.subtitles) {
        std::fprintf(stderr, "korvald-cli: %s holds subtitles that are not in the MKV\n",
                     file.c_str());
    }
    outcomeLine("MKV written: " + result.written);
    return kExitOk;
}

// The chapter file a Demux of the EVO would write, on standard output; nothing is read but the
// playlist.
int chapters(const Arguments& args, SharedState& state, bool playlistBeside, Reporter& reporter)
{
    // A playlist in args.xpl, from --xpl or from chooseTitle(), goes before the one beside the
    // EVO. With neither given, playlistBeside says that selectEvo() has already put a path into
    // the selection, and nothing more has to be selected.
    if (args.xpl) {
        selectPlaylist(state.selection, *args.xpl);
    } else if (!playlistBeside) {
        outcomeLine("no playlist for " + args.evo + ": " + KORVALD_PLAYLIST_BESIDE +
                    " is looked for beside the HVDVD_TS folder that holds the EVO, and " +
                    folderPart(absolutePath(state.selection.EVOfile)) +
                    " is none; give --xpl FILE");
        return kExitFailure;
    }
    const ChapterFile file =
        readChapterFile(state, reporter, args.options.continueOn, args.options.clock, args.format);
    // Notes go to stderr because stdout carries the chapter file itself and is often redirected
    // into one.
    for (const std::string& note : file.notes) {
        std::fprintf(stderr, "korvald-cli: note: %s\n", note.c_str());
    }
    if (file.bytes.empty()) {
        outcomeLine("no chapters for " + state.selection.EVOname);
        return kExitFailure;
    }
    // Written by length and not as a C string, so the bytes go out as they were built.
    std::fwrite(file.bytes.data(), 1, file.bytes.size(), stdout);
    return kExitOk;
}

// Whether `location` is a disc rather than an EVO: a folder, or an image file (.iso, .img).
bool namesDisc(const std::string& location)
{
    const std::string extension = dropExtension(location);
    // The comparison is with upper-case extensions. A file inside an image, such as
    // IMAGE:/HVDVD_TS/FEATURE_1.EVO, ends in its own extension and so does not count as an image
    // here.
    return pathKind(location) == PathKind::Folder || extension == "ISO" || extension == "IMG";
}

// With --title N, or mkv given a disc: the title's clips become the input and the disc's
// playlist labels them. Returns false when the input is an EVO.
bool chooseTitle(Arguments& args, Selection& selection, Reporter& reporter)
{
    // Only mkv picks a title by itself. The other commands need --title to read a disc; without it
    // their input is taken as an EVO, and run() goes on with selectEvo().
    if (!args.title && !(args.command == Arguments::Command::Mkv && namesDisc(args.evo))) {
        return false;
    }
    const std::unique_ptr<Disc> disc = openDisc(args.evo);
    const DiscTitles titles = readDiscTitles(*disc, args.playlist);
    int number = 0;
    if (args.title) {
        number = *args.title;
    } else {
        const PlaylistTitles& playlist = titles.titles;
        if (!playlist.mainFeature) {
            throw Error("The disc " + titles.label + " has no title that plays a clip");
        }
        // mainFeature is a position in the list, while number is the title's own number, the one
        // --title takes. The two need not agree, so the position must not be passed on to
        // selectTitle().
        const PlaylistTitle& main = playlist.titles[*playlist.mainFeature];
        number = main.number;
        std::fprintf(stderr,
                     "korvald-cli: the main feature is taken: title %d, %s (--title N takes "
                     "another)\n",
                     number, main.name().c_str());
    }
    // Notes about other titles are no concern of this one.
    const std::string own =
        number == 0 ? "The first-play title" : "Title " + std::to_string(number);
    std::vector<std::string> notes;
    for (const std::string& note : titles.notes) {
        // rfind with position 0 can match only at the very start, so comparing its result with 0
        // is a test for a prefix. Notes that begin in neither way concern the disc or the playlist
        // and are kept.
        const bool aboutATitle =
            note.rfind("Title ", 0) == 0 || note.rfind("The first-play", 0) == 0;
        // The ':' or ',' after the number keeps similar numbers apart. For title 1, "Title 1: ..."
        // and "Title 1, ..." are kept, while "Title 12: ..." is dropped; a bare "Title 1" would
        // match all three.
        if (!aboutATitle || note.rfind(own + ":", 0) == 0 || note.rfind(own + ",", 0) == 0) {
            notes.push_back(note);
        }
    }
    selectTitle(selection, *disc, titles, number, notes);
    for (const std::string& note : notes) {
        std::fprintf(stderr, "korvald-cli: note: %s\n", note.c_str());
        reporter.log(note);
    }
    // From here the disc's playlist counts as one the user gave with --xpl, so info, demux, mkv
    // and chapters need no case of their own for titles.
    args.xpl = selection.XPLfile;
    return true;
}

// The disc's titles, as text or one JSON document; only the playlists and folder listings are
// read.
int titles(const Arguments& args)
{
    const std::unique_ptr<Disc> disc = openDisc(args.evo);
    const DiscTitles listed = readDiscTitles(*disc, args.playlist);
    // On stderr, so that the JSON document or the listing on stdout can be read by a program.
    for (const std::string& note : listed.notes) {
        std::fprintf(stderr, "korvald-cli: note: %s\n", note.c_str());
    }
    if (args.json) {
        std::printf("%s\n", cli::titlesDocument(listed)
                                .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                                .c_str());
    } else {
        std::fputs(titlesListing(listed).c_str(), stdout);
    }
    return kExitOk;
}

// Sets up the objects a job works with, settles the input and its playlist, and hands over to the
// command. args is a copy because the mkvmerge program and the playlist are filled in on the way.
int run(Arguments args, const LogTarget& logTarget)
{
    // titles needs no EVO, job or reporter, so it leaves before these are made.
    if (args.command == Arguments::Command::Titles) {
        return titles(args);
    }
    // The reporter keeps a reference to CancelReq in this state, and context refers to the objects
    // that follow, so they must all outlive the job. Their order here sees to that.
    SharedState state;
    EntryModel entries;
    // This copy, not args.options, is what the job sees through context. Changes made to
    // options.chapters further down therefore still reach it.
    cli::CliOptions options = args.options;
    // Chapter files come with a playlist unless asked otherwise.
    options.chapters = args.chapters.value_or(args.xpl ? ChapterFiles::Both : ChapterFiles::None);
    cli::CliControls controls;
    cli::CliClock clock;
    cli::CliQuestion question;
    question.overwrite = args.overwrite;
    question.allowEncrypted = args.allowEncrypted;
    cli::CliReporter reporter(state.flags.CancelReq, logTarget.file(), logTarget.name(),
                              isTerminal(stderr));
    JobContext context{state, reporter, entries, options, controls, clock, question};
    // The lambda is called on the spot. Its many returns lead back to this function, where the log
    // is checked; a plain return from run() would skip that check.
    const int status = [&] {
        if (args.command == Arguments::Command::Mkv) {
            // Before anything is read: without a usable mkvmerge there is nothing to do.
            const MkvmergeCheck check = checkMkvmerge(args.mkvmerge);
            if (check.state != MkvmergeState::Usable) {
                throw Error(check.message);
            }
            // Keeps the program that was checked, so that the one run later is the same and the
            // search is not repeated.
            args.mkvmerge = check.program;
        }
        const bool byTitle = chooseTitle(args, state.selection, reporter);
        // The || matters: selectEvo() runs only when no title was chosen. After chooseTitle() the
        // selection already describes the title's clips and must not be set anew from the name of
        // the disc.
        const bool playlistBeside = byTitle || selectEvo(state.selection, args.evo);
        if (byTitle) {
            // The default was fixed above, when args.xpl was perhaps still empty. Now a playlist
            // is known, so it becomes both kinds of chapter file unless --chapters says otherwise.
            options.chapters = args.chapters.value_or(ChapterFiles::Both);
        }
        if (args.command == Arguments::Command::Chapters) {
            // Leaves before the automatic choice below, since chapters() treats the playlist
            // beside the EVO by itself and explains when there is none.
            return chapters(args, state, playlistBeside, reporter);
        }
        // The playlist beside the EVO is used without being asked for, unless --no-xpl forbids it
        // or another one is set already. playlistBeside alone is not enough; the file is looked
        // for as well.
        if (!byTitle && playlistBeside && !args.xpl && !args.noXpl &&
            fileExists(state.selection.XPLfile)) {
            args.xpl = state.selection.XPLfile;
            std::fprintf(stderr, "korvald-cli: using the playlist %s (--no-xpl leaves it out)\n",
                         state.selection.XPLfile.c_str());
            options.chapters = args.chapters.value_or(ChapterFiles::Both);
        }
        // Shown only when --chapters asked for files: without the option value_or gives None and
        // there is nothing to miss.
        if (!args.xpl && args.chapters.value_or(ChapterFiles::None) != ChapterFiles::None) {
            std::fprintf(stderr,
                         "korvald-cli: note: without a playlist no chapter file is written\n");
        }
        if (args.command == Arguments::Command::Info) {
            return info(args, context, entries);
        }
        if (args.command == Arguments::Command::Mkv) {
            return mkv(args, context, entries);
        }
        return demux(args, context, entries);
    }();
    // A log that could not be written ends the run as a disk error does, whatever came after.
    if (!reporter.logFailure().empty()) {
        // This takes the place of whatever status the job ended with, a success or an interrupt
        // included, because the log the user asked for is incomplete. main() prints it as the last
        // line.
        throw Error(reporter.logFailure());
    }
    return status;
}

} // namespace

// The end of a run that an interrupt stopped: a message, and 128 + the signal as the status
// (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP), as a shell reports a program it ended.
int stoppedBySignal()
{
    const int signal = cli::interruptSignal.load();
    if (signal == kTerminateSignal || signal == kHangUpSignal) {
        std::fprintf(stderr, "korvald-cli: stopped by %s; the files written so far are closed\n",
                     signal == kTerminateSignal ? "SIGTERM" : "SIGHUP");
        return kExitSignalBase + signal;
    }
    std::fprintf(stderr, "korvald-cli: interrupted; the files written so far are closed\n");
    return kExitInterrupted;
}

// A log that would write over a file this run reads (the EVO, its second part, the playlist) is
// refused before anything is opened for writing.
void refuseLogOverAnInput(const Arguments& args)
{
    // Standard output can write over no input, and without a log there is nothing to check.
    if (!args.logPath || *args.logPath == "-") {
        return;
    }
    // No identity means that nothing exists under this name yet, so it cannot be one of the
    // inputs.
    const std::optional<FileIdentity> log = fileIdentity(*args.logPath);
    if (!log) {
        return;
    }
    // A selection of its own, made just to learn the playlist's path; run() builds the real one
    // later.
    Selection selection;
    const bool playlistBeside = selectEvo(selection, args.evo);
    std::vector<std::string> inputs{args.evo};
    if (isFirstPart(selection.EVOname)) {
        // Added without looking whether the second part exists or will be read, as a missing file
        // does no harm in the comparison below.
        inputs.push_back(secondPartPath(args.evo));
    }
    if (args.xpl) {
        inputs.push_back(*args.xpl);
    } else if (playlistBeside && !args.noXpl) {
        inputs.push_back(selection.XPLfile);
    }
    for (const std::string& input : inputs) {
        // Files are compared by identity and not by spelling, so a different path to the same file
        // is found too. An input that does not exist has an empty identity, which cannot equal
        // log, known here to hold a value.
        if (fileIdentity(input) == log) {
            throw Error("the log file " + *args.logPath + " is " + input +
                        ", a file this run reads; nothing is written");
        }
    }
}

int main(int argc, char** argv)
{
    // A C program starts in the "C" locale; this takes the user's settings, which the long time
    // format of CliClock relies on.
    std::setlocale(LC_ALL, "");
    prepareStandardStreams();
    // On Windows argv holds the arguments in the ANSI code page; these are UTF-8 everywhere.
    Utf8Arguments utf8Arguments(argc, argv);
    // argv now points at strings that utf8Arguments provides, so that object has to stay alive as
    // long as argv is used.
    argc = utf8Arguments.count();
    argv = utf8Arguments.values();
    // Looked for before parsing, so --help works anywhere on the line, even beside arguments that
    // would be refused.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("korvald-cli %s\n", KORVALD_VERSION);
            return kExitOk;
        }
    }

    Arguments args;
    try {
        args = parseArguments(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "korvald-cli: %s\n\n%s", error.message.c_str(), kUsage);
        return kExitUsage;
    }

    // Installed once the command line is accepted and before the log or an input is opened. The
    // handler touches nothing but two atomics; the jobs notice the stop at their next
    // ProcessMessages() or at the checks after each step.
    onInterrupt([](int signal) {
        int none = 0;
        // Replaces 0 only, so the first signal is kept when more follow. A failed exchange writes
        // the current value into its first argument, which is why that is a local variable. The
        // number is stored before the flag, so code that sees the flag finds the signal as well.
        cli::interruptSignal.compare_exchange_strong(none, signal);
        cli::interrupted.store(true);
    });

    // Declared outside the try block so that the log is still open in the handler below, where
    // outcomeLine() adds the failure to it through runLog.
    std::optional<LogTarget> logTarget;
    try {
        // Must come first: opening the log with "wb" empties a file that exists, and an input
        // named by mistake would be lost.
        refuseLogOverAnInput(args);
        logTarget.emplace(args.logPath);
        // Set before run(), as the commands report how they ended through outcomeLine().
        runLog = &*logTarget;
        const int status = run(args, *logTarget);
        // The commands do not know which signal came; the message and the exact status are worked
        // out here.
        if (status == kExitInterrupted) {
            return stoppedBySignal();
        }
        return status;
    } catch (const std::exception& error) {
        // Sends out what the command has printed so far, so that the error line follows it when
        // both streams go to the same place.
        std::fflush(stdout);
        outcomeLine(error.what());
        return kExitFailure;
    }
}

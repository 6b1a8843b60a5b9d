/*
 * Locates an mkvmerge and checks its version, turns a mux plan into an argument list, runs the
 * program and judges the result. checkMkvmerge() stands apart from the run: runMkvmerge() starts
 * the program it is given and tests no version. A run goes from plan to arguments to JSON text,
 * then writes the title and options files, and only then starts mkvmerge. Its output lines pass
 * through parseMkvmergeLine() to the caller's hooks, or are kept for an error message. Nothing is
 * held between calls except the files on disk.
 */
#include "jobs/mkvmerge.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/io/errors.h"
#include "engine/io/file_system.h"
#include "engine/io/files.h"
#include "engine/io/output_folder.h"
#include "engine/io/paths.h"
#include "engine/io/process.h"
#include "xpl/languages.h"

namespace korvald {

namespace {

// The refusal text in checkMkvmerge() spells out "10 seconds" by hand, so the two change together.
constexpr auto kVersionWait = std::chrono::seconds(10);
constexpr const char* kTitleFileName = "title.mkv";
// Every input is an elementary stream, WAV or SUP file: one track, number 0.
constexpr const char* kTrack = "0:";

std::string needed(const std::string& reason)
{
    return std::string(kMkvmergeNeeded) + " (" + reason + ")";
}

std::string versionText(const MkvmergeVersion& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
}

// Reads a decimal number at the front of `text` and drops it; none when no digit is there.
std::optional<int> takeNumber(std::string_view& text)
{
    // At most six digits are taken, so the value stays at or below 999999 and cannot overflow an
    // int. A seventh digit stays in `text`, where the caller's test of what follows refuses it:
    // "1000000%" leaves "0%", which is not "%".
    int value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 6) {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    text.remove_prefix(digits);
    return value;
}

// `text` is left untouched when the prefix does not match, so callers can try one prefix after
// another on the same view. A text shorter than the prefix simply compares unequal, since substr()
// stops at its end.
bool takePrefix(std::string_view& text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// "45%" and nothing after it.
std::optional<int> percentOf(std::string_view text)
{
    // takeNumber() has to run before the test below, which looks at what it left: "45%" leaves "%"
    // and gives 45, while "45% done" and "101%" give none.
    const auto number = takeNumber(text);
    if (!number || text != "%" || *number > 100) {
        return std::nullopt;
    }
    return number;
}

// A path mkvmerge would read as an option ("-...") or an option file ("@...").
std::string safePath(const std::string& file)
{
    // The "./" keeps the path pointing at the same file: "-a.mkv" becomes "./-a.mkv". An absolute
    // path begins with neither character and passes unchanged.
    if (!file.empty() && (file.front() == '-' || file.front() == '@')) {
        return "./" + file;
    }
    return file;
}

// mkvmerge reads option files as UTF-8 JSON; a name in another encoding cannot reach it.
std::string optionsFileText(const std::vector<std::string>& arguments)
{
    // Each argument is encoded alone first, because dump() throws on bytes that are not UTF-8 and
    // its error would not say which argument held them. Once the loop has passed, encoding the
    // whole array below meets no bad text.
    for (const std::string& argument : arguments) {
        try {
            (void)nlohmann::json(argument).dump();
        } catch (const nlohmann::json::type_error&) {
            throw Error("Cannot pass \"" + argument + "\" to mkvmerge: it is not UTF-8 text");
        }
    }
    return nlohmann::json(arguments).dump() + "\n";
}

// EBML element IDs of the title file, as the Matroska and EBML specifications number them.
constexpr std::uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr std::uint32_t kEbmlVersionId = 0x4286;
constexpr std::uint32_t kEbmlReadVersionId = 0x42F7;
constexpr std::uint32_t kEbmlMaxIdLengthId = 0x42F2;
constexpr std::uint32_t kEbmlMaxSizeLengthId = 0x42F3;
constexpr std::uint32_t kDocTypeId = 0x4282;
constexpr std::uint32_t kDocTypeVersionId = 0x4287;
constexpr std::uint32_t kDocTypeReadVersionId = 0x4285;
constexpr std::uint32_t kSegmentId = 0x18538067;
constexpr std::uint32_t kInfoId = 0x1549A966;
constexpr std::uint32_t kTimestampScaleId = 0x2AD7B1;
constexpr std::uint32_t kMuxingAppId = 0x4D80;
constexpr std::uint32_t kWritingAppId = 0x5741;
constexpr std::uint32_t kTitleId = 0x7BA9;
constexpr std::uint64_t kNanosecondsPerMillisecond = 1000000;
// The first four bytes of every Matroska file: the EBML header's ID.
constexpr unsigned char kEbmlMagic[] = {0x1A, 0x45, 0xDF, 0xA3};

// One EBML element: its ID as written (the length marker is part of the number), its size in
// the 8-byte form (0x01 and seven bytes), which every reader takes, then the data.
std::string ebmlElement(std::uint32_t id, const std::string& data)
{
    // Worked example: ID 0x4286 with the one data byte 01 becomes 42 86, then 01 00 00 00 00 00 00
    // 01, then 01.
    std::string element;
    // Leading zero bytes of the ID are skipped by testing the whole shifted value, not the single
    // byte, so a zero byte inside an ID would still be written. 0x2AD7B1 gives three bytes,
    // 0x1A45DFA3 four.
    for (int shift = 24; shift >= 0; shift -= 8) {
        if ((id >> shift) != 0) {
            element += static_cast<char>((id >> shift) & 0xFF);
        }
    }
    element += '\x01';
    for (int shift = 48; shift >= 0; shift -= 8) {
        element += static_cast<char>((static_cast<std::uint64_t>(data.size()) >> shift) & 0xFF);
    }
    return element + data;
}

// Writes the value big-endian in as few bytes as it needs: 1000000 is 0x0F4240 and becomes 0F 42
// 40.
std::string ebmlUnsigned(std::uint32_t id, std::uint64_t value)
{
    std::string data;
    for (int shift = 56; shift >= 0; shift -= 8) {
        // Once a byte has been written all lower ones follow, zero or not. The last test makes the
        // value 0 one zero byte instead of empty data.
        if (!data.empty() || (value >> shift) != 0 || shift == 0) {
            data += static_cast<char>((value >> shift) & 0xFF);
        }
    }
    return ebmlElement(id, data);
}

// Why `file` (a name in `folder`, or a path) is no Matroska file; none when it begins as one.
std::optional<std::string> notMatroska(const OutputFolder* folder, const std::string& file)
{
    const std::string path = folder != nullptr ? folder->pathOf(file) : file;
    std::string head;
    try {
        if (folder != nullptr) {
            // With a folder the file is read through that folder by its name, as mkvmerge wrote
            // it; `path` serves only the messages.
            head = folder->head(file, sizeof kEbmlMagic);
        } else {
            SourceFile source(file);
            // The size test ends the loop on a file shorter than four bytes, so such a file gives
            // a short `head` and is reported below as empty or not Matroska.
            while (head.size() < sizeof kEbmlMagic && source.position() < source.size()) {
                char byte = 0;
                source.read(reinterpret_cast<std::uint8_t*>(&byte), 1);
                head += byte;
            }
        }
    } catch (const Error& error) {
        // A file that cannot be opened or read, such as one never written, is a reason like the
        // others, so the caller has one kind of answer to handle.
        return std::string(error.what());
    }
    if (head.empty()) {
        return path + " is empty";
    }
    // The length test must come first: std::equal is given only the start of `head` and would run
    // past the end of a shorter one. The cast matters where char is signed, since 0xDF would be
    // read as -33 and never equal 223.
    if (head.size() < sizeof kEbmlMagic ||
        !std::equal(std::begin(kEbmlMagic), std::end(kEbmlMagic), head.begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); })) {
        return path + " is not Matroska";
    }
    return std::nullopt;
}

// The one place that holds video at 0 and takes an unknown delay as 0. commonShiftMs() and
// mkvmergeArguments() both use it; if they differed, a delay plus the shift found from it could
// fall below zero.
std::int64_t delayOf(const MuxTrack& track)
{
    return track.kind == MuxKind::Video ? 0 : track.delayMs.value_or(0);
}

} // namespace

void writeWholeFile(OutputFolder* folder, const std::string& path, const std::string& text)
{
    OutputFile file = folder != nullptr ? folder->create(path) : OutputFile(path);
    file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // The file has to be complete and closed before mkvmerge is started to read it, and a failure
    // reported by the close goes to the caller.
    file.close();
}

std::optional<MkvmergeVersion> parseMkvmergeVersion(std::string_view line)
{
    // The view is eaten from the front step by step: "mkvmerge v74.0.0 ('You" leaves "74.0.0
    // ('You", then ".0.0 ('You", and at last " ('You", which the final test accepts.
    if (!takePrefix(line, "mkvmerge v")) {
        return std::nullopt;
    }
    MkvmergeVersion version;
    const auto major = takeNumber(line);
    if (!major || !takePrefix(line, ".")) {
        return std::nullopt;
    }
    const auto minor = takeNumber(line);
    if (!minor) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    // The third number is optional but its dot is not free: "57.0" reads as 57.0.0, while "57.0."
    // is refused.
    if (takePrefix(line, ".")) {
        const auto patch = takeNumber(line);
        if (!patch) {
            return std::nullopt;
        }
        version.patch = *patch;
    }
    if (!line.empty() && line.front() != ' ') {
        return std::nullopt;
    }
    return version;
}

// Returns either `program` or `lookedFor` filled, never both; checkMkvmerge() tells success from
// failure by `program` alone.
MkvmergeLocation findMkvmerge(const std::string& given)
{
    MkvmergeLocation location;
    std::string named = given;
    // A variable that is set but empty counts as not set, and the search goes on to the default
    // name.
    if (named.empty()) {
        named = environmentValue(kMkvmergeVariable).value_or(std::string());
    }
    if (!named.empty()) {
        bool hasFolder = false;
        for (const char c : named) {
            hasFolder = hasFolder || isPathSeparator(c);
        }
        if (hasFolder) {
            // Whether the file exists is not tested here. checkMkvmerge() finds out by starting it
            // and then reports the system's reason.
            location.program = absolutePath(named);
            return location;
        }
        if (const std::optional<std::string> found = findOnPath(named)) {
            location.program = *found;
            return location;
        }
        // A name that was asked for and not found ends the search. Falling back to the default
        // mkvmerge would run another program than the one the user chose.
        location.lookedFor = "no " + named + " in the folders of the PATH (" +
                             environmentValue("PATH").value_or(std::string()) + ")";
        return location;
    }
    if (const std::optional<std::string> found = findOnPath(kMkvmergeProgram)) {
        location.program = *found;
        return location;
    }
    location.lookedFor = std::string("no ") + kMkvmergeFile + " in the folders of the PATH (" +
                         environmentValue("PATH").value_or(std::string()) + ")";
#ifdef _WIN32
    if (const std::optional<std::string> programFiles = environmentValue("ProgramFiles")) {
        const std::string folder = *programFiles + "\\MKVToolNix";
        const std::string file = folder + "\\" + kMkvmergeFile;
        if (fileExists(file)) {
            // The PATH search has already stored its failure text, which must go now that a
            // program is found.
            location.lookedFor.clear();
            location.program = file;
            return location;
        }
        location.lookedFor += " nor in " + folder;
    }
#endif
    location.lookedFor += std::string("; --mkvmerge or ") + kMkvmergeVariable + " names another";
    return location;
}

MkvmergeCheck checkMkvmerge(const std::string& given)
{
    MkvmergeCheck check;
    const MkvmergeLocation location = findMkvmerge(given);
    if (location.program.empty()) {
        check.state = MkvmergeState::Missing;
        check.message = needed(location.lookedFor);
        return check;
    }
    const std::string& program = location.program;
    check.program = program;
    std::optional<std::string> firstLine;
    ProgramCallbacks callbacks;
    // Only the first line that is not empty is kept; the view is copied because it is used after
    // the run.
    callbacks.outLine = [&](std::string_view line) {
        if (!firstLine && !line.empty()) {
            firstLine = std::string(line);
        }
    };
    // The limit is a point in time set before the start, so the time taken to start the program
    // counts too.
    const auto deadline = std::chrono::steady_clock::now() + kVersionWait;
    callbacks.keepGoing = [&] { return std::chrono::steady_clock::now() < deadline; };

    ProgramResult result;
    try {
        result = runProgram(program, {"--version"}, callbacks);
    } catch (const Error& error) {
        check.state = MkvmergeState::Missing;
        check.message = needed(error.what());
        return check;
    }
    // A stopped run is refused even when a version line had arrived, so this test comes before the
    // line is read.
    if (result.stopped) {
        check.state = MkvmergeState::UnreadableVersion;
        check.message = needed("mkvmerge --version did not end within 10 seconds");
        return check;
    }
    check.version = firstLine ? parseMkvmergeVersion(*firstLine) : std::nullopt;
    if (!check.version) {
        check.state = MkvmergeState::UnreadableVersion;
        check.message = needed(firstLine ? "cannot read a version in \"" + *firstLine + "\""
                                         : "mkvmerge --version printed nothing");
        return check;
    }
    // Compares major, then minor, then patch, as numbers: 8.9.0 is older than 57.0.0 because 8 is
    // less than 57.
    if (*check.version < kOldestMkvmerge) {
        check.state = MkvmergeState::TooOld;
        check.message = needed("version " + versionText(kOldestMkvmerge) +
                               " or newer; this mkvmerge is " + versionText(*check.version));
        return check;
    }
    check.state = MkvmergeState::Usable;
    return check;
}

std::int64_t commonShiftMs(const MuxPlan& plan)
{
    if (plan.shiftMs) {
        return *plan.shiftMs;
    }
    // Starting from 0 keeps the derived shift from being negative. Delays of -5 and 20 give a
    // shift of 5: the tracks get syncs of 0 and 25 and the video 5. With no early track, or no
    // tracks, the shift is 0.
    std::int64_t earliest = 0;
    for (const MuxTrack& track : plan.tracks) {
        earliest = std::min(earliest, delayOf(track));
    }
    return -earliest;
}

std::vector<std::string> mkvmergeArguments(const MuxPlan& plan)
{
    // Three passes sort by kind and keep the plan's order within each: subtitle A, audio B, video
    // C, audio D become C, B, D, A. The pointers refer into plan.tracks, which must not change
    // while they are used.
    std::vector<const MuxTrack*> ordered;
    for (const MuxKind kind : {MuxKind::Video, MuxKind::Audio, MuxKind::Subtitle}) {
        for (const MuxTrack& track : plan.tracks) {
            if (track.kind == kind) {
                ordered.push_back(&track);
            }
        }
    }

    const std::int64_t shift = commonShiftMs(plan);

    const MuxTrack* firstAudio = nullptr;
    const MuxTrack* firstVideo = nullptr;
    for (const MuxTrack* track : ordered) {
        if (track->kind == MuxKind::Audio && firstAudio == nullptr) {
            firstAudio = track;
        }
        if (track->kind == MuxKind::Video && firstVideo == nullptr) {
            firstVideo = track;
        }
    }

    std::vector<std::string> arguments{"--gui-mode", "--output", safePath(plan.output)};
    if (std::any_of(plan.tracks.begin(), plan.tracks.end(),
                    [](const MuxTrack& track) { return !track.timestamps.empty(); })) {
        // Laced frames share one block time: a gap at a join would be spread over them.
        arguments.push_back("--disable-lacing");
    }
    if (!plan.chapters.empty()) {
        arguments.insert(arguments.end(), {"--chapters", safePath(plan.chapters)});
    }
    if (!plan.title.empty() && !plan.titleFile.empty()) {
        // An input with no track: only its segment title is taken.
        arguments.push_back(safePath(plan.titleFile));
    }
    for (const MuxTrack* track : ordered) {
        if (!track->name.empty()) {
            arguments.insert(arguments.end(), {"--track-name", kTrack + track->name});
        }
        // The pointer comparison asks whether this is the first track of its kind in `ordered`. A
        // value in the plan wins, also when it is false.
        const bool isDefault =
            track->isDefault.value_or(track == firstAudio || track == firstVideo);
        arguments.insert(arguments.end(),
                         {"--language", kTrack + matroskaLanguage(track->language)});
        if (track->timestamps.empty()) {
            arguments.insert(arguments.end(),
                             {"--sync", kTrack + std::to_string(delayOf(*track) + shift)});
        } else {
            // Each frame's time, the shift in it; mkvmerge takes no --sync beside it.
            arguments.insert(arguments.end(), {"--timestamps", kTrack + track->timestamps});
        }
        arguments.insert(arguments.end(),
                         {"--default-track", kTrack + std::string(isDefault ? "1" : "0")});
        for (const auto& [set, option] :
             {std::pair{track->forced, "--forced-display-flag"},
              std::pair{track->commentary, "--commentary-flag"},
              std::pair{track->visualImpaired, "--visual-impaired-flag"},
              std::pair{track->hearingImpaired, "--hearing-impaired-flag"}}) {
            if (set) {
                arguments.insert(arguments.end(), {option, kTrack + std::string("1")});
            }
        }
        // mkvmerge applies track options to the input file that comes after them, so the file must
        // close its track's group. Options added after this point would go to the next track.
        arguments.push_back(safePath(track->file));
    }
    return arguments;
}

MkvmergeLine parseMkvmergeLine(std::string_view line)
{
    MkvmergeLine parsed;
    std::string_view rest = line;
    // A progress line with an unreadable percentage falls through to the end and is returned whole
    // as Other, from `line`, which keeps the prefix that `rest` has lost.
    if (takePrefix(rest, "#GUI#progress ") || takePrefix(rest, "Progress: ")) {
        if (const auto percent = percentOf(rest)) {
            parsed.kind = MkvmergeLineKind::Progress;
            parsed.percent = *percent;
            return parsed;
        }
    } else if (takePrefix(rest, "#GUI#warning ") || takePrefix(rest, "Warning: ")) {
        parsed.kind = MkvmergeLineKind::Warning;
        parsed.text = rest;
        return parsed;
    } else if (takePrefix(rest, "#GUI#error ") || takePrefix(rest, "Error: ")) {
        parsed.kind = MkvmergeLineKind::Error;
        parsed.text = rest;
        return parsed;
    }
    parsed.text = line;
    return parsed;
}

std::string titleFileBytes(const std::string& title)
{
    // An element states its size before its data, so the file is built from the inside out: the
    // children become strings first and their parent then measures them.
    const std::string header =
        ebmlUnsigned(kEbmlVersionId, 1) + ebmlUnsigned(kEbmlReadVersionId, 1) +
        ebmlUnsigned(kEbmlMaxIdLengthId, 4) + ebmlUnsigned(kEbmlMaxSizeLengthId, 8) +
        ebmlElement(kDocTypeId, "matroska") + ebmlUnsigned(kDocTypeVersionId, 4) +
        ebmlUnsigned(kDocTypeReadVersionId, 2);
    // The timestamp scale of 1000000 nanoseconds makes one time unit a millisecond.
    const std::string info = ebmlUnsigned(kTimestampScaleId, kNanosecondsPerMillisecond) +
                             ebmlElement(kMuxingAppId, "Korvald") +
                             ebmlElement(kWritingAppId, "Korvald") + ebmlElement(kTitleId, title);
    return ebmlElement(kEbmlHeaderId, header) + ebmlElement(kSegmentId, ebmlElement(kInfoId, info));
}

MuxOutcome runMkvmerge(const MuxPlan& given, const std::string& optionsFile,
                       const MkvmergeHooks& hooks, const std::string& program, OutputFolder* folder)
{
    // Works on a copy because the title file's name may have to be filled in, and that must happen
    // before mkvmergeArguments(), which leaves the title out when the name is empty.
    MuxPlan plan = given;
    if (!plan.title.empty() && plan.titleFile.empty()) {
        plan.titleFile = folderPart(optionsFile) + kTitleFileName;
    }
    // Encoding comes before any write, so an argument that is not UTF-8 throws while the disk is
    // still untouched.
    const std::string text = optionsFileText(mkvmergeArguments(plan));
    if (!plan.title.empty()) {
        writeWholeFile(folder, plan.titleFile, titleFileBytes(plan.title));
    }
    writeWholeFile(folder, optionsFile, text);

    std::string errors;
    std::string lastLine;
    // Both output streams share this handler. Error lines are joined with a space into one
    // message, and the last ordinary line that is not empty is kept for a failure that printed no
    // error.
    const auto onLine = [&](std::string_view text) {
        MkvmergeLine line = parseMkvmergeLine(text);
        switch (line.kind) {
        case MkvmergeLineKind::Progress:
            if (hooks.progress) {
                hooks.progress(line.percent);
            }
            break;
        case MkvmergeLineKind::Warning:
            if (hooks.warning) {
                hooks.warning(line.text);
            }
            break;
        case MkvmergeLineKind::Error: errors += (errors.empty() ? "" : " ") + line.text; break;
        case MkvmergeLineKind::Other:
            if (!line.text.empty()) {
                lastLine = std::move(line.text);
            }
            break;
        }
    };
    ProgramCallbacks callbacks;
    callbacks.outLine = onLine;
    callbacks.errLine = onLine;
    callbacks.keepGoing = hooks.keepGoing;
    const ProgramResult result =
        runProgram(program, {"@" + safePath(optionsFile)}, callbacks, folder);

    // Tested before the exit status, which says nothing about a finished mux once the run was cut
    // short.
    if (result.stopped) {
        // mkvmerge leaves what it wrote so far; a cut-off MKV is of no use to anyone.
        if (folder != nullptr) {
            folder->remove(plan.output);
        } else {
            removeFile(plan.output);
        }
        return MuxOutcome::Stopped;
    }
    // 1: warnings only, and the file is complete.
    if (result.exitCode == 0 || result.exitCode == 1) {
        // An exit status is no proof: mkvmerge given an option it only answers ("--version")
        // ends with 0 and writes nothing.
        if (const std::optional<std::string> why = notMatroska(folder, plan.output)) {
            throw Error("mkvmerge wrote no Matroska file: " + *why);
        }
        return MuxOutcome::Done;
    }
    if (result.exitCode < 0) {
        throw Error("mkvmerge was ended by signal " + std::to_string(result.signal));
    }
    // mkvmerge's own error text is preferred; the bare status, with the last ordinary line if
    // there was one, is used only when no error line came.
    if (!errors.empty()) {
        throw Error("mkvmerge: " + errors);
    }
    throw Error("mkvmerge ended with exit status " + std::to_string(result.exitCode) +
                (lastLine.empty() ? "" : ": " + lastLine));
}

} // namespace korvald

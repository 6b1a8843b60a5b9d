#include "jobs/mkvmerge.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/io/errors.h"
#include "engine/io/files.h"
#include "engine/io/process.h"
#include "xpl/languages.h"

namespace korvald {

namespace {

constexpr auto kVersionWait = std::chrono::seconds(10);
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
    const auto number = takeNumber(text);
    if (!number || text != "%" || *number > 100) {
        return std::nullopt;
    }
    return number;
}

// A name mkvmerge would read as an option ("-...") or an option file ("@...") as an input.
std::string inputName(const std::string& file)
{
    if (!file.empty() && (file.front() == '-' || file.front() == '@')) {
        return "./" + file;
    }
    return file;
}

// mkvmerge reads option files as UTF-8 JSON; a name in another encoding cannot reach it.
std::string optionsFileText(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        try {
            (void)nlohmann::json(argument).dump();
        } catch (const nlohmann::json::type_error&) {
            throw Error("Cannot pass \"" + argument + "\" to mkvmerge: it is not UTF-8 text");
        }
    }
    return nlohmann::json(arguments).dump() + "\n";
}

void writeText(const std::string& path, const std::string& text)
{
    OutputFile file(path);
    file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    file.close();
}

void deleteFile(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) {
        throw Error("Cannot delete file \"" + path + "\": " + error.message());
    }
}

std::int64_t delayOf(const MuxTrack& track)
{
    return track.kind == MuxKind::Video ? 0 : track.delayMs.value_or(0);
}

} // namespace

std::optional<MkvmergeVersion> parseMkvmergeVersion(std::string_view line)
{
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

MkvmergeCheck checkMkvmerge(const std::string& program)
{
    MkvmergeCheck check;
    std::optional<std::string> firstLine;
    ProgramCallbacks callbacks;
    callbacks.outLine = [&](std::string_view line) {
        if (!firstLine && !line.empty()) {
            firstLine = std::string(line);
        }
    };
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
    std::int64_t earliest = 0;
    for (const MuxTrack& track : plan.tracks) {
        earliest = std::min(earliest, delayOf(track));
    }
    return -earliest;
}

std::vector<std::string> mkvmergeArguments(const MuxPlan& plan)
{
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

    std::vector<std::string> arguments{"--gui-mode", "--output", plan.output};
    if (!plan.title.empty()) {
        arguments.insert(arguments.end(), {"--title", plan.title});
    }
    if (!plan.chapters.empty()) {
        arguments.insert(arguments.end(), {"--chapters", plan.chapters});
    }
    for (const MuxTrack* track : ordered) {
        if (!track->name.empty()) {
            arguments.insert(arguments.end(), {"--track-name", kTrack + track->name});
        }
        const bool isDefault =
            track->isDefault.value_or(track == firstAudio || track == firstVideo);
        arguments.insert(arguments.end(),
                         {"--language", kTrack + matroskaLanguage(track->language), "--sync",
                          kTrack + std::to_string(delayOf(*track) + shift), "--default-track",
                          kTrack + std::string(isDefault ? "1" : "0")});
        for (const auto& [set, option] :
             {std::pair{track->forced, "--forced-display-flag"},
              std::pair{track->commentary, "--commentary-flag"},
              std::pair{track->visualImpaired, "--visual-impaired-flag"},
              std::pair{track->hearingImpaired, "--hearing-impaired-flag"}}) {
            if (set) {
                arguments.insert(arguments.end(), {option, kTrack + std::string("1")});
            }
        }
        arguments.push_back(inputName(track->file));
    }
    return arguments;
}

MkvmergeLine parseMkvmergeLine(std::string_view line)
{
    MkvmergeLine parsed;
    std::string_view rest = line;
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

MuxOutcome runMkvmerge(const MuxPlan& plan, const std::string& optionsFile,
                       const MkvmergeHooks& hooks, const std::string& program)
{
    writeText(optionsFile, optionsFileText(mkvmergeArguments(plan)));

    std::string errors;
    std::string lastLine;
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
    const ProgramResult result = runProgram(program, {"@" + optionsFile}, callbacks);

    if (result.stopped) {
        // mkvmerge leaves what it wrote so far; a cut-off MKV is of no use to anyone.
        deleteFile(plan.output);
        return MuxOutcome::Stopped;
    }
    // 1: warnings only, and the file is complete.
    if (result.exitCode == 0 || result.exitCode == 1) {
        return MuxOutcome::Done;
    }
    if (result.exitCode < 0) {
        throw Error("mkvmerge was ended by signal " + std::to_string(result.signal));
    }
    if (!errors.empty()) {
        throw Error("mkvmerge: " + errors);
    }
    throw Error("mkvmerge ended with exit status " + std::to_string(result.exitCode) +
                (lastLine.empty() ? "" : ": " + lastLine));
}

} // namespace korvald

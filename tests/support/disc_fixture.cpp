/*
 * Makes a small disc folder with ffmpeg and provides the helpers that tests of outside programs
 * need. makeDisc encodes one program stream, renumbers its LPCM substream, inserts a subtitle pack
 * between two existing packs, and writes the result as both EVO files beside a fixed playlist. It
 * reports its own checks by an empty result and a reason, while writeFakeMkvmerge throws when it
 * cannot create its file. PathScope changes the PATH of the whole process, which onPath and
 * commands started through the shell then see.
 */
#include "tests/support/disc_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/io/errors.h"
#include "engine/io/process.h"
#include "tests/support/subpicture_units.h"
#include "tests/support/temp_dir.h"

namespace korvald::test {

namespace {

constexpr std::size_t kPackSize = 2048;
// ffmpeg's first video PTS in these streams is 0.541711 s; the subtitle shows a second later.
constexpr std::uint64_t kSubtitlePts = 48754 + 90000;

// Runs `command` through the shell; false when it fails.
bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Keeps spaces and special characters in the path from being read by the shell; the path must hold
// no single quote of its own.
std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// The two clips of 3 seconds each match the length of the streams makeDisc encodes, so a change of
// duration must be made in both places. The clips name .MAP files, which makeDisc does not write.
const char* const kPlaylist = R"(<?xml version="1.0" encoding="UTF-8"?>
<Playlist xmlns="http://www.dvdforum.org/2005/HDDVDVideo/Playlist" majorVersion="1" minorVersion="0">
	<MediaAttributeList>
		<VideoAttributeItem index="1" codec="MPEG-2" />
		<AudioAttributeItem index="1" codec="DD" sampleFrequency="48" />
		<AudioAttributeItem index="2" codec="LPCM" sampleFrequency="48" sampleDepth="24" />
		<SubpictureAttributeItem index="1" codec="8bitRLC" />
	</MediaAttributeList>
	<TitleSet timeBase="60fps" tickBase="24fps" defaultLanguage="de">
		<Title titleNumber="1" titleDuration="00:00:06:00" id="MainMovie" displayName="Der Film" onEnd="NEXT">
			<PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" titleTimeEnd="00:00:03:00" src="file:///dvddisc/HVDVD_TS/FEATURE_1.MAP" dataSource="Disc">
				<Video track="1" mediaAttr="1" />
				<Audio track="1" streamNumber="1" mediaAttr="1" description="English" />
				<Audio track="2" streamNumber="2" mediaAttr="1" description="Deutsch" />
				<Audio track="3" streamNumber="3" mediaAttr="2" description="Kommentar" />
				<Subtitle track="1" streamNumber="1" mediaAttr="1" description="English" />
			</PrimaryAudioVideoClip>
			<PrimaryAudioVideoClip titleTimeBegin="00:00:03:00" titleTimeEnd="00:00:06:00" src="file:///dvddisc/HVDVD_TS/FEATURE_2.MAP" dataSource="Disc" seamless="true">
				<Video track="1" mediaAttr="1" />
				<Audio track="1" streamNumber="1" mediaAttr="1" description="English" />
				<Audio track="2" streamNumber="2" mediaAttr="1" description="Deutsch" />
				<Audio track="3" streamNumber="3" mediaAttr="2" description="Kommentar" />
				<Subtitle track="1" streamNumber="1" mediaAttr="1" description="English" />
			</PrimaryAudioVideoClip>
			<ChapterList>
				<Chapter displayName="Anfang" titleTimeBegin="00:00:00:00" />
				<Chapter displayName="Mitte" titleTimeBegin="00:00:01:30" />
				<Chapter displayName="Zweiter Teil" titleTimeBegin="00:00:03:00" />
				<Chapter displayName="Schluss" titleTimeBegin="00:00:04:30" />
			</ChapterList>
			<TrackNavigationList>
				<VideoTrack track="1" />
				<AudioTrack track="1" langcode="en:01" />
				<AudioTrack track="2" langcode="de:01" />
				<AudioTrack track="3" langcode="en:03" />
				<SubtitleTrack track="1" langcode="en:09" />
			</TrackNavigationList>
		</Title>
	</TitleSet>
</Playlist>
)";

} // namespace

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // An unset PATH counts as an empty one, which has no folders, so the answer is false.
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> programOutput(const std::string& program,
                                         const std::vector<std::string>& arguments)
{
    std::string out;
    ProgramCallbacks callbacks;
    // A newline is put after each line handed over, so the result ends in one whenever there was
    // any output.
    callbacks.outLine = [&](std::string_view line) { out.append(line).append("\n"); };
    try {
        if (runProgram(program, arguments, callbacks).exitCode != 0) {
            return std::nullopt;
        }
    } catch (const Error&) {
        return std::nullopt;
    }
    return out;
}

// Works on a copy of the same size. It steps from packet to packet by their lengths, so payload
// bytes that look like a start code are not changed; where no start code stands, it moves on one
// byte at a time.
Bytes renumberSubstream(const Bytes& stream, std::uint8_t from, std::uint8_t to)
{
    Bytes out = stream;
    std::size_t at = 0;
    // Six bytes are a start code and the length field, the least needed to step over a packet.
    while (at + 6 <= out.size()) {
        if (out[at] != 0 || out[at + 1] != 0 || out[at + 2] != 1) {
            ++at;
            continue;
        }
        const std::uint8_t id = out[at + 3];
        // A pack header has no length field. The low three bits of its last fixed byte count the
        // stuffing: 0xFB means 3, so 17 bytes in all.
        if (id == 0xBA) {
            // Pack header: 14 bytes and its stuffing.
            at += 14 + (at + 13 < out.size() ? (out[at + 13] & 0x07) : 0);
            continue;
        }
        // The end code is four bytes with no length after it.
        if (id == 0xB9) {
            at += 4;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(out[at + 4]) << 8 | out[at + 5];
        // Byte 8 of the packet is the header data length: 5 puts the substream id at offset 14.
        // Both bounds checks matter for a stream cut off inside a packet.
        if (id == kPrivate1Id && at + 9 < out.size()) {
            // The substream id follows the PES header data.
            const std::size_t sub = at + 9 + out[at + 8];
            if (sub < out.size() && out[sub] == from) {
                out[sub] = to;
            }
        }
        at += 6 + length;
    }
    return out;
}

std::optional<Disc> makeDisc(const std::string& root, std::string& why)
{
    if (!onPath("ffmpeg")) {
        why = "ffmpeg is not installed";
        return std::nullopt;
    }
    Disc disc;
    disc.root = root;
    std::filesystem::create_directories(root + "/HVDVD_TS");
    std::filesystem::create_directories(root + "/ADV_OBJ");
    disc.evo1 = root + "/HVDVD_TS/FEATURE_1.EVO";
    disc.evo2 = root + "/HVDVD_TS/FEATURE_2.EVO";
    disc.playlist = root + "/ADV_OBJ/VPLST000.XPL";
    const std::string made = root + "/ffmpeg.vob";
    // Each -itsoffset applies to the input that follows it, so the first and third sounds are
    // delayed and the second is not. The order of the -map options sets the order of the audio
    // tracks.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y "
        "-f lavfi -i testsrc=d=3:r=24000/1001:s=320x240 "
        "-f lavfi -itsoffset 0.1 -i sine=f=440:d=3:sample_rate=48000 "
        "-f lavfi -i sine=f=660:d=3:sample_rate=48000 "
        "-f lavfi -itsoffset 0.2 -i "
        "'aevalsrc=0.4*sin(2*PI*220*t)|0.3*sin(2*PI*330*t):s=48000:d=3' "
        "-map 0 -map 1 -map 2 -map 3 -c:v mpeg2video -c:a:0 ac3 -c:a:1 ac3 -c:a:2 pcm_dvd "
        "-f dvd " +
        quoted(made);
    if (!shell(command)) {
        why = "ffmpeg failed: " + command;
        return std::nullopt;
    }
    const Bytes stream = renumberSubstream(readFile(made), 0xA0, 0xA2);
    std::filesystem::remove(made);
    // The insertion below counts in whole packs and would split one if the stream were laid out
    // differently.
    if (stream.size() % kPackSize != 0) {
        why = "ffmpeg's DVD muxer wrote no 2048-byte packs";
        return std::nullopt;
    }

    // The subtitle pack, a third into the file.
    StreamBuilder subtitle;
    // The PTS runs at 90 kHz: 0.541711 s is about 48754, and one second more gives 138754. Padding
    // fills the pack to its full size, so the packs after it stay aligned.
    subtitle.pack().audio(Pes(kPrivate1Id).pts(kSubtitlePts), subpicture(0), pgsWorkedUnit());
    subtitle.padTo(kPackSize);
    // Integer division rounds down to a pack boundary: 100 packs give 33, so the subtitle goes in
    // at byte 67584.
    const std::size_t at = stream.size() / kPackSize / 3 * kPackSize;
    Bytes evo(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
    evo += subtitle.bytes();
    evo.insert(evo.end(), stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());

    const auto write = [](const std::string& path, const Bytes& bytes) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written =
            file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // fclose comes before the test of `written`, so the file is closed even after a short
        // write, and an error that shows only on closing counts as failure.
        return (file == nullptr || std::fclose(file) == 0) && written;
    };
    const std::string playlist = kPlaylist;
    if (!write(disc.evo1, evo) || !write(disc.evo2, evo) ||
        !write(disc.playlist, Bytes(playlist.begin(), playlist.end()))) {
        why = "cannot write the disc under " + root;
        return std::nullopt;
    }
    return disc;
}

std::string writeFakeMkvmerge(const std::string& folder, const std::string& body,
                              const std::string& version)
{
    const std::string path = folder + "/mkvmerge";
    // The script answers --version and exits, so `body` runs for other calls only. The sed pattern
    // needs an option file line that starts with --gui-mode and --output, in that order. The
    // printf octal codes spell the same ten bytes as kStandInMkv (\032 is 0x1A) and must change
    // along with it.
    const std::string script =
        "#!/bin/sh\n"
        "if [ \"$1\" = --version ]; then\n"
        "  echo \"mkvmerge v" +
        version +
        " ('You Oughta Know') 64-bit\"\n"
        "  exit 0\n"
        "fi\n"
        "case \"$1\" in @*)\n"
        "  out=$(sed -n 's/^\\[\"--gui-mode\",\"--output\",\"\\([^\"]*\\)\".*/\\1/p' "
        "\"${1#@}\")\n"
        "  [ -n \"$out\" ] && printf '\\032\\105\\337\\243\\200\\030\\123\\200\\147\\200' "
        "> \"$out\"\n"
        "esac\n" +
        body + "\n";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw Error("Cannot create file \"" + path + "\"");
    }
    std::fwrite(script.data(), 1, script.size(), file);
    std::fclose(file);
    ::chmod(path.c_str(), 0755);
    return path;
}

PathScope::PathScope(const std::string& path)
{
    // The old value is copied before setenv, which may invalidate the pointer from getenv. With no
    // PATH set, old_ stays empty.
    if (const char* old = std::getenv("PATH")) {
        old_ = old;
    }
    ::setenv("PATH", path.c_str(), 1);
}

// An empty old_ means there was no PATH, so it is removed rather than set to an empty string.
// Nested scopes must end in reverse order, as each puts back what it found.
PathScope::~PathScope()
{
    if (old_) {
        ::setenv("PATH", old_->c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
}

} // namespace korvald::test

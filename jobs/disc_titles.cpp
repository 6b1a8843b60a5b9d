/*
 * Turns the playlists of an HD-DVD disc into a list of titles, a text listing of them, and a job
 * selection for one title. Reading finds the numbered playlist files, flattens each of them in
 * memory and settles on one; the resulting DiscTitles is the input of both later steps. The
 * listing reports faults and unsupported clips as text, while the chain built for a job throws on
 * them. Selecting a title resolves its whole chain first and only then fills the Selection, so a
 * refused title leaves that Selection as it was. Titles are addressed by their playlist number,
 * not by their index in the list.
 */
#include "jobs/disc_titles.h"

#include <algorithm>
#include <map>

#include "engine/io/errors.h"
#include "engine/io/paths.h"
#include "engine/stream/source.h"
#include "jobs/input_selection.h"
#include "jobs/mkv_job.h"
#include "jobs/read_xpl.h"
#include "xpl/attributes.h"
#include "xpl/chapters.h"
#include "xpl/flattener.h"
#include "xpl/playlist_tables.h"
#include "xpl/tag_lines.h"

namespace korvald {

namespace {

constexpr const char* kPlaylistFolder = "/ADV_OBJ";

// The flattener needs a Reporter, but a disc may hold several playlists and reading them is not a
// job of its own, so its messages are dropped here.
class QuietLog : public Reporter {
public:
    void log(const std::string&) override {}
    void slog(const std::string&, StatusKind) override {}
    void ProcessMessages() override {}
    void Refresh() override {}
};

// "VPLST$$$.XPL" in any case: its number, else none.
std::optional<int> playlistNumber(const std::string& name)
{
    // Only the comparison copy is upper-cased; the caller keeps the name as the disc spells it,
    // which it needs to build the path.
    const std::string upper = upperCaseAscii(name);
    // Twelve characters are 5 for the prefix, 3 digits and 4 for the extension. The size is tested
    // first, so substr(8) and the digit loop stay in range.
    if (upper.size() != 12 || upper.rfind("VPLST", 0) != 0 || upper.substr(8) != ".XPL") {
        return std::nullopt;
    }
    // "VPLST012.XPL" goes 0, 1, 12. A character that is not a digit makes the whole name no
    // playlist, not a shorter number.
    int number = 0;
    for (std::size_t i = 5; i < 8; ++i) {
        if (upper[i] < '0' || upper[i] > '9') {
            return std::nullopt;
        }
        number = number * 10 + (upper[i] - '0');
    }
    return number;
}

PlaylistTitles readPlaylist(const Disc& disc, const std::string& path)
{
    // A throwaway Selection, Source and tag view serve the flattener, so reading a playlist
    // changes nothing the user has selected. What remains is the flattened tag lines and the
    // tables, from which the titles are built.
    Selection selection;
    selection.XPLfile = disc.sourcePath(path);
    selection.XPLname = fileNamePart(path);
    Source source;
    PlaylistTables tables;
    QuietLog log;
    MemoryTagLineView view;
    TagLines lines(view);
    flattenPlaylist(selection, source, tables, log, lines);
    return playlistTitles(lines.lines(), tables);
}

// Adds a plain "s" for every count but 1, so 0 gives "0 titles"; a word with an irregular plural
// cannot be passed.
std::string plural(std::size_t count, const char* one)
{
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

// Binds a rate and a clock so that the callers can write at(count) to turn a playlist count into
// clock text, and hold two clocks side by side.
struct TimeTexts {
    int rate;
    ChapterClock clock;
    std::string operator()(std::int64_t count) const
    {
        return titleClockText(countToMs(count, rate, clock));
    }
};

std::string trackLine(const ListedTrack& track)
{
    std::string kind = track.kind;
    // Capitalises by ASCII arithmetic, so the kind must be non-empty and start with a lower-case
    // letter: "video" becomes "Video".
    kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
    std::string line = "  " + kind + " track " + std::to_string(track.track);
    std::vector<std::string> parts;
    // A video line leaves out the stream number and the language. Other kinds start like "  Audio
    // track 2: stream 3, " and go on with codec and language.
    const bool video = std::string(track.kind) == "video";
    if (!video) {
        parts.push_back("stream " + std::to_string(track.stream));
    }
    parts.push_back(track.codec.empty() ? std::string("codec not named") : track.codec);
    if (!video) {
        parts.push_back(track.language +
                        (track.langcode.empty() ? std::string() : " (" + track.langcode + ")"));
    }
    const std::pair<bool, const char*> flags[] = {{track.isDefault, "default"},
                                                  {track.forced, "forced"},
                                                  {track.commentary, "commentary"},
                                                  {track.visualImpaired, "visually impaired"},
                                                  {track.hearingImpaired, "hearing impaired"}};
    for (const auto& [on, text] : flags) {
        if (on) {
            parts.push_back(text);
        }
    }
    if (!track.name.empty()) {
        parts.push_back("\"" + track.name + "\"");
    }
    // The first part follows a colon and the others a comma. The codec part is added in every
    // case, so the colon is never left without text.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        line += (i == 0 ? ": " : ", ") + parts[i];
    }
    return line;
}

// The entries a title lists, as its MKV orders them: video, then audio and subtitles by track.
std::vector<int> listedEntries(const EntryRecord& listed)
{
    std::vector<int> entries;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (listed.entries[entry].on) {
            entries.push_back(entry);
        }
    }
    // Sorts by kind first, relying on entry numbers running video, audio, subtitles, then by
    // track: audio entries with tracks 3 and 1 come out as 1, 3. The sort is stable, so entries
    // sharing a track number keep their entry order.
    std::stable_sort(entries.begin(), entries.end(), [&](int a, int b) {
        const auto group = [](int e) {
            return e < kFirstAudioEntry ? 0 : e < kFirstSubEntry ? 1 : 2;
        };
        if (group(a) != group(b)) {
            return group(a) < group(b);
        }
        return listed.entries[a].track < listed.entries[b].track;
    });
    return entries;
}

std::string titleLabel(const PlaylistTitle& title)
{
    return title.firstPlay ? std::string("the first-play title")
                           : "title " + std::to_string(title.number);
}

} // namespace

// Without a playlist number, number 0 is taken, else the highest one that is not a selector, else
// the first. A number that is asked for must exist. Throws when the disc has no playlist folder or
// no playlist in it, and when the playlist settled on is a selector.
DiscTitles readDiscTitles(const Disc& disc, std::optional<int> playlist)
{
    DiscTitles result;
    result.label = disc.label();
    const std::optional<std::string> folder = findOnDisc(disc, kPlaylistFolder);
    if (!folder) {
        throw Error("The disc " + result.label + " has no ADV_OBJ folder, so no playlist");
    }
    // Keyed by number, so names that differ only in case share one place, and the loops below run
    // in rising order whatever order the disc lists its files in.
    std::map<int, std::string> found;
    for (const DiscEntry& entry : disc.list(*folder)) {
        const std::optional<int> number = playlistNumber(entry.name);
        // An exact "VPLST000.XPL" wins over the same name in another case.
        if (number && !entry.folder &&
            (!found.count(*number) || upperCaseAscii(entry.name) == entry.name)) {
            found[*number] = *folder + "/" + entry.name;
        }
    }
    if (found.empty()) {
        throw Error("The disc " + result.label + " has no playlist (ADV_OBJ/VPLST000.XPL)");
    }
    std::vector<PlaylistTitles> read;
    for (const auto& [number, path] : found) {
        DiscPlaylist listed;
        listed.number = number;
        listed.path = path;
        // Each playlist is read, not just the one wanted, because the title counts and the
        // selector test need its content. This list and result.playlists grow together, so one
        // index serves both.
        read.push_back(readPlaylist(disc, path));
        listed.titles = read.back().titles.size();
        listed.selector = read.back().selector();
        result.playlists.push_back(listed);
    }
    // The map's order makes the last playlist the one with the highest number.
    result.playlists.back().boots = true;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < result.playlists.size(); ++i) {
        const DiscPlaylist& listed = result.playlists[i];
        if (playlist ? listed.number == *playlist : listed.number == 0) {
            chosen = i;
        }
    }
    if (!chosen && playlist) {
        // Pads to three digits: 7 gets two zeros and reads VPLST007.XPL. The min keeps the
        // unsigned subtraction from wrapping for numbers of more than three digits.
        throw Error(
            "The disc " + result.label + " has no playlist VPLST" +
            std::string(3 - std::min<std::size_t>(3, std::to_string(*playlist).size()), '0') +
            std::to_string(*playlist) + ".XPL");
    }
    // Reached with nothing chosen only when no number was asked for and there is no playlist 0.
    // Counting down prefers the highest number; i-- tests before it decrements, so index 0 is
    // still tried.
    for (std::size_t i = result.playlists.size(); !chosen && i-- > 0;) {
        if (!result.playlists[i].selector) {
            chosen = i;
        }
    }
    if (!chosen) {
        chosen = 0;
    }
    result.chosen = *chosen;
    result.playlists[*chosen].read = true;
    // Moves the titles out, so read[*chosen] must not be used after this; the count and the
    // selector flag were copied from it earlier.
    result.titles = std::move(read[*chosen]);
    // A playlist asked for by number, or number 0 taken by default, is not passed over for being a
    // selector, so it ends here.
    if (result.titles.selector()) {
        throw Error(fileNamePart(result.playlists[*chosen].path) + " of the disc " + result.label +
                    " is a selector: no title plays a clip, only a script that loads another "
                    "playlist");
    }
    result.notes = result.titles.notes;
    return result;
}

std::vector<ListedTrack> listedTracks(const PlaylistTitle& title)
{
    // The MKV helpers take a Selection, so one is made with nothing but the title's listed
    // entries. Names and default flags in the listing thus come from the same functions the MKV
    // job offers.
    Selection selection;
    selection.Listed = title.listed;
    const std::vector<int> entries = listedEntries(title.listed);
    const std::array<bool, kEntryCount> defaults = mkvDefaultTracks(selection, entries);
    std::vector<ListedTrack> tracks;
    for (const int entry : entries) {
        const EntryRecord::Entry& listed = title.listed.entries[entry];
        const MkvTrackLabel label = mkvTrackLabel(entry, selection);
        ListedTrack track;
        track.kind = entry < kFirstAudioEntry ? "video"
                     : entry < kFirstSubEntry ? "audio"
                                              : "subtitle";
        // The reader keeps no track number for video; a title plays video track 1.
        track.track = entry < kFirstAudioEntry && listed.track == 0 ? 1 : listed.track;
        // Streams count from 1 within their kind: the first audio entry and the first subtitle
        // entry both give 1. Video has no stream number, and its 0 is not printed.
        track.stream = entry < kFirstAudioEntry ? 0
                       : entry < kFirstSubEntry ? entry - kFirstAudioEntry + 1
                                                : entry - kFirstSubEntry + 1;
        track.codec = listed.codec;
        track.language = label.language;
        track.langcode = listed.language;
        track.isDefault = defaults[entry];
        track.forced = label.forced;
        track.commentary = label.commentary;
        track.visualImpaired = label.visualImpaired;
        track.hearingImpaired = label.hearingImpaired;
        track.name = attributeText(listed.description);
        tracks.push_back(std::move(track));
    }
    return tracks;
}

std::string titlesListing(const DiscTitles& titles, ChapterClock clock)
{
    const PlaylistTitles& playlist = titles.titles;
    const TimeTexts at{playlist.rate, clock};
    const TimeTexts nominal{playlist.rate, ChapterClock::Nominal};
    std::string text = "Disc " + titles.label + ", playlist " +
                       titles.playlists[titles.chosen].path.substr(1) + "\n";
    if (titles.playlists.size() > 1) {
        for (const DiscPlaylist& listed : titles.playlists) {
            text +=
                "  Playlist " + fileNamePart(listed.path) + ": " + plural(listed.titles, "title");
            text += listed.boots ? ", boots" : "";
            text += listed.selector ? ", selector" : "";
            text += listed.read ? ", listed below" : "";
            text += "\n";
        }
    }
    for (std::size_t index = 0; index < playlist.titles.size(); ++index) {
        const PlaylistTitle& title = playlist.titles[index];
        text += "\nTitle " + std::to_string(title.number) + ": " + title.name();
        // Tells which of the two names the title is known by: a displayName gets the id beside it,
        // and a title without one is marked as shown by its id. The first-play title gets neither
        // remark.
        if (!title.firstPlay && !title.displayName.empty() && !title.id.empty()) {
            text += " (id " + title.id + ")";
        } else if (!title.firstPlay && title.displayName.empty() && !title.id.empty()) {
            text += " (no displayName: the id)";
        }
        // mainFeature is compared with the position in the list, not with the title's number.
        if (playlist.mainFeature == index) {
            text += ", main feature";
        }
        text += "\n  Duration: " + at(title.duration) + " (count " + std::to_string(title.duration);
        // Both values are in ms: 5405400 against 5400000 differ by 5400, so the nominal time is
        // added; 600600 against 600000 differ by 600, so it is not.
        const std::int64_t film = countToMs(title.duration, playlist.rate, ChapterClock::Film);
        const std::int64_t plain = countToMs(title.duration, playlist.rate, ChapterClock::Nominal);
        // The nominal clock where it differs by a second or more, as on a long title.
        if (clock == ChapterClock::Film && film - plain >= 1000) {
            text += "; nominal " + nominal(title.duration);
        }
        text += ")\n";
        if (!title.fault.empty()) {
            text += "  Fault: " + title.fault + "\n";
        }
        if (title.clips.empty()) {
            text += "  No clip\n";
        }
        for (std::size_t k = 0; k < title.clips.size(); ++k) {
            const TitleClip& clip = title.clips[k];
            // The end inside the object is its start plus the clip's length on the title: begin
            // 100 with title counts 1000 to 1600 ends at 700.
            const std::int64_t objectEnd = clip.clipBegin + (clip.titleEnd - clip.titleBegin);
            text += "  Clip " + std::to_string(k + 1) + ": " + clip.evoName +
                    (clip.seamless ? " seamless," : "") + " " + at(clip.titleBegin) + "-" +
                    at(clip.titleEnd) + ", object ";
            // The short form is kept for a title of one clip; with several clips the object's
            // range is written out even where it equals the title's.
            if (title.clips.size() == 1 && clip.clipBegin == clip.titleBegin) {
                text += "the same";
            } else {
                text += at(clip.clipBegin) + "-" + at(objectEnd);
            }
            if (clip.clipBegin > 0) {
                text += " (clipTimeBegin count " + std::to_string(clip.clipBegin) + ")";
            }
            if (clip.angleBlock) {
                text += ", angle block, not supported";
            }
            text += "\n";
        }
        for (const ListedTrack& track : listedTracks(title)) {
            text += trackLine(track) + "\n";
        }
        text +=
            "  Chapters: " +
            (title.chapters == 0 ? std::string("1 (implicit)") : std::to_string(title.chapters)) +
            "\n";
    }
    return text;
}

// Returns the title's clips in playing order, each with its source path. A returned chain is never
// empty, starts at count 0, has no gap, overlap or repeated file, and each clip has a positive
// length. The first clip that breaks a rule throws; notes added for the clips before it stay in
// the caller's list.
std::vector<ChainClip> titleChain(const Disc& disc, const DiscTitles& titles, int number,
                                  std::vector<std::string>& notes)
{
    const PlaylistTitles& playlist = titles.titles;
    const std::string playlistName = fileNamePart(titles.playlists[titles.chosen].path);
    const PlaylistTitle* title = playlist.find(number);
    if (title == nullptr) {
        std::string numbers;
        for (const PlaylistTitle& each : playlist.titles) {
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(each.number);
        }
        throw Error(playlistName + " of the disc " + titles.label + " has no title " +
                    std::to_string(number) + " (its titles: " + numbers + ")");
    }
    const std::string who = titleLabel(*title);
    if (!title->fault.empty()) {
        throw Error(title->fault);
    }
    if (title->clips.empty()) {
        throw Error(playlistName + ": " + who + " plays no clip, so there is nothing to demux");
    }
    std::vector<ChainClip> chain;
    // Times in these messages are on the film clock, whatever clock a listing was asked for.
    const TimeTexts at{playlist.rate, ChapterClock::Film};
    for (std::size_t k = 0; k < title->clips.size(); ++k) {
        const TitleClip& clip = title->clips[k];
        const std::string which = who + ", clip " + std::to_string(k + 1);
        if (clip.angleBlock) {
            throw Error(fileNamePart(clip.src) + ": angle block, not supported (" + which + ")");
        }
        for (std::size_t j = 0; j < k; ++j) {
            // Compared in upper case, so two spellings of one path count as the same file.
            if (upperCaseAscii(title->clips[j].discPath) == upperCaseAscii(clip.discPath)) {
                throw Error(playlistName + ": " + who + " plays " + clip.evoName +
                            " twice (clips " + std::to_string(j + 1) + " and " +
                            std::to_string(k + 1) + "); a chain that repeats is not supported");
            }
        }
        if (clip.clipBegin > 0) {
            throw Error(playlistName + ": " + which + " starts " + at(clip.clipBegin) + " into " +
                        clip.evoName +
                        " (clipTimeBegin); a clip that starts inside its EVO is not supported yet");
        }
        // Counts must meet exactly. For clips 0-1000 and 1000-2500 the expected starts are 0 and
        // 1000; a second clip starting at 990 or 1010 is refused alike.
        const std::int64_t expected = k == 0 ? 0 : title->clips[k - 1].titleEnd;
        if (clip.titleBegin != expected) {
            throw Error(playlistName + ": " + which + " starts at " + at(clip.titleBegin) +
                        ", not at " + at(expected) +
                        (k == 0 ? std::string(" (the title's start)")
                                : " (where clip " + std::to_string(k) + " ends)") +
                        "; clips that do not abut are not supported yet");
        }
        if (clip.titleEnd <= clip.titleBegin) {
            throw Error(playlistName + ": " + which + " ends at " + at(clip.titleEnd) +
                        ", not after its start " + at(clip.titleBegin));
        }
        std::string note;
        const std::optional<std::string> found = findOnDisc(disc, clip.discPath, &note);
        if (!found) {
            throw Error(clip.discPath.substr(1) + " is not on the disc " + titles.label + " (" +
                        which + " of " + playlistName + "); nothing was written");
        }
        if (!note.empty()) {
            notes.push_back(note);
        }
        // The source is built from the path found on the disc, not from the playlist's spelling of
        // it.
        chain.push_back(ChainClip{clip, disc.sourcePath(*found)});
    }
    return chain;
}

void selectTitle(Selection& selection, const Disc& disc, const DiscTitles& titles, int number,
                 std::vector<std::string>& notes)
{
    // Comes before any change to the selection, since it throws for a title that cannot be played
    // as a chain. It never returns an empty list, which makes front() below valid.
    const std::vector<ChainClip> chain = titleChain(disc, titles, number, notes);
    selectEvo(selection, chain.front().source);
    selectPlaylist(selection, disc.sourcePath(titles.playlists[titles.chosen].path));
    selection.TitleNumber = number;
    // The first clip is already the selected EVO, so only the later ones are listed. They are
    // appended, so the list has to be empty at this point.
    for (std::size_t k = 1; k < chain.size(); ++k) {
        selection.TitleClips.push_back(chain[k].source);
    }
    selection.TitleBase = titleBaseName(titles.label, number);
}

// Title 2 of a disc labelled FILM gives "FILM.title2".
std::string titleBaseName(const std::string& label, int number)
{
    return label + ".title" + std::to_string(number);
}

} // namespace korvald

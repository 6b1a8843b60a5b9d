/*
 * Turns a DiscTitles into one JSON value: the disc label and chosen playlist, then the list of
 * playlists, then each title with its clips, tracks and chapter count, and last the notes. Times
 * go through timeValue at the playlist's rate, so a reader gets the raw count, milliseconds and
 * clock text side by side. The input is only read, and the caller decides where the result goes.
 */
#include "cli/titles_json.h"

#include "engine/io/paths.h"
#include "xpl/chapters.h"

namespace korvald::cli {

namespace {

// A time on the title's timeline: its count, and at the film clock.
nlohmann::json timeValue(std::int64_t count, int rate)
{
    // The text is made from the ms value reported next to it, so the two agree; count is the value
    // before conversion.
    const std::int64_t ms = countToMs(count, rate, ChapterClock::Film);
    return {{"count", count}, {"ms", ms}, {"text", titleClockText(ms)}};
}

} // namespace

nlohmann::json titlesDocument(const DiscTitles& titles)
{
    const PlaylistTitles& playlist = titles.titles;
    nlohmann::json document;
    document["disc"] = titles.label;
    // The first character of the path is dropped. chosen must index an existing playlist and its
    // path must not be empty, because substr(1) throws on an empty string.
    document["playlist"] = titles.playlists[titles.chosen].path.substr(1);
    // Set to an array before the loop, so that no entries gives [] and not null; the other lists
    // below do the same.
    document["playlists"] = nlohmann::json::array();
    for (const DiscPlaylist& listed : titles.playlists) {
        document["playlists"].push_back({{"file", fileNamePart(listed.path)},
                                         {"number", listed.number},
                                         {"titles", listed.titles},
                                         {"boots", listed.boots},
                                         {"selector", listed.selector},
                                         {"listed", listed.read}});
    }
    document["titles"] = nlohmann::json::array();
    for (std::size_t index = 0; index < playlist.titles.size(); ++index) {
        const PlaylistTitle& title = playlist.titles[index];
        nlohmann::json entry;
        entry["number"] = title.number;
        entry["firstPlay"] = title.firstPlay;
        entry["name"] = title.name();
        entry["id"] = title.id;
        entry["displayName"] = title.displayName;
        entry["mainFeature"] = playlist.mainFeature == index;
        entry["duration"] = timeValue(title.duration, playlist.rate);
        // The same count at the nominal clock, added to the object timeValue returned, so the
        // assignment above has to come first.
        entry["duration"]["nominalMs"] =
            countToMs(title.duration, playlist.rate, ChapterClock::Nominal);
        entry["clips"] = nlohmann::json::array();
        for (const TitleClip& clip : title.clips) {
            // A clip has no stored end within its object, so objectEnd is its begin plus the time
            // it fills in the title: clipBegin 50, titleBegin 100 and titleEnd 400 give 350.
            entry["clips"].push_back(
                {{"evo", clip.evoName},
                 {"path", clip.discPath},
                 {"seamless", clip.seamless},
                 {"titleBegin", timeValue(clip.titleBegin, playlist.rate)},
                 {"titleEnd", timeValue(clip.titleEnd, playlist.rate)},
                 {"objectBegin", timeValue(clip.clipBegin, playlist.rate)},
                 {"objectEnd",
                  timeValue(clip.clipBegin + clip.titleEnd - clip.titleBegin, playlist.rate)},
                 {"angleBlock", clip.angleBlock}});
        }
        entry["tracks"] = nlohmann::json::array();
        for (const ListedTrack& track : listedTracks(title)) {
            nlohmann::json value{{"kind", track.kind},
                                 {"track", track.track},
                                 {"codec", track.codec},
                                 {"default", track.isDefault},
                                 {"name", track.name}};
            // Video entries lack the keys below altogether, so a reader must not expect them on
            // every track.
            if (std::string(track.kind) != "video") {
                value["stream"] = track.stream;
                value["language"] = track.language;
                value["langcode"] = track.langcode;
                value["forced"] = track.forced;
                value["commentary"] = track.commentary;
                value["visualImpaired"] = track.visualImpaired;
                value["hearingImpaired"] = track.hearingImpaired;
            }
            entry["tracks"].push_back(std::move(value));
        }
        // A title without chapters is reported as having one, and implicitChapter tells that case
        // from a real single chapter.
        entry["chapters"] = title.chapters == 0 ? 1 : title.chapters;
        entry["implicitChapter"] = title.chapters == 0;
        if (!title.fault.empty()) {
            entry["fault"] = title.fault;
        }
        document["titles"].push_back(std::move(entry));
    }
    document["notes"] = titles.notes;
    return document;
}

} // namespace korvald::cli

/*
 * Finds the title that names a given EVO in a playlist's tag lines, cuts the lines down to it and
 * lists its streams. readTitle resets the marks, record and tree, locates the anchor line, takes
 * the default language, trims, and then makes two passes over what is left. The first pass
 * collects the track list into maps; the second hands each line to LineTests, which fills the
 * tree, the log and the record. The marks in PlaylistTables make a stream count once: its first
 * line lists it, and later lines, such as those of further clips, are skipped.
 */
#include "xpl/title_reader.h"

#include <array>
#include <map>

#include "engine/io/paths.h"
#include "engine/seams/entries.h"
#include "engine/seams/reporter.h"
#include "xpl/attributes.h"
#include "xpl/languages.h"
#include "xpl/playlist_tables.h"
#include "xpl/tag_lines.h"
#include "xpl/title_tree.h"

namespace korvald {

namespace {

// Every text ends in a space, so a TitleSet, ChapterList or VideoAttributeItem does not match.
constexpr const char* kTitleStart = "<TITLE ";
// This text and the next have no trailing space, so a tag closed at once by ">" still matches.
// "</TITLESET" matches here too, so a title without an end line of its own runs up to the end of
// the TitleSet at the latest.
constexpr const char* kTitleEnd = "</TITLE";
constexpr const char* kTitleSetStart = "<TITLESET";
constexpr const char* kVideoLine = "<VIDEO ";
constexpr const char* kAudioLine = "<AUDIO ";
constexpr const char* kSubtitleLine = "<SUBTITLE ";
constexpr const char* kChapterLine = "<CHAPTER ";
constexpr const char* kClipLine = "<PRIMARYAUDIOVIDEOCLIP ";
constexpr const char* kAudioTrackLine = "<AUDIOTRACK ";
constexpr const char* kSubtitleTrackLine = "<SUBTITLETRACK ";
constexpr std::int32_t kUnlisted = -1;
constexpr std::int32_t kListed = 1;
constexpr int kLabelledStreams = 8; // streams 1..8 have an entry of their own

// The handles of the five top nodes, under which LineTests hangs its lines; they hold until the
// tree is cleared.
struct Roots {
    TitleTree::Node info;
    TitleTree::Node video;
    TitleTree::Node audio;
    TitleTree::Node subtitle;
    TitleTree::Node chapter;
};

// A track or stream number, 1..16, as the mark index 0..15. Absent, out of range or beyond 32
// bits: the line is skipped.
std::optional<int> markIndex(const std::string& line, const char* name)
{
    const std::string value = XPLattr(line, name);
    // An absent attribute is sorted out before toInteger, because a value that is not a number
    // makes the whole read throw.
    if (value.empty()) {
        return std::nullopt;
    }
    const auto number = toInteger(value);
    if (!number || *number < 1 || *number > kTrackSlots) {
        return std::nullopt;
    }
    return *number - 1;
}

// The codec named by the line's mediaAttr; empty when it is absent or outside 1..8.
using CodecTable = std::array<std::string, kCodecEntries + 1>;

std::string codecOf(const std::string& line, const CodecTable& table)
{
    const std::string value = XPLattr(line, "mediaAttr");
    if (value.empty()) {
        return {};
    }
    const auto number = toInteger(value);
    if (!number || *number < 1 || *number > kCodecEntries) {
        return {};
    }
    // The number indexes the table directly, which is why the table has one element more than
    // there are codecs; element 0 is never returned.
    return table[static_cast<std::size_t>(*number)];
}

// An entry of the title's TrackNavigationList: how the user sees a track. Real playlists give
// a track's language only here, never on the clip's <Audio>/<Subtitle> line.
struct NavigationEntry {
    std::string langcode;
    std::string description;
    bool forced = false;
};

// Audio and subtitle tracks have separate maps, since the same track number may occur in both. The
// keys are the numbers as written, without the shift to 0 that markIndex makes.
struct TrackNavigation {
    bool present = false;
    std::map<std::int32_t, NavigationEntry> audio;
    std::map<std::int32_t, NavigationEntry> subtitle;
};

TrackNavigation readTrackNavigation(const std::vector<std::string>& lines)
{
    TrackNavigation navigation;
    for (const std::string& line : lines) {
        const std::string upper = upperCaseAscii(line);
        if (upper.find("<TRACKNAVIGATIONLIST") != std::string::npos) {
            // Set even when the list has no usable entry: noteLanguage words its log line by
            // whether there is a list at all.
            navigation.present = true;
        }
        const bool audio = upper.find(kAudioTrackLine) != std::string::npos;
        if (!audio && upper.find(kSubtitleTrackLine) == std::string::npos) {
            continue;
        }
        // The tag's own name holds "Track": the value after it is the track attribute's.
        const std::string number = XPLattr(line, "track");
        const auto track = number.empty() ? std::nullopt : toInteger(number);
        if (!track) {
            continue;
        }
        auto& entries = audio ? navigation.audio : navigation.subtitle;
        // A repeated track number keeps its first entry, as a player would find it.
        entries.emplace(*track,
                        NavigationEntry{XPLattr(line, "langcode"),
                                        attributeText(XPLattr(line, "description")),
                                        upperCaseAscii(XPLattr(line, "forced")) == "TRUE"});
    }
    return navigation;
}

// Lists the streams of one title. apply takes the title's lines in document order, as the clip
// count and the marks depend on what came before, and finish follows the last one. The objects
// passed in are held by reference and must outlive it.
class LineTests {
public:
    LineTests(PlaylistTables& tables, Reporter& reporter, EntryRecord& listed, TitleTree& tree,
              const Roots& roots, const TrackNavigation& navigation)
        : state_(tables), reporter_(reporter), listed_(listed), tree_(tree), roots_(roots),
          navigation_(navigation)
    {}

    void apply(const std::string& line)
    {
        const std::string upper = upperCaseAscii(line);
        // The tests are independent, not a chain, so a line that holds several tags goes to each
        // handler. Matching uses the upper-case copy, but the handlers get the line as written, so
        // names and descriptions keep their case.
        if (upper.find(kTitleStart) != std::string::npos) {
            title(line);
        }
        if (upper.find(kClipLine) != std::string::npos) {
            // Counted before the stream tests, so a clip's own streams already see it: 1 during
            // the first clip, 2 during the second.
            ++clips_;
        }
        if (upper.find(kVideoLine) != std::string::npos) {
            video(line);
        }
        if (upper.find(kAudioLine) != std::string::npos) {
            audio(line);
        }
        if (upper.find(kSubtitleLine) != std::string::npos) {
            subtitle(line);
        }
        if (upper.find(kChapterLine) != std::string::npos) {
            chapter(line);
        }
    }

    // After the last line.
    void finish()
    {
        if (withoutList_) {
            reporter_.log(titleText() + ": no TrackNavigationList; its tracks' language is und");
        }
    }

private:
    void title(const std::string& line)
    {
        // The first title line with a display name gives the record's name; a later one does not
        // replace it.
        if (listed_.titleName.empty()) {
            listed_.titleName = attributeText(XPLattr(line, "displayName"));
        }
        if (titleNumber_.empty()) {
            titleNumber_ = XPLattr(line, "titleNumber");
        }
        tree_.addChild(roots_.info, "Name: " + attributeText(XPLattr(line, "displayName")));
        tree_.addChild(roots_.info, "Duration: " + XPLattr(line, "titleDuration"));
    }

    void video(const std::string& line)
    {
        const auto k = markIndex(line, "track");
        // A track without a usable number, or one that an earlier line already listed, adds
        // nothing.
        if (!k || state_.VideoTracks[*k] != kUnlisted) {
            return;
        }
        state_.VideoTracks[*k] = kListed;
        const std::string codec = codecOf(line, state_.VideoCodecs);
        // The index is shown, not the number in the playlist: track 1 appears as "Stream 0".
        const std::string text = "Stream " + std::to_string(*k) + ": " + codec;
        tree_.addChild(roots_.video, text);
        reporter_.log(text);
        // Video tracks share this one entry, so with several tracks the last one listed sets its
        // label and codec.
        EntryRecord::Entry& entry = listed_.entries[videoEntry(0)];
        entry.on = true;
        entry.label = codec + ".stream.0";
        entry.codec = codec;
    }

    void audio(const std::string& line)
    {
        const auto k = markIndex(line, "streamNumber");
        if (!k || state_.AudioTracks[*k] != kUnlisted) {
            return;
        }
        state_.AudioTracks[*k] = kListed;
        const std::string codec = codecOf(line, state_.AudioCodecs);
        const std::string description = descriptionOf(line, "Audio", *k);
        // The log and the entry put the codec first, the tree puts it last: for streamNumber 3,
        // codec C and description D the label is "C.stream.2.D" and the tree text "Stream 2: D.C".
        const std::string label = codec + ".stream." + std::to_string(*k) + "." + description;
        const std::string text = "Stream " + std::to_string(*k) + ": " + description + "." + codec;
        tree_.addChild(roots_.audio, text);
        reporter_.log(label);
        // Indexes 8 to 15 (streams 9 to 16) are shown in the tree and the log but get no entry.
        if (*k < kLabelledStreams) {
            list(audioEntry(*k), label, codec, description, line, navigation_.audio, "audio");
        }
    }

    void subtitle(const std::string& line)
    {
        const auto k = markIndex(line, "streamNumber");
        if (!k || state_.SubTracks[*k] != kUnlisted) {
            return;
        }
        state_.SubTracks[*k] = kListed;
        const std::string description = descriptionOf(line, "Subtitle", *k);
        const std::string text = "Stream " + std::to_string(*k) + ": " + description + "." +
                                 codecOf(line, state_.SubCodecs);
        tree_.addChild(roots_.subtitle, text);
        reporter_.log(text);
        if (*k < kLabelledStreams) {
            // Unlike audio, the entry's label is the same text as the tree's.
            list(subEntry(*k), text, codecOf(line, state_.SubCodecs), description, line,
                 navigation_.subtitle, "subtitle");
        }
    }

    // A description longer than an attribute may be keeps its first bytes, and the log says so.
    std::string descriptionOf(const std::string& line, const char* kind, int number)
    {
        const CutAttribute description = XPLattrCut(line, "description");
        if (description.cut) {
            reporter_.log(std::string(kind) + " stream " + std::to_string(number) +
                          ": the description is too long; its first " +
                          std::to_string(description.value.size()) + " bytes are kept");
        }
        // The cut is made on the raw attribute, before attributeText converts it, so the logged
        // byte count is that of the raw text.
        return attributeText(description.value);
    }

    void chapter(const std::string& line)
    {
        tree_.addChild(roots_.chapter,
                       XPLattr(line, "titleTimeBegin") + ": " +
                           attributeText(XPLattr(line, "displayName")));
    }

    // Fills one entry from the stream's line, then completes it from the track list. The caller
    // has already checked the mark, so an entry is filled once per read.
    void list(int entry, const std::string& label, const std::string& codec,
              const std::string& description, const std::string& line,
              const std::map<std::int32_t, NavigationEntry>& navigation, const char* kind)
    {
        EntryRecord::Entry& listed = listed_.entries[entry];
        listed.on = true;
        listed.label = label;
        listed.codec = codec;
        listed.description = description;
        // Only a stream's first line gets here, so a stream that first appears in the second clip
        // finds clips_ at 2 and gets false.
        listed.firstClip = clips_ <= 1;
        const std::string number = XPLattr(line, "track");
        const auto track = number.empty() ? std::nullopt : toInteger(number);
        // An absent, zero or negative track is recorded as 0. The lookup below uses the number as
        // read, and an absent one finds nothing.
        listed.track = track && *track > 0 ? *track : 0;
        // Real playlists never put langcode on the clip's line; older hand-made ones did, and
        // it is taken when the track list says nothing of the track.
        listed.language = XPLattr(line, "langcode");
        const auto found = track ? navigation.find(*track) : navigation.end();
        if (found != navigation.end()) {
            // An entry in the track list wins even when its langcode is empty: the one from the
            // clip's line is then dropped.
            listed.language = found->second.langcode;
            listed.forced = found->second.forced;
            // The line's own description has precedence. The label was built before this, so a
            // description taken from the list does not appear in it.
            if (listed.description.empty()) {
                listed.description = found->second.description;
            }
        }
        noteLanguage(listed, kind);
    }

    // Each track whose language comes out "und" says why in the log; a title without a track
    // list says it once, at the end.
    void noteLanguage(const EntryRecord::Entry& listed, const char* kind)
    {
        const PlaylistLanguage language = playlistLanguage(listed.language);
        if (language.understood && !language.unspecified) {
            return;
        }
        const std::string track =
            titleText() + ", " + kind + " track " + std::to_string(listed.track) + ": ";
        // The order matters: an unspecified language is reported first, then a text that was not
        // understood. What remains is an empty language, whose message depends on whether the
        // title has a track list.
        if (language.unspecified) {
            reporter_.log(track + "language not specified; und");
        } else if (!listed.language.empty()) {
            reporter_.log(track + "language \"" + listed.language + "\" not understood; und");
        } else if (navigation_.present) {
            reporter_.log(track + "not in the TrackNavigationList; und");
        } else {
            // Only remembered here, so that ten such tracks give one log line from finish instead
            // of ten.
            withoutList_ = true;
        }
    }

    std::string titleText() const
    {
        return titleNumber_.empty() ? "The title" : "Title " + titleNumber_;
    }

    PlaylistTables& state_;
    Reporter& reporter_;
    EntryRecord& listed_;
    TitleTree& tree_;
    const Roots& roots_;
    const TrackNavigation& navigation_;
    int clips_ = 0;
    std::string titleNumber_;
    bool withoutList_ = false;
};

} // namespace

std::optional<std::size_t> findTitleAnchor(const TagLines& lines, const std::string& evoBase)
{
    if (evoBase.empty()) {
        return std::nullopt;
    }
    // The search runs from the top, so an EVO named in two titles leads to the earlier one.
    for (std::size_t i = 0; i < lines.count(); ++i) {
        if (findFileName(lines.line(i), evoBase) != std::string::npos) {
            return i;
        }
    }
    return std::nullopt;
}

TitleRange titleRange(const std::vector<std::string>& lines, std::size_t anchor)
{
    TitleRange range{0, lines.size()};
    for (std::size_t i = anchor; i-- > 0;) {
        if (upperCaseAscii(lines[i]).find(kTitleStart) != std::string::npos) {
            range.first = i;
            break;
        }
    }
    for (std::size_t i = range.first; i < lines.size(); ++i) {
        if (upperCaseAscii(lines[i]).find(kTitleEnd) != std::string::npos) {
            // One past the end line, so the range includes it: a title line at 3 and an end line
            // at 9 give [3, 10).
            range.end = i + 1;
            break;
        }
    }
    return range;
}

std::string titleSetLine(const TagLines& lines, std::size_t anchor)
{
    for (std::size_t i = anchor; i-- > 0;) {
        if (upperCaseAscii(lines.line(i)).find(kTitleSetStart) != std::string::npos) {
            return lines.line(i);
        }
    }
    return {};
}

void trimToTitle(TagLines& lines, std::size_t anchor)
{
    const TitleRange range = titleRange(lines.lines(), anchor);
    lines.deleteLines(0, range.first);
    // The first deletion has moved the title to the top, so its end must be shifted by the same
    // amount. With [3, 10) of 20 lines, 17 are left after the first cut, and this one deletes 7 to
    // 16.
    lines.deleteLines(range.end - range.first, lines.count());
}

void readTitle(PlaylistTables& tables, const std::string& evoBase, Reporter& reporter,
               TagLines& lines, TitleTree& tree, EntryRecord& listed)
{
    // The resets come before the search, so a playlist without the title leaves no marks, tree
    // nodes or entries from the previous read.
    tables.clearMarks();
    listed = EntryRecord();
    listed.valid = true;
    const auto anchor = findTitleAnchor(lines, evoBase);
    tree.clear();
    if (!anchor) {
        return;
    }
    listed.titleFound = true;
    // Must come before the trimming, which deletes the TitleSet line above the title and makes the
    // anchor index stale.
    listed.defaultLanguage = XPLattr(titleSetLine(lines, *anchor), "defaultLanguage");
    trimToTitle(lines, *anchor);

    // Braced initialisers are evaluated from left to right, so the roots are added in this order.
    const Roots roots{tree.addRoot("Info"), tree.addRoot("Video"), tree.addRoot("Audio"),
                      tree.addRoot("Subtitle"), tree.addRoot("Chapter")};
    // A pass of its own over the trimmed lines: the list is complete before the first stream looks
    // up its track, wherever it stands in the title, and the lists of titles that were cut away
    // add nothing.
    const TrackNavigation navigation = readTrackNavigation(lines.lines());
    LineTests tests(tables, reporter, listed, tree, roots, navigation);
    // The record is filled as the lines go by, so an error thrown here leaves the streams listed
    // so far in it.
    for (const std::string& line : lines.lines()) {
        tests.apply(line);
    }
    tests.finish();
}

} // namespace korvald

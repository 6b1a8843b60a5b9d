/*
 * Decides which entries are on, how they are labelled and which files a Demux continues onto.
 * scanRecord() turns a catalogue into an EntryRecord of the same shape as the playlist's;
 * entryOn() and entryLabel() weigh the two, and applyLabels() pushes their answers to the entries.
 * labelNotes() reports where the records disagree, using sameCodec() so that different spellings
 * of one codec raise no note. Apart from applyLabels(), the functions change nothing they are
 * given.
 */
#include "jobs/stream_plan.h"

#include <initializer_list>

#include "engine/io/files.h"
#include "engine/io/paths.h"
#include "jobs/entries.h"

namespace korvald {

namespace {

constexpr const char* kSubpictureStreamName = "Subpicture";

std::string twoDigits(int number)
{
    // Holds for 0 to 99: 7 gives "07" and 12 gives "12". From 100 on the first character would no
    // longer be a digit.
    return std::string(1, static_cast<char>('0' + number / 10)) +
           static_cast<char>('0' + number % 10);
}

// "DD+" of "DD+.stream.0.English", "MPEG-2" of "MPEG-2.stream.0".
std::string codecOfLabel(const std::string& label)
{
    // Without ".stream" in the label, find() returns npos and the whole label comes back.
    return label.substr(0, label.find(".stream"));
}

// The codec family a name stands for, as one key; see sameCodec().
std::string codecKey(const std::string& name)
{
    std::string key;
    for (const char c : name) {
        // Separators go first, so "E-AC-3" becomes "EAC3" and "H.264" becomes "H264". '+' is kept,
        // because it alone tells "DD+" from "DD".
        if (c == ' ' || c == '-' || c == '.' || c == '_') {
            continue;
        }
        key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The names must be written as the loop above leaves them, in capitals and without separators,
    // or they can never match.
    struct Family {
        const char* key;
        std::initializer_list<const char*> names;
    };
    static const Family kFamilies[] = {
        {"AC3", {"AC3", "DD", "DOLBYDIGITAL"}},
        {"EAC3", {"EAC3", "DD+", "DDPLUS", "DOLBYDIGITALPLUS"}},
        {"TRUEHD", {"MLP", "TRUEHD", "DOLBYTRUEHD"}},
        {"LPCM", {"LPCM", "PCM"}},
        {"AVC", {"AVC", "H264", "MPEG4AVC"}},
        {"VC1", {"VC1", "WVC1"}},
        {"MPEG2", {"MPEG2", "MPEG2VIDEO", "H262"}},
    };
    // rfind() with position 0 tests the prefix only: "DTS-HD MA" has become "DTSHDMA" and yields
    // "DTS".
    if (key.rfind("DTS", 0) == 0) {
        // DTS, DTS-HD, DTSHD, DTS-HD MA ...: the core and its extensions are one stream.
        return "DTS";
    }
    for (const Family& family : kFamilies) {
        for (const char* known : family.names) {
            if (key == known) {
                return family.key;
            }
        }
    }
    // A name outside the families is its own key, so two such names still match across case and
    // separators.
    return key;
}

bool isSubpicture(int entry)
{
    return entry >= kFirstSubEntry;
}

} // namespace

EntryRecord scanRecord(const Catalogue& catalogue, const std::string& evo)
{
    EntryRecord record;
    record.valid = true;
    record.source = evo;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        // Every entry gets its default label first; video 0, the audio slots and the subpictures
        // found overwrite theirs below.
        record.entries[entry].label = defaultLabel(entry);
    }
    if (const std::optional<VideoCodec> codec = catalogue.videoCodecFound()) {
        EntryRecord::Entry& video = record.entries[videoEntry(0)];
        video.on = true;
        video.codec = videoCodecName(*codec);
        video.label = video.codec + ".stream.0";
    }
    for (int slot = 0; slot < kAudioSlots; ++slot) {
        const std::int32_t type = catalogue.AudioTypes[slot];
        EntryRecord::Entry& audio = record.entries[audioEntry(slot)];
        audio.on = type >= 0;
        // The label is built for an empty slot too, while its codec stays empty. For a slot in use
        // the codec is cut back out of the label: "DD+.stream.02" gives "DD+".
        audio.label = AudioTypeName(type) + "." + twoDigits(slot);
        audio.codec = audio.on ? codecOfLabel(audio.label) : std::string();
    }
    // Subpicture streams 16..31 have no entry.
    for (int number = 0; number < kSubEntries; ++number) {
        if (catalogue.SubpictureFound[number]) {
            EntryRecord::Entry& sub = record.entries[subEntry(number)];
            sub.on = true;
            sub.codec = kSubpictureStreamName;
            sub.label = std::string(kSubpictureStreamName) + ".stream." + twoDigits(number);
        }
    }
    return record;
}

bool hasOutput(int entry)
{
    return entry == videoEntry(0) || entry >= kFirstAudioEntry;
}

bool entryOn(int entry, const EntryRecord& scanned, const EntryRecord& listed)
{
    // A valid scan decides alone, so a stream that only the playlist lists stays off.
    if (scanned.valid) {
        return scanned.entries[entry].on;
    }
    return listed.valid && listed.entries[entry].on;
}

std::string entryLabel(int entry, const EntryRecord& scanned, const EntryRecord& listed)
{
    const EntryRecord::Entry& fromPlaylist = listed.entries[entry];
    const bool playlistLists = listed.valid && fromPlaylist.on;
    if (!scanned.valid) {
        return playlistLists ? fromPlaylist.label : defaultLabel(entry);
    }
    const EntryRecord::Entry& fromScan = scanned.entries[entry];
    // An entry the scan left off keeps its scan label even when the playlist lists it, in step
    // with entryOn().
    if (!fromScan.on || !playlistLists) {
        return fromScan.label;
    }
    // With "DD+" from the scan the label becomes "DD+.stream.0.English". Subpictures are left out,
    // as their playlist label stands without a codec.
    if (fromPlaylist.codec.empty() && !isSubpicture(entry)) {
        // ".stream.0.English": the playlist names no codec, the scan knows it.
        return fromScan.codec + fromPlaylist.label;
    }
    return fromPlaylist.label;
}

void applyLabels(StreamEntries& entries, const EntryRecord& scanned, const EntryRecord& listed)
{
    for (int entry = 0; entry < kEntryCount; ++entry) {
        entries.setEnabled(entry, entryOn(entry, scanned, listed));
        entries.setLabel(entry, entryLabel(entry, scanned, listed));
    }
}

std::vector<std::string> labelNotes(const Selection& selection)
{
    std::vector<std::string> notes;
    const EntryRecord& listed = selection.Listed;
    const EntryRecord& scanned = selection.Scanned;
    if (!listed.valid) {
        return notes;
    }
    // Tested before the next case, whose message would otherwise name an empty EVO.
    if (!listed.titleFound && selection.EVOname.empty()) {
        notes.push_back(listed.source + ": no EVO is chosen, so no title is picked");
        return notes;
    }
    if (!listed.titleFound) {
        notes.push_back(listed.source + " has no title for " + selection.EVOname +
                        (scanned.valid ? "; the streams keep the scan's labels"
                                       : "; the streams keep their labels"));
        return notes;
    }
    if (!scanned.valid) {
        return notes;
    }
    // Stops before the subpictures, which all carry one fixed codec name in the scan.
    for (int entry = 0; entry < kFirstSubEntry; ++entry) {
        const EntryRecord::Entry& fromPlaylist = listed.entries[entry];
        const EntryRecord::Entry& fromScan = scanned.entries[entry];
        // A playlist that names no codec contradicts nothing; entryLabel() fills that gap from the
        // scan.
        if (fromScan.on && fromPlaylist.on && !fromPlaylist.codec.empty() &&
            !sameCodec(fromPlaylist.codec, fromScan.codec)) {
            notes.push_back("the playlist gives " + fromPlaylist.codec + " for " + entryId(entry) +
                            ", the scan found " + fromScan.codec);
        }
    }
    return notes;
}

std::vector<int> defaultChoice()
{
    std::vector<int> entries;
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (hasOutput(entry)) {
            entries.push_back(entry);
        }
    }
    return entries;
}

std::optional<std::string> continuationOf(const Selection& selection, bool continueOption)
{
    if (!continueOption || !isFirstPart(selection.EVOname)) {
        return std::nullopt;
    }
    // The disk is asked on each call, so the answer can change between two calls.
    const std::string second = nameOnDisk(secondPartPath(selection.EVOfile));
    if (!fileExists(second)) {
        return std::nullopt;
    }
    return second;
}

std::vector<std::string> continuationsOf(const Selection& selection, bool continueOption)
{
    // A title chosen by number never falls back to the "_2.EVO" file: with no later clips the
    // result is empty, even if such a file exists.
    if (selection.TitleNumber >= 0) {
        return continueOption ? selection.TitleClips : std::vector<std::string>{};
    }
    if (const std::optional<std::string> second = continuationOf(selection, continueOption)) {
        return {*second};
    }
    return {};
}

const std::string& outputBase(const Selection& selection)
{
    // The reference points into `selection`, so it must not outlive it, and it shows later changes
    // to the string.
    return selection.TitleBase.empty() ? selection.EVObase : selection.TitleBase;
}

bool sameCodec(const std::string& a, const std::string& b)
{
    return codecKey(a) == codecKey(b);
}

} // namespace korvald

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/stream/catalogue.h"
#include "engine/stream/host.h"
#include "jobs/selection.h"

namespace korvald {

// The rules of what a job writes and how its files are named, in one place for both faces:
// the window's jobs and korvald-cli call these and nothing else decides a label.

// What a pass found, as Read EVO labels it: each stream found is on, video 0 labelled by its
// codec ("VC-1.stream.0"), each audio entry by its slot's type ("DD+.stream.02"; a slot without
// a stream "No audio stream.05"), each subpicture entry of a stream found "Subpicture.stream.03".
EntryRecord scanRecord(const Catalogue& catalogue, const std::string& evo);

// True for the entries that lead to a file when they are written: video 0, the audio entries
// and the subpicture entries (video 1..7 stand for no stream of their own).
bool hasOutput(int entry);

// Whether an entry is enabled, and its label, from what is known of the EVO:
//  - with a scan: exactly the streams the scan found are on; a stream the playlist's title lists
//    takes the playlist's label (with the scan's codec in front when the playlist names none), a
//    stream it does not list keeps its scan label. The playlist never hides a stream the scan
//    found and never shows one it did not find.
//  - with a playlist title alone (Read XPL before any scan): the streams it lists, as it labels
//    them;
//  - with neither: nothing is on, every entry has its group's default label.
bool entryOn(int entry, const EntryRecord& scanned, const EntryRecord& listed);
std::string entryLabel(int entry, const EntryRecord& scanned, const EntryRecord& listed);

// Sets the label and enabled state of every entry by these rules; checked states stay.
void applyLabels(StreamEntries& entries, const EntryRecord& scanned, const EntryRecord& listed);

// What the playlist says against the scan, one line each: a playlist read without a title for
// the EVO ("VPLST000.XPL has no title for FEATURE_1.EVO; the streams keep the scan's labels"),
// and each stream whose codec the playlist names otherwise ("the playlist gives DD for audio01,
// the scan found DD+"; compared by sameCodec()).
std::vector<std::string> labelNotes(const Selection& selection);

// Whether two names, a playlist's and the scan's, are one codec. Case, spaces, '-', '.' and '_'
// do not count; these are one codec each: AC-3 and DD; E-AC-3 and DD+; DTS, DTS-HD, DTSHD and
// every other name starting with DTS; MLP and TrueHD; LPCM and PCM; AVC, H.264 and MPEG-4 AVC;
// VC-1 and WVC1; MPEG-2 and H.262. Other names compare as they are.
bool sameCodec(const std::string& a, const std::string& b);

// The entries a Demux writes when nobody chose: every entry with a file, so that every stream
// found is written.
std::vector<int> defaultChoice();

// The second part a Demux of the chosen EVO continues onto, when the option asks for it, the EVO
// is a first part ("..._1.EVO") and its "_2.EVO" exists now; none otherwise.
std::optional<std::string> continuationOf(const Selection& selection, bool continueOption);

// Every file a Demux of the chosen EVO goes on to, in order: a chosen title's later clips
// (TitleClips), else the second part as continuationOf() finds it; none without the option.
std::vector<std::string> continuationsOf(const Selection& selection, bool continueOption);

// The start of the chosen input's output names: the title's (TitleBase), else EVObase.
const std::string& outputBase(const Selection& selection);

} // namespace korvald

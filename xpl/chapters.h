#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/seams/options.h"

namespace korvald {

class TagLines;

enum class ChapterFormat { Ogm, Xml };

// What the chapters need from a playlist: the title's tag lines and the TitleSet tag above them
// (its timeBase and defaultLanguage). The TitleSet line lies outside the title, so this is
// picked from the tag lines before they are trimmed to the title.
struct ChapterTitle {
    std::string titleSet;           // empty when no TitleSet line precedes the title
    std::vector<std::string> lines; // the lines trimToTitle keeps
};

// The title that names `evoBase`, found and cut out by the same rules as the Read XPL job uses,
// from the untrimmed tag lines (the lines are not changed). None when no line names `evoBase`.
std::optional<ChapterTitle> pickChapterTitle(const TagLines& lines, const std::string& evoBase);

// The count of a time expression "HH:MM:SS:FF", each field 1 to 3 decimal digits:
// (3600*HH + 60*MM + SS) * rate + FF. FF is not limited to the rate. None for anything else.
std::optional<std::int64_t> timeCount(const std::string& text, int rate);
// A count as milliseconds and as nanoseconds, rounded half up. `rate` is 60 or 50.
std::int64_t countToMs(std::int64_t count, int rate, ChapterClock clock);
std::int64_t countToNs(std::int64_t count, int rate, ChapterClock clock);

struct Chapter {
    std::int64_t ms = 0; // start in the written streams
    std::int64_t ns = 0;
    std::string name; // the displayName as text (attributeText), not escaped
};

struct ChapterList {
    std::vector<Chapter> chapters;  // empty when no chapter file is to be written
    std::string language;           // ISO 639-2 code for the Matroska file, "und" when unknown
    std::vector<std::string> notes; // lines for the message log, in order
};

// The chapters of the span demuxed from `evoBase`: its clip alone, or that clip and the title's
// next one when the Demux continued onto the EVO whose base name is `secondBase` (empty when it
// did not continue). Chapter times are relative to the first written clip's object time.
// Marks out of time order are sorted by time (stably). Problems end up in `notes`, never as an
// exception:
//   Unknown timeBase "<v>", assuming 60fps
//   Bad time "<text>" in chapter <k>              (k counts the title's chapters from 1)
//   The title's chapter marks are not in time order: sorted by time
//   No chapters in the title, no chapter file written
//   No clip of <evoBase> in the title, no chapter file written
//   Bad time "<text>" in the clip of <base>, no chapter file written
//   Chapters for <evoBase> only: the title has no clip after <evoBase>
//   Chapters for <evoBase> only: the title's next clip is <base>, not <secondBase>
//   Chapters for <evoBase> only: bad time "<text>" in the clip of <secondBase>
ChapterList chapterList(const ChapterTitle& title, const std::string& evoBase,
                        const std::string& secondBase, ChapterClock clock);
// The same over a chain: `evoBase`'s clip and the title's clips after it whose base names are
// `following`, in order (all of them, or as far as they follow in the title).
ChapterList chapterList(const ChapterTitle& title, const std::string& evoBase,
                        const std::vector<std::string>& following, ChapterClock clock);

// The OGM simple chapter file: UTF-8 with a byte-order mark, CR LF after every line.
std::string renderOgm(const ChapterList& list);
// The Matroska chapter XML as mkvmerge reads it: UTF-8 without a mark, LF line ends, no UIDs.
std::string renderMatroskaXml(const ChapterList& list);

struct ChapterFile {
    std::string bytes;              // empty when no file is to be written
    std::size_t count = 0;          // chapters in the file
    std::vector<std::string> notes; // as chapterList's, for the message log
};

// The whole file for one format, as the Demux job writes it and the chapters command prints it.
ChapterFile chapterFile(const ChapterTitle& title, const std::string& evoBase,
                        const std::string& secondBase, ChapterClock clock, ChapterFormat format);
// The same over a chain: the clips after `evoBase`'s are those named by `following`.
ChapterFile chapterFile(const ChapterTitle& title, const std::string& evoBase,
                        const std::vector<std::string>& following, ChapterClock clock,
                        ChapterFormat format);
ChapterFile chapterFile(const TagLines& lines, const std::string& evoBase,
                        const std::vector<std::string>& following, ChapterClock clock,
                        ChapterFormat format);
// The same from the flattened, untrimmed tag lines. When no line names `evoBase` the file is
// empty and the note is "No title names <evoBase>, no chapter file written".
ChapterFile chapterFile(const TagLines& lines, const std::string& evoBase,
                        const std::string& secondBase, ChapterClock clock, ChapterFormat format);

// "<prefix>.chapters.txt" or "<prefix>.chapters.xml".
std::string chapterFileName(const std::string& prefix, ChapterFormat format);
// "Chapters written: <count> at the film clock (<fileName>)", or "... nominal clock ...".
std::string chaptersWrittenLine(std::size_t count, ChapterClock clock, const std::string& fileName);

} // namespace korvald

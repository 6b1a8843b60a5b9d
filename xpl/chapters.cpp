/*
 * Turns the tag lines of one playlist title into chapter marks for the demuxed streams and renders
 * them as OGM text or Matroska XML. The title is picked from the lines and parsed once, the
 * stretch of its timeline that was demuxed is worked out, and the marks inside that stretch are
 * shifted to stream time. Times stay whole counts at the title's rate until the last step, so
 * rounding happens once per output value. Problems travel as notes inside the result, and a result
 * without chapters carries no file bytes.
 */
#include "xpl/chapters.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "engine/io/paths.h"
#include "xpl/attributes.h"
#include "xpl/languages.h"
#include "xpl/tag_lines.h"
#include "xpl/title_reader.h"

namespace korvald {

namespace {

// Both end in a space, so closing tags and a ChapterList do not match.
constexpr const char* kClipLine = "<PRIMARYAUDIOVIDEOCLIP ";
constexpr const char* kChapterLine = "<CHAPTER ";

constexpr int kFieldRate = 60;
constexpr int kPalRate = 50;
constexpr int kTimeFields = 4;
// Also bounds the arithmetic: 999:999:999:999 at rate 60 is 219,441,339 counts, and times
// 100,100,000 in countToNs that is about 2.2e16, well inside 64 bits.
constexpr std::size_t kMaxFieldDigits = 3;
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// Times stay as attribute text here; demuxedSpan parses them, so a bad time matters only in a clip
// that is used and can be quoted in the note.
struct Clip {
    std::string base;
    std::string begin;
    std::string end;
    std::string clipBegin;
};

// `time` is unparsed for the same reason; `name` is already decoded and may be empty, which later
// gives a numbered name.
struct RawChapter {
    std::string time;
    std::string name;
};

// Counts of the title timeline: the written streams cover [begin, end) of it, and their first
// byte is object time `offset` of the first clip (its clipTimeBegin).
struct Span {
    // A clip shown from 00:10:00:00 to 00:20:00:00 at rate 60 gives begin 36000 and end 72000.
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t offset = 0;
};

// The base name of a clip's src: the file name after the last '/' (or '\'), less its extension.
// Clips name the EVO's .MAP file, e.g. "file:///dvddisc/HVDVD_TS/FEATURE_1.MAP".
std::string clipBase(const std::string& src)
{
    const std::size_t slash = src.find_last_of("/\\");
    std::string name = slash == std::string::npos ? src : src.substr(slash + 1);
    // Only the last dot counts, so "A.B.MAP" gives "A.B"; a name without a dot stays whole.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

std::string twoDigits(std::size_t number)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02zu", number);
    return text;
}

std::string noFile(const std::string& why)
{
    return why + ", no chapter file written";
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The clips and chapters of one title and its TitleSet's time base and language, read once.
struct TitleReading {
    TitleReading(const ChapterTitle& title, std::vector<std::string>& notes)
    {
        // The comparison is exact, case included. A missing attribute or an empty TitleSet line
        // reads as "" and so takes the 60fps assumption with its note.
        const std::string timeBase = XPLattr(title.titleSet, "timeBase");
        if (timeBase == "50fps") {
            rate = kPalRate;
        } else if (timeBase != "60fps") {
            notes.push_back("Unknown timeBase " + quoted(timeBase) + ", assuming 60fps");
        }
        language = matroskaLanguage(XPLattr(title.titleSet, "defaultLanguage"));
        for (const std::string& line : title.lines) {
            // The upper-cased copy serves only to match the tags; attributes are cut from the
            // original line, which keeps the case of names. Clips are stored in line order, and
            // demuxedSpan takes that order as the order of play.
            const std::string upper = upperCaseAscii(line);
            if (upper.find(kClipLine) != std::string::npos) {
                clips.push_back(Clip{clipBase(XPLattr(line, "src")),
                                     XPLattr(line, "titleTimeBegin"), XPLattr(line, "titleTimeEnd"),
                                     XPLattr(line, "clipTimeBegin")});
            }
            if (upper.find(kChapterLine) != std::string::npos) {
                // Decoding here gives both formats the same plain text, which the XML writer then
                // escapes once. It also turns line ends into spaces, so a name cannot split a line
                // of the OGM file.
                chapters.push_back(RawChapter{XPLattr(line, "titleTimeBegin"),
                                              attributeText(XPLattr(line, "displayName"))});
            }
        }
    }

    int rate = kFieldRate;
    std::string language;
    std::vector<Clip> clips;
    std::vector<RawChapter> chapters;
};

// The part of the title timeline that the written streams hold: the clip of `evoBase`, and
// the next clip when the Demux went on to `secondBase`. None (with a note) when it cannot be
// told.
std::optional<Span> demuxedSpan(const TitleReading& title, const std::string& evoBase,
                                const std::vector<std::string>& following,
                                std::vector<std::string>& notes)
{
    // When several clips have this base name, the first one in the title is taken.
    std::size_t index = 0;
    while (index < title.clips.size() && !sameFileName(title.clips[index].base, evoBase)) {
        ++index;
    }
    if (index == title.clips.size()) {
        notes.push_back(noFile("No clip of " + evoBase + " in the title"));
        return std::nullopt;
    }
    const Clip& clip = title.clips[index];
    // A bad time in the first clip ends the whole attempt, since without its begin, end and offset
    // no mark can be placed. Callers return at the first failure, so only one such note is added.
    const auto count = [&](const std::string& text) -> std::optional<std::int64_t> {
        auto n = timeCount(text, title.rate);
        if (!n) {
            notes.push_back(noFile("Bad time " + quoted(text) + " in the clip of " + evoBase));
        }
        return n;
    };
    const auto begin = count(clip.begin);
    if (!begin) {
        return std::nullopt;
    }
    const auto end = count(clip.end);
    if (!end) {
        return std::nullopt;
    }
    // Without clipTimeBegin the clip starts at object time 0.
    const auto offset =
        clip.clipBegin.empty() ? std::optional<std::int64_t>(0) : count(clip.clipBegin);
    if (!offset) {
        return std::nullopt;
    }
    Span span{*begin, *end, *offset};
    // Each clip the Demux went on to widens the span, as far as the title's clips follow.
    std::string last = evoBase;
    // Names the stretch covered so far, for the notes. With A followed by B and C, a failure at C
    // reports "Chapters for A to B only", while `last` is just B.
    std::string upTo = evoBase;
    for (const std::string& secondBase : following) {
        const std::string partOne = "Chapters for " + upTo + " only: ";
        // Must come before the ++index below, which would otherwise step past the last clip. From
        // here on a problem keeps the span reached so far, so chapters are still written for that
        // part.
        if (index + 1 == title.clips.size()) {
            notes.push_back(partOne + "the title has no clip after " + last);
            return span;
        }
        const Clip& next = title.clips[++index];
        if (!sameFileName(next.base, secondBase)) {
            notes.push_back(partOne + "the title's next clip is " + next.base + ", not " +
                            secondBase);
            return span;
        }
        const auto end2 = timeCount(next.end, title.rate);
        if (!end2) {
            notes.push_back(partOne + "bad time " + quoted(next.end) + " in the clip of " +
                            secondBase);
            return span;
        }
        // Only the end moves: begin and offset stay those of the first clip, because all chapter
        // times count from its first written byte.
        span.end = *end2;
        last = secondBase;
        upTo = evoBase + " to " + secondBase;
    }
    return span;
}

// Working byte by byte is fine for UTF-8, as the bytes of multi-byte characters are all 0x80 or
// above and match no case. Each input character is replaced once, so the '&' of an added entity is
// not escaped again.
std::string xmlEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// HH:MM:SS followed by '.' and the fraction of `unit` (1000 or 1000000000) with `digits` digits.
std::string clockText(std::int64_t value, std::int64_t unit, int digits)
{
    // `digits` must fit `unit`, 3 for 1000 and 9 for 1000000000, or the fraction loses its leading
    // zeros. 3723004 with unit 1000 gives 3723 seconds and remainder 4: "01:02:03.004". Hours are
    // not wrapped at 24.
    const std::int64_t seconds = value / unit;
    char text[64];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%0*" PRId64,
                  seconds / 3600, seconds / 60 % 60, seconds % 60, digits, value % unit);
    return text;
}

} // namespace

std::optional<ChapterTitle> pickChapterTitle(const TagLines& lines, const std::string& evoBase)
{
    const auto anchor = findTitleAnchor(lines, evoBase);
    if (!anchor) {
        return std::nullopt;
    }
    const std::vector<std::string>& all = lines.lines();
    const TitleRange range = titleRange(all, *anchor);
    ChapterTitle title;
    title.titleSet = titleSetLine(lines, *anchor);
    // range.end is exclusive. The lines are copied, so the title stays whole when the tag lines
    // are trimmed afterwards.
    title.lines.assign(all.begin() + static_cast<std::ptrdiff_t>(range.first),
                       all.begin() + static_cast<std::ptrdiff_t>(range.end));
    return title;
}

// "00:01:02:30" is 62 seconds and 30 counts: 62 * 60 + 30 = 3750 at rate 60, and 62 * 50 + 30 =
// 3130 at rate 50.
std::optional<std::int64_t> timeCount(const std::string& text, int rate)
{
    std::int64_t fields[kTimeFields] = {};
    std::size_t pos = 0;
    for (int f = 0; f < kTimeFields; ++f) {
        if (f > 0) {
            if (pos >= text.size() || text[pos] != ':') {
                return std::nullopt;
            }
            ++pos;
        }
        const std::size_t start = pos;
        // The loop stops after three digits; a fourth is then rejected by the ':' check of the
        // next field or by the end check after the last one.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' &&
               pos - start < kMaxFieldDigits) {
            fields[f] = fields[f] * 10 + (text[pos] - '0');
            ++pos;
        }
        // A field needs at least one digit, so "00::00:00" is refused.
        if (pos == start) {
            return std::nullopt;
        }
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return (3600 * fields[0] + 60 * fields[1] + fields[2]) * rate + fields[3];
}

// At rate 50 a count is exactly 20 ms and the clock has no effect. At 60 the film clock runs
// 1001/1000 slower: 3600 counts are 60060 ms, against 60000 nominal. Adding 30, half the divisor,
// before the truncating division rounds half up, which holds because counts here are not negative.
std::int64_t countToMs(std::int64_t count, int rate, ChapterClock clock)
{
    if (rate == kPalRate) {
        return count * 20;
    }
    return clock == ChapterClock::Film ? (count * 1001 + 30) / 60 : (count * 1000 + 30) / 60;
}

// Same formulas with both sides of the fraction divided by ten, hence 6 and its half, 3. One count
// is 16666667 ns nominal and 16683333 ns at the film clock.
std::int64_t countToNs(std::int64_t count, int rate, ChapterClock clock)
{
    if (rate == kPalRate) {
        return count * 20000000;
    }
    return clock == ChapterClock::Film ? (count * 100100000 + 3) / 6 : (count * 100000000 + 3) / 6;
}

ChapterList chapterList(const ChapterTitle& title, const std::string& evoBase,
                        const std::string& secondBase, ChapterClock clock)
{
    // An empty `secondBase` must become an empty chain; a chain holding one empty name would be
    // looked up as a clip and add a note.
    return chapterList(title, evoBase,
                       secondBase.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{secondBase},
                       clock);
}

// Parses the title, finds the demuxed span, orders the marks, keeps those inside the span and
// converts them. Both early returns leave `chapters` empty, with the reason in the notes and the
// language already set.
ChapterList chapterList(const ChapterTitle& title, const std::string& evoBase,
                        const std::vector<std::string>& following, ChapterClock clock)
{
    ChapterList list;
    const TitleReading reading(title, list.notes);
    list.language = reading.language;
    if (reading.chapters.empty()) {
        list.notes.push_back(noFile("No chapters in the title"));
        return list;
    }
    const auto span = demuxedSpan(reading, evoBase, following, list.notes);
    if (!span) {
        return list;
    }

    struct Timed {
        std::int64_t count;
        // Points into reading.chapters, which is const and outlives `timed`; sorting moves only
        // these small records.
        const RawChapter* chapter;
    };
    std::vector<Timed> timed;
    for (std::size_t k = 0; k < reading.chapters.size(); ++k) {
        const RawChapter& chapter = reading.chapters[k];
        const auto n = timeCount(chapter.time, reading.rate);
        if (!n) {
            // Only this mark is dropped. The number is its place among all the title's chapters,
            // so earlier skipped marks do not shift it.
            list.notes.push_back("Bad time " + quoted(chapter.time) + " in chapter " +
                                 std::to_string(k + 1));
            continue;
        }
        timed.push_back(Timed{*n, &chapter});
    }
    // Players and mkvmerge expect the marks in time order; a playlist may list them otherwise.
    const auto earlier = [](const Timed& a, const Timed& b) { return a.count < b.count; };
    // Testing first means the note appears only when the order really changes. The stable sort
    // keeps marks of equal time in playlist order.
    if (!std::is_sorted(timed.begin(), timed.end(), earlier)) {
        std::stable_sort(timed.begin(), timed.end(), earlier);
        list.notes.push_back("The title's chapter marks are not in time order: sorted by time");
    }

    struct Kept {
        std::int64_t count;
        std::string name;
    };
    std::vector<Kept> kept;
    const RawChapter* inProgress = nullptr; // the last chapter before the span
    bool startsAtBegin = false;
    // The span is half open: a mark at its begin is kept and one at its end is not. With begin
    // 36000, end 72000 and offset 0, marks at 30000, 40000 and 72000 give one in progress, one
    // kept at 4000 and one dropped.
    for (const Timed& mark : timed) {
        if (mark.count < span->begin) {
            inProgress = mark.chapter;
        } else if (mark.count < span->end) {
            startsAtBegin = startsAtBegin || mark.count == span->begin;
            // The written stream starts at object time 0 of the EVO.
            kept.push_back(Kept{mark.count - span->begin + span->offset, mark.chapter->name});
        }
    }
    // In the example above this adds a chapter at 0 named after the mark at 30000. With no earlier
    // mark the name stays empty and is numbered below. So a valid span yields at least one
    // chapter.
    if (!startsAtBegin) {
        // The streams start inside a chapter: it goes on from their start under its own name.
        kept.insert(kept.begin(), Kept{span->offset, inProgress ? inProgress->name : ""});
    }

    for (std::size_t i = 0; i < kept.size(); ++i) {
        Chapter chapter;
        chapter.ms = countToMs(kept[i].count, reading.rate, clock);
        // Taken from the count and not from `ms`, whose rounding would carry over: one nominal
        // count is 17 ms but 16666667 ns.
        chapter.ns = countToNs(kept[i].count, reading.rate, clock);
        // The number is the place in the written file, not in the title, so an unnamed first entry
        // is "Chapter 01" even when it was the title's third.
        chapter.name = kept[i].name.empty() ? "Chapter " + twoDigits(i + 1) : kept[i].name;
        list.chapters.push_back(std::move(chapter));
    }
    return list;
}

std::string renderOgm(const ChapterList& list)
{
    // Two digits, three once there are 100 chapters.
    const int width = list.chapters.size() >= 100 ? 3 : 2;
    std::string out = kByteOrderMark;
    for (std::size_t i = 0; i < list.chapters.size(); ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%0*zu", width, i + 1);
        const Chapter& chapter = list.chapters[i];
        // Each chapter takes two lines sharing one number, first the time and then the name. The
        // name goes in unescaped, as this format is plain text.
        out += std::string("CHAPTER") + number + "=" + clockText(chapter.ms, 1000, 3) + "\r\n";
        out += std::string("CHAPTER") + number + "NAME=" + chapter.name + "\r\n";
    }
    return out;
}

std::string renderMatroskaXml(const ChapterList& list)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE Chapters SYSTEM \"matroskachapters.dtd\">\n"
                      "<Chapters>\n"
                      "  <EditionEntry>\n";
    // Every atom gets the same language, the one of the TitleSet. Times use the nanosecond value,
    // with nine decimals.
    for (const Chapter& chapter : list.chapters) {
        out += "    <ChapterAtom>\n"
               "      <ChapterTimeStart>" +
               clockText(chapter.ns, 1000000000, 9) +
               "</ChapterTimeStart>\n"
               "      <ChapterDisplay>\n"
               "        <ChapterString>" +
               xmlEscaped(chapter.name) +
               "</ChapterString>\n"
               "        <ChapterLanguage>" +
               list.language +
               "</ChapterLanguage>\n"
               "      </ChapterDisplay>\n"
               "    </ChapterAtom>\n";
    }
    out += "  </EditionEntry>\n"
           "</Chapters>\n";
    return out;
}

ChapterFile chapterFile(const ChapterTitle& title, const std::string& evoBase,
                        const std::string& secondBase, ChapterClock clock, ChapterFormat format)
{
    return chapterFile(title, evoBase,
                       secondBase.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{secondBase},
                       clock, format);
}

ChapterFile chapterFile(const ChapterTitle& title, const std::string& evoBase,
                        const std::vector<std::string>& following, ChapterClock clock,
                        ChapterFormat format)
{
    ChapterList list = chapterList(title, evoBase, following, clock);
    ChapterFile file;
    file.count = list.chapters.size();
    // Both renderers produce bytes even for an empty list, a lone byte-order mark or an XML shell,
    // so they are skipped here to keep `bytes` empty when there is nothing to write.
    if (file.count > 0) {
        file.bytes = format == ChapterFormat::Ogm ? renderOgm(list) : renderMatroskaXml(list);
    }
    file.notes = std::move(list.notes);
    return file;
}

ChapterFile chapterFile(const TagLines& lines, const std::string& evoBase,
                        const std::string& secondBase, ChapterClock clock, ChapterFormat format)
{
    return chapterFile(lines, evoBase,
                       secondBase.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{secondBase},
                       clock, format);
}

ChapterFile chapterFile(const TagLines& lines, const std::string& evoBase,
                        const std::vector<std::string>& following, ChapterClock clock,
                        ChapterFormat format)
{
    // Needs the untrimmed lines, since the TitleSet tag stands above the title. A failed lookup
    // comes back as an empty file with one note.
    const auto title = pickChapterTitle(lines, evoBase);
    if (!title) {
        ChapterFile file;
        file.notes.push_back(noFile("No title names " + evoBase));
        return file;
    }
    return chapterFile(*title, evoBase, following, clock, format);
}

std::string chapterFileName(const std::string& prefix, ChapterFormat format)
{
    // The endings differ, so files of both formats can stand side by side under one prefix.
    return prefix + (format == ChapterFormat::Ogm ? ".chapters.txt" : ".chapters.xml");
}

std::string chaptersWrittenLine(std::size_t count, ChapterClock clock, const std::string& fileName)
{
    return "Chapters written: " + std::to_string(count) + " at the " +
           (clock == ChapterClock::Film ? "film" : "nominal") + " clock (" + fileName + ")";
}

} // namespace korvald

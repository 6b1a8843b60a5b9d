/*
 * Cuts a playlist's tag lines into titles, reads each title's clips, times and tracks, and picks
 * the longest numbered title with clips as the main feature. playlistTitles() first collects the
 * lines of each title and the frame rate. It then runs TitleParser over each title, followed by
 * readTracks(), which needs the clips the parser found. A bad time or clip source does not stop
 * this: the first one becomes the title's fault. keepOnlyTitle() uses the same split to cut the
 * lines down to one title.
 */
#include "xpl/playlist_titles.h"

#include <cstdio>

#include "engine/io/errors.h"
#include "engine/io/paths.h"
#include "engine/seams/reporter.h"
#include "xpl/attributes.h"
#include "xpl/chapters.h"
#include "xpl/playlist_tables.h"
#include "xpl/tag_lines.h"
#include "xpl/title_reader.h"
#include "xpl/title_tree.h"

namespace korvald {

namespace {

// Upper-case texts, each ending where the tag name ends, so that "<TITLESET" or "<TITLEX" do
// not pass for a title.
constexpr const char* kTitleStart = "<TITLE ";
constexpr const char* kTitleEnd = "</TITLE>";
constexpr const char* kFirstPlayStart = "<FIRSTPLAYTITLE";
constexpr const char* kFirstPlayEnd = "</FIRSTPLAYTITLE>";
// Like kFirstPlayStart this has no trailing space, so a tag without attributes matches too.
constexpr const char* kTitleSetStart = "<TITLESET";
constexpr const char* kClipStart = "<PRIMARYAUDIOVIDEOCLIP ";
constexpr const char* kClipEnd = "</PRIMARYAUDIOVIDEOCLIP>";
constexpr const char* kVideoStart = "<VIDEO ";
constexpr const char* kChapterStart = "<CHAPTER ";
constexpr const char* kDiscUri = "FILE:///DVDDISC/";
// Objects a title may map besides its clips; application segments (menus) pass silently.
constexpr const char* kIgnoredObjects[] = {"SecondaryAudioVideoClip", "SubstituteAudioVideoClip",
                                           "SubstituteAudioClip", "AdvancedSubtitleSegment"};

bool has(const std::string& upperLine, const char* text)
{
    return upperLine.find(text) != std::string::npos;
}

// A tag that closes itself ("<Title .../>") has no end line.
bool selfClosing(const std::string& line)
{
    const std::size_t end = line.find_last_not_of(" \t\r\n");
    return end != std::string::npos && end > 0 && line[end] == '>' && line[end - 1] == '/';
}

// Collects what readTitle() logs and drops status texts and screen updates. It holds a reference,
// so the vector must outlive it.
class LogOnly : public Reporter {
public:
    explicit LogOnly(std::vector<std::string>& lines) : lines_(lines) {}
    void log(const std::string& line) override { lines_.push_back(line); }
    void slog(const std::string&, StatusKind) override {}
    void ProcessMessages() override {}
    void Refresh() override {}

private:
    std::vector<std::string>& lines_;
};

class NoView : public TagLineView {
public:
    void clear() override {}
    void hide() override {}
    void show() override {}
    void append(const std::string&) override {}
    void deleteLine(std::size_t) override {}
};

// Fills one title from its own lines. The first line must be the opening tag, which
// playlistTitles() stores before anything else. read() sets label_ before the first call of
// time(), because fault messages begin with it.
class TitleParser {
public:
    TitleParser(PlaylistTitle& title, int rate) : title_(title), rate_(rate) {}

    void read()
    {
        const std::string head = title_.lines.front();
        title_.id = attributeText(XPLattr(head, "id"));
        title_.displayName = attributeText(XPLattr(head, "displayName"));
        label_ = title_.firstPlay ? std::string("The first-play title")
                                  : "Title " + std::to_string(title_.number);
        title_.duration = time(head, "titleDuration", "its titleDuration").value_or(0);
        for (const std::string& line : title_.lines) {
            const std::string upper = upperCaseAscii(line);
            if (has(upper, kClipStart)) {
                clip(line);
            } else if (has(upper, kVideoStart) && !title_.clips.empty()) {
                // The angle belongs to the clip read last, so a video line before the first clip
                // is passed over. A missing number or "1" leaves the clip as it is.
                const std::string angle = XPLattr(line, "angleNumber");
                if (!angle.empty() && angle != "1") {
                    title_.clips.back().angleBlock = true;
                }
            } else if (has(upper, kChapterStart)) {
                ++title_.chapters;
            }
        }
    }

private:
    std::optional<std::int64_t> time(const std::string& line, const char* name, const char* what)
    {
        const std::string text = XPLattr(line, name);
        const std::optional<std::int64_t> count = timeCount(text, rate_);
        // Only the first fault of a title is kept; later ones do not replace it. The caller still
        // gets the empty optional and puts 0 in its place.
        if (!count && title_.fault.empty()) {
            title_.fault = label_ + ": bad time \"" + text + "\" in " + what;
        }
        return count;
    }

    void clip(const std::string& line)
    {
        TitleClip clip;
        clip.src = attributeText(XPLattr(line, "src"));
        // The clip is added at the end, so its number is one more than the clips so far. A clip
        // with a bad src is added as well, with an empty discPath, which keeps later numbers in
        // step with the playlist.
        const std::string what = "clip " + std::to_string(title_.clips.size() + 1);
        const std::optional<std::string> path = clipEvoPath(clip.src);
        if (!path && title_.fault.empty()) {
            title_.fault =
                label_ + ", " + what + ": src \"" + clip.src + "\" names no EVO of the disc";
        }
        clip.discPath = path.value_or(std::string());
        clip.evoName = fileNamePart(clip.discPath);
        const std::string begin = what + "'s titleTimeBegin";
        const std::string end = what + "'s titleTimeEnd";
        const std::string start = what + "'s clipTimeBegin";
        clip.titleBegin = time(line, "titleTimeBegin", begin.c_str()).value_or(0);
        clip.titleEnd = time(line, "titleTimeEnd", end.c_str()).value_or(0);
        // A missing clipTimeBegin is not handed to time(), so it cannot become a fault.
        if (!XPLattr(line, "clipTimeBegin").empty()) {
            clip.clipBegin = time(line, "clipTimeBegin", start.c_str()).value_or(0);
        }
        clip.seamless = upperCaseAscii(XPLattr(line, "seamless")) == "TRUE";
        title_.clips.push_back(std::move(clip));
    }

    PlaylistTitle& title_;
    int rate_;
    std::string label_;
};

// The tracks the title lists, by the Read XPL job's own reader run over the title's lines.
void readTracks(PlaylistTitle& title, PlaylistTables& tables, std::vector<std::string>& notes)
{
    // The anchor below is taken from the first clip, so there must be one.
    if (title.clips.empty()) {
        return;
    }
    NoView view;
    TagLines lines(view);
    for (const std::string& line : title.lines) {
        lines.append(line);
    }
    TreeModel tree;
    std::vector<std::string> logged;
    LogOnly reporter(logged);
    // Any line of the title anchors it: its own lines are all there is.
    const std::string anchor = evoBaseName(title.clips.front().evoName);
    readTitle(tables, anchor.empty() ? title.clips.front().src : anchor, reporter, lines, tree,
              title.listed);
    // The reader logs its streams as it lists them; only its warnings are notes here.
    for (std::string& line : logged) {
        // The first nine characters, "The title", are swapped for wording that fits a title
        // without a number. The filter below accepts both forms.
        if (title.firstPlay && line.rfind("The title", 0) == 0) {
            line.replace(0, 9, "The first-play title");
        }
        if (line.rfind("Title", 0) == 0 || line.rfind("The title", 0) == 0 ||
            line.rfind("The first-play title", 0) == 0 ||
            line.find("too long") != std::string::npos) {
            notes.push_back(std::move(line));
        }
    }
}

} // namespace

std::string PlaylistTitle::name() const
{
    if (firstPlay) {
        return "(first play)";
    }
    if (!displayName.empty()) {
        return displayName;
    }
    if (!id.empty()) {
        return id;
    }
    return "Title " + std::to_string(number);
}

// If two titles carry the same number, the first in the playlist is found. The pointer leads into
// titles and is valid only while that vector is unchanged.
const PlaylistTitle* PlaylistTitles::find(int number) const
{
    for (const PlaylistTitle& title : titles) {
        if (title.number == number) {
            return &title;
        }
    }
    return nullptr;
}

// True when no title has a clip, which includes a playlist without titles.
bool PlaylistTitles::selector() const
{
    for (const PlaylistTitle& title : titles) {
        if (!title.clips.empty()) {
            return false;
        }
    }
    return true;
}

// The title is looked up before the lines are cleared, so an unknown number throws with the lines
// intact. The title set's line goes back first, because a later playlistTitles() reads the frame
// rate from it.
void keepOnlyTitle(TagLines& lines, PlaylistTables& tables, int number)
{
    const PlaylistTitles titles = playlistTitles(lines.lines(), tables);
    const PlaylistTitle* title = titles.find(number);
    if (title == nullptr) {
        throw Error("The playlist has no title " + std::to_string(number));
    }
    const std::vector<std::string> kept = title->lines;
    lines.clear();
    if (!titles.titleSet.empty()) {
        lines.append(titles.titleSet);
    }
    for (const std::string& line : kept) {
        lines.append(line);
    }
}

std::optional<std::string> clipEvoPath(const std::string& src)
{
    if (upperCaseAscii(src.substr(0, std::string(kDiscUri).size())) != kDiscUri) {
        return std::nullopt;
    }
    std::string path = src.substr(std::string(kDiscUri).size() - 1);
    const std::size_t dot = path.rfind('.');
    if (path.size() < 2 || path.find("/..") != std::string::npos || dot == std::string::npos ||
        dot < path.rfind('/') || upperCaseAscii(path.substr(dot)) != ".MAP") {
        return std::nullopt;
    }
    return path.substr(0, dot) + ".EVO";
}

std::string titleClockText(std::int64_t ms)
{
    // 3723004 ms gives "1:02:03.004". Hours are not wrapped at 24.
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

PlaylistTitles playlistTitles(const std::vector<std::string>& lines, PlaylistTables& tables)
{
    PlaylistTitles result;
    PlaylistTitle* open = nullptr;
    const char* openEnd = nullptr;
    int numbered = 0;
    for (const std::string& line : lines) {
        const std::string upper = upperCaseAscii(line);
        if (open == nullptr) {
            const bool title = has(upper, kTitleStart);
            const bool firstPlay = has(upper, kFirstPlayStart);
            if (has(upper, kTitleSetStart) && result.titleSet.empty()) {
                result.titleSet = line;
                const std::string base = upperCaseAscii(XPLattr(line, "timeBase"));
                result.rate = base == "50FPS" ? 50 : 60;
                if (!base.empty() && base != "50FPS" && base != "60FPS") {
                    result.notes.push_back("Unknown timeBase \"" + XPLattr(line, "timeBase") +
                                           "\", assuming 60fps");
                }
            } else if (title || firstPlay) {
                PlaylistTitle entry;
                entry.firstPlay = firstPlay;
                if (title) {
                    // Titles are counted even when they bring their own number. If the first says
                    // 5 and the second says nothing, they become 5 and 2. A written number of 0 or
                    // less also gives way to the count.
                    ++numbered;
                    const std::string written = XPLattr(line, "titleNumber");
                    const auto number = written.empty() ? std::nullopt : toInteger(written);
                    entry.number = number && *number > 0 ? *number : numbered;
                }
                entry.lines.push_back(line);
                result.titles.push_back(std::move(entry));
                if (!selfClosing(line)) {
                    // This pointer into the vector stays valid because titles are added only while
                    // open is null.
                    open = &result.titles.back();
                    openEnd = title ? kTitleEnd : kFirstPlayEnd;
                }
            }
            continue;
        }
        open->lines.push_back(line);
        for (const char* object : kIgnoredObjects) {
            if (has(upper, ("<" + upperCaseAscii(object)).c_str())) {
                const std::string who = open->firstPlay ? std::string("The first-play title")
                                                        : "Title " + std::to_string(open->number);
                result.notes.push_back(who + ": " + object + " ignored");
            }
        }
        if (has(upper, openEnd)) {
            open = nullptr;
        }
    }
    for (PlaylistTitle& title : result.titles) {
        TitleParser parser(title, result.rate);
        parser.read();
        readTracks(title, tables, result.notes);
    }
    // Wipes the track marks after the reader's runs; the codec names stay.
    tables.clearMarks();
    for (std::size_t i = 0; i < result.titles.size(); ++i) {
        const PlaylistTitle& title = result.titles[i];
        if (title.firstPlay || title.clips.empty()) {
            continue;
        }
        // Only a longer duration replaces the choice, so the earlier of two equal titles wins: 10,
        // 50, 50 picks index 1.
        if (!result.mainFeature || title.duration > result.titles[*result.mainFeature].duration) {
            result.mainFeature = i;
        }
    }
    return result;
}

} // namespace korvald

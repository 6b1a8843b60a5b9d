#include "xpl/flattener.h"

#include <array>
#include <vector>

#include "engine/io/errors.h"
#include "xpl/attributes.h"
#include "xpl/playlist_tables.h"
#include "xpl/tag_lines.h"

namespace korvald {

namespace {

constexpr std::uint8_t kTagOpen = '<';
constexpr std::uint8_t kTagClose = '>';
constexpr std::uint8_t kSlash = '/';
constexpr std::uint8_t kQuestion = '?';
constexpr std::uint8_t kQuote = '"';
constexpr std::uint8_t kLastControl = 31;
constexpr std::uint32_t kTwoDashes = 0x2D2D; // "--" as the two newest bytes of the register
const std::string kIndentUnit = "  ";

// Real playlists nest four or five levels. The tag lines grow with the square of the nesting
// (each line is indented by its depth), so a hostile file of unclosed tags is stopped before
// memory grows.
constexpr std::int64_t kMaxDepth = 32;

struct CodecItem {
    const char* name;
    std::array<std::string, kCodecEntries + 1> PlaylistTables::*table;
};

constexpr std::array<CodecItem, 3> kCodecItems{{
    {"VideoAttributeItem", &PlaylistTables::VideoCodecs},
    {"AudioAttributeItem", &PlaylistTables::AudioCodecs},
    {"SubpictureAttributeItem", &PlaylistTables::SubCodecs},
}};

// "</AudioAttributeItem>" names an item but holds no attributes; taking it for one would make
// every playlist with explicit closing tags fail on its empty index.
bool isClosingTag(const std::string& line)
{
    const auto start = line.find_first_not_of(' ');
    return start != std::string::npos && line.compare(start, 2, "</") == 0;
}

// A comment or declaration ("<!-- it's -->") may hold a lone quote: its quotes are plain text.
bool inDeclaration(const std::string& line)
{
    const auto start = line.find_first_not_of(' ');
    return start != std::string::npos && line.compare(start, 2, "<!") == 0;
}

} // namespace

void Flattener::feed(const std::uint8_t* data, std::size_t count)
{
    FlattenerState& s = current_;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];
        const std::uint8_t previous = static_cast<std::uint8_t>(s.recent);
        if (b == kTagOpen) {
            s.capture = true;
            ++s.depth;
        }
        if (s.capture) {
            if (b > kLastControl) {
                s.line.push_back(static_cast<char>(b));
            } else if (s.line.empty() || s.line.back() != ' ') {
                s.line.push_back(' ');
            }
            // A '>' in an attribute value (displayName="A > B") is part of the value.
            if (b == kQuote && !inDeclaration(s.line)) {
                s.quoted = !s.quoted;
            }
        }
        if (b == kSlash && previous == kTagOpen) {
            s.depth -= 2;
            s.line.erase(0, kIndentUnit.size());
        }
        if (b == kTagClose && !s.quoted) {
            endTag(previous);
        }
        s.recent = (s.recent << 8) | b;
    }
}

void Flattener::endTag(std::uint8_t previous)
{
    FlattenerState& s = current_;
    if (s.depth > kMaxDepth) {
        throw Error("The playlist nests tags deeper than " + std::to_string(kMaxDepth) +
                    " levels.");
    }
    s.capture = false;
    lines_.append(s.line);
    // The register still holds the bytes before the '>'; a throw here leaves the line appended.
    const std::string finished = std::move(s.line);
    s.line.clear();
    readAttributeItems(finished);
    if (previous == kSlash || previous == kQuestion || (s.recent & 0xFFFF) == kTwoDashes) {
        --s.depth;
    }
    for (std::int64_t level = 0; level < s.depth; ++level) {
        s.line += kIndentUnit;
    }
}

void Flattener::readAttributeItems(const std::string& line)
{
    if (isClosingTag(line)) {
        return;
    }
    for (const CodecItem& item : kCodecItems) {
        if (line.find(item.name) == std::string::npos) {
            continue;
        }
        const auto index = toInteger(XPLattr(line, "index"));
        if (index && *index >= 1 && *index <= kCodecEntries) {
            (tables_.*item.table)[static_cast<std::size_t>(*index)] = XPLattr(line, "codec");
        }
    }
}

} // namespace korvald

/*
 * Turns the text of one registry key into a list of values and back. parseRegFile() draws lines
 * from a Lines cursor, checks the header and the key line, and gives value lines to
 * parseValueLine(), which may draw further lines from the same cursor for a wrapped hex list.
 * Problems go through fail(), so a parse gives the whole list or throws. formatRegFile() writes
 * the header, the key and then the values through formatRegValue(), which picks the dword, quoted
 * or hex form by kind and bytes.
 */
#include "app/settings/regedit_format.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "app/settings/little_endian.h"
#include "app/settings/settings_store.h"
#include "engine/io/errors.h"

namespace korvald {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
// regedit keeps its lines within 80 columns: a wrapped hex line ends in ",\" and the next one
// starts with two blanks.
constexpr std::size_t kLineWidth = 80;
constexpr std::string_view kContinuationIndent = "  ";

// Independent of the locale; bytes beyond ASCII pass unchanged, so UTF-8 names stay whole.
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

[[noreturn]] void fail(std::size_t line, const std::string& what)
{
    throw Error("line " + std::to_string(line) + ": " + what);
}

// Reads a quoted text starting at text[pos] == '"' and moves pos past the closing quote.
std::string parseQuoted(std::string_view text, std::size_t& pos, std::size_t line)
{
    std::string result;
    ++pos;
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"')
            return result;
        if (c == '\\') {
            // Only a backslash or a quote may follow a backslash. The size is tested first, so a
            // backslash at the very end fails here too.
            if (pos >= text.size() || (text[pos] != '\\' && text[pos] != '"'))
                fail(line, "unknown escape in a quoted text");
            c = text[pos++];
        }
        result += c;
    }
    fail(line, "quoted text without its closing quote");
}

// Reads pairs such as "00,d0,76" into three bytes. An empty list is valid and gives no bytes; a
// comma at the end is an error.
std::string parseHexList(std::string_view list, std::size_t line)
{
    std::string bytes;
    std::size_t pos = 0;
    while (pos < list.size()) {
        if (pos + 2 > list.size())
            fail(line, "a hex byte needs two digits");
        int high = hexDigit(list[pos]);
        int low = hexDigit(list[pos + 1]);
        if (high < 0 || low < 0)
            fail(line, "\"" + std::string(list.substr(pos, 2)) + "\" is not a hex byte");
        bytes += static_cast<char>(high * 16 + low);
        pos += 2;
        if (pos == list.size())
            break;
        if (list[pos] != ',' || pos + 1 == list.size())
            fail(line, "hex bytes are separated by single commas");
        ++pos;
    }
    return bytes;
}

std::uint32_t parseHexNumber(std::string_view digits, std::size_t line, const char* what)
{
    // Eight hex digits fill exactly 32 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 8)
        fail(line, std::string(what) + " needs 1 to 8 hex digits");
    std::uint32_t value = 0;
    for (char c : digits) {
        int digit = hexDigit(c);
        if (digit < 0)
            fail(line, std::string(what) + " \"" + std::string(digits) + "\" is not hexadecimal");
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The lines of the text with their numbers, a final "\r" of each taken off.
struct Lines {
    std::string_view text;
    std::size_t pos = 0;
    std::size_t number = 0;

    bool next(std::string_view& line)
    {
        if (pos >= text.size())
            return false;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Steps over the line break. After a last line without one, this lies past the end and the
        // next call returns false.
        pos = end + 1;
        ++number;
        return true;
    }
};

// The line must not be empty, as its first character is read at once; the caller skips empty
// lines.
RegValue parseValueLine(std::string_view line, Lines& lines)
{
    // Remembered before continuation lines move the cursor on, so an error in a wrapped list names
    // the line where the value starts.
    const std::size_t number = lines.number;
    RegValue value;
    std::size_t pos = 0;
    // '@' stands for the value without a name, so `name` stays empty.
    if (line[0] == '@') {
        pos = 1;
    } else if (line[0] == '"') {
        value.name = parseQuoted(line, pos, number);
    } else {
        fail(number, "a value line starts with a quoted name or @");
    }
    if (pos >= line.size() || line[pos] != '=')
        fail(number, "'=' expected after the value name");
    std::string_view data = line.substr(pos + 1);

    if (!data.empty() && data[0] == '"') {
        std::size_t end = 0;
        value.kind = kRegSz;
        // The text form has no terminator; it is added here because a string is kept with its
        // zero.
        value.data = parseQuoted(data, end, number) + '\0';
        if (end != data.size())
            fail(number, "text after the closing quote");
        return value;
    }
    if (data.starts_with("dword:")) {
        value.kind = kRegDword;
        value.data = littleEndianBytes(parseHexNumber(data.substr(6), number, "dword"), 4);
        return value;
    }
    if (data.starts_with("hex:")) {
        value.kind = kRegBinary;
        data.remove_prefix(4);
    } else if (data.starts_with("hex(")) {
        std::size_t close = data.find("):");
        if (close == std::string_view::npos)
            fail(number, "\"hex(<kind>):\" expected");
        // For "hex(2):00" the mark "):" is found at 5, so one character from 4 on is the kind, and
        // 7 characters are taken off before the list.
        value.kind = parseHexNumber(data.substr(4, close - 4), number, "kind");
        data.remove_prefix(close + 2);
    } else {
        fail(number, "unknown value form");
    }

    std::string list(data);
    // Joins the wrapped lines before any byte is read: "00,01,\" followed by "  02" becomes
    // "00,01,02". The comma before the backslash stays and separates the two parts.
    while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        std::string_view more;
        if (!lines.next(more))
            fail(number, "continuation line missing at the end of the file");
        std::size_t start = more.find_first_not_of(" \t");
        list += start == std::string_view::npos ? std::string_view{} : more.substr(start);
    }
    value.data = parseHexList(list, number);
    return value;
}

void appendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// A string value can stand quoted when it is one zero-terminated text without control bytes.
bool fitsQuoted(const RegValue& value)
{
    if (value.kind != kRegSz || value.data.empty() || value.data.back() != '\0')
        return false;
    // Leaves out the final terminator. A zero further inside counts as a control byte, so a string
    // holding one is written as hex and none of it is lost.
    for (std::size_t i = 0; i + 1 < value.data.size(); ++i)
        if (isControlByte(static_cast<unsigned char>(value.data[i])))
            return false;
    return true;
}

} // namespace

bool sameRegistryName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

std::vector<RegValue> parseRegFile(std::string_view text, std::string_view keyName,
                                   RegParseWork* work)
{
    // Editors on other systems may put a UTF-8 byte-order mark before the header.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    Lines lines{text};
    std::string_view line;
    if (!lines.next(line) || line != kHeader)
        fail(1, "the file does not start with REGEDIT4");

    std::vector<RegValue> values;
    // Each name's place in `values`, by its lower-case form; a name met again replaces its value
    // there without a search through the values before it.
    std::unordered_map<std::string, std::size_t> places;
    // At most one value per line: sized once, the map and the list never grow in steps.
    const auto lineCount = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    places.reserve(lineCount);
    values.reserve(lineCount);
    bool inKey = false;
    while (lines.next(line)) {
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (inKey)
                fail(lines.number, "a second key");
            // The last character is tested first: for a lone "[" that stops the check before
            // size() - 2 could wrap around.
            if (line.back() != ']' || !sameRegistryName(line.substr(1, line.size() - 2), keyName))
                fail(lines.number, "the key is not [" + std::string(keyName) + "]");
            inKey = true;
            continue;
        }
        if (!inKey)
            fail(lines.number, "a value before the key");
        RegValue value = parseValueLine(line, lines);
        std::string folded = value.name;
        for (char& c : folded)
            c = lowerAscii(c);
        // Stores the index the value would get if it is new; an existing entry is left alone and
        // gives the earlier index.
        const auto [place, added] = places.try_emplace(std::move(folded), values.size());
        if (added) {
            values.push_back(std::move(value));
            continue;
        }
        if (work != nullptr)
            ++work->nameComparisons;
        // The first line decides position and spelling, the last one kind and data: "Width"
        // followed by "WIDTH" leaves one value named "Width" with the later number.
        RegValue& old = values[place->second];
        old.kind = value.kind;
        old.data = std::move(value.data);
    }
    // A file with only the header fails, while a key without values gives an empty list.
    if (!inKey)
        fail(lines.number, "the key is missing");
    return values;
}

std::string formatRegValue(const RegValue& value)
{
    std::string out;
    if (value.name.empty())
        out += '@';
    else
        appendQuoted(out, value.name);
    out += '=';

    // A DWORD of another size does not fit this form and falls through to "hex(<kind>):", which
    // keeps its bytes as they are.
    if (value.kind == kRegDword && value.data.size() == 4) {
        char digits[9];
        const auto number = static_cast<std::uint32_t>(littleEndianValue(value.data));
        // The bytes 72 01 00 00 are the number 0x172 and come out as dword:00000172.
        std::snprintf(digits, sizeof digits, "%08x", number);
        out += "dword:";
        out += digits;
        return out;
    }
    if (fitsQuoted(value)) {
        // The terminator is left out here; parseValueLine() puts it back.
        appendQuoted(out, std::string_view(value.data).substr(0, value.data.size() - 1));
        return out;
    }

    if (value.kind == kRegBinary) {
        out += "hex:";
    } else {
        char kind[16];
        std::snprintf(kind, sizeof kind, "hex(%x):", value.kind);
        out += kind;
    }
    // Where the current line starts in `out`. After "Install"=hex: (14 columns) 21 bytes fit, as
    // 14 + 63 + 4 is 81; a continuation line holds 25, its two blanks counted.
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(value.data[i]));
        // Room for the two digits, a comma and the continuation mark.
        if (i > 0 && out.size() - lineStart + 4 > kLineWidth) {
            out += "\\\n";
            lineStart = out.size();
            out += kContinuationIndent;
        }
        out += byte;
        if (i + 1 < value.data.size())
            out += ',';
    }
    return out;
}

std::string formatRegFile(std::string_view keyName, const std::vector<RegValue>& values)
{
    std::string out(kHeader);
    out += "\n\n[";
    out += keyName;
    out += "]\n";
    for (const RegValue& value : values) {
        out += formatRegValue(value);
        out += '\n';
    }
    // The closing blank line is skipped by parseRegFile() like any empty line.
    out += '\n';
    return out;
}

} // namespace korvald

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvald {

// The value of attribute `name` in a tag line, cut out unchanged; empty when it cannot be found.
// The first occurrence of `name` counts wherever it stands (inside a longer name, the tag's own
// name or another value), ASCII letters compared without case. Only the 255 characters after
// the occurrence are looked at: past an optional first '=', the text between the next two
// double quotes.
std::string XPLattr(const std::string& line, const std::string& name);

// As XPLattr, for a value that may be longer than the 255 characters looked at (a stream's
// description): when its opening quote lies among them and its closing quote only after them,
// `value` is the value's bytes among them, cut back to the last whole UTF-8 character, and
// `cut` is set. A value without a closing quote anywhere in the line is still empty.
struct CutAttribute {
    std::string value;
    bool cut = false;
};
CutAttribute XPLattrCut(const std::string& line, const std::string& name);

// An attribute value as the text it stands for, as valid UTF-8 that XML may carry: the five
// predefined entities (&amp; &lt; &gt; &quot; &apos;) and character references (&#N; &#xN;) are
// decoded once, and a reference that is none of these stays as written. Bytes that are not UTF-8
// become U+FFFD, and so do characters XML does not allow (a reference to 0, a surrogate or
// anything past U+10FFFF, C0 controls, U+FFFE and U+FFFF); tab, LF and CR become a space, as
// an XML reader normalises attribute values.
std::string attributeText(const std::string& value);

// Playlist numbers: an optional '+' or '-' and one or more ASCII digits, nothing else.
// Anything else throws korvald::Error "'<text>' is not a valid integer value". A number that
// does not fit 32 bits gives nullopt; every caller treats it as out of range.
std::optional<std::int32_t> toInteger(const std::string& text);

// ASCII a..z turned into A..Z; every other byte stays.
std::string upperCaseAscii(std::string text);

} // namespace korvald

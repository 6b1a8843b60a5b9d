#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvald {

struct PlaylistTables;
class TagLines;

// What the flattener carries from one byte, and one block, to the next.
struct FlattenerState {
    std::string line;         // the tag line being built
    bool capture = false;     // on from a '<' until the next '>': bytes go into the line
    std::int64_t depth = 0;   // nesting level of the next line; may go below zero
    std::uint32_t recent = 0; // bytes already handled, the newest in the low byte
    bool quoted = false;      // inside a tag's double-quoted value, where '>' is text
};

// Turns playlist bytes into tag lines, one per tag, indented two spaces per nesting level, and
// fills the codec tables from the media attribute items on the way. The bytes may arrive in
// blocks of any size: the result does not depend on where they are cut.
class Flattener {
public:
    Flattener(PlaylistTables& tables, TagLines& lines) : tables_(tables), lines_(lines) {}

    // Throws korvald::Error when an attribute item's index is not a number or a tag nests
    // deeper than 32 levels; the lines and codec entries made before it stay.
    void feed(const std::uint8_t* data, std::size_t count);

    const FlattenerState& current() const { return current_; }

private:
    void endTag(std::uint8_t previous);
    void readAttributeItems(const std::string& line);

    PlaylistTables& tables_;
    TagLines& lines_;
    FlattenerState current_;
};

} // namespace korvald

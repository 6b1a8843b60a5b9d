#pragma once

#include <iosfwd>
#include <string>

#include "engine/stream/catalogue.h"
#include "engine/stream/parser.h"
#include "engine/stream/timing.h"

namespace korvald {

// Every field of the parser state on one line, for failure messages.
std::string describe(const ParserState& state);

// Lets GoogleTest print a parser state in an assertion.
void PrintTo(const ParserState& state, std::ostream* os);

// A PTS tracker's packets, first, last, frames at the last, smallest step and wrap point, or
// "none" when it took no PTS.
std::string describe(const PtsTracker& tracker);

// One packet notice on one line.
std::string describe(const PacketInfo& info);
void PrintTo(const PacketInfo& info, std::ostream* os);

// Everything a pass's parser leaves in the shared state, one finding per line (streams without
// a finding left out), so that two parsers' results compare as text and a difference reads well.
std::string describeFindings(const Catalogue& state);

} // namespace korvald

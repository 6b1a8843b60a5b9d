#pragma once

#include <iosfwd>
#include <string>

#include "engine/parser.h"

namespace korvald {

// Every field of the parser state on one line, for failure messages.
std::string describe(const ParserState& state);

// Lets GoogleTest print a parser state in an assertion.
void PrintTo(const ParserState& state, std::ostream* os);

} // namespace korvald

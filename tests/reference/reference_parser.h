#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/catalogue.h"
#include "engine/host.h"
#include "engine/parser.h"

namespace korvald::test {

// The parser's rules applied one byte at a time, exactly as written, with no shortcut: the
// yardstick for the engine's parser, which takes hunted bytes and skipped bodies in runs.
void referenceParseBlock(ParserState& p, const std::uint8_t* block, std::size_t count, PassMode mode,
                         SharedState& state, Reporter& reporter, PayloadRouter& router);

} // namespace korvald::test

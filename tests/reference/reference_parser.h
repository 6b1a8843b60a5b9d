#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/stream/catalogue.h"
#include "engine/stream/host.h"
#include "engine/stream/parser.h"

namespace korvald::test {

// The rules of docs/parser-rules.md applied one byte at a time, exactly as written, with no
// shortcut. It spells its byte values out rather than using the engine's named masks, so a wrong
// constant in the engine shows up as a disagreement. When the parser learns something new (a
// field it decodes, a substream class), this file learns the same, one rule at a time. It is the
// yardstick for the engine's parser, which takes hunted bytes and skipped bodies in runs.
void referenceParseBlock(ParserState& p, const std::uint8_t* block, std::size_t count,
                         PassMode mode, Catalogue& state, Reporter& reporter,
                         PayloadRouter& router);

} // namespace korvald::test

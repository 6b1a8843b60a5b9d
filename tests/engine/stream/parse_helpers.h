#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/stream/catalogue.h"
#include "engine/stream/parser.h"
#include "tests/support/fake_host.h"
#include "tests/support/stream_builder.h"

namespace korvald::test {

// Keeps the packet notices besides the runs; a subpicture run keeps its stream number.
class NoticeRouter : public RecordingRouter {
public:
    void route(const std::uint8_t* data, std::size_t count, StreamKind kind,
               std::int32_t subNumber) override;
    void packet(const PacketInfo& info) override;

    std::vector<PacketInfo> notices;
};

// One whole pass of the parser over `stream`, cut into blocks before each offset of `cuts`
// (none: one block), with the router given in both modes. Everything it leaves is kept.
struct ParsedPass {
    ParsedPass(const Bytes& stream, PassMode mode, const std::vector<std::size_t>& cuts = {});

    Catalogue state;
    RecordingReporter reporter;
    NoticeRouter router;
    ParserState parser;
};

// What one pass of the parser over a byte stream leaves behind.
struct ParseOutcome {
    std::array<std::int32_t, kAudioSlots> audioTypes{};
    bool mpeg2 = false;
    bool h264 = false;
    bool vc1 = false;
    std::vector<std::string> lines{};
    std::vector<RoutedRun> runs{}; // joined across block boundaries
    std::int32_t subNumber = 0;

    bool operator==(const ParseOutcome&) const = default;
};
void PrintTo(const ParseOutcome& outcome, std::ostream* os);

// Feeds `stream` to one parser state in blocks of at most `blockSize` bytes.
ParseOutcome parseInBlocks(const Bytes& stream, PassMode mode, std::size_t blockSize = kBlockSize);
// Feeds `stream` as two blocks, cut before byte `cut`.
ParseOutcome parseSplitAt(const Bytes& stream, PassMode mode, std::size_t cut);

// AudioTypes with every slot empty but the ones given.
std::array<std::int32_t, kAudioSlots>
audioTypes(std::initializer_list<std::pair<int, AudioType>> slots);

// The runs of one kind only.
std::vector<RoutedRun> runsOf(const std::vector<RoutedRun>& runs, StreamKind kind);

} // namespace korvald::test

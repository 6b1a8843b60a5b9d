/*
 * Drives the parser over a byte stream in chosen blocks and gathers what it leaves for the tests
 * to compare. parseInBlocks and parseSplitAt only work out cut offsets and hand them to parseCuts,
 * which copies the results into a ParseOutcome. ParsedPass runs the same loop but keeps the live
 * objects, and its router also records packet notices.
 */
#include "tests/engine/stream/parse_helpers.h"

#include <algorithm>

namespace korvald::test {

namespace {

// Each cut is the end of a block, so the cuts must ascend and the last must equal the stream size;
// bytes after it would not be fed.
ParseOutcome parseCuts(const Bytes& stream, PassMode mode, const std::vector<std::size_t>& cuts)
{
    Catalogue state;
    RecordingReporter reporter;
    RecordingRouter router;
    // Declared outside the loop: this object carries a half-read field or run from one block to
    // the next.
    ParserState parser;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        parseBlock(parser, stream.data() + from, cut - from, mode, state, reporter, &router);
        from = cut;
    }
    ParseOutcome out;
    out.audioTypes = state.AudioTypes;
    out.mpeg2 = state.MPEG2Found;
    out.h264 = state.H264Found;
    out.vc1 = state.VC1Found;
    out.lines = reporter.lines;
    out.runs = router.joined();
    out.subNumber = parser.SubNumber;
    return out;
}

} // namespace

void NoticeRouter::route(const std::uint8_t* data, std::size_t count, StreamKind kind,
                         std::int32_t subNumber)
{
    RecordingRouter::route(data, count, kind, subNumber);
    // Overwrites the number on the run just recorded; the empty check guards back() when nothing
    // has been recorded yet.
    if (kind == StreamKind::Subpicture && !runs.empty())
        runs.back().subNumber = subNumber;
}

void NoticeRouter::packet(const PacketInfo& info)
{
    notices.push_back(info);
}

ParsedPass::ParsedPass(const Bytes& stream, PassMode mode, const std::vector<std::size_t>& cuts)
{
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        parseBlock(parser, stream.data() + from, cut - from, mode, state, reporter, &router);
        from = cut;
    }
    // Feeds what follows the last cut, so unlike parseCuts the list leaves out the stream's end.
    // With no cuts this is the whole stream.
    parseBlock(parser, stream.data() + from, stream.size() - from, mode, state, reporter, &router);
}

void PrintTo(const ParseOutcome& o, std::ostream* os)
{
    *os << "\n  AudioTypes {";
    for (std::size_t i = 0; i < o.audioTypes.size(); ++i)
        *os << (i ? " " : "") << o.audioTypes[i];
    *os << "}\n  MPEG2Found " << o.mpeg2 << ", H264Found " << o.h264 << ", VC1Found " << o.vc1
        << ", SubNumber " << o.subNumber << "\n  log:";
    for (const auto& line : o.lines)
        *os << "\n    " << line;
    *os << "\n  runs:";
    for (const auto& run : o.runs) {
        *os << "\n    ";
        PrintTo(run, os);
    }
}

ParseOutcome parseInBlocks(const Bytes& stream, PassMode mode, std::size_t blockSize)
{
    std::vector<std::size_t> cuts;
    // The strict comparison avoids an empty last block: 8 bytes in blocks of 4 give cuts 4 and 8,
    // and 10 bytes give 4, 8 and 10. `blockSize` must be above zero for the loop to advance.
    for (std::size_t at = blockSize; at < stream.size(); at += blockSize)
        cuts.push_back(at);
    cuts.push_back(stream.size());
    return parseCuts(stream, mode, cuts);
}

ParseOutcome parseSplitAt(const Bytes& stream, PassMode mode, std::size_t cut)
{
    return parseCuts(stream, mode, {cut, stream.size()});
}

std::array<std::int32_t, kAudioSlots>
audioTypes(std::initializer_list<std::pair<int, AudioType>> slots)
{
    std::array<std::int32_t, kAudioSlots> out;
    // A local std::array starts with indeterminate values, so unlisted slots need this fill. Slots
    // must lie below kAudioSlots; for a repeated slot the later entry wins.
    out.fill(kNoAudio);
    for (const auto& [slot, type] : slots)
        out[slot] = type;
    return out;
}

std::vector<RoutedRun> runsOf(const std::vector<RoutedRun>& runs, StreamKind kind)
{
    std::vector<RoutedRun> out;
    std::copy_if(runs.begin(), runs.end(), std::back_inserter(out),
                 [kind](const RoutedRun& run) { return run.kind == kind; });
    return out;
}

} // namespace korvald::test

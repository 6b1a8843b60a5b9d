/*
 * Builds a random stream from a seed and runs it through parseBlock and referenceParseBlock side
 * by side, with the same blocks and a separate state, log and router for each. RandomStream draws
 * one element after another, mostly packets, and then damages some by false lengths or by cutting
 * them off. The parser states are compared after each block, and the catalogues, log calls, runs
 * and notices at the end of each pass. The seed fixes both the stream and the cuts, so a failing
 * case can be run again by its number.
 */
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/engine/stream/parse_helpers.h"
#include "tests/reference/parser_state_printer.h"
#include "tests/reference/reference_parser.h"
#include "tests/support/fake_host.h"
#include "tests/support/stream_builder.h"

// The engine's parser against the byte-at-a-time rules, over random streams full of packets,
// pseudo start codes, malformed lengths and truncated headers, cut into random blocks. After
// every block the whole parser state must agree, the shift register included.

namespace korvald::test {
namespace {

class RandomStream {
public:
    // One generator serves every choice in sequence, so adding or moving a single draw changes
    // everything after it for all seeds.
    explicit RandomStream(unsigned seed) : rng_(seed) {}

    Bytes make(std::size_t packets)
    {
        StreamBuilder out;
        for (std::size_t n = 0; n < packets; ++n)
            element(out);
        return out.bytes();
    }

private:
    // Both bounds are included, and lo must not be above hi.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // Bytes that often line up into start codes and substream ids.
    Bytes noise(std::size_t n)
    {
        // Repeated entries act as weights: 3 of the 23 are 0x00 and 2 are 0x01, which makes the
        // prefix 00 00 01 far more frequent than among even bytes. The index bound below uses
        // sizeof as the element count, which holds only for one-byte elements.
        static constexpr std::uint8_t kLikely[] = {0x00, 0x00, 0x00, 0x01, 0x01, 0xBA, 0xBB, 0xBC,
                                                   0xBD, 0xBE, 0xBF, 0xC0, 0xC9, 0xE0, 0xE2, 0xFD,
                                                   0x80, 0x8A, 0xA0, 0xB0, 0x55, 0x60, 0xFF};
        Bytes out(n);
        for (auto& b : out)
            b = chance(60) ? kLikely[pick(0, sizeof kLikely - 1)]
                           : static_cast<std::uint8_t>(pick(0, 255));
        return out;
    }

    // Any 33-bit value, often far enough from the one before to wrap.
    std::uint64_t timestamp()
    {
        // The low part fills bits 0 to 29 and the high part bits 30 to 32. pick can return 2^30
        // itself, but that only sets bit 30, so the result stays below 2^33.
        return static_cast<std::uint64_t>(pick(0, 1 << 30)) | static_cast<std::uint64_t>(pick(0, 7))
                                                                  << 30;
    }

    std::uint8_t substreamId()
    {
        // Gives subpicture ids a share of their own. Of the rest, most fall in 0x80 to 0xCF, and
        // one in five is any byte, so unknown ids turn up too.
        if (chance(15))
            return static_cast<std::uint8_t>(pick(0x20, 0x3F));
        return static_cast<std::uint8_t>(chance(80) ? pick(0x80, 0xCF) : pick(0, 255));
    }

    Pes header(std::uint8_t id)
    {
        Pes pes(id);
        switch (pick(0, 2)) {
        case 1: pes.pts(timestamp()); break;
        case 2: pes.ptsDts(timestamp(), timestamp()); break;
        default: break;
        }
        if (chance(10))
            pes.scrambling(static_cast<std::uint8_t>(pick(1, 3)));
        if (chance(30))
            pes.pstd(chance(50), static_cast<std::uint16_t>(pick(0, 8191)));
        if (chance(30))
            pes.streamIdExtension(chance(70) ? 0x55 : static_cast<std::uint8_t>(pick(0, 255)));
        if (chance(10))
            pes.extensionFlags(static_cast<std::uint8_t>(pick(0, 255)));
        if (chance(30))
            pes.stuffing(static_cast<std::size_t>(pick(0, 6)));
        // Replaces the length of the header data by a number unrelated to the fields chosen above,
        // so the payload may seem to start too early or too late.
        if (chance(8))
            pes.headerDataLength(static_cast<std::uint8_t>(pick(0, 20)));
        return pes;
    }

    void element(StreamBuilder& out)
    {
        static constexpr std::uint8_t kVideo[] = {0xE0, 0xE1, 0xE2, 0xE3, 0xFD, 0xFD};
        // Most payloads stay within 200 bytes, so 300 elements remain quick to parse; one in ten
        // may reach 3000 and span many small blocks.
        const Bytes payload = noise(static_cast<std::size_t>(pick(0, chance(10) ? 3000 : 200)));
        Bytes packet;
        // Ten equally likely cases: three for video, three for private stream 1, and one each for
        // MPEG audio, packets without a PES header, packs and plain noise.
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: {
            Pes pes = header(kVideo[pick(0, 5)]);
            packet = pes.header(payload.size()) + payload;
            // The header is built again with a false length of 0 to 40 while the payload stays.
            // The packet then ends inside its own bytes, or claims bytes of the next element if
            // the payload is shorter.
            if (chance(8))
                packet = pes.packetLength(static_cast<std::uint16_t>(pick(0, 40)))
                             .header(payload.size()) +
                         payload;
            break;
        }
        case 3:
        case 4:
        case 5: {
            Bytes sub = substream(substreamId()).bytes;
            // Puts 0 to 3 extra bytes between the substream header and the payload, so bytes read
            // as an LPCM header vary.
            sub += noise(static_cast<std::size_t>(pick(0, 3)));
            Pes pes = header(kPrivate1Id);
            // A length of 0 to 12 can end the packet inside its PES header or its substream
            // header.
            if (chance(8))
                pes.packetLength(static_cast<std::uint16_t>(pick(0, 12)));
            packet = pes.header(sub.size() + payload.size()) + sub + payload;
            break;
        }
        case 6:
            packet = header(static_cast<std::uint8_t>(pick(0xC0, 0xCF))).header(payload.size()) +
                     payload;
            break;
        case 7: {
            static constexpr std::uint8_t kHeaderless[] = {kPsmId, kPaddingId, kPrivate2Id};
            StreamBuilder skip;
            skip.headerless(kHeaderless[pick(0, 2)], payload);
            packet = skip.bytes();
            break;
        }
        case 8: {
            StreamBuilder pack;
            if (chance(30))
                pack.navPack();
            else
                pack.pack(static_cast<std::uint64_t>(pick(0, 1 << 30))).systemHeader();
            packet = pack.bytes();
            break;
        }
        default: packet = noise(static_cast<std::size_t>(pick(1, 12))); break;
        }
        // Cuts the element anywhere from nothing to its full size, never longer. The next element
        // follows at once, so its start code lands where the cut packet still expects data.
        if (chance(10))
            packet.resize(static_cast<std::size_t>(pick(0, static_cast<int>(packet.size()))));
        out.raw(packet);
    }

    std::mt19937 rng_;
};

class AgainstTheRules : public ::testing::TestWithParam<unsigned> {};

TEST_P(AgainstTheRules, EngineAgreesByteForByteInEveryBlock)
{
    const unsigned seed = GetParam();
    const Bytes stream = RandomStream(seed).make(300);
    // A second generator with another seed keeps the cuts independent of the draws that made the
    // stream. It is not restarted between modes, so each mode gets different cuts.
    std::mt19937 cuts(seed * 7919u);
    for (PassMode mode : {PassMode::Scan, PassMode::Write, PassMode::Single}) {
        Catalogue engineState, referenceState;
        RecordingReporter engineLog, referenceLog;
        NoticeRouter engineRuns, referenceRuns;
        ParserState engine, reference;
        std::size_t at = 0;
        while (at < stream.size()) {
            // Half the blocks have at most 64 bytes, which puts many cuts inside headers; the
            // others go up to 4096. A size is at least 1, so the loop advances, and min keeps the
            // last block inside the stream.
            const std::size_t size = std::min<std::size_t>(
                stream.size() - at,
                std::uniform_int_distribution<std::size_t>(1, (cuts() & 1) ? 64 : 4096)(cuts));
            parseBlock(engine, stream.data() + at, size, mode, engineState, engineLog, &engineRuns);
            referenceParseBlock(reference, stream.data() + at, size, mode, referenceState,
                                referenceLog, referenceRuns);
            at += size;
            // Stops at the first block that differs, since later differences would only follow
            // from it. The position in the message is the end of that block.
            ASSERT_EQ(engine, reference) << "seed " << seed << ", after byte " << at;
        }
        EXPECT_EQ(engineState.AudioTypes, referenceState.AudioTypes);
        EXPECT_EQ(engineState.MPEG2Found, referenceState.MPEG2Found);
        EXPECT_EQ(engineState.H264Found, referenceState.H264Found);
        EXPECT_EQ(engineState.VC1Found, referenceState.VC1Found);
        EXPECT_EQ(engineLog.calls, referenceLog.calls);
        // Runs are compared unjoined, so the engine must also split payload exactly as the
        // reference does.
        EXPECT_EQ(engineRuns.runs, referenceRuns.runs);
        EXPECT_EQ(describeFindings(engineState), describeFindings(referenceState));
        EXPECT_EQ(engineRuns.notices, referenceRuns.notices);
        // The streams are made to reach every new finding.
        EXPECT_GT(engineState.ScrambledPackets, 0);
        EXPECT_FALSE(engineRuns.notices.empty());
    }
}

// The upper bound is not included: seeds 1 to 40, each run in all three modes.
INSTANTIATE_TEST_SUITE_P(Parser, AgainstTheRules, ::testing::Range(1u, 41u));

} // namespace
} // namespace korvald::test

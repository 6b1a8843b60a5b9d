/*
 * Builds program streams in memory for the job tests, along with the bytes each output should
 * receive. A feature is made pack by pack: addPack appends the pack to the file and returns its
 * payload, which the caller adds to the video or audio expectation. videoPacks keeps no
 * expectation and does not fill its packs.
 */
#include "tests/jobs/jobs_fixture.h"

namespace korvald::test {

namespace {

constexpr std::size_t kPack = 2048;
constexpr std::size_t kPackHeader = 14;

// Appends one pack holding a single PES packet that fills it; returns the payload.
Bytes addPack(Bytes& out, std::uint8_t streamId, const Substream* sub, std::uint8_t first,
              std::uint8_t scrambling = 0)
{
    const Pes pes = Pes(streamId).pts(90000).scrambling(scrambling);
    const std::size_t subSize = sub ? sub->bytes.size() : 0;
    // The payload takes what the headers and the substream bytes leave of 2048, so each pack
    // starts at a multiple of 2048.
    const Bytes payload = counting(kPack - kPackHeader - pes.headerSize() - subSize, first);
    StreamBuilder b;
    b.pack();
    if (sub) {
        b.audio(pes, *sub, payload);
    } else {
        b.pes(pes, payload);
    }
    out += b.bytes();
    return payload;
}

} // namespace

Feature scrambledFeature(int packs)
{
    Feature f;
    const Substream dd0 = dd(0);
    for (int i = 0; i < packs; ++i) {
        const auto first = static_cast<std::uint8_t>(i * 7);
        const std::uint8_t scrambling = i % 2 == 1 ? 1 : 0;
        if (i % 2 == 0) {
            f.video += addPack(f.file, kMpeg2Id, nullptr, first, scrambling);
        } else {
            f.audio0 += addPack(f.file, kPrivate1Id, &dd0, first, scrambling);
        }
    }
    return f;
}

Feature feature(int packs, bool ddPlus12, std::uint8_t seed)
{
    Feature f;
    f.file.reserve(static_cast<std::size_t>(packs) * kPack);
    const Substream dd0 = dd(0);
    const Substream ddPlusC = ddPlus(12);
    for (int i = 0; i < packs; ++i) {
        // The cast wraps at 256: with seed 0, pack 37 starts at 259 - 256 = 3.
        const auto first = static_cast<std::uint8_t>(seed + i * 7);
        // Packs 15, 31, 47 and so on. Their indexes are odd, so they replace audio, and their
        // payload is in neither expectation.
        if (ddPlus12 && i % 16 == 15) {
            addPack(f.file, kPrivate1Id, &ddPlusC, first);
        } else if (i % 2 == 0) {
            f.video += addPack(f.file, kMpeg2Id, nullptr, first);
        } else {
            f.audio0 += addPack(f.file, kPrivate1Id, &dd0, first);
        }
    }
    return f;
}

Bytes videoPacks(const std::vector<std::uint8_t>& streamIds)
{
    Bytes out;
    for (std::uint8_t id : streamIds) {
        const Pes pes =
            id == kVc1Id ? Pes(id).pts(90000).streamIdExtension(kVc1Extension) : Pes(id).pts(90000);
        StreamBuilder b;
        b.pack().pes(pes, counting(100));
        out += b.bytes();
    }
    return out;
}

} // namespace korvald::test

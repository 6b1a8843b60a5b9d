// Writes a file shaped like an HD DVD EVO for the benchmark: 2048-byte packs, each a pack header
// and one packet. Every 128 packs: a navigation pack, VC-1 video on 0xFD (stream_id_extension
// 0x55), three audio substreams (DD+ 0xC0, DTS-HD 0x89, LPCM 0xA2) and two padding packs.
//
//   korvald_bench_make_evo OUTPUT SIZE_MIB

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/stream_builder.h"

using korvald::test::Bytes;
using korvald::test::Pes;
using korvald::test::StreamBuilder;
using korvald::test::Substream;

namespace {

constexpr std::size_t kPackSize = 2048;
constexpr std::size_t kPacksPerUnit = 128;

// Payload bytes: a fixed pseudo-random pool, so the file is the same on every machine.
Bytes randomPool(std::size_t size)
{
    Bytes pool(size);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : pool) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return pool;
}

class PackWriter {
public:
    explicit PackWriter(std::FILE* out) : out_(out), pool_(randomPool(4 << 20)) {}

    void write(const Bytes& pack)
    {
        if (pack.size() != kPackSize) {
            std::fprintf(stderr, "pack of %zu bytes\n", pack.size());
            std::exit(1);
        }
        if (std::fwrite(pack.data(), 1, pack.size(), out_) != pack.size()) {
            std::perror("write");
            std::exit(1);
        }
    }

    // A pack holding one packet with `header` (and `sub`) filled up to 2048 bytes.
    void packet(std::uint64_t scr, const Pes& header, const Substream* sub)
    {
        StreamBuilder pack;
        pack.pack(scr);
        const std::size_t subSize = sub ? sub->bytes.size() : 0;
        const std::size_t payload = kPackSize - pack.size() - header.headerSize() - subSize;
        if (offset_ + payload > pool_.size())
            offset_ = (offset_ * 7 + 13) % 4096;
        const Bytes body(pool_.begin() + offset_, pool_.begin() + offset_ + payload);
        offset_ += payload;
        if (sub)
            pack.audio(header, *sub, body);
        else
            pack.pes(header, body);
        write(pack.bytes());
    }

    void padding(std::uint64_t scr)
    {
        StreamBuilder pack;
        pack.pack(scr);
        pack.padding(kPackSize - pack.size() - 6);
        write(pack.bytes());
    }

private:
    std::FILE* out_;
    Bytes pool_;
    std::size_t offset_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT SIZE_MIB\n", argv[0]);
        return 2;
    }
    const std::uint64_t packs = std::strtoull(argv[2], nullptr, 10) * (1 << 20) / kPackSize;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

    PackWriter writer(out);
    const Substream ddPlus = korvald::test::ddPlus(0);
    const Substream dts = korvald::test::dtsHd(1);
    const Substream lpcm = korvald::test::lpcm(2);
    std::uint64_t pts = 90000;
    for (std::uint64_t n = 0; n < packs; ++n) {
        const std::uint64_t scr = n * 300;
        const std::size_t slot = n % kPacksPerUnit;
        if (slot == 0) {
            StreamBuilder nav;
            nav.navPack();
            writer.write(nav.bytes());
        } else if (slot == 60 || slot == 120) {
            writer.padding(scr);
        } else if (slot % 14 == 3) { // 9 packs
            writer.packet(scr, Pes(0xBD).pts(pts), &ddPlus);
        } else if (slot % 20 == 7) { // 6 packs
            writer.packet(scr, Pes(0xBD).pts(pts).pstd(true, 58), &dts);
        } else if (slot % 12 == 5) { // 10 packs
            writer.packet(scr, Pes(0xBD).pts(pts), &lpcm);
        } else if (slot % 16 == 1) { // a new frame: PTS and DTS
            pts += 3003;
            writer.packet(scr,
                          Pes(0xFD).ptsDts(pts, pts - 3003).pstd(true, 232).streamIdExtension(0x55),
                          nullptr);
        } else {
            writer.packet(scr, Pes(0xFD).pstd(true, 232).streamIdExtension(0x55), nullptr);
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

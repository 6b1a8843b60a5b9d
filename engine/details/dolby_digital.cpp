/*
 * Finds the AC-3 and E-AC-3 sync frames in a stretch of payload and turns their headers into one
 * description of the stream. describeDolbyDigital walks the bytes frame by frame; parseFrame reads
 * bsid to choose between parseAc3 and parseEac3, and both fill the same Frame. Frames are sorted
 * into Programs, an independent substream with its dependents, and the first filled one supplies
 * channels, layout and rate, worked out from speaker bit masks. checkedAc3FrameSize uses the same
 * parser on a single AC-3 frame and adds a CRC test. Nothing is kept between calls.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "engine/details/bit_reader.h"
#include "engine/details/decoders.h"
#include "engine/details/text.h"

namespace korvald::details {

namespace {

constexpr std::uint8_t kSync0 = 0x0B;
constexpr std::uint8_t kSync1 = 0x77;
constexpr int kMaxAc3Bsid = 10; // AC-3 syntax up to here (9 and 10: halved rates)
constexpr int kEac3Bsid = 16;   // E-AC-3 syntax from 11 to here
// Rejects E-AC-3 headers that state a size of 2, 4 or 6 bytes.
constexpr int kMinFrameBytes = 8;

// Nominal AC-3 rates in kbit/s by frmsizecod >> 1.
constexpr std::array<int, 19> kAc3Kbits{32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                        192, 224, 256, 320, 384, 448, 512, 576, 640};
// Indexed by the 2-bit fscod, and kHalfRates by fscod2. Code 3 has no entry in either, so it must
// be ruled out before the lookup.
constexpr std::array<int, 3> kRates{48000, 44100, 32000};
constexpr std::array<int, 3> kHalfRates{24000, 22050, 16000};
constexpr std::array<int, 4> kBlocks{1, 2, 3, 6};

// Speaker locations, one bit each in the order of the E-AC-3 chanmap (first location = bit 15).
enum Location : std::uint16_t {
    kL = 1u << 15,
    kC = 1u << 14,
    kR = 1u << 13,
    kLs = 1u << 12,
    kRs = 1u << 11,
    kLcRc = 1u << 10,
    kLrsRrs = 1u << 9,
    kCs = 1u << 8,
    kTs = 1u << 7,
    kLsdRsd = 1u << 6,
    kLwRw = 1u << 5,
    kVhlVhr = 1u << 4,
    kVhc = 1u << 3,
    kLtsRts = 1u << 2,
    kLfe2 = 1u << 1,
    kLfe = 1u << 0,
};
// Each of these bits stands for two speakers, so countChannels counts them twice.
constexpr std::uint16_t kPairLocations = kLcRc | kLrsRrs | kLsdRsd | kLwRw | kVhlVhr | kLtsRts;
constexpr std::uint16_t kLfeLocations = kLfe | kLfe2;
// Entry i names bit 15 - i, so the order must match the enum above.
constexpr std::array<const char*, 16> kLocationNames{
    "L",  "C",       "R",     "Ls",      "Rs",  "Lc Rc",   "Lrs Rrs", "Cs",
    "Ts", "Lsd Rsd", "Lw Rw", "Vhl Vhr", "Vhc", "Lts Rts", "LFE2",    "LFE"};

// acmod -> locations. 1+1 (dual mono) is counted as two channels in the places of L and R.
constexpr std::array<std::uint16_t, 8> kAcmodLocations{kL | kR,
                                                       kC,
                                                       kL | kR,
                                                       kL | kC | kR,
                                                       kL | kR | kCs,
                                                       kL | kC | kR | kCs,
                                                       kL | kR | kLs | kRs,
                                                       kL | kC | kR | kLs | kRs};

// The common form of both header syntaxes. parseAc3 leaves streamType, substreamId and blocks at
// their defaults, which makes an AC-3 frame an independent substream 0 with six blocks.
struct Frame {
    bool eac3 = false;
    int streamType = 0; // 0 independent, 1 dependent, 2 independent converted from AC-3
    int substreamId = 0;
    std::size_t bytes = 0;
    int sampleRate = 0;
    int acmod = 0;
    bool lfe = false;
    // Set only for a dependent substream that carries its own channel map.
    std::optional<std::uint16_t> chanmap;
    std::int64_t bitRate = 0;
    int blocks = 6; // audio blocks of 256 samples

    std::uint16_t locations() const
    {
        // A channel map replaces acmod and the LFE flag entirely; it is not added to them.
        if (chanmap) {
            return *chanmap;
        }
        return static_cast<std::uint16_t>(kAcmodLocations[acmod] | (lfe ? kLfe : 0));
    }
};

// The LFE counts as a channel too. L, C, R, Ls, Rs, Lrs Rrs and LFE are 7 bits, one of them a
// pair, so 8 channels.
int countChannels(std::uint16_t locations)
{
    return std::popcount(locations) +
           std::popcount(static_cast<std::uint16_t>(locations & kPairLocations));
}

int countLfe(std::uint16_t locations)
{
    return std::popcount(static_cast<std::uint16_t>(locations & kLfeLocations));
}

// AC-3 frame sizes in 16-bit words follow from the rate; at 44.1 kHz an odd frmsizecod adds one.
std::size_t ac3FrameBytes(int fscod, int frmsizecod)
{
    // An AC-3 frame holds 1536 samples, which last 32 ms at 48 kHz and 48 ms at 32 kHz, hence 4
    // and 6 bytes per kbit/s. At 44.1 kHz, frmsizecod 1 gives 32 * 96000 / 44100 = 69 words, plus
    // 1 for the odd code, so 140 bytes. The caller must have ruled out fscod 3 and codes past the
    // table.
    const int kbits = kAc3Kbits[frmsizecod >> 1];
    switch (fscod) {
    case 0: return static_cast<std::size_t>(kbits) * 4;
    case 1: return (static_cast<std::size_t>(kbits) * 96000 / 44100 + (frmsizecod & 1)) * 2;
    default: return static_cast<std::size_t>(kbits) * 6;
    }
}

std::optional<Frame> parseAc3(const std::uint8_t* data, std::size_t size, int bsid)
{
    BitReader bits(data, size);
    bits.skip(16 + 16); // sync word, crc1
    const int fscod = static_cast<int>(bits.read(2));
    const int frmsizecod = static_cast<int>(bits.read(6));
    bits.skip(5 + 3); // bsid, bsmod
    const int acmod = static_cast<int>(bits.read(3));
    // The mix fields are present only in some channel modes. The LFE flag follows them directly,
    // so a wrong skip here would read another bit as the flag.
    if ((acmod & 1) && acmod != 1) {
        bits.skip(2); // cmixlev
    }
    if (acmod & 4) {
        bits.skip(2); // surmixlev
    }
    if (acmod == 2) {
        bits.skip(2); // dsurmod
    }
    const bool lfe = bits.flag();
    // Must come before the table lookups below: fscod 3 and frmsizecod 38 to 63 have no entry. The
    // one ok() test covers all the reads above.
    if (!bits.ok() || fscod == 3 || frmsizecod >= 2 * static_cast<int>(kAc3Kbits.size())) {
        return std::nullopt;
    }
    // A bsid up to 8 means full rate, 9 half and 10 a quarter: with bsid 9, 48000 Hz becomes 24000
    // and 640 kbit/s becomes 320. The frame size in bytes stays the same.
    const int shift = std::max(bsid, 8) - 8;
    Frame frame;
    frame.bytes = ac3FrameBytes(fscod, frmsizecod);
    frame.sampleRate = kRates[fscod] >> shift;
    frame.acmod = acmod;
    frame.lfe = lfe;
    frame.bitRate = (std::int64_t{kAc3Kbits[frmsizecod >> 1]} * 1000) >> shift;
    return frame;
}

std::optional<Frame> parseEac3(const std::uint8_t* data, std::size_t size)
{
    BitReader bits(data, size);
    bits.skip(16); // sync word
    Frame frame;
    frame.eac3 = true;
    frame.streamType = static_cast<int>(bits.read(2));
    frame.substreamId = static_cast<int>(bits.read(3));
    // The field holds the size in 16-bit words less one: 767 means 1536 bytes.
    frame.bytes = (std::size_t{bits.read(11)} + 1) * 2;
    const int fscod = static_cast<int>(bits.read(2));
    int blocks = 6;
    // With fscod 3 the next two bits select a halved rate instead of the block count, and the
    // frame then has six blocks.
    if (fscod == 3) {
        const int fscod2 = static_cast<int>(bits.read(2));
        if (fscod2 == 3) {
            return std::nullopt;
        }
        frame.sampleRate = kHalfRates[fscod2];
    } else {
        // A failed read returns 0, so the index stays in range even before ok() is tested.
        blocks = kBlocks[bits.read(2)];
        frame.sampleRate = kRates[fscod];
    }
    frame.acmod = static_cast<int>(bits.read(3));
    frame.lfe = bits.flag();
    bits.skip(5); // bsid
    bits.skip(5); // dialnorm
    if (bits.flag()) {
        bits.skip(8); // compr
    }
    // Dual mono carries a second set of level fields for its other channel.
    if (frame.acmod == 0) {
        bits.skip(5); // dialnorm2
        if (bits.flag()) {
            bits.skip(8); // compr2
        }
    }
    // The order of the test matters: the map flag is read only for a dependent substream, since in
    // other types that bit means something else.
    if (frame.streamType == 1 && bits.flag()) {
        frame.chanmap = static_cast<std::uint16_t>(bits.read(16));
    }
    if (!bits.ok() || frame.streamType == 3 || frame.bytes < kMinFrameBytes) {
        return std::nullopt;
    }
    frame.blocks = blocks;
    // Frame bits divided by frame duration: 768 bytes at 48000 Hz with 6 blocks give 8 * 768 *
    // 48000 / 1536 = 192000 bit/s.
    frame.bitRate = 8 * static_cast<std::int64_t>(frame.bytes) * frame.sampleRate / (blocks * 256);
    return frame;
}

// The header of the sync frame at `data`, which starts with 0B 77.
std::optional<Frame> parseFrame(const std::uint8_t* data, std::size_t size)
{
    // Enough for either syntax: the longest path through parseEac3 reads 90 bits, which is under
    // 12 bytes.
    constexpr std::size_t kHeaderBytes = 16;
    BitReader peek(data, size);
    // bsid sits at bit 40 in both syntaxes, so it can be read before the syntax is known.
    peek.skip(40);
    const int bsid = static_cast<int>(peek.read(5));
    if (!peek.ok()) {
        return std::nullopt;
    }
    const std::size_t headerSize = std::min(size, kHeaderBytes);
    if (bsid <= kMaxAc3Bsid) {
        return parseAc3(data, headerSize, bsid);
    }
    if (bsid <= kEac3Bsid) {
        return parseEac3(data, headerSize);
    }
    return std::nullopt;
}

bool syncAt(const std::uint8_t* data, std::size_t size, std::size_t pos)
{
    // False at the very end of the data, so a caller that accepts a frame ending there has to test
    // for that itself.
    return pos + 2 <= size && data[pos] == kSync0 && data[pos + 1] == kSync1;
}

// What the frames of one substream showed: its first header and how many frames there were.
struct Part {
    std::optional<Frame> first;
    int frames = 0;

    void add(const Frame& frame)
    {
        if (!first) {
            first = frame;
        }
        ++frames;
    }
};

// An independent substream (E-AC-3, or AC-3 in the place of independent substream 0) with the
// dependent substreams that follow it.
struct Program {
    Part ac3;
    Part eac3;
    std::array<Part, 8> dependents;

    // E-AC-3 wins over AC-3 when both are present. Null means that the program is empty, and the
    // helpers below may be called only after that has been ruled out.
    const Frame* independent() const
    {
        return eac3.first ? &*eac3.first : ac3.first ? &*ac3.first : nullptr;
    }
};

std::uint16_t programLocations(const Program& program)
{
    std::uint16_t locations = program.independent()->locations();
    for (const Part& part : program.dependents) {
        if (part.first) {
            // Joining the masks counts a speaker once even if both substreams carry it: 5.1 plus a
            // dependent with Ls, Rs and Lrs Rrs gives 8 channels, not 10.
            locations |= part.first->locations();
        }
    }
    return locations;
}

std::int64_t programBitRate(const Program& program)
{
    std::int64_t rate = program.independent()->bitRate;
    for (const Part& part : program.dependents) {
        if (part.first) {
            rate += part.first->bitRate;
        }
    }
    return rate;
}

std::string layoutOf(std::uint16_t locations, int acmod, bool onlyIndependent)
{
    // Dual mono has the same mask as stereo, so only acmod can tell them apart.
    if (onlyIndependent && acmod == 0) {
        return "1+1";
    }
    return layoutName(countChannels(locations), countLfe(locations));
}

} // namespace

StreamDetails describeDolbyDigital(const std::uint8_t* data, std::size_t size)
{
    // Substream ids are 3-bit fields, so 8 entries here and in dependents cover every index
    // without a check.
    std::array<Program, 8> programs;
    // The program that dependent frames belong to, which is the one of the last independent frame.
    // While it is -1, a dependent frame has no owner and is added to none.
    int current = -1;
    int frames = 0;
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        if (!syncAt(data, size, pos)) {
            // Jumps to the next possible first sync byte; the test at the top of the loop then
            // checks the second.
            const void* next = std::memchr(data + pos + 1, kSync0, size - pos - 1);
            if (next == nullptr) {
                break;
            }
            pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data);
            continue;
        }
        const std::optional<Frame> frame = parseFrame(data + pos, size - pos);
        // A frame counts only when its size leads to the next sync word or to the end of the
        // kept bytes; a 0B 77 inside a frame's data rarely does.
        if (!frame || frame->bytes > size - pos ||
            (pos + frame->bytes != size && !syncAt(data, size, pos + frame->bytes))) {
            // Moves on by one byte, not by the stated size, because a real sync word may lie
            // inside the span that a false header claims.
            ++pos;
            continue;
        }
        if (!frame->eac3) {
            programs[0].ac3.add(*frame);
            current = 0;
        } else if (frame->streamType != 1) {
            programs[frame->substreamId].eac3.add(*frame);
            current = frame->substreamId;
        } else if (current >= 0) {
            programs[current].dependents[frame->substreamId].add(*frame);
        }
        ++frames;
        pos += frame->bytes;
    }

    // Takes the lowest substream id that has an independent frame, not the one that came first in
    // the data.
    const auto mainProgram = std::find_if(programs.begin(), programs.end(), [](const Program& p) {
        return p.independent() != nullptr;
    });
    if (mainProgram == programs.end()) {
        return notDecoded("no sync frame found in the first 64 KiB");
    }
    const Program& program = *mainProgram;
    const Frame& independent = *program.independent();
    // An AC-3 frame with dependent substreams is reported as E-AC-3, and its AC-3 part then
    // appears as the core.
    const bool eac3 =
        independent.eac3 || std::any_of(program.dependents.begin(), program.dependents.end(),
                                        [](const Part& p) { return p.first.has_value(); });
    int dependentCount = 0;
    std::string dependentRates;
    std::uint16_t dependentLocations = 0;
    for (const Part& part : program.dependents) {
        if (part.first) {
            ++dependentCount;
            dependentRates += " + " + kilobits(part.first->bitRate);
            dependentLocations |= part.first->locations();
        }
    }
    const std::uint16_t independentLocations = independent.locations();
    const std::uint16_t locations = programLocations(program);
    const int channels = countChannels(locations);
    const std::string layout = layoutOf(locations, independent.acmod, dependentCount == 0);
    const std::int64_t bitRate = programBitRate(program);
    const bool ac3Core = program.ac3.first && (program.eac3.first || dependentCount > 0);

    StreamDetails details;
    details.decoded = true;
    details.codec = eac3 ? DetailCodec::Eac3 : DetailCodec::Ac3;
    const char* codecName = eac3 ? "E-AC-3" : "AC-3";
    details.text = std::string(codecName) + ", " + kiloHertz(independent.sampleRate) + " kHz, " +
                   layout + " (" + std::to_string(channels) + " ch";
    // With an AC-3 independent frame the core text further down shows the split, so it is left out
    // here.
    const bool breakDown = dependentCount > 0 && independent.eac3;
    if (breakDown) {
        // Names only the speakers that the dependents add, not those they replace.
        const std::uint16_t added = dependentLocations & ~independentLocations;
        details.text +=
            "; " + layoutOf(independentLocations, independent.acmod, true) + " + dependent";
        for (int i = 0; i < 16; ++i) {
            // Index 6 tests bit 9, the Lrs Rrs pair, in step with kLocationNames.
            if (added & (1u << (15 - i))) {
                details.text += std::string(" ") + kLocationNames[i];
            }
        }
    }
    details.text += "), " + kilobits(bitRate) + " kbit/s";
    if (breakDown) {
        details.text += " (" + kilobits(independent.bitRate) + dependentRates + ")";
    }
    if (ac3Core) {
        const Frame& core = *program.ac3.first;
        details.text += ", core: AC-3 " + layoutOf(core.locations(), core.acmod, true) + " " +
                        kilobits(core.bitRate) + " kbit/s";
    }
    int otherPrograms = 0;
    for (const Program& other : programs) {
        // Compared by address, which works because program refers to an element of this same
        // array.
        if (&other == &program || other.independent() == nullptr) {
            continue;
        }
        ++otherPrograms;
        const Frame& head = *other.independent();
        const bool alone = std::none_of(other.dependents.begin(), other.dependents.end(),
                                        [](const Part& p) { return p.first.has_value(); });
        details.text += " (also independent substream " + std::to_string(head.substreamId) + ": " +
                        layoutOf(programLocations(other), head.acmod, alone) + ", " +
                        kilobits(programBitRate(other)) + " kbit/s)";
    }

    addField(details, "codec", codecName);
    addField(details, "sample_rate", std::int64_t{independent.sampleRate});
    addField(details, "channels", std::int64_t{channels});
    addField(details, "layout", layout);
    addField(details, "bit_rate", bitRate);
    addField(details, "bit_rate_mode", "constant");
    // Counts the accepted frames of all substreams, not just those of the main program.
    addField(details, "frames", std::int64_t{frames});
    addField(details, "samples_per_frame", std::int64_t{independent.blocks} * 256);
    addField(details, "dependent_substreams", std::int64_t{dependentCount});
    addField(details, "other_programs", std::int64_t{otherPrograms});
    if (ac3Core) {
        const Frame& core = *program.ac3.first;
        addField(details, "core_codec", "AC-3");
        addField(details, "core_layout", layoutOf(core.locations(), core.acmod, true));
        addField(details, "core_bit_rate", core.bitRate);
    }
    return details;
}

std::size_t checkedAc3FrameSize(const std::uint8_t* data, std::size_t size)
{
    if (!syncAt(data, size, 0)) {
        return 0;
    }
    const std::optional<Frame> frame = parseFrame(data, size);
    // E-AC-3 is refused because its header has no crc1 after the sync word, and the CRC needs the
    // whole frame in the buffer.
    if (!frame || frame->eac3 || frame->bytes > size) {
        return 0;
    }
    // crc1 covers the first 5/8 of the frame after the sync word: CRC-16 (0x8005) over it,
    // the stored crc1 included, is 0.
    const std::size_t covered = ((frame->bytes >> 2) + (frame->bytes >> 4)) << 1;
    // For a 1536-byte frame, covered is (384 + 96) * 2 = 960 bytes, so the loop runs over bytes 2
    // to 959, highest bit first.
    std::uint16_t crc = 0;
    for (std::size_t i = 2; i < covered; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
        }
    }
    return crc == 0 ? frame->bytes : 0;
}

} // namespace korvald::details
